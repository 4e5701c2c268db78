// The main view's vertical axis: frequencies and note numbers placed on a
// logarithmic axis, on a staff-step axis, or on the mean of both
// (ScaleMode(): bit 0x20 logarithmic, bit 0x10 staff), and back; the extent
// of the pitch area; the band of a note's pitch row; the drawn extent of a
// note; note names. Frequencies are against A4 = 440 Hz. y grows downwards:
// the highest frequency of the axis sits at PitchAxisTopMargin, the lowest
// at span + PitchAxisTopMargin. Main thread only.
#pragma once

#include <cstdint>
#include <optional>

#include "document/pitch_conversions.h"
#include "platform/text16.h"
#include "view/staff_axis.h"

inline constexpr int32_t kStaffAxisMode = 0x10;
inline constexpr int32_t kLogarithmicAxisMode = 0x20;

// The rows above the pitch area (T; the view layout sets it when the view
// resources are created) and below it.
extern int32_t PitchAxisTopMargin;
inline constexpr int32_t kPitchAxisBottomMargin = 32;

// Pixels per semitone of the pitch area's least height, over 3.
extern float VerticalZoom;

// The smallest and largest height of the pitch area.
inline constexpr int32_t kSmallestPitchSpan = 120;
inline constexpr int32_t kLargestPitchSpan = 65536;

// --- Notes and names ---------------------------------------------------------

struct NoteAndCents {
    uint8_t note = 0;   // the nearest note number
    StaffStep staff;    // its step and accidental in the key
    float offset = 0;   // exact note number - note, -0.5 .. 0.5
};

NoteAndCents FrequencyToNoteAndCents(int32_t key, float frequency);

// Room for the longest note name ("C#/Db-1") and its terminator.
inline constexpr int32_t kNoteNameCapacity = 8;

// The name of note + offset: with a spelling table its letter and "#" or
// "b", else the names "C", "C#/Db", ... by pitch class; followed by the
// octave (note / 12 - 1) when asked. Empty for a negative note.
void NoteName(int32_t note, int32_t offset, Text16 out[kNoteNameCapacity], bool withOctave,
              const StaffSpelling* spelling);

// The note of a frequency on the 128-entry table of note frequencies
// 13.75 x 2^((n - 9) / 12): the first note n whose midpoint with n + 1
// lies at or above f, with its frequency; 128 with 40000 Hz above the
// midpoint of notes 126 and 127.
int32_t BuildNoteFrequencyTable(float* frequency, float f);

// --- The pitch axis ----------------------------------------------------------

struct PitchAxis {
    float lowFrequency = 0.0f;  // snapped to note frequencies
    float highFrequency = 0.0f;
    uint8_t lowNote = 0;
    uint8_t highNote = 0;
    Text16 lowName[kNoteNameCapacity] = {};
    Text16 highName[kNoteNameCapacity] = {};
    int32_t span = kSmallestPitchSpan;  // height of the pitch area, pixels
    float lnLow = 0.0f;                 // ln(lowFrequency)
    float pixelsPerLn = 0.0f;           // span / (ln high - ln low)
    // The staff steps of the two ends in the current Rip's key, at least
    // one step apart.
    int32_t lowStep = 0;
    int32_t highStep = 1;
    int32_t key = 0;
};

// The axis for the analysis band (-1 at either end: the current Rip's own
// lowest or highest note frequency) and the main rectangle's height. The
// ends are kept at least 20.6 Hz and one semitone apart, so that no axis
// function divides by zero or takes ln(0).
PitchAxis ComputePitchAxis();

// The row from which the view measures pitches upwards when it draws them
// (notes, guides): three rows below the y of the axis's lowest frequency.
// The pointer reads the axis two rows above the pixel it rests on (the view
// host reports it one row up, and the hit test reads one row above that),
// and an axis row, truncated, lies half a row below the exact pitch, which
// the drawing centres half a row up. Drawn from here, a pitch's band is
// centred on the rows where the pointer finds that pitch.
int32_t PitchAreaDrawnBottom(const PitchAxis& axis);

// The current Rip's musical key, a semitone offset (0 without a Rip).
int32_t CurrentRipMusicalKey();

// --- Vertical positions ------------------------------------------------------

// base is the axis span. A frequency of 0 (or below) gives -1.
int32_t LogarithmicAxisY(float frequency, int32_t base, float pixelsPerLn, float lnLow);
int32_t NoteToPitchAxisY(int32_t note, int32_t base, float pixelsPerLn, float lnLow);

// The y of a frequency's staff line, interpolated toward the neighbouring
// note's line by its offset. Cached per 1/16 Hz below 2500 Hz unless
// noCache.
int32_t StaffAxisY(int32_t key, int32_t base, int32_t lowStep, int32_t highStep, bool noCache, float frequency);

// By ScaleMode(): the staff y, the logarithmic y, their mean, or 0.
int32_t FrequencyToAxisY(int32_t key, int32_t base, int32_t lowStep, int32_t highStep, float frequency,
                         float pixelsPerLn, float lnLow);
int32_t AxisY(const PitchAxis& axis, float frequency);

// The frequency at y: with the staff axis a bisection over [f1, f2] on the
// axis's y, else the inverse logarithm; 0 with neither axis.
float AxisYToFrequency(int32_t y, int32_t key, int32_t base, int32_t lowStep, int32_t highStep, float f1, float f2,
                       float pixelsPerLn, float lnLow);
float AxisYToFrequency(const PitchAxis& axis, int32_t y);

// FrequencyToAxisY of a note number, the staff y taken at the note's own
// staff step (its accidental not counted).
int32_t NoteToAxisY(int32_t note, int32_t key, int32_t base, int32_t lowStep, int32_t highStep, float pixelsPerLn,
                    float lnLow);

// A vertical band, upper <= lower.
struct PitchBand {
    int32_t upper = 0;
    int32_t lower = 0;
};

// The band of one note's pitch row: between the neighbouring semitones
// (logarithmic) or the neighbouring natural staff steps (staff), the mean
// of both with both axes.
PitchBand PitchRowBounds(const PitchAxis& axis, int32_t note);
int32_t PitchRowTop(int32_t note);

// The pitch row of the current Rip's note at view x (or the visible note
// nearest in time); none without a visible note.
std::optional<PitchBand> PitchRowBoundsAtX(int32_t x);

// The drawn extent of a note of a track: its lowest and highest fundamental
// on the axis, inset and widened by the line width of its instrument.
PitchBand NoteVerticalExtent(const PitchAxis& axis, uint32_t note, int32_t track);

// --- A linear frequency axis (no mode selects it) ----------------------------

int32_t LinearAxisY(int32_t base, float value, float low, float high);
int32_t LinearAxisYInt(int32_t value, int32_t base, int32_t low, int32_t high);
int32_t NoteToLinearAxisY(int32_t note, int32_t base, float low, float high);
float LinearAxisYToValue(int32_t y, int32_t base, float low, float high);
