// Calls from the platform layer up into the scripting layer. The scripting
// layer installs its functions at start-up; until then, and in programs
// without scripting, the defaults below answer.
#pragma once

namespace platform {

struct ScriptingHooks {
  // True while the interface or a RipScript holds the document access, or
  // the interface holds the document between events.
  bool (*DocumentAccessHeld)() = [] { return false; };

  // Hides (show false) or shows again the floating windows of running
  // RipScripts; with apply false no window changes.
  void (*SetScriptWindowsShown)(bool show, bool apply) = [](bool, bool) {};
};

inline ScriptingHooks& scriptingHooks() {
  static ScriptingHooks hooks;
  return hooks;
}

}  // namespace platform
