/*
 * Applies a note's list of adjustments to its harmonic record by rewriting pitch, level, pan or
 * phase frame by frame. ApplyNoteAdjustments walks the list in order and RenderEntry sends each
 * entry to one pass, so a later entry works on what the earlier ones left. Two flags gathered
 * across the entries decide whether the phases are recomputed at the end, against a copy taken
 * before the first entry. The passes can also be called alone, and those that take a frame step
 * share the same rule for it. Pitch changes are worked out in note numbers or log frequency, so
 * they are even in semitones.
 */
#include "editing/adjustment_rendering.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "document/level_helpers.h"
#include "document/note_harmonics.h"
#include "document/pitch_conversions.h"
#include "document/saturated_amplitude.h"
#include "document/track_store.h"
#include "document/track_timing.h"
#include "document/note_phases.h"
#include "editing/note_adjustments.h"
#include "editing/phase_continuity.h"
#include "notes/note_measures.h"
#include "notes/note_rows.h"

namespace {

constexpr double kDefaultVibratoDepth = 0.15;
constexpr double kDefaultVibratoRate = 7.0;
constexpr double kVibratoOffsetDivisor = 3.75;
constexpr double kVibratoLevelScale = 1.0 / 4096.0;
constexpr double kMinimumShift = 0.001;
constexpr double kFlattenFloor = 32.0;
constexpr int32_t kMaxScaleSearch = 11;
constexpr int32_t kGateSamples = 128;
constexpr double kPanLimit = 32767.0;
constexpr double kVolumeCeiling = 32767.0;

// Amounts from files and scripts: a value that is not a number counts as 0.
float Sane(float value) { return std::isnan(value) ? 0.0f : value; }

// A step of 0 or less would keep the frame loops from advancing, so it counts as 1.
int32_t Step(int32_t frameStep) { return std::max(frameStep, 1); }

float FrameLevel(const HarmonicRecord& record, int32_t frame)
{
  return SumNoteAmplitudes(&record, frame, -1, 0, 0, nullptr);
}

void SetPitch(HarmonicRecord& record, int32_t frame, double frequency)
{
  WVSetNotePitchAtFrame(&record, frame, true, static_cast<float>(frequency));
}

double NoteFrequency(double noteNumber) { return NoteNumberToFrequency(noteNumber, kReferencePitch); }

// The current Rip's seconds per analysis frame, else the caller's.
double RipSecondsPerFrame(double fallback)
{
  const TrackRecord* track = TrackAt(-1);
  return track != nullptr && track->secondsPerFrame > 0.0 ? track->secondsPerFrame : fallback;
}

// Half-width of the window whose level sets the vibrato depth: a quarter of
// the vibrato's period in frames, at least 1 and never wider than the note.
int32_t VibratoWindow(const HarmonicRecord& record, double rate, double secondsPerFrame)
{
  // With a rate of 5 Hz and 0.01 seconds per frame, a quarter period is 0.05 seconds, which gives
  // a half-width of 5 frames.
  const double width = std::trunc((1.0 / rate) * 0.5 * 0.5 / RipSecondsPerFrame(secondsPerFrame) + 0.5);
  // A rate of 0 makes the width infinite and a negative rate makes it negative; both end up as 1
  // before the cast to an integer.
  if (!std::isfinite(width) || width < 1.0) return 1;
  return static_cast<int32_t>(std::min(width, static_cast<double>(std::max(HarmonicFrameCount(record), 1))));
}

// The note's mean level around a frame over 2w + 1 frames (the window cut at
// the note's edges still divides by 2w + 1), scaled to at most 1.
double VibratoLevel(const HarmonicRecord& record, int32_t frame, int32_t window)
{
  double sum = 0.0;
  const int32_t last = std::min(record.endFrame - 1, frame + window);
  for (int32_t g = std::max(record.firstFrame, frame - window); g <= last; ++g) sum += FrameLevel(record, g);
  // A mean level of 4096 or more gives the full depth, and 2048 gives half of it.
  return std::min(sum / (2.0 * window + 1.0) * kVibratoLevelScale, 1.0);
}

// A value that is not a number passes through both comparisons unchanged, so the caller has to
// sort it out first.
double LimitToBand(double frequency)
{
  return std::min(std::max(frequency, static_cast<double>(AnalysisTiming.lowestNoteFrequency)),
                  static_cast<double>(AnalysisTiming.highestNoteFrequency));
}

// The double remainder keeps negative notes within 0..11: note -1 tests bit 11, and note 60 tests
// bit 0.
bool MaskHas(uint16_t mask, int32_t note) { return (mask >> (((note % 12) + 12) % 12) & 1) != 0; }

// The allowed note for a fractional mean note number m: its rounding when
// allowed, else the first allowed note searching away from the rounding in
// m's direction, within the analysis band.
int32_t ChooseScaleNote(uint16_t mask, double m)
{
  // With bits 0, 2, 4, 5, 7, 9 and 11 allowed, 61.3 rounds to 61, which is not allowed, and the
  // search goes up to 62; 60.7 also rounds to 61 but goes down to 60.
  const auto g = static_cast<int32_t>(std::trunc(m + 0.5));
  if (MaskHas(mask, g)) return g;
  const int32_t direction = m < g ? -1 : 1;
  // Eleven steps reach every other pitch class, so a mask with one of its low 12 bits set finds a
  // note unless the band ends first. Then the plain rounding is returned, although the mask does
  // not allow it.
  for (int32_t k = 1; k <= kMaxScaleSearch; ++k) {
    const int32_t note = g + direction * k;
    if (direction < 0 && note < AnalysisTiming.lowestNotePitch) break;
    if (direction > 0 && note > AnalysisTiming.highestNotePitch) break;
    if (MaskHas(mask, note)) return note;
  }
  return g;
}

bool SnapToScale(HarmonicRecord& record, uint16_t mask, int32_t step)
{
  double levels = 0.0;
  double weighted = 0.0;
  // Louder frames count for more: 440 Hz at level 3 and 450 Hz at level 1 give a mean of 442.5 Hz.
  // Frames without a pitch are left out of both sums.
  for (int32_t f = record.firstFrame; f < record.endFrame; f += step) {
    const double frequency = NoteFrequencyAtFrame(&record, f);
    if (frequency == 0.0) continue;
    const double level = FrameLevel(record, f);
    levels += level;
    weighted += frequency * level;
  }
  // Without a pitched frame that has some level there is no mean, and the division below would be
  // 0 by 0; the note stays untouched.
  if (levels == 0.0) return false;
  const double target = NoteFrequency(ChooseScaleNote(mask, FrequencyToNoteNumber(weighted / levels, kReferencePitch)));
  for (int32_t f = record.firstFrame; f < record.endFrame; f += step) SetPitch(record, f, target);
  return true;
}

// Percussion records take only the volume, stereo and gate entries. The two flags are set here but
// never cleared, so they cover the whole list.
void RenderEntry(HarmonicRecord& record, const NoteAdjustment& entry, int32_t step, double secondsPerFrame,
                 bool& pitchMoved, bool& reestimate)
{
  const bool percussion = IsPercussionRecord(record);
  const float amount = Sane(entry.amount);
  const float parameter = Sane(entry.parameter);
  switch (entry.type) {
    case kAdjustVibrato:
      if (percussion) return;
      ApplyPitchCurve(record, VibratoCurve, step, secondsPerFrame, amount, parameter);
      pitchMoved = reestimate = true;
      return;
    case kAdjustQuantize: {
      if (percussion) return;
      reestimate = true;
      bool moved = false;
      if (entry.mode == 0) {
        moved = SnapNotePitch(record, 0, step, 0.0f, 0.0);
      } else if (entry.mode == 1 || entry.mode == 2) {
        // Mode 1 moves the whole curve and keeps its shape, while mode 2 flattens it. If the note
        // measures 450 Hz and the nearest note is 440 Hz, mode 1 passes a shift of ln(440/450),
        // about -0.0225, and mode 2 passes 440 as the target.
        const float measured = MeasureNotePitch(&record, step, -1, -1, false);
        const double nearest = NoteFrequency(NearestNoteNumber(measured, kReferencePitch));
        moved = entry.mode == 1
                    ? SnapNotePitch(record, 0, step, 0.0f, std::log(nearest) - std::log(measured))
                    : SnapNotePitch(record, 0, step, static_cast<float>(nearest), 0.0);
      }
      pitchMoved = pitchMoved || moved;
      return;
    }
    case kAdjustSlide:
      if (percussion) return;
      if (entry.mode == 1) ApplyPitchCurve(record, SlideUpCurve, step, secondsPerFrame, amount, parameter);
      if (entry.mode == 0) ApplyPitchCurve(record, SlideDownCurve, step, secondsPerFrame, amount, parameter);
      pitchMoved = reestimate = true;
      return;
    case kAdjustVolume:
      if (entry.mode == 1) ScaleNoteVolume(record, step, amount);
      if (entry.mode == 0) ScaleNoteVolume(record, step, -static_cast<double>(amount));
      return;
    case kAdjustStereo: {
      // 65534 is the whole distance between the pan limits, so one entry can move a note from one
      // side to the other, and the negation below cannot overflow.
      const int32_t delta = SaturatedTrunc(amount, -65534, 65534);
      if (entry.mode == 1) ShiftNotePan(record, delta, step);
      if (entry.mode == 0) ShiftNotePan(record, -delta, step);
      return;
    }
    case kAdjustPurity:
      if (!percussion) PurifyNoteHarmonics(record, amount, secondsPerFrame);
      return;
    case kAdjustFormants:
      if (!percussion) ShiftOriginalPitch(&record, amount);
      return;
    case kAdjustScaleSnap:
      if (percussion) return;
      // The low 16 bits of the mode are the pitch-class mask. When they are 0, SnapNotePitch takes
      // each frame to its nearest note instead.
      if (SnapNotePitch(record, static_cast<uint16_t>(entry.mode & 0xffff), step, 0.0f, 0.0)) {
        pitchMoved = reestimate = true;
      }
      return;
    case kAdjustLevelGate:
      GateQuietFrames(record, step, amount);
      return;
    default:
      return;
  }
}

}  // namespace

