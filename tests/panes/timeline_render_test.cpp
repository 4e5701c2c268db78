// Playback of the mix timeline: which notes the records place where, the
// pitch-class masks, the time budget and the order of the items, the levels
// and the tiny output frames.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "editing/note_adjustments.h"
#include "platform/engine_locks.h"
#include "platform/locks.h"
#include "timeline_render_fixture.h"

namespace {

constexpr float kA4 = 69.0f;

// Measures pitch from the rising zero crossings: n crossings enclose n - 1 periods. The times
// count from the start of the buffer, whatever timeline time it was rendered from. Fewer than two
// crossings give 0.
float FrequencyOf(const std::vector<float>& samples, float from, float to)
{
  const auto a = static_cast<size_t>(from * kTestRate);
  const auto b = std::min(samples.size(), static_cast<size_t>(to * kTestRate));
  std::vector<double> crossings;
  for (size_t i = a + 1; i < b; ++i) {
    if (samples[i - 1] < 0.0f && samples[i] >= 0.0f) {
      // Places the crossing between the two samples on a straight line: from -1 to 3 it lies 0.25
      // after the first. The condition above makes the divisor negative, never zero.
      crossings.push_back(static_cast<double>(i - 1) + samples[i - 1] / (samples[i - 1] - samples[i]));
    }
  }
  if (crossings.size() < 2) return 0.0f;
  return static_cast<float>(kTestRate * static_cast<double>(crossings.size() - 1) /
                            (crossings.back() - crossings.front()));
}

// Runs the collection alone, without rendering, under TimelineLock. The buffer is given its full
// capacity first and cut to the count afterwards; the lane results are not used.
std::vector<TimelinePlayItem> Collect(float t0, float t1)
{
  std::vector<TimelinePlayItem> items(kMaxTimelinePlayItems);
  int32_t count = 0;
  int32_t lanes[4] = {};
  MutexHold hold(&TimelineLock);
  CollectTimelinePlayItems(items.data(), count, lanes[0], lanes[1], lanes[2], lanes[3], t0, t1);
  items.resize(static_cast<size_t>(count));
  return items;
}

struct RenderSpanCase {
  const char* name;
  RecordSpec record;
  bool sounds;
};

// Record spans are in bars counted from 0, and a bar is 2 s: 1.0 to 1.02 is 0.02 x 2 s = 40 ms,
// under the limit.
TEST_F(TimelineRenderTest, OnlySpansOfAtLeastFiftyMillisecondsInsideTheBarsSound)
{
  // Bar 2 of entry 0 runs from 2 to 4 s; the tone fills most of it.
  AddTone(0, 2.0f, 150, kA4);
  const RenderSpanCase cases[] = {
      {"the whole bar", {0, 0, 1.0f, 2.0f}, true},
      {"40 ms of it", {0, 0, 1.0f, 1.02f}, false},
      {"beyond the source's four bars", {0, 0, 5.0f, 6.0f}, false},
  };
  for (const RenderSpanCase& c : cases) {
    SCOPED_TRACE(c.name);
    BuildTimeline({{0, 2.0f, {c.record}}});
    const std::vector<float> out = Render(0.0f, 2.0f);
    if (c.sounds) {
      EXPECT_GT(Peak(out, 0.0f, 2.0f), 500.0f);
    } else {
      // Exactly zero, since the buffer starts zeroed and a record that is left out adds nothing to
      // it.
      EXPECT_EQ(Peak(out, 0.0f, 2.0f), 0.0f);
    }
  }
}

TEST_F(TimelineRenderTest, AOneBarLoopSoundsTheNoteAtEachBlocksMappedTimeAndNothingBetween)
{
  const uint32_t note = AddTone(0, 0.5f, 50, kA4);
  BuildTimeline({{0, 2.0f, {Bar(0, 1)}}, {0, 2.0f, {Bar(0, 1)}}});
  const std::vector<float> out = Render(0.0f, 4.0f);
  std::vector<float> expected(out.size(), 0.0f);
  // The same tone is expected once per block, at 0.5 s and at 2 + 0.5 = 2.5 s.
  AddReference(expected, 0, 0, note, 0.5f);
  AddReference(expected, 0, 0, note, 2.5f);
  // Shows that the second pass really sounds, so the comparison below is not one of two silent
  // buffers.
  EXPECT_GT(Peak(out, 2.6f, 2.9f), 900.0f);
  // The comparison covers the whole buffer, so a stray sound between the two notes fails as well.
  // The tolerance is 1 against a tone level of 1000.
  EXPECT_LT(LargestDifference(out, expected), 1.0f);
}

TEST_F(TimelineRenderTest, AStretchedBlockPlaysTheNoteAtItsNewLengthAndOwnPitch)
{
  AddTone(0, 0.5f, 50, kA4);
  // The second block lasts twice the bar: the note plays from 3 to 4 s.
  BuildTimeline({{0, 2.0f, {Bar(0, 1)}}, {0, 4.0f, {Bar(0, 1)}}});
  const std::vector<float> out = Render(2.0f, 6.0f);
  // The buffer starts at 2 s, which Peak takes as its origin. The windows stop 50 ms short of the
  // note's edges, clear of its onset and its end.
  EXPECT_EQ(Peak(out, 2.0f, 2.95f, 2.0f), 0.0f);
  EXPECT_GT(Peak(out, 3.05f, 3.95f, 2.0f), 900.0f);
  EXPECT_LT(Peak(out, 4.05f, 6.0f, 2.0f), 1.0f);
  // FrequencyOf has no origin: 1.1 to 1.9 s in the buffer is 3.1 to 3.9 s of the timeline.
  // Doubling the length must leave the pitch at 440 Hz.
  EXPECT_NEAR(FrequencyOf(out, 1.1f, 1.9f), 440.0f, 1.0f);
}

// The first tone lies half a second on each side of the bar line and stays with its first block;
// the second has 0.2 s before it and 0.8 s after. Either way one block alone must place it, or it
// would sound twice.
TEST_F(TimelineRenderTest, ANoteHeldAcrossABlockEdgeSoundsOnceWhicheverBuffersCoverIt)
{
  struct HeldCase {
    const char* name;
    float start;  // seconds; the bar line is at 2 s
    int32_t frames;
  };
  const HeldCase cases[] = {
      {"placed with the block it starts in", 1.5f, 100},
      {"placed with the next block, where it mostly sounds", 1.8f, 100},
  };
  for (const HeldCase& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(WVSetNumNotes(static_cast<uint32_t>(RipTrack(0)), 0, 0));
    const uint32_t note = AddTone(0, c.start, c.frames, kA4);
    BuildTimeline({{0, 2.0f, {Bar(0, 1)}}, {0, 2.0f, {Bar(0, 2)}}});
    std::vector<float> pieces;
    // Sixteen buffers of a quarter second, a step that floats add up exactly, so the pieces join
    // without a gap or an overlap.
    for (float t = 0.0f; t < 4.0f; t += 0.25f) {
      const std::vector<float> piece = Render(t, t + 0.25f);
      pieces.insert(pieces.end(), piece.begin(), piece.end());
    }
    std::vector<float> expected(pieces.size(), 0.0f);
    AddReference(expected, 0, 0, note, c.start);
    // The joined pieces must equal one unbroken rendering, so a restart or a jump in phase at a
    // buffer's edge shows up here.
    EXPECT_LT(LargestDifference(pieces, expected), 1.0f);
  }
}

// Pitch 66 has class 66 mod 12 = 6. With G masked out too, F is the only class left one semitone
// away; otherwise F and G would be equally near.
TEST_F(TimelineRenderTest, AKeyMaskKeepsOutOrBendsTheNotesOfMissingPitchClasses)
{
  AddTone(0, 0.2f, 150, 66.0f);  // F sharp
  TimelineEffect transition;
  transition.pitchClassMask = 0x0FFF & ~(1u << 6) & ~(1u << 7);  // neither F sharp nor G
  BuildTimeline({{0, 2.0f, {Bar(0, 1, transition)}}});

  // The switch decides what a mask does: off, the note is dropped; on, it is kept and bent. The
  // fixture puts the saved value back.
  MixAdjustPitches = false;
  EXPECT_EQ(Peak(Render(0.0f, 2.0f), 0.0f, 2.0f), 0.0f);

  MixAdjustPitches = true;
  const std::vector<TimelinePlayItem> items = Collect(0.0f, 2.0f);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].pitchClassMask, transition.pitchClassMask);
  const std::vector<float> out = Render(0.0f, 2.0f);
  // F is pitch 65, four semitones below A: 440 x 2^(-4/12) = 349.23 Hz.
  EXPECT_NEAR(FrequencyOf(out, 0.4f, 1.5f), 349.23f, 2.0f) << "bent to F, the nearest pitch class left";
}

