// How well a rip finds the notes that were played: short pieces with their
// true notes (generated tones, and pieces written as MIDI notes and rendered
// with a General-MIDI soundfont other than the one that taught the shipped
// instrument models) ripped as the Ripper rips them, the notes found
// matched against the notes played.
//
//   transcription [--soundfont FILE.sf2|sf3] [--workers N] [--piece NAME]
//                 [--notes] [--work FOLDER]
//   transcription --wave FILE.wav [--workers N] [--work FOLDER]
//
// Per piece and pooled it prints the notes played, the notes found
// (pitched and percussion apart), and precision, recall and F of onsets
// (within 50 ms, pitch within 50 cents) and of onsets with offsets (the
// offset within 20 % of the played note's length or 50 ms, whichever is
// larger), each played note matched to at most one found note and the
// matching as large as it can be. --notes lists every piece's found notes
// beside its played ones; --wave rips a given WAVE and lists its notes
// alone. Each rip runs in a child process of its own, so
// that nothing of one rip reaches the next. Best run from a Release build;
// the default soundfont is MuseScore's General lite font of Debian's
// musescore-general-soundfont-small (scripts/install-deps
// musescore-general-soundfont-small).
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "../tests/support/signal_generator.h"
#include "audio/codec_wave_writer.h"
#include "audio/engine_activity.h"
#include "audio/install_audio_hooks.h"
#include "audio/reading_state.h"
#include "audio/wave_data_task.h"
#include "audio/wave_open.h"
#include "document/engine_startup.h"
#include "document/harmonic_record.h"
#include "document/level_helpers.h"
#include "document/ripper_queue_file.h"
#include "document/sine_table.h"
#include "document/track_store.h"
#include "engine/engine_params.h"
#include "engine/install_engine_hooks.h"
#include "note_render.h"
#include "notes/install_notes_hooks.h"
#include "notes/note_measures.h"
#include "platform/folders.h"
#include "platform/system_info.h"
#include "platform/tasks.h"
#include "platform/text16.h"
#include "ripper/rip_steps.h"
#include "ripper/ripper_driver.h"

