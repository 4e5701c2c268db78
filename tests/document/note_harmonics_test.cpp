// Single levels and frequencies of harmonic layers, pitch moves, pan gains,
// instrument marks and the working copies of notes.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "../support/harmonic_record_builder.h"
#include "document/audio_hooks.h"
#include "document/editing_hooks.h"
#include "document/interaction_hooks.h"
#include "document/note_harmonics.h"
#include "document/note_phases.h"
#include "document/notes_hooks.h"
#include "document/pitch_conversions.h"
#include "../support/document_fixture.h"

namespace {

// Each pair is checked in both directions against a tuning of 440 Hz for note 69. Note 60 lies
// nine semitones lower: 440 x 2^(-9/12) = 261.6256.
TEST(NoteHarmonics, MidiToFrequencyInvertsFrequencyToMidi)
{
  struct Case {
    float note;
    float hertz;
  };
  for (const Case& c : {Case{69.0f, 440.0f}, Case{60.0f, 261.6256f}, Case{57.0f, 220.0f}}) {
    EXPECT_NEAR(MidiToFrequency(c.note, 440.0f), c.hertz, 1e-3) << c.note;
    EXPECT_NEAR(FrequencyToMidi(c.hertz, 440.0f), c.note, 1e-4) << c.note;
  }
}

// Frames 10..13, two harmonics of two layers; harmonic 0 layer 0 carries
// 1000, layer 1 500, harmonic 1 layer 0 500, layer 1 250 (then frame 13
// twice those).
std::unique_ptr<HarmonicRecord> FourFrameRecord()
{
  auto record = BuildHarmonicRecord(
      RecordCurves({100, 110, 120, 130}).Levels({1000, 1000, 1000, 2000}).Harmonics(2).Layers(2).FirstFrame(10));
  record->inharmonicity = 0.01f;
  return record;
}

// Frames are clamped to the record, while a harmonic or layer that doesn't exist gives 0. The sum
// over layers at frame 13 for harmonic 1 is 1000 + 500.
TEST(NoteHarmonics, LevelReadsClampTheFrameAndSumLayers)
{
  const auto record = FourFrameRecord();
  struct Case {
    uint32_t k;
    int32_t frame;
    int32_t j;
    float level;
  };
  const Case cases[] = {
      {0, 10, 0, 1000},  {0, 3, 0, 1000},    // before the first frame: the first frame's level
      {0, 99, 1, 1000},  {1, 13, 0, 1000},   // after the end: the last frame's
      {0, 11, -1, 1500}, {1, 13, -1, 1500},  // layer -1 sums the layers
      {2, 11, 0, 0},     {0, 11, 2, 0},      // harmonic or layer out of range
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WVGetHarmonicLevel(record.get(), c.k, c.frame, c.j), c.level) << c.k << " " << c.frame << " " << c.j;
  }
  EXPECT_EQ(WVGetHarmonicLevel(nullptr, 0, 10, 0), 0.0f);
  HarmonicRecord empty;
  empty.harmonicCount = 0;
  EXPECT_EQ(WVGetHarmonicLevel(&empty, 0, 0, 0), 0.0f);
}

TEST(NoteHarmonics, FrequencyReadsFollowTheMultipleOrTheLayer)
{
  const auto record = FourFrameRecord();
  // Layer -1: m x f x (c (m^2 - 1) + 1) with c = 0.01.
  EXPECT_FLOAT_EQ(WVGetHarmonicFrequency(record.get(), 0, 11, -1), 110.0f);
  // Harmonic 1 has the multiple 2, so the factor is 0.01 x (4 - 1) + 1 = 1.03 and the result 226.6
  // Hz. With a layer given, the stored value is returned without this factor.
  EXPECT_FLOAT_EQ(WVGetHarmonicFrequency(record.get(), 1, 11, -1), 2 * 110.0f * 1.03f);
  EXPECT_FLOAT_EQ(WVGetHarmonicFrequency(record.get(), 1, 0, 1), 200.0f);  // stored, clamped to frame 10
  EXPECT_EQ(WVGetHarmonicFrequency(record.get(), 1, 11, 2), 0.0f);
  record->harmonics[1]->multiple = 0;
  EXPECT_FLOAT_EQ(WVGetHarmonicFrequency(record.get(), 1, 12, -1), 240.0f);  // no multiple: layer 0

  const auto drum = BuildHarmonicRecord(RecordCurves({300, 300, 300}).Harmonics(2).Percussion());
  drum->harmonics[0]->multiple = 0;
  // Percussion has one frequency per layer for the whole note, so any frame gives the same value,
  // even one past the end.
  for (int32_t frame : {0, 1, 2, 50}) EXPECT_FLOAT_EQ(WVGetHarmonicFrequency(drum.get(), 0, frame, -1), 300.0f);
}

