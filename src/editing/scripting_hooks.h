#pragma once
// Calls from the editing layer up into the script runtime (src/scripting/)
// that no lower folder's scripting table carries. Installed when the script
// runtime starts; until then, in the Ripper and in tests, the defaults
// answer that no script is involved.

#include <cstdint>

struct SliceValues;

namespace editing {

struct ScriptingHooks {
  // Hands one source slice of a mix to a script's effect function (effect
  // and context are the script objects) and reads the changed values back;
  // false, with a script exception set, when that failed. Called with the
  // interpreter lock held.
  bool (*CallSliceEffect)(SliceValues& values, void* effect, void* context, uint8_t components, double time) =
      [](SliceValues&, void*, void*, uint8_t, double) -> bool { return false; };

  // Sets a script RuntimeError with the message (slice mixing, when an
  // effect changed the notes being mixed). Called with the interpreter lock
  // held.
  void (*RaiseRuntimeError)(const char* message) = [](const char*) {};
};

ScriptingHooks& scriptingHooks();

}  // namespace editing
