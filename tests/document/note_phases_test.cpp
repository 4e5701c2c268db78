// Phase rebuilding (with and without the start-phase fit), stale records,
// and the resampling of stretched and halved notes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "../support/harmonic_record_builder.h"
#include "../support/signal_generator.h"
#include "document/level_helpers.h"
#include "document/note_harmonics.h"
#include "document/note_list.h"
#include "document/note_phases.h"
#include "document/view_hooks.h"
#include "../support/document_fixture.h"

namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;

// The two angles, in radians, that one packed 32-bit phase value holds. Each takes 16 bits in
// steps of 0.0001, so 3.5343 is stored as 35343.
struct PhasePair {
  double a;
  double b;
};

// The frame is counted as the record counts it: in a record that starts at frame 100, the first
// frame is 100 and not 0.
PhasePair PairAt(const HarmonicRecord& record, int32_t harmonic, int32_t frame, int32_t layer = 0)
{
  PhasePair pair{};
  UnpackPhasePair(GetHarmonicPhasePair(&record, harmonic, frame, layer), pair.a, pair.b);
  return pair;
}

// Writes to layer 0 only. Both angles pass through the packing, so they come back rounded to its
// step.
void StorePair(HarmonicRecord& record, int32_t harmonic, int32_t frame, double a, double b)
{
  uint32_t packed = 0;
  PackPhasePair(packed, a, b);
  SetHarmonicPhasePair(record, harmonic, frame, packed, 0);
}

double AngleDistance(double a, double b)
{
  const double d = std::fabs(WrapAngle(a) - WrapAngle(b));
  return std::min(d, kTwoPi - d);
}

// Provides one current track and counts how often the whole note image cache is cleared. Tests set
// the track's seconds per frame before adding notes, because a note's times are derived from it.
class NotePhasesTest : public DocumentTest {
 protected:
  void SetUp() override
  {
    DocumentTest::SetUp();
    AppendTracks(1);
    trackStore().current = 0;
    // The counter is a function-local static and would otherwise carry its value over from the
    // test before.
    imageCacheClears() = 0;
    document::viewHooks().ClearNoteImageCache = [](int32_t key) {
      // Only the key -1 is counted, so clearing the images of a single note would not show up
      // here.
      if (key == -1) ++imageCacheClears();
    };
  }

  void TearDown() override
  {
    // The selection is shared by the whole process. Its entries point to notes of this test by
    // index, so they must not reach the next one.
    NoteSelection().count = 0;
    document::viewHooks() = {};
    DocumentTest::TearDown();
  }

  static int32_t& imageCacheClears()
  {
    static int32_t count = 0;
    return count;
  }

  static void SetTrackSecondsPerFrame(double secondsPerFrame) { TrackAt(0)->secondsPerFrame = secondsPerFrame; }

  // Appends a note that owns the record and lasts `stretch` times its
  // frames at the track's seconds per frame.
  static NoteRecord& AddNote(std::unique_ptr<HarmonicRecord> record, double stretch)
  {
    EXPECT_TRUE(WVAddNote(0, 0));
    NoteArray& notes = TrackAt(0)->noteArrays[0];
    NoteRecord& note = notes.notes[notes.count - 1];
    // The unstretched span is the record's real length, and the played span is that length times
    // the stretch. Four frames at 0.01 s stretched 2.4 times play from 1.0 to 1.096, while the
    // unstretched times run from 2.0 to 2.04.
    const double length = HarmonicFrameCount(*record) * TrackAt(0)->secondsPerFrame;
    note.start = note.firstStart = 1.0f;
    note.end = note.firstEnd = static_cast<float>(1.0 + length * stretch);
    note.unstretchedStart = 2.0f;
    note.unstretchedEnd = static_cast<float>(2.0 + length);
    note.analysis = std::move(record);
    note.analysisCount = 1;
    return note;
  }

  // Fills the selection directly, without the checks made when a note is added to a list. The
  // vector's size is the capacity, so the number of valid entries has to be set in count.
  static void Select(std::vector<uint32_t> notes)
  {
    NoteList& selection = NoteSelection();
    selection.items = notes;
    selection.items.resize(kNoteListStep);
    selection.count = static_cast<int32_t>(notes.size());
  }
};

