/*
 * Fills the training tables from notes, takes teachings back and measures how well the tables
 * recognise what they were taught. Teaching cuts a working copy of a note into windows and adds
 * the unfamiliar ones as descriptions, which point by index to a group holding the note's number,
 * instrument and level. Because teaching only appends entries, an undo step is just the two table
 * sizes from before, and undoing cuts the tables back to them. Retraining renumbers the groups,
 * teaches their model notes again and ends with the self-test, which writes a report file.
 */
#include "notes/timbre_training.h"

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstdio>
#include <memory>
#include <utility>
#include <vector>

#include "audio/codec_feedback.h"
#include "document/track_store.h"
#include "document/view_hooks.h"
#include "notes/instrument_catalogue.h"
#include "notes/instrument_matching.h"
#include "notes/timbre_scoring.h"
#include "platform/alerts.h"
#include "platform/file_replacement.h"
#include "platform/folders.h"
#include "platform/text_format.h"
#include "platform/typed_io.h"

namespace {

constexpr double kTeachingWindowSeconds = 0.05;
constexpr double kShortestTeachingWindowSeconds = 0.02;
constexpr float kAlreadyTaught = 0.93f;  // a window at least this similar to a taught one adds nothing
constexpr size_t kReportLineCapacity = 1024;

// One list serves all callers for the life of the program. A step does not record which store it
// was taken from, so UndoTraining has to be given the store that was pushed.
std::vector<TrainingUndoStep>& UndoSteps()
{
  static std::vector<TrainingUndoStep> steps;
  return steps;
}

uint16_t InstrumentNumber(int32_t instrument)
{
  // The result is not checked against the table size here; TestTaughtNote does that before
  // indexing with it.
  return instrument == kNoInstrument ? 0 : static_cast<uint16_t>(instrument);
}

// The working copy that is taught: the note's own instrument is kept out of
// the copying and given to the copy afterwards.
std::unique_ptr<HarmonicRecord> TeachingCopy(HarmonicRecord& note)
{
  // The note itself is changed while the copy is made and restored even when none comes back, so
  // nothing else may read its instrument meanwhile.
  const uint16_t instrument = note.candidates[0].instrument;
  note.candidates[0].instrument = kNoInstrument;
  std::unique_ptr<HarmonicRecord> copy = TimbreWorkingCopy(note);
  note.candidates[0].instrument = instrument;
  if (copy) copy->candidates[0].instrument = instrument;
  return copy;
}

// The windows of the longest length from 0.05 s down to 0.02 s (halving)
// at which any window of the copy lies within its level band.
std::vector<NoteWindow> TeachingWindows(const HarmonicRecord& copy)
{
  float low = 0.0f;
  float high = 0.0f;
  NoteLevelStats(copy, low, high);
  const int32_t shortest = TimbreWindowFrames(kShortestTeachingWindowSeconds);
  // If 0.05 s is 12 frames and 0.02 s is 5, lengths 12 and 6 are tried and 3 is not. Windows of
  // different lengths are never mixed in one teaching.
  for (int32_t length = TimbreWindowFrames(kTeachingWindowSeconds); length >= shortest; length /= 2) {
    std::vector<NoteWindow> windows = NoteTimbreWindows(copy, length, low, high);
    if (!windows.empty()) return windows;
  }
  return {};
}

// The group taught from the same note of the same Rip, or null.
TimbreGroup* SameTaughtNote(TimbreStore& store, const TimbreVector& window, float startTime, const Text16* source)
{
  for (const std::unique_ptr<TimbreGroup>& group : store.groups) {
    // Start times are compared exactly, so a note is recognised only when it is taught with the
    // very same start; a moved note counts as a new one.
    if (group->noteNumber == window.noteNumber && group->startTime == startTime &&
        Text16Equal(group->sourceName, source)) {
      return group.get();
    }
  }
  return nullptr;
}

// Note number, instrument and level are left out because the group carries them, so changing the
// group's label relabels all its windows at once.
std::unique_ptr<TimbreDescription> DescriptionOf(const TimbreVector& window, int32_t group)
{
  auto description = std::make_unique<TimbreDescription>();
  description->harmonicCount = window.harmonicCount;
  std::copy(std::begin(window.levels), std::end(window.levels), description->levels);
  std::copy(std::begin(window.phaseOffsets), std::end(window.phaseOffsets), description->phaseOffsets);
  description->inharmonicityRatio = window.inharmonicityRatio;
  description->group = group;
  return description;
}

// Frees what lies past the counts.
void ShrinkStore(TimbreStore& store, size_t groups, size_t descriptions)
{
  // The size checks matter: resizing a shorter table would lengthen it with null pointers, which
  // the loops over the store dereference unchecked. Descriptions go first, so none is left
  // pointing at a group already freed.
  if (store.descriptions.size() > descriptions) store.descriptions.resize(descriptions);
  if (store.groups.size() > groups) store.groups.resize(groups);
}

// The self-test's sums per instrument.
struct SelfTestSums {
  // All three arrays are indexed by the taught instrument; the mismatch score is filed under it
  // too, not under the rival that earned it.
  std::array<int32_t, kMaxInstrumentModels> count{};
  std::array<double, kMaxInstrumentModels> match{};
  std::array<double, kMaxInstrumentModels> mismatch{};
};

// Scores a group's model note without the group itself and adds the score
// of its taught instrument and of the best other one.
void TestTaughtNote(SelfTestSums& sums, int32_t index, TimbreGroup& group)
{
  HarmonicRecord& note = *group.modelNote;
  // The group's own index keeps its windows out of the comparison, as the note would otherwise
  // match itself. The call overwrites the model note's candidates, which is why the taught
  // instrument is read from the group.
  ComputeNoteTimbre(note, index);
  const uint16_t taught = InstrumentNumber(group.instrument);
  if (taught >= kMaxInstrumentModels || note.candidates[0].instrument == kNoInstrument) return;
  float taughtScore = 0.0f;
  float otherScore = 0.0f;
  bool found = false;
  bool otherFound = false;
  // The list is best first and ends at kNoInstrument, so the first entry of another instrument is
  // the strongest rival. Scores of 0.7 for a rival, 0.5 for the taught instrument and 0.3 for a
  // third add 0.5 to match and 0.7 to mismatch.
  for (const InstrumentCandidate& candidate : note.candidates) {
    if (candidate.instrument == kNoInstrument) break;
    if (candidate.instrument == taught) {
      if (!found) taughtScore = candidate.score;
      found = true;
    } else if (!otherFound) {
      otherScore = candidate.score;
      otherFound = true;
    }
  }
  // A note whose taught instrument did not make the list enters neither the sums nor the count, so
  // the averages cover only notes where it was found.
  if (!found) return;
  sums.match[taught] += taughtScore;
  if (otherScore > 0.0f) sums.mismatch[taught] += otherScore;
  ++sums.count[taught];
}

const Text16* InstrumentName(uint16_t instrument)
{
  // A name set in the model row takes precedence over the catalogue's.
  const InstrumentModel* row = InstrumentModelRow(instrument);
  return row != nullptr && row->name ? row->name.get() : CatalogueInstrumentName(instrument);
}

void WriteReportLine(FileStream* file, const Text16* format, ...)
{
  Text16 line[kReportLineCapacity] = {};
  va_list args;
  va_start(args, format);
  fb_vswprintf(line, kReportLineCapacity, format, args);
  va_end(args);
  FileWriteWideLine(file, line);
}

void WriteSelfTestReport(const SelfTestSums& sums)
{
  double overallMatch = 0.0;
  double overallMismatch = 0.0;
  int32_t tested = 0;
  std::array<double, kMaxInstrumentModels> match{};
  std::array<double, kMaxInstrumentModels> mismatch{};
  for (int32_t k = 0; k < kMaxInstrumentModels; ++k) {
    // Leaving out untested instruments also avoids dividing by a count of 0.
    if (sums.count[k] == 0) continue;
    match[k] = sums.match[k] / sums.count[k];
    mismatch[k] = sums.mismatch[k] / sums.count[k];
    // The overall scores average instruments, not notes: ten notes of one instrument averaging 0.8
    // and a single note of another at 0.4 give 0.6.
    overallMatch += match[k];
    overallMismatch += mismatch[k];
    ++tested;
  }
  if (tested > 0) {
    overallMatch /= tested;
    overallMismatch /= tested;
  }

  Text16 path[kPathCapacity] = {};
  SharedFilePath(path, u"InstSelfTest.txt");
  FileReplacement out(path, true);
  FileStream* file = out.Stream();
  if (file == nullptr) return;
  const TimbreStore& store = GlobalTimbreStore();
  WriteReportLine(file, u"Number of notes taught: %d\r\n", static_cast<int32_t>(store.groups.size()));
  WriteReportLine(file, u"Number of timbre descriptions: %d\r\n\r\n", static_cast<int32_t>(store.descriptions.size()));
  // The ratios are plain quotients: without any mismatch they are infinite.
  WriteReportLine(file, u"Overall ratio: %.4f\r\nOverall match score: %.3f\r\nOverall mismatch score: %.3f\r\n\r\n",
                  overallMatch / overallMismatch, overallMatch, overallMismatch);
  for (uint16_t k = 1; k < kMaxInstrumentModels; ++k) {
    if (sums.count[k] == 0) continue;
    WriteReportLine(file, u"%s\r\n-\r\nRatio: %.4f\r\nMatch score: %.3f\r\nMismatch score: %.3f\r\n\r\n",
                    InstrumentName(k), match[k] / mismatch[k], match[k], mismatch[k]);
  }
  if (FileErrorPtr error = out.Commit()) std::fprintf(stderr, "InstSelfTest.txt could not be written\n");
}

bool IsVoice(const TimbreGroup& group) { return group.instrument == kVoice || group.instrument == kFemaleVoice; }

}  // namespace

