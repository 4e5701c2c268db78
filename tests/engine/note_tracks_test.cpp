// Note-track records on hand-built track tables: the per-frame slot lists
// and their order, the pans of points and sets, and the point pools.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "engine/band_table.h"
#include "engine/engine_params.h"
#include "engine/note_tracks.h"
#include "block_context_fixture.h"

namespace {

using enginetest::TrackSpec;

struct Slot {
  const NoteTrack* track;
  const NoteTrackPoint* point;
  bool operator==(const Slot&) const = default;
};

std::vector<Slot> ListedSlots(const AnalysisContext& context, int32_t frame) {
  std::vector<Slot> slots;
  for (int32_t i = 0; i < context.frameSlots->counts[frame]; ++i) {
    slots.push_back({context.frameSlots->TracksAt(frame)[i], context.frameSlots->PointsAt(frame)[i]});
  }
  return slots;
}

class NoteTracksTest : public enginetest::BlockContextTest {};

TEST_F(NoteTracksTest, PitchedSlotsAreOrderedByFundamentalSetIdAndHarmonic) {
  MakeContext();
  // In table order: set 7 before set 3 at the same fundamental, harmonics
  // out of order, a lower fundamental last, a band track and a done track.
  AddTrack({.firstFrame = 10, .points = 5, .setId = 7, .harmonic = 2});
  AddTrack({.firstFrame = 10, .points = 5, .setId = 3, .harmonic = 2});
  AddTrack({.firstFrame = 10, .points = 5, .setId = 3, .harmonic = 1});
  AddTrack({.firstFrame = 10, .points = 5, .setId = 7, .harmonic = 1});
  AddTrack({.firstFrame = 12, .points = 5, .setId = 9, .harmonic = 4, .fundamental = 110.0f});
  AddTrack({.firstFrame = 10, .points = 5, .setId = 5, .mode = 4});
  AddTrack({.firstFrame = 10, .points = 5, .setId = 1}).flags |= kTrackDone;
  ListFrameSlots(*context_, false);
  const NoteTrack* t = context_->noteTracks.get();
  const auto slot = [&](int32_t track, int32_t frame) { return Slot{&t[track], &t[track].points[frame - t[track].firstFrame]}; };
  EXPECT_EQ(ListedSlots(*context_, 11), (std::vector<Slot>{slot(2, 11), slot(1, 11), slot(3, 11), slot(0, 11)}));
  EXPECT_EQ(ListedSlots(*context_, 12),
            (std::vector<Slot>{slot(4, 12), slot(2, 12), slot(1, 12), slot(3, 12), slot(0, 12)}));
  EXPECT_TRUE(ListedSlots(*context_, 9).empty());
  EXPECT_EQ(ListedSlots(*context_, 16), (std::vector<Slot>{slot(4, 16)}));

  ListFrameSlots(*context_, true);
  EXPECT_EQ(ListedSlots(*context_, 11), (std::vector<Slot>{slot(5, 11)}));
}

TEST_F(NoteTracksTest, AFrameListsTheFirst1152TracksInTableOrder) {
  MakeContext();
  // Falling fundamentals, so that sorting reverses the table order.
  for (int32_t i = 0; i < 1200; ++i) {
    AddTrack({.firstFrame = 70, .points = 1, .setId = i, .fundamental = 2000.0f - static_cast<float>(i)});
  }
  ListFrameSlots(*context_, false);
  const std::vector<Slot> slots = ListedSlots(*context_, 70);
  ASSERT_EQ(slots.size(), static_cast<size_t>(kFrameSlots));
  for (int32_t i = 0; i < kFrameSlots; ++i) {
    EXPECT_EQ(slots[static_cast<size_t>(i)].track, &context_->noteTracks[kFrameSlots - 1 - i]) << i;
  }
}

// The order as the engine first defined it: adjacent slots swap while the
// earlier one has the higher fundamental, or the same with a higher set id,
// or the same in both with a higher harmonic number, until a pass swaps
// nothing.
std::vector<Slot> BubbleSorted(std::vector<Slot> slots) {
  for (bool swapped = true; swapped;) {
    swapped = false;
    for (size_t i = 0; i + 1 < slots.size(); ++i) {
      const Slot& a = slots[i];
      const Slot& b = slots[i + 1];
      const float fa = a.point->fundamental;
      const float fb = b.point->fundamental;
      const bool after = fa > fb || (fa == fb && a.track->setId > b.track->setId) ||
                         (fa == fb && a.track->setId == b.track->setId &&
                          a.track->harmonicNumber > b.track->harmonicNumber);
      if (after) {
        std::swap(slots[i], slots[i + 1]);
        swapped = true;
      }
    }
  }
  return slots;
}

TEST_F(NoteTracksTest, SortedSlotsMatchTheBubbleSortOnTablesWithManyTies) {
  MakeContext();
  std::mt19937 random(11);
  const auto pick = [&random](int32_t n) { return static_cast<int32_t>(random() % static_cast<uint32_t>(n)); };
  for (int32_t i = 0; i < 400; ++i) {
    NoteTrack& track = AddTrack({.firstFrame = pick(100), .points = 1 + pick(60), .setId = pick(4),
                                 .harmonic = static_cast<uint8_t>(1 + pick(3))});
    // Fundamentals of a few values per point, so that most keys tie.
    for (int32_t j = 0; j < track.pointCount; ++j) track.points[j].fundamental = 100.0f * static_cast<float>(1 + pick(3));
  }
  ListFrameSlots(*context_, false);
  for (int32_t frame = 0; frame < BlockTrackFrames(); ++frame) {
    std::vector<Slot> tableOrder;
    for (int32_t i = 0; i < context_->noteTrackCount; ++i) {
      const NoteTrack& track = context_->noteTracks[i];
      const int32_t point = frame - track.firstFrame;
      if (point >= 0 && point < track.pointCount) tableOrder.push_back({&track, &track.points[point]});
    }
    ASSERT_EQ(ListedSlots(*context_, frame), BubbleSorted(tableOrder)) << "frame " << frame;
  }
}

// A set's pan at a frame: tracks of one set with the given layers at frame
// 20 (one layer each unless stated), in mono or stereo.
struct PanCase {
  std::string name;
  int32_t channels;
  std::vector<std::vector<NoteTrackLayer>> tracks;  // per track, its point's layers
  int16_t pan;
};

NoteTrackLayer Layer(float left, float right, float leftPhase = 0.0f, float rightPhase = 0.0f) {
  return {{leftPhase, rightPhase}, {left, right}, 440.0f, 0.0f};
}

class SetPanTest : public enginetest::BlockContextTest, public ::testing::WithParamInterface<PanCase> {};

TEST_P(SetPanTest, PanOfTheSetAtAFrame) {
  const PanCase& c = GetParam();
  MakeContext(c.channels);
  for (const std::vector<NoteTrackLayer>& layers : c.tracks) {
    NoteTrack& track = AddTrack({.firstFrame = 20, .points = 1, .setId = 5});
    NoteTrackPoint& point = track.points[0];
    std::copy(layers.begin(), layers.end(), point.layers);
    point.layerCount = static_cast<uint8_t>(layers.size());
  }
  // Another set at the frame, all on the right, takes no part.
  NoteTrack& other = AddTrack({.firstFrame = 20, .points = 1, .setId = 6});
  other.points[0].layers[0] = Layer(0, 5000);
  ListFrameSlots(*context_, false);
  AssignSetPans(*context_, 0, BlockTrackFrames());
  for (int32_t i = 0; i + 1 < context_->noteTrackCount; ++i) {
    EXPECT_EQ(context_->noteTracks[i].points[0].pan, c.pan) << "track " << i;
    EXPECT_NE(context_->noteTracks[i].points[0].flags & kPointMeasured, 0);
  }
  EXPECT_EQ(other.points[0].pan, c.channels == 2 ? 32767 : 0);
}

constexpr float kPi = std::numbers::pi_v<float>;

INSTANTIATE_TEST_SUITE_P(
    NoteTracks, SetPanTest,
    ::testing::Values(
        // 3000 / 4000 of the way from left to right.
        PanCase{"OneLayerPanFromItsSides", 2, {{Layer(1000, 3000)}}, 16384},
        PanCase{"MonoPansAreZero", 1, {{Layer(1000, 3000)}}, 0},
        PanCase{"SilentSetKeepsZero", 2, {{Layer(0, 0)}, {Layer(0, 0)}}, 0},
        // The second layer adds on the right only, where it sounds.
        PanCase{"TwoLayersSumWhereTheSecondSounds", 2, {{Layer(1000, 1000), Layer(0, 1000)}}, 10922},
        // Opposite phases cancel on the left.
        PanCase{"LayersAddAsPhasors", 2, {{Layer(1000, 1000, 0, 0), Layer(1000, 1000, kPi, 0)}}, 32767},
        // Only the first four layers count.
        PanCase{"FourLayersAtMost",
                2,
                {{Layer(1000, 1000), Layer(1000, 1000), Layer(1000, 1000), Layer(1000, 1000), Layer(0, 9000)}},
                0},
        // Level-weighted: +16384 and -16384 at equal levels.
        PanCase{"LevelWeightedMean", 2, {{Layer(1000, 3000)}, {Layer(3000, 1000)}}, 0},
        // 32767 and 0 at equal levels: 16383.5 rounds away from zero.
        PanCase{"HalfRoundsAwayFromZero", 2, {{Layer(0, 2000)}, {Layer(1000, 1000)}}, 16384},
        // -1 and 0 at equal levels: -0.5 gives -1.
        PanCase{"MinusHalfGivesMinusOne", 2, {{Layer(32768, 32766)}, {Layer(32767, 32767)}}, -1},
        // A negative level makes the mean overshoot: it is capped.
        PanCase{"CappedAt32767", 2, {{Layer(0, 4000)}, {Layer(-1000, -1000)}}, 32767}),
    [](const ::testing::TestParamInfo<PanCase>& info) { return info.param.name; });

TEST_F(NoteTracksTest, SmoothPanRangeTakesTheLevelWeightedMeanWithinReach) {
  MakeContext();
  NoteTrack& track = AddTrack({.firstFrame = 30, .points = 30});
  track.points[10].pan = 9000;
  // Frames 30 .. 41: the points 0 .. 11 (reach: 4 frames at 44.1 kHz).
  SmoothPanRange(*context_, 30, 42, false);
  for (int32_t j = 0; j < 30; ++j) {
    const int16_t expected = j >= 6 && j <= 11 ? 1000 : 0;
    EXPECT_EQ(track.points[j].pan, expected) << "point " << j;
  }
}

// A set that began at 110 Hz and has sounded at 440 Hz for the last half
// block is judged at 440 Hz, however far back it began: a section's warm-up
// sees only its last frames. A track shorter than that is judged at its
// first point.
TEST_F(NoteTracksTest, ATrackIsJudgedAtItsPitchHalfABlockBack) {
  MakeContext();
  MaxNotesRipOption = 8;  // the judging length follows the pitch
  const int32_t half = FramesPerBlock / 2;
  const int32_t end = 2 * FramesPerBlock;
  for (const int32_t first : {0, FramesPerBlock - 2}) {
    SCOPED_TRACE(first);
    NoteTrack& track = AddTrack({.firstFrame = first, .points = end - first, .fundamental = 440.0f});
    for (int32_t frame = first; frame < end - half - 1; ++frame) track.points[frame - first].fundamental = 110.0f;
    EXPECT_EQ(TrackReferenceFrequency(track, end), 440.0f);
    EXPECT_EQ(TrackReferenceFrequency(track, end - 2), 110.0f);
    EXPECT_EQ(TrackJudgingFrames(track), WVSmoothingFrames(kPitchedMode, 440.0f));
  }
  const NoteTrack& brief = AddTrack({.firstFrame = 40, .points = 5, .fundamental = 330.0f});
  EXPECT_EQ(TrackReferenceFrequency(brief, 44), 330.0f);
  EXPECT_EQ(TrackReferenceFrequency(brief, 200), 330.0f);
  EXPECT_NE(WVSmoothingFrames(kPitchedMode, 110.0f), WVSmoothingFrames(kPitchedMode, 440.0f));
}

TEST_F(NoteTracksTest, PointBuffersComeFromTheRightPoolAndRunOut) {
  MakeContext();
  struct BufferCase {
    int32_t points;
    bool isShort;
  };
  for (const BufferCase c : {BufferCase{32, true}, {1, true}, {33, false}, {0, false}}) {
    NoteTrackPoint* buffer = TakePointBuffer(*context_, c.points);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(IsShortPointBuffer(*context_, buffer), c.isShort) << c.points << " points";
    EXPECT_EQ(IsLongPointBuffer(*context_, buffer), !c.isShort) << c.points << " points";
    EXPECT_EQ(PointBufferCapacity(*context_, buffer), c.isShort ? 32 : 2 * 64 + MainPassLookahead);
    ReleasePointBuffer(*context_, buffer);
  }

  std::vector<NoteTrackPoint*> taken;
  while (NoteTrackPoint* buffer = TakePointBuffer(*context_, 100)) taken.push_back(buffer);
  EXPECT_EQ(taken.size(), static_cast<size_t>(kLongPointBuffers));
  EXPECT_FALSE(HasFreePointBuffers(*context_, 1));
  EXPECT_FALSE(HasFreePointBuffers(*context_, 0));
  ReleasePointBuffer(*context_, taken[7]);
  EXPECT_TRUE(HasFreePointBuffers(*context_, 1));
  EXPECT_FALSE(HasFreePointBuffers(*context_, 2));
  EXPECT_EQ(TakePointBuffer(*context_, 100), taken[7]) << "the first free buffer in order";
}

TEST_F(NoteTracksTest, TracksMoveBetweenPoolsWithTheirPoints) {
  MakeContext();
  NoteTrack& track = AddTrack({.points = 20});
  for (int32_t j = 0; j < 20; ++j) track.points[j].pan = static_cast<int16_t>(j);
  NoteTrackPoint* shortBuffer = track.points;

  ASSERT_TRUE(MoveToLongBuffer(*context_, track));
  EXPECT_TRUE(IsLongPointBuffer(*context_, track.points));
  EXPECT_EQ(track.points[19].pan, 19);
  EXPECT_EQ(TakePointBuffer(*context_, 5), shortBuffer) << "the short buffer was returned";
  NoteTrackPoint* longBuffer = track.points;
  ASSERT_TRUE(MoveToLongBuffer(*context_, track));
  EXPECT_EQ(track.points, longBuffer) << "a track in a long buffer stays";

  ASSERT_TRUE(MoveToShortBuffer(*context_, track));
  EXPECT_TRUE(IsShortPointBuffer(*context_, track.points));
  EXPECT_EQ(track.points[19].pan, 19);
  EXPECT_EQ(TakePointBuffer(*context_, 100), longBuffer) << "the long buffer was returned";

  NoteTrack& longTrack = AddTrack({.points = 33});
  EXPECT_FALSE(MoveToShortBuffer(*context_, longTrack));
  EXPECT_TRUE(IsLongPointBuffer(*context_, longTrack.points));
}

}  // namespace
