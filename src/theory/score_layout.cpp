#include "theory/score_layout.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <memory>

#include "theory/notation_elements.h"

namespace {

constexpr uint32_t kMostStepsPerWhole = 32;
constexpr uint32_t kWholeNote = 1;  // the denominator of a whole note

// An unset numerator or denominator (0) reads as 4, as bar finding reads it.
TimeSignatureValue ReadUnsetAsFour(const TimeSignatureValue& ts)
{
  return {ts.Numerator() != 0 ? ts.Numerator() : 4, ts.Denominator() != 0 ? ts.Denominator() : 4};
}

// A duration above a bar: one whole-bar list per bar and then the list of
// what remains (above 0, at most a bar), stopping where the list is cut.
template <class List>
List AcrossBars(std::map<uint32_t, List>& table, uint32_t duration, uint32_t stepsPerBar)
{
  const List& wholeBar = table[stepsPerBar];
  const uint32_t fullBars = (duration - 1) / stepsPerBar;
  List list;
  for (uint32_t k = 0; k < fullBars && wholeBar.Count() > 0 && !list.IsCut(); ++k) list.Concatenate(wholeBar);
  if (!list.IsCut()) list.Concatenate(table[duration - fullBars * stepsPerBar]);
  return list;
}

// The list for a duration; a duration absent from the table gets an empty
// entry.
template <class List>
List Lookup(std::map<uint32_t, List>& table, uint32_t duration, uint32_t stepsPerBar)
{
  if (duration <= stepsPerBar || stepsPerBar == 0) return table[duration];
  return AcrossBars(table, duration, stepsPerBar);
}

bool NearlyEqual(double a, double b) { return std::fabs(a - b) < 1e-9; }

std::unique_ptr<ScoreLayout>& layoutHolder()
{
  static std::unique_ptr<ScoreLayout> layout;
  return layout;
}

}  // namespace

ScoreLayout& GetScoreLayout()
{
  std::unique_ptr<ScoreLayout>& layout = layoutHolder();
  if (!layout) layout = std::make_unique<ScoreLayout>();
  return *layout;
}

void DestroyScoreLayout() { layoutHolder().reset(); }

// --- Set-up ------------------------------------------------------------------------

bool ScoreLayout::SetUp(const TimeSignatureValue& requested)
{
  const TimeSignatureValue ts = ReadUnsetAsFour(requested);
  signature_ = ts;
  grouping_.Clear();
  notes_.clear();
  rests_.clear();
  stepsPerWhole_ = 0;
  stepsPerBar_ = 0;
  if (!ts.IsSupported()) {
    notes_[0];
    rests_[0];
    return false;
  }
  SetUpGrid(ts);
  grouping_.Build(ts, stepsPerBar_, stepsPerWhole_, depth_);
  BuildNoteTable();
  if (ts.IsCompound()) {
    BuildCompoundRestTable();
  } else {
    BuildSimpleRestTable();
  }
  return true;
}

bool ScoreLayout::SetTimeSignature(const TimeSignatureValue& ts)
{
  depth_ = kDefaultDepth;
  return SetUp(ts);
}

bool ScoreLayout::Require(const TimeSignatureValue& ts, int32_t depth)
{
  const int32_t wanted = std::min(std::max(depth_, depth), kDeepest);
  const bool grew = wanted > depth_;
  depth_ = wanted;
  const bool wasDirty = dirty_ != 0;
  dirty_ = 0;
  // The tables hold one signature: a bar of another needs a new set-up.
  const bool otherSignature = !(ReadUnsetAsFour(ts) == signature_);
  if (!grew && !wasDirty && !otherSignature) return false;
  return SetUp(ts);
}

