#pragma once
// Calls from the notes layer up into the note images of the view
// (src/view/). Installed when the program starts; until then, in the Ripper
// (which has no view) and in tests, the defaults do nothing.

#include <cstdint>

struct NoteRecord;

namespace notes {

struct ViewHooks {
  // Renders the cached images of the selected notes again, taking the
  // NoteImageLock when asked.
  void (*RenderSelectedNoteImages)(bool takeLock) = [](bool) {};
  // Gives a note row that note building has just made its image and its
  // arrival animations (taking the NoteImageLock when asked).
  void (*AnimateNewNote)(const NoteRecord& note, int32_t row, bool takeLock) = [](const NoteRecord&, int32_t, bool) {};
};

inline ViewHooks& viewHooks()
{
  static ViewHooks hooks;
  return hooks;
}

}  // namespace notes
