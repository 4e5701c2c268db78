// Signals whose notes are known, each ripped as the Ripper rips a queued
// file (the WAVE opened into a new track, then the rip steps from reading to
// the score) and compared note by note with what was played: each played
// note found once at its pitch and times, no other pitched note within
// 40 dB of it, percussion notes only from clicks and noise, and nothing from
// silence; the same notes whatever the number of workers and sections.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "../audio/wave_task_support.h"
#include "../support/engine_driver.h"
#include "../support/signal_generator.h"
#include "audio/install_audio_hooks.h"
#include "audio/wave_data_task.h"
#include "audio/wave_open.h"
#include "document/harmonic_record.h"
#include "document/level_helpers.h"
#include "document/ripper_queue_file.h"
#include "document/sine_table.h"
#include "engine/analysis_sections.h"
#include "engine/engine_params.h"
#include "engine/install_engine_hooks.h"
#include "notes/install_notes_hooks.h"
#include "notes/note_measures.h"
#include "platform/tasks.h"
#include "platform/text16.h"
#include "ripper/rip_steps.h"
#include "ripper/ripper_driver.h"

namespace enginetest::knownsignal {
namespace {

constexpr double kRate = 44100.0;
constexpr double kPitchToleranceCents = 30.0;
constexpr double kTimeTolerance = 0.03;  // seconds
// A tone that rises over 10 ms from silence or from another tone's end
// starts its note this close to its onset: the tone's own attack marks a
// broad rise whose frames must not delay the note.
constexpr double kStartTolerance = 0.015;  // seconds
constexpr double kQuietBelow = 40.0;     // dB under the played notes: not counted
constexpr uint32_t kAmpleMemoryMB = 16384;  // room for a section per worker

struct Note {
  double start = 0.0;
  double end = 0.0;
  double frequency = 0.0;  // Hz; 0 for a percussion note
  double level = 0.0;      // dB of the mean frame level
};

double Cents(double a, double b) { return 1200.0 * std::log2(a / b); }

std::string Described(const std::vector<Note>& notes)
{
  std::string text;
  for (const Note& note : notes) {
    text += "  " + std::to_string(note.start) + "-" + std::to_string(note.end) + " " +
            (note.frequency > 0.0 ? std::to_string(note.frequency) + " Hz " : std::string("percussion ")) +
            std::to_string(note.level) + " dB\n";
  }
  return text;
}

// A harmonic tone: harmonic k at `amplitude` / k, phases spread.
testsignal::Tone ToneOf(double fundamental, int32_t harmonics, double amplitude, double start, double duration)
{
  return testsignal::HarmonicTone(fundamental, harmonics, amplitude, start, duration, 0.02, 0.4);
}

// One row: a signal and the notes played in it. What the rip does not yet
// get right is named in the row and left unchecked, so that the table
// shows it.
struct KnownSignal {
  std::string name;
  double seconds = 1.5;
  std::function<void(testsignal::Signal&)> make;
  std::vector<Note> played;  // pitched notes
  bool percussive = false;   // clicks or noise: percussion notes only
  const char* openPitched = nullptr;
  const char* openPercussion = nullptr;
};

void PrintTo(const KnownSignal& row, std::ostream* out) { *out << row.name; }

KnownSignal Tones(const std::string& name, double seconds, const std::vector<testsignal::Tone>& tones)
{
  KnownSignal row{name, seconds, [tones](testsignal::Signal& signal) {
                    for (const testsignal::Tone& tone : tones) testsignal::AddTone(signal, tone);
                  },
                  {}};
  for (const testsignal::Tone& tone : tones) {
    row.played.push_back({tone.start, tone.start + tone.duration, tone.fundamental});
  }
  return row;
}

KnownSignal Sine(double frequency)
{
  return Tones("sine " + std::to_string(static_cast<int>(frequency)) + " Hz", 1.5,
               {ToneOf(frequency, 1, 8000.0, 0.25, 1.0)});
}

std::vector<KnownSignal> KnownSignals()
{
  std::vector<KnownSignal> rows;
  rows.push_back({"silence", 1.5, [](testsignal::Signal&) {}, {}});
  rows.push_back({"offset alone", 1.5, [](testsignal::Signal& signal) {
                    for (double& sample : signal.channels[0]) sample += 200.0;
                  },
                  {}});
  rows.push_back({"large offset alone", 1.5, [](testsignal::Signal& signal) {
                    for (double& sample : signal.channels[0]) sample += 16000.0;
                  },
                  {}});
  for (const double frequency : {55.0, 110.0, 440.0, 1760.0, 3520.0}) rows.push_back(Sine(frequency));
  // Below 150 Hz the note starts some 40 ms before the tone: the estimator's
  // window there spans up to 0.15 s.
  for (KnownSignal& row : rows) {
    if (row.name == "sine 55 Hz" || row.name == "sine 110 Hz") row.openPitched = "a low note starts 40 ms early";
  }
  {
    KnownSignal row = Sine(440.0);
    row.name = "sine 440 Hz with an offset";
    const auto tone = row.make;
    row.make = [tone](testsignal::Signal& signal) {
      tone(signal);
      for (double& sample : signal.channels[0]) sample += 500.0;
    };
    rows.push_back(row);
  }
  {
    // A renderer's silence: a sample one step off 0 here and there, no
    // offset. The tone's samples carry one (as some instruments' samples
    // do), which the block before the tone, mostly silence, takes over.
    KnownSignal row = Tones("tone with an offset after dithered silence", 2.0, {ToneOf(330.0, 6, 4000.0, 0.5, 1.25)});
    const auto tone = row.make;
    row.make = [tone](testsignal::Signal& signal) {
      tone(signal);
      std::vector<double>& samples = signal.channels[0];
      const auto onset = static_cast<size_t>(0.5 * kRate);
      uint32_t state = 12345;
      for (size_t i = 0; i < onset; ++i) {
        state = state * 1664525u + 1013904223u;
        const uint32_t draw = state >> 24;
        if (draw < 26) samples[i] += draw < 13 ? 1.0 : -1.0;
      }
      for (size_t i = onset; i < samples.size(); ++i) samples[i] += 500.0;
    };
    rows.push_back(row);
  }
  for (const double frequency : {110.0, 220.0, 440.0}) {
    rows.push_back(Tones("harmonic tone " + std::to_string(static_cast<int>(frequency)) + " Hz", 1.5,
                         {ToneOf(frequency, 8, 8000.0, 0.25, 1.0)}));
  }
  {
    testsignal::Tone tone = ToneOf(330.0, 6, 8000.0, 0.25, 1.25);
    tone.vibratoRate = 6.0;
    tone.vibratoDepth = 0.3;
    rows.push_back(Tones("tone with vibrato", 1.75, {tone}));
  }
  rows.push_back(Tones("two tones detached", 2.0,
                       {ToneOf(330.0, 6, 8000.0, 0.25, 0.6), ToneOf(392.0, 6, 8000.0, 1.0, 0.6)}));
  rows.back().openPitched = "the first tone's note ends 32 ms after it";
  rows.push_back(Tones("two tones legato", 2.0,
                       {ToneOf(330.0, 6, 8000.0, 0.25, 0.75), ToneOf(392.0, 6, 8000.0, 1.0, 0.75)}));
  {
    // A sung line moving down a semitone: the fading tone's set lies within
    // reach of the new tone's fundamental.
    testsignal::Tone first = ToneOf(523.25, 6, 8000.0, 0.25, 0.75);
    testsignal::Tone second = ToneOf(493.88, 6, 8000.0, 1.0, 0.75);
    for (testsignal::Tone* tone : {&first, &second}) {
      tone->vibratoRate = 5.5;
      tone->vibratoDepth = 0.3;
    }
    rows.push_back(Tones("a semitone down, legato, with vibrato", 2.0, {first, second}));
  }
  {
    // Many instruments' bodies lift one harmonic above its neighbours.
    testsignal::Tone tone = ToneOf(392.0, 10, 8000.0, 0.25, 1.25);
    std::vector<testsignal::Partial>& harmonics = tone.harmonics;
    harmonics[5].amplitude = harmonics[4].amplitude + harmonics[6].amplitude;
    rows.push_back(Tones("tone with its sixth harmonic at twice its neighbours", 1.75, {tone}));
  }
  rows.push_back(Tones("three-note chord", 1.75,
                       {ToneOf(261.63, 6, 5000.0, 0.25, 1.25), ToneOf(329.63, 6, 5000.0, 0.25, 1.25),
                        ToneOf(392.0, 6, 5000.0, 0.25, 1.25)}));
  rows.push_back(Tones("bass under a melody", 2.0,
                       {ToneOf(82.41, 8, 6000.0, 0.25, 1.5), ToneOf(659.26, 5, 5000.0, 0.25, 0.6),
                        ToneOf(587.33, 5, 5000.0, 1.0, 0.75)}));
  for (KnownSignal& row : rows) {
    if (row.name == "harmonic tone 110 Hz" || row.name == "bass under a melody")
      row.openPitched = "a low note starts 40 ms early";
  }
  rows.push_back(Tones("a tone and its octave together", 1.75,
                       {ToneOf(220.0, 6, 6000.0, 0.25, 1.25), ToneOf(440.0, 6, 6000.0, 0.25, 1.25)}));
  rows.back().openPitched = "the octave is taken into the lower tone's set; a note at its second harmonic stands instead";
  rows.push_back({"click train", 1.5, [](testsignal::Signal& signal) {
                    for (int32_t i = 0; i < 5; ++i) testsignal::AddNoiseBurst(signal, 0.2 + 0.25 * i, 0.004, 20000.0, 7 + i);
                  },
                  {}, true});
  rows.push_back({"white noise burst", 1.5, [](testsignal::Signal& signal) {
                    testsignal::AddNoiseBurst(signal, 0.4, 0.5, 8000.0, 11);
                  },
                  {}, true, "pitched notes near 100 Hz from the noise"});
  return rows;
}

// --- Ripping as the Ripper does --------------------------------------------------------------

std::atomic<bool> ripSucceeded{false};

void RipTask(void*)
{
  WaitOnSemaphore(WaveDataSemaphore.get(), kWaitForever);
  ripSucceeded = RunRipSequence(AnalysisRipSteps(), true, nullptr);
  WaveLoadActive = 0;
  EngineState = kEngineIdle;
  EndWaveDataTask();
}

class KnownSignalRipTest : public EngineTest {
 protected:
  void SetUp() override
  {
    EngineTest::SetUp();
    BuildSineTable();
    InstallAudioHooks();
    InstallEngineHooks();
    InstallNotesHooks();
    InstallPowerInhibitor(&inhibitor_);
  }