TEST(NoteHarmonics, FrequencyWritesStoreTheFundamentalOrTheLayer)
{
  const auto record = FourFrameRecord();
  // Layer -1 writes the fundamental: 500 / 2 = 250, without regard to the inharmonicity of 0.01
  // that a read applies. Reading the same harmonic back would therefore not give 500.
  EXPECT_FLOAT_EQ(WVSetHarmonicFrequency(record.get(), 1, 12, -1, 500.0f), 250.0f);
  EXPECT_FLOAT_EQ(record->fundamental[2], 250.0f);
  EXPECT_FLOAT_EQ(WVSetHarmonicFrequency(record.get(), 0, 12, -1, 90.0f), 90.0f);
  EXPECT_FLOAT_EQ(record->fundamental[2], 90.0f);
  WVSetHarmonicFrequency(record.get(), 1, 13, 1, 777.0f);
  EXPECT_FLOAT_EQ(WVGetHarmonicFrequency(record.get(), 1, 13, 1), 777.0f);
  EXPECT_FLOAT_EQ(WVSetHarmonicFrequency(record.get(), 1, 14, 1, 1.0f), 1.0f);  // outside: nothing
  // The write at frame 14 was ignored, but the read is clamped to the last frame, 13, and finds
  // the value stored there before.
  EXPECT_FLOAT_EQ(WVGetHarmonicFrequency(record.get(), 1, 14, 1), 777.0f);

  const auto drum = BuildHarmonicRecord(RecordCurves({300, 300, 300}).Layers(2).Percussion());
  WVSetHarmonicFrequency(drum.get(), 0, 2, 1, 450.0f);
  // For percussion the index is the layer alone, so frame 2 has no part in where the value is
  // stored.
  EXPECT_FLOAT_EQ(drum->harmonics[0]->frequencies[1], 450.0f);
}

TEST(NoteHarmonics, MovingThePitchOfOneFrameCarriesItsLayers)
{
  auto record = BuildHarmonicRecord(RecordCurves({220, 220, 220}).Harmonics(3).Layers(2));
  // Values lie layer after layer, each with one entry per frame, hence layer x frames + frame. The
  // zero marks a frame without a frequency, and must still be 0 after the move because the layers
  // are scaled by a ratio.
  record->harmonics[2]->frequencies[1 * 3 + 1] = 0.0f;  // harmonic 2, layer 1, frame 1
  WVSetNotePitchAtFrame(record.get(), 1, true, 440.0f);
  EXPECT_FLOAT_EQ(record->fundamental[1], 440.0f);
  for (int32_t h = 0; h < 3; ++h) {
    // The frame moves from 220 to 440 Hz, a ratio of 2, which carries over to each stored
    // frequency of that frame. The frames on both sides must keep theirs.
    EXPECT_NEAR(WVGetHarmonicFrequency(record.get(), h, 1, 0), 440.0f * (h + 1), 1e-3) << h;
    EXPECT_FLOAT_EQ(WVGetHarmonicFrequency(record.get(), h, 0, 0), 220.0f * (h + 1)) << h;
    EXPECT_FLOAT_EQ(WVGetHarmonicFrequency(record.get(), h, 2, 1), 220.0f * (h + 1)) << h;
  }
  EXPECT_EQ(WVGetHarmonicFrequency(record.get(), 2, 1, 1), 0.0f);

  // With false only the fundamental changes, so the layers keep the 440 Hz from the call before.
  WVSetNotePitchAtFrame(record.get(), 1, false, 110.0f);
  EXPECT_FLOAT_EQ(record->fundamental[1], 110.0f);
  EXPECT_NEAR(WVGetHarmonicFrequency(record.get(), 0, 1, 0), 440.0f, 1e-3);
  WVSetNotePitchAtFrame(record.get(), 3, true, 1.0f);  // outside: nothing
  EXPECT_EQ(record->fundamental.size(), 3u);
}

