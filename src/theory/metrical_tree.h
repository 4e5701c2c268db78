#pragma once
// How one bar of a time signature subdivides: the bar into halves (4 and 12
// beats), the bar or each half into beats, the beats into their parts, each
// subdivision of the metre's own with an alternative grouping beside it
// (three in place of two, two in place of three), and how many levels it
// takes to reach a resolution note value (32: thirty-second notes).
//
// A tree is held by its root node, a value of the caller's; every node owns
// its groupings and through them its children, which point back at their
// parents (so a built root stays where it is). A tree lives for one
// operation and is shared with nothing, so nothing here takes a lock.

#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "document/time_signature_value.h"

struct MetricNode;

// One grouping of a node: its children in index order, and whether it is
// the node's alternative grouping (1) or the metre's own split (0).
struct MetricSplit {
  std::vector<std::unique_ptr<MetricNode>> children;
  int32_t flag = 0;
};

struct MetricNode {
  int32_t level = 0;           // 0 for the bar
  int32_t levelCount = 0;      // cached LevelCount, 0 while not computed
  int32_t resolution = 0;      // the finest value as a fraction of a whole note: 32 = 1/32
  int32_t nodeUnits = 0;       // unit caches, 0 while not computed
  int32_t childUnits = 0;
  int32_t barUnits = 0;
  TimeSignatureValue timeSignature;
  int32_t alternative = 0;     // 1 under an alternative grouping
  std::map<int32_t, MetricSplit> groupings;  // by split count, ascending
  MetricNode* parent = nullptr;
  int32_t splitCount = 0;      // children of the grouping that holds this node (0 for the root)
  int32_t index = 0;           // position in that grouping

  // Adds a grouping of n children under key n and, on a node of the metre's
  // own subdivision, the alternative grouping (3 children for n = 2, else
  // 2). A key already present is left as it is.
  void SplitInto(int32_t n);
  // The bar split of ts and, in every child, the beat split.
  void SplitByBar(const TimeSignatureValue& ts);
  // Splits a node without groupings in two.
  void SplitLeafInTwo();

  // The number of subdivision levels down to the resolution, the bar being
  // level 0 (with a half-bar split the halves are tested first): 5 for 4/4
  // at 32, 4 for 3/4 and 6/8, 3 for 3/8. A signature that does not divide
  // down to the resolution (a numerator or denominator not above 0, a bar
  // or beat split of 0) has 4 levels; no signature has more than 15.
  int32_t LevelCount();

  // Resolution steps in the node, in each of its children and in the bar.
  int32_t NodeUnits();
  int32_t ChildUnits();
  int32_t BarUnits();

  // The product of the split counts of the node and its ancestors below the
  // root (1 for the root).
  int32_t PathProduct() const;
  // The node's length as a fraction of the bar: the path product and its
  // reciprocal.
  std::pair<int32_t, double> SizeInBar() const;
  // Where the node starts, as a fraction of the bar.
  double PositionInBar() const;
  // The nearest node from this one upwards whose split count differs from
  // the metre's split at its parent's level (a node of an alternative
  // grouping); null when there is none below the root.
  MetricNode* FindAlternativeAncestor();

 private:
  void ComputeUnits();
  void AddChild(MetricSplit& split, int32_t index, int32_t count, int32_t childAlternative);
};

// Builds the tree of ts into root (a fresh root first), down to the beat
// parts; the resolution limits only the level count.
void BuildMetricalTree(MetricNode& root, const TimeSignatureValue& ts, int32_t resolution);
// Frees every node below root; root itself stays the caller's.
void ReleaseMetricalTree(MetricNode& root);