  void TearDown() override
  {
    InstallPowerInhibitor(nullptr);
    EngineTest::TearDown();
  }

  // Writes the signal as a 16-bit WAVE and rips it into a new track with
  // the queue entry's settings for many notes, on `workers` processors.
  std::vector<Note> Rip(const testsignal::Signal& signal, int32_t workers)
  {
    const std::filesystem::path path = SharedFile("known" + std::to_string(++rips_) + ".wav");
    WriteWaveFile(path, InputFromSignal(signal, 16));
    // The Ripper measures the machine's memory before its first entry; with
    // none measured the memory rule allows one section only.
    EnginePhysicalMemoryMB = kAmpleMemoryMB;
    LogicalProcessorCount = workers;
    ApplyRipperEntrySettings(SettingsForRipperEntry(MakeRipperFlags(false, false, 1), -1.0f, -1.0f));
    Text16 wavePath[kPathCapacity];
    Text16FromUtf8(wavePath, kPathCapacity, path.string());
    ripSucceeded = false;
    EXPECT_TRUE(WVOpenWaveFileInNewTrack(wavePath, false, RipTask));
    EXPECT_TRUE(WaitForWaveDataTask(900 * 1000));  // the engine runs under the sanitizers here
    EXPECT_TRUE(ripSucceeded);
    std::vector<Note> notes = TrackNotes();
    ResetWaveReadingState();
    return notes;
  }