TEST_F(TimelineRenderTest, PercussionAndAFullMaskCarryNoMask)
{
  AddTone(0, 0.2f, 50, 60.0f, 1000.0f, 1, true);
  AddTone(0, 0.3f, 50, 61.0f);
  AddTone(1, 0.4f, 50, 62.0f);
  TimelineEffect transition;
  // Clears only bit 1, the class of pitch 61.
  transition.pitchClassMask = 0x0FFF & ~(1u << 1);
  BuildTimeline({{0, 2.0f, {Bar(0, 1, transition), Bar(1, 1)}}});
  MixAdjustPitches = false;
  const std::vector<TimelinePlayItem> items = Collect(0.0f, 2.0f);
  ASSERT_EQ(items.size(), 2u) << "the C sharp is kept out, the percussion note is not";
  // 0 means that no mask applies: one note is percussion, the other comes from a record without a
  // transition.
  for (const TimelinePlayItem& item : items) EXPECT_EQ(item.pitchClassMask, 0) << "pitch " << int{item.pitch};
}

// Sorting has to be stable: 3000 is shared by notes 1 and 3 and 1000 by notes 2 and 4, which gives
// 1, 3, 2, 4, 0.
TEST_F(TimelineRenderTest, ItemsComeLoudestFirstAndTheBudgetKeepsTheLoudest)
{
  // Five one-harmonic tones, the levels out of order; two pairs share a
  // level, and keep their note order among themselves.
  const float levels[] = {100.0f, 3000.0f, 1000.0f, 3000.0f, 1000.0f};
  std::vector<uint32_t> notes;
  for (int32_t i = 0; i < 5; ++i) notes.push_back(AddTone(0, 0.1f + 0.01f * i, 80, 60.0f + 3.0f * i, levels[i]));
  BuildTimeline({{0, 2.0f, {Bar(0, 1)}}});

  const std::vector<TimelinePlayItem> items = Collect(0.0f, 1.0f);
  std::vector<int32_t> order;
  for (const TimelinePlayItem& item : items) order.push_back(item.note);
  EXPECT_EQ(order, (std::vector<int32_t>{1, 3, 2, 4, 0}));

  // A buffer of 1 s may take 700 ms; every clock reading moves 300 ms on, so
  // three items are rendered.
  ViewMillisecondClock = [] {
    // Readings 300 and 600 ms on are within the 700 ms allowed, 900 is past it. The fixture's
    // TearDown installs a clock that does not advance when read.
    FakeViewClock::AdvanceMs(300);
    return FakeViewClock::Milliseconds();
  };
  const std::vector<float> out = Render(0.0f, 1.0f);
  std::vector<float> expected(out.size(), 0.0f);
  // The loop value is both the note's index and the step of its start, so note 3 begins at 0.13 s.
  // Notes 4 and 0 are left out; had they been rendered, the difference would exceed 1.
  for (const int32_t loud : {1, 3, 2}) AddReference(expected, 0, 0, notes[static_cast<size_t>(loud)], 0.1f + 0.01f * loud);
  EXPECT_LT(LargestDifference(out, expected), 1.0f);
}

