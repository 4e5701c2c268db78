/*
 * Keeps one lazily built search state and does the beat and bar arithmetic around it. Estimates
 * enter through AddEstimate, which either centres the acceptance windows on a seed or appends to
 * the histories and centres them on the means; the window tests then only compare against those
 * stored edges. BlendBarLength reads the same histories to set the target bar length, and
 * SetDeviation measures intervals against it, so the blend has to run first.
 */
#include "dormant/tempo_finder_state.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

#include "document/document_state.h"
#include "document/track_store.h"
#include "dormant/grid_lookups.h"

namespace dormant {

namespace {

// The slot is a function-local static that Release can empty again; the next Instance call then
// rebuilds the state and reads the metre anew.
std::unique_ptr<TempoFinderState>& StateSlot()
{
  static std::unique_ptr<TempoFinderState> state;
  return state;
}

double Mean(const std::vector<double>& values)
{
  return values.empty() ? 0.0 : std::accumulate(values.begin(), values.end(), 0.0) / static_cast<double>(values.size());
}

// The period mixed with the mean of the first three of the history.
double MixWithHistory(double period, const std::vector<double>& history)
{
  const auto [mean, used] = PeriodEstimator::MeanOfFirst(history, 3);
  if (used == 0) return period;
  // A single earlier value weighs half as much as the new one: period 0.5 with history 0.6 gives
  // 1.6 / 3 = 0.533. With two or three, each value weighs the same. AddEstimate appends, so the
  // first three are the oldest.
  if (used == 1) return (2.0 * period + mean) / 3.0;
  return (mean * static_cast<double>(used) + period) / static_cast<double>(used + 1);
}

}  // namespace

void PeriodEstimator::AddEstimate(double beat, double bar, double beatsPerBarNow, bool seeded)
{
  beatsPerBar = beatsPerBarNow;
  if (seeded) {
    beatSeed = beat;
    barSeed = bar;
    beatLow = beat * (1.0 - kBeatTolerance);
    beatHigh = beat * (1.0 + kBeatTolerance);
    // The measured bar has no say here and is only kept as the seed. A beat of 0.5 with 4 beats
    // per bar gives 0.45 to 0.55 for the beat and 1.7 to 2.3 for the bar.
    barLow = beatsPerBar * beat * (1.0 - kBarTolerance);
    barHigh = beatsPerBar * beat * (1.0 + kBarTolerance);
    return;
  }
  beatHistory.push_back(beat);
  barHistory.push_back(bar);
  beatLow = MeanBeatPeriod() * (1.0 - kBeatTolerance);
  beatHigh = MeanBeatPeriod() * (1.0 + kBeatTolerance);
  barLow = MeanBarPeriod() * (1.0 - kBarTolerance);
  barHigh = MeanBarPeriod() * (1.0 + kBarTolerance);
}

void PeriodEstimator::Reset()
{
  *this = PeriodEstimator{};
}

void PeriodEstimator::SetLimits(double beatLowNow, double beatHighNow, double barLowNow, double barHighNow,
                                double beatsPerBarNow)
{
  beatLow = beatLowNow;
  beatHigh = beatHighNow;
  barLow = barLowNow;
  barHigh = barHighNow;
  beatsPerBar = beatsPerBarNow;
}

double PeriodEstimator::MeanBeatPeriod() const { return beatHistory.empty() ? beatSeed : Mean(beatHistory); }

double PeriodEstimator::MeanBarPeriod() const { return barHistory.empty() ? barSeed : Mean(barHistory); }

std::pair<double, size_t> PeriodEstimator::MeanOfFirst(const std::vector<double>& history, size_t n)
{
  const size_t used = std::min(n, history.size());
  if (used == 0) return {0.0, 0};
  return {std::accumulate(history.begin(), history.begin() + static_cast<std::ptrdiff_t>(used), 0.0) /
              static_cast<double>(used),
          used};
}

bool PeriodEstimator::InBeatWindow(double period) const { return beatLow < period && period < beatHigh; }

bool PeriodEstimator::InBarWindow(double length, bool seeded) const
{
  return seeded || (barLow < length && length < barHigh);
}

bool PeriodEstimator::NearBarCentre(double length) const
{
  const double centre = (barLow + barHigh) / 2.0;
  return (1.0 - kBeatTolerance) * centre < length && length < (1.0 + kBeatTolerance) * centre;
}

TempoFinderState& TempoFinderState::Instance()
{
  std::unique_ptr<TempoFinderState>& state = StateSlot();
  if (!state) {
    state = std::make_unique<TempoFinderState>();
    const TrackRecord* track = TrackAt(-1);
    if (track == nullptr) track = TrackAt(0);
    state->timeSignature = track != nullptr ? TrackTimeSignature(*track) : TimeSignatureValue::Create(4, 4);
  }
  return *state;
}

void TempoFinderState::Release() { StateSlot().reset(); }

int32_t TempoFinderState::BeatsPerBar() const { return std::max(FourWhenUnset(timeSignature).BeatsPerBar(), 1); }

int32_t MetronomeTempoValue()
{
  const int32_t tempo = documentState().fileValues.tempo;
  return tempo > 0 ? tempo : 120;
}

std::pair<double, double> BeatPeriodForTempo(const TimeSignatureValue& timeSignature, double tempo)
{
  const TimeSignatureValue metre = FourWhenUnset(timeSignature);
  // Written as a negation so that NaN also becomes 120. In 6/8 at 120 the factor is 0.5, the
  // eighth lasts 0.25 s and the compound beat 0.75 s.
  if (!(tempo > 0.0)) tempo = 120.0;
  const double factor = 4.0 / metre.Denominator();
  const double beat = factor * 60.0 / tempo;
  return {metre.IsCompound() ? 3.0 * beat : beat, factor};
}

double BarPeriodForBeat(const TimeSignatureValue& timeSignature, double beat)
{
  const TimeSignatureValue metre = FourWhenUnset(timeSignature);
  if (!metre.IsCompound()) return beat * metre.Numerator();
  return beat * std::floor(metre.Numerator() / 3.0 + 0.5);
}

std::pair<double, double> TempoBeatLimits(double tempo)
{
  const double slow = tempo > 30.0 ? 60.0 / (tempo - 30.0) : std::numeric_limits<double>::infinity();
  return {60.0 / (tempo + 30.0), slow};
}

double BlendBarLength(double bar, double beat)
{
  TempoFinderState& state = TempoFinderState::Instance();
  const double beatsPerBar =
      state.estimator.beatsPerBar > 0.0 ? state.estimator.beatsPerBar : static_cast<double>(state.BeatsPerBar());
  if (state.refineEnabled == 0) {
    state.blendedBarLength = bar;
  } else if (state.seeded != 0) {
    // Averages the bar predicted from the beat with the measured one: 4 beats of 0.5 and a bar of
    // 2.2 give 2.1.
    state.blendedBarLength = (beatsPerBar * beat + bar) / 2.0;
  } else {
    const double mixedBeat = MixWithHistory(beat, state.estimator.beatHistory);
    const double mixedBar = MixWithHistory(bar, state.estimator.barHistory);
    state.blendedBarLength = (beatsPerBar * mixedBeat + mixedBar) / 2.0;
  }
  return state.blendedBarLength;
}

void SetDeviation(BeatInterval& interval)
{
  interval.deviation = std::fabs(interval.length - TempoFinderState::Instance().blendedBarLength);
}

}  // namespace dormant
