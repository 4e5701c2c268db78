/*
 * Keeps the two tables of note groupings and works out which chord each slot shows.
 * RecognizeChords reduces a slot's notes to a 12-bit mask of pitch classes and looks up its shape;
 * ChordSlotRoots then turns the stored mask, kind and rotation into a root, so it has to run
 * second. The look-ups by note scan the tables from the front and pass over unrecognised slots and
 * rejected groups. Slots refer to notes by index, and a note that no longer exists adds nothing to
 * the mask.
 */
#include "theory/chord_tables.h"

#include <algorithm>
#include <bit>

#include "document/note_record.h"
#include "document/note_selection.h"
#include "theory/notation_refs.h"
#include "theory/pitch_classes.h"

namespace {

// The stored count is clamped to 0..capacity, so a bad count cannot make the span run past the
// array. The span points into the table entry itself and must not outlive a change that moves or
// clears the table.
template <typename Count>
std::span<const uint32_t> UsedNotes(const uint32_t* notes, Count count, int32_t capacity)
{
  return {notes, static_cast<size_t>(std::clamp<int64_t>(count, 0, capacity))};
}

bool ContainsNote(std::span<const uint32_t> notes, uint32_t note)
{
  return std::find(notes.begin(), notes.end(), note) != notes.end();
}

// A chord pattern: the pitch-class mask shifted down to its lowest pitch
// class, with the chord it shows.
struct ChordPattern {
  uint16_t pattern;
  uint8_t kind;
  int8_t rotation;
};

// Each pattern has bit 0 set, because the mask is shifted until its lowest pitch class sits there.
// The rotation says where the root lies among the ascending pitch classes, not which note sounds
// lowest. RootPosition decodes it, so the two must agree.
constexpr ChordPattern kChordPatterns[] = {
    {73, kChordDiminished, -1},          // 0, 3, 6
    {137, kChordMinor, 0},               // 0, 3, 7
    {145, kChordMajor, 0},               // 0, 4, 7
    {265, kChordMajor, 1},               // 0, 3, 8
    {273, kChordAugmented, -1},          // 0, 4, 8
    {275, kChordMinorMajorSeventh, 3},   // 0, 1, 4, 8
    {289, kChordMinor, 2},               // 0, 5, 8
    {291, kChordMajorSeventh, 3},        // 0, 1, 5, 8
    {297, kChordMinorSeventh, 2},        // 0, 3, 5, 8
    {305, kChordMinorMajorSeventh, 2},   // 0, 4, 5, 8
    {329, kChordDominantSeventh, 1},     // 0, 3, 6, 8
    {393, kChordMajorSeventh, 1},        // 0, 3, 7, 8
    {521, kChordDiminished, 1},          // 0, 3, 9: the root is the third
    {529, kChordMinor, 1},               // 0, 4, 9
    {545, kChordMajor, 2},               // 0, 5, 9
    {549, kChordMinorSeventh, 3},        // 0, 2, 5, 9
    {553, kChordDominantSeventh, 2},     // 0, 3, 5, 9
    {561, kChordMajorSeventh, 2},        // 0, 4, 5, 9
    {577, kChordDiminished, 2},          // 0, 6, 9: the root is the second
    {581, kChordDominantSeventh, 3},     // 0, 2, 6, 9
    {585, kChordDiminishedSeventh, -1},  // 0, 3, 6, 9
    {657, kChordMinorSeventh, 1},        // 0, 4, 7, 9
    {785, kChordMinorMajorSeventh, 1},   // 0, 4, 8, 9
    {1161, kChordMinorSeventh, 0},       // 0, 3, 7, 10
    {1169, kChordDominantSeventh, 0},    // 0, 4, 7, 10
    {2185, kChordMinorMajorSeventh, 0},  // 0, 3, 7, 11
    {2193, kChordMajorSeventh, 0},       // 0, 4, 7, 11
};

// The pitch classes of the slot's notes that still exist.
uint16_t PitchClassMaskOf(const ChordSlot& slot)
{
  uint16_t mask = 0;
  for (const uint32_t index : slot.Notes()) {
    // Octaves and repeated notes set the same bit, so only different pitch classes count.
    if (const NoteRecord* note = ScoreNote(index)) mask |= static_cast<uint16_t>(1u << PitchClassOf(note->pitch));
  }
  return mask;
}

void RecognizeChord(ChordSlot& slot)
{
  // Cleared first, so a slot whose notes no longer form a chord does not keep its former kind. The
  // root is left for ChordSlotRoots.
  slot.kind = kChordNone;
  slot.rotation = -1;
  slot.pitchClasses = PitchClassMaskOf(slot);
  if (std::popcount(slot.pitchClasses) < 3) return;
  // Pitch classes 2, 7 and 11 give the mask 2180; shifted down by 2 it is 545, a major chord with
  // rotation 2.
  const uint16_t pattern = static_cast<uint16_t>(slot.pitchClasses >> std::countr_zero(slot.pitchClasses));
  for (const ChordPattern& known : kChordPatterns) {
    if (known.pattern == pattern) {
      slot.kind = known.kind;
      slot.rotation = known.rotation;
      return;
    }
  }
}

// The place of the root among the slot's pitch classes in ascending order
// (1 = lowest), 0 when the rotation names none.
int32_t RootPosition(uint8_t kind, int8_t rotation)
{
  const bool seventh = (kind & kChordSeventhBit) != 0;
  switch (rotation) {
    case -1:
    case 0:
      return 1;
    // The root moves down one place per rotation from the top: for 0, 3, 8 (rotation 1) it is the
    // third of three, for 0, 3, 6, 8 the fourth of four.
    case 1:
      return seventh ? 4 : 3;
    case 2:
      return seventh ? 3 : 2;
    case 3:
      return seventh ? 2 : 0;
    default:
      return 0;
  }
}

// SelectNote refuses a stale index itself, without reading a note.
void SelectOtherNotes(std::span<const uint32_t> notes, uint32_t note)
{
  for (const uint32_t other : notes) {
    if (other != note) SelectNote(other, false, nullptr, nullptr);
  }
}

}  // namespace

