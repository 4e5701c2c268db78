/*
 * Checks the tree that divides a bar into ever smaller parts, where a node can hold a split in two
 * and a split in three side by side. Flag 0 marks the split that belongs to the metre and flag 1
 * the alternative, such as triplets in 4/4. Sizes and positions are worked out from the path of
 * splits between the root and a node. The fixture owns the root, and the nodes below it live until
 * the tree is released or built again.
 */
#include "theory/metrical_tree.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

namespace {

// Each grouping of a node as {split count, flag}, in ascending count.
std::vector<std::pair<int32_t, int32_t>> Groupings(const MetricNode& node)
{
  std::vector<std::pair<int32_t, int32_t>> result;
  for (const auto& [count, split] : node.groupings) result.emplace_back(count, split.flag);
  return result;
}

// The grouping is the split count, 2 or 3, and not a position in the list. A count the node does
// not have throws instead of adding an empty grouping.
MetricNode& Child(MetricNode& node, int32_t grouping, size_t index)
{
  return *node.groupings.at(grouping).children.at(index);
}

using Groups = std::vector<std::pair<int32_t, int32_t>>;

class MetricalTreeTest : public ::testing::Test {
 protected:
  // The root is a member of the fixture, so just the nodes below it are freed here. This also runs
  // on a bare root, as after 5/4.
  void TearDown() override { ReleaseMetricalTree(root); }

  MetricNode& Build(int32_t numerator, int32_t denominator, int32_t resolution = 32)
  {
    BuildMetricalTree(root, TimeSignatureValue(numerator, denominator), resolution);
    return root;
  }