// The sum of gain and adjustment has to fit a signed byte, so it is held within -128 to 127.
struct RenderLevelCase {
  int8_t gain;
  int32_t adjustmentMode;  // 1 adds, 0 subtracts
  float adjustment;        // dB
  int8_t level;
};

// Held at the limits, -20 - 200 = -220 becomes -128; wrapped to eight bits it would be +36, and 0
// + 200 would be -56.
TEST_F(TimelineRenderTest, ANotesLevelAddsItsVolumeAdjustmentWithoutWrapping)
{
  const RenderLevelCase cases[] = {
      {-30, 0, 100.0f, -128}, {-20, 0, 200.0f, -128}, {-10, 1, 60.0f, 50}, {0, 1, 200.0f, 127}, {-30, 1, 0.0f, -30},
  };
  for (const RenderLevelCase& c : cases) {
    // A new record for each case, so adjustments do not add up from one to the next.
    auto record = BuildHarmonicRecord(RecordCurves(Steady(4, 440.0f)));
    // The last case adds nothing, which tests a record with no adjustment at all.
    if (c.adjustment != 0.0f) {
      ASSERT_TRUE(AddNoteAdjustment(*record, kAdjustVolume, c.adjustmentMode, c.adjustment, 0.0f));
    }
    EXPECT_EQ(TimelineNoteLevel(c.gain, *record), c.level) << int{c.gain} << " dB and " << c.adjustment << " dB";
  }

  // Through the collection: a -20 dB fade on a note turned down by 200 dB
  // is the quietest thing in the buffer, not the loudest.
  const uint32_t note = AddTone(0, 0.2f, 50, kA4);
  ASSERT_TRUE(AddNoteAdjustment(*Note(RipTrack(0), note).analysis, kAdjustVolume, 0, 200.0f, 0.0f));
  TimelineEffect fade;
  // Not 1.0, since a full factor gives 0 dB whatever the kind; 20 x 0.999 = 19.98 rounds to the 20
  // dB wanted.
  fade.factor = 0.999f;
  fade.kind = 1;
  BuildTimeline({{0, 2.0f, {Bar(0, 1, fade)}}});
  const std::vector<TimelinePlayItem> items = Collect(0.0f, 1.0f);
  ASSERT_EQ(items.size(), 1u);
  // The item's gain holds the fade alone; the note's own 200 dB show only in the loudness that
  // orders the items.
  EXPECT_EQ(items[0].gainDb, -20);
  EXPECT_LT(items[0].loudness, 1.0f);
}