TEST(NoteHarmonics, AmplitudeWritesRoundAndLimit)
{
  auto record = BuildHarmonicRecord(RecordCurves({100, 100}).Layers(2).FirstFrame(5));
  struct Case {
    float value;
    float stored;
  };
  // Stored levels are whole numbers from 0 to 65535. Halves round up, so 12.5 gives 13 and 12.49
  // gives 12.
  for (const Case& c : {Case{70000.0f, 65535.0f}, Case{-3.0f, 0.0f}, Case{12.5f, 13.0f}, Case{12.49f, 12.0f}}) {
    WVSetNoteAmplitude(record.get(), 0, 6, 1, c.value);
    EXPECT_EQ(WVGetHarmonicLevel(record.get(), 0, 6, 1), c.stored) << c.value;
  }
  // These writes miss the record: it has frames 5 and 6, one harmonic and two layers. The sum
  // afterwards is the untouched 1000 of layer 0 plus the last rounded value, 12, in layer 1.
  WVSetNoteAmplitude(record.get(), 0, 7, 1, 9.0f);
  WVSetNoteAmplitude(record.get(), 1, 6, 0, 9.0f);
  WVSetNoteAmplitude(record.get(), 0, 6, 2, 9.0f);
  EXPECT_EQ(WVGetHarmonicLevel(record.get(), 0, 6, -1), 1000.0f + 12.0f);

  EXPECT_FLOAT_EQ(NoteFrequencyAtFrame(record.get(), 0), 100.0f);
  EXPECT_EQ(NoteFrequencyAtFrame(nullptr, 0), 0.0f);
}

TEST(NoteHarmonics, PanGains)
{
  struct Case {
    int16_t pan;
    int32_t channels;
    float left;
    float right;
  };
  // The two gains add up to 2, so the centre gives 1 on each side. For one channel the pan is
  // ignored, the gain is 1, and the second element isn't written: it keeps the -5 put there
  // beforehand.
  for (const Case& c : {Case{-32767, 2, 2, 0}, Case{0, 2, 1, 1}, Case{32767, 2, 0, 2}, Case{32767, 1, 1, -5}}) {
    float gains[2] = {-5.0f, -5.0f};
    EXPECT_FLOAT_EQ(PanToGains(gains, c.pan, c.channels), c.left);
    EXPECT_FLOAT_EQ(gains[0], c.left) << c.pan;
    EXPECT_FLOAT_EQ(gains[1], c.right) << c.pan;
  }
}

// The per-layer frequency and phase arrays and the fundamental are
// optional; reads give 0 and writes are skipped.
TEST_F(DocumentTest, RecordsWithoutFrequencyOrPhaseArraysAreReadAndWrittenSafely)
{
  AppendTracks(1);
  auto record = BuildHarmonicRecord(RecordCurves({200, 200, 200}).Harmonics(2));
  for (int32_t h = 0; h < 2; ++h) {
    record->harmonics[h]->frequencies = nullptr;
    record->harmonics[h]->phases = nullptr;
  }
  EXPECT_EQ(WVGetHarmonicFrequency(record.get(), 1, 1, 0), 0.0f);
  // Layer -1 needs no layer array: it comes from the fundamental, 2 x 200.
  EXPECT_FLOAT_EQ(WVGetHarmonicFrequency(record.get(), 1, 1, -1), 400.0f);
  WVSetHarmonicFrequency(record.get(), 1, 1, 0, 5.0f);
  WVSetNotePitchAtFrame(record.get(), 1, true, 300.0f);
  EXPECT_FLOAT_EQ(record->fundamental[1], 300.0f);
  record->flags |= kHarmonicPhasesStale;
  RebuildHarmonicPhases(record.get(), 0, true, 0.01);
  // The stale flag is cleared even though there is no phase array to fill; otherwise the record
  // would count as stale again at the next check.
  EXPECT_EQ(record->flags & kHarmonicPhasesStale, 0);

  record->fundamental.clear();
  EXPECT_EQ(NoteFrequencyAtFrame(record.get(), 1), 0.0f);
  EXPECT_EQ(WVGetHarmonicFrequency(record.get(), 1, 1, -1), 0.0f);
  WVSetNotePitchAtFrame(record.get(), 1, true, 300.0f);
  WVSetHarmonicFrequency(record.get(), 1, 1, -1, 5.0f);
  // Writing to a record without a fundamental must not make the vector grow.
  EXPECT_TRUE(record->fundamental.empty());
}

