#pragma once
// Calls from the document layer up into the script store and editor
// (src/scripteditor/). Installed when the program starts; until then, and in
// tests, the do-nothing defaults answer.

#include <string>
#include <vector>

#include "platform/text16.h"

namespace document {

struct ScriptEditorHooks {
  // Imports a ".ripscript" package into the RipScripts folder.
  void (*ImportRipScript)(const Text16* path, bool quiet) = [](const Text16*, bool) {};

  // The names of the open script windows in the order the status file keeps
  // them: the windows of the two built-in scripts first, then the others.
  std::vector<std::u16string> (*OpenScriptWindowNames)() = [] { return std::vector<std::u16string>{}; };
  // At start-up: imports every ".ripscript" package of the RipScripts folder,
  // then reopens each named script that exists and is not running.
  void (*RestoreScriptWindows)(const std::vector<std::u16string>& names) = [](const std::vector<std::u16string>&) {};

  // The RipScript editor's auto-completion setting, kept in the status file.
  bool (*AutoCompletion)() = []() -> bool { return false; };
  void (*SetAutoCompletion)(bool on) = [](bool) {};
};

inline ScriptEditorHooks& scriptEditorHooks()
{
  static ScriptEditorHooks hooks;
  return hooks;
}

}  // namespace document
