// The overlap measures and layer moves between harmonic sets, on hand-built
// slot tables: the search for overlapping sets, the choice of a layer, the
// room a receiving point has, the prepending of a set that starts a frame
// late, and the joining of the sides.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "engine/analysis_context.h"
#include "engine/engine_params.h"
#include "engine/note_tracks.h"
#include "engine/set_overlap.h"
#include "block_context_fixture.h"

namespace enginetest {
namespace {

class SetOverlapTest : public BlockContextTest {
 protected:
  int32_t F0() const { return context_->job.firstFrame; }

  FrameSlots Slots(int32_t frame) const { return SlotsAt(*context_->frameSlots, frame); }

  int32_t SlotOf(int32_t frame, const NoteTrack& track) const {
    const FrameSlots slots = Slots(frame);
    for (int32_t slot = 0; slot < slots.count; ++slot) {
      if (slots.tracks[slot] == &track) return slot;
    }
    return -1;
  }

  static void SetLayers(NoteTrackPoint& point, const std::vector<float>& amplitudes, float frequency) {
    point.layerCount = static_cast<uint8_t>(amplitudes.size());
    for (size_t l = 0; l < amplitudes.size(); ++l) {
      point.layers[l] = {{0.5f, 0.5f}, {amplitudes[l], amplitudes[l]}, frequency, frequency};
    }
  }
};

// --- Overlapping sets -----------------------------------------------------------------

struct OverlapCase {
  const char* name;
  float otherFundamental;  // of the other set, whose harmonic `otherHarmonic` is sought
  uint8_t otherHarmonic;
  bool found;
  double share;
};

class FindOverlapTest : public SetOverlapTest, public testing::WithParamInterface<OverlapCase> {};

// The partial sought is harmonic 2 of a 220 Hz set (440 Hz, note 69): its
// reach is 1.5 semitones.
TEST_P(FindOverlapTest, SharesByTheGapBetweenThePitchRanges) {
  const OverlapCase& c = GetParam();
  MakeContext();
  const NoteTrack& sought = AddTrack({F0(), 20, 1, 2, 220.0f});
  AddTrack({F0(), 20, 2, c.otherHarmonic, c.otherFundamental});
  ListFrameSlots(*context_, false);
  const int32_t frame = F0() + 10;
  const PitchRange range = PartialPitchRange(frame, sought);
  int32_t cursor = -1;
  const OverlapHit hit = FindOverlappingSet(Slots(frame), frame, sought, cursor, range.lowSemitones,
                                            range.highSemitones);
  EXPECT_EQ(hit.found, c.found);
  if (c.found) {
    EXPECT_NEAR(hit.share, c.share, 1e-4);
  }
}

const double kHalfReachUp = std::pow(2.0, 0.75 / 12.0);

INSTANTIATE_TEST_SUITE_P(
    Cases, FindOverlapTest,
    testing::Values(OverlapCase{"SamePitch", 440.0f, 1, true, 1.0},
                    OverlapCase{"HalfTheReachAbove", static_cast<float>(440.0 * kHalfReachUp), 1, true, 0.5},
                    OverlapCase{"HalfTheReachBelow", static_cast<float>(440.0 / kHalfReachUp), 1, true, 0.5},
                    OverlapCase{"BeyondTheReachAbove", static_cast<float>(440.0 * std::pow(2.0, 1.6 / 12.0)), 1,
                                false, 0.0},
                    OverlapCase{"AHigherHarmonicNumber", 440.0f / 3.0f, 3, false, 0.0},
                    OverlapCase{"ASetNotAbove", 220.0f, 2, false, 0.0}),
    [](const testing::TestParamInfo<OverlapCase>& info) { return info.param.name; });

// A low partial reaches far: harmonic 3 of a set just above lies within
// the reach of harmonic 2 of a 20 Hz set, yet only a harmonic number not
// above the sought one counts.
TEST_F(SetOverlapTest, AHigherHarmonicWithinTheReachIsNotFound) {
  MakeContext();
  for (const auto& [harmonic, found] : {std::pair{uint8_t{2}, true}, std::pair{uint8_t{3}, false}}) {
    SCOPED_TRACE(static_cast<int>(harmonic));
    context_->noteTrackCount = 0;
    FreeAllPointBuffers(*context_);
    const NoteTrack& sought = AddTrack({F0(), 20, 1, 2, 20.0f});
    AddTrack({F0(), 20, 2, harmonic, 26.0f});
    ListFrameSlots(*context_, false);
    const PitchRange range = PartialPitchRange(F0(), sought);
    int32_t cursor = -1;
    EXPECT_EQ(FindOverlappingSet(Slots(F0()), F0(), sought, cursor, range.lowSemitones, range.highSemitones).found,
              found);
  }
}

TEST_F(SetOverlapTest, ASet48AndAHalfTimesHigherEndsTheSearch) {
  MakeContext();
  // Harmonic 48 of a 100 Hz set at 4800 Hz; sets at 48.4 and 48.5 times its
  // fundamental lie within its reach.
  for (const auto& [ratio, found] : {std::pair{48.4f, true}, std::pair{48.5f, false}}) {
    SCOPED_TRACE(ratio);
    context_->noteTrackCount = 0;
    FreeAllPointBuffers(*context_);
    const NoteTrack& sought = AddTrack({F0(), 20, 1, 48, 100.0f});
    AddTrack({F0(), 20, 2, 1, 100.0f * ratio});
    ListFrameSlots(*context_, false);
    const PitchRange range = PartialPitchRange(F0(), sought);
    int32_t cursor = -1;
    EXPECT_EQ(FindOverlappingSet(Slots(F0()), F0(), sought, cursor, range.lowSemitones, range.highSemitones).found,
              found);
  }
}

TEST_F(SetOverlapTest, TheSearchSkipsItsOwnSetAndGoesOnAfterEachHit) {
  MakeContext();
  const NoteTrack& sought = AddTrack({F0(), 20, 1, 2, 220.0f});
  AddTrack({F0(), 20, 1, 1, 220.0f});
  const NoteTrack& first = AddTrack({F0(), 20, 2, 1, 440.0f});
  const NoteTrack& second = AddTrack({F0(), 20, 3, 1, 441.0f});
  ListFrameSlots(*context_, false);
  const FrameSlots slots = Slots(F0());
  const PitchRange range = PartialPitchRange(F0(), sought);
  int32_t cursor = -1;
  std::vector<const NoteTrack*> hits;
  while (FindOverlappingSet(slots, F0(), sought, cursor, range.lowSemitones, range.highSemitones).found) {
    hits.push_back(slots.tracks[cursor]);
  }
  EXPECT_EQ(hits, (std::vector<const NoteTrack*>{&first, &second}));
}

// A pass keeps the slots' pitch ranges; the next pass must see fundamentals
// changed in between, not the ranges the last one kept.
TEST_F(SetOverlapTest, EachPassKeepingPitchRangesSeesTheFundamentalsAsTheyAreNow) {
  MakeContext();
  const NoteTrack& sought = AddTrack({F0(), 20, 1, 2, 220.0f});
  NoteTrack& other = AddTrack({F0(), 20, 2, 1, 440.0f});
  ListFrameSlots(*context_, false);
  const int32_t frame = F0() + 10;
  const PitchRange range = PartialPitchRange(frame, sought);
  const auto found = [&] {
    int32_t cursor = -1;
    return FindOverlappingSet(Slots(frame), frame, sought, cursor, range.lowSemitones, range.highSemitones).found;
  };
  {
    const PitchRangeKeeping keeping(*context_->frameSlots);
    EXPECT_TRUE(found());
    EXPECT_TRUE(found());  // from the kept range
  }
  for (int32_t j = 0; j < other.pointCount; ++j) other.points[j].fundamental = 600.0f;
  EXPECT_FALSE(found());
  const PitchRangeKeeping next(*context_->frameSlots);
  EXPECT_FALSE(found());
}

// The spread is kept beside the range, each under its own stamp: a range
// kept first leaves the spread still to be worked out, and the next pass
// sees the fundamentals as they are then.
TEST_F(SetOverlapTest, EachPassKeepingPitchSpreadsSeesTheFundamentalsAsTheyAreNow) {
  MakeContext();
  const NoteTrack& sought = AddTrack({F0(), 20, 1, 2, 220.0f});
  NoteTrack& other = AddTrack({F0(), 20, 2, 1, 440.0f});
  other.points[9].fundamental = 466.0f;
  ListFrameSlots(*context_, false);
  const int32_t frame = F0() + 10;
  const int32_t slot = SlotOf(frame, other);
  const double wandering = PitchSpread(frame, other);
  ASSERT_GT(wandering, 0.0);
  {
    const PitchRangeKeeping keeping(*context_->frameSlots);
    int32_t cursor = -1;
    const PitchRange range = PartialPitchRange(frame, sought);
    ASSERT_TRUE(FindOverlappingSet(Slots(frame), frame, sought, cursor, range.lowSemitones, range.highSemitones).found);
    EXPECT_EQ(SlotPitchSpread(Slots(frame), frame, slot), wandering);
    EXPECT_EQ(SlotPitchSpread(Slots(frame), frame, slot), wandering);  // kept
  }
  for (int32_t j = 0; j < other.pointCount; ++j) other.points[j].fundamental = 440.0f;
  const PitchRangeKeeping next(*context_->frameSlots);
  EXPECT_EQ(SlotPitchSpread(Slots(frame), frame, slot), 0.0);
}

// A pass keeps each slot's set; the next pass sees the slots listed anew.
TEST_F(SetOverlapTest, EachPassKeepingSetSlotsSeesTheListingAsItIsNow) {
  MakeContext();
  AddTrack({F0(), 20, 1, 1, 220.0f});
  AddTrack({F0(), 20, 1, 2, 220.0f});
  NoteTrack& joining = AddTrack({F0(), 20, 2, 1, 330.0f});
  ListFrameSlots(*context_, false);
  const auto setOfFirstSlot = [&] {
    const SlotRange set = SetSlotRange(Slots(F0()), 0);
    return std::pair{set.first, set.last};
  };
  {
    const PitchRangeKeeping keeping(*context_->frameSlots);
    EXPECT_EQ(setOfFirstSlot(), (std::pair{0, 1}));
    EXPECT_EQ(setOfFirstSlot(), (std::pair{0, 1}));  // kept
  }
  joining.setId = 1;
  ListFrameSlots(*context_, false);
  const PitchRangeKeeping next(*context_->frameSlots);
  EXPECT_EQ(setOfFirstSlot(), (std::pair{0, 2}));
}

// The slots a search from `from` finds overlapping the slot's partial.
std::vector<int32_t> OverlappingSlots(const FrameSlots& slots, int32_t frame, int32_t slot, int32_t from) {
  std::vector<int32_t> found;
  ForEachOverlappingSet(slots, frame, slot, from, [&](int32_t hit, double) { found.push_back(hit); });
  return found;
}

// A set listed below the partial's by its fundamental at the frame can lie
// above it by its reference pitch: only a search of the whole frame finds
// it, so a pass keeps the finds of each search start apart.
TEST_F(SetOverlapTest, APassKeepsTheOverlappingSetsOfEachSearchStartApart) {
  MakeContext();
  const NoteTrack& sought = AddTrack({F0(), 20, 1, 2, 220.0f});
  NoteTrack& listedBelow = AddTrack({F0(), 20, 2, 1, 219.0f});
  listedBelow.points[0].fundamental = 441.0f;  // its reference pitch near its start
  const NoteTrack& above = AddTrack({F0(), 20, 3, 1, 440.0f});
  ListFrameSlots(*context_, false);
  const int32_t frame = F0() + 1;
  const FrameSlots slots = Slots(frame);
  const int32_t slot = SlotOf(frame, sought);
  const std::vector<int32_t> wholeFrame = {SlotOf(frame, listedBelow), SlotOf(frame, above)};
  const std::vector<int32_t> afterOwnSet = {SlotOf(frame, above)};
  ASSERT_EQ(OverlappingSlots(slots, frame, slot, -1), wholeFrame);
  ASSERT_EQ(OverlappingSlots(slots, frame, slot, slot), afterOwnSet);
  const PitchRangeKeeping keeping(*context_->frameSlots);
  for (int32_t pass = 0; pass < 2; ++pass) {  // found, then kept
    EXPECT_EQ(OverlappingSlots(slots, frame, slot, -1), wholeFrame);
    EXPECT_EQ(OverlappingSlots(slots, frame, slot, slot), afterOwnSet);
  }
}

// Where no slot listed up to the partial's set lies above it by its
// reference pitch, the two search starts begin at the same slot and one's
// kept finds serve the other; where one does, the other start searches.
TEST_F(SetOverlapTest, AKeptSearchServesTheOtherStartOnlyWhereBothBeginAtTheSameSlot) {
  MakeContext();
  const NoteTrack& sought = AddTrack({F0(), 20, 1, 2, 220.0f});
  NoteTrack& listedBelow = AddTrack({F0(), 20, 2, 1, 219.0f});
  const NoteTrack& above = AddTrack({F0(), 20, 3, 1, 440.0f});
  ListFrameSlots(*context_, false);
  const int32_t frame = F0() + 1;
  const FrameSlots slots = Slots(frame);
  const int32_t slot = SlotOf(frame, sought);
  {
    const PitchRangeKeeping keeping(*context_->frameSlots);
    EXPECT_EQ(OverlappingSlots(slots, frame, slot, slot), (std::vector<int32_t>{SlotOf(frame, above)}));
    EXPECT_EQ(OverlappingSlots(slots, frame, slot, -1), (std::vector<int32_t>{SlotOf(frame, above)}));
  }
  listedBelow.points[0].fundamental = 441.0f;  // its reference pitch near its start
  const PitchRangeKeeping next(*context_->frameSlots);
  EXPECT_EQ(OverlappingSlots(slots, frame, slot, slot), (std::vector<int32_t>{SlotOf(frame, above)}));
  EXPECT_EQ(OverlappingSlots(slots, frame, slot, -1),
            (std::vector<int32_t>{SlotOf(frame, listedBelow), SlotOf(frame, above)}));
}

// A search of the whole frame passes over the slots listed before the first
// whose reference pitch lies above the partial's set; the next pass sees
// the reference pitches as they are then.
TEST_F(SetOverlapTest, EachPassSeesWhichSlotsListedBelowLieAboveByTheirReferencePitch) {
  MakeContext();
  const NoteTrack& sought = AddTrack({F0(), 20, 1, 2, 220.0f});
  NoteTrack& listedBelow = AddTrack({F0(), 20, 2, 1, 219.0f});
  listedBelow.points[5].fundamental = 441.0f;  // within the partial's reach, yet not above by its reference
  const NoteTrack& above = AddTrack({F0(), 20, 3, 1, 440.0f});
  ListFrameSlots(*context_, false);
  const int32_t frame = F0() + 1;
  const FrameSlots slots = Slots(frame);
  const int32_t slot = SlotOf(frame, sought);
  ASSERT_LT(SlotOf(frame, listedBelow), slot);
  {
    const PitchRangeKeeping keeping(*context_->frameSlots);
    EXPECT_EQ(OverlappingSlots(slots, frame, slot, -1), (std::vector<int32_t>{SlotOf(frame, above)}));
  }
  listedBelow.points[0].fundamental = 441.0f;  // its reference pitch near its start
  const PitchRangeKeeping next(*context_->frameSlots);
  EXPECT_EQ(OverlappingSlots(slots, frame, slot, -1),
            (std::vector<int32_t>{SlotOf(frame, listedBelow), SlotOf(frame, above)}));
}

// A visit that changes fundamentals and takes a new stamp, as a prepended
// point does, makes the kept finds stale: the search goes on afresh.
TEST_F(SetOverlapTest, KeptOverlappingSetsThatAVisitMakesStaleAreSearchedAfresh) {
  MakeContext();
  const NoteTrack& sought = AddTrack({F0(), 20, 1, 2, 220.0f});
  const NoteTrack& first = AddTrack({F0(), 20, 2, 1, 440.0f});
  NoteTrack& second = AddTrack({F0(), 20, 3, 1, 441.0f});
  ListFrameSlots(*context_, false);
  const int32_t frame = F0() + 10;
  const FrameSlots slots = Slots(frame);
  const int32_t slot = SlotOf(frame, sought);
  const PitchRangeKeeping keeping(*context_->frameSlots);
  ASSERT_EQ(OverlappingSlots(slots, frame, slot, slot), (std::vector<int32_t>{slot + 1, slot + 2}));
  std::vector<const NoteTrack*> visited;
  ForEachOverlappingSet(slots, frame, slot, slot, [&](int32_t hit, double) {
    visited.push_back(slots.tracks[hit]);
    if (slots.tracks[hit] != &first) return;
    for (int32_t j = 0; j < second.pointCount; ++j) second.points[j].fundamental = 600.0f;
    const PitchRangeKeeping restamped(*context_->frameSlots);
  });
  EXPECT_EQ(visited, (std::vector<const NoteTrack*>{&first}));
}

TEST_F(SetOverlapTest, ThePitchRangeCoversThePartialWithinAWindowOfPoints) {
  MakeContext();
  NoteTrack& track = AddTrack({F0(), 60, 1, 2, 220.0f});
  const int32_t w = FramesForSeconds(0.15);
  track.points[30 - w].fundamental = 210.0f;       // just inside
  track.points[30 + w + 1].fundamental = 300.0f;   // just outside
  const PitchRange range = PartialPitchRange(F0() + 30, track);
  EXPECT_FLOAT_EQ(range.lowHertz, 420.0f);
  EXPECT_FLOAT_EQ(range.highHertz, 440.0f);
  EXPECT_NEAR(range.highSemitones, 69.0f, 1e-4f);
}

// The fundamental wanders over one or two semitones around A1 (55 Hz, note
// 33, where the width is 2 + 12 / 1.1 semitones); the own point is the
// lowest, the highest or neither.
TEST_F(SetOverlapTest, ThePitchSpreadIsTheWindowsSemitonesAgainstTheOwnPointsWidth) {
  MakeContext();
  const float semitone = std::pow(2.0f, 1.0f / 12.0f);
  struct Case {
    const char* name;
    float before, own, after;
    double spread;
  };
  const double width = 2.0 + 12.0 / 1.1;
  const Case cases[] = {
      {"steady", 55.0f, 55.0f, 55.0f, 0.0},
      {"own lowest", 55.0f * semitone, 55.0f, 55.0f, 1.0 / width},
      {"own highest", 55.0f / semitone, 55.0f, 55.0f / semitone, 1.0 / width},
      {"own between", 55.0f / semitone, 55.0f, 55.0f * semitone, 2.0 / width},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NoteTrack& track = AddTrack({F0(), 20, 1, 1, 55.0f});
    track.points[9].fundamental = c.before;
    track.points[10].fundamental = c.own;
    track.points[11].fundamental = c.after;
    EXPECT_NEAR(PitchSpread(F0() + 10, track), c.spread, 1e-5);
  }
}

// --- Layers ---------------------------------------------------------------------------------

struct PickCase {
  std::vector<float> amplitudes;
  double amount;
  std::vector<int32_t> picks;  // successive picks with the marks kept, ending in -1
};

TEST_F(SetOverlapTest, PickLayerTakesTheWeakestAtOrAboveTheAmountElseTheStrongestBelow) {
  MakeContext();
  const PickCase cases[] = {
      {{50, 200, 100, 100, 20}, 90.0, {2, 3, 1, 0, 4, -1}},
      {{50, 200, 100, 100, 20}, 300.0, {1, 2, 3, 0, 4, -1}},
      {{50, 200, 100, 100, 20}, 20.0, {4, 0, 2, 3, 1, -1}},
      {{}, 10.0, {-1}},
  };
  for (const PickCase& c : cases) {
    SCOPED_TRACE(c.amount);
    NoteTrackPoint point{};
    SetLayers(point, c.amplitudes, 440.0f);
    uint16_t used = 0;
    std::vector<int32_t> picks;
    int32_t layer;
    do {
      layer = PickLayer(point, 0, used, c.amount);
      picks.push_back(layer);
    } while (layer >= 0);
    EXPECT_EQ(picks, c.picks);
  }
}

struct RoomCase {
  int32_t layers;    // strong, unrelated layers the receiver holds
  bool shortWindow;
  double extra;      // what a new layer asks beyond the minimum
};

TEST_F(SetOverlapTest, ANewLayerAsksMoreAsTheReceiversRoomRunsOut) {
  MakeContext();
  const RoomCase cases[] = {
      {2, true, 0.0}, {3, true, 8.0}, {4, true, 128.0}, {5, true, 256.0},
      {5, false, 0.0}, {6, false, 8.0}, {7, false, 128.0}, {8, false, 256.0},
  };
  const double minimum = 16.0;
  for (const RoomCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.layers << " layers, short " << c.shortWindow);
    for (const double amount : {minimum + c.extra - 1.0, minimum + c.extra}) {
      NoteTrackPoint giver{};
      SetLayers(giver, {1000.0f}, 440.0f);
      NoteTrackPoint receiver{};
      // Layers at 0 Hz never continue the giver's phase.
      SetLayers(receiver, std::vector<float>(static_cast<size_t>(c.layers), 500.0f), 0.0f);
      NoteTrackPoint* points[] = {&receiver};
      NoteTrack* tracks[] = {nullptr};
      const LayerMove move =
          MoveLayerShare(receiver, 0, giver, 0, {tracks, points, 1}, 0, amount, minimum, {0, 0}, c.shortWindow);
      const bool accepted = amount >= minimum + c.extra;
      EXPECT_EQ(move.layer, accepted ? c.layers : kMoveRefused) << amount;
      EXPECT_EQ(receiver.layerCount, c.layers + (accepted ? 1 : 0));
    }
  }
  // A full point refuses any amount.
  NoteTrackPoint giver{};
  SetLayers(giver, {1000.0f}, 440.0f);
  NoteTrackPoint receiver{};
  SetLayers(receiver, std::vector<float>(6, 500.0f), 0.0f);
  NoteTrackPoint* points[] = {&receiver};
  NoteTrack* tracks[] = {nullptr};
  EXPECT_EQ(MoveLayerShare(receiver, 0, giver, 0, {tracks, points, 1}, 0, 5000.0, 1.0, {0, 0}, true).layer,
            kMoveRefused);
}

TEST_F(SetOverlapTest, AMoveIntoAnEmptyPointTakesTheGiversLayerAndPan) {
  MakeContext(2);
  NoteTrackPoint giver{};
  SetLayers(giver, {1000.0f}, 440.0f);
  giver.layers[0].phase[1] = 1.25f;
  giver.layers[0].sideFrequency = 441.0f;
  giver.pan = -12000;
  NoteTrackPoint receiver{};
  receiver.pan = 3000;
  NoteTrackPoint* points[] = {&receiver};
  NoteTrack* tracks[] = {nullptr};
  receiver.work[1] = receiver.work[3] = receiver.work[5] = 7.0f;
  const LayerMove move = MoveLayerShare(receiver, 1, giver, 0, {tracks, points, 1}, 0, 300.0, 16.0, {0, 0}, true);
  EXPECT_EQ(move.layer, 0);
  EXPECT_FLOAT_EQ(move.amplitude, 300.0f);
  EXPECT_EQ(receiver.layerCount, 1);
  EXPECT_EQ(receiver.pan, -12000);
  EXPECT_FLOAT_EQ(receiver.layers[0].amplitude[1], 300.0f);
  EXPECT_FLOAT_EQ(receiver.layers[0].phase[1], 1.25f);
  EXPECT_FLOAT_EQ(receiver.layers[0].sideFrequency, 441.0f);
  EXPECT_FLOAT_EQ(receiver.layers[0].amplitude[0], 0.0f);
  // The receiving set's model values of that side are stale now.
  EXPECT_EQ(receiver.work[1], kNotComputed);
  EXPECT_EQ(receiver.work[3], kNotComputed);
  EXPECT_EQ(receiver.work[5], kNotComputed);
}

TEST_F(SetOverlapTest, APhaseContinuousLayerIsMergedByAmplitude) {
  MakeContext();
  NoteTrackPoint giver{};
  SetLayers(giver, {60.0f}, 440.0f);
  giver.layers[0].phase[0] = 0.2f;
  NoteTrackPoint receiver{};
  SetLayers(receiver, {40.0f}, 440.0f);
  receiver.layers[0].phase[0] = 0.27f;
  NoteTrackPoint* points[] = {&receiver};
  NoteTrack* tracks[] = {nullptr};
  const LayerMove move = MoveLayerShare(receiver, 0, giver, 0, {tracks, points, 1}, 0, 60.0, 16.0, {0, 0}, true);
  EXPECT_EQ(move.layer, 0);
  EXPECT_EQ(receiver.layerCount, 1);
  EXPECT_FLOAT_EQ(receiver.layers[0].amplitude[0], 100.0f);
  // The weighted mean of the two angles, the receiver weighing 0.4.
  const double y = std::sin(0.2) * 0.6 + std::sin(0.27) * 0.4;
  const double x = std::cos(0.2) * 0.6 + std::cos(0.27) * 0.4;
  EXPECT_NEAR(receiver.layers[0].phase[0], std::atan2(y, x), 1e-5);
}

// --- A set that starts a frame late ------------------------------------------------------

class ExtendBackwardTest : public SetOverlapTest {
 protected:
  // Set 1 (220 Hz, harmonics 1-2) from F0; set 2 (440 Hz, harmonics 1-2,
  // 32 points: a full short buffer) from `start`. Harmonic 2 of set 1 holds
  // an onset of 400 at start - 1.
  void Build() {
    MakeContext();
    start_ = F0() + 10;
    AddTrack({F0(), 50, 1, 1, 220.0f, 2000.0f});
    giving_ = &AddTrack({F0(), 50, 1, 2, 220.0f, 600.0f});
    giving_->points[start_ - 1 - F0()].layers[0].amplitude[0] = 1000.0f;
    receiving_ = &AddTrack({start_, 32, 2, 1, 440.0f, 1500.0f});
    upper_ = &AddTrack({start_, 32, 2, 2, 440.0f, 700.0f});
    for (int32_t j = 0; j < 32; ++j) receiving_->points[j].matchScore = static_cast<float>(j);
    ListFrameSlots(*context_, false);
  }

