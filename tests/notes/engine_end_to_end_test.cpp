// The whole analysis end to end: generated audio through the engine's test
// driver and every pass, with the hooks installed as the programs install
// them, and the notes that note building leaves in the track.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "../audio/wave_task_support.h"
#include "../support/engine_driver.h"
#include "../support/harmonic_record_builder.h"
#include "../support/signal_generator.h"
#include "audio/engine_activity.h"
#include "audio/bounce.h"
#include "audio/install_audio_hooks.h"
#include "audio/wave_data_task.h"
#include "audio/wave_open.h"
#include "audio/wave_riff_reader.h"
#include "document/harmonic_record.h"
#include "document/level_helpers.h"
#include "document/note_harmonics.h"
#include "document/pitch_conversions.h"
#include "document/sine_table.h"
#include "document/track_timing.h"
#include "engine/analysis_sections.h"
#include "engine/engine_params.h"
#include "engine/install_engine_hooks.h"
#include "engine/worker_pool.h"
#include "notes/install_notes_hooks.h"
#include "notes/note_building.h"
#include "notes/note_masking.h"
#include "notes/note_measures.h"
#include "notes/note_passes.h"
#include "notes/note_splitting.h"
#include "platform/system_info.h"
#include "platform/tasks.h"
#include "platform/text16.h"

namespace enginetest {
namespace {

constexpr double kRate = 44100.0;

// A note as the checks see it: times in seconds, its measured pitch and its
// loudest frame level in dB, and its record.
struct BuiltNote {
  double start = 0.0;
  double end = 0.0;
  double pitch = 0.0;  // Hz, MeasureNotePitch
  double level = 0.0;  // dB of the mean frame level (full scale 0)
  const HarmonicRecord* record = nullptr;
};

double Cents(double a, double b) { return 1200.0 * std::log2(a / b); }
double Decibels(double amplitude) { return AmplitudeToDecibels(static_cast<float>(amplitude)); }

// A harmonic tone whose harmonic k has amplitude `amplitude` / k.
testsignal::Tone ToneOf(double fundamental, int32_t harmonics, double amplitude, double start, double duration)
{
  testsignal::Tone tone;
  tone.fundamental = fundamental;
  for (int32_t k = 1; k <= harmonics; ++k) tone.harmonics.push_back({amplitude / k, 0.0});
  tone.start = start;
  tone.duration = duration;
  return tone;
}

class EngineEndToEndTest : public EngineTest {
 protected:
  void SetUp() override
  {
    EngineTest::SetUp();
    BuildSineTable();
    InstallAudioHooks();
    InstallEngineHooks();
    InstallNotesHooks();
    MaxNotesRipOption = 8;
  }

  // Analyses the input in sections as the wave reader does, with the given
  // logical processor count and section limit. beforePost as in
  // RunSectioned.
  void Analyse(const EngineInput& input, int32_t processors, int32_t sectionLimit = kMaxAnalysisSections,
               const std::function<void(int32_t, int32_t)>& beforePost = {})
  {
    AddAnalysisTrack(input);
    LogicalProcessorCount = processors;
    SectionLimit = sectionLimit;
    ASSERT_TRUE(AllocatePartialFrames());
    WithWatchdog(900, [&] { EXPECT_TRUE(RunSectioned(input, beforePost)); });
    FreePartialFrames();
  }

  void Analyse(const testsignal::Signal& signal, int32_t processors = 2, int32_t sectionLimit = 1)
  {
    Analyse(InputFromSignal(signal, 16), processors, sectionLimit);
  }

  // The notes of a track (the current one by default), by start (then
  // end, then pitch).
  static std::vector<BuiltNote> NotesByStart(int32_t track = -1)
  {
    std::vector<BuiltNote> notes;
    const NoteArray& array = TrackAt(track)->noteArrays[0];
    for (int32_t n = 0; n < array.count; ++n) {
      const NoteRecord& note = array.notes[n];
      if (note.analysis == nullptr) continue;
      const HarmonicRecord* record = note.analysis.get();
      double sum = 0.0;
      for (int32_t f = record->firstFrame; f < record->endFrame; ++f) {
        sum += SumNoteAmplitudes(record, f, -1, 0, 0, nullptr);
      }
      const double level = Decibels(sum / std::max(1, HarmonicFrameCount(*record)));
      notes.push_back({note.start, note.end, MeasureNotePitch(record, 1, -1, -1, false), level, record});
    }
    std::sort(notes.begin(), notes.end(), [](const BuiltNote& a, const BuiltNote& b) {
      if (a.start != b.start) return a.start < b.start;
      return a.end != b.end ? a.end < b.end : a.pitch < b.pitch;
    });
    return notes;
  }

