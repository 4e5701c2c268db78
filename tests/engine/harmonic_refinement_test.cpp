// The refinement passes on hand-built slot tables: the trim of high
// harmonics, the order and trim of layers, a directed move on an octave,
// and over many random tables that the passes only move amplitude.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "engine/analysis_context.h"
#include "engine/engine_params.h"
#include "engine/harmonic_refinement.h"
#include "engine/note_tracks.h"
#include "engine/set_overlap.h"
#include "block_context_fixture.h"

namespace enginetest {
namespace {

class RefinementTest : public BlockContextTest {
 protected:
  int32_t F0() const { return context_->job.firstFrame; }
  int32_t F1() const { return context_->job.endFrame; }
  int32_t PassEnd() const { return F1() + MainPassLookahead; }

  // A set of `harmonics` tracks over the frames first .. first + points - 1,
  // harmonic k at level / k on both sides.
  std::vector<NoteTrack*> AddSet(int32_t setId, float fundamental, int32_t harmonics, float level, int32_t first,
                                 int32_t points) {
    std::vector<NoteTrack*> set;
    for (int32_t k = 1; k <= harmonics; ++k) {
      set.push_back(&AddTrack({first, points, setId, static_cast<uint8_t>(k), fundamental, level / k}));
    }
    return set;
  }

  static void SetSides(NoteTrack& track, int32_t layer, float left, float right) {
    for (int32_t j = 0; j < track.pointCount; ++j) {
      track.points[j].layers[layer].amplitude[0] = left;
      track.points[j].layers[layer].amplitude[1] = right;
    }
  }