TimbreStore PrivateTimbreStore()
{
  // Only the limits are set; both tables start empty, and what is taught into them is freed when
  // the store goes out of scope.
  TimbreStore store;
  store.groupCapacity = kPrivateTimbreGroups;
  store.descriptionCapacity = kPrivateTimbreDescriptions;
  return store;
}

void AddTimbreDescription(HarmonicRecord& note, int32_t level, TimbreStore* store, float startTime)
{
  // The step is taken before any change, even if the call ends up adding nothing. Passing the
  // global store explicitly, as RetrainFromModelNotes does, records none.
  if (store == nullptr) PushTrainingUndo(nullptr);
  TimbreStore& tables = TimbreStoreOrGlobal(store);
  const TrackRecord* track = TrackAt(-1);
  std::unique_ptr<HarmonicRecord> copy = TeachingCopy(note);
  if (track == nullptr || !copy) return;
  for (const std::unique_ptr<TimbreGroup>& group : tables.groups) group->excluded = 0;

  const std::vector<NoteWindow> windows = TeachingWindows(*copy);
  if (windows.empty()) return;
  // Teaching a known note again only relabels its group, without adding windows.
  if (TimbreGroup* same = SameTaughtNote(tables, windows.front().timbre, startTime, track->name)) {
    same->instrument = windows.front().timbre.instrument;
    same->level = static_cast<uint8_t>(level);
    return;
  }
  int32_t group = -1;
  for (const NoteWindow& window : windows) {
    const TimbreVector& v = window.timbre;
    // The search sees the store as it grows, so a window can be turned down for resembling one
    // added a round earlier.
    if (SearchTimbreDescriptions(v, nullptr, -1, nullptr, nullptr, nullptr, false, &tables, -1, true) >=
        kAlreadyTaught) {
      continue;
    }
    // The group is made at the first window worth keeping, so a note that brings nothing new
    // leaves no empty group behind.
    if (group < 0) {
      if (tables.groups.size() >= tables.groupCapacity) {
        ShowMessage(nullptr, u"Out of space to store new timbre group descriptions", 0);
        return;
      }
      auto taught = std::make_unique<TimbreGroup>();
      taught->level = static_cast<uint8_t>(level);
      taught->instrument = v.instrument;
      taught->noteNumber = v.noteNumber;
      Text16Copy(taught->sourceName, kTimbreSourceNameCapacity, track->name);
      taught->startTime = startTime;
      // Groups taught at level 0 keep no note; the self-test passes over them and retraining keeps
      // them instead of teaching them again.
      if (level != 0) taught->modelNote = DuplicateNote(copy.get(), false, false);
      group = static_cast<int32_t>(tables.groups.size());
      tables.groups.push_back(std::move(taught));
    }
    // When the table is full, teaching stops here and the windows added so far stay.
    if (tables.descriptions.size() >= tables.descriptionCapacity) {
      ShowMessage(nullptr, u"Out of space to store new timbre descriptions", 0);
      return;
    }
    tables.descriptions.push_back(DescriptionOf(v, group));
  }
}

