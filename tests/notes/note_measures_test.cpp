// The pitch, level and pan measures of a note, on records built from
// generated pitch and level curves, and the tuning re-check.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "../support/harmonic_record_builder.h"
#include "document/level_tables.h"
#include "document/note_harmonics.h"
#include "document/pitch_conversions.h"
#include "document/track_store.h"
#include "document/track_timing.h"
#include "notes/note_measures.h"

namespace {

// One current track at 44.1 kHz: 512-sample frames (0.0116 s), coarse
// frequency resolution 21.5 Hz.
class NoteMeasuresTest : public ::testing::Test {
 protected:
  void SetUp() override
  {
    ASSERT_EQ(WVAddTrack(0, 1, 0, 1, 1, 0), 0);
    trackStore().current = 0;
    TrackAt(0)->waveFormat.sampleRate = 44100;
    SetAnalysisFrameTiming(0);
  }

  void TearDown() override
  {
    WVRemoveAllTracks(1, 0);
    trackStore().current = -1;
    AnalysisTiming = {};
  }

  static double SecondsPerFrame() { return TrackAt(0)->secondsPerFrame; }

  static size_t Frames(double seconds) { return static_cast<size_t>(std::lround(seconds / SecondsPerFrame())); }

  static std::vector<float> Hold(double seconds, float hertz) { return Steady(Frames(seconds), hertz); }

  // A glide over `seconds` (frames starting before its end) from one pitch
  // toward another, even in note numbers.
  static std::vector<float> Glide(double seconds, float from, float to)
  {
    std::vector<float> pitch;
    for (size_t i = 0; i * SecondsPerFrame() < seconds; ++i) {
      pitch.push_back(from * std::pow(to / from, static_cast<float>(i * SecondsPerFrame() / seconds)));
    }
    return pitch;
  }

  // A trill of whole cycles at 7 per second between two pitches, starting
  // and ending at the lower one.
  static std::vector<float> Trill(double seconds, float low, float high)
  {
    std::vector<float> pitch;
    for (size_t i = 0; i < Frames(seconds); ++i) {
      const double phase = 2.0 * std::numbers::pi * 7.0 * i * SecondsPerFrame();
      pitch.push_back(static_cast<float>((low + high) / 2 - (high - low) / 2 * std::cos(phase)));
    }
    return pitch;
  }

