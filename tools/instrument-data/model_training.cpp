/*
 * Takes planned notes one at a time through rendering, ripping and teaching, with the program's
 * global state as the link between the steps. StartTrainingEngine has to run first, because it
 * empties the tables that TeachPlan fills and FinishModelData writes out. RenderAndRip leaves its
 * result as the current track (index -1), and TaughtNoteIndex, ScoreNoteAlone and TeachRender read
 * that track instead of being handed one. The rip itself runs as a task, which reports back
 * through two atomics that RipIntoNewTrack polls.
 */
#include "model_training.h"

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "audio/engine_activity.h"
#include "audio/reading_state.h"
#include "audio/wave_data_task.h"
#include "audio/wave_open.h"
#include "document/track_store.h"
#include "engine/analysis_sections.h"
#include "engine/engine_params.h"
#include "notes/instrument_models.h"
#include "notes/note_rows.h"
#include "notes/timbre_scoring.h"
#include "notes/track_instruments.h"
#include "notes/timbre_training.h"
#include "platform/folders.h"
#include "platform/tasks.h"
#include "platform/text16.h"
#include "ripper/rip_steps.h"

namespace {

constexpr double kPitchTolerance = 0.5;  // semitones between the rendered and the ripped pitch
constexpr uint32_t kRipPollMilliseconds = 10;

// Written by RipTask and polled by RipIntoNewTrack; ripSucceeded means something only once ripDone
// is true.
std::atomic<bool> ripDone{false};
std::atomic<bool> ripSucceeded{false};

// The rip task, as the Ripper's: waits for the open, runs the chain, ends
// the wave-data task.
void RipTask(void*)
{
  WaitOnSemaphore(WaveDataSemaphore.get(), kWaitForever);
  ripSucceeded = RunRipSequence(AnalysisRipSteps(), false, nullptr);
  WaveLoadActive = 0;
  EngineState = kEngineIdle;
  EndWaveDataTask();
  // Has to stay the last statement: the poller reads ripSucceeded and the track as soon as this
  // turns true, so no work of the rip may come after it.
  ripDone = true;
}

bool RipIntoNewTrack(const std::string& wavePath, const std::string& name)
{
  WVRemoveAllTracks(0, 0);
  Text16 path[kPathCapacity] = {};
  Text16FromFileName(path, kPathCapacity, wavePath);
  // Both flags are reset before the open, since the task may already be finished when the open
  // returns. A reset after it could wipe out a true ripDone, and the loop below would wait
  // forever.
  ripDone = false;
  ripSucceeded = false;
  // A failed open leaves before the polling loop, which has no timeout and ends only through
  // ripDone.
  if (!WVOpenWaveFileInNewTrack(path, true, RipTask)) return false;
  while (!ripDone) SleepMilliseconds(kRipPollMilliseconds);
  TrackRecord* track = TrackAt(-1);
  if (!ripSucceeded || track == nullptr) return false;
  Text16FromUtf8(track->name, kTrackNameCapacity, name);
  return true;
}

// MIDI note number with its fraction: 440 Hz gives 69, 880 Hz gives 81 and 450 Hz about 69.39. The
// frequency must be above 0 for the logarithm, which TaughtNoteIndex checks first.
double FractionalNoteNumber(float frequency) { return 69.0 + 12.0 * std::log2(frequency / 440.0); }

// One table at its capacity is enough, as groups and descriptions have separate limits.
bool TableFull(const TimbreStore& store)
{
  return store.groups.size() >= store.groupCapacity || store.descriptions.size() >= store.descriptionCapacity;
}

bool TeachRender(NoteRenderer& renderer, const PlanEntry& entry, int32_t pitch, int32_t velocity,
                 const std::string& renderFolder, std::FILE* log)
{
  std::string failure;
  const int32_t index = RenderAndRip(renderer, entry, pitch, velocity, renderFolder, &failure);
  const std::string name = RenderName(entry, pitch, velocity);
  if (index < 0) {
    std::fprintf(log, "%s: %s, skipped\n", name.c_str(), failure.c_str());
    return false;
  }
  // The index comes from TaughtNoteIndex by way of RenderAndRip, so the track exists and the note
  // has an analysis; neither is checked again here.
  NoteRecord& note = TrackAt(-1)->noteArrays[0].notes[index];
  // AddTimbreDescription has no parameter for the type. The planned type reaches it inside the
  // analysis, as the first candidate with the full score, so both lines must come before the call.
  note.analysis->candidates[0].instrument = entry.type;
  note.analysis->candidates[0].score = 1.0f;
  AddTimbreDescription(*note.analysis, entry.level, nullptr, note.start);
  // The tool keeps no undo: every step would otherwise fill the undo buffer.
  ClearTrainingUndo();
  const TimbreStore& store = GlobalTimbreStore();
  std::fprintf(log, "%s: taught (%zu groups, %zu descriptions)\n", name.c_str(), store.groups.size(),
               store.descriptions.size());
  return true;
}

}  // namespace