void PushTrainingUndo(const TimbreStore* store)
{
  std::vector<TrainingUndoStep>& steps = UndoSteps();
  // At the limit the older steps are kept and the new one is refused.
  if (steps.size() >= static_cast<size_t>(kTrainingUndoSteps)) {
    ShowMessage(nullptr, u"Instrument training undo buffer full. Please save and restart Sonabelle.", 0);
    return;
  }
  steps.reserve(kTrainingUndoSteps);
  const TimbreStore& tables = store != nullptr ? *store : GlobalTimbreStore();
  // With 12 groups and 80 descriptions the step is 12 and 80, and undoing drops group 12 and
  // description 80 onwards. That is right only while the entries below those counts keep their
  // places.
  steps.push_back({static_cast<uint32_t>(tables.groups.size()), static_cast<uint32_t>(tables.descriptions.size())});
}

void UndoTraining(TimbreStore* store)
{
  std::vector<TrainingUndoStep>& steps = UndoSteps();
  if (steps.empty()) {
    PlatformBeep();
    return;
  }
  // Taken as a copy, because pop_back destroys the element.
  const TrainingUndoStep step = steps.back();
  steps.pop_back();
  ShrinkStore(TimbreStoreOrGlobal(store), step.groupCount, step.descriptionCount);
  WVFingerprintInstruments(false);
  document::viewHooks().ClearNoteImageCache(-1);
}

