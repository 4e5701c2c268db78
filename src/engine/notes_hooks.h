#pragma once
// Calls from the analysis engine up into note building (src/notes/). Note
// building installs its functions when the program starts; until then, and
// in tests, the defaults change nothing.

#include <cstdint>

namespace engine {

struct NotesHooks {
  // Joins the notes of the track that two sections built on either side of
  // the border frame. *noteIndex gives the first note to examine and
  // returns the lowest note index that changed (the note count when none
  // did). The caller holds NoteBuildLock and NoteImageLock.
  void (*JoinNotesAtFrame)(int32_t track, int32_t frame, int32_t* noteIndex) = [](int32_t, int32_t, int32_t*) {};
  // Builds notes from the chains of sets in the frames the frame table
  // holds now (a block's output); allowJoin lets a chain continue a note of
  // the block before; endsAtBorder says the last frame is a section border
  // frame, which the next section writes again. The caller holds
  // NoteBuildLock. Always true.
  bool (*WVBuildNotesFromPartials)(bool allowJoin, bool endsAtBorder) = [](bool, bool) { return true; };
  // Frees the frame table at the end of a sequential read. The caller holds
  // NoteBuildLock.
  void (*FreePartialFrames)() = [] {};
};

inline NotesHooks& notesHooks() {
  static NotesHooks hooks;
  return hooks;
}

}  // namespace engine