  // The pitched notes within `withinDb` of the loudest one. (The clicks of
  // the tones' fades become percussion notes: band sets, not compared.)
  static std::vector<BuiltNote> LoudNotes(const std::vector<BuiltNote>& notes, double withinDb)
  {
    double loudest = -200.0;
    for (const BuiltNote& note : notes) loudest = std::max(loudest, note.level);
    std::vector<BuiltNote> loud;
    for (const BuiltNote& note : notes) {
      if (!IsPercussionRecord(*note.record) && note.level > loudest - withinDb) loud.push_back(note);
    }
    return loud;
  }

  static int32_t FrameOf(double seconds) { return static_cast<int32_t>(seconds / SecondsPerFrame); }

  // Opens the WAVE file into a new current track and reads it with the
  // wave-data task, as the main application opens a file. Answers the
  // track.
  int32_t OpenAndRead(const std::filesystem::path& path)
  {
    const int32_t opened = trackStore().count;
    EXPECT_EQ(WVAddTrack(static_cast<uint32_t>(opened), 1, 0, 1, 1, 0), opened);
    trackStore().current = opened;
    static CountingPowerInhibitor inhibitor;  // outlives the test: no call reaches the system bus
    InstallPowerInhibitor(&inhibitor);
    Text16 wavePath[kPathCapacity];
    Text16FromUtf8(wavePath, kPathCapacity, path.string());
    EXPECT_TRUE(WVOpenWaveFile(wavePath));
    EXPECT_TRUE(WaitForWaveDataTask(900 * 1000));  // the engine runs under the sanitizers here
    InstallPowerInhibitor(nullptr);
    return opened;
  }