TEST_F(NotePhasesTest, ConstantFrequencyAdvancesByTwoPiFrequencySecondsPerFrame)
{
  auto record = BuildHarmonicRecord(RecordCurves(Steady(3, 100.0f)));
  record->flags |= kHarmonicPhasesStale;
  // The third argument turns the start-phase fit off: the phase begins at 0, and each frame adds
  // the advance of the one before. Both halves of the pair get the same angle.
  RebuildHarmonicPhases(record.get(), 0, false, 1.0 / 64.0);
  EXPECT_EQ(GetHarmonicPhasePair(record.get(), 0, 0, 0), 0u);
  EXPECT_EQ(GetHarmonicPhasePair(record.get(), 0, 1, 0), (35343u << 16) | 35343u);  // 9.8175 - 2 pi = 3.5343
  EXPECT_EQ(GetHarmonicPhasePair(record.get(), 0, 2, 0), (7854u << 16) | 7854u);    // 19.6350 - 6 pi = 0.7854
  EXPECT_EQ(record->flags & kHarmonicPhasesStale, 0);
}

// A generated sine whose frequency steps once per frame from 220 to 247 Hz:
// the rebuilt phases are the sine's own at every frame start, read back
// from two successive samples there.
TEST_F(NotePhasesTest, RebuiltPhasesFollowAGeneratedSineWithSteppedFrequency)
{
  constexpr double kRate = 44100.0;
  constexpr int32_t kFrameLength = 512;
  constexpr int32_t kFrames = 28;
  testsignal::Tone tone;
  tone.fundamental = 220.0;
  tone.harmonics = testsignal::Harmonics({1.0});
  tone.attack = 0.0;
  tone.release = 0.0;
  std::vector<float> frequencies;
  for (int32_t i = 0; i < kFrames; ++i) {
    frequencies.push_back(220.0f + static_cast<float>(i));
    // Each step is placed half a sample before the frame's first sample, so that sample and the
    // one after it already have the new frequency, whatever the rounding of the time.
    tone.steps.push_back({(i * kFrameLength - 0.5) / kRate, frequencies.back()});
  }
  tone.duration = (kFrames * kFrameLength + 2) / kRate;
  testsignal::Signal signal = testsignal::MakeSignal(kRate, tone.duration);
  testsignal::AddTone(signal, tone);

  // The record starts at frame 100 to show that the phase runs from the record's own first frame,
  // not from frame 0.
  auto record = BuildHarmonicRecord(RecordCurves(frequencies).FirstFrame(100));
  RebuildHarmonicPhases(record.get(), 0, false, kFrameLength / kRate);
  const std::vector<double>& samples = signal.channels[0];
  for (int32_t i = 0; i < kFrames; ++i) {
    const size_t n = static_cast<size_t>(i * kFrameLength);
    const double step = kTwoPi * frequencies[static_cast<size_t>(i)] / kRate;
    // From sin(x + s) = sin x cos s + cos x sin s, the cosine at the frame start follows from two
    // neighbouring samples. Together with the sample itself it gives the full angle, which a
    // single sample would leave ambiguous.
    const double cosine = (samples[n + 1] - samples[n] * std::cos(step)) / std::sin(step);
    const double own = std::atan2(samples[n], cosine);
    const PhasePair rebuilt = PairAt(*record, 0, 100 + i);
    EXPECT_LT(AngleDistance(rebuilt.a, own), 1e-3) << "frame " << i;
    EXPECT_LT(AngleDistance(rebuilt.b, own), 1e-3) << "frame " << i;
  }
}

TEST_F(NotePhasesTest, SilentFramesAdvanceByTheLastNonZeroFrequency)
{
  auto record = BuildHarmonicRecord(RecordCurves(Steady(5, 100.0f)).Harmonics(2));
  const float first[] = {100, 100, 0, 0, 100};
  const float second[] = {0, 100, 100, 0, 100};  // silent at the start: no advance until it sounds
  std::copy(std::begin(first), std::end(first), record->harmonics[0]->frequencies);
  std::copy(std::begin(second), std::end(second), record->harmonics[1]->frequencies);
  RebuildHarmonicPhases(record.get(), 0, false, 1.0 / 64.0);
  const double step = kTwoPi * 100.0 / 64.0;
  const double expectedFirst[] = {0, step, 2 * step, 3 * step, 4 * step};
  // The advance into a frame comes from the frame before it. Frame 0 is silent with nothing
  // sounding earlier, so frame 1 stays at 0; frame 3 is silent too, but the last frequency of 100
  // still carries frame 4 on to three steps.
  const double expectedSecond[] = {0, 0, step, 2 * step, 3 * step};
  for (int32_t i = 0; i < 5; ++i) {
    // One harmonic is checked through the first angle and the other through the second, with a
    // tolerance just above the packing step.
    EXPECT_LT(AngleDistance(PairAt(*record, 0, i).a, expectedFirst[i]), 2e-4) << i;
    EXPECT_LT(AngleDistance(PairAt(*record, 1, i).b, expectedSecond[i]), 2e-4) << i;
  }
}