namespace {

constexpr double kOnsetTolerance = 0.05;     // seconds
constexpr double kPitchToleranceCents = 50.0;
constexpr double kOffsetShare = 0.2;         // of the played note's length
constexpr double kOffsetTolerance = 0.05;    // seconds, at least
constexpr double kRate = 44100.0;

// --- Notes ---------------------------------------------------------------------------------------

struct PlayedNote {
  double onset = 0.0;
  double offset = 0.0;
  double frequency = 0.0;
};

struct FoundNote {
  double onset = 0.0;
  double offset = 0.0;
  double frequency = 0.0;
  double level = 0.0;  // dB of the mean frame level, full scale 0
  bool percussion = false;
};

double MidiFrequency(int32_t key) { return 440.0 * std::exp2((key - 69) / 12.0); }
double Cents(double a, double b) { return 1200.0 * std::log2(a / b); }

// --- Pieces --------------------------------------------------------------------------------------

struct Piece {
  std::string name;
  double seconds = 0.0;
  // Generated pieces fill the signal; rendered pieces have MIDI notes.
  std::function<void(testsignal::Signal&)> generate;
  std::vector<SequenceNote> midi;
  std::vector<PlayedNote> played;
};

// A harmonic tone whose harmonic k has amplitude `amplitude` / k.
testsignal::Tone HarmonicTone(double fundamental, int32_t harmonics, double amplitude, double start, double duration)
{
  return testsignal::HarmonicTone(fundamental, harmonics, amplitude, start, duration, 0.03, 0.3);
}

// A generated piece of harmonic tones: (key, start, duration) each.
struct WrittenTone {
  int32_t key;
  double start;
  double duration;
};

Piece GeneratedPiece(const std::string& name, double seconds, int32_t harmonics, double amplitude,
                     const std::vector<WrittenTone>& tones, double vibratoCents = 0.0)
{
  Piece piece;
  piece.name = name;
  piece.seconds = seconds;
  for (const WrittenTone& tone : tones) {
    piece.played.push_back({tone.start, tone.start + tone.duration, MidiFrequency(tone.key)});
  }
  piece.generate = [tones, harmonics, amplitude, vibratoCents](testsignal::Signal& signal) {
    for (const WrittenTone& written : tones) {
      testsignal::Tone tone = HarmonicTone(MidiFrequency(written.key), harmonics, amplitude, written.start, written.duration);
      if (vibratoCents > 0.0) {
        tone.vibratoRate = 5.5;
        tone.vibratoDepth = vibratoCents / 100.0;
      }
      testsignal::AddTone(signal, tone);
    }
  };
  return piece;
}

// A line of one instrument: keys (0 rests) each lasting `beats` x
// `beatSeconds`, held for `held` of that (1 legato), from `start`.
void AddLine(Piece& piece, int32_t program, int32_t channel, int32_t velocity, double start, double beatSeconds,
             double held, const std::vector<std::pair<int32_t, double>>& keys)
{
  double t = start;
  for (const auto& [key, beats] : keys) {
    const double length = beats * beatSeconds;
    if (key > 0) {
      piece.midi.push_back({program, channel, key, velocity, t, t + length * held});
      piece.played.push_back({t, t + length * held, MidiFrequency(key)});
    }
    t += length;
  }
}

// Chords of one instrument, each `beats` x `beatSeconds` long.
void AddChords(Piece& piece, int32_t program, int32_t channel, int32_t velocity, double start, double beatSeconds,
               double held, const std::vector<std::pair<std::vector<int32_t>, double>>& chords)
{
  double t = start;
  for (const auto& [keys, beats] : chords) {
    const double length = beats * beatSeconds;
    for (const int32_t key : keys) {
      piece.midi.push_back({program, channel, key, velocity, t, t + length * held});
      piece.played.push_back({t, t + length * held, MidiFrequency(key)});
    }
    t += length;
  }
}

Piece RenderedPiece(const std::string& name, double seconds)
{
  Piece piece;
  piece.name = name;
  piece.seconds = seconds;
  return piece;
}

// General MIDI programs, counted from 1.
constexpr int32_t kPiano = 1;
constexpr int32_t kMarimba = 13;
constexpr int32_t kNylonGuitar = 25;
constexpr int32_t kAcousticBass = 33;
constexpr int32_t kViolin = 41;
constexpr int32_t kStrings = 49;
constexpr int32_t kVoiceOohs = 54;
constexpr int32_t kBassoon = 71;
constexpr int32_t kClarinet = 72;
constexpr int32_t kFlute = 74;

std::vector<Piece> Pieces()
{
  std::vector<Piece> pieces;
  // Generated tones: their notes are exactly what was played.
  pieces.push_back(GeneratedPiece("tones: detached scale", 6.0, 8, 6000.0,
                                  {{60, 0.5, 0.4}, {62, 1.0, 0.4}, {64, 1.5, 0.4}, {65, 2.0, 0.4}, {67, 2.5, 0.4},
                                   {69, 3.0, 0.4}, {71, 3.5, 0.4}, {72, 4.0, 0.9}}));
  pieces.push_back(GeneratedPiece("tones: legato line with vibrato", 6.0, 6, 6000.0,
                                  {{67, 0.5, 0.75}, {69, 1.25, 0.75}, {71, 2.0, 0.5}, {74, 2.5, 1.0}, {72, 3.5, 0.5},
                                   {71, 4.0, 1.25}},
                                  30.0));
  pieces.push_back(GeneratedPiece("tones: chords", 6.0, 6, 4000.0,
                                  {{60, 0.5, 1.4}, {64, 0.5, 1.4}, {67, 0.5, 1.4}, {57, 2.0, 1.4}, {60, 2.0, 1.4},
                                   {64, 2.0, 1.4}, {55, 3.5, 1.9}, {59, 3.5, 1.9}, {62, 3.5, 1.9}, {67, 3.5, 1.9}}));
  pieces.push_back(GeneratedPiece("tones: bass under melody", 6.0, 8, 5000.0,
                                  {{40, 0.5, 0.9}, {45, 1.5, 0.9}, {43, 2.5, 0.9}, {36, 3.5, 1.4}, {76, 0.5, 0.45},
                                   {74, 1.0, 0.45}, {72, 1.5, 0.95}, {71, 2.5, 0.45}, {72, 3.0, 0.45}, {74, 3.5, 1.4}}));

  // Rendered pieces, no drums.
  {
    Piece piece = RenderedPiece("flute melody", 7.0);
    AddLine(piece, kFlute, 0, 100, 0.5, 0.3, 0.9,
            {{72, 1}, {74, 1}, {76, 2}, {79, 1}, {77, 1}, {76, 2}, {74, 1}, {72, 1}, {71, 2}, {72, 1}, {74, 1},
             {72, 4}});
    pieces.push_back(piece);
  }
  {
    Piece piece = RenderedPiece("violin legato", 7.0);
    AddLine(piece, kViolin, 0, 100, 0.5, 0.5, 1.0,
            {{67, 2}, {71, 1}, {74, 1}, {72, 2}, {71, 1}, {69, 1}, {67, 3}});
    pieces.push_back(piece);
  }
  {
    Piece piece = RenderedPiece("clarinet phrase", 7.0);
    AddLine(piece, kClarinet, 0, 100, 0.5, 0.35, 0.85,
            {{62, 1}, {65, 1}, {69, 2}, {67, 1}, {65, 1}, {64, 2}, {62, 1}, {61, 1}, {62, 4}});
    pieces.push_back(piece);
  }
  {
    Piece piece = RenderedPiece("voice", 7.0);
    AddLine(piece, kVoiceOohs, 0, 100, 0.5, 0.6, 0.95, {{64, 2}, {67, 1}, {69, 1}, {67, 2}, {64, 3}});
    pieces.push_back(piece);
  }
  {
    Piece piece = RenderedPiece("bass line", 7.0);
    AddLine(piece, kAcousticBass, 0, 110, 0.5, 0.4, 0.9,
            {{40, 1}, {43, 1}, {45, 1}, {47, 1}, {48, 1}, {47, 1}, {45, 1}, {43, 1}, {40, 2}, {45, 2}, {40, 4}});
    pieces.push_back(piece);
  }
  {
    Piece piece = RenderedPiece("piano melody and bass", 7.0);
    AddLine(piece, kPiano, 0, 100, 0.5, 0.4, 0.9,
            {{76, 1}, {74, 1}, {72, 1}, {74, 1}, {76, 1}, {76, 1}, {76, 2}, {74, 1}, {74, 1}, {74, 2}});
    AddLine(piece, kPiano, 0, 80, 0.5, 0.4, 0.95, {{48, 4}, {43, 4}, {48, 2}, {43, 2}});
    pieces.push_back(piece);
  }
  {
    Piece piece = RenderedPiece("guitar arpeggios", 7.0);
    AddLine(piece, kNylonGuitar, 0, 100, 0.5, 0.3, 0.95,
            {{52, 1}, {59, 1}, {64, 1}, {67, 1}, {57, 1}, {64, 1}, {69, 1}, {72, 1}, {55, 1}, {62, 1}, {67, 1},
             {71, 1}, {52, 1}, {59, 1}, {64, 1}, {68, 3}});
    pieces.push_back(piece);
  }
  {
    Piece piece = RenderedPiece("string chords", 8.0);
    AddChords(piece, kStrings, 0, 90, 0.5, 0.9, 0.95,
              {{{48, 55, 64, 72}, 2}, {{53, 57, 65, 72}, 2}, {{55, 59, 62, 71}, 2}, {{48, 55, 64, 72}, 2}});
    pieces.push_back(piece);
  }
  {
    Piece piece = RenderedPiece("marimba", 6.0);
    AddLine(piece, kMarimba, 0, 110, 0.5, 0.25, 0.9,
            {{72, 1}, {76, 1}, {79, 1}, {84, 1}, {79, 1}, {76, 1}, {72, 2}, {74, 1}, {77, 1}, {81, 1}, {77, 1},
             {74, 2}, {72, 4}});
    pieces.push_back(piece);
  }
  {
    Piece piece = RenderedPiece("flute and bassoon", 7.0);
    AddLine(piece, kFlute, 0, 95, 0.5, 0.4, 0.9,
            {{79, 1}, {81, 1}, {83, 1}, {84, 1}, {83, 2}, {81, 2}, {79, 4}});
    AddLine(piece, kBassoon, 1, 100, 0.5, 0.4, 0.95, {{43, 2}, {48, 2}, {50, 2}, {47, 2}, {43, 4}});
    pieces.push_back(piece);
  }
  {
    Piece piece = RenderedPiece("clarinet and strings trio", 8.0);
    AddLine(piece, kClarinet, 0, 100, 0.5, 0.5, 0.9, {{69, 2}, {71, 1}, {72, 1}, {74, 2}, {72, 2}, {71, 4}});
    AddChords(piece, kStrings, 1, 80, 0.5, 0.5, 0.95,
              {{{53, 57}, 4}, {{55, 62}, 4}, {{52, 59}, 4}});
    pieces.push_back(piece);
  }
  return pieces;
}

// --- Audio -------------------------------------------------------------------------------------

bool WriteGenerated(const Piece& piece, const std::string& path)
{
  testsignal::Signal signal = testsignal::MakeSignal(kRate, piece.seconds);
  piece.generate(signal);
  const std::vector<int16_t> samples = testsignal::ToPcm16(signal);
  Text16 text[kPathCapacity] = {};
  Text16FromFileName(text, kPathCapacity, path);
  DecodedWaveFile file;
  return file.Create(text) && file.Append(samples.data(), samples.size() * 2) &&
         file.Finish(1, static_cast<uint32_t>(kRate), 16);
}

// --- One rip, in a child ------------------------------------------------------------------------

std::atomic<bool> ripDone{false};
std::atomic<bool> ripSucceeded{false};

void RipTask(void*)
{
  WaitOnSemaphore(WaveDataSemaphore.get(), kWaitForever);
  ripSucceeded = RunRipSequence(AnalysisRipSteps(), true, nullptr);
  WaveLoadActive = 0;
  EngineState = kEngineIdle;
  EndWaveDataTask();
  ripDone = true;
}

// The engine's start as the Ripper's, with the settings of a queue entry
// that asks for the many-notes row.
void StartEngine(int32_t workers)
{
  InitBaseFolders();
  CreateSharedFolders(false);
  InstallAudioHooks();
  InstallEngineHooks();
  InstallNotesHooks();
  InitEngine(false);
  ReadCpuInfo();
  EnginePhysicalMemoryMB = PhysicalMemoryMB();
  if (workers > 0) LogicalProcessorCount = workers;
  ApplyRipperEntrySettings(SettingsForRipperEntry(MakeRipperFlags(false, false, 1), -1.0f, -1.0f));
}

std::vector<FoundNote> TrackNotes()
{
  std::vector<FoundNote> found;
  const TrackRecord* track = TrackAt(-1);
  if (track == nullptr) return found;
  const NoteArray& array = track->noteArrays[0];
  for (int32_t n = 0; n < array.count; ++n) {
    const NoteRecord& note = array.notes[n];
    const HarmonicRecord* record = note.analysis.get();
    if (record == nullptr) continue;
    double sum = 0.0;
    for (int32_t f = record->firstFrame; f < record->endFrame; ++f) sum += SumNoteAmplitudes(record, f, -1, 0, 0, nullptr);
    const double level = AmplitudeToDecibels(static_cast<float>(sum / std::max(1, HarmonicFrameCount(*record))));
    const bool percussion = IsPercussionRecord(*record);
    // A percussion note's fundamental is its band's start frequency.
    const double frequency = percussion ? (record->fundamental.empty() ? 0.0 : record->fundamental[0])
                                        : MeasureNotePitch(record, 1, -1, -1, false);
    found.push_back({note.start, note.end, frequency, level, percussion});
  }
  return found;
}

// Rips the WAVE in this process and writes the found notes to `results`,
// one a line: onset, offset, frequency, level, percussion.
int RipChild(const std::string& wave, const std::string& results, int32_t workers)
{
  StartEngine(workers);
  Text16 path[kPathCapacity] = {};
  Text16FromFileName(path, kPathCapacity, wave);
  if (!WVOpenWaveFileInNewTrack(path, false, RipTask)) return 1;
  while (!ripDone) SleepMilliseconds(20);
  if (!ripSucceeded) return 1;
  std::ofstream out(results);
  for (const FoundNote& note : TrackNotes()) {
    out << note.onset << ' ' << note.offset << ' ' << note.frequency << ' ' << note.level << ' ' << note.percussion
        << '\n';
  }
  return out ? 0 : 1;
}

bool RipInChild(const std::string& wave, const std::string& results, int32_t workers, std::vector<FoundNote>& found)
{
  std::fflush(stdout);
  const pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) std::_Exit(RipChild(wave, results, workers));
  int status = 0;
  waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return false;
  std::ifstream in(results);
  FoundNote note;
  while (in >> note.onset >> note.offset >> note.frequency >> note.level >> note.percussion) found.push_back(note);
  return true;
}

