/*
 * Derives a bar's step layout from its metre and converts between steps and seconds on the current
 * track's bar lines. MakeStepGrid is the root: the other passes take its step and beat counts and
 * test Exists() before dividing by them. CheckedStep guards the way from time to step, and
 * StepToTime leads back, extending past the last bar line where needed. The grid is computed
 * afresh on each call, so a changed time signature takes effect at the next one.
 */
#include "dormant/step_grid.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "document/bar_grid.h"
#include "document/track_store.h"
#include "dormant/grid_lookups.h"
#include "dormant/transcription_notes.h"

namespace dormant {

namespace {

constexpr int32_t kFinestDenominator = 32;
constexpr float kChordSpread = 0.001f;  // seconds: notes of one chord start within this of its head

}  // namespace

StepGrid MakeStepGrid(const TimeSignatureValue& timeSignature)
{
  StepGrid grid;
  const TimeSignatureValue metre = FourWhenUnset(timeSignature);
  grid.numerator = metre.Numerator();
  grid.denominator = metre.Denominator();
  // The early returns leave stepsPerBar at 0, which makes Exists() false, yet numerator and
  // denominator are already filled in; StepLengthAtTime relies on those two alone.
  if (grid.denominator > kFinestDenominator) return grid;
  const int64_t steps = int64_t{kFinestDenominator} * grid.numerator / grid.denominator;
  if (steps > std::numeric_limits<int32_t>::max()) return grid;
  grid.stepsPerBar = static_cast<int32_t>(steps);
  // 6/8 has 32 * 6 / 8 = 24 steps in 2 beats of 12, while 3/4 has 24 steps in 3 beats of 8,
  // because a numerator of 3 is not compound.
  grid.compound = grid.numerator > 3 && grid.numerator % 3 == 0;
  grid.beats = grid.compound ? grid.numerator / 3 : grid.numerator;
  grid.tripletDivision = grid.compound ? 2 : 3;
  grid.stepsPerBeat = grid.stepsPerBar / grid.beats;
  return grid;
}

StepGrid CurrentStepGrid()
{
  const TrackRecord* track = TranscriptionTrack();
  if (track == nullptr) return {};
  return MakeStepGrid(TimeSignatureValue::Create(track->timeSignatureNumerator, track->timeSignatureDenominator));
}

int32_t GridLevelsOfBeat(int32_t stepsPerBeat, bool compound)
{
  const int32_t base = compound ? 6 : 4;
  if (stepsPerBeat < base || (compound && stepsPerBeat <= 5)) return 0;
  const double ratio = static_cast<double>(stepsPerBeat) / base;
  if (ratio < 2.0) return 1;
  int32_t doublings = 0;
  // Counts the doublings of the base needed to reach the beat, rounding up: 8 steps in a simple
  // metre are twice 4 and give 2 levels, 16 steps give 3.
  for (double reach = 1.0; reach < ratio; reach *= 2.0) ++doublings;
  return 1 + doublings;
}

int32_t OffbeatUnit(const StepGrid& grid, int32_t level)
{
  if (!grid.Exists() || level < 1 || level > 30) return 0;
  // In 4/4 level 2 leaves 16 / 4 = 4 as divisor and so a unit of 32 / 4 = 8. The divisor drops to
  // 0 once the shift leaves fewer steps than beats.
  const int32_t divisor = (grid.stepsPerBar >> (level - 1)) / grid.beats;
  return divisor > 0 ? (4 * grid.stepsPerBar / grid.beats) / divisor : 0;
}

int32_t CheckedStep(double value)
{
  const double rounded = value + 0.5;
  // The range is tested before the cast because converting a double outside int32 is undefined.
  // The upper bound is exclusive, as 2147483648 is one more than int32 holds.
  if (!std::isfinite(rounded) || rounded < std::numeric_limits<int32_t>::min() ||
      rounded >= 2147483648.0) {
    return kNoStep;
  }
  return static_cast<int32_t>(rounded);
}

int32_t TimeToStep(int32_t stepsPerBar, float time, float barStart, float barLength)
{
  if (!(barLength > 0.0f)) return kNoStep;
  return CheckedStep((static_cast<double>(time) - barStart) * stepsPerBar / barLength);
}

float StepToTime(int32_t step, int32_t stepsPerBar, int32_t firstBar)
{
  const TrackRecord* track = TranscriptionTrack();
  if (track == nullptr || stepsPerBar <= 0) return 0.0f;
  const int32_t count = TrackBarCount(*track);
  // With no bar or a single one this fraction is the whole result and full bars in step are
  // dropped: step 40 of 32 lands a quarter into the first bar.
  const double within = static_cast<double>(std::max(step, 0) % stepsPerBar) / stepsPerBar;
  if (count == 0) return static_cast<float>(track->gridOrigin + within * kFallbackBarLength);
  if (count == 1) return static_cast<float>(track->gridOrigin + within * BarLengthAt(*track, 0));
  const int64_t bar = int64_t{std::max(firstBar, 0)} + std::max(step, 0) / stepsPerBar;
  const int32_t last = count - 1;
  const int32_t clamped = static_cast<int32_t>(std::min<int64_t>(bar, last));
  // With four bars of 32 steps, step 176 falls in bar 5; the last index is 3, so two further
  // last-bar lengths are added before the half bar within.
  const double beyond = static_cast<double>(bar - clamped) * BarLengthAt(*track, last);
  return static_cast<float>(BarLineOf(*track, clamped) + beyond + within * BarLengthAt(*track, clamped));
}

double StepLengthAtTime(float time)
{
  const TrackRecord* track = TranscriptionTrack();
  const NoteArray* notes = TranscriptionNotes();
  if (track == nullptr || TrackBarCount(*track) == 0) return 0.0;
  if (notes != nullptr && notes->count > 0) time = std::min(time, notes->notes[notes->count - 1].firstEnd);
  const StepGrid grid = CurrentStepGrid();
  const double length = BarLengthAt(*track, FirstBarEndingAtOrAfter(*track, time));
  // The divisor equals 32 * numerator / denominator without integer rounding: a 2 s bar of 4/4
  // gives 2 / 32 = 0.0625 s.
  return length / (32.0 * 0.25 * grid.numerator * (4.0 / grid.denominator));
}

void SetBarValue(int32_t bar, double value)
{
  TrackRecord* track = TranscriptionTrack();
  if (track == nullptr || !track->barValues || bar < 0 || bar >= kMaxBars) return;
  track->barValues[bar] = value;
}

void SetChordEnds(const StartOrder& startOrdered, StartOrder::const_iterator note, float time)
{
  if (note == startOrdered.end()) return;
  const uint32_t index = *note;
  const NoteRecord& first = TranscriptionNote(index);
  const int32_t head = ChordHead(first) == -1 ? static_cast<int32_t>(index) : ChordHead(first);
  const float start = first.firstStart;
  for (auto it = note; it != startOrdered.end(); ++it) {
    NoteRecord& other = TranscriptionNote(*it);
    // A head carries no head of its own (-1), so it is recognised by its index. Notes ordered
    // before N are not visited and keep their ends.
    const bool inChord = *it == index || ChordHead(other) == head || static_cast<int32_t>(*it) == head;
    if (inChord) {
      other.firstEnd = time;
    } else if (other.firstStart > start + kChordSpread) {
      break;
    }
  }
}

}  // namespace dormant
