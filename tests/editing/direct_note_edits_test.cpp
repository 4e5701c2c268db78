// The direct pitch and volume edits on synthetic notes against hand-computed
// pitch curves and levels: quantizing three ways, slides and the vibrato,
// volume in decibels and in percent, the whole-Rip quantize, and the notes
// they leave alone.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "../support/harmonic_record_builder.h"
#include "../support/note_track_fixture.h"
#include "audio/engine_activity.h"
#include "document/harmonic_record.h"
#include "document/interaction_hooks.h"
#include "document/note_harmonics.h"
#include "document/pitch_conversions.h"
#include "editing/adjustment_rendering.h"
#include "editing/direct_note_edits.h"
#include "editing/interaction_hooks.h"
#include "notes/note_rows.h"

namespace {

// Synthetic notes go into track 0, a direct edit is called with the note's index, and the result
// is read back from the note's analysis record and its cached frequency, pitch and level. Hooks
// installed by the fixture report into two function-local statics: the progress percentages, and
// how often note layers were copied for a drag. Those statics, WaveLoadActive and the pitch backup
// outlive a single test, so SetUp and TearDown put them back. The tables hold one independently
// computed expectation per case, and each case works on a fresh note.
constexpr double kEditFrame = 0.01;

std::vector<int32_t>& progress()
{
  static std::vector<int32_t> values;
  return values;
}

int32_t& dragCopies()
{
  static int32_t count = 0;
  return count;
}

class DirectNoteEditTest : public NoteTrackTest {
 protected:
  void SetUp() override
  {
    NoteTrackTest::SetUp();
    // AddTone derives a note's length from the same constant, so a curve of 10 values fills
    // exactly 0.1 s. If the two differed, the slides and the vibrato would be evaluated at other
    // times than the expected curves.
    TrackAt(0)->secondsPerFrame = kEditFrame;
    progress().clear();
    dragCopies() = 0;
    document::interactionHooks().ProgressUpdate = [](int32_t percent) { progress().push_back(percent); };
    editing::interactionHooks().CopyNoteLayersForDrag = [](const NoteRecord&) { ++dragCopies(); };
  }
  void TearDown() override
  {
    // One test raises this to imitate a file being read. Left set, it would make the edits of
    // later tests do nothing.
    WaveLoadActive = 0;
    FreeNoteBackupHarmonics();
    editing::interactionHooks() = {};
    NoteTrackTest::TearDown();
  }

  // A note of one frame per pitch value at time 0 with two harmonics (levels
  // 1000 and 500), its cached frequency the first pitch.
  static uint32_t AddTone(const std::vector<float>& pitch, float start = 0.0f)
  {
    // The end time follows from the curve: two pitches starting at 1.0 give a note from 1.0 to
    // 1.02 s. The curve must not be empty, because its first value becomes the cached frequency.
    const uint32_t index = AddNote(0, start, start + static_cast<float>(pitch.size() * kEditFrame));
    NoteRecord& note = Note(0, index);
    note.analysis = BuildHarmonicRecord(RecordCurves(pitch).Harmonics(2));
    note.analysisCount = 1;
    note.frequency = pitch[0];
    // The cached pitch is the MIDI number for A4 = 440 Hz, so 220 Hz is stored as 57.
    note.pitch = FrequencyToMidi(pitch[0], 440.0f);
    return index;
  }

  static const HarmonicRecord& Record(uint32_t note) { return *Note(0, note).analysis; }