void StartTrainingEngine(const std::string& dataFolder)
{
  // Set before the engine starts, so that a lookup of the data folder during the start already
  // sees it. The path is made absolute so that it does not depend on the working directory.
  setenv("XDG_DATA_HOME", std::filesystem::absolute(dataFolder).c_str(), 1);
  StartAnalysisEngine();
  MaxNotesRipOption = 1;
  RipperSingleSection = 1;
  // Cleared after the engine start and not before it, so that whatever the start put into the
  // tables is dropped as well.
  GlobalTimbreStore().groups.clear();
  GlobalTimbreStore().descriptions.clear();
  ClearTrainingUndo();
}

// A type without a name in its model row appears as its number: type 3 at pitch 60, velocity 100,
// program 1 becomes "3 p060 v100 gm001". The same text serves as the wave file's base name.
std::string RenderName(const PlanEntry& entry, int32_t pitch, int32_t velocity)
{
  const InstrumentModel* row = InstrumentModelRow(entry.type);
  const std::string type = row != nullptr && row->name ? Text16ToUtf8(row->name.get()) : std::to_string(entry.type);
  char numbers[64];
  std::snprintf(numbers, sizeof numbers, " p%03d v%03d gm%03d", pitch, velocity, entry.program);
  return type + numbers;
}

int32_t RenderAndRip(NoteRenderer& renderer, const PlanEntry& entry, int32_t pitch, int32_t velocity,
                     const std::string& renderFolder, std::string* failure)
{
  const std::string name = RenderName(entry, pitch, velocity);
  // The file layer takes absolute paths only.
  const std::string wavePath = std::filesystem::absolute(std::filesystem::path(renderFolder) / (name + ".wav")).string();
  const NoteRequest request{entry.program, pitch, velocity, entry.heldSeconds, entry.releaseSeconds};
  // Gives every failure the same -1 and stores the reason only when the caller asked for one.
  const auto fail = [failure](const char* reason) {
    if (failure != nullptr) *failure = reason;
    return -1;
  };
  if (!renderer.Render(request, wavePath)) return fail("could not be rendered");
  const bool ripped = RipIntoNewTrack(wavePath, name);
  // The wave is deleted before the outcome of the rip is looked at, so a failed rip leaves no file
  // behind either. The error_code overload keeps a failed delete from throwing.
  std::error_code ignored;
  std::filesystem::remove(wavePath, ignored);
  if (!ripped) return fail("could not be ripped");
  const int32_t index = TaughtNoteIndex(pitch);
  return index >= 0 ? index : fail("no ripped note at the rendered pitch");
}

uint16_t ScoreNoteAlone(int32_t note)
{
  TrackRecord* track = TrackAt(-1);
  // A bad index, a missing track and a note without analysis all give kNoInstrument, so the caller
  // cannot tell them from a note that matched nothing.
  if (track == nullptr || note < 0 || note >= track->noteArrays[0].count) return kNoInstrument;
  HarmonicRecord* analysis = track->noteArrays[0].notes[note].analysis.get();
  if (analysis == nullptr) return kNoInstrument;
  AddBuiltinInstrumentsToTrack(-1);
  // Runs before the scoring so that exclusions from an earlier call do not carry over into this
  // one.
  ResetGroupExclusions();
  ComputeNoteTimbre(*analysis, -1);
  return analysis->candidates[0].instrument;
}

