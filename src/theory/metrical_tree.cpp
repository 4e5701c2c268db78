/*
 * Subdivides one bar into a tree of halves, beats and beat parts, and answers how long a node is
 * and where it starts. BuildMetricalTree sets the root's resolution and signature before it
 * splits, because each new child copies both from its parent. Unit counts are worked out on first
 * request from the signature's splits, whereas sizes and positions come from walking the parent
 * pointers.
 */
#include "theory/metrical_tree.h"

namespace {

// The level count of a signature that does not divide down to the
// resolution: the score layout's default depth.
constexpr int32_t kUndividedLevelCount = 4;
constexpr int32_t kMostLevels = 15;

}  // namespace

void MetricNode::AddChild(MetricSplit& split, int32_t childIndex, int32_t count, int32_t childAlternative)
{
  auto child = std::make_unique<MetricNode>();
  child->level = level + 1;
  child->resolution = resolution;
  child->timeSignature = timeSignature;
  child->alternative = childAlternative;
  child->parent = this;
  child->splitCount = count;
  child->index = childIndex;
  split.children.push_back(std::move(child));
}

void MetricNode::SplitInto(int32_t n)
{
  const auto addGrouping = [this](int32_t count, int32_t flag, int32_t childAlternative) {
    if (count <= 0 || groupings.contains(count)) return;
    MetricSplit& split = groupings[count];
    split.flag = flag;
    for (int32_t i = 0; i < count; ++i) AddChild(split, i, count, childAlternative);
  };
  // The metre's own split goes first so that it holds key n with flag 0. For n = 3 an own node
  // gets groupings of 3 and 2; a node under an alternative gets only the 3.
  addGrouping(n, 0, alternative);
  if (alternative == 0) addGrouping(n == 2 ? 3 : 2, 1, 1);
}

void MetricNode::SplitByBar(const TimeSignatureValue& ts)
{
  if (ts.BarSplit() == 0) return;
  SplitInto(ts.BarSplit());
  if (ts.BeatSplit() == 0) return;
  for (auto& [count, split] : groupings) {
    for (auto& child : split.children) child->SplitInto(ts.BeatSplit());
  }
}

void MetricNode::SplitLeafInTwo()
{
  if (groupings.empty()) SplitInto(2);
}

int32_t MetricNode::LevelCount()
{
  if (levelCount != 0) return levelCount;
  const TimeSignatureValue& ts = timeSignature;
  if (ts.Numerator() <= 0 || ts.Denominator() <= 0 || ts.BarSplit() == 0 || ts.BeatSplit() == 0) {
    levelCount = kUndividedLevelCount;
    return levelCount;
  }
  // u: the note value of the current level as the denominator of a whole
  // note; the count goes down while that value is not shorter than 1/R.
  const auto r = static_cast<float>(resolution);
  float u = static_cast<float>(ts.Denominator()) / static_cast<float>(ts.Numerator());
  int32_t base = 0;
  if (ts.HalfBarSplit() != 0) {
    base = 1;
    u *= static_cast<float>(ts.HalfBarSplit());
  }
  // For 3/4 at 32, u starts at 4/3 and becomes 4, 8 and 16 over the three fixed splits while
  // result goes from -1 to 2; two doublings, to 32 and 64, then give 4.
  int32_t result = base - 1;
  const float steps[] = {static_cast<float>(ts.BarSplit()), static_cast<float>(ts.BeatSplit()), 2.0f};
  for (const float split : steps) {
    if (u > r) break;
    u *= split;
    ++result;
  }
  if (u <= r) {
    while (u <= r && result < kMostLevels) {
      ++result;
      u *= 2.0f;
    }
  }
  levelCount = result;
  return levelCount;
}

void MetricNode::ComputeUnits()
{
  nodeUnits = 1;
  childUnits = 1;
  barUnits = 1;
  const int32_t levels = LevelCount();
  // The splits come from the metre, not from splitCount, so a node of an alternative grouping gets
  // the units of a metre's node at its level. 3/4 at 32 multiplies 3, 2, 2 and 2 to 24 for the
  // bar; a beat gets 8 and its children 4.
  for (int32_t j = 0; j < levels; ++j) {
    const int32_t split = timeSignature.SplitAtLevel(j);
    barUnits *= split;
    if (j >= level) nodeUnits *= split;
    if (j > level) childUnits *= split;
  }
}

int32_t MetricNode::NodeUnits()
{
  if (nodeUnits == 0) ComputeUnits();
  return nodeUnits;
}

int32_t MetricNode::ChildUnits()
{
  if (childUnits == 0) ComputeUnits();
  return childUnits;
}

int32_t MetricNode::BarUnits()
{
  if (barUnits == 0) ComputeUnits();
  return barUnits;
}

int32_t MetricNode::PathProduct() const
{
  int32_t product = 1;
  for (const MetricNode* node = this; node->parent != nullptr; node = node->parent) product *= node->splitCount;
  return product;
}

std::pair<int32_t, double> MetricNode::SizeInBar() const
{
  const int32_t product = PathProduct();
  return {product, 1.0 / product};
}

double MetricNode::PositionInBar() const
{
  if (parent == nullptr) return 0.0;
  // The second half of the second beat in 3/4 starts at 1/3 + 1/6 = 0.5.
  return parent->PositionInBar() + static_cast<double>(index) / PathProduct();
}

MetricNode* MetricNode::FindAlternativeAncestor()
{
  for (MetricNode* node = this; node->parent != nullptr; node = node->parent) {
    if (node->splitCount != timeSignature.SplitAtLevel(node->parent->level)) return node;
  }
  return nullptr;
}

void BuildMetricalTree(MetricNode& root, const TimeSignatureValue& ts, int32_t resolution)
{
  // A fresh node also clears the cached counts, which would otherwise still be those of the
  // previous signature.
  root = MetricNode{};
  root.resolution = resolution;
  root.timeSignature = ts;
  if (ts.HalfBarSplit() == 0) {
    root.SplitByBar(ts);
    return;
  }
  root.SplitInto(ts.HalfBarSplit());
  for (auto& [count, split] : root.groupings) {
    for (auto& child : split.children) child->SplitByBar(ts);
  }
}

void ReleaseMetricalTree(MetricNode& root) { root.groupings.clear(); }
