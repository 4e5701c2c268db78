#pragma once
// Calls from the notes layer up into the editing commands (src/editing/).
// Installed when the program starts; until then, in the Ripper and in tests,
// the defaults change nothing and answer that nothing has been or can be
// copied.

#include <cstdint>

struct NoteRecord;

namespace notes {

struct EditingHooks {
  // Makes the selection a time range that covers its notes (with reset,
  // starting from no range).
  void (*FitSelectionTimeRange)(bool reset) = [](bool) {};
  // The notes of the note clipboard (each owns its harmonic record) and
  // their count; null and 0 when it holds none.
  NoteRecord* (*NoteClipboardNotes)(uint32_t& count) = [](uint32_t& count) -> NoteRecord* {
    count = 0;
    return nullptr;
  };
  // Moves or copies the notes of a list's time range to a time, into a
  // track (-1: the list's own); a copy answers the key of a new note list
  // holding the copies. -1 on failure.
  int32_t (*MoveCopyTimeRange)(int32_t listKey, int32_t targetTrack, bool copy, float time) =
      [](int32_t, int32_t, bool, float) -> int32_t { return -1; };
};

inline EditingHooks& editingHooks()
{
  static EditingHooks hooks;
  return hooks;
}

}  // namespace notes