  static double LayerSum(const NoteTrackPoint& point, int32_t side) { return SideLevelSums(point)[side]; }
};

// --- High harmonics -------------------------------------------------------------------------

TEST_F(RefinementTest, Harmonic17IsCutToTheModelOnBothSidesFrom3000Hz) {
  struct TrimCase {
    float fundamental;
    bool cut;
  };
  MakeContext(2);
  for (const TrimCase& c : {TrimCase{2999.0f / 17.0f, false}, TrimCase{3000.5f / 17.0f, true}}) {
    SCOPED_TRACE(c.fundamental * 17.0f);
    context_->noteTrackCount = 0;
    FreeAllPointBuffers(*context_);
    std::vector<NoteTrack*> set = AddSet(1, c.fundamental, 17, 8000.0f, F0(), 8);
    SetSides(*set[16], 0, 4000.0f, 3000.0f);
    ListFrameSlots(*context_, false);
    const FrameSlots slots = SlotsAt(*context_->frameSlots, F0() + 2);
    std::array<double, kSetHarmonics> model[2];
    for (int32_t side = 0; side < 2; ++side) {
      FitSetModel(SetSideLevels(slots, {0, 16}, side), c.fundamental, model[side].data());
    }
    ASSERT_LT(model[1][16], 3000.0);
    TrimHighHarmonics(*context_, F0(), F1());
    const NoteTrackPoint& point = set[16]->points[2];
    EXPECT_NEAR(LayerSum(point, 0), c.cut ? model[0][16] : 4000.0, 0.01);
    EXPECT_NEAR(LayerSum(point, 1), c.cut ? model[1][16] : 3000.0, 0.01);
    // Nothing else changes.
    EXPECT_FLOAT_EQ(PointLevel(set[15]->points[2], 0), 500.0f);
  }
}

// --- Layers -----------------------------------------------------------------------------------

TEST_F(RefinementTest, LayersAreSortedByLevelAndTrimmedBelow35DbAndToFive) {
  struct LayerCase {
    std::vector<float> before;
    std::vector<float> after;
  };
  const LayerCase cases[] = {
      {{100.0f, 1000.0f, 300.0f}, {1000.0f, 300.0f, 100.0f}},
      {{1000.0f, 15.85f}, {1000.0f}},  // 36 dB below
      {{1000.0f, 18.0f}, {1000.0f, 18.0f}},  // 34.9 dB below
      {{400.0f, 500.0f, 600.0f, 700.0f, 800.0f, 900.0f, 1000.0f}, {1000.0f, 900.0f, 800.0f, 700.0f, 600.0f}},
      {{0.5f, 0.8f}, {0.8f}},  // never a layer of level 1 or less
  };
  MakeContext();
  for (const LayerCase& c : cases) {
    context_->noteTrackCount = 0;
    FreeAllPointBuffers(*context_);
    NoteTrack& track = AddTrack({F0(), 4, 1, 1, 220.0f});
    NoteTrackPoint& point = track.points[1];
    point.layerCount = static_cast<uint8_t>(c.before.size());
    for (size_t l = 0; l < c.before.size(); ++l) point.layers[l].amplitude[0] = c.before[l];
    ListFrameSlots(*context_, false);
    SortAndTrimLayers(*context_, F0(), F1());
    std::vector<float> after;
    for (int32_t l = 0; l < point.layerCount; ++l) after.push_back(point.layers[l].amplitude[0]);
    EXPECT_EQ(after, c.after);
  }
}

// --- An octave ----------------------------------------------------------------------------------

TEST_F(RefinementTest, TheUpperNoteOfAnOctaveGetsBackWhatTheLowerOneHeldOfItsFundamental) {
  MakeContext();
  std::vector<NoteTrack*> low = AddSet(1, 220.0f, 8, 8000.0f, 0, PassEnd());
  std::vector<NoteTrack*> high = AddSet(2, 440.0f, 4, 6500.0f, 0, PassEnd());
  // Of the upper fundamental's 6500 the lower set measured all but 500.
  constexpr float kPlanted = 6000.0f;
  SetSides(*low[1], 0, 4000.0f + kPlanted, 4000.0f + kPlanted);
  SetSides(*high[0], 0, 6500.0f - kPlanted, 6500.0f - kPlanted);
  RefineHarmonicTables(*context_, F0(), F1());
  // The first frames' windows reach back into frames this block does not
  // refine, where the upper set still lacks its fundamental.
  for (int32_t frame = F0() + FramesForSeconds(0.025); frame < F1(); ++frame) {
    SCOPED_TRACE(frame);
    const double gained = LayerSum(high[0]->points[frame], 0) - (6500.0 - kPlanted);
    EXPECT_NEAR(20.0 * std::log10(gained / kPlanted), 0.0, 1.0);
    EXPECT_NEAR(20.0 * std::log10(LayerSum(low[1]->points[frame], 0) / 4000.0), 0.0, 1.0);
  }
}

// --- Two receivers -------------------------------------------------------------------------------

// The giving set's share terms are kept over the sets that overlap its
// partial only until a move from it: the second of two near-unison
// receivers must see the giver as the first move left it, holding no more
// than its own share, and take nothing. Terms kept past the move would hand
// it the giver's whole rest.
TEST_F(RefinementTest, TheSecondOfTwoNearUnisonReceiversSeesTheGiverAsTheFirstMoveLeftIt) {
  MakeContext();
  std::vector<NoteTrack*> giver = AddSet(1, 220.0f, 8, 8000.0f, 0, PassEnd());
  std::vector<NoteTrack*> first = AddSet(2, 440.0f, 4, 3000.0f, 0, PassEnd());
  std::vector<NoteTrack*> second = AddSet(3, 443.0f, 4, 3000.0f, 0, PassEnd());
  SetSides(*giver[1], 0, 12000.0f, 12000.0f);
  SetSides(*first[0], 0, 500.0f, 500.0f);
  SetSides(*second[0], 0, 500.0f, 500.0f);
  ListFrameSlots(*context_, false);
  RedistributeShortWindow(*context_, F0(), F1(), true);
  for (int32_t frame = F0() + FramesForSeconds(0.025); frame < F1() - FramesForSeconds(0.025); ++frame) {
    SCOPED_TRACE(frame);
    EXPECT_GT(LayerSum(giver[1]->points[frame], 0), 1500.0);
    EXPECT_FLOAT_EQ(static_cast<float>(LayerSum(second[0]->points[frame], 0)), 500.0f);
  }
}

// --- Random tables ----------------------------------------------------------------------------

class RandomTableTest : public RefinementTest, public testing::WithParamInterface<int32_t> {
 protected:
  // Sets on a few related fundamentals (octaves, fifths, near-unisons)
  // over random frame spans, 1-3 layers per point of random level, phase
  // and a slightly wandering frequency.
  void BuildRandomTable(uint32_t seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    const float base = 110.0f + 200.0f * unit(random);
    const float ratios[] = {1.0f, 1.5f, 2.0f, 3.0f, 2.02f, 4.0f};
    const int32_t sets = 3 + static_cast<int32_t>(random() % 4);
    for (int32_t s = 0; s < sets; ++s) {
      const float fundamental = base * ratios[random() % 6];
      const int32_t first = static_cast<int32_t>(random() % static_cast<uint32_t>(F1()));
      const int32_t points = 1 + static_cast<int32_t>(random() % static_cast<uint32_t>(PassEnd() - first));
      const int32_t harmonics = 2 + static_cast<int32_t>(random() % 10);
      for (int32_t k = 1; k <= harmonics; ++k) {
        NoteTrack& track = AddTrack({first, points, s + 1, static_cast<uint8_t>(k), fundamental, 0.0f});
        for (int32_t j = 0; j < points; ++j) {
          NoteTrackPoint& point = track.points[j];
          point.fundamental = fundamental * (1.0f + 0.004f * (unit(random) - 0.5f));
          point.layerCount = static_cast<uint8_t>(1 + random() % 3);
          for (int32_t l = 0; l < point.layerCount; ++l) {
            NoteTrackLayer& layer = point.layers[l];
            const float left = 6000.0f / static_cast<float>(k) * unit(random) * unit(random);
            const float right = SideCount() == 2 ? 6000.0f / static_cast<float>(k) * unit(random) : left;
            const float phase = 6.28f * unit(random);
            layer = {{phase, SideCount() == 2 ? 6.28f * unit(random) : phase},
                     {left, right},
                     point.fundamental * static_cast<float>(k) * (1.0f + 0.002f * (unit(random) - 0.5f)),
                     0.0f};
          }
        }
      }
    }
  }