// --- Scores ---------------------------------------------------------------------------------------

// The largest matching of played to found pitched notes in which every pair
// passes `fits` (augmenting paths; the pieces are small).
int32_t LargestMatching(const std::vector<PlayedNote>& played, const std::vector<FoundNote>& found,
                        const std::function<bool(const PlayedNote&, const FoundNote&)>& fits)
{
  std::vector<std::vector<int32_t>> edges(played.size());
  for (size_t p = 0; p < played.size(); ++p) {
    for (size_t f = 0; f < found.size(); ++f) {
      if (fits(played[p], found[f])) edges[p].push_back(static_cast<int32_t>(f));
    }
  }
  std::vector<int32_t> owner(found.size(), -1);
  int32_t matched = 0;
  for (size_t p = 0; p < played.size(); ++p) {
    std::vector<bool> seen(found.size(), false);
    std::function<bool(int32_t)> augment = [&](int32_t from) {
      for (const int32_t f : edges[static_cast<size_t>(from)]) {
        if (seen[static_cast<size_t>(f)]) continue;
        seen[static_cast<size_t>(f)] = true;
        if (owner[static_cast<size_t>(f)] < 0 || augment(owner[static_cast<size_t>(f)])) {
          owner[static_cast<size_t>(f)] = from;
          return true;
        }
      }
      return false;
    };
    if (augment(static_cast<int32_t>(p))) ++matched;
  }
  return matched;
}

