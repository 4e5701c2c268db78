/*
 * Works out where notes and bars fall on a staff: spelling and staff step in a key, the range and
 * lines of each staff layout, ledger lines, bar indices and stored notation segments. The pitch
 * functions are plain arithmetic over constant tables, while the bar and segment functions read
 * the track data. AllocateStaffSegmentBuffer and CollectStaffSegments apply the same note filter,
 * so a buffer from the first fits the second as long as the notes, their segments and their
 * enabled instruments do not change in between.
 */
#include "view/staff_axis.h"

#include <algorithm>
#include <array>
#include <vector>

#include "document/note_accessors.h"
#include "document/track_store.h"

// An increment is 1 where the next semitone lies on the next staff step. The twelve add up to 7,
// the steps of one octave, which StaffStepOfNote relies on.
const StaffSpelling kStaffSpellingTable[12] = {
    {'C', 0, 0}, {'C', 1, kSharpAccidental}, {'D', 1, 0}, {'E', 0, kFlatAccidental},
    {'E', 1, 0}, {'F', 0, 0},                {'F', 1, kSharpAccidental}, {'G', 0, 0},
    {'G', 1, kSharpAccidental}, {'A', 1, 0}, {'B', 0, kFlatAccidental},   {'B', 1, 0},
};

namespace {

// The remainder of a negative number is negative in C++, so 12 is added before the second
// remainder: -1 gives 11.
int32_t PitchClass(int32_t value) { return ((value % 12) + 12) % 12; }

int8_t AccidentalSign(uint8_t accidental)
{
    if (accidental == kSharpAccidental) return 1;
    if (accidental == kFlatAccidental) return -1;
    return 0;
}

constexpr uint8_t kTrebleStaffKind = 2;
constexpr uint8_t kGrandStaffKind = 12;

// One staff layout: its range, its line notes and the notes of its top,
// second and bottom lines (kind 12 also those of its lower staff).
struct StaffKind {
    int32_t low;
    int32_t high;
    std::vector<int32_t> lines;
    // The position in this array is also the slot that RecordStaffLineY fills: for kind 2, note 77
    // goes to slot 0, 67 to slot 1 and 64 to slot 2.
    std::array<int32_t, 6> recorded;  // -1: not recorded
};

const StaffKind& KindTable(uint8_t kind)
{
    static const StaffKind kinds[] = {
        {67, 81, {67, 70, 74, 77, 81}, {81, 70, 67, -1, -1, -1}},
        {64, 77, {64, 67, 71, 74, 77}, {77, 67, 64, -1, -1, -1}},
        {61, 74, {61, 64, 68, 71, 74}, {74, 64, 61, -1, -1, -1}},
        {57, 71, {57, 61, 64, 68, 71}, {71, 61, 57, -1, -1, -1}},
        {53, 67, {54, 57, 61, 64, 68}, {68, 57, 54, -1, -1, -1}},
        {50, 64, {50, 54, 57, 61, 64}, {64, 54, 50, -1, -1, -1}},
        {47, 61, {47, 50, 54, 57, 61}, {61, 50, 47, -1, -1, -1}},
        {43, 57, {43, 47, 50, 53, 57}, {57, 47, 43, -1, -1, -1}},
        {43, 77, {43, 47, 50, 53, 57, 64, 67, 71, 74, 77}, {77, 67, 64, 57, 53, 43}},
    };
    // Kind 12 uses the ninth row and must be picked out before the range check, which sends 9 to
    // 11 and other unknown values to the treble row.
    if (kind == kGrandStaffKind) return kinds[8];
    if (kind < 1 || kind > 8) kind = kTrebleStaffKind;
    return kinds[kind - 1];
}

// The note segments a note keeps (none without the array).
int32_t StoredSegmentCount(const NoteRecord& note)
{
    // The cap keeps the loops inside the segment array even when the stored count is larger.
    if (!note.notationSegments.segments) return 0;
    return std::min(note.notationSegments.count, kNotationSegmentCapacity);
}

bool TakesPartInStaff(NoteRecord& note, int32_t track, int32_t staff)
{
    // An extra segment count of -1 marks a note that is left out of the notation.
    return note.staff == staff && note.extraNotationSegments.count != -1 && IsNoteInstrumentEnabled(note, track);
}

}  // namespace

const StaffSpelling& SpellingInKey(int32_t key, int32_t pitchClass)
{
    return kStaffSpellingTable[PitchClass(key + pitchClass + 24)];
}

StaffStep StaffStepOfNote(int32_t note, int32_t key)
{
    const int32_t pitchClass = PitchClass(note);
    // Whole octaves count 7 steps each, then the increments below the pitch class are added. Note
    // 64 in key 0 has pitch class 4, so 7 * 5 plus 0 + 1 + 1 + 0 gives step 37 without an
    // accidental.
    int32_t step = 7 * ((note - pitchClass) / 12);
    for (int32_t p = 0; p < pitchClass; ++p) step += SpellingInKey(key, p).increment;
    return {static_cast<uint8_t>(step), AccidentalSign(SpellingInKey(key, pitchClass).accidental)};
}

uint8_t ScaleStepToNote(int32_t step)
{
    static constexpr uint8_t kDegreeOffsets[7] = {0, 2, 3, 5, 7, 9, 10};
    // Step 37 is five octaves and degree 2, so the note is 60 + 3 = 63.
    const int32_t s = step & 0xff;
    return static_cast<uint8_t>(12 * (s / 7) + kDegreeOffsets[s % 7]);
}

