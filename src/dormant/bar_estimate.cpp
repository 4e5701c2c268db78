/*
 * Estimates the length of a bar from note onsets: the intervals between onsets give candidate
 * periods, and each chosen period is tried by counting beats along the onsets until a bar is full.
 * Init must come first; it resets the estimate, collects the onsets and picks the periods. Run
 * then moves cursor over the chosen periods, which MatchCandidate reads through CurrentPeriod and
 * KeepBest compares, and falls back to the estimator's mean periods when no usable bar results.
 */
#include "dormant/bar_estimate.h"

#include <algorithm>
#include <cmath>

#include "dormant/bar_fit.h"
#include "dormant/grid_lookups.h"
#include "dormant/onset_list.h"

namespace dormant {

namespace {

constexpr double kTolerance = 0.0001;
constexpr double kLongestInterval = 2.0;  // seconds: longer intervals make no period

bool IsCompoundMetre()
{
  return FourWhenUnset(TempoFinderState::Instance().timeSignature).IsCompound();
}

}  // namespace

int32_t CTempoFinderDoc::CollectOnsets(double start, double end)
{
  onsetTimes.clear();
  for (const uint32_t note : OnsetList()) {
    const double time = OnsetTime(note);
    // An onset within 0.0001 s of either end, or on it, is left out.
    if (time > start + kTolerance && time < end - kTolerance) onsetTimes.push_back(time - referenceTime);
  }
  return static_cast<int32_t>(onsetTimes.size());
}

void CTempoFinderDoc::AnalyseIntervals(BarEstimate& estimate)
{
  std::vector<double> intervals;
  // Pairs of onsets further apart count as well as neighbours: 0, 0.5 and 1.0 give 0.5, 1.0 and
  // 0.5. An interval of exactly 2.0 s is dropped.
  for (size_t i = 0; i < onsetTimes.size(); ++i) {
    for (size_t j = i + 1; j < onsetTimes.size(); ++j) {
      const double interval = onsetTimes[j] - onsetTimes[i];
      if (interval < kLongestInterval) intervals.push_back(interval);
    }
  }
  std::sort(intervals.begin(), intervals.end());
  for (const double interval : intervals) AddPeriodCandidate(estimate.candidates, {interval, 1, 0.0, 0, 0.0, 0.0});
  const bool compound = IsCompoundMetre();
  RankPeriodCandidates(estimate.candidates, compound);
  const TempoFinderState& state = TempoFinderState::Instance();
  const int32_t beats = static_cast<int32_t>(estimate.beatsPerBar);
  estimate.chosen = state.seeded != 0 ? ChooseSeeded(estimate.candidates, state.estimator, beats, compound)
                                      : ChooseByEstimator(estimate.candidates, state.estimator, beats, compound);
  if (estimate.chosen.size() > static_cast<size_t>(estimate.maxChosen)) estimate.chosen.resize(estimate.maxChosen);
  // Having no usable period is reported in the same way as having too few onsets.
  if (estimate.chosen.empty()) {
    estimate.tooFew = 1;
    return;
  }
  estimate.cursor = 0;
  estimate.done = 0;
}

void BarEstimate::Init(double startTime, double span)
{
  *this = BarEstimate{};
  // The assignment above restores every default, maxChosen and minOnsets included, so values set
  // before Init are lost.
  start = startTime;
  beatsPerBar = static_cast<uint32_t>(TempoFinderState::Instance().BeatsPerBar());
  CTempoFinderDoc document;
  const int32_t count = document.CollectOnsets(start, start + span);
  // With the default of 7, eight onsets are the fewest that get analysed.
  tooFew = count <= minOnsets ? 1 : 0;
  if (tooFew == 0) document.AnalyseIntervals(*this);
}

double BarEstimate::CurrentPeriod() const
{
  // After Run's loop the cursor is past the list, so the best period answers, or the mean beat
  // when none was kept.
  if (cursor < chosen.size()) return chosen[cursor].period;
  return best.unset == 0 ? best.period : TempoFinderState::Instance().estimator.MeanBeatPeriod();
}

std::pair<BeatInterval, double> BarEstimate::Run(int32_t targetBeats)
{
  for (cursor = 0; cursor < chosen.size(); ++cursor) {
    BeatInterval interval;
    MatchCandidate(targetBeats, interval);
    KeepBest(interval, chosen[cursor].period);
  }
  done = 1;
  const TempoFinderState& state = TempoFinderState::Instance();
  if (best.unset != 0 || !state.estimator.InBarWindow(best.interval.length, state.seeded != 0)) {
    // No bar counted out, or one outside the window: from the mean periods.
    const double beat = state.estimator.MeanBeatPeriod();
    best.period = beat;
    best.interval = BeatInterval::Make(start, start + FindBarFromPeriod(state.estimator.MeanBarPeriod(), beat));
    best.unset = 0;
  }
  return {best.interval, best.interval.length};
}

void BarEstimate::MatchCandidate(int32_t targetBeats, BeatInterval& out)
{
  OnsetCursor onsets;
  onsets.Init(start);
  // Returning early leaves out as the caller passed it, which KeepBest then ignores if it is
  // empty.
  if (onsets.atEnd != 0) return;
  const double target = targetBeats;
  double sum = 0.0;
  double before = 0.0;
  while (true) {
    before = sum;
    sum += QuantisedGap(onsets.LastGap());
    if (sum >= target || onsets.AtLastOnset()) break;
    onsets.Next();
  }
  if (sum <= 0.0) return;
  // The last gap overshot the bar. With a target of 4, before 3.5 and sum 4.5, the fraction of
  // that gap to take back is 0.5 / 1.0 = 0.5.
  if (sum > target) {
    onsets.ExtendBack(*this, (sum - target) / (sum - before));
    out = onsets.result;
  } else if (sum < target) {
    // The onsets ran out first: 3 beats counted towards 4 stretch the measured length by 4/3.
    onsets.Extrapolate(*this, target / sum);
    out = onsets.result;
  } else {
    out = BeatInterval::Make(start, onsets.current);
  }
}

void BarEstimate::KeepBest(const BeatInterval& interval, double period)
{
  // An empty match measures nothing: it never becomes the best bar.
  if (!(interval.length > 0.0)) return;
  if (best.unset != 0) {
    best = {period, interval, 0};
    return;
  }
  if (interval.length != best.interval.length) {
    BarFit candidate;
    BarFit kept;
    candidate.Init(interval);
    kept.Init(best.interval);
    if (BarFit::IsBetterThan(candidate, kept)) best = {period, interval, 0};
    return;
  }
  // Two periods that count out the same length are averaged, so 0.48 and 0.50 give 0.49.
  best.period = (best.period + period) / 2.0;
  best.interval = interval;
}

double BarEstimate::QuantisedGap(double gap) const
{
  // Onsets at practically the same time add no beats to the count.
  return gap > kTolerance ? QuantisedRatio(gap, CurrentPeriod()) : 0.0;
}

double BarEstimate::FindBarFromPeriod(double bar, double beat)
{
  // The negated test also catches NaN, which a plain bar <= 0.0 would let through.
  if (!(bar > 0.0) || !std::isfinite(bar)) bar = kFallbackBarLength;
  OnsetCursor onsets;
  onsets.Init(start);
  onsets.SeekTo(start + bar);
  // Without a match of positive length the bar keeps the length it had.
  if (onsets.PreviousEndsAfter(start + bar)) {
    onsets.MatchAt(start + bar, beat);
    if (onsets.result.length > 0.0) bar = onsets.result.length;
  }
  return bar;
}

BeatInterval OnsetBarMeasurer::MatchAt(double origin, double target, double beat)
{
  // The cursor is local, so this call neither needs Init nor disturbs the estimate.
  OnsetCursor onsets;
  onsets.Init(origin);
  onsets.MatchAt(target, beat);
  return onsets.result;
}

}  // namespace dormant