bool OnsetFits(const PlayedNote& played, const FoundNote& found)
{
  return std::abs(found.onset - played.onset) <= kOnsetTolerance &&
         std::abs(Cents(found.frequency, played.frequency)) <= kPitchToleranceCents;
}

bool OnsetAndOffsetFit(const PlayedNote& played, const FoundNote& found)
{
  const double offsetTolerance = std::max(kOffsetTolerance, kOffsetShare * (played.offset - played.onset));
  return OnsetFits(played, found) && std::abs(found.offset - played.offset) <= offsetTolerance;
}

struct Tally {
  int64_t played = 0;
  int64_t found = 0;
  int64_t percussion = 0;
  int64_t onsetMatches = 0;
  int64_t offsetMatches = 0;

  void Add(const Tally& other)
  {
    played += other.played;
    found += other.found;
    percussion += other.percussion;
    onsetMatches += other.onsetMatches;
    offsetMatches += other.offsetMatches;
  }
};

struct Scores {
  double precision = 0.0;
  double recall = 0.0;
  double f = 0.0;
};

Scores ScoresOf(int64_t matches, int64_t found, int64_t played)
{
  Scores scores;
  scores.precision = found > 0 ? double(matches) / double(found) : 0.0;
  scores.recall = played > 0 ? double(matches) / double(played) : 0.0;
  const double sum = scores.precision + scores.recall;
  scores.f = sum > 0.0 ? 2.0 * scores.precision * scores.recall / sum : 0.0;
  return scores;
}