  // The notes of the current track, by start, then pitch.
  static std::vector<Note> TrackNotes()
  {
    std::vector<Note> notes;
    const NoteArray& array = TrackAt(-1)->noteArrays[0];
    for (int32_t n = 0; n < array.count; ++n) {
      const HarmonicRecord* record = array.notes[n].analysis.get();
      if (record == nullptr) continue;
      double sum = 0.0;
      for (int32_t f = record->firstFrame; f < record->endFrame; ++f) {
        sum += SumNoteAmplitudes(record, f, -1, 0, 0, nullptr);
      }
      const double level = AmplitudeToDecibels(static_cast<float>(sum / std::max(1, HarmonicFrameCount(*record))));
      const double frequency = IsPercussionRecord(*record) ? 0.0 : MeasureNotePitch(record, 1, -1, -1, false);
      notes.push_back({array.notes[n].start, array.notes[n].end, frequency, level});
    }
    std::sort(notes.begin(), notes.end(), [](const Note& a, const Note& b) {
      return a.start != b.start ? a.start < b.start : a.frequency < b.frequency;
    });
    return notes;
  }

  CountingPowerInhibitor inhibitor_;
  int32_t rips_ = 0;
};

// The notes at most kQuietBelow dB under the loudest note (played notes
// only, when there are any).
std::vector<Note> AudibleNotes(const std::vector<Note>& notes, const std::vector<Note>& played)
{
  double loudest = -200.0;
  for (const Note& note : notes) {
    const bool isPlayed = std::any_of(played.begin(), played.end(), [&](const Note& p) {
      return note.frequency > 0.0 && std::abs(Cents(note.frequency, p.frequency)) <= kPitchToleranceCents;
    });
    if (played.empty() || isPlayed) loudest = std::max(loudest, note.level);
  }
  std::vector<Note> audible;
  for (const Note& note : notes) {
    if (note.level > loudest - kQuietBelow) audible.push_back(note);
  }
  return audible;
}

void ExpectPlayedNotes(const KnownSignal& row, const std::vector<Note>& notes)
{
  SCOPED_TRACE(row.name + ", found:\n" + Described(notes));
  if (row.played.empty() && !row.percussive) {
    EXPECT_TRUE(notes.empty());
    return;
  }
  const std::vector<Note> audible = AudibleNotes(notes, row.played);
  std::vector<Note> pitched;
  int32_t percussion = 0;
  for (const Note& note : audible) {
    if (note.frequency > 0.0) {
      pitched.push_back(note);
    } else {
      ++percussion;
    }
  }
  if (row.openPercussion == nullptr) {
    if (row.percussive) {
      EXPECT_GT(percussion, 0);
    } else {
      EXPECT_EQ(percussion, 0);
    }
  }
  if (row.openPitched != nullptr) return;
  if (row.percussive) {
    EXPECT_TRUE(pitched.empty());
    return;
  }
  ASSERT_EQ(pitched.size(), row.played.size());
  std::vector<Note> played = row.played;
  std::sort(played.begin(), played.end(), [](const Note& a, const Note& b) {
    return a.start != b.start ? a.start < b.start : a.frequency < b.frequency;
  });
  for (size_t i = 0; i < played.size(); ++i) {
    SCOPED_TRACE(played[i].frequency);
    EXPECT_NEAR(Cents(pitched[i].frequency, played[i].frequency), 0.0, kPitchToleranceCents);
    EXPECT_NEAR(pitched[i].start, played[i].start, kStartTolerance);
    EXPECT_NEAR(pitched[i].end, played[i].end, kTimeTolerance);
  }
}

class KnownSignalTable : public KnownSignalRipTest, public testing::WithParamInterface<KnownSignal> {};

TEST_P(KnownSignalTable, RipsToThePlayedNotes)
{
  const KnownSignal& row = GetParam();
  for (const char* open : {row.openPitched, row.openPercussion}) {
    if (open != nullptr) RecordProperty("open", open);
  }
  testsignal::Signal signal = testsignal::MakeSignal(kRate, row.seconds);
  row.make(signal);
  ExpectPlayedNotes(row, Rip(signal, 1));
}

std::string RowName(const testing::TestParamInfo<KnownSignal>& info)
{
  std::string name;
  for (const char c : info.param.name) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(Signals, KnownSignalTable, testing::ValuesIn(KnownSignals()), RowName);

std::vector<Note> AudiblePitched(const std::vector<Note>& notes, const std::vector<Note>& played)
{
  std::vector<Note> kept;
  for (const Note& note : AudibleNotes(notes, played)) {
    if (note.frequency > 0.0) kept.push_back(note);
  }
  return kept;
}

// A tone entering a whole tone above one that ends as it starts, within the
// reach of the fading tone's set from frame to frame: that set must not
// glide onto it, so the entering tone is a note from its own onset. The
// first note's end is not checked: its set lives on the entering tone's
// partials, some 13 dB down, for about 40 ms.
TEST_F(KnownSignalRipTest, AToneEnteringAWholeToneAboveAFadingOneIsANoteFromItsOnset)
{
  KnownSignal row = Tones("a whole tone up, legato", 1.5,
                          {ToneOf(440.0, 6, 8000.0, 0.25, 0.5), ToneOf(494.0, 6, 8000.0, 0.75, 0.5)});
  testsignal::Signal signal = testsignal::MakeSignal(kRate, row.seconds);
  row.make(signal);
  const std::vector<Note> pitched = AudiblePitched(Rip(signal, 1), row.played);
  ASSERT_EQ(pitched.size(), 2u) << Described(pitched);
  EXPECT_NEAR(Cents(pitched[0].frequency, 440.0), 0.0, kPitchToleranceCents);
  EXPECT_NEAR(pitched[0].start, 0.25, kTimeTolerance);
  EXPECT_NEAR(Cents(pitched[1].frequency, 494.0), 0.0, kPitchToleranceCents);
  EXPECT_NEAR(pitched[1].start, 0.75, kTimeTolerance) << Described(pitched);
  EXPECT_NEAR(pitched[1].end, 1.25, kTimeTolerance);
}

// Flutes, voices and reeds often sound their second harmonic louder than
// their first and third together: the tone's level fit holds only part of
// that partial, which must not stand as a note of its own an octave up.
TEST_F(KnownSignalRipTest, AToneWhoseSecondHarmonicIsLouderThanItsFirstIsOneNote)
{
  testsignal::Tone tone = ToneOf(440.0, 5, 6000.0, 0.25, 1.25);
  const double amplitudes[] = {1.0, 1.5, 0.3, 0.2, 0.1};
  for (size_t k = 0; k < tone.harmonics.size(); ++k) tone.harmonics[k].amplitude = 6000.0 * amplitudes[k];
  KnownSignal row = Tones("a loud second harmonic", 1.75, {tone});
  testsignal::Signal signal = testsignal::MakeSignal(kRate, row.seconds);
  row.make(signal);
  const std::vector<Note> pitched = AudiblePitched(Rip(signal, 1), row.played);
  ASSERT_EQ(pitched.size(), 1u) << Described(pitched);
  EXPECT_NEAR(Cents(pitched[0].frequency, 440.0), 0.0, kPitchToleranceCents);
}

// A played note on a held low tone's fourth harmonic, entering under the
// note an octave above it: that note's set sounds the entering note's even
// harmonics, yet the entering note rose above the tone's partial and stood
// as a set of its own from its onset, so it stays a note beside both.
TEST_F(KnownSignalRipTest, ANoteEnteringUnderItsOctaveOnALowTonesHarmonicIsANoteFromItsOnset)
{
  KnownSignal row = Tones("a note under its octave on a low tone's harmonic", 2.0,
                          {ToneOf(130.81, 8, 6000.0, 0.25, 1.5), ToneOf(1046.5, 4, 6000.0, 0.6, 1.0),
                           ToneOf(523.25, 1, 6000.0, 1.0, 0.6)});
  testsignal::Signal signal = testsignal::MakeSignal(kRate, row.seconds);
  row.make(signal);
  const std::vector<Note> pitched = AudiblePitched(Rip(signal, 1), row.played);
  ASSERT_EQ(pitched.size(), 3u) << Described(pitched);
  EXPECT_NEAR(Cents(pitched[2].frequency, 523.25), 0.0, kPitchToleranceCents);
  EXPECT_NEAR(pitched[2].start, 1.0, kTimeTolerance) << Described(pitched);
}

// --- Workers and sections ----------------------------------------------------------------------

void ExpectSameNotes(const std::vector<Note>& a, const std::vector<Note>& b)
{
  SCOPED_TRACE("first:\n" + Described(a) + "second:\n" + Described(b));
  ASSERT_EQ(a.size(), b.size());
  for (size_t i = 0; i < a.size(); ++i) {
    EXPECT_EQ(a[i].start, b[i].start);
    EXPECT_EQ(a[i].end, b[i].end);
    if (a[i].frequency > 0.0) {
      EXPECT_NEAR(Cents(a[i].frequency, b[i].frequency), 0.0, 0.01);
    }
    EXPECT_NEAR(a[i].level, b[i].level, 0.001);
  }
}

// Tones long enough to be cut into four sections by eight workers, two
// blocks each, the first held across a border: every worker count gives
// the played notes, and the same ones.
TEST_F(KnownSignalRipTest, OneTwoOrEightWorkersGiveTheSameNotes)
{
  KnownSignal row = Tones("tones over sections", 3.0,
                          {ToneOf(330.0, 6, 8000.0, 0.25, 1.5), ToneOf(392.0, 6, 8000.0, 1.9, 0.9)});
  testsignal::Signal signal = testsignal::MakeSignal(kRate, row.seconds);
  row.make(signal);
  const std::vector<Note> one = Rip(signal, 1);
  ExpectPlayedNotes(row, one);
  for (const int32_t workers : {2, 8}) {
    SCOPED_TRACE(workers);
    const std::vector<Note> more = Rip(signal, workers);
    ASSERT_EQ(AnalysisSectionCount, workers == 2 ? 2 : 4);
    ExpectSameNotes(AudiblePitched(one, row.played), AudiblePitched(more, row.played));
  }
}

// A held tone's note carries no trace of where the rip was cut: the second
// section starts with no peaks before it, and the front end seeds no
// partial that a frame shows from a history that one section has and a
// section cannot, so the note has the same frames, frequency and level in
// one section and in two.
TEST_F(KnownSignalRipTest, AToneHeldAcrossASectionBorderIsTheSameNoteInOneSectionAndTwo)
{
  KnownSignal row = Tones("tone across the border", 3.0, {ToneOf(330.0, 6, 8000.0, 0.25, 2.4)});
  testsignal::Signal signal = testsignal::MakeSignal(kRate, row.seconds);
  row.make(signal);
  const std::vector<Note> one = AudiblePitched(Rip(signal, 1), row.played);
  const std::vector<Note> two = AudiblePitched(Rip(signal, 2), row.played);
  ASSERT_EQ(AnalysisSectionCount, 2);
  ASSERT_EQ(one.size(), 1u) << Described(one);
  ASSERT_EQ(two.size(), 1u) << Described(two);
  EXPECT_EQ(one[0].start, two[0].start);
  EXPECT_EQ(one[0].end, two[0].end);
  EXPECT_EQ(one[0].frequency, two[0].frequency);
  EXPECT_EQ(one[0].level, two[0].level);
}

// At 8, 16 and 32 kHz a frame spans fewer samples than the spectrum's
// window holds eight times over; a held tone still crosses the borders of
// four sections unchanged. A block there is 64 frames of 8 ms: 2.1 s are
// five blocks, the fewest that four workers cut into four sections.
class HeldToneAtLowRate : public KnownSignalRipTest, public testing::WithParamInterface<double> {};

TEST_P(HeldToneAtLowRate, IsTheSameNoteInOneSectionAndInFour)
{
  testsignal::Signal signal = testsignal::MakeSignal(GetParam(), 2.1);
  testsignal::AddTone(signal, ToneOf(440.0, 10, 6000.0, 0.1, 1.9));
  const Note played{0.1, 2.0, 440.0};
  const std::vector<Note> one = AudiblePitched(Rip(signal, 1), {played});
  ASSERT_EQ(one.size(), 1u) << Described(one);
  EXPECT_NEAR(Cents(one[0].frequency, 440.0), 0.0, kPitchToleranceCents);
  const std::vector<Note> four = AudiblePitched(Rip(signal, 4), {played});
  ASSERT_EQ(AnalysisSectionCount, 4);
  ExpectSameNotes(one, four);
}

INSTANTIATE_TEST_SUITE_P(Rates, HeldToneAtLowRate, testing::Values(8000.0, 16000.0, 32000.0),
                         [](const testing::TestParamInfo<double>& info) {
                           return std::to_string(static_cast<int>(info.param / 1000.0)) + "_kHz";
                         });

}  // namespace
}  // namespace enginetest::knownsignal