  void Extend(double amount = 100.0) {
    ExtendSetBackward(*context_, start_, SlotOf(start_, *giving_), SlotOf(start_, *receiving_), 0, 0, amount, 64.0);
  }

  int32_t start_ = 0;
  NoteTrack* giving_ = nullptr;
  NoteTrack* receiving_ = nullptr;
  NoteTrack* upper_ = nullptr;
};

TEST_F(ExtendBackwardTest, APrependedSetStartsAFrameEarlierAndItsSlotsStillReachTheirPoints) {
  Build();
  Extend();
  EXPECT_EQ(receiving_->firstFrame, start_ - 1);
  EXPECT_EQ(receiving_->pointCount, 33);
  EXPECT_EQ(upper_->firstFrame, start_ - 1);
  EXPECT_TRUE(IsLongPointBuffer(*context_, receiving_->points));
  const NoteTrackPoint& inserted = receiving_->points[0];
  EXPECT_EQ(inserted.flags & kPointInserted, kPointInserted);
  ASSERT_EQ(inserted.layerCount, 1);
  EXPECT_FLOAT_EQ(inserted.layers[0].amplitude[0], 400.0f);
  EXPECT_EQ(upper_->points[0].layerCount, 0);
  EXPECT_EQ(inserted.work[6], kNotComputed);
  // The giver kept what its neighbours hold.
  EXPECT_FLOAT_EQ(giving_->points[start_ - 1 - F0()].layers[0].amplitude[0], 600.0f);
  for (int32_t frame = start_; frame < start_ + 32; ++frame) {
    SCOPED_TRACE(frame);
    const int32_t slot = SlotOf(frame, *receiving_);
    ASSERT_GE(slot, 0);
    EXPECT_EQ(Slots(frame).points[slot], &receiving_->points[frame - receiving_->firstFrame]);
    EXPECT_EQ(Slots(frame).points[slot]->matchScore, static_cast<float>(frame - start_));
  }
  // A second onset goes into the inserted point.
  giving_->points[start_ - 1 - F0()].layers[0].amplitude[0] = 900.0f;
  Extend();
  EXPECT_EQ(receiving_->firstFrame, start_ - 1);
  EXPECT_FLOAT_EQ(receiving_->points[0].layers[0].amplitude[0], 700.0f);
  EXPECT_FLOAT_EQ(giving_->points[start_ - 1 - F0()].layers[0].amplitude[0], 600.0f);
}

TEST_F(ExtendBackwardTest, NothingLeavesTheGiverWhenTheSetCannotGrow) {
  Build();
  while (TakePointBuffer(*context_, 0) != nullptr) {
  }
  Extend();
  EXPECT_EQ(receiving_->firstFrame, start_);
  EXPECT_FLOAT_EQ(giving_->points[start_ - 1 - F0()].layers[0].amplitude[0], 1000.0f);
}

TEST_F(ExtendBackwardTest, AnAmountBelowTheMinimumOrASmallOnsetChangesNothing) {
  Build();
  Extend(63.0);
  EXPECT_EQ(receiving_->firstFrame, start_);
  giving_->points[start_ - 1 - F0()].layers[0].amplitude[0] = 650.0f;
  Extend();
  EXPECT_EQ(receiving_->firstFrame, start_);
  EXPECT_FLOAT_EQ(giving_->points[start_ - 1 - F0()].layers[0].amplitude[0], 650.0f);
}

// The set's window frames found computed under a listing do not cover the
// points a prepending puts before its late tracks.
TEST_F(ExtendBackwardTest, APrependedPointIsComputedInItsSetsWindow) {
  Build();
  // Harmonic 3 of set 2 starts earlier, so the set's window reaches before
  // start_.
  NoteTrack& early = AddTrack({F0(), 50, 2, 3, 440.0f, 9000.0f});
  ListFrameSlots(*context_, false);
  ClearWorkValues(*context_, F0(), F0() + 50);
  const OverlapListing listing(*context_->frameSlots, F0(), F0() + 50);
  const auto excess = [&] {
    SetHarmonicArrays levels;
    SetHarmonicArrays surplus;
    SetHarmonicExcess(*context_, start_, SlotOf(start_, early), levels, surplus, 2, false);
  };
  excess();
  Extend();
  ASSERT_EQ(receiving_->firstFrame, start_ - 1);
  EXPECT_EQ(receiving_->points[0].work[kWorkModelLevel], kNotComputed);
  excess();
  EXPECT_GE(receiving_->points[0].work[kWorkModelLevel], 0.0f);
  EXPECT_GE(receiving_->points[0].work[kWorkOwnShare], 0.0f);
}

// --- Model and overlap levels ----------------------------------------------------------------

TEST_F(SetOverlapTest, TheOverlapLevelComputesThePointsOfOtherFramesFirst) {
  MakeContext();
  AddTrack({F0(), 20, 2, 1, 440.0f, 3000.0f});
  NoteTrack& second = AddTrack({F0(), 20, 2, 2, 440.0f, 800.0f});
  for (int32_t j = 0; j < 20; ++j) second.points[j].layers[0].amplitude[0] = 500.0f + 50.0f * static_cast<float>(j);
  ListFrameSlots(*context_, false);
  ClearWorkValues(*context_, 0, context_->frameSlots->frames);
  const int32_t frame = F0() + 8;
  const double lazy = OverlapLevel(*context_->frameSlots, frame, SlotOf(frame, second), 0, 3);
  double sum = 0.0;
  double weight = 0.0;
  for (int32_t f = frame - 3; f <= frame + 3; ++f) {
    const NoteTrackPoint& point = second.points[f - F0()];
    ASSERT_GE(point.work[kWorkModelExcess], 0.0f);
    sum += point.work[kWorkModelExcess] * point.layers[0].amplitude[0];
    weight += point.layers[0].amplitude[0];
  }
  EXPECT_NEAR(lazy, sum / weight, 1e-3);
  // Harmonic 2 is bounded by harmonic 1 alone: its excess is what it lacks
  // of that.
  EXPECT_NEAR(second.points[8].work[kWorkModelExcess], 3000.0 - 900.0, 1e-3);
}

// Two sets glide through the set's pitch, so its tracks' slots at the
// window's other frames lie above those at its own frame in one case and
// below in the other: the points there are found and computed all the same.
struct CrossingCase {
  const char* name;
  int32_t risingCrosses;   // the frame (from F0) where each glider meets 440 Hz
  int32_t fallingCrosses;
  int32_t ownSlot;         // the second track's slot at the own frame
  int32_t otherSlot;       // ... and at the window's ends
};

class CrossingSetsTest : public SetOverlapTest, public testing::WithParamInterface<CrossingCase> {};

TEST_P(CrossingSetsTest, TheOverlapLevelFindsTheTracksSlotsAtEveryFrame) {
  const CrossingCase& c = GetParam();
  MakeContext();
  AddTrack({F0(), 20, 2, 1, 440.0f, 3000.0f});
  NoteTrack& second = AddTrack({F0(), 20, 2, 2, 440.0f, 800.0f});
  NoteTrack& rising = AddTrack({F0(), 20, 3, 1, 440.0f, 2000.0f});
  NoteTrack& falling = AddTrack({F0(), 20, 4, 1, 440.0f, 2000.0f});
  for (int32_t j = 0; j < 20; ++j) {
    rising.points[j].fundamental = 440.0f + 5.0f * static_cast<float>(j - c.risingCrosses);
    falling.points[j].fundamental = 440.0f - 5.0f * static_cast<float>(j - c.fallingCrosses);
  }
  ListFrameSlots(*context_, false);
  ClearWorkValues(*context_, 0, context_->frameSlots->frames);
  const int32_t frame = F0() + 7;
  ASSERT_EQ(SlotOf(frame, second), c.ownSlot);
  ASSERT_EQ(SlotOf(frame - 4, second), c.otherSlot);
  ASSERT_EQ(SlotOf(frame + 4, second), c.otherSlot);
  const double lazy = OverlapLevel(*context_->frameSlots, frame, c.ownSlot, 0, 4);
  double sum = 0.0;
  double weight = 0.0;
  for (int32_t f = frame - 4; f <= frame + 4; ++f) {
    const NoteTrackPoint& point = second.points[f - F0()];
    ASSERT_GE(point.work[kWorkModelExcess], 0.0f) << "frame " << f - F0();
    sum += point.work[kWorkModelExcess] * point.layers[0].amplitude[0];
    weight += point.layers[0].amplitude[0];
  }
  EXPECT_NEAR(lazy, sum / weight, 1e-3);
}

// A set meeting 440 Hz sorts after set 2 (by set id).
INSTANTIATE_TEST_SUITE_P(Slots, CrossingSetsTest,
                         testing::Values(CrossingCase{"HigherAtTheEnds", 5, 9, 1, 2},
                                         CrossingCase{"LowerAtTheEnds", 9, 5, 3, 2}),
                         [](const testing::TestParamInfo<CrossingCase>& info) { return info.param.name; });

// Clearing the overlap levels near a partial under a listing looks only at
// the slots whose level was computed, and the set's window frames once found
// computed are passed over until a move makes them stale: it must reach a
// level computed again after an earlier clearing, pass over the slots from
// `end` on, and leave every work value as the plain scan does.
TEST_F(SetOverlapTest, ClearingOverlapLevelsUnderAListingMatchesThePlainScan) {
  MakeContext();
  AddTrack({F0(), 20, 2, 1, 220.0f, 3000.0f});
  NoteTrack& loud = AddTrack({F0(), 20, 2, 2, 220.0f, 9000.0f});
  AddTrack({F0(), 20, 3, 1, 440.0f, 2000.0f});
  ListFrameSlots(*context_, false);
  const int32_t frame = F0() + 8;
  const int32_t loudSlot = SlotOf(frame, loud);
  // Each run starts from the same points: the move below changes them.
  std::vector<std::vector<NoteTrackPoint>> before;
  for (int32_t t = 0; t < context_->noteTrackCount; ++t) {
    before.emplace_back(context_->noteTracks[t].points, context_->noteTracks[t].points + 20);
  }
  const auto run = [&](bool listed) {
    for (int32_t t = 0; t < context_->noteTrackCount; ++t) {
      std::copy(before[t].begin(), before[t].end(), context_->noteTracks[t].points);
    }
    ClearWorkValues(*context_, 0, context_->frameSlots->frames);
    std::optional<OverlapListing> listing;
    if (listed) listing.emplace(*context_->frameSlots, F0(), F0() + 20);
    const auto excess = [&] {
      SetHarmonicArrays levels;
      SetHarmonicArrays surplus;
      SetHarmonicExcess(*context_, frame, loudSlot, levels, surplus, 2, false);
    };
    const float& overlap = loud.points[8].work[kWorkOverlapLevel];
    excess();
    EXPECT_GE(overlap, 0.0f);
    ClearOverlapsNear(Slots(frame), Slots(frame).count, 0, 440.0f);
    EXPECT_EQ(overlap, kNotComputed);
    // A move into the set asks its own shares again, though the frame was
    // found computed before.
    const FrameSlots slots = Slots(frame);
    const LayerMove move = MoveLayerShare(*slots.points[loudSlot], 0, *slots.points[loudSlot + 1], 0, slots, loudSlot,
                                          100.0, 1.0, SetSlotRange(slots, loudSlot), true);
    EXPECT_NE(move.layer, kMoveRefused);
    excess();
    EXPECT_GE(overlap, 0.0f);
    ClearOverlapsNear(Slots(frame), loudSlot, 0, 440.0f);
    EXPECT_GE(overlap, 0.0f);
    ClearOverlapsNear(Slots(frame), Slots(frame).count, 0, 440.0f);
    EXPECT_EQ(overlap, kNotComputed);
    std::vector<float> work;
    for (int32_t t = 0; t < context_->noteTrackCount; ++t) {
      for (int32_t j = 0; j < 20; ++j) {
        const float* values = context_->noteTracks[t].points[j].work;
        work.insert(work.end(), values, values + 8);
      }
    }
    return work;
  };
  const std::vector<float> scanned = run(false);
  EXPECT_EQ(run(true), scanned);
}

// A set met again under a listing with a track that joined it must compute
// that track's window points, though the set's other tracks hold the frames.
TEST_F(SetOverlapTest, ASetMetAgainWithAJoinedTrackComputesItsPoints) {
  MakeContext();
  AddTrack({F0(), 20, 2, 1, 220.0f, 3000.0f});
  AddTrack({F0(), 20, 2, 2, 220.0f, 9000.0f});
  NoteTrack& joined = AddTrack({F0() + 10, 10, 2, 3, 220.0f, 9000.0f});
  AddTrack({F0(), 20, 3, 1, 440.0f, 2000.0f});
  ListFrameSlots(*context_, false);
  ClearWorkValues(*context_, F0(), F0() + 20);
  const OverlapListing listing(*context_->frameSlots, F0(), F0() + 20);
  for (const int32_t frame : {F0() + 8, F0() + 10}) {
    SetHarmonicArrays levels;
    SetHarmonicArrays surplus;
    SetHarmonicExcess(*context_, frame, 0, levels, surplus, 2, false);
  }
  for (int32_t j = 0; j < 3; ++j) {
    SCOPED_TRACE(j);
    EXPECT_GE(joined.points[j].work[kWorkModelLevel], 0.0f);
    EXPECT_GE(joined.points[j].work[kWorkOwnShare], 0.0f);
  }
}

// --- Sides ---------------------------------------------------------------------------------------

TEST_F(SetOverlapTest, MergeSidesInMonoCopiesSideZero) {
  MakeContext();
  NoteTrack& track = AddTrack({F0(), 4, 1, 1, 440.0f});
  NoteTrackLayer& layer = track.points[1].layers[0];
  layer = {{0.5f, 1.5f}, {300.0f, 50.0f}, 440.0f, 450.0f};
  MergeSides(*context_, F0(), F0() + 4);
  EXPECT_FLOAT_EQ(layer.amplitude[1], 300.0f);
  EXPECT_FLOAT_EQ(layer.phase[1], 0.5f);
  EXPECT_FLOAT_EQ(layer.frequency, 440.0f);
}

TEST_F(SetOverlapTest, MergeSidesInStereoWeighsTheFrequenciesByTheSides) {
  struct SideCase {
    float amplitudes[2];
    float merged;
  };
  const SideCase cases[] = {{{300.0f, 100.0f}, 442.0f}, {{0.0f, 200.0f}, 448.0f}, {{0.0f, 0.0f}, 440.0f}};
  MakeContext(2);
  NoteTrack& track = AddTrack({F0(), 4, 1, 1, 440.0f});
  for (const SideCase& c : cases) {
    NoteTrackLayer& layer = track.points[1].layers[0];
    layer = {{0.5f, 1.5f}, {c.amplitudes[0], c.amplitudes[1]}, 440.0f, 448.0f};
    MergeSides(*context_, F0(), F0() + 4);
    EXPECT_FLOAT_EQ(layer.frequency, c.merged) << c.amplitudes[0] << " " << c.amplitudes[1];
    EXPECT_FLOAT_EQ(layer.amplitude[1], c.amplitudes[1]);
    EXPECT_FLOAT_EQ(layer.phase[1], 1.5f);
  }
}

}  // namespace
}  // namespace enginetest