void PrintTally(const std::string& name, const Tally& tally)
{
  const Scores onsets = ScoresOf(tally.onsetMatches, tally.found, tally.played);
  const Scores offsets = ScoresOf(tally.offsetMatches, tally.found, tally.played);
  std::printf("%-34s %6lld %6lld %6lld   %5.2f %5.2f %5.2f   %5.2f %5.2f %5.2f\n", name.c_str(),
              static_cast<long long>(tally.played), static_cast<long long>(tally.found),
              static_cast<long long>(tally.percussion), onsets.precision, onsets.recall, onsets.f,
              offsets.precision, offsets.recall, offsets.f);
}

void PrintFoundNotes(const std::vector<FoundNote>& found)
{
  std::vector<FoundNote> sorted = found;
  std::sort(sorted.begin(), sorted.end(), [](const FoundNote& a, const FoundNote& b) { return a.onset < b.onset; });
  std::printf("  found:\n");
  for (const FoundNote& note : sorted) {
    if (note.percussion) {
      std::printf("    %6.3f-%6.3f percussion  %6.1f dB  band from %.0f Hz\n", note.onset, note.offset, note.level,
                  note.frequency);
    } else {
      std::printf("    %6.3f-%6.3f %8.2f Hz %6.1f dB\n", note.onset, note.offset, note.frequency, note.level);
    }
  }
}

void PrintNotes(const Piece& piece, const std::vector<FoundNote>& found)
{
  std::vector<PlayedNote> played = piece.played;
  std::sort(played.begin(), played.end(), [](const PlayedNote& a, const PlayedNote& b) { return a.onset < b.onset; });
  std::printf("  played:\n");
  for (const PlayedNote& note : played) {
    std::printf("    %6.3f-%6.3f %8.2f Hz\n", note.onset, note.offset, note.frequency);
  }
  PrintFoundNotes(found);
}

