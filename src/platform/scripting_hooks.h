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

  // Gives up the calling thread's interpreter lock for a wait and answers
  // what takes it back (null when the thread does not hold it); the second
  // takes it back. A thread never waits for the document lock or the RipList
  // locks while it holds the interpreter lock: another thread that holds
  // them may need it to finish.
  void* (*GiveUpInterpreterLock)() = []() -> void* { return nullptr; };
  void (*TakeBackInterpreterLock)(void* held) = [](void*) {};
};

inline ScriptingHooks& scriptingHooks() {
  static ScriptingHooks hooks;
  return hooks;
}

}  // namespace platform
