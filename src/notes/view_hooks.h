#pragma once
// Calls from the notes layer up into the note images of the view
// (src/view/). Installed when the program starts; until then, in the Ripper
// (which has no view) and in tests, the defaults do nothing.

namespace notes {

struct ViewHooks {
  // Renders the cached images of the selected notes again, taking the
  // NoteImageLock when asked.
  void (*RenderSelectedNoteImages)(bool takeLock) = [](bool) {};
};

inline ViewHooks& viewHooks()
{
  static ViewHooks hooks;
  return hooks;
}

}  // namespace notes
