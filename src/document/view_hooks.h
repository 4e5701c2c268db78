#pragma once
// Calls from the document layer up into the drawing layer and the OpenGL
// view (src/view/). The view installs its functions when the program starts;
// until then, in the Ripper (which has no view) and in tests, the do-nothing
// defaults answer.

#include <cstdint>

namespace document {

struct ViewHooks {
  // Under the NoteImageLock, drops the cached images of all notes (key -1)
  // or of the notes of one Rip key.
  void (*ClearNoteImageCache)(int32_t key) = [](int32_t) {};
  // Advances the view's smooth scroll by one step / stops it.
  void (*StepSmoothScroll)() = [] {};
  void (*ResetSmoothScroll)() = [] {};
  // Records user activity so that the view redraws soon.
  void (*MarkUserActivity)(bool recent) = [](bool) {};
  // The view-region display mode (0-3, 2 by default), kept in the status file.
  int32_t (*ViewRegionDisplayMode)() = []() -> int32_t { return 2; };
  void (*SetViewRegionDisplayMode)(int32_t mode) = [](int32_t) {};
};

inline ViewHooks& viewHooks()
{
  static ViewHooks hooks;
  return hooks;
}

}  // namespace document