// A new folder under the temporary folder, removed with everything in it
// at the end; none when not wanted.
class FreshFolder {
 public:
  explicit FreshFolder(bool wanted)
  {
    if (!wanted) return;
    std::string pattern = (std::filesystem::temp_directory_path() / "sonabelle-transcription-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
      std::perror("transcription: a work folder");
      std::exit(1);
    }
    path_ = pattern;
  }
  ~FreshFolder()
  {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  FreshFolder(const FreshFolder&) = delete;
  FreshFolder& operator=(const FreshFolder&) = delete;

  std::string Path() const { return path_.string(); }

 private:
  std::filesystem::path path_;
};

int Usage()
{
  std::fprintf(stderr,
               "usage: transcription [--soundfont FILE] [--workers N] [--piece NAME] [--notes] [--work FOLDER]\n"
               "       transcription --wave FILE.wav [--workers N] [--work FOLDER]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv)
{
  std::string soundfont = "/usr/share/sounds/sf3/MuseScore_General_Lite.sf3";
  std::string only;
  std::string wave;
  std::string work;
  int32_t workers = 0;
  bool listNotes = false;
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    if (option == "--notes") {
      listNotes = true;
    } else if (i + 1 < argc && option == "--soundfont") {
      soundfont = argv[++i];
    } else if (i + 1 < argc && option == "--piece") {
      only = argv[++i];
    } else if (i + 1 < argc && option == "--wave") {
      wave = std::filesystem::absolute(argv[++i]).string();
    } else if (i + 1 < argc && option == "--work") {
      work = argv[++i];
    } else if (i + 1 < argc && option == "--workers") {
      workers = std::atoi(argv[++i]);
    } else {
      return Usage();
    }
  }
  // Without --work, a fresh folder of this run's own: runs side by side
  // must not write their waves over each other's.
  const FreshFolder fresh(work.empty());
  if (work.empty()) work = fresh.Path();
  // The rips' shared folder lies in the work folder, not in the user's.
  std::filesystem::create_directories(work);
  work = std::filesystem::absolute(work).string();
  setenv("XDG_DATA_HOME", work.c_str(), 1);
  setenv("XDG_DOCUMENTS_DIR", work.c_str(), 1);
  setenv("XDG_CONFIG_HOME", work.c_str(), 1);

  if (!wave.empty()) {
    std::vector<FoundNote> found;
    if (!RipInChild(wave, work + "/wave.notes", workers, found)) {
      std::printf("%s could not be ripped\n", wave.c_str());
      return 1;
    }
    PrintFoundNotes(found);
    return 0;
  }

  NoteRenderer renderer(soundfont);
  std::printf("%-34s %6s %6s %6s   %-17s   %-17s\n", "piece", "played", "found", "perc", "onsets P R F",
              "with offsets P R F");
  Tally pooled;
  int32_t index = 0;
  for (const Piece& piece : Pieces()) {
    if (!only.empty() && piece.name.find(only) == std::string::npos) continue;
    const std::string piecePath = work + "/piece" + std::to_string(index) + ".wav";
    const std::string results = work + "/piece" + std::to_string(index) + ".notes";
    ++index;
    const bool written = piece.generate ? WriteGenerated(piece, piecePath)
                                        : renderer.RenderSequence(piece.midi, piece.seconds, piecePath);
    std::vector<FoundNote> found;
    if (!written || !RipInChild(piecePath, results, workers, found)) {
      std::printf("%-34s could not be %s\n", piece.name.c_str(), written ? "ripped" : "rendered");
      continue;
    }
    std::vector<FoundNote> pitched;
    Tally tally;
    for (const FoundNote& note : found) {
      if (note.percussion) {
        ++tally.percussion;
      } else {
        pitched.push_back(note);
      }
    }
    tally.played = static_cast<int64_t>(piece.played.size());
    tally.found = static_cast<int64_t>(pitched.size());
    tally.onsetMatches = LargestMatching(piece.played, pitched, OnsetFits);
    tally.offsetMatches = LargestMatching(piece.played, pitched, OnsetAndOffsetFit);
    PrintTally(piece.name, tally);
    if (listNotes) PrintNotes(piece, found);
    pooled.Add(tally);
  }
  PrintTally("pooled", pooled);
  return 0;
}
