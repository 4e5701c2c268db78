/*
 * Finds bars one after another, from a tempo or from a bar of the grid. The tracker's entry points
 * choose a start and a trial length, then go through MeasureFrom to Advance, which asks the
 * measurer for the real length. They share the TempoFinderState singleton: Start and FromGrid add
 * an estimate to its estimator before measuring, because Advance uses the estimator's means when
 * there are too few onsets.
 */
#include "dormant/bar_tracker.h"

#include <cmath>

#include "document/bar_grid.h"
#include "document/bar_lines.h"
#include "document/track_store.h"
#include "dormant/grid_lookups.h"
#include "dormant/onset_list.h"

namespace dormant {

namespace {

double GridOrigin()
{
  const TrackRecord* track = TrackAt(-1);
  return track != nullptr ? track->gridOrigin : 0.0;
}

// Sets the estimator's windows from a tempo.
void SetTempoLimits(double tempo, int32_t beatsPerBar)
{
  const auto [fast, slow] = TempoBeatLimits(tempo);
  TempoFinderState::Instance().estimator.SetLimits(fast, slow, beatsPerBar * fast, beatsPerBar * slow, beatsPerBar);
}

}  // namespace

void TempoWindow::InitFromTempo(TempoWindow& window)
{
  TempoFinderState& state = TempoFinderState::Instance();
  window.timeSignature = &state.timeSignature;
  window.tempo = MetronomeTempoValue();
  const TimeSignatureValue metre = FourWhenUnset(state.timeSignature);
  // The tempo counts quarter notes: 6/8 at 120 is 3 quarters of 0.5 s, a bar of 1.5 s.
  window.barPeriod = static_cast<float>(metre.Numerator() * 4.0 / metre.Denominator() * 60.0 / window.tempo);
  window.beatPeriod = static_cast<float>(BeatPeriodForTempo(metre, window.tempo).first);
  state.estimator.AddEstimate(window.beatPeriod, window.barPeriod, state.BeatsPerBar(), state.seeded != 0);
  SetTempoLimits(window.tempo, state.BeatsPerBar());
}

void TempoWindow::NextBar(BeatInterval& interval, const TempoWindow& window, uint32_t barIndex, BarMeasurer& measurer)
{
  DropStaleOnsets();
  const double start = BarLineTime(barIndex);
  // Counting from the grid origin keeps errors in earlier bars from adding up. With origin 0 and a
  // 2 s period, bar 3 aims at 8 s, and a match ending after 10 s is dropped.
  const double target = GridOrigin() + (barIndex + 1.0) * window.barPeriod;
  const BeatInterval match = measurer.MatchAt(start, target, window.beatPeriod);
  interval = match.end > target + window.barPeriod ? BeatInterval::Make(start, target) : match;
}

// Keeps a reference to the measurer, which must outlive the tracker, and a copy of the time
// signature, which later changes to the state don't reach.
BarTracker::BarTracker(BarMeasurer& measurer)
    : measurer_(measurer), timeSignature_(TempoFinderState::Instance().timeSignature)
{
}

void BarTracker::Start(uint32_t& bar, bool seedFromTempo)
{
  DropStaleOnsets();
  TempoFinderState& state = TempoFinderState::Instance();
  if (!seedFromTempo || (bar != 0 && state.hasOnsetEstimate != 0)) {
    FromGrid(bar, false);
    return;
  }
  if (bar == 0) state.estimator.Reset();
  state.seeded = 1;
  beatPeriod_ = BeatPeriodForTempo(timeSignature_, tempo_).first;
  const double length = BarPeriodForBeat(timeSignature_, beatPeriod_);
  current_ = BeatInterval::Make(GridOrigin(), GridOrigin() + length);
  state.estimator.AddEstimate(beatPeriod_, length, state.BeatsPerBar(), true);
  SetTempoLimits(tempo_, state.BeatsPerBar());
  // Measures from the start of the trial bar, so bar 0 itself is measured; FromGrid measures from
  // the end, which gives the bar after the grid's.
  MeasureFrom(current_.start, current_.length);
  bar = 0;
  barIndex_ = 0;
  SetBarCount(-1, 1, static_cast<float>(current_.length));
  SetBarTime(0, static_cast<float>(current_.end));
}

void BarTracker::StartAtBar(uint32_t bar)
{
  DropStaleOnsets();
  FromGrid(bar, true);
}

void BarTracker::Continue(const BeatInterval& interval, uint32_t bar)
{
  DropStaleOnsets();
  barIndex_ = bar;
  MeasureFrom(interval.end, interval.length > 0.0 ? interval.length : kFallbackBarLength);
}

void BarTracker::FromGrid(uint32_t bar, bool reset)
{
  TempoFinderState& state = TempoFinderState::Instance();
  barIndex_ = bar;
  const double start = BarLineTime(bar);
  double length = static_cast<double>(BarTime(bar)) - start;
  // A bar of no length (equal bar times, or past the grid) would stall the
  // search: it counts as the fallback length.
  if (!std::isfinite(length) || length <= 0.0) length = kFallbackBarLength;
  current_ = BeatInterval::Make(start, start + length);
  beatPeriod_ = length / state.BeatsPerBar();
  if (reset) state.estimator.Reset();
  state.estimator.AddEstimate(beatPeriod_, length, state.BeatsPerBar(), state.seeded != 0);
  MeasureFrom(current_.end, length);
}

// The bar from start: its length measured over three bars' span.
void BarTracker::MeasureFrom(double start, double length)
{
  // The trial bar has to be in place first, since Advance falls back on its length. A 2 s trial
  // reads 6 s of onsets.
  current_ = BeatInterval::Make(start, start + length);
  const double measured = Advance(start, 3.0 * length);
  current_ = BeatInterval::Make(start, start + measured);
}

double BarTracker::Advance(double start, double span)
{
  TempoFinderState& state = TempoFinderState::Instance();
  const double kept = current_.length > 0.0 ? current_.length : kFallbackBarLength;
  measurer_.Init(start, span);
  double length = kept;
  if (measurer_.TooFew()) {
    // Before the grid origin nothing is extrapolated and the trial length stands.
    if (start >= GridOrigin()) {
      length = measurer_.FindBarFromPeriod(state.estimator.MeanBarPeriod(), state.estimator.MeanBeatPeriod());
    }
  } else {
    length = measurer_.Run(state.BeatsPerBar());
    beatPeriod_ = measurer_.BestPeriod();
    // A measured bar ends the seeded phase, and hasOnsetEstimate below sends later Start calls for
    // bars other than 0 to the grid.
    state.seeded = 0;
    state.estimator.AddEstimate(beatPeriod_, length, state.BeatsPerBar(), false);
    state.hasOnsetEstimate = 1;
  }
  return std::isfinite(length) && length > 0.0 ? length : kept;
}

}  // namespace dormant