// For a note of 4 seconds and an amount of 0 the rate is 0.5 semitones per second, so the pitch is
// 1 semitone higher after 2 seconds. A negative amount slides down.
float SlideUpCurve(double time, double duration, double frequency, double amount, double)
{
  const double rate = amount != 0.0 ? amount : 2.0 / duration;
  return static_cast<float>(NoteFrequency(FrequencyToNoteNumber(frequency, kReferencePitch) + rate * time));
}

float SlideDownCurve(double time, double duration, double frequency, double amount, double)
{
  const double rate = amount != 0.0 ? amount : 2.0 / duration;
  return static_cast<float>(NoteFrequency(FrequencyToNoteNumber(frequency, kReferencePitch) - rate * time));
}

float VibratoCurve(double time, double, double frequency, double amount, double rate)
{
  const double depth = amount != 0.0 ? amount : kDefaultVibratoDepth;
  const double hz = rate != 0.0 ? rate : kDefaultVibratoRate;
  // The offset pulls the centre of the swing below the note: a depth of 0.15 moves between 0.19
  // semitones below and 0.11 above, and starts 0.04 below.
  const double swing = depth * std::sin(2.0 * std::numbers::pi * hz * time) - depth / kVibratoOffsetDivisor;
  return static_cast<float>(NoteFrequency(FrequencyToNoteNumber(frequency, kReferencePitch) + swing));
}

