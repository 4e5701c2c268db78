#pragma once
// Calls from the notes layer up into the view interaction (src/interaction/):
// what the pointer, the selection and the scroll position look like to the
// note commands. Installed when the program starts; until then, in the
// Ripper and in tests, the defaults answer that there is no pointer and no
// time selection, that the view is scrolled to its start, that every prompt
// is cancelled and that keys do nothing.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace notes {

struct InteractionHooks {
  // Whether a time-range selection without notes is active.
  bool (*HasTimeSelection)() = []() -> bool { return false; };
  // The time under the pointer on the view's time axis, in seconds; below 0
  // when the pointer is not over the view.
  float (*PointerTime)() = []() -> float { return -1.0f; };
  // Whether a note of the current Rip lies left of the view's origin.
  bool (*NoteLeftOfOrigin)(int32_t note) = [](int32_t) -> bool { return false; };
  // The modal text prompt with a default answer; none when cancelled.
  std::optional<std::u16string> (*PromptForText)(std::u16string_view prompt, std::u16string_view defaultText) =
      [](std::u16string_view, std::u16string_view) -> std::optional<std::u16string> { return std::nullopt; };
  // The view's key command (127 deletes the selected notes with its own
  // undo step).
  void (*HandleViewKey)(int32_t code, bool keyDown) = [](int32_t, bool) {};
};

inline InteractionHooks& interactionHooks()
{
  static InteractionHooks hooks;
  return hooks;
}

}  // namespace notes