TEST_F(NotePhasesTest, FitRecoversTheStartPhasesOfMeasuredPhases)
{
  const double secondsPerFrame = 512.0 / 44100.0;
  SetTrackSecondsPerFrame(secondsPerFrame);
  auto record = BuildHarmonicRecord(RecordCurves(Steady(40, 220.0f)));
  for (int32_t i = 0; i < 40; ++i) {
    const double advance = i * kTwoPi * 220.0 * secondsPerFrame;
    // The stored phases agree exactly with one start angle per half, 1.234 and 4.5. They differ so
    // that fitting one angle and using it for both would fail.
    StorePair(*record, 0, i, 1.234 + advance, 4.5 + advance);
    // The levels cycle through 100, 137, 174, 211 and 248, and this unevenness must not shift the
    // fitted angle.
    record->harmonics[0]->amplitudes[i] = static_cast<uint16_t>(100 + 37 * (i % 5));
  }
  RebuildHarmonicPhases(record.get(), 0, true, secondsPerFrame);
  EXPECT_LT(AngleDistance(PairAt(*record, 0, 0).a, 1.234), 1e-3);
  EXPECT_LT(AngleDistance(PairAt(*record, 0, 0).b, 4.5), 1e-3);
  // The last frame is checked as well, since an error in the advance would have added up over 39
  // frames.
  EXPECT_LT(AngleDistance(PairAt(*record, 0, 39).a, 1.234 + 39 * kTwoPi * 220.0 * secondsPerFrame), 1e-3);
}

// At 0.075 s per frame the window is frames 1 and 2 of the note. With the
// layer silent the start angle is copied to every frame.
TEST_F(NotePhasesTest, FitTakesTheBestAgreeingAngleTheEarlierOnTies)
{
  SetTrackSecondsPerFrame(0.075);
  struct Case {
    double first;
    double second;
    double chosen;
  };
  // The pair 0.5 and 5.0 appears in both orders and 5.0 wins each time, so the order of the frames
  // decides only when the scores are equal.
  const Case cases[] = {
      {1.0, 2.0, 1.0},  // equal scores: the earlier frame
      {0.5, 5.0, 5.0},  // 5.0 lies more than pi above 0.5: only that distance wraps
      {5.0, 0.5, 5.0},
  };
  for (const Case& c : cases) {
    auto record = BuildHarmonicRecord(RecordCurves(Steady(5, 100.0f)));
    // With no frequency there is no advance, so the chosen start angle can be read from any frame.
    std::fill_n(record->harmonics[0]->frequencies, 5, 0.0f);
    StorePair(*record, 0, 1, c.first, c.first);
    StorePair(*record, 0, 2, c.second, c.second);
    RebuildHarmonicPhases(record.get(), 0, true, 0.075);
    // Frames 0 and 4 lie outside the fit window, so their values can only come from the
    // rebuilding.
    for (int32_t frame : {0, 4}) {
      EXPECT_NEAR(PairAt(*record, 0, frame).a, c.chosen, 1e-4) << c.first << " " << c.second;
    }
  }
}

TEST_F(NotePhasesTest, FitOnAOneFrameRecordStartsFromZero)
{
  // The window begins at the note's second frame, which this record does not have. The stored
  // angle 4.0 is therefore not used and the phase starts at 0.
  SetTrackSecondsPerFrame(0.075);
  auto record = BuildHarmonicRecord(RecordCurves({100.0f}).FirstFrame(7));
  StorePair(*record, 0, 7, 4.0, 4.0);
  RebuildHarmonicPhases(record.get(), 0, true, 0.075);
  EXPECT_EQ(GetHarmonicPhasePair(record.get(), 0, 7, 0), 0u);
}

