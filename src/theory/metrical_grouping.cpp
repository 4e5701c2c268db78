/*
 * Cuts a span of a bar into pieces that match metric units, joins neighbouring pieces again where
 * the metre lets one span cover them, and beams a bar's notes. Build must run first: it fills the
 * levels, coarsest first, and the beam groups, which the splitting, merging and beaming tests then
 * only read. Split returns its pieces in time order, and both merge methods rely on that order
 * because they join neighbours; each makes at most one join per call. BeamBarNotes works apart
 * from this state, on the notes and the score layout alone.
 */
#include "theory/metrical_grouping.h"

#include <algorithm>
#include <cmath>

#include "document/note_record.h"
#include "theory/notation_refs.h"
#include "theory/score_layout.h"

namespace {

// The spans [first, last] of pieces joined into one.
NotationSpan JoinOf(const SpanPieces& pieces, size_t first, size_t last)
{
  return pieces[first].JoinedWith(pieces[last]);
}

void ReplaceByJoin(SpanPieces& pieces, size_t first, size_t last)
{
  pieces[first] = JoinOf(pieces, first, last);
  pieces.erase(pieces.begin() + static_cast<std::ptrdiff_t>(first) + 1,
               pieces.begin() + static_cast<std::ptrdiff_t>(last) + 1);
}

// The 64-bit product keeps the doubling of a long length from wrapping.
bool Halves(const NotationSpan& a, const NotationSpan& b) { return a.length == 2ull * b.length; }

// Both notes' records exist and give them one staff and voice.
bool ShareStaffAndVoice(const INote& a, const INote& b)
{
  int32_t first = 0;
  int32_t second = 0;
  a.GetNoteIndex(first);
  b.GetNoteIndex(second);
  const NoteRecord* x = ScoreNote(static_cast<uint32_t>(first));
  const NoteRecord* y = ScoreNote(static_cast<uint32_t>(second));
  // A missing record counts as not sharing, so BeamBarNotes passes over that pair and goes on
  // looking.
  return x != nullptr && y != nullptr && x->staff == y->staff && x->voice == y->voice;
}

// later starts where earlier ends and the values that meet are eighths or
// shorter, both in a tuplet or both not.
bool MayBeamTogether(const INote& earlier, const INote& later)
{
  return earlier.Position().End() == later.Position().Start() &&
         earlier.LastSegmentIsTuplet() == later.FirstSegmentIsTuplet() && earlier.LastSegmentBeamable() &&
         later.FirstSegmentBeamable();
}

}  // namespace

bool GroupLevel::IsCrossedBy(const NotationSpan& span) const
{
  return std::any_of(units.begin(), units.end(), [&](const NotationSpan& unit) { return span.RunsPastEndOf(unit); });
}

void MetricalGrouping::Clear()
{
  for (GroupLevel& level : levels_) level = {};
  levelCount_ = 0;
  beamGroups_ = {};
}

void MetricalGrouping::Build(const TimeSignatureValue& ts, uint32_t stepsPerBar, uint32_t stepsPerWhole, int32_t depth)
{
  Clear();
  // Unit counts from the bar down: 1, then each level's split applied.
  std::vector<uint32_t> counts{1};
  // One less than kMostLevels, because the whole bar already takes the first level.
  const int32_t deepest = std::clamp<int32_t>(depth, 0, kMostLevels - 1);
  for (int32_t i = 0; i < deepest; ++i) {
    const int32_t split = ts.SplitAtLevel(i);
    if (split <= 0) break;
    counts.push_back(counts.back() * static_cast<uint32_t>(split));
  }
  for (const uint32_t count : counts) {
    GroupLevel& level = levels_[levelCount_++];
    // Splits of 2 and 2 in a bar of 16 steps give units of 16, 8 and 4 steps.
    level.unitLength = stepsPerBar / count;
    level.units.reserve(count);
    for (uint32_t k = 0; k < count; ++k) level.units.push_back({level.unitLength * k, level.unitLength});
  }
  // Ranges: a level holds the lengths from the next finer unit up to its own.
  for (uint32_t i = 0; i < levelCount_; ++i) {
    levels_[i].upper = levels_[i].unitLength;
    levels_[i].lower = i + 1 < levelCount_ ? levels_[i + 1].unitLength : 0;
  }

  // Beam groups: quarters over 4, dotted quarters in compound metres of
  // eighths, in steps of the bar.
  double unit = 4.0 / ts.Denominator();
  // With 96 steps to a whole, 6/8 gives 0.5 * 3 = 1.5 and groups of 36 steps; 3/8 is exempt and
  // keeps groups of 12.
  if (ts.Numerator() % 3 == 0 && ts.Numerator() != 3) unit *= 3.0;
  const auto groupLength = static_cast<uint32_t>(std::floor(stepsPerWhole * 0.25 * unit));
  beamGroups_.unitLength = groupLength;
  // Also guards the division below. Without units nothing counts as crossed, so CanBeam then
  // allows every pair.
  if (groupLength == 0 || stepsPerBar < groupLength) return;
  for (uint32_t k = 0; k < stepsPerBar / groupLength; ++k) beamGroups_.units.push_back({groupLength * k, groupLength});
}