TEST_F(DocumentTest, ClearingInstrumentMarksMarksTheTrackModified)
{
  AppendTracks(2);
  trackStore().current = 1;
  TrackRecord& track = *TrackAt(1);
  track.instruments[0].mark = 7;
  track.instruments[1].mark = -3;
  track.instrumentCount = 2;
  // Set to true first, so that false afterwards can only come from the call. The track is
  // addressed as -1, which means the current one, here track 1.
  DocumentSavedFlag = true;
  WVClearInstrumentMarks(-1);
  EXPECT_EQ(track.instruments[0].mark, 0);
  EXPECT_EQ(track.instruments[1].mark, 0);
  EXPECT_FALSE(DocumentSavedFlag);
  WVClearInstrumentMarks(5);  // no such track: nothing
}

// --- Working copies ------------------------------------------------------------

// Records the calls that WVPrepareNoteCopy makes into editing and
// interaction.
struct CopyHookLog {
  std::vector<std::string> calls;
  bool formantShift = false;
};

// The hooks are lambdas without captures, so the log has to be reachable through a function. It
// outlives a single test, which is why SetUp empties it.
CopyHookLog& hookLog()
{
  static CopyHookLog log;
  return log;
}

// Replaces the editing and interaction hooks by recorders that leave the records alone. What a
// test then finds changed in a copy was done by WVPrepareNoteCopy itself, and the log shows which
// hooks ran and in what order.
class NoteCopyTest : public DocumentTest {
 protected:
  void SetUp() override
  {
    DocumentTest::SetUp();
    hookLog() = {};
    document::EditingHooks& editing = document::editingHooks();
    editing.AddNoteAdjustment = [](HarmonicRecord*, int32_t type, int32_t mode, float, float) {
      hookLog().calls.push_back("add " + std::to_string(type) + " " + std::to_string(mode));
      return true;
    };
    editing.ApplyNoteAdjustments = [](HarmonicRecord*, uint8_t*, float, float) { hookLog().calls.push_back("apply"); };
    editing.HasFormantShift = [](const HarmonicRecord*) {
      hookLog().calls.push_back("formant?");
      return hookLog().formantShift;
    };
    editing.RecomputeNotePhases = [](HarmonicRecord*, const HarmonicRecord* source, float) {
      hookLog().calls.push_back(source != nullptr ? "recompute" : "recompute without source");
    };
    editing.ResampleHarmonicsForPitch = [](HarmonicRecord*, float gain) {
      // Three characters of the printed gain are enough to tell the cases apart: 0.7 prints as
      // 0.700000 and is logged as "0.7".
      hookLog().calls.push_back("resample " + std::to_string(gain).substr(0, 3));
    };
    editing.HarmonicTransferAmount = [] { return 1.0f; };
    editing.AttenuateTransferredHarmonics = [](HarmonicRecord*, int32_t mode) {
      hookLog().calls.push_back("attenuate " + std::to_string(mode));
    };
    document::interactionHooks().ApplyHarmonicEditMask = [](const HarmonicRecord*, HarmonicRecord*, bool bypass) {
      // A call with bypass set leaves no entry, so "silence" in a list means that the mask was
      // really to be applied.
      if (!bypass) hookLog().calls.push_back("silence");
    };
  }
};