TEST_F(NotePhasesTest, StalePhasesAreRebuiltOnlyWhereMarked)
{
  SetTrackSecondsPerFrame(1.0 / 64.0);
  const auto withGarbage = [](bool percussion, bool stale) {
    RecordCurves curves(Steady(3, 100.0f));
    if (percussion) curves.Percussion();
    auto record = BuildHarmonicRecord(curves);
    // A rebuilt record has phase 0 in its first frame, so the 2.0 stored here tells whether the
    // record was touched.
    for (int32_t i = 0; i < 3; ++i) StorePair(*record, 0, i, 2.0, 3.0);
    if (stale) record->flags |= kHarmonicPhasesStale;
    return record;
  };
  // The order matters for the checks below: note 0 is stale, note 1 is not marked, and note 2 is
  // marked but is percussion.
  AddNote(withGarbage(false, true), 1.0);
  AddNote(withGarbage(false, false), 1.0);
  AddNote(withGarbage(true, true), 1.0);
  RebuildStalePhases(0);
  const NoteArray& notes = TrackAt(0)->noteArrays[0];
  EXPECT_EQ(GetHarmonicPhasePair(notes.notes[0].analysis.get(), 0, 0, 0), 0u);
  EXPECT_EQ(notes.notes[0].analysis->flags & kHarmonicPhasesStale, 0);
  EXPECT_NEAR(PairAt(*notes.notes[1].analysis, 0, 0).a, 2.0, 1e-4);
  EXPECT_NEAR(PairAt(*notes.notes[2].analysis, 0, 0).a, 2.0, 1e-4);
  // Percussion is skipped altogether: its phases stay and so does its mark.
  EXPECT_NE(notes.notes[2].analysis->flags & kHarmonicPhasesStale, 0);
}

TEST_F(NotePhasesTest, StretchedNotesAreResampledToWholeMultiples)
{
  SetTrackSecondsPerFrame(0.01);
  struct Case {
    const char* name;
    double stretch;
    bool percussion;
    int32_t frames;
  };
  // The record has 4 frames. A stretch of 2.4 doubles them and 3.6 makes them four times as many,
  // while 1.5 leaves them alone although it would round to 2. Percussion is not resampled at any
  // of these stretches shown, here 2.4.
  const Case cases[] = {
      {"stretched 2.4 times", 2.4, false, 8},
      {"stretched 3.6 times", 3.6, false, 16},
      {"stretched 1.5 times", 1.5, false, 4},
      {"percussion", 2.4, true, 4},
  };
  for (const Case& c : cases) {
    // The track is emptied so that the note of each case gets index 0, the one that is selected.
    WVSetNumNotes(0, 0, 0);
    imageCacheClears() = 0;
    RecordCurves curves = RecordCurves({200, 210, 0, 230}).Levels({1000, 2000, 3000, 4000}).FirstFrame(3);
    if (c.percussion) curves.Percussion();
    NoteRecord& note = AddNote(BuildHarmonicRecord(curves), c.stretch);
    Select({0});
    ResampleStretchedNotes();
    const bool resampled = c.frames != 4;
    EXPECT_EQ(HarmonicFrameCount(*note.analysis), c.frames) << c.name;
    EXPECT_EQ(imageCacheClears(), resampled ? 1 : 0) << c.name;
    // The unstretched span follows the new frame count at an unchanged frame length: 8 frames give
    // 0.08 s, and an untouched note keeps 0.04 s.
    EXPECT_NEAR(note.unstretchedEnd - note.unstretchedStart, 0.01 * c.frames, 1e-6) << c.name;
  }
}

TEST_F(NotePhasesTest, ResamplingInterpolatesEveryPerFrameValue)
{
  SetTrackSecondsPerFrame(0.01);
  auto record = BuildHarmonicRecord(RecordCurves({200, 210, 0, 230}).Levels({1000, 2000, 3000, 4000}).Layers(2));
  record->pan = {-100, 101, 0, 32767};
  record->referenceFundamental = {100, 105, 0, 115};
  record->flags |= kHarmonicPhasesStale;
  // The stretch of 2.4 doubles the frames, so every even frame is an original one and every odd
  // frame lies halfway to the next.
  NoteRecord& note = AddNote(std::move(record), 2.4);
  Select({0});
  ResampleStretchedNotes();

  // Toward the next frame unless it is 0 or there is none.
  const HarmonicRecord& resampled = *note.analysis;
  // After 210 the next value is 0, so 210 is repeated; from 0 the step goes halfway to 230 and
  // gives 115. The last value has no successor and is repeated.
  EXPECT_EQ(resampled.fundamental, (std::vector<float>{200, 205, 210, 210, 0, 115, 230, 230}));
  EXPECT_EQ(resampled.referenceFundamental, (std::vector<float>{100, 102.5f, 105, 105, 0, 57.5f, 115, 115}));
  // Halves round up: between -100 and 101 lies 0.5, stored as 1, and between 0 and 32767 lies
  // 16383.5, stored as 16384.
  EXPECT_EQ(resampled.pan, (std::vector<int16_t>{-100, 1, 101, 101, 0, 16384, 32767, 32767}));
  const float levels[] = {1000, 1500, 2000, 2500, 3000, 3500, 4000, 4000};
  const float frequencies[] = {200, 205, 210, 210, 0, 115, 230, 230};
  for (int32_t frame = 0; frame < 8; ++frame) {
    EXPECT_EQ(WVGetHarmonicLevel(&resampled, 0, frame, 0), levels[frame]) << frame;
    // The second layer has half the level of the first, so 1500 becomes 750. It must be
    // interpolated from its own values, not from the first layer's.
    EXPECT_EQ(WVGetHarmonicLevel(&resampled, 0, frame, 1), std::trunc(levels[frame] / 2 + 0.5f)) << frame;
    EXPECT_FLOAT_EQ(WVGetHarmonicFrequency(&resampled, 0, frame, 1), frequencies[frame]) << frame;
  }
  EXPECT_EQ(resampled.flags & kHarmonicPhasesStale, 0);
  EXPECT_NE(GetHarmonicPhasePair(&resampled, 0, 1, 0), 0u);
}

