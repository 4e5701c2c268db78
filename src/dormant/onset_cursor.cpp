/*
 * Proposes where a bar that begins at a known origin ends, using the note starts and ends around a
 * target time. OnsetCursor steps through the onset list, and its matching methods turn the
 * cursor's position into a target for MatchAt. That uses NoteSpan to find the notes around the
 * target, collects candidate ends, ranks them by deviation and leaves the winner in result. The
 * onset list must be filled and belong to the current track, since positions in it are used as
 * note indices unchecked.
 */
#include "dormant/onset_cursor.h"

#include <algorithm>
#include <cmath>

#include "document/track_store.h"
#include "dormant/bar_estimate.h"
#include "dormant/bar_fit.h"
#include "dormant/grid_lookups.h"
#include "dormant/onset_list.h"
#include "dormant/period_candidates.h"
#include "notes/bar_finding.h"

namespace dormant {

namespace {

constexpr double kTolerance = 0.0001;
constexpr int64_t kMostParts = 1024;  // a range is never cut finer

// For ordinary numbers AtOrBefore is the exact opposite of ClearlyAfter, and Seek depends on that
// for its loop to stop.
bool ClearlyAfter(double a, double b) { return a > b + kTolerance; }
bool AtOrBefore(double a, double b) { return a <= b + kTolerance; }
bool ClearlyBefore(double a, double b) { return a < b - kTolerance; }

const NoteRecord& OnsetNote(uint32_t position) { return TrackAt(-1)->noteArrays[0].notes[OnsetList()[position]]; }
double StartAt(uint32_t position) { return OnsetNote(position).firstStart; }
double EndAt(uint32_t position) { return OnsetNote(position).firstEnd; }
uint32_t OnsetCount() { return static_cast<uint32_t>(OnsetList().size()); }

TimeSignatureValue StateMetre() { return FourWhenUnset(TempoFinderState::Instance().timeSignature); }

}  // namespace

void NoteSpan::Init(double originTime, double targetTime)
{
  *this = NoteSpan{};
  origin = originTime;
  target = targetTime;
  const uint32_t count = OnsetCount();
  // The target lies at or past the end of the note that starts last, so no span is built.
  if (count == 0 || !ClearlyBefore(target, EndAt(count - 1))) {
    none = 1;
    hasBefore = 0;
    return;
  }
  uint32_t i = 0;
  while (i < count && AtOrBefore(StartAt(i), target)) {
    if (ClearlyAfter(EndAt(i), target)) {
      spanStart = StartAt(i);
      spanEnd = EndAt(i);
      hasBefore = i > 0 ? 1 : 0;
      beforeIndex = i > 0 ? i - 1 : 0;
      hasAfter = i + 1 < count ? 1 : 0;
      afterIndex = i + 1;
      return;
    }
    ++i;
  }
  // No note sounds at the target. With notes 0 to 1 and 2 to 3 and a target of 1.5, the span is
  // the gap from 1 to 2, with positions 0 and 1 beside it.
  inGap = 1;
  if (i > 0) {
    spanStart = EndAt(i - 1);
    spanEnd = i < count ? StartAt(i) : target;
    beforeIndex = i - 1;
    afterIndex = i;
    hasAfter = i < count ? 1 : 0;
  } else {
    const TrackRecord* track = TrackAt(-1);
    spanStart = track != nullptr ? track->gridOrigin : 0.0;
    spanEnd = StartAt(0);
    hasBefore = 0;
    afterIndex = 0;
  }
}

bool OnsetCursor::Seek(double t)
{
  const uint32_t count = OnsetCount();
  // The last onset starts latest, so passing this test guarantees the unbounded loop below a
  // position to stop at. On failure the cursor is left untouched.
  if (count == 0 || !ClearlyAfter(StartAt(count - 1), t)) return false;
  uint32_t i = 0;
  while (AtOrBefore(StartAt(i), t)) ++i;
  index = i;
  current = StartAt(i);
  return true;
}

void OnsetCursor::Init(double originTime)
{
  *this = OnsetCursor{};
  origin = originTime;
  previous = originTime;
  if (Seek(originTime)) return;
  atEnd = 1;
  const uint32_t count = OnsetCount();
  index = count > 0 ? count - 1 : 0;
  current = count > 0 ? StartAt(index) : originTime;
}

void OnsetCursor::SeekTo(double t)
{
  // The origin stays, so Elapsed still counts from the bar's start, while previous is refreshed to
  // keep LastGap true to the new position.
  if (Seek(t)) {
    atEnd = 0;
    if (index > 0) {
      previousIndex = index - 1;
      previous = StartAt(previousIndex);
    }
    return;
  }
  atEnd = 1;
  const uint32_t count = OnsetCount();
  index = count > 0 ? count - 1 : 0;
  current = count > 0 ? StartAt(index) : origin;
}

void OnsetCursor::Next()
{
  if (index + 1 < OnsetCount()) {
    previousIndex = index;
    previous = current;
    ++index;
    current = StartAt(index);
  } else {
    atEnd = 1;
  }
}

bool OnsetCursor::AtLastOnset() const { return atEnd != 0 || index + 1 >= OnsetCount(); }

bool OnsetCursor::PreviousEndsAfter(double t) const
{
  // At the end no onset follows, so the last onset itself is the one to ask about.
  const uint32_t position = atEnd != 0 ? index : previousIndex;
  return position < OnsetCount() && ClearlyAfter(EndAt(position), t);
}

void OnsetCursor::MatchAt(double target, double beat)
{
  TempoFinderState& state = TempoFinderState::Instance();
  BlendBarLength(target - origin, beat);
  candidates.clear();
  NoteSpan span;
  span.Init(origin, target);
  if (span.none == 0) {
    const double smallestGap = state.BeatsPerBar() * beat / state.gapDivisor;
    // The span goes in before its neighbours: AddCandidate drops a later duplicate, and the stable
    // sort keeps the earlier of two equal deviations in front.
    AddRange(span.spanStart, span.spanEnd, beat, smallestGap);
    if (span.hasBefore != 0) AddRange(StartAt(span.beforeIndex), EndAt(span.beforeIndex), beat, smallestGap);
    if (span.hasAfter != 0 && span.afterIndex < OnsetCount()) {
      AddRange(StartAt(span.afterIndex), EndAt(span.afterIndex), beat, smallestGap);
    }
  }
  if (candidates.empty()) {
    result = BeatInterval::Make(origin, target);
    return;
  }
  for (BeatInterval& candidate : candidates) SetDeviation(candidate);
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const BeatInterval& a, const BeatInterval& b) { return a.deviation < b.deviation; });
  Choose();
}