  // Per frame and side, the amplitude of every point of the table.
  std::vector<std::array<double, 2>> FrameTotals() const {
    std::vector<std::array<double, 2>> totals(static_cast<size_t>(PassEnd()), {0.0, 0.0});
    for (int32_t t = 0; t < context_->noteTrackCount; ++t) {
      const NoteTrack& track = context_->noteTracks[t];
      for (int32_t j = 0; j < track.pointCount; ++j) {
        const std::array<double, 2> sums = SideLevelSums(track.points[j]);
        totals[static_cast<size_t>(track.firstFrame + j)][0] += sums[0];
        totals[static_cast<size_t>(track.firstFrame + j)][1] += sums[1];
      }
    }
    return totals;
  }

  // No amplitude below 0 and no point above `layers` layers.
  void ExpectSoundPoints(int32_t layers) const {
    for (int32_t t = 0; t < context_->noteTrackCount; ++t) {
      const NoteTrack& track = context_->noteTracks[t];
      for (int32_t j = 0; j < track.pointCount; ++j) {
        const NoteTrackPoint& point = track.points[j];
        ASSERT_LE(point.layerCount, layers);
        for (int32_t l = 0; l < point.layerCount; ++l) {
          ASSERT_GE(point.layers[l].amplitude[0], 0.0f);
          ASSERT_GE(point.layers[l].amplitude[1], 0.0f);
        }
      }
    }
  }

  // Per frame and side, the total is what it was, less at most what the
  // removal of nearly empty layers (each below 1) takes: one per point.
  void ExpectSameTotals(const std::vector<std::array<double, 2>>& before) const {
    const std::vector<std::array<double, 2>> after = FrameTotals();
    std::vector<int32_t> points(before.size(), 0);
    for (int32_t t = 0; t < context_->noteTrackCount; ++t) {
      const NoteTrack& track = context_->noteTracks[t];
      for (int32_t j = 0; j < track.pointCount; ++j) ++points[static_cast<size_t>(track.firstFrame + j)];
    }
    for (size_t f = 0; f < before.size(); ++f) {
      for (size_t side = 0; side < 2; ++side) {
        const double rounding = 1e-5 * before[f][side] + 0.01;
        ASSERT_LE(after[f][side], before[f][side] + rounding) << "frame " << f;
        ASSERT_GE(after[f][side], before[f][side] - rounding - points[f]) << "frame " << f;
      }
    }
  }
};

TEST_P(RandomTableTest, ThePassesOnlyMoveAmplitudeAndLeaveFewOrderedLayers) {
  MakeContext(GetParam() % 2 == 0 ? 1 : 2);
  BuildRandomTable(static_cast<uint32_t>(GetParam()));
  ListFrameSlots(*context_, false);
  std::vector<std::array<double, 2>> totals = FrameTotals();

  const ShortWindowRounds rounds = RedistributeShortWindow(*context_, F0(), F1(), false);
  ExpectSameTotals(totals);
  ExpectSoundPoints(6);
  const double thresholds[] = {64.0, 16.0, 1.0, 1.0, 1.0, 1.0};
  for (int32_t r = 0; r < rounds.count; ++r) {
    if (rounds.moved[r] > 0.0) {
      EXPECT_GE(rounds.smallestMove[r], thresholds[r]) << "round " << r + 1;
    }
    // A round from the third on that moved little was the last.
    if (r >= 2 && r + 1 < rounds.count) {
      EXPECT_GE(rounds.moved[r], 256.0) << "round " << r + 1;
    }
  }
  if (rounds.count < kMaxShortWindowRounds) {
    EXPECT_LT(rounds.moved[rounds.count - 1], 256.0);
  }

  ListFrameSlots(*context_, false);
  totals = FrameTotals();
  RedistributeAgainstModel(*context_, F0(), F1());
  ExpectSameTotals(totals);
  ExpectSoundPoints(9);
  RedistributeLongWindow(*context_, F0(), F1());
  ExpectSameTotals(totals);
  ExpectSoundPoints(9);

  TrimHighHarmonics(*context_, F0(), F1());
  SortAndTrimLayers(*context_, F0(), F1());
  const std::vector<std::array<double, 2>> trimmed = FrameTotals();
  for (size_t f = 0; f < totals.size(); ++f) {
    EXPECT_LE(trimmed[f][0], totals[f][0] * (1.0 + 1e-5) + 0.01);
    EXPECT_LE(trimmed[f][1], totals[f][1] * (1.0 + 1e-5) + 0.01);
  }
  const FrameSlotTable& table = *context_->frameSlots;
  for (int32_t frame = F0(); frame < F1(); ++frame) {
    const FrameSlots slots = SlotsAt(table, frame);
    for (int32_t slot = 0; slot < slots.count; ++slot) {
      const NoteTrackPoint& point = *slots.points[slot];
      ASSERT_LE(point.layerCount, 5);
      for (int32_t l = 1; l < point.layerCount; ++l) ASSERT_LE(PointLevel(point, l), PointLevel(point, l - 1));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Seeds, RandomTableTest, testing::Range(1, 25));

}  // namespace
}  // namespace enginetest