int32_t TaughtNoteIndex(int32_t pitch)
{
  TrackRecord* track = TrackAt(-1);
  if (track == nullptr) return -1;
  NoteArray& notes = track->noteArrays[0];
  int32_t best = -1;
  double bestWeight = 0.0;
  for (int32_t i = 0; i < notes.count; ++i) {
    NoteRecord& note = notes.notes[i];
    // Without a positive frequency there is no note number to compare, and TeachRender uses the
    // analysis of the chosen note unchecked.
    if (!note.analysis || note.frequency <= 0.0f) continue;
    if (std::fabs(FractionalNoteNumber(note.frequency) - pitch) > kPitchTolerance) continue;
    // Level times length lets a long note win over a short loud one: level 50 over 200 units
    // weighs 10000, level 80 over 100 units only 8000.
    const double weight = static_cast<double>(NoteLevel(note, -1, -1, nullptr)) * (note.end - note.start);
    // The test on best accepts the first fitting note even at weight 0; after that a tie keeps the
    // earlier note.
    if (best < 0 || weight > bestWeight) {
      best = i;
      bestWeight = weight;
    }
  }
  return best;
}

TrainingCounts TeachPlan(const std::vector<PlanEntry>& plan, NoteRenderer& renderer, const std::string& renderFolder,
                         std::FILE* log)
{
  struct Render {
    const PlanEntry* entry;
    int32_t pitch;
    int32_t velocity;
  };
  // The whole plan is laid out first, by entry, then pitch, then velocity. The records point into
  // the plan, which must stay unchanged until the loop ends.
  std::vector<Render> renders;
  for (const PlanEntry& entry : plan) {
    for (const int32_t pitch : entry.Pitches()) {
      for (const int32_t velocity : entry.velocities) renders.push_back({&entry, pitch, velocity});
    }
  }
  TrainingCounts counts;
  const TimbreStore& store = GlobalTimbreStore();
  for (const Render& render : renders) {
    // A full table shows the training operations' message on this render
    // and takes nothing more.
    const bool full = TableFull(store);
    ++counts.renders;
    if (TeachRender(renderer, *render.entry, render.pitch, render.velocity, renderFolder, log)) {
      ++counts.taught;
    } else {
      ++counts.skipped;
    }
    // The state was read before this render was taught. With one place left, the render that takes
    // it passes as not full, and the next one stops the loop; if the plan ends first, tableFull
    // stays false.
    if (full) {
      counts.tableFull = true;
      std::fprintf(log, "A training table is full: teaching stopped.\n");
      break;
    }
  }
  WVRemoveAllTracks(0, 0);
  counts.groups = store.groups.size();
  counts.descriptions = store.descriptions.size();
  return counts;
}

bool FinishModelData(const std::string& modelPath, const std::string& outputFolder, std::string& error)
{
  RunInstrumentSelfTest();
  Text16 report[kPathCapacity] = {};
  SharedFilePath(report, u"InstSelfTest.txt");
  std::error_code copyError;
  // A failed copy does not stop the model file from being written. It is reported at the end
  // through error while the result is still true, so a caller should look at error in both cases.
  std::filesystem::copy_file(Text16ToUtf8(report), std::filesystem::path(outputFolder) / "InstSelfTest.txt",
                             std::filesystem::copy_options::overwrite_existing, copyError);
  Text16 path[kPathCapacity] = {};
  Text16FromFileName(path, kPathCapacity, std::filesystem::absolute(modelPath).string());
  // A non-null result means the write failed.
  if (WriteInstrumentModelFile(path) != nullptr) {
    error = modelPath + ": the model file could not be written";
    return false;
  }
  if (copyError) error = "InstSelfTest.txt could not be copied: " + copyError.message();
  return true;
}