const GroupLevel* MetricalGrouping::LevelHolding(uint32_t length) const
{
  for (uint32_t i = 0; i < levelCount_; ++i) {
    if (levels_[i].InRange(length)) return &levels_[i];
  }
  return nullptr;
}

bool MetricalGrouping::Split(const NotationSpan& span, SpanPieces& pieces) const
{
  pieces.clear();
  SpanPieces work{span};
  for (uint32_t i = 0; i < levelCount_ && !work.empty(); ++i) {
    // Whatever is not yet a whole unit goes on to the next finer level. With units of 16, 8 and 4,
    // a span from 4 to 12 passes the first level whole, is cut at 8 by the second, and its halves
    // match units of the third.
    SpanPieces next;
    for (NotationSpan rest : work) {
      bool isUnit = false;
      for (const NotationSpan& unit : levels_[i].units) {
        if (rest == unit) {
          isUnit = true;
          break;
        }
        if (rest.RunsPastEndOf(unit)) {
          const NotationSpan head{rest.start, unit.End() - rest.start};
          (head == unit ? pieces : next).push_back(head);
          rest = {unit.End(), rest.End() - unit.End()};
        }
      }
      (isUnit ? pieces : next).push_back(rest);
    }
    work = std::move(next);
  }
  // A span that is itself a unit yields one piece and needs no split.
  if (pieces.size() < 2) {
    pieces.clear();
    return false;
  }
  // Pieces were collected level by level, so a later coarse one may precede an earlier fine one.
  std::stable_sort(pieces.begin(), pieces.end(),
                   [](const NotationSpan& a, const NotationSpan& b) { return a.EndsBefore(b); });
  return true;
}

void MetricalGrouping::MergeRun(SpanPieces& pieces, bool forRests) const
{
  const auto doubles = [&](size_t k) { return !forRests && Halves(pieces[k + 1], pieces[k]); };
  size_t first = 0;
  while (first + 1 < pieces.size() && !Halves(pieces[first], pieces[first + 1]) && !doubles(first)) ++first;
  if (first + 1 >= pieces.size()) return;
  const bool halving = Halves(pieces[first], pieces[first + 1]);
  size_t last = first + 1;
  while (last + 1 < pieces.size() && (halving ? Halves(pieces[last], pieces[last + 1]) : doubles(last))) ++last;

  // The widest part of the run, leftmost first, that one level can write.
  for (size_t a = first; a < last; ++a) {
    // Lengths 8, 4, 2 from the start of a 16-step bar are first tried as one span of 14, then as
    // 12, and only then without the 8.
    for (size_t b = last; b > a; --b) {
      const NotationSpan join = JoinOf(pieces, a, b);
      const GroupLevel* level = LevelHolding(join.length);
      if (level != nullptr && !level->IsCrossedBy(join)) {
        ReplaceByJoin(pieces, a, b);
        return;
      }
    }
  }
}

void MetricalGrouping::MergeEqualPair(SpanPieces& pieces) const
{
  for (size_t k = 0; k + 1 < pieces.size(); ++k) {
    if (pieces[k].length != pieces[k + 1].length) continue;
    const NotationSpan join = JoinOf(pieces, k, k + 1);
    bool blocked = false;
    if (join.length < beamGroups_.unitLength) {
      blocked = beamGroups_.IsCrossedBy(join);
    } else {
      // The extra step moves a join of exactly one unit up to the coarser level: with units of 16,
      // 8 and 4, a join of 8 asks for 9 and is tested against the bar, so it may cross the middle.
      // A join as long as the bar finds no level and is not blocked.
      const GroupLevel* level = LevelHolding(join.length + 1);
      blocked = level != nullptr && level->IsCrossedBy(join);
    }
    if (!blocked) {
      ReplaceByJoin(pieces, k, k + 1);
      return;
    }
  }
}

bool MetricalGrouping::CanBeam(const NotationSpan& a, const NotationSpan& b) const
{
  return !beamGroups_.IsCrossedBy(a.JoinedWith(b));
}

void BeamBarNotes(NotationList& elements)
{
  std::vector<INote*> notes;
  for (const auto& element : elements) {
    if (auto* note = dynamic_cast<INote*>(element.get())) notes.push_back(note);
  }
  for (INote* note : notes) {
    if (note->SegmentCount() > 1) note->BeamSegments();
  }
  ScoreLayout& layout = GetScoreLayout();
  for (size_t i = 0; i < notes.size(); ++i) {
    bool allowed = true;
    // Note i stays the left partner throughout, so it is beamed to successive notes of its voice
    // that start at its end, and the first one that fails the test ends the search. Notes of other
    // voices in between do not.
    for (size_t j = i + 1; j < notes.size() && allowed; ++j) {
      if (!ShareStaffAndVoice(*notes[i], *notes[j])) continue;
      allowed = MayBeamTogether(*notes[i], *notes[j]);
      if (allowed) layout.BeamElements(*notes[i], *notes[j]);
    }
  }
  if (!notes.empty()) notes.back()->CloseLastSegment();
}

std::string SpanListText(const std::vector<NotationSpan>& spans)
{
  std::string text;
  for (const NotationSpan& span : spans) text += span.Text();
  return text;
}