// Steps per whole note: the beat parts of the metre, doubled down to the
// depth, at most 32; steps per bar follow from the signature.
void ScoreLayout::SetUpGrid(const TimeSignatureValue& ts)
{
  const int32_t half = ts.HalfBarSplit();
  // d / n x h x b x s, multiplied out before the division so that the
  // supported signatures come out exact.
  double r = static_cast<double>(ts.Denominator()) * (half != 0 ? half : 1) * ts.BarSplit() * ts.BeatSplit() /
             ts.Numerator();
  const int32_t doublings = depth_ - (half != 0 ? 3 : 2);
  for (int32_t i = 0; i < doublings; ++i) r *= 2.0;
  stepsPerWhole_ = static_cast<uint32_t>(std::min(static_cast<double>(kMostStepsPerWhole), r));
  stepsPerBar_ = stepsPerWhole_ / static_cast<uint32_t>(ts.Denominator()) * static_cast<uint32_t>(ts.Numerator());
}

bool ScoreLayout::IsPlain(uint32_t a) const { return a > 0 && stepsPerWhole_ % a == 0; }

uint32_t ScoreLayout::DotsFor(uint32_t a) const
{
  static constexpr uint32_t kDottedMultiples[] = {3, 7, 15};  // 1, 2 and 3 dots
  if (a == 0 || a > stepsPerBar_) return 0;
  for (uint32_t dots = 1; dots <= 3; ++dots) {
    const uint32_t multiple = kDottedMultiples[dots - 1];
    if (a % multiple == 0 && std::has_single_bit(a / multiple)) return dots;
  }
  return 0;
}

// Plain and dotted durations get their single value; every other duration
// is written greedily, longest first, each time with the longest shorter
// duration whose entry is one value.
template <class List>
void ScoreLayout::FillByValues(std::map<uint32_t, List>& table)
{
  const uint32_t limit = std::min(stepsPerBar_, stepsPerWhole_);
  for (uint32_t a = 1; a <= limit; ++a) {
    if (IsOneValue(a)) AppendValue(table[a], a);
  }
  for (uint32_t a = 1; a <= limit; ++a) {
    if (table.contains(a)) continue;
    List list;
    uint32_t c = a;
    while (!IsOneValue(c)) {
      uint32_t e = c - 1;
      for (;; --e) {
        const auto found = table.find(e);
        if (e == 1 || (found != table.end() && found->second.Count() <= 1)) break;
      }
      AppendValue(list, e);
      c -= e;
    }
    AppendValue(list, c);
    table[a] = list;
  }
}

// Durations from a whole note up to the bar: whole values, then the entry
// of what remains of a whole note.
template <class List>
void ScoreLayout::FillAboveWhole(std::map<uint32_t, List>& table, bool wholeBarAsOne)
{
  for (uint32_t a = stepsPerWhole_ + 1; a <= stepsPerBar_; ++a) {
    List list;
    if (wholeBarAsOne && a == stepsPerBar_) {
      list.AppendPlain(kWholeNote);
    } else {
      for (uint32_t k = 0; k < a / stepsPerWhole_; ++k) list.AppendPlain(kWholeNote);
      if (a % stepsPerWhole_ != 0) list.Concatenate(table[a % stepsPerWhole_]);
    }
    table[a] = list;
  }
}

template <class List>
bool ScoreLayout::AppendValue(List& list, uint32_t a) const
{
  if (IsPlain(a)) return list.AppendPlain(stepsPerWhole_ / a);
  const uint32_t dots = DotsFor(a);
  return dots != 0 && list.AppendDotted(a, dots, stepsPerWhole_);
}

void ScoreLayout::BuildNoteTable()
{
  notes_[0];
  FillByValues(notes_);
  FillAboveWhole(notes_, false);
}

// One rest for the bar: the value of a whole note divided by the bars it
// holds, a whole rest for a bar longer than a whole note.
void ScoreLayout::BuildWholeBarRest()
{
  const uint32_t barsPerWhole = stepsPerWhole_ / stepsPerBar_;
  rests_[0].AppendPlain(barsPerWhole != 0 ? barsPerWhole : kWholeNote);
}