void OnsetCursor::AddRange(double t0, double t1, double beat, double smallestGap)
{
  if (!(t1 - t0 > 0.0)) return;
  const double r = QuantisedRatio(t1 - t0, beat);
  if (t0 > origin) AddCandidate(BeatInterval::Make(origin, t0));
  if (t1 > origin) AddCandidate(BeatInterval::Make(origin, t1));
  if (!(r >= 1.0) || !(t1 - t0 > smallestGap)) return;
  // A ratio of 1.2 gives 2 parts, 1.5 gives 3, 1.8 gives 2 and 4 gives 4. A range from 0 to 2 in 4
  // parts adds the ends 0.5, 1 and 1.5, its outer ends being offered already.
  const int64_t parts = r <= 1.35 ? 2 : (r < 1.65 ? 3 : std::min<int64_t>(std::llround(r), kMostParts));
  const double part = (t1 - t0) / static_cast<double>(parts);
  for (int64_t k = 1; t0 + static_cast<double>(k) * part < t1 && k < parts; ++k) {
    const double end = t0 + static_cast<double>(k) * part;
    if (end > origin) AddCandidate(BeatInterval::Make(origin, end));
  }
}

void OnsetCursor::AddCandidate(const BeatInterval& candidate)
{
  if (TooManyNotes(candidate)) return;
  const bool present = std::any_of(candidates.begin(), candidates.end(), [&](const BeatInterval& other) {
    return std::fabs(other.end - candidate.end) <= kTolerance;
  });
  if (!present) candidates.push_back(candidate);
}

void OnsetCursor::Choose()
{
  const TempoFinderState& state = TempoFinderState::Instance();
  result = candidates.front();
  // The runner-up gets a second look only with refinement on and its length near the bar centre.
  // It then wins only if the first fit has onsets and compares worse.
  if (candidates.size() < 2 || state.refineEnabled == 0 || !state.estimator.NearBarCentre(candidates[1].length)) {
    return;
  }
  BarFit first;
  BarFit second;
  first.Init(candidates[0]);
  second.Init(candidates[1]);
  if (!first.onsets.empty() && BarFit::IsBetterThan(second, first)) result = candidates[1];
}

void OnsetCursor::MatchForEstimate(const BarEstimate& estimate, double target)
{
  MatchAt(target, estimate.CurrentPeriod());
}

void OnsetCursor::ExtendBack(const BarEstimate& estimate, double fraction)
{
  MatchForEstimate(estimate, current - fraction * LastGap());
}

void OnsetCursor::Extrapolate(const BarEstimate& estimate, double factor)
{
  // With the origin at 2, the current onset at 5 and a factor of 2, the target is 8.
  MatchForEstimate(estimate, origin + factor * Elapsed());
}

bool TooManyNotes(const BeatInterval& interval)
{
  const TrackRecord* track = TrackAt(-1);
  if (track == nullptr || !track->noteArrays[0].notes) return false;
  const NoteArray& notes = track->noteArrays[0];
  int64_t count = 0;
  for (int32_t i = 0; i < notes.count; ++i) {
    const NoteRecord& note = notes.notes[i];
    // This walks the note records and not the onset list, so stopping here relies on the records
    // themselves being in start order.
    if (ClearlyAfter(note.firstStart, interval.end)) break;
    const bool startsInside = note.firstStart >= interval.start - kTolerance;
    // A note begun earlier counts when it ends inside the interval; one that sounds on past the
    // end does not.
    const bool reachesIn = note.firstStart < interval.start && ClearlyAfter(note.firstEnd, interval.start) &&
                           note.firstEnd <= interval.end;
    if (startsInside || reachesIn) ++count;
  }
  return count > NoteLimitForBar(interval.length);
}

int32_t SubdivisionForTempo(double tempo)
{
  if (tempo < 90.0) return 32;
  if (tempo < 180.0) return 16;
  return 8;
}

int64_t NoteLimitForBar(double length)
{
  const TimeSignatureValue metre = StateMetre();
  const double tempo = BarDurationAtTempoValue(metre, length).barSeconds;
  const int64_t subdivision = SubdivisionForTempo(tempo);
  // At a tempo of 120 in 4/4 the subdivision is 16, so the limit is 16 / 4 * 4 * 8 = 128 notes.
  return subdivision / metre.Denominator() * metre.Numerator() * 8;
}

}  // namespace dormant