  static void ExpectCurve(uint32_t note, const std::vector<double>& expected)
  {
    const HarmonicRecord& record = Record(note);
    // The sizes must match before the loop indexes the record. A failed assertion here leaves only
    // this helper, and the calling test carries on.
    ASSERT_EQ(record.fundamental.size(), expected.size());
    for (size_t k = 0; k < expected.size(); ++k) {
      EXPECT_NEAR(record.fundamental[k], expected[k], 0.01) << "frame " << k;
      // Harmonic index 1 is the second harmonic, so both its expected frequency and its tolerance
      // are twice those of the fundamental.
      EXPECT_NEAR(WVGetHarmonicFrequency(&record, 1, static_cast<int32_t>(k), 0), 2.0 * expected[k], 0.02)
          << "the second harmonic moves along at frame " << k;
    }
  }
};

TEST_F(DirectNoteEditTest, QuantizeSnapsFlattensOrShiftsTheCurve)
{
  struct Case {
    std::string name;
    bool snapToNote;
    bool keepOffset;
    std::vector<double> expected;  // 225 Hz is MIDI 57.39 (220 Hz), 230 Hz is 57.77 (233.08 Hz)
  };
  // The second frame tells the three ways apart. Flattening puts it on 220 although its own
  // nearest note is 233.08; shifting multiplies it by 220 / 225, giving about 224.89; snapping
  // each frame by itself rounds 57.77 up to MIDI 58.
  const std::vector<Case> cases = {
      {"flattened onto the cached note", true, false, {220.0, 220.0}},
      {"shifted so the cached frequency lands on it", false, true, {220.0, 230.0 * 220.0 / 225.0}},
      {"each frame to its nearest note", false, false, {220.0, 233.0819}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t note = AddTone({225.0f, 230.0f});
    QuantizeNotePitch(note, c.snapToNote, c.keepOffset);
    ExpectCurve(note, c.expected);
    // The backup is a pointer that the next line dereferences, so the test stops here if no backup
    // was made.
    ASSERT_TRUE(PitchEditBackup);
    EXPECT_EQ(PitchEditBackup->fundamental, (std::vector<float>{225.0f, 230.0f})) << "the backup is the note before";
  }
  // One copy for the drag buffer per quantize, over three cases.
  EXPECT_EQ(dragCopies(), 3);
}

TEST_F(DirectNoteEditTest, NothingChangesWithoutRecordOrWhileAFileIsRead)
{
  // A note from AddNote alone has no analysis record; only its cached frequency is filled in, to
  // show that this is not quantized either.
  const uint32_t bare = AddNote(0, 0.0f, 0.5f);
  Note(0, bare).frequency = 225.0f;
  QuantizeNotePitch(bare, true, false);
  EXPECT_FALSE(Note(0, bare).analysis);
  EXPECT_EQ(Note(0, bare).frequency, 225.0f);
  // Without a record there is no level to report, and -1 stands apart from the valid result 0 that
  // a negative percentage gives.
  EXPECT_EQ(SetNoteVolumePercent(bare, 50.0), -1);
  EXPECT_EQ(dragCopies(), 2) << "the layers go to the drag buffer before the record is looked at";

  const uint32_t tone = AddTone({225.0f, 230.0f});
  // With a file being read the edits stop earlier than for a missing record: the drag count stays
  // at 2 through all three calls, so not even the layers are copied.
  WaveLoadActive = 1;
  QuantizeNotePitch(tone, true, false);
  ApplyPitchCurveToNote(tone, SlideUpCurve);
  ScaleNoteVolumeDirect(tone, 6.0);
  EXPECT_EQ(Record(tone).fundamental, (std::vector<float>{225.0f, 230.0f}));
  EXPECT_EQ(WVGetHarmonicLevel(&Record(tone), 0, 0, -1), 1000.0f);
  EXPECT_EQ(dragCopies(), 2);
}

TEST_F(DirectNoteEditTest, PitchCurvesFollowTheirDefaultAmounts)
{
  struct Case {
    std::string name;
    PitchCurve curve;
    // Semitones relative to 220 Hz at time t. A slide reaches its full 2 semitones only at the
    // note's end, so the last frame, at 0.09 s, is 1.8 semitones up, about 244.1 Hz. The vibrato
    // is lowered by 0.15 / 3.75 = 0.04 semitones and therefore starts slightly below 220 Hz.
    double (*semitonesAt)(double t);  // over a note of 10 frames of 0.01 s
  };
  const std::vector<Case> cases = {
      {"slide up 2 semitones over the note", SlideUpCurve, [](double t) { return 2.0 * t / 0.1; }},
      {"slide down", SlideDownCurve, [](double t) { return -2.0 * t / 0.1; }},
      {"vibrato of 0.15 at 7 Hz", VibratoCurve,
       [](double t) { return 0.15 * std::sin(2.0 * 3.141592653589793 * 7.0 * t) - 0.15 / 3.75; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t note = AddTone(std::vector<float>(10, 220.0f));
    ApplyPitchCurveToNote(note, c.curve);
    std::vector<double> expected;
    for (int32_t k = 0; k < 10; ++k) expected.push_back(220.0 * std::pow(2.0, c.semitonesAt(k * kEditFrame) / 12.0));
    ExpectCurve(note, expected);
    const NoteRecord& edited = Note(0, note);
    // The cached values must be derived again from the edited curve, the frequency first and the
    // pitch from it. The old 220 Hz would no longer agree with the record.
    EXPECT_FLOAT_EQ(edited.frequency, NotePitch(edited, -1, -1));
    EXPECT_FLOAT_EQ(edited.pitch, FrequencyToMidi(edited.frequency, 440.0f));
  }
}

TEST_F(DirectNoteEditTest, VolumeInDecibelsScalesLevelsAndTheCachedLevel)
{
  struct Case {
    double decibels;
    uint32_t cached;
    double ratio;
    uint32_t cachedAfter;
    float first;  // harmonic levels 1000 and 500 after
    float second;
  };
  // The ratio is 10^(dB / 20): 6 dB turns 1000 into 1995 and 500 into 998. At 20 dB the returned
  // ratio stays 10 even though the cached level, 20000 x 10, is cut to 32767.
  const std::vector<Case> cases = {
      {6.0, 1000, 1.9953, 1995, 1995.0f, 998.0f},
      {20.0, 20000, 10.0, 32767, 10000.0f, 5000.0f},  // the cached level stops at full scale
      {-200.0, 1000, 0.0, 0, 0.0f, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.decibels);
    const uint32_t note = AddTone({220.0f, 220.0f});
    Note(0, note).renderWord = c.cached;
    EXPECT_NEAR(ScaleNoteVolumeDirect(note, c.decibels), c.ratio, 1e-4);
    EXPECT_EQ(Note(0, note).renderWord, c.cachedAfter);
    for (int32_t frame = 0; frame < 2; ++frame) {
      EXPECT_NEAR(WVGetHarmonicLevel(&Record(note), 0, frame, -1), c.first, 1.0f);
      EXPECT_NEAR(WVGetHarmonicLevel(&Record(note), 1, frame, -1), c.second, 1.0f);
    }
  }
}

TEST_F(DirectNoteEditTest, VolumePercentSetsTenDecibelsPerDoubling)
{
  struct Case {
    double percent;
    int32_t level;  // 32767 x 10^(-10 log2(100 / percent) / 20)
    float first;    // 1000 and 500 times level / 10000, at most 32767
    float second;
  };
  // The level is truncated, 10361.8 becoming 10361, while harmonic levels are rounded, 3276.7
  // becoming 3277. At 400 percent the factor is 32.767, so the first harmonic stops at 32767 and
  // the second reaches 16384.
  const std::vector<Case> cases = {
      {100.0, 32767, 3277.0f, 1638.0f},
      {50.0, 10361, 1036.0f, 518.0f},
      {200.0, 103618, 10362.0f, 5181.0f},
      {400.0, 327670, 32767.0f, 16384.0f},
      {-5.0, 0, 0.0f, 0.0f},  // no level at all, rather than the logarithm of a negative number
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.percent);
    const uint32_t note = AddTone({220.0f, 220.0f, 220.0f});
    Note(0, note).renderWord = 10000;
    EXPECT_EQ(SetNoteVolumePercent(note, c.percent), c.level);
    // Unlike the decibel edit, this one caches the level without a ceiling: 200 percent leaves
    // 103618 in the note.
    EXPECT_EQ(Note(0, note).renderWord, static_cast<uint32_t>(c.level));
    for (int32_t frame = 0; frame < 3; ++frame) {
      EXPECT_EQ(WVGetHarmonicLevel(&Record(note), 0, frame, -1), c.first) << "frame " << frame;
      EXPECT_EQ(WVGetHarmonicLevel(&Record(note), 1, frame, -1), c.second) << "frame " << frame;
    }
  }
}

TEST_F(DirectNoteEditTest, WholeRipQuantizePassesMutedAndPercussionNotes)
{
  AddInstrument(0, 5, 0x2);
  const uint32_t plain = AddTone({225.0f, 230.0f});
  const uint32_t percussion = AddTone({225.0f, 230.0f}, 1.0f);
  Note(0, percussion).analysis = BuildHarmonicRecord(RecordCurves({225.0f, 230.0f}).Percussion());
  const uint32_t muted = AddTone({225.0f, 230.0f}, 2.0f);
  // The muted note is tied to its instrument through its first candidate, which names the
  // instrument 5 added above.
  Note(0, muted).analysis->candidates[0].instrument = 5;
  QuantizeTrackNotesDirect(true);
  ExpectCurve(plain, {220.0, 230.0 * 220.0 / 225.0});
  // The percussion record holds a single fundamental although two pitches went in, and it must
  // stay at 225.
  EXPECT_EQ(Record(percussion).fundamental, (std::vector<float>{225.0f}));
  EXPECT_EQ(Record(muted).fundamental, (std::vector<float>{225.0f, 230.0f}));
  // Notes that are passed over still count: three notes report 33, 66 and 100 although only the
  // first is changed.
  EXPECT_EQ(progress(), (std::vector<int32_t>{33, 66, 100}));
}

}  // namespace
