#pragma once
// Calls from the notes layer up into the script runtime (src/scripting/).
// Installed when the program starts; until then, in the Ripper and in tests,
// the defaults answer that no script holds anything.

#include <cstdint>

namespace notes {

struct ScriptingHooks {
  // Whether a script holds the document: edits then keep the track's saved
  // selection in step instead of the editor's selection.
  bool (*ScriptHoldsDocument)() = []() -> bool { return false; };
  // count frames were inserted (count > 0) or removed (count < 0) at a
  // 0-based frame of a note of the Rip: its live slice objects follow. Takes
  // the interpreter lock itself.
  void (*ShiftSliceObjects)(uint32_t ripKey, uint32_t note, int32_t frame, int32_t count) =
      [](uint32_t, uint32_t, int32_t, int32_t) {};
};

inline ScriptingHooks& scriptingHooks()
{
  static ScriptingHooks hooks;
  return hooks;
}

}  // namespace notes