  MetricNode root;
};

TEST_F(MetricalTreeTest, FourFourHasHalvesBeatsAndEighthsWithTheirAlternatives)
{
  Build(4, 4);
  EXPECT_EQ(Groupings(root), (Groups{{2, 0}, {3, 1}}));
  MetricNode& half = Child(root, 2, 1);
  EXPECT_EQ(Groupings(half), (Groups{{2, 0}, {3, 1}}));
  EXPECT_EQ(half.level, 1);
  EXPECT_EQ(half.alternative, 0);
  MetricNode& third = Child(root, 3, 2);
  EXPECT_EQ(Groupings(third), (Groups{{2, 0}})) << "no alternative under an alternative";
  EXPECT_EQ(third.alternative, 1);
  EXPECT_EQ(Groupings(Child(third, 2, 0)), (Groups{{2, 0}}));
  MetricNode& beat = Child(half, 2, 0);
  EXPECT_EQ(Groupings(beat), (Groups{{2, 0}, {3, 1}}));
  EXPECT_TRUE(Child(beat, 3, 2).groupings.empty()) << "the beat parts are the leaves";
  EXPECT_EQ(Child(beat, 3, 2).level, 3);
}

TEST_F(MetricalTreeTest, CompoundAndTripleMetresCarryTheOtherGroupingAsAlternative)
{
  Build(6, 8);
  EXPECT_EQ(Groupings(root), (Groups{{2, 0}, {3, 1}}));
  // The half of a 6/8 bar is a dotted quarter: three eighths are its normal split and two equal
  // parts the alternative. Under the root's own alternative the thirds carry a single split.
  for (size_t i = 0; i < 2; ++i) EXPECT_EQ(Groupings(Child(root, 2, i)), (Groups{{2, 1}, {3, 0}}));
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(Groupings(Child(root, 3, i)), (Groups{{3, 0}}));
  EXPECT_EQ(root.LevelCount(), 4);
  EXPECT_EQ(root.BarUnits(), 24);

  Build(3, 4);
  EXPECT_EQ(Groupings(root), (Groups{{2, 1}, {3, 0}}));
  EXPECT_EQ(root.LevelCount(), 4);
}

TEST_F(MetricalTreeTest, UnsupportedNumeratorLeavesABareRoot)
{
  Build(5, 4);
  EXPECT_TRUE(root.groupings.empty());
}

TEST_F(MetricalTreeTest, LevelCountsReachTheResolution)
{
  struct Case {
    int32_t numerator;
    int32_t denominator;
    int32_t resolution;
    int32_t levels;
  };
  // The count follows from the signature and the resolution, not from the nodes built: the 4/4
  // tree has its leaves at level 3, yet counts 5. Those are the bar, half, quarter, eighth and
  // sixteenth, and one more halving reaches 32. At resolution 16 the count is one less.
  const std::vector<Case> cases = {
      {4, 4, 32, 5}, {2, 2, 32, 5}, {12, 8, 32, 5}, {3, 4, 32, 4}, {2, 4, 32, 4}, {6, 8, 32, 4},
      {9, 8, 32, 4}, {3, 8, 32, 3}, {2, 8, 32, 3}, {4, 4, 16, 4},
      // Signatures that never divide down to the resolution: the default depth.
      {0, 0, 32, 4}, {4, 0, 32, 4}, {0, 4, 32, 4}, {5, 4, 32, 4}, {7, 8, 32, 4}, {-3, 4, 32, 4},
      // The doubling stops at 15 levels.
      {4, 4, 1 << 30, 15},
  };
  for (const Case& c : cases) {
    // The same root is used for all cases, so building has to discard the level count kept from
    // the case before.
    Build(c.numerator, c.denominator, c.resolution);
    EXPECT_EQ(root.LevelCount(), c.levels) << c.numerator << "/" << c.denominator << " at " << c.resolution;
  }
}

TEST_F(MetricalTreeTest, LevelCountIsComputedOnce)
{
  Build(4, 4);
  ASSERT_EQ(root.LevelCount(), 5);
  // A fresh 3/8 tree would count 3 levels. The 5 shows that the first answer is kept even when the
  // signature changes underneath it.
  root.timeSignature = TimeSignatureValue(3, 8);
  EXPECT_EQ(root.LevelCount(), 5);
}

TEST_F(MetricalTreeTest, UnitsCountResolutionSteps)
{
  struct Case {
    int32_t numerator;
    int32_t denominator;
    int32_t barUnits;
  };
  // The bar's units are numerator * resolution / denominator, so 9/8 gives 9 * 32 / 8 = 36.
  for (const Case& c : std::vector<Case>{{4, 4, 32}, {2, 2, 32}, {3, 4, 24}, {6, 8, 24}, {9, 8, 36}, {12, 8, 48},
                                         {2, 4, 16}}) {
    Build(c.numerator, c.denominator);
    EXPECT_EQ(root.BarUnits(), c.barUnits) << c.numerator << "/" << c.denominator;
  }

  Build(4, 4);
  EXPECT_EQ(root.NodeUnits(), 32);
  EXPECT_EQ(root.ChildUnits(), 16);
  MetricNode& beat = Child(Child(root, 2, 0), 2, 1);
  // Two halvings of 32 leave 8 for a beat. Its children are measured by the normal split, 8 / 2 =
  // 4, and not by the triplet alternative.
  EXPECT_EQ(beat.NodeUnits(), 8);
  EXPECT_EQ(beat.ChildUnits(), 4);
  EXPECT_EQ(beat.BarUnits(), 32);

  Build(5, 4);
  EXPECT_EQ(root.BarUnits(), 0) << "no split at the bar";
}

TEST_F(MetricalTreeTest, PositionAndSizeFollowThePathOfSplits)
{
  Build(4, 4);
  EXPECT_EQ(root.PositionInBar(), 0.0);
  EXPECT_EQ(root.SizeInBar(), (std::pair<int32_t, double>{1, 1.0}));

  MetricNode& secondHalfFirstBeat = Child(Child(root, 2, 1), 2, 0);
  EXPECT_DOUBLE_EQ(secondHalfFirstBeat.PositionInBar(), 0.5);
  EXPECT_EQ(secondHalfFirstBeat.SizeInBar(), (std::pair<int32_t, double>{4, 0.25}));

  MetricNode& tripletEighth = Child(Child(Child(root, 2, 0), 2, 0), 3, 2);
  // Each step down adds index / product of the splits so far: 0 / 2 + 0 / 4 + 2 / 12. The product
  // for the whole path is 2 * 2 * 3 = 12.
  EXPECT_DOUBLE_EQ(tripletEighth.PositionInBar(), 2.0 / 12.0);
  EXPECT_EQ(tripletEighth.PathProduct(), 12);
}

TEST_F(MetricalTreeTest, AlternativeAncestorIsTheNodeOfAnotherGrouping)
{
  Build(4, 4);
  MetricNode& beat = Child(Child(root, 2, 0), 2, 1);
  MetricNode& tripletEighth = Child(beat, 3, 1);
  // The search starts at the node itself and goes up, so a triplet part finds itself, while a part
  // two splits below a third of the bar finds that third. A path of normal splits gives null.
  EXPECT_EQ(tripletEighth.FindAlternativeAncestor(), &tripletEighth);
  EXPECT_EQ(Child(beat, 2, 1).FindAlternativeAncestor(), nullptr);
  MetricNode& third = Child(root, 3, 0);
  EXPECT_EQ(Child(Child(third, 2, 0), 2, 1).FindAlternativeAncestor(), &third);
  EXPECT_EQ(root.FindAlternativeAncestor(), nullptr);
}

TEST_F(MetricalTreeTest, SplitLeafInTwoSplitsOnlyLeaves)
{
  Build(3, 4);
  MetricNode& beat = Child(root, 3, 0);
  MetricNode& eighth = Child(beat, 2, 0);
  eighth.SplitLeafInTwo();
  // Despite its name, the call also adds the split in three as an alternative, as building does
  // for a beat.
  EXPECT_EQ(Groupings(eighth), (Groups{{2, 0}, {3, 1}}));
  beat.SplitLeafInTwo();
  EXPECT_EQ(Groupings(beat), (Groups{{2, 0}, {3, 1}})) << "a node with groupings is left alone";
}

TEST_F(MetricalTreeTest, ReleaseFreesTheNodesAndKeepsTheRoot)
{
  Build(12, 8);
  ReleaseMetricalTree(root);
  EXPECT_TRUE(root.groupings.empty());
  EXPECT_EQ(root.timeSignature, TimeSignatureValue(12, 8));
  Build(4, 4);  // a root may be built again
  EXPECT_EQ(Groupings(root), (Groups{{2, 0}, {3, 1}}));
}

}  // namespace
