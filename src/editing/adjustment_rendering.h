#pragma once
// Rendering a note's adjustment list (note_adjustments.h) onto a record.
// Only copies are ever rendered: the stored record keeps its list and its
// analysed values, so rendering it twice gives the same copy and removing an
// entry gives the note back as analysed.
//
// Amounts and parameters may come from Rip files and scripts as any float:
// every integer conversion saturates (a value that is not a number counts as
// 0) and every amplitude goes through the saturating store.

#include <cstdint>
#include <memory>

#include "document/harmonic_record.h"

// A pitch curve: the new frequency at `time` seconds into a note of
// `duration` seconds whose fundamental there is `frequency`.
using PitchCurve = float (*)(double time, double duration, double frequency, double amount, double rate);

// F(n(F) + rate x t); the rate is the amount in semitones per second, or 2
// semitones over the note when the amount is 0.
float SlideUpCurve(double time, double duration, double frequency, double amount, double rate);
// The same downwards.
float SlideDownCurve(double time, double duration, double frequency, double amount, double rate);
// F(n(F) + depth x sin(2 pi rate t) - depth / 3.75): depth the amount (0:
// 0.15 semitones), rate in Hz (0: 7). The duration is not used.
float VibratoCurve(double time, double duration, double frequency, double amount, double rate);

// Renders the list in order onto the record itself (the caller passes a
// copy); pitchOnly renders only the pitch types. The frame step (1 or more)
// thins the frames the pitch, volume, pan and gate passes visit. With a
// changed flag and a pitch entry on a harmonic record, the phases are
// recomputed from an unadjusted copy when a pitch moved, and the flag set to 1.
void ApplyNoteAdjustments(HarmonicRecord& record, bool pitchOnly, int32_t frameStep, uint8_t* changed,
                          double secondsPerFrame, double referenceSecondsPerFrame);

// A duplicate with the same note id and its pitch entries rendered, for
// drawing the adjusted pitch curve; null when no copy can be made.
std::unique_ptr<HarmonicRecord> CopyWithAdjustments(const HarmonicRecord& record, double secondsPerFrame);

// Moves the fundamental of every visited frame along a curve; the vibrato
// curve's depth follows the note's level around each frame. Results stay
// within the analysis band's note frequencies.
void ApplyPitchCurve(HarmonicRecord& record, PitchCurve curve, int32_t frameStep, double secondsPerFrame,
                     float amount, float parameter);

// Snaps the visited frames' pitch: with a pitch-class mask the whole note to
// the allowed note nearest its level-weighted mean; else with a log shift
// the whole curve; else flattened to target (above 32 Hz), or each frame to
// its nearest note. True when something was set.
bool SnapNotePitch(HarmonicRecord& record, uint16_t mask, int32_t frameStep, float target, double shift);

// Scales every layer's level by the decibels, at most 32767.
void ScaleNoteVolume(HarmonicRecord& record, int32_t frameStep, double decibels);
// Adds delta to each visited frame's pan, within -32767..32767; nothing
// without a pan array.
void ShiftNotePan(HarmonicRecord& record, int32_t delta, int32_t frameStep);
// Replaces the phases by coherent ones when the amount rounds to 1 or more.
void PurifyNoteHarmonics(HarmonicRecord& record, float amount, double secondsPerFrame);
// Silences the frames quieter than the sample at amount eighths up the
// sorted levels of the note (about 128 samples).
void GateQuietFrames(HarmonicRecord& record, int32_t frameStep, float amount);