TEST_F(NotePhasesTest, HalvingKeepsEveryLayerOnItsFrames)
{
  SetTrackSecondsPerFrame(0.01);
  auto record = BuildHarmonicRecord(RecordCurves(Steady(8, 100.0f)).Harmonics(2).Layers(3).FirstFrame(4));
  // Each value names its own place, so a mix-up shows at once: harmonic 1, layer 2, frame 6 is
  // 126. With 8 frames the last digit does not run into the layer's.
  const auto named = [](int32_t h, int32_t l, int32_t i) { return h * 100 + l * 10 + i; };
  for (int32_t h = 0; h < 2; ++h) {
    for (int32_t l = 0; l < 3; ++l) {
      for (int32_t i = 0; i < 8; ++i) {
        // The layers lie one after the other in each array, so layer l starts at l times the frame
        // count. Halving changes that count and with it where every later layer begins.
        record->harmonics[h]->amplitudes[l * 8 + i] = static_cast<uint16_t>(named(h, l, i));
        record->harmonics[h]->phases[l * 8 + i] = static_cast<uint32_t>(named(h, l, i));
        record->harmonics[h]->frequencies[l * 8 + i] = static_cast<float>(named(h, l, i)) + 0.5f;
      }
    }
  }
  for (int32_t i = 0; i < 8; ++i) {
    record->fundamental[i] = 100.0f + i;
    record->pan[i] = static_cast<int16_t>(i);
  }
  NoteRecord& note = AddNote(std::move(record), 1.0);
  // A second note with a single frame covers the smallest case: it must keep its one frame.
  AddNote(BuildHarmonicRecord(RecordCurves({100.0f})), 1.0);
  HalveNoteFrames(0);

  const HarmonicRecord& halved = *note.analysis;
  // The record still starts at frame 4 and now has 4 frames, so its end moves from 12 to 8. The
  // loops below read these frames, so a wrong end stops the test here.
  ASSERT_EQ(halved.endFrame, 8);
  EXPECT_EQ(halved.fundamental, (std::vector<float>{100, 102, 104, 106}));
  EXPECT_EQ(halved.pan, (std::vector<int16_t>{0, 2, 4, 6}));
  for (int32_t h = 0; h < 2; ++h) {
    for (int32_t l = 0; l < 3; ++l) {
      for (int32_t j = 0; j < 4; ++j) {
        // New frame j holds the old frame 2 * j, so frame 4 + 3 of harmonic 1, layer 2 must read
        // 126.
        EXPECT_EQ(WVGetHarmonicLevel(&halved, h, 4 + j, l), named(h, l, 2 * j)) << h << l << j;
        // The phases are taken over from the kept frames and not rebuilt, so the stored numbers
        // must come back unchanged.
        EXPECT_EQ(GetHarmonicPhasePair(&halved, h, 4 + j, l), static_cast<uint32_t>(named(h, l, 2 * j)));
        EXPECT_FLOAT_EQ(WVGetHarmonicFrequency(&halved, h, 4 + j, l), named(h, l, 2 * j) + 0.5f);
      }
    }
  }
  EXPECT_NEAR(note.unstretchedEnd - note.unstretchedStart, 0.04, 1e-6);
  EXPECT_EQ(HarmonicFrameCount(*TrackAt(0)->noteArrays[0].notes[1].analysis), 1);
  // The cache is cleared once for the whole call, not once for each note.
  EXPECT_EQ(imageCacheClears(), 1);
}

}  // namespace