  // Two runs' notes, both sorted by start, agree: same count, start and end
  // within one frame, pitch within 1 cent, level within 0.1 dB.
  static void ExpectMatchingNotes(const std::vector<BuiltNote>& a, const std::vector<BuiltNote>& b)
  {
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) {
      SCOPED_TRACE(a[i].start);
      EXPECT_LE(std::abs(FrameOf(a[i].start) - FrameOf(b[i].start)), 1);
      EXPECT_LE(std::abs(FrameOf(a[i].end) - FrameOf(b[i].end)), 1);
      EXPECT_NEAR(Cents(a[i].pitch, b[i].pitch), 0.0, 1.0);
      EXPECT_NEAR(a[i].level, b[i].level, 0.1);
    }
  }
};

// --- One tone ------------------------------------------------------------------------------------

// The share of a note's level that lies above the upper analysis limit.
double ShareAboveAnalysisLimit(const HarmonicRecord& record)
{
  double above = 0.0;
  double all = 0.0;
  for (int32_t f = record.firstFrame; f < record.endFrame; ++f) {
    for (int32_t h = 0; h < record.harmonicCount; ++h) {
      const double level = WVGetHarmonicLevel(&record, static_cast<uint32_t>(h), f, -1);
      all += level;
      if (WVGetHarmonicFrequency(&record, static_cast<uint32_t>(h), f, 0) > UpperAnalysisLimit) above += level;
    }
  }
  return all > 0.0 ? above / all : 0.0;
}

TEST_F(EngineEndToEndTest, AToneWithTenHarmonicsIsOneNoteAtItsPitchAndLevels)
{
  constexpr double kStart = 0.25;
  constexpr double kDuration = 2.5;
  constexpr double kAmplitude = 8000.0;
  testsignal::Signal signal = testsignal::MakeSignal(kRate, 2.95);  // four blocks
  testsignal::AddTone(signal, ToneOf(440.0, 10, kAmplitude, kStart, kDuration));
  Analyse(signal);

  const std::vector<BuiltNote> notes = NotesByStart();
  const auto loudest = std::max_element(notes.begin(), notes.end(),
                                        [](const BuiltNote& a, const BuiltNote& b) { return a.level < b.level; });
  ASSERT_NE(loudest, notes.end());
  const BuiltNote& note = *loudest;
  EXPECT_FALSE(IsPercussionRecord(*note.record));
  EXPECT_NEAR(note.start, kStart, 0.05);
  EXPECT_NEAR(note.end, kStart + kDuration, 0.1);
  EXPECT_NEAR(Cents(note.pitch, 440.0), 0.0, 5.0);
  const HarmonicRecord& record = *note.record;
  const int32_t noteFirst = FrameOf(note.start);
  const int32_t first = FrameOf(kStart + 0.5) - noteFirst;
  const int32_t end = FrameOf(kStart + kDuration - 0.5) - noteFirst;
  for (int32_t f = first; f < end; ++f) {
    ASSERT_NEAR(NoteFrequencyAtFrame(&record, f), 440.0, 0.5) << "frame " << f;
  }
  // Harmonic 10 lies at 4400 Hz, above the upper analysis limit (4300 Hz):
  // the set takes it only now and then, and another set picks it up.
  for (int32_t k = 1; k <= 9; ++k) {
    double sum = 0.0;
    for (int32_t f = first; f < end; ++f) sum += WVGetHarmonicLevel(&record, static_cast<uint32_t>(k - 1), f, -1);
    EXPECT_NEAR(Decibels(sum / (end - first)), Decibels(kAmplitude / k), 1.0) << "harmonic " << k;
  }
  // No other pitched note comes within 40 dB, but for sets that draw most
  // of their level from above the limit (harmonic 10). (Band sets of the fades' clicks and of the second pass's
  // residue are percussion notes, not measured here.)
  for (const BuiltNote& other : notes) {
    if (&other == &note || IsPercussionRecord(*other.record) || other.level < note.level - 40.0) continue;
    EXPECT_GT(ShareAboveAnalysisLimit(*other.record), 0.5)
        << "a note at " << other.pitch << " Hz, " << note.level - other.level << " dB below the tone";
  }
}

// --- Two tones ------------------------------------------------------------------------------------

TEST_F(EngineEndToEndTest, AFifthIsTwoNotesAndOneSetPerFrameNeverOverlaps)
{
  testsignal::Signal signal = testsignal::MakeSignal(kRate, 2.2);  // three blocks
  testsignal::AddTone(signal, ToneOf(220.0, 6, 6000.0, 0.25, 1.7));
  testsignal::AddTone(signal, ToneOf(330.0, 6, 6000.0, 0.25, 1.7));
  Analyse(signal);
  std::vector<BuiltNote> loud = LoudNotes(NotesByStart(), 20.0);
  ASSERT_EQ(loud.size(), 2u);
  std::sort(loud.begin(), loud.end(), [](const BuiltNote& a, const BuiltNote& b) { return a.pitch < b.pitch; });
  EXPECT_NEAR(Cents(loud[0].pitch, 220.0), 0.0, 10.0);
  EXPECT_NEAR(Cents(loud[1].pitch, 330.0), 0.0, 10.0);

  MaxNotesRipOption = 1;  // a new track: the fifth again
  Analyse(signal);
  // One pitched set per frame: the pitched notes follow each other. (Band
  // sets, the percussion notes, have their own sets beside them.)
  const std::vector<BuiltNote> notes = LoudNotes(NotesByStart(), 200.0);
  ASSERT_FALSE(notes.empty());
  for (size_t i = 1; i < notes.size(); ++i) {
    EXPECT_LE(FrameOf(notes[i - 1].end), FrameOf(notes[i].start) + 1)
        << "notes " << i - 1 << " and " << i << " overlap";
  }
}

TEST_F(EngineEndToEndTest, TwoTonesInSequenceAreTwoNotesInSequence)
{
  testsignal::Signal signal = testsignal::MakeSignal(kRate, 1.5);
  testsignal::AddTone(signal, ToneOf(440.0, 6, 8000.0, 0.25, 0.5));
  testsignal::AddTone(signal, ToneOf(494.0, 6, 8000.0, 0.75, 0.5));
  Analyse(signal);
  // The two loudest pitched notes are the tones and the rest are held to
  // 15 dB under them, except the second tone's octave set: it takes the
  // tone's even harmonics for the frames before the tone's own set starts,
  // and stands as a short note of its own at the onset (the whole-Rip
  // passes remove such a harmonic note).
  std::vector<BuiltNote> loud = LoudNotes(NotesByStart(), 200.0);
  std::sort(loud.begin(), loud.end(), [](const BuiltNote& a, const BuiltNote& b) { return a.level > b.level; });
  ASSERT_GE(loud.size(), 2u);
  for (size_t i = 2; i < loud.size(); ++i) {
    const bool onsetOctave = std::abs(Cents(loud[i].pitch, 2 * 494.0)) < 10.0 && std::abs(loud[i].start - 0.75) < 0.05 &&
                             loud[i].end - loud[i].start < 0.2;
    if (onsetOctave) continue;
    EXPECT_LT(loud[i].level, loud[1].level - 15.0) << "a note at " << loud[i].pitch << " Hz";
  }
  loud.resize(2);
  std::sort(loud.begin(), loud.end(), [](const BuiltNote& a, const BuiltNote& b) { return a.start < b.start; });
  EXPECT_NEAR(Cents(loud[0].pitch, 440.0), 0.0, 10.0);
  EXPECT_NEAR(Cents(loud[1].pitch, 494.0), 0.0, 10.0);
  EXPECT_NEAR(loud[0].start, 0.25, 0.05);
  EXPECT_NEAR(loud[1].start, 0.75, 0.05);
  EXPECT_NEAR(loud[1].end, 1.25, 0.1);
  // The first set lives on for a few frames on the second tone's partials,
  // some 13 dB down, before it ends.
  EXPECT_LT(loud[0].end, 0.75 + 0.2);
}

// --- Sections ----------------------------------------------------------------------------------------

// The long tone of the melody, across the middle border of four sections.
constexpr double kLongToneStart = 4.3;
constexpr double kLongToneEnd = 5.5;

// A 9.6 s stereo melody of harmonic tones, each placed by its own channel
// levels, and one long tone (392 Hz) in the middle: 13 blocks, the fewest
// that four sections cut with room for a few notes between their borders.
testsignal::Signal Melody()
{
  constexpr double kPitches[] = {262.0, 294.0, 330.0, 349.0, 392.0, 440.0, 494.0, 523.0, 587.0};
  constexpr double kSeconds = 9.6;
  testsignal::Signal signal = testsignal::MakeSignal(kRate, kSeconds, 2);
  for (int32_t i = 0; 0.2 + 0.4 * i + 0.3 < kSeconds; ++i) {
    const double start = 0.2 + 0.4 * i;
    if (start + 0.3 > kLongToneStart - 0.1 && start < kLongToneEnd + 0.1) continue;
    testsignal::Tone tone = ToneOf(kPitches[i % 9], 6, 7000.0, start, 0.3);
    tone.leftLevel = 0.4 + 0.15 * (i % 5);
    tone.rightLevel = 1.0 - 0.1 * (i % 4);
    testsignal::AddTone(signal, tone);
  }
  testsignal::AddTone(signal, ToneOf(392.0, 6, 7000.0, kLongToneStart, kLongToneEnd - kLongToneStart));
  return signal;
}

// The frames at which the last sectioned run's sections meet.
std::vector<int32_t> SectionBorders()
{
  std::vector<int32_t> borders;
  for (int32_t i = 0; i + 1 < AnalysisSectionCount; ++i) {
    borders.push_back(AnalysisSections[i].endBlock * FramesPerBlock - FramesPerBlock / 2);
  }
  return borders;
}

TEST_F(EngineEndToEndTest, AMelodyGivesTheSameNotesInOneSectionAndInFour)
{
  const EngineInput input = InputFromSignal(Melody(), 16);
  Analyse(input, 2, 1);
  ASSERT_EQ(BlockCount(input), 13);
  const std::vector<BuiltNote> single = NotesByStart();
  Analyse(input, 4);
  const std::vector<int32_t> borders = SectionBorders();
  ASSERT_EQ(borders.size(), 3u);
  const std::vector<BuiltNote> sectioned = NotesByStart();
  // The sections' workers meet sets and build notes at the same time; the
  // record ids and the set ids still follow the notes' order, the same on
  // every run.
  const NoteArray& notes = TrackAt(-1)->noteArrays[0];
  std::set<int32_t> setIds;
  for (int32_t n = 0; n < notes.count; ++n) {
    const HarmonicRecord& record = *notes.notes[n].analysis;
    if (n > 0) {
      EXPECT_LT(notes.notes[n - 1].analysis->noteId, record.noteId) << n;
    }
    if (!setIds.empty() && !setIds.contains(record.analysisSetId)) {
      EXPECT_GT(record.analysisSetId, *setIds.rbegin()) << n;
    }
    setIds.insert(record.analysisSetId);
  }

  const auto awayFromBorders = [&](const std::vector<BuiltNote>& notes) {
    std::vector<BuiltNote> kept;
    for (const BuiltNote& note : notes) {
      const bool away = std::all_of(borders.begin(), borders.end(), [&](int32_t border) {
        return FrameOf(note.end) < border - FramesPerBlock || FrameOf(note.start) > border + FramesPerBlock;
      });
      if (away) kept.push_back(note);
    }
    return kept;
  };
  // Pitched notes: the band sets of a block depend on what its section
  // handed over, so percussion notes are not compared.
  const std::vector<BuiltNote> a = awayFromBorders(LoudNotes(single, 200.0));
  const std::vector<BuiltNote> b = awayFromBorders(LoudNotes(sectioned, 200.0));
  ASSERT_GE(a.size(), 8u);
  ExpectMatchingNotes(a, b);

  // The long tone crosses the middle border as one note.
  int32_t crossing = 0;
  for (const BuiltNote& note : LoudNotes(sectioned, 20.0)) {
    if (FrameOf(note.start) < borders[1] && FrameOf(note.end) > borders[1]) {
      ++crossing;
      EXPECT_NEAR(Cents(note.pitch, 392.0), 0.0, 10.0);
      EXPECT_NEAR(note.start, kLongToneStart, 0.05);
      EXPECT_NEAR(note.end, kLongToneEnd, 0.1);
    }
  }
  EXPECT_EQ(crossing, 1);
}

// --- The samples and the pool --------------------------------------------------------------------------

TEST_F(EngineEndToEndTest, EightBitSamplesGiveTheSixteenBitNote)
{
  testsignal::Signal signal = testsignal::MakeSignal(kRate, 1.45);  // two blocks
  testsignal::AddTone(signal, ToneOf(330.0, 8, 12000.0, 0.25, 1.0));
  double levels[2] = {};
  for (int32_t i = 0; i < 2; ++i) {
    Analyse(InputFromSignal(signal, i == 0 ? 16 : 8), 2, 1);
    const std::vector<BuiltNote> loud = LoudNotes(NotesByStart(), 20.0);
    ASSERT_EQ(loud.size(), 1u);
    EXPECT_NEAR(Cents(loud[0].pitch, 330.0), 0.0, 5.0);
    levels[i] = loud[0].level;
  }
  EXPECT_NEAR(levels[0], levels[1], 0.5);
}

// Every value of every note of two tracks, apart from the note ids.
void ExpectSameNotes(int32_t trackA, int32_t trackB)
{
  const NoteArray& a = TrackAt(trackA)->noteArrays[0];
  const NoteArray& b = TrackAt(trackB)->noteArrays[0];
  ASSERT_EQ(a.count, b.count);
  for (int32_t n = 0; n < a.count; ++n) {
    SCOPED_TRACE(n);
    EXPECT_EQ(a.notes[n].start, b.notes[n].start);
    EXPECT_EQ(a.notes[n].end, b.notes[n].end);
    ASSERT_NE(a.notes[n].analysis, nullptr);
    HarmonicRecord& other = *b.notes[n].analysis;
    const uint32_t id = other.noteId;
    other.noteId = a.notes[n].analysis->noteId;
    ExpectSameRecord(*a.notes[n].analysis, other);
    other.noteId = id;
  }
}

// Two blocks, both in flight at once with two or more workers, and both
// tones crossing the border between them.
TEST_F(EngineEndToEndTest, OneTwoOrFourProcessorsGiveIdenticalNotes)
{
  testsignal::Signal signal = testsignal::MakeSignal(kRate, 1.45, 2);
  testsignal::Tone tone = ToneOf(262.0, 8, 9000.0, 0.2, 0.7);
  tone.leftLevel = 0.5;
  testsignal::AddTone(signal, tone);
  testsignal::AddTone(signal, ToneOf(392.0, 8, 6000.0, 0.5, 0.8));
  const EngineInput input = InputFromSignal(signal, 16);
  for (const int32_t processors : {1, 2, 4}) Analyse(input, processors, 1);
  ASSERT_EQ(BlockCount(input), 2);
  ASSERT_GT(TrackAt(0)->noteArrays[0].count, 0);
  ExpectSameNotes(0, 1);
  ExpectSameNotes(0, 2);
}

// --- Through a WAVE file --------------------------------------------------------------------------------

TEST_F(EngineEndToEndTest, AStereoWaveFileOpenedAndReadByTheWaveDataTaskGivesTheDriversNotes)
{
  testsignal::Signal signal = testsignal::MakeSignal(kRate, 2.2, 2);  // three blocks
  testsignal::Tone low = ToneOf(262.0, 8, 9000.0, 0.2, 1.0);
  low.leftLevel = 0.5;
  testsignal::AddTone(signal, low);
  testsignal::Tone high = ToneOf(392.0, 8, 6000.0, 0.9, 1.2);
  high.rightLevel = 0.3;
  testsignal::AddTone(signal, high);
  const EngineInput input = InputFromSignal(signal, 16);
  Analyse(input, 2, 1);
  const int32_t driven = trackStore().current;
  ASSERT_TRUE(RefreshAllNotes()) << "every read ends with the whole-Rip passes";

  const std::filesystem::path path = SharedFile("tones.wav");
  WriteWaveFile(path, input);
  const int32_t opened = OpenAndRead(path);
  EXPECT_EQ(ChannelSampleBuffers.channelBufferCount, 3u);
  EXPECT_EQ(TrackAt(opened)->waveFormat.channels, 2);
  ResetWaveReadingState();

  const std::vector<BuiltNote> expected = NotesByStart(driven);
  ASSERT_FALSE(LoudNotes(expected, 20.0).empty());
  ExpectMatchingNotes(expected, NotesByStart(opened));
}

// The analysis fills its frame table a whole block at a time (0.74 s at
// 44.1 kHz); the Rip ends with its audio all the same, and so does its
// bounce.
TEST_F(EngineEndToEndTest, ARipAndItsBounceAreAsLongAsTheAudio)
{
  testsignal::Signal signal = testsignal::MakeSignal(kRate, 3.0);
  testsignal::AddTone(signal, ToneOf(440.0, 10, 6000.0, 0.0, 3.0));
  ASSERT_EQ(signal.frames(), 132300);
  const std::filesystem::path path = SharedFile("three seconds.wav");
  WriteWaveFile(path, InputFromSignal(signal, 16));
  const int32_t track = OpenAndRead(path);
  ResetWaveReadingState();

  const double duration = RipDurationSeconds(track);
  EXPECT_GE(duration, 3.0);
  EXPECT_LT(duration, 3.0 + TrackAt(track)->secondsPerFrame);
  Text16 bounce[kPathCapacity];
  Text16FromUtf8(bounce, kPathCapacity, SharedFile("bounce.wav").string());
  ASSERT_TRUE(BounceTrack(bounce, 8000, 1, 16, track));
  WaveRiffReader reader;
  ASSERT_EQ(OpenWaveRiff(&reader, bounce, 0), 0);
  EXPECT_EQ(WaveFramesHeld(reader), static_cast<uint32_t>(std::trunc(duration * 8000.0 + 0.5)));
}

// The memory check counts what the Rip of the audio's length needs: a file
// that the machine cannot hold is refused with the message before anything
// is read.
TEST_F(EngineEndToEndTest, AFileTooLongForTheMemoryIsRefusedBeforeItIsRead)
{
  const std::filesystem::path path = SharedFile("long.wav");
  EngineInput silence;
  silence.rate = 8000;
  silence.samples.assign(8000 * 600, 0);  // ten minutes
  WriteWaveFile(path, silence);
  EnginePhysicalMemoryMB = 2300;  // the base, one section and a short file's Rip
  CheckAnalysisMemory(false, false);
  const int32_t tracks = trackStore().count;
  Text16 wavePath[kPathCapacity];
  Text16FromUtf8(wavePath, kPathCapacity, path.string());

  EXPECT_FALSE(WVOpenWaveFileInNewTrack(wavePath, false, WaveDataTaskMain));
  EXPECT_EQ(WaveDataTaskActive, 0);
  EXPECT_EQ(WaveLoadActive, 0);
  EXPECT_EQ(trackStore().count, tracks);
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_NE(Messages()[0].find(u"too long to rip on this computer: its 10 minutes"), std::u16string::npos);
}

// --- A stop -----------------------------------------------------------------------------------------------

TEST_F(EngineEndToEndTest, AStopKeepsTheNotesBeforeTheFirstAbandonedBlock)
{
  testsignal::Signal signal = testsignal::MakeSignal(kRate, 4.0);
  for (int32_t i = 0; i < 6; ++i) testsignal::AddTone(signal, ToneOf(262.0 + 40.0 * i, 6, 8000.0, 0.05 + 0.65 * i, 0.25));
  const EngineInput input = InputFromSignal(signal, 16);
  Analyse(input, 2, 1);
  const std::vector<BuiltNote> whole = NotesByStart();

  const int32_t stopBlock = BlockCount(input) / 3;
  Analyse(input, 2, 1, [&](int32_t, int32_t block) {
    if (block == stopBlock) AnalysisStopFlag = 1;
  });
  AnalysisStopFlag = 0;
  EXPECT_EQ(WorkerCount, 0);
  // The section's output ends where its first abandoned block's would begin.
  const int32_t abandoned = std::min(AnalysisSections[0].firstAbandonedBlock, stopBlock);
  ASSERT_GT(abandoned, 0);
  const int32_t cut = abandoned * FramesPerBlock - FramesPerBlock / 2;
  const std::vector<BuiltNote> kept = NotesByStart();
  for (const BuiltNote& note : kept) EXPECT_LE(FrameOf(note.end), cut + 1) << "a note at " << note.start << " s";
  // Notes that end a block before the cut are the whole run's notes.
  const auto endsBefore = [&](const std::vector<BuiltNote>& notes) {
    std::vector<BuiltNote> early;
    for (const BuiltNote& note : notes) {
      if (FrameOf(note.end) < cut - FramesPerBlock) early.push_back(note);
    }
    return early;
  };
  const std::vector<BuiltNote> expected = endsBefore(whole);
  const std::vector<BuiltNote> found = endsBefore(kept);
  ASSERT_FALSE(expected.empty());
  ASSERT_EQ(found.size(), expected.size());
  for (size_t i = 0; i < found.size(); ++i) {
    EXPECT_EQ(found[i].start, expected[i].start);
    EXPECT_EQ(found[i].end, expected[i].end);
    EXPECT_EQ(found[i].pitch, expected[i].pitch);
  }
}

// --- The passes that tidy the built notes -----------------------------------------------------

// The whole-Rip tidying after an analysis: splits, then trimming and masking.
void TidyBuiltNotes()
{
  SplitNotesAtStepsAndOnsets();
  TrimMaskedNoteParts(-1);
  UpdateNoteMasking(-1, 0.0f);
}

// Notes described for a failure message.
std::string Described(const std::vector<BuiltNote>& notes)
{
  std::string text;
  for (const BuiltNote& note : notes) {
    text += std::to_string(note.start) + "-" + std::to_string(note.end) + " " + std::to_string(note.pitch) + " Hz " +
            std::to_string(note.level) + " dB\n";
  }
  return text;
}

TEST_F(EngineEndToEndTest, ASemitoneStepAfterOneSecondGivesTwoNotes)
{
  testsignal::Signal signal = testsignal::MakeSignal(kRate, 2.75);
  testsignal::Tone tone = ToneOf(220.0, 6, 8000.0, 0.25, 2.0);
  tone.steps.push_back({1.0, 220.0 * std::pow(2.0, 1.0 / 12.0)});
  testsignal::AddTone(signal, tone);
  Analyse(signal);
  TidyBuiltNotes();

  const std::vector<BuiltNote> notes = LoudNotes(NotesByStart(), 10.0);
  SCOPED_TRACE(Described(NotesByStart()));
  ASSERT_EQ(notes.size(), 2u);
  EXPECT_NEAR(Cents(notes[0].pitch, 220.0), 0.0, 10.0);
  EXPECT_NEAR(Cents(notes[1].pitch, 220.0 * std::pow(2.0, 1.0 / 12.0)), 0.0, 10.0);
  EXPECT_NEAR(notes[1].start, 1.25, 0.05);
}

TEST_F(EngineEndToEndTest, ATenDecibelReAttackGivesTwoNotesMeetingAtTheAttack)
{
  // The second tone starts in phase with the first (165 cycles after its
  // onset), so together they sound 10 dB louder from 1 s on.
  constexpr double kAmplitude = 3000.0;
  testsignal::Signal signal = testsignal::MakeSignal(kRate, 2.5);
  testsignal::AddTone(signal, ToneOf(330.0, 6, kAmplitude, 0.5, 1.5));
  testsignal::AddTone(signal, ToneOf(330.0, 6, kAmplitude * (std::pow(10.0, 0.5) - 1.0), 1.0, 1.0));
  Analyse(signal);
  TidyBuiltNotes();

  const std::vector<BuiltNote> notes = LoudNotes(NotesByStart(), 20.0);
  SCOPED_TRACE(Described(NotesByStart()));
  ASSERT_EQ(notes.size(), 2u);
  EXPECT_LE(std::abs(FrameOf(notes[0].end) - FrameOf(1.0)), 2);
  EXPECT_LE(std::abs(FrameOf(notes[1].start) - FrameOf(1.0)), 2);
}

// The pitched note nearest to a frequency, within 100 cents; null when none.
const NoteRecord* PitchedNoteNear(double frequency)
{
  const NoteArray& array = TrackAt(-1)->noteArrays[0];
  const NoteRecord* nearest = nullptr;
  double nearestCents = 100.0;
  for (int32_t n = 0; n < array.count; ++n) {
    const NoteRecord& note = array.notes[n];
    if (note.analysis == nullptr || IsPercussionRecord(*note.analysis)) continue;
    const double cents = std::abs(Cents(NoteFrequencyAtFrame(note.analysis.get(), 0), frequency));
    if (cents < nearestCents) {
      nearestCents = cents;
      nearest = &note;
    }
  }
  return nearest;
}

TEST_F(EngineEndToEndTest, AToneFortyDecibelsUnderALoudOneIsFullyMaskedAndTheLoudTailTrimmed)
{
  // 40 dB under, between the loud tone's harmonics 7 and 8 and away from
  // what its partials leak into the quiet tone's measuring window: 30 dB or
  // more already gives the full amount. The engine finds no tone 60 dB
  // under this one; beside a partial (1000 Hz, 120 Hz from the 880 Hz
  // partial) such a tone lies some 11 dB beneath that partial's leakage.
  constexpr double kAmplitude = 12000.0;
  constexpr double kRelease = 1.25;
  testsignal::Signal signal = testsignal::MakeSignal(kRate, 2.0);
  testsignal::AddTone(signal, ToneOf(440.0, 6, kAmplitude, 0.25, kRelease - 0.25));
  testsignal::AddTone(signal, ToneOf(3300.0, 1, kAmplitude * std::pow(10.0, -2.0), 0.25, kRelease - 0.25));
  Analyse(signal);
  const std::vector<BuiltNote> built = NotesByStart();
  ASSERT_NE(PitchedNoteNear(440.0), nullptr);
  const float builtEnd = PitchedNoteNear(440.0)->end;
  TidyBuiltNotes();

  SCOPED_TRACE(Described(built) + "after:\n" + Described(NotesByStart()));
  const NoteRecord* quiet = PitchedNoteNear(3300.0);
  ASSERT_NE(quiet, nullptr);
  EXPECT_EQ(quiet->maskingBytes[2], 255);
  EXPECT_EQ(quiet->maskingBytes[3] & 1, 1);
  // The loud note ends at its release: no later than built, and its last
  // frame still rises above the floor of the masking level.
  const NoteRecord& loud = *PitchedNoteNear(440.0);
  EXPECT_LE(loud.end, builtEnd);
  EXPECT_NEAR(loud.end, kRelease, 2 * SecondsPerFrame);
  const HarmonicRecord& record = *loud.analysis;
  float lastLevel = 0.0f;
  for (int32_t h = 0; h < record.harmonicCount; ++h) {
    lastLevel = std::max(lastLevel, WVGetHarmonicLevel(&record, static_cast<uint32_t>(h), record.endFrame - 1, 0));
  }
  EXPECT_GT(lastLevel, 4.0f);
}
}  // namespace
}  // namespace enginetest