void ApplyPitchCurve(HarmonicRecord& record, PitchCurve curve, int32_t frameStep, double secondsPerFrame,
                     float amount, float parameter)
{
  const int32_t step = Step(frameStep);
  const double duration = HarmonicFrameCount(record) * secondsPerFrame;
  const bool vibrato = curve == VibratoCurve;
  const int32_t window = vibrato ? VibratoWindow(record, parameter, secondsPerFrame) : 0;
  double t = 0.0;
  // The time advances in the loop header, so frames skipped by continue still count and the curve
  // stays in step with the note.
  for (int32_t f = record.firstFrame; f < record.endFrame; f += step, t += step * secondsPerFrame) {
    const double frequency = NoteFrequencyAtFrame(&record, f);
    if (frequency == 0.0) continue;
    // An amount of 0 gives a depth of 0 at any level, which VibratoCurve replaces by its default
    // depth.
    const double depth = vibrato ? VibratoLevel(record, f, window) * amount : amount;
    const double moved = curve(t, duration, frequency, depth, parameter);
    // For example, a slide with amount 0 over a duration of 0 has an infinite rate, and infinity
    // times the time 0 is not a number.
    if (std::isnan(moved)) continue;  // a curve fed values that do not fit
    SetPitch(record, f, LimitToBand(moved));
  }
}