int32_t TrainingUndoStepCount() { return static_cast<int32_t>(UndoSteps().size()); }

void ClearTrainingUndo() { UndoSteps().clear(); }

uint32_t CountTimbreGroups(uint16_t instrument, uint8_t noteNumber, uint8_t level)
{
  uint32_t count = 0;
  for (const std::unique_ptr<TimbreGroup>& group : GlobalTimbreStore().groups) {
    if (group->instrument != instrument) continue;
    // A note number or level of 0 means any, so groups taught at level 0 cannot be counted on
    // their own. The instrument has no such wildcard.
    if (noteNumber != 0 && group->noteNumber != noteNumber) continue;
    if (level != 0 && group->level != level) continue;
    ++count;
  }
  return count;
}

void RunInstrumentSelfTest()
{
  ScopedBusy busy;
  ResetGroupExclusions();
  SelfTestSums sums;
  TimbreStore& store = GlobalTimbreStore();
  // The loop goes by index because the index tells the scoring which group to leave out.
  for (size_t i = 0; i < store.groups.size(); ++i) {
    TimbreGroup& group = *store.groups[i];
    if (group.modelNote) TestTaughtNote(sums, static_cast<int32_t>(i), group);
  }
  WriteSelfTestReport(sums);
}

void RetrainFromModelNotes()
{
  TimbreStore& store = GlobalTimbreStore();
  // The groups without a model note stay, with their descriptions; the
  // others are taken out to be taught again.
  std::vector<std::unique_ptr<TimbreGroup>> kept;
  std::vector<std::unique_ptr<TimbreGroup>> taught;
  // Maps old group positions to new ones, -1 for groups taken out. With model notes in groups 0
  // and 2 of four, it becomes -1, 0, -1, 1.
  std::vector<int32_t> keptIndex(store.groups.size(), -1);
  for (size_t i = 0; i < store.groups.size(); ++i) {
    if (store.groups[i]->modelNote) {
      taught.push_back(std::move(store.groups[i]));
    } else {
      keptIndex[i] = static_cast<int32_t>(kept.size());
      kept.push_back(std::move(store.groups[i]));
    }
  }
  const auto keptGroup = [&](int32_t group) {
    // A group index outside the table is treated like that of a group taken out, so its
    // description is dropped.
    return group >= 0 && static_cast<size_t>(group) < keptIndex.size() ? keptIndex[static_cast<size_t>(group)] : -1;
  };
  // Descriptions still carry old indexes here, so dropping has to come before the renumbering;
  // afterwards the map would be applied to new indexes.
  std::erase_if(store.descriptions, [&](const std::unique_ptr<TimbreDescription>& description) {
    return keptGroup(description->group) < 0;
  });
  for (const std::unique_ptr<TimbreDescription>& description : store.descriptions) {
    description->group = keptGroup(description->group);
  }
  // Until this assignment store.groups holds only null pointers left by the moves, so nothing that
  // walks the groups may run earlier.
  store.groups = std::move(kept);

  // The highest level goes first and, within a level, the voices last. Because a window too close
  // to a stored one is dropped, the order decides which of two near-identical windows stays.
  for (int32_t level = kTopTeachingLevel; level >= 1; --level) {
    for (const bool voices : {false, true}) {
      for (const std::unique_ptr<TimbreGroup>& group : taught) {
        if (group->level != level || IsVoice(*group) != voices) continue;
        // Teaching takes the instrument from the first candidate, which an earlier self-test may
        // have overwritten with its own result.
        group->modelNote->candidates[0].instrument = static_cast<uint16_t>(group->instrument);
        AddTimbreDescription(*group->modelNote, level, &store, group->startTime);
      }
    }
  }
  // The newly taught groups hold their own duplicates of the notes, so the old ones can go before
  // the test.
  taught.clear();
  RunInstrumentSelfTest();
}

void WriteInstrumentModels()
{
  if (!kTimbreTrainingEnabled) return;
  for (const Text16* name : {u"idat_training", u"idat"}) {
    Text16 path[kPathCapacity] = {};
    SharedFilePath(path, name);
    // A result other than null means failure; it is reported and the loop goes on, so trouble with
    // the first file does not hold back the second.
    if (WriteInstrumentModelFile(path) != nullptr) {
      std::fprintf(stderr, "%s could not be written\n", Text16ToUtf8(name).c_str());
    }
  }
}
