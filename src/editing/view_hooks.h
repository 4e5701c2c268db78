#pragma once
// Calls from the editing layer up into the view (src/view/) that no lower
// folder's view table carries. Installed when the program starts; until
// then, in the Ripper and in tests, the defaults answer as a view that
// draws every bar line at its stored time.

#include <cstdint>

namespace editing {

struct ViewHooks {
  // The time at which a bar line of a track at the stored time is drawn.
  float (*DisplayedBarTime)(int32_t track, float time) = [](int32_t, float time) { return time; };
  // Scrolls the main view so that a time range is visible (page: by whole
  // pages).
  void (*KeepTimeVisible)(bool page, float t, float tEnd) = [](bool, float, float) {};
};

ViewHooks& viewHooks();

}  // namespace editing