  static double Cents(double measured, double expected) { return 1200.0 * std::log2(measured / expected); }
};

TEST_F(NoteMeasuresTest, PitchOfGeneratedCurves)
{
  struct Case {
    const char* name;
    std::vector<float> pitch;
    std::vector<float> reference;  // empty: the pitch
    bool useReference;
    double hertz;
  };
  const std::vector<float> steady = Hold(1.0, 220.0f);
  const std::vector<float> scoop = Glide(0.05, 196.0f, 220.0f);
  const Case cases[] = {
      {"steady", steady, {}, false, 220.0},
      {"scoop at the start", Then(scoop, steady), {}, false, 220.0},
      // The scoop is not trimmed away here: without its flattening the
      // measure would lie about half a cent low.
      {"scoop after a held note", Then(Then(Hold(0.3, 220.0f), scoop), steady), {}, false, 220.0},
      // The first pass gives 226 Hz; the held minor third lies outside the
      // semitone around it.
      {"a held minor third", Then(steady, Hold(0.25, 261.6256f)), {}, false, 220.0},
      {"no pitch", Hold(0.5, 0.0f), {}, false, 440.0},
      {"reference", steady, Hold(1.0, 330.0f), true, 330.0},
  };
  for (const Case& c : cases) {
    auto record = BuildHarmonicRecord(RecordCurves(c.pitch).Harmonics(3));
    if (!c.reference.empty()) record->referenceFundamental = c.reference;
    const double measured = MeasureNotePitch(record.get(), 1, -1, -1, c.useReference);
    EXPECT_LT(std::fabs(Cents(measured, c.hertz)), 0.1) << c.name << ": " << measured;
  }
  EXPECT_EQ(MeasureNotePitch(nullptr, 1, -1, -1, false), 0.0f);
}

// Two equal holds half a semitone apart, one three times as loud: the
// measure is the level-weighted mean note number, in a record that starts
// late in the track.
TEST_F(NoteMeasuresTest, PitchLeansToTheLouderFrames)
{
  const std::vector<float> pitch = Then(Hold(0.6, 220.0f), Hold(0.6, 226.0f));
  const size_t half = Frames(0.6);
  const double low = FrequencyToNoteNumber(220.0, kReferencePitch);
  const double high = FrequencyToNoteNumber(226.0, kReferencePitch);
  struct Case {
    float firstLevel;
    float secondLevel;
    double noteNumber;
  };
  const Case cases[] = {{1000.0f, 3000.0f, 0.25 * low + 0.75 * high}, {3000.0f, 1000.0f, 0.75 * low + 0.25 * high}};
  for (const Case& c : cases) {
    const std::vector<float> levels = Then(Steady(half, c.firstLevel), Steady(half, c.secondLevel));
    auto record = BuildHarmonicRecord(RecordCurves(pitch).Levels(levels).FirstFrame(40));
    const double measured = FrequencyToNoteNumber(MeasureNotePitch(record.get(), 1, -1, -1, false), kReferencePitch);
    EXPECT_NEAR(measured, c.noteNumber, 0.01) << c.firstLevel << " then " << c.secondLevel;
  }
}

TEST_F(NoteMeasuresTest, ScoopsOfTwoSemitonesAreFlattenedAndMarked)
{
  const std::vector<float> steady = Hold(1.0, 220.0f);
  struct Case {
    const char* name;
    std::vector<float> pitch;
    size_t first;  // the frames expected to be flattened: first .. first + count - 1
    size_t count;
  };
  // The flattened run also takes the frame after the scoop, whose step up
  // from its last frame is still steep.
  const std::vector<float> scoop = Glide(0.05, 196.0f, 220.0f);
  const Case cases[] = {
      {"at the start", Then(scoop, steady), 0, scoop.size() + 1},
      {"after a held note", Then(Then(Hold(0.3, 220.0f), scoop), steady), Frames(0.3), scoop.size() + 1},
      {"one semitone", Then(Glide(0.05, 207.65f, 220.0f), steady), 0, 0},
  };
  for (const Case& c : cases) {
    auto copy = BuildHarmonicRecord(RecordCurves(c.pitch).Harmonics(2));
    std::vector<uint8_t> marks;
    FlattenPitchExcursions(*copy, marks, 1);
    ASSERT_EQ(marks.size(), c.pitch.size());
    for (size_t i = 0; i < c.pitch.size(); ++i) {
      const bool inside = i >= c.first && i < c.first + c.count;
      EXPECT_EQ(marks[i], inside ? kMarkFlattenedExcursion : 0) << c.name << ", frame " << i;
      if (inside) {
        EXPECT_NEAR(copy->fundamental[i], 220.0f, 1e-3) << c.name << ", frame " << i;
        EXPECT_NEAR(WVGetHarmonicFrequency(copy.get(), 1, static_cast<int32_t>(i), 0), 440.0f, 1e-2);
      }
    }
  }
}

TEST_F(NoteMeasuresTest, TrillsAreFlattenedBetweenTheirTurningPoints)
{
  const size_t leadIn = Frames(0.3);
  const std::vector<float> trill = Trill(4.0 / 7.0, 220.0f, 247.0f);
  const std::vector<float> pitch = Then(Then(Hold(0.3, 220.0f), trill), Hold(0.5, 220.0f));
  auto copy = BuildHarmonicRecord(RecordCurves(pitch));
  std::vector<uint8_t> marks;
  FlattenPitchTrills(*copy, marks, 1);
  size_t marked = 0;
  for (size_t i = 0; i < pitch.size(); ++i) {
    if ((marks[i] & kMarkFlattenedTrill) == 0) continue;
    ++marked;
    EXPECT_TRUE(i >= leadIn && i < leadIn + trill.size()) << "frame " << i;
    EXPECT_GT(copy->fundamental[i], 220.0f) << "frame " << i;
    EXPECT_LT(copy->fundamental[i], 247.0f) << "frame " << i;
  }
  EXPECT_GE(marked * 3, trill.size() * 2);

  auto record = BuildHarmonicRecord(RecordCurves(pitch));
  const float measured = MeasureNotePitch(record.get(), 1, -1, -1, false);
  EXPECT_GT(measured, 220.0f);
  EXPECT_LT(measured, 247.0f);
}

TEST_F(NoteMeasuresTest, MeasuringAPitchLeavesTheRecordAsItWas)
{
  // A trill and a scoop, both flattened while measuring.
  const std::vector<float> pitch = Then(Then(Then(Hold(0.3, 220.0f), Trill(4.0 / 7.0, 220.0f, 247.0f)),
                                             Glide(0.05, 196.0f, 220.0f)),
                                        Hold(0.5, 220.0f));
  auto record = BuildHarmonicRecord(RecordCurves(pitch).Harmonics(3));
  const std::vector<float> fundamental = record->fundamental;
  const std::vector<float> frequencies = record->frequencyBlock;
  const std::vector<uint16_t> amplitudes = record->amplitudeBlock;
  MeasureNotePitch(record.get(), 1, -1, -1, false);
  EXPECT_EQ(record->fundamental, fundamental);
  EXPECT_EQ(record->frequencyBlock, frequencies);
  EXPECT_EQ(record->amplitudeBlock, amplitudes);
}

TEST_F(NoteMeasuresTest, LevelIsTheLoudestFrameNearTheStart)
{
  // Level rises by 10 per frame for 2 s: the window is 0.5 s (43 frames).
  std::vector<float> level;
  for (size_t i = 0; i < Frames(2.0); ++i) level.push_back(100.0f + 10.0f * static_cast<float>(i));
  auto record = BuildHarmonicRecord(RecordCurves(Hold(2.0, 220.0f)).Levels(level).Harmonics(2));
  const float top = 100.0f + 10.0f * 42.0f;
  EXPECT_FLOAT_EQ(MeasureNoteLevel(record.get(), -1, -1, nullptr), top + std::trunc(top / 2));
  uint8_t secondOnly[kMaxHarmonics] = {0, 1};
  EXPECT_FLOAT_EQ(MeasureNoteLevel(record.get(), -1, -1, secondOnly), std::trunc(top / 2));
  // A range of 30 frames: its first 20.
  EXPECT_FLOAT_EQ(MeasureNoteLevel(record.get(), 10, 40, nullptr), 3.0f * (100.0f + 10.0f * 29.0f) / 2.0f);
  EXPECT_EQ(MeasureNoteLevel(nullptr, -1, -1, nullptr), 0.0f);
}

TEST_F(NoteMeasuresTest, MeanPanIsLevelWeightedAndRoundedAwayFromZero)
{
  struct Case {
    const char* name;
    std::vector<int16_t> pan;
    std::vector<float> level;
    int16_t mean;
  };
  const Case cases[] = {
      {"fully right", {32767, 32767}, {500, 500}, 32767},
      {"-0.5", {-1, 0}, {500, 500}, -1},
      {"+0.5", {1, 0}, {500, 500}, 1},
      {"weighted", {1000, -1000}, {300, 100}, 500},
      {"silent", {1000, 1000}, {0, 0}, 0},
  };
  for (const Case& c : cases) {
    auto record = BuildHarmonicRecord(RecordCurves({220, 220}).Levels(c.level));
    record->pan = c.pan;
    EXPECT_EQ(MeanNotePan(record.get(), -1, -1), c.mean) << c.name;
  }
}

TEST_F(NoteMeasuresTest, TuningRecheckMovesTheNoteAgainstTheCommonDirection)
{
  const float sharp = 440.0f * std::pow(2.0f, 0.2f / 12.0f);
  const float flat = 440.0f * std::pow(2.0f, -0.2f / 12.0f);
  struct Case {
    const char* name;
    bool recheckOn;
    std::vector<float> frequencies;  // all of note number 69
    int32_t note;                    // -1: none
    std::vector<float> pitches;
  };
  const Case cases[] = {
      {"four sharp, one flat", true, {sharp, sharp, flat, sharp, sharp}, -1, {69, 69, 68, 69, 69}},
      {"re-check off", false, {sharp, sharp, flat, sharp, sharp}, -1, {69, 69, 69, 69, 69}},
      {"three notes are too few", true, {sharp, flat, sharp}, -1, {69, 69, 69}},
      {"one note asked for", true, {sharp, sharp, flat, sharp, flat}, 2, {69, 69, 68, 69, 69}},
  };
  for (const Case& c : cases) {
    TrackRecord& track = *TrackAt(0);
    track.flags = static_cast<uint8_t>(c.recheckOn ? track.flags | 0x10 : track.flags & ~0x10);
    ASSERT_TRUE(WVSetNumNotes(0, 0, static_cast<uint32_t>(c.frequencies.size())));
    for (size_t i = 0; i < c.frequencies.size(); ++i) {
      NoteRecord& note = track.noteArrays[0].notes[i];
      note.frequency = c.frequencies[i];
      note.pitch = 69.0f;
      note.firstEnd = 1.0f;
    }
    RecheckNotesTuning(0, c.note);
    for (size_t i = 0; i < c.pitches.size(); ++i) {
      EXPECT_EQ(track.noteArrays[0].notes[i].pitch, c.pitches[i]) << c.name << ", note " << i;
    }
    ASSERT_TRUE(WVSetNumNotes(0, 0, 0));
  }
}

TEST_F(NoteMeasuresTest, LoudnessWeightingAndLayerSums)
{
  BuildLevelTables();
  // At 1 kHz every level is its own loudness; 40 dB down at 100 Hz weighs
  // less than at 1 kHz.
  EXPECT_NEAR(LoudnessWeightedAmplitude(32767.0f, 1000.0f), 32767.0f, 1.0f);
  EXPECT_LT(LoudnessWeightedAmplitude(327.0f, 100.0f), LoudnessWeightedAmplitude(327.0f, 1000.0f));
  EXPECT_EQ(LoudnessWeightedAmplitude(327.0f, 5.0f), LoudnessWeightedAmplitude(327.0f, 20.0f));

  auto record = BuildHarmonicRecord(RecordCurves(Steady(6, 200.0f)).Levels({10, 20, 30, 40, 50, 60}).Harmonics(2));
  // Frames 1 .. 4 (the last frame is left out), harmonic 0 and 1 of layer 0.
  EXPECT_FLOAT_EQ(LayerLevelOverRange(record.get(), 1, 99, 1, 0), (20 + 30 + 40 + 50) * 1.5f);
  EXPECT_FLOAT_EQ(LayerLevelOverRange(record.get(), 0, 4, 2, 0), (10 + 30) * 1.5f);
  EXPECT_EQ(LayerLevelOverRange(record.get(), 0, 4, 0, 0), 0.0f);
}

}  // namespace
