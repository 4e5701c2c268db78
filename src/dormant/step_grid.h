#pragma once
// The step grid the transcription lays over the bar lines: K steps to a bar
// (32 to a bar of 4/4), b beats of SPB steps each, the grid levels of a
// beat, and the conversions between times and steps. A metre has no step
// grid when its denominator exceeds 32 or a beat would hold no step; every
// operation on steps then changes nothing. Steps that are not finite or do
// not fit int32 are no step (-1).
//
// Threads: none of its own; the caller holds the DocumentLock for a whole run.

#include <cstdint>

#include "document/time_signature_value.h"
#include "dormant/chord_set.h"

struct TrackRecord;

namespace dormant {

inline constexpr int32_t kNoStep = -1;

struct StepGrid {
  int32_t numerator = 4;
  int32_t denominator = 4;
  int32_t stepsPerBar = 0;       // K = 32 * numerator / denominator
  int32_t beats = 0;             // b: the numerator, a third of it in compound metres
  int32_t stepsPerBeat = 0;      // SPB = K / b
  int32_t tripletDivision = 3;   // 2 in compound metres
  bool compound = false;         // numerator above 3 and divisible by 3

  bool Exists() const { return stepsPerBar > 0 && stepsPerBeat >= 1; }
};

// The grid of a metre (0 read as 4).
StepGrid MakeStepGrid(const TimeSignatureValue& timeSignature);
// The grid of the current Rip's metre; no grid without a current track.
StepGrid CurrentStepGrid();

// The number of grid levels of a beat of SPB steps.
int32_t GridLevelsOfBeat(int32_t stepsPerBeat, bool compound);

// The unit M of the off-beat shift at a level: (4K / b) / ((K / 2^(level-1))
// / b) in integer divisions (4 steps at level 1 in 4/4); 0 when it has none.
int32_t OffbeatUnit(const StepGrid& grid, int32_t level);

// value + 0.5 truncated, or kNoStep when that is not finite or beyond int32.
int32_t CheckedStep(double value);

// The step of `time` in a bar of K steps starting at barStart; kNoStep when
// it cannot be represented (a bar of no length, a far time).
int32_t TimeToStep(int32_t stepsPerBar, float time, float barStart, float barLength);

// The time of `step` counted from the start of bar firstBar of the current
// Rip (steps beyond the grid continue with bars as long as the last; one
// bar: within the first bar; no bars: 2 s bars from the origin).
float StepToTime(int32_t step, int32_t stepsPerBar, int32_t firstBar);

// The length of one step of the bar at `time` (clamped to the current Rip's
// last note's notation end); 0 without bars.
double StepLengthAtTime(float time);

// Stores the per-bar value of bar `bar` of the current Rip; nothing outside
// 0..3071 or without the table.
void SetBarValue(int32_t bar, double value);

// Sets the notation end of N's chord (N, and every note sharing its chord
// head) to `time`, walking the start-ordered notes from N until a note
// outside the chord starts more than 0.001 s after N.
void SetChordEnds(const StartOrder& startOrdered, StartOrder::const_iterator note, float time);

}  // namespace dormant
