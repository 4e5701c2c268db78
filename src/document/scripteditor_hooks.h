#pragma once
// Calls from the document layer up into the script store and editor
// (src/scripteditor/). Installed when the program starts; until then, and in
// tests, the do-nothing defaults answer.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/text16.h"

namespace document {

struct ScriptEditorHooks {
  // Imports a ".ripscript" package into the RipScripts folder.
  void (*ImportRipScript)(const Text16* path, bool quiet) = [](const Text16*, bool) {};

  // The folder names of the running RipScripts in the order the status file
  // keeps them: "Dedovediv", "Instrument Palette", then the store's order.
  std::vector<std::u16string> (*RunningRipScriptNames)() = [] { return std::vector<std::u16string>{}; };
  // At start-up, with or without a status file: builds the store's list,
  // installs the packages shipped in the resources' "RipScripts", then
  // starts each named RipScript that exists and is idle (only after a clean
  // exit).
  void (*RestoreRipScripts)(const std::vector<std::u16string>& names) = [](const std::vector<std::u16string>&) {};

  // The RipScript editor's "Show Object Descriptions" toggle, kept in the
  // status file (on in the editor; off until it is installed).
  bool (*ShowObjectDescriptions)() = []() -> bool { return false; };
  void (*SetShowObjectDescriptions)(bool on) = [](bool) {};

  // The Create RipScript dialog's row chosen last, kept in the status file;
  // -1 while none was chosen.
  int32_t (*CreateRipScriptDialogRow)() = []() -> int32_t { return -1; };
  void (*SetCreateRipScriptDialogRow)(int32_t row) = [](int32_t) {};
};

inline ScriptEditorHooks& scriptEditorHooks()
{
  static ScriptEditorHooks hooks;
  return hooks;
}

}  // namespace document
