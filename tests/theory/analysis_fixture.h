// The fixture of the chord and melodic-line analysis tests: notes of the
// current track with a pitch and a count, chord slots and harmony groups
// written by hand, and the tables emptied after each test.
#pragma once

#include <algorithm>
#include <initializer_list>
#include <vector>

#include "theory/chord_tables.h"
#include "theory_fixture.h"

class AnalysisTest : public TheoryTest {
 protected:
  void TearDown() override
  {
    ClearChordTables();
    TheoryTest::TearDown();
  }

  // A note of the current track (notes are added in start order).
  static uint32_t AddCounted(float start, float end, float pitch, uint32_t count = 100, uint16_t instrument = 0)
  {
    const uint32_t index = AddNote(0, start, end, instrument);
    Note(0, index).pitch = pitch;
    Note(0, index).renderWord = count;
    return index;
  }

  // Notes of the pitches over [start, end].
  static std::vector<uint32_t> AddChord(float start, float end, std::initializer_list<float> pitches)
  {
    std::vector<uint32_t> notes;
    for (const float pitch : pitches) notes.push_back(AddCounted(start, end, pitch));
    return notes;
  }

  // One note per pitch, each lasting `length`, one after the other.
  static std::vector<uint32_t> AddLine(const std::vector<float>& pitches, float start = 0.0f, float length = 0.3f)
  {
    std::vector<uint32_t> notes;
    for (const float pitch : pitches) {
      notes.push_back(AddCounted(start, start + length, pitch));
      start += length;
    }
    return notes;
  }

  // A group over the notes, spanning the first note's start to the latest
  // end.
  static HarmonyGroup& AddGroup(const std::vector<uint32_t>& notes)
  {
    HarmonyGroup& group = HarmonyGroupTable().emplace_back();
    for (const uint32_t note : notes) group.notes[group.noteCount++] = note;
    if (!notes.empty()) group.start = group.end = Note(0, notes.front()).firstStart;
    for (const uint32_t note : notes) group.end = std::max(group.end, Note(0, note).firstEnd);
    return group;
  }

  static ChordSlot& AddSlot(const std::vector<uint32_t>& notes, uint8_t kind)
  {
    ChordSlot& slot = ChordTable().emplace_back();
    for (const uint32_t note : notes) slot.notes[slot.noteCount++] = note;
    slot.kind = kind;
    return slot;
  }

  static std::vector<uint32_t> Members(const HarmonyGroup& group)
  {
    return {group.Notes().begin(), group.Notes().end()};
  }

  static std::vector<uint32_t> Members(const ChordSlot& slot) { return {slot.Notes().begin(), slot.Notes().end()}; }
};