// The order of the tests sets the priority: mask, then shift, then target, then nearest note. True
// means that at least one frame was set, which RenderEntry uses to decide on new phases.
bool SnapNotePitch(HarmonicRecord& record, uint16_t mask, int32_t frameStep, float target, double shift)
{
  const int32_t step = Step(frameStep);
  // A log shift of 0.001 is about 1.7 cents; anything that small is dropped before a frame is
  // touched. Exactly 0 means that no shift was asked for.
  if (shift != 0.0 && std::fabs(shift) <= kMinimumShift) return false;
  if (mask != 0) return SnapToScale(record, mask, step);
  bool changed = false;
  for (int32_t f = record.firstFrame; f < record.endFrame; f += step) {
    const double frequency = NoteFrequencyAtFrame(&record, f);
    if (shift != 0.0) {
      if (frequency == 0.0) continue;
      // Adding to the logarithm multiplies each frame by the same factor, so vibrato and slides
      // inside the note keep their size in semitones.
      SetPitch(record, f, std::exp(std::log(frequency) + shift));
    } else if (target > kFlattenFloor) {
      if (!(frequency > kFlattenFloor)) continue;
      SetPitch(record, f, target);
    } else {
      if (frequency == 0.0) continue;
      SetPitch(record, f, NoteFrequency(NearestNoteNumber(static_cast<float>(frequency), kReferencePitch)));
    }
    changed = true;
  }
  return changed;
}

void ScaleNoteVolume(HarmonicRecord& record, int32_t frameStep, double decibels)
{
  const double gain = DbToAmplitude(decibels);
  for (int32_t f = record.firstFrame; f < record.endFrame; f += Step(frameStep)) {
    for (int32_t h = 0; h < record.harmonicCount; ++h) {
      for (int32_t l = 0; l < record.layerCounts[h]; ++l) {
        // All layers get the same gain, so their balance holds until one of them reaches the
        // ceiling.
        const double level = WVGetHarmonicLevel(&record, static_cast<uint32_t>(h), f, l) * gain;
        WVSetNoteAmplitude(&record, h, f, l, SaturatedAmplitude(std::min(level, kVolumeCeiling)));
      }
    }
  }
}

void ShiftNotePan(HarmonicRecord& record, int32_t delta, int32_t frameStep)
{
  if (record.pan.empty()) return;
  for (int32_t f = record.firstFrame; f < record.endFrame; f += Step(frameStep)) {
    // The sum is formed in double and clamped before the cast, so 30000 plus 10000 becomes 32767
    // instead of wrapping. A later opposite entry does not bring back the part cut off.
    const double pan = static_cast<double>(GetNotePanAtFrame(&record, f)) + delta;
    SetNotePanAtFrame(&record, f, static_cast<int16_t>(std::clamp(pan, -kPanLimit, kPanLimit)));
  }
}