// Taking the offset from the range matches adding it to the note, as IsStaffLineNote and
// RecordStaffLineY do. Kind 2 with offset 12 gives 52 to 65.
void StaffNoteRange(uint8_t kind, int8_t offset, int32_t* low, int32_t* high)
{
    const StaffKind& table = KindTable(kind);
    *low = table.low - offset;
    *high = table.high - offset;
}

bool IsStaffLineNote(uint8_t kind, int32_t note, int32_t offset)
{
    const std::vector<int32_t>& lines = KindTable(kind).lines;
    return std::find(lines.begin(), lines.end(), note + offset) != lines.end();
}

void RecordStaffLineY(uint8_t kind, int32_t note, int32_t offset, int32_t y, int32_t lines[6])
{
    const StaffKind& table = KindTable(kind);
    const int32_t n = note + offset;
    for (int32_t i = 0; i < 6; ++i) {
        // The bottom line of each staff is recorded one pixel higher.
        if (table.recorded[i] == n) lines[i] = (i == 2 || i == 5) ? y - 1 : y;
    }
}

// The parity depends on d alone: d = 0 gives note 24, step 14 and parity 1, while d = 2 gives step
// 15 and parity 0.
void LedgerLineRange(uint8_t kind, int8_t d, int32_t a, int32_t* low, int32_t* high, int32_t* parity)
{
    int32_t rangeLow = 0;
    int32_t rangeHigh = 0;
    StaffNoteRange(kind, d, &rangeLow, &rangeHigh);
    const StaffSpelling& spelling = kStaffSpellingTable[PitchClass(a + d)];
    // A sharp sits on the step of the note below and a flat on that of the note above, so the
    // range reaches one semitone further. For kind 2 and d = 0, note 61 gives 60 to 63 and note 82
    // gives 78 to 83.
    if (a < rangeLow) {
        *low = spelling.accidental == kSharpAccidental ? a - 1 : a;
        *high = rangeLow - 1;
    } else if (a > rangeHigh) {
        *low = rangeHigh + 1;
        *high = spelling.accidental == kFlatAccidental ? a + 1 : a;
    }
    if (kind == kGrandStaffKind) {
        // Middle C and its neighbours between the two staves.
        const int32_t n = a + d;
        // These notes lie inside the kind's range of 43 to 77, so neither branch above has set
        // anything for them. With d = 0, note 60 gives 58 to 60 and note 62 gives 61 to 63.
        if (n >= 58 && n <= 60) {
            *low = 58 - d;
            *high = a;
        } else if (n >= 61 && n <= 63) {
            *low = a - 1;
            *high = 63 - d;
        }
    }
    *parity = StaffStepOfNote(d + 24, 0).step % 2 == 0 ? 1 : 0;
}

int32_t NoteBarIndex(int32_t track, uint32_t note)
{
    const TrackRecord* record = TrackAt(track);
    if (record == nullptr || record->barCount <= 0 || note >= static_cast<uint32_t>(record->noteArrays[0].count)) {
        return 0;
    }
    // The tolerance absorbs rounding in the stored times: with a bar ending at 2.0, a note
    // starting at 1.99995 already counts in the next bar.
    constexpr float kTolerance = 0.0001f;
    const NoteRecord& n = record->noteArrays[0].notes[note];
    for (int32_t i = 0; i < record->barCount; ++i) {
        const float begin = i == 0 ? record->gridOrigin : record->barEnds[i - 1];
        if (begin + kTolerance > n.firstEnd) return 0;
        if (n.firstStart <= record->barEnds[i] - kTolerance) return i;
    }
    return record->barCount;
}

std::unique_ptr<StaffSegmentItem[]> AllocateStaffSegmentBuffer()
{
    // Starting from 1 gives a valid buffer even when no track has segments.
    int32_t largest = 1;
    TrackStore& store = trackStore();
    for (int32_t t = 0; t < store.count; ++t) {
        // The notes of every staff are in the first list, told apart by their staff field;
        // noteArrayCount only says how many staves to try.
        NoteArray& notes = store.records[t].noteArrays[0];
        for (int32_t staff = 0; staff < store.records[t].noteArrayCount; ++staff) {
            int32_t sum = 0;
            for (int32_t i = 0; i < notes.count; ++i) {
                NoteRecord& note = notes.notes[i];
                if (StoredSegmentCount(note) > 0 && TakesPartInStaff(note, t, staff)) sum += StoredSegmentCount(note);
            }
            largest = std::max(largest, sum);
        }
    }
    return std::make_unique<StaffSegmentItem[]>(static_cast<size_t>(largest));
}

// Nothing here checks the room in items, so the caller must pass a buffer that is large enough,
// such as one from AllocateStaffSegmentBuffer.
int32_t CollectStaffSegments(int32_t track, int32_t staff, StaffSegmentItem* items)
{
    TrackRecord* record = TrackAt(track);
    if (record == nullptr || record->noteArrays[0].count == 0) return 0;
    const int32_t resolved = ResolveTrack(track);
    NoteArray& notes = record->noteArrays[0];
    int32_t count = 0;
    for (int32_t i = 0; i < notes.count; ++i) {
        NoteRecord& note = notes.notes[i];
        const int32_t segments = StoredSegmentCount(note);
        if (segments <= 0 || !TakesPartInStaff(note, resolved, staff)) continue;
        for (int32_t s = 0; s < segments; ++s) {
            items[count++] = {i, s, static_cast<int32_t>(note.notationSegments.segments[s].barIndex)};
        }
    }
    // The loop appends in note and segment order, and only a stable sort keeps that order within a
    // bar.
    std::stable_sort(items, items + count,
                     [](const StaffSegmentItem& a, const StaffSegmentItem& b) { return a.bar < b.bar; });
    return count;
}