// Rests of simple metres are never dotted: a duration that no plain rest
// writes falls into powers of two, longest first.
void ScoreLayout::BuildSimpleRestTable()
{
  BuildWholeBarRest();
  const uint32_t limit = std::min(stepsPerBar_, stepsPerWhole_);
  for (uint32_t a = 1; a <= limit; ++a) {
    RestSegmentList& list = rests_[a];
    if (a == stepsPerBar_) {
      list.AppendPlain(kWholeNote);
    } else if (IsPlain(a)) {
      list.AppendPlain(stepsPerWhole_ / a);
    } else {
      uint32_t remaining = a;
      uint32_t rest = 0;
      for (;;) {
        const uint32_t longest = remaining <= 2 ? 1 : std::bit_floor(remaining - 1);
        list.AppendPlain(stepsPerWhole_ / longest);
        rest = remaining - longest;
        if (rest == 0 || IsPlain(rest)) break;
        remaining = rest;
      }
      if (rest != 0) list.AppendPlain(stepsPerWhole_ / rest);
    }
  }
  FillAboveWhole(rests_, false);
}

// Compound metres write rests like notes, dotted values included, and the
// rest of a bar longer than a whole note as one whole rest.
void ScoreLayout::BuildCompoundRestTable()
{
  BuildWholeBarRest();
  FillByValues(rests_);
  FillAboveWhole(rests_, true);
}

// --- Lookups -----------------------------------------------------------------------

NoteSegmentList ScoreLayout::NoteSegments(uint32_t duration) { return Lookup(notes_, duration, stepsPerBar_); }
RestSegmentList ScoreLayout::RestSegments(uint32_t duration) { return Lookup(rests_, duration, stepsPerBar_); }
NoteSegmentList ScoreLayout::WholeBarNotes() { return notes_[stepsPerBar_]; }
RestSegmentList ScoreLayout::WholeBarRest() { return rests_[0]; }

bool ScoreLayout::IsDurationOf(uint32_t duration, const NoteSegmentList& list) const
{
  return stepsPerWhole_ != 0 && NearlyEqual(list.Duration(), static_cast<double>(duration) / stepsPerWhole_);
}

bool ScoreLayout::IsDurationOf(uint32_t duration, const RestSegmentList& list) const
{
  if (stepsPerWhole_ == 0) return false;
  const double expected = duration == stepsPerBar_ ? 1.0 : static_cast<double>(duration) / stepsPerWhole_;
  return NearlyEqual(list.Duration(), expected);
}

// --- Placing and beaming -----------------------------------------------------------

void ScoreLayout::PlaceNote(INote& note)
{
  const NotationSpan span = note.Position();
  SpanPieces pieces;
  if (!grouping_.Split(span, pieces)) {
    note.AppendSegments(SegmentsForNote(span.length), span);
    return;
  }
  grouping_.MergeRun(pieces, false);
  grouping_.MergeEqualPair(pieces);
  for (const NotationSpan& piece : pieces) note.AppendSegments(SegmentsForNote(piece.length), piece);
}

void ScoreLayout::PlaceRest(IRest& rest)
{
  const NotationSpan span = rest.Position();
  SpanPieces pieces;
  if (!grouping_.Split(span, pieces)) {
    rest.AppendSegments(SegmentsForRest(span.length));
    return;
  }
  grouping_.MergeRun(pieces, true);
  for (const NotationSpan& piece : pieces) rest.AppendSegments(SegmentsForRest(piece.length));
}

void ScoreLayout::BeamElements(INote& first, INote& second)
{
  if (first.SegmentCount() == 0 || second.SegmentCount() == 0) return;
  const size_t last = first.SegmentCount() - 1;
  NotationSegment& end = first.Segment(last);
  if (!IsTupletSegment(end) && !CanBeam(first.SegmentSpan(last), second.SegmentSpan(0))) return;
  LinkBeam(end, second.Segment(0));
}