TEST_F(NoteCopyTest, EachModeCallsItsRenderers)
{
  struct Case {
    const char* name;
    int32_t mode;
    bool inPlace;
    bool intervalOn;
    bool formantShift;
    std::vector<std::string> calls;
  };
  // Adjustments come first, then pitch and formant work, then silencing, and the attenuation last.
  // In place, the formant question isn't even asked, though the stub would say yes. The 5 in "add
  // 9 5" is the last argument of the call below; the tests that pass 0 there log no "add".
  const Case cases[] = {
      {"rendering", 0, false, false, false, {"formant?", "add 9 5", "apply", "silence", "attenuate 0"}},
      {"rendering, formants shifted", 0, false, false, true,
       {"formant?", "add 9 5", "apply", "resample 0.0", "silence", "attenuate 0"}},
      {"rendering, interval", 0, false, true, false,
       {"formant?", "add 9 5", "apply", "recompute", "resample 0.7", "silence", "attenuate 0"}},
      {"rendering in place", 0, true, false, true, {"add 9 5", "apply", "silence", "attenuate 0"}},
      {"timbre", 3, false, false, false, {"attenuate 3"}},
      {"clipboard", 4, false, false, false, {"attenuate 4"}},
      {"note image", 1, false, false, false, {"add 9 5", "apply", "attenuate 1"}},
      {"harmonic editor", 7, false, false, false, {"add 9 5", "apply"}},
  };
  for (const Case& c : cases) {
    // Built anew for each case, because the in-place case works on the source itself.
    auto source = BuildHarmonicRecord(RecordCurves({220, 220, 220}).Harmonics(2));
    source->flags |= 0x0200;  // interval setting 2: a minor third up at 0.7
    hookLog() = {};
    // Must follow the reset above, which sets the answer back to false.
    hookLog().formantShift = c.formantShift;
    std::unique_ptr<HarmonicRecord> copy;
    ASSERT_TRUE(WVPrepareNoteCopy(source.get(), copy, c.mode, 0.01f, 0.0f, c.inPlace, c.intervalOn, 0, nullptr, 5))
        << c.name;
    EXPECT_NE(copy, nullptr);
    EXPECT_EQ(hookLog().calls, c.calls) << c.name;
  }
}

TEST_F(NoteCopyTest, RenderingSilencesPartialsAtOrAboveHalfTheRate)
{
  document::audioHooks().RenderSampleRate = [] { return 8000; };
  const auto source = BuildHarmonicRecord(RecordCurves({1000, 1000}).Harmonics(6).Layers(2));
  std::unique_ptr<HarmonicRecord> copy;
  ASSERT_TRUE(WVPrepareNoteCopy(source.get(), copy, kCopyForRendering, 0.01f, 0.0f, false, false, -1, nullptr, 0));
  for (uint32_t k = 0; k < 6; ++k) {
    for (int32_t j = 0; j < 2; ++j) {
      // Half of 8000 is 4000 Hz. With a fundamental of 1000, harmonic k lies at (k + 1) x 1000, so
      // k = 3 sits exactly on the limit and is silenced too.
      const float expected = k + 1 >= 4 ? 0.0f : WVGetHarmonicLevel(source.get(), k, 1, j);
      EXPECT_EQ(WVGetHarmonicLevel(copy.get(), k, 1, j), expected) << k << " " << j;
    }
  }
  EXPECT_GT(WVGetHarmonicLevel(source.get(), 5, 1, 0), 0.0f);
  std::unique_ptr<HarmonicRecord> image;
  ASSERT_TRUE(WVPrepareNoteCopy(source.get(), image, kCopyForNoteImage, 0.01f, 0.0f, false, false, -1, nullptr, 0));
  // The limit belongs to rendering only: a copy for the note image keeps the partial at 6000 Hz.
  EXPECT_GT(WVGetHarmonicLevel(image.get(), 5, 1, 0), 0.0f);
}

TEST_F(NoteCopyTest, IntervalShiftsPitchAndScalesLevelsWithinThePianoRange)
{
  // Setting 3: an octave up at 0.9. 2500 Hz (MIDI 99) would leave the range.
  auto source = BuildHarmonicRecord(RecordCurves({220, 2500, 220}).Levels({1001, 1001, 1001}).Harmonics(2));
  source->flags |= 0x0300;
  std::unique_ptr<HarmonicRecord> copy;
  ASSERT_TRUE(WVPrepareNoteCopy(source.get(), copy, kCopyForNoteImage, 0.01f, 0.0f, false, true, -1, nullptr, 0));
  // The copy is widened from two harmonics to the maximum, as the shifted note may need more of
  // them.
  EXPECT_EQ(copy->harmonicCount, kMaxHarmonics);
  for (int32_t frame : {0, 2}) {
    EXPECT_NEAR(NoteFrequencyAtFrame(copy.get(), frame), 440.0f, 1e-2);
    EXPECT_NEAR(WVGetHarmonicFrequency(copy.get(), 1, frame, 0), 880.0f, 1e-2);
    EXPECT_EQ(WVGetHarmonicLevel(copy.get(), 0, frame, 0), 900.0f);  // trunc(1001 x 0.9)
    EXPECT_EQ(WVGetHarmonicLevel(copy.get(), 1, frame, 0), 450.0f);  // trunc(500 x 0.9)
  }
  EXPECT_FLOAT_EQ(NoteFrequencyAtFrame(copy.get(), 1), 2500.0f);
  EXPECT_EQ(WVGetHarmonicLevel(copy.get(), 0, 1, 0), 1001.0f);
  EXPECT_FLOAT_EQ(NoteFrequencyAtFrame(source.get(), 0), 220.0f);
  EXPECT_EQ(hookLog().calls, (std::vector<std::string>{"apply", "recompute", "resample 0.9", "attenuate 1"}));
}