void PurifyNoteHarmonics(HarmonicRecord& record, float amount, double secondsPerFrame)
{
  // The amount is only a switch: 0.5 passes, 0.4 does not, and larger values change nothing more.
  // The negated test also turns away a value that is not a number.
  if (!(std::trunc(static_cast<double>(amount) + 0.5) > 0.0)) return;
  RebuildHarmonicPhases(&record, -1, true, secondsPerFrame);
}

void GateQuietFrames(HarmonicRecord& record, int32_t frameStep, float amount)
{
  const int32_t step = Step(frameStep);
  // A note of 1280 frames is sampled at every tenth frame, unless the caller's step is larger.
  const int32_t sampling = std::max(step, HarmonicFrameCount(record) / kGateSamples);
  std::vector<float> samples;
  for (int32_t f = record.firstFrame; f < record.endFrame; f += sampling) samples.push_back(FrameLevel(record, f));
  if (samples.empty()) return;
  std::sort(samples.begin(), samples.end());
  // Short notes and large or negative amounts would point outside the
  // samples: the threshold stays one of them.
  const auto n = static_cast<int32_t>(samples.size());
  // With 128 samples an amount of 2 picks index 32, so about a quarter of the note lies below the
  // threshold. An amount of 8 is held at index 127, the loudest sample.
  const int32_t index = SaturatedTrunc(n * static_cast<double>(amount) * 0.125 + 0.5, 0, n - 1);
  const float threshold = samples[static_cast<size_t>(index)];
  for (int32_t f = record.firstFrame; f < record.endFrame; f += step) {
    // Frames equal to the threshold stay, so a note of even level loses nothing.
    if (FrameLevel(record, f) >= threshold) continue;
    for (int32_t h = 0; h < record.harmonicCount; ++h) {
      for (int32_t l = 0; l < record.layerCounts[h]; ++l) WVSetNoteAmplitude(&record, h, f, l, 0.0f);
    }
  }
}

void ApplyNoteAdjustments(HarmonicRecord& record, bool pitchOnly, int32_t frameStep, uint8_t* changed,
                          double secondsPerFrame, double referenceSecondsPerFrame)
{
  if (record.adjustmentCount == 0) return;
  std::unique_ptr<HarmonicRecord> unadjusted;
  // The copy has to be taken before the first entry is rendered, since it is the reference for the
  // new phases. It is made only when the caller wants the flag and a pitch entry can move a
  // harmonic note.
  if (changed != nullptr && !pitchOnly && FindPitchAdjustment(&record) >= 0 && !IsPercussionRecord(record)) {
    unadjusted = DuplicateNote(&record, false, false);
  }
  bool pitchMoved = false;
  bool reestimate = false;
  // The count is read again after every entry.
  for (int32_t i = 0; i < std::min<int32_t>(record.adjustmentCount, kMaxNoteAdjustments); ++i) {
    // The entry is held by value, so a change to the list during rendering cannot alter it
    // halfway.
    const NoteAdjustment entry = record.adjustments[i];
    if (pitchOnly && !IsPitchAdjustmentType(entry.type)) continue;
    RenderEntry(record, entry, frameStep, secondsPerFrame, pitchMoved, reestimate);
  }
  if (!unadjusted) return;
  if (pitchMoved) {
    // The unadjusted copy's phases advance at the note's own frame duration.
    RecomputeNotePhases(record, reestimate, unadjusted.get(), nullptr, -1, static_cast<float>(secondsPerFrame),
                        static_cast<float>(referenceSecondsPerFrame), 0.0f);
    *changed = 1;
  }
  ClearHarmonicRecord(*unadjusted);
}

std::unique_ptr<HarmonicRecord> CopyWithAdjustments(const HarmonicRecord& record, double secondsPerFrame)
{
  std::unique_ptr<HarmonicRecord> copy = DuplicateNote(&record, false, false);
  // Without a changed flag no phases are recomputed, so the reference frame duration of 0 is not
  // used.
  if (copy) ApplyNoteAdjustments(*copy, true, 1, nullptr, secondsPerFrame, 0.0);
  return copy;
}
