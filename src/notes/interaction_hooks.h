#pragma once
// Calls from the notes layer up into the view interaction (src/interaction/):
// what the pointer and the selection look like to the split command.
// Installed when the program starts; until then, in the Ripper and in tests,
// the defaults answer that there is no pointer and no time selection.

namespace notes {

struct InteractionHooks {
  // Whether a time-range selection without notes is active.
  bool (*HasTimeSelection)() = []() -> bool { return false; };
  // The time under the pointer on the view's time axis, in seconds; below 0
  // when the pointer is not over the view.
  float (*PointerTime)() = []() -> float { return -1.0f; };
};

inline InteractionHooks& interactionHooks()
{
  static InteractionHooks hooks;
  return hooks;
}

}  // namespace notes
