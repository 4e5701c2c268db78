// Staff steps and staff layouts of the pitch axis: where a note sits on a
// staff in a key, the note range and line notes of each staff kind, the
// ledger lines a note needs, the bar a note starts in, and the stored
// notation segments of a staff in bar order.
#pragma once

#include <cstdint>
#include <memory>

// A note's staff step in a key, and its accidental (+1 sharp, -1 flat, 0
// natural).
struct StaffStep {
    uint8_t step = 0;
    int8_t accidental = 0;

    // The staff line drawn for the note: half a step up for a sharp, down
    // for a flat.
    float Line() const { return static_cast<float>(step) + 0.5f * static_cast<float>(accidental); }
};

// One entry of a staff spelling table: the letter, the staff-step increment
// to the next semitone and the accidental (1 sharp, 255 flat, 0 natural).
struct StaffSpelling {
    char letter;
    uint8_t increment;
    uint8_t accidental;
};

// The spelling of the twelve pitch classes from C in C major.
extern const StaffSpelling kStaffSpellingTable[12];

inline constexpr uint8_t kSharpAccidental = 1;
inline constexpr uint8_t kFlatAccidental = 255;

// The spelling table entry of pitch class p in key k: (k + p + 24) mod 12.
const StaffSpelling& SpellingInKey(int32_t key, int32_t pitchClass);

StaffStep StaffStepOfNote(int32_t note, int32_t key);

// The note of a step of the scale (0, 2, 3, 5, 7, 9, 10 per octave), from
// the step's low byte.
uint8_t ScaleStepToNote(int32_t step);

// --- Staff kinds (1..12; any other value is the treble staff, kind 2) ---------

// The kind's note range, each end less the offset.
void StaffNoteRange(uint8_t kind, int8_t offset, int32_t* low, int32_t* high);

// Whether note + offset is one of the kind's line notes.
bool IsStaffLineNote(uint8_t kind, int32_t note, int32_t offset);

// Records y for the kind's top line (lines[0]), second line (lines[1]) and
// bottom line (lines[2], as y - 1) when note + offset is that line's note;
// the two-staff kind 12 also records its lower staff in lines[3..5]. Other
// values are left as they are.
void RecordStaffLineY(uint8_t kind, int32_t note, int32_t offset, int32_t y, int32_t lines[6]);

// The ledger-line range of note a outside the kind's staff (low and high are
// written only when the note needs ledger lines, or lies between the two
// staves of kind 12), and the parity of the staff step of note d + 24 in C.
void LedgerLineRange(uint8_t kind, int8_t d, int32_t a, int32_t* low, int32_t* high, int32_t* parity);

// --- Bars and stored segments ------------------------------------------------

// The bar in which a note starts, judged by its first start and end time:
// 0 without bars or for a note that ends before a bar begins, the bar count
// after the last bar.
int32_t NoteBarIndex(int32_t track, uint32_t note);

// One stored note segment of a note.
struct StaffSegmentItem {
    int32_t note = 0;
    int32_t segment = 0;
    int32_t bar = 0;
};

// An array large enough for CollectStaffSegments on any staff of any track
// (at least one item).
std::unique_ptr<StaffSegmentItem[]> AllocateStaffSegmentBuffer();

// The note segments of one staff of a track (notes of the first list taking
// part in the notation with their instrument enabled), in bar order, items
// of one bar in note and segment order. Answers their count.
int32_t CollectStaffSegments(int32_t track, int32_t staff, StaffSegmentItem* items);
