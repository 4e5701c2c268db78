#pragma once
// A note's adjustment list: effects kept as entries in the harmonic record
// and rendered only onto copies of it (adjustment_rendering.h), so that they
// stay editable, add up, cancel out and undo with the record. A record holds
// at most one entry of each type through AddNoteAdjustment; lookups take the
// first entry of a type.

#include <cstdint>

#include "document/harmonic_record.h"

// The entry types and what their amount means.
inline constexpr int32_t kAdjustVibrato = 1;    // depth in semitones; parameter: rate in Hz (0: 7)
inline constexpr int32_t kAdjustQuantize = 2;   // mode 0 per frame, 1 shifted, 2 flattened to the nearest note
inline constexpr int32_t kAdjustSlide = 3;      // semitones per second (0: 2 over the note); mode 1 up, 0 down
inline constexpr int32_t kAdjustVolume = 4;     // decibels; mode 1 adds, 0 subtracts
inline constexpr int32_t kAdjustStereo = 5;     // pan units within -65534..65534; mode 1 adds, 0 subtracts
inline constexpr int32_t kAdjustNone = 6;       // summed, never rendered
inline constexpr int32_t kAdjustPurity = 7;     // on at 0.5 or more
inline constexpr int32_t kAdjustFormants = 8;   // semitones
inline constexpr int32_t kAdjustScaleSnap = 9;  // mode: low 16 bits a pitch-class mask, bit 0 = C
inline constexpr int32_t kAdjustLevelGate = 10; // eighths, within 1..7 when summed

inline constexpr float kStereoAdjustLimit = 65534.0f;

bool IsPitchAdjustmentType(int32_t type);
bool IsFormantAdjustmentType(int32_t type);

// Adds an entry or changes the existing one of the type. False when refused:
// a full list, or a change of a pitch, purity, formant or type-6 entry on a
// percussion record (a new one is stored all the same). Lowering a vibrato,
// purity or type-6 entry that does not exist adds nothing and answers true.
// When the harmonic edit overlay shows a note and exactly one note is
// selected, that note is reloaded into the overlay.
bool AddNoteAdjustment(HarmonicRecord& record, int32_t type, int32_t mode, float amount, float parameter);

// Removes the first entry of the type; false when there is none.
bool RemoveNoteAdjustment(HarmonicRecord& record, int32_t type);
// Removes the entry at the index, moving the later ones down; an index
// outside the list does nothing.
void RemoveNoteAdjustmentAt(HarmonicRecord& record, int32_t index);

// Index of the first entry of the type, -1 when none.
int32_t FindNoteAdjustment(const HarmonicRecord& record, int32_t type);
// Index of the first pitch entry (types 1, 2, 3, 9); -1 when none or for no
// record.
int32_t FindPitchAdjustment(const HarmonicRecord* record);
// The first quantize entry exists and quantizes every frame (mode 0).
bool HasFrameQuantize(const HarmonicRecord* record);
// The whole decibels of the first volume entry of mode 0 or 1 (its amount,
// negated for mode 0), truncated toward zero and limited to -128..127; 0
// when there is none or the amount is not a number.
int8_t AdjustmentVolumeFactor(const HarmonicRecord& record);
bool HasFormantShift(const HarmonicRecord* record);

// Stores the pan at an absolute frame; nothing without a record, without a
// pan array or outside the record's frames.
void SetNotePanAtFrame(HarmonicRecord* record, int32_t frame, int16_t value);

// A double brought into lo..hi and truncated toward zero; a value that is
// not a number counts as 0.
int32_t SaturatedTrunc(double value, int32_t lo, int32_t hi);