// The source asks for an interval and its reference differs from its pitch, either of which would
// alter a pitched note. Neither has an effect, no formant question is logged, and the copy equals
// the source.
TEST_F(NoteCopyTest, PercussionIsNeverShiftedOrRespread)
{
  auto source = BuildHarmonicRecord(RecordCurves({300, 300}).Harmonics(2).Percussion());
  source->flags |= 0x0300;
  source->referenceFundamental[0] = 150.0f;  // looks like a pitch edit
  std::unique_ptr<HarmonicRecord> copy;
  ASSERT_TRUE(WVPrepareNoteCopy(source.get(), copy, kCopyForRendering, 0.01f, 0.0f, false, true, 0, nullptr, 0));
  EXPECT_EQ(hookLog().calls, (std::vector<std::string>{"apply", "silence", "attenuate 0"}));
  ExpectSameRecord(*copy, *source);
}

TEST_F(NoteCopyTest, InPlaceHandsBackTheUntouchedDuplicate)
{
  document::audioHooks().RenderSampleRate = [] { return 8000; };
  auto source = BuildHarmonicRecord(RecordCurves({1000, 1100, 1200}).Harmonics(6).Layers(2));
  // Taken before the call, since the source is changed by it and could no longer serve for
  // comparison.
  const auto original = DuplicateNote(source.get(), false, false);
  std::unique_ptr<HarmonicRecord> copy;
  ASSERT_TRUE(WVPrepareNoteCopy(source.get(), copy, kCopyForRendering, 0.01f, 0.0f, true, false, 0, nullptr, 0));
  // In place, the roles are swapped: the result handed back holds the state before the work, and
  // the source holds the outcome, with its partial at 6000 Hz silenced.
  ExpectSameRecord(*copy, *original);
  EXPECT_EQ(WVGetHarmonicLevel(source.get(), 5, 0, 0), 0.0f);  // the source itself was worked on
}

TEST_F(NoteCopyTest, InharmonicityFollowsTheMovedPitch)
{
  // Stands in for the instrument lookup: numbers 3 to 8 count as the group that gets a correction
  // when the pitch is raised.
  document::notesHooks().IsPianoGuitarOrBass = [](uint16_t instrument) { return instrument >= 3 && instrument <= 8; };
  struct Case {
    const char* name;
    float moved;  // fundamental; the reference stays 200
    uint16_t instrument;
    double exponent;  // 0: unchanged
  };
  // Lowering from 200 to 100 scales by 0.5^2, so 1e-4 becomes 0.25e-4, even for instrument 0.
  // Raising to 300 changes nothing for instrument 0, gives 1.5^2 = 2.25 times for 7 and about 1.85
  // times for 3.
  const Case cases[] = {
      {"lowered", 100, 0, 2.0},
      {"raised", 300, 0, 0.0},
      {"raised piano", 300, 3, 1.5147992},
      {"raised bass", 300, 7, 2.0},
  };
  for (const Case& c : cases) {
    auto source = BuildHarmonicRecord(RecordCurves({200, 200}).Harmonics(3));
    // Only the fundamental is replaced. The reference stays at 200, and the difference between the
    // two is what tells the copy that the pitch was moved.
    source->fundamental = {c.moved, c.moved};
    source->inharmonicity = 1e-4f;
    source->candidates[0].instrument = c.instrument;
    std::unique_ptr<HarmonicRecord> copy;
    ASSERT_TRUE(WVPrepareNoteCopy(source.get(), copy, kCopyForRendering, 0.01f, 0.0f, false, false, 0, nullptr, 0));
    const double expected = c.exponent == 0.0 ? 1e-4 : 1e-4 * std::pow(c.moved / 200.0, c.exponent);
    EXPECT_NEAR(copy->inharmonicity, expected, 1e-9) << c.name;
    EXPECT_FLOAT_EQ(source->inharmonicity, 1e-4f) << c.name;
  }
}

}  // namespace