// The bar is squeezed a thousandfold, so a frame of 10 us is shorter than a sample, about 22.7 us
// at 44,100 Hz. Only finite output is asked for, not a level.
TEST_F(TimelineRenderTest, AnOutputFrameShorterThanASampleRendersFinitely)
{
  AddTone(0, 0.0f, 150, kA4, 1000.0f, 4);
  // Two seconds of source squeezed into 2 ms: 0.01 s frames become 10 us.
  BuildTimeline({{0, 0.002f, {Bar(0, 1)}}});
  const std::vector<float> out = Render(0.0f, 0.01f);
  for (const float sample : out) ASSERT_TRUE(std::isfinite(sample));
}

TEST_F(TimelineRenderTest, ARenderStoresTheBlocksItCoveredAsTheRenderedPosition)
{
  AddTone(0, 0.2f, 50, kA4);
  BuildTimeline({{0, 2.0f, {Bar(0, 1)}}, {0, 2.0f, {Bar(0, 2)}}, {1, 2.0f, {Bar(0, 3)}}});
  // Rendered for the position it stores, not its samples: 3 s lies in the second block (2 to 4 s)
  // and 5 s in the third (4 to 6 s).
  Render(3.0f, 5.0f);
  MutexHold hold(&TimelinePositionLock);
  EXPECT_EQ(TimelinePosition.renderedLane, 0);
  EXPECT_EQ(TimelinePosition.renderedBlock, 1);
  // The end values are one past the last lane and block covered: the third block is the first of
  // lane 1, hence 2 and 1.
  EXPECT_EQ(TimelinePosition.renderedEndLane, 2);
  EXPECT_EQ(TimelinePosition.renderedEndBlock, 1);
}

}  // namespace