std::span<const uint32_t> ChordSlot::Notes() const { return UsedNotes(notes, noteCount, kChordSlotNoteCapacity); }
bool ChordSlot::Contains(uint32_t note) const { return ContainsNote(Notes(), note); }

std::span<const uint32_t> HarmonyGroup::Notes() const
{
  return UsedNotes(notes, noteCount, kHarmonyGroupNoteCapacity);
}
bool HarmonyGroup::Contains(uint32_t note) const { return ContainsNote(Notes(), note); }

std::vector<ChordSlot>& ChordTable()
{
  static std::vector<ChordSlot> table;
  return table;
}

std::vector<HarmonyGroup>& HarmonyGroupTable()
{
  static std::vector<HarmonyGroup> table;
  return table;
}

void ClearChordTables()
{
  ChordTable().clear();
  HarmonyGroupTable().clear();
}

void ChordSlotsNotesChanged() {}

int32_t FindChordSlotsOfNote(uint32_t note, ChordSlotIndices& slots)
{
  int32_t found = 0;
  const std::vector<ChordSlot>& table = ChordTable();
  // Stops at the limit, so the slots earliest in the table win. Entries of the array past the
  // returned count are not written.
  for (size_t i = 0; i < table.size() && found < kChordSlotsOfNoteLimit; ++i) {
    if (table[i].kind != kChordNone && table[i].Contains(note)) slots[found++] = static_cast<uint32_t>(i);
  }
  return found;
}

bool FindHarmonyGroupOfNote(uint32_t note, int32_t& index)
{
  const std::vector<HarmonyGroup>& table = HarmonyGroupTable();
  for (size_t i = 0; i < table.size(); ++i) {
    if (table[i].kind != kRejectedHarmonyGroup && table[i].Contains(note)) {
      // Set only on a match; without one the caller's value stays as it was.
      index = static_cast<int32_t>(i);
      return true;
    }
  }
  return false;
}

void SelectChordAndGroupOfNote(uint32_t note)
{
  ChordSlotIndices slots;
  const int32_t slotCount = FindChordSlotsOfNote(note, slots);
  for (int32_t i = 0; i < slotCount; ++i) SelectOtherNotes(ChordTable()[slots[i]].Notes(), note);
  int32_t group = 0;
  if (FindHarmonyGroupOfNote(note, group)) SelectOtherNotes(HarmonyGroupTable()[group].Notes(), note);
}

int32_t PitchClassesOfMask(uint16_t mask, std::array<uint8_t, 12>& classes)
{
  int32_t count = 0;
  for (uint8_t pitchClass = 0; pitchClass < 12; ++pitchClass) {
    // Ascending order is what RootPosition counts on. Bits 12 to 15 are ignored.
    if ((mask >> pitchClass) & 1u) classes[count++] = pitchClass;
  }
  return count;
}

void RecognizeChords()
{
  for (ChordSlot& slot : ChordTable()) RecognizeChord(slot);
}

void ChordSlotRoots()
{
  for (ChordSlot& slot : ChordTable()) {
    // Reset before the kind is tested, so an unrecognised slot cannot keep an old root.
    slot.root = kNoChordRoot;
    if (slot.kind == kChordNone) continue;
    std::array<uint8_t, 12> classes{};
    const int32_t count = PitchClassesOfMask(slot.pitchClasses, classes);
    const int32_t position = RootPosition(slot.kind, slot.rotation);
    // For the mask 2180 the classes are 2, 7, 11; a major chord with rotation 2 has position 2, so
    // the root is 7. Position 0 or one beyond the count leaves the slot without a root.
    if (position >= 1 && position <= count) slot.root = classes[position - 1];
  }
}
