#pragma once
// Calls from the document layer up into the application shell and its
// dialogs (src/shell/). Installed when the program starts; until then, and in
// tests, the do-nothing defaults answer: no Ripper runs or starts and every
// dialog is cancelled.

#include <cstdint>

#include "platform/alerts.h"
#include "platform/text16.h"

namespace document {

// What the Rip Options dialog sets for the files being queued.
struct RipOptions {
  bool mono = false;
  int32_t maxNotesRow = 0;  // 0-3, the row of the maximum-notes choice
  float start = -1.0f;      // seconds, -1 when unset
  float end = -1.0f;
};

struct ShellHooks {
  // Starts a new Ripper instance; false when the launch fails.
  bool (*LaunchRipper)() = []() -> bool { return false; };
  // Running Ripper instances.
  int32_t (*CountRunningRippers)() = []() -> int32_t { return 0; };
  // Force-terminates every running Ripper instance.
  void (*TerminateRippers)() = [] {};
  // Runs the Rip Options dialog; true for OK, with the options written.
  bool (*RunRipOptionsDialog)(RipOptions& options) = [](RipOptions&) -> bool { return false; };
  // Shows a message box with the text on the main thread at its next turn;
  // any thread may call it. Until installed the text goes straight to the
  // message box call, which off the main thread writes it to standard error.
  void (*ShowMessageLater)(const Text16* text) = [](const Text16* text) { ShowMessage(nullptr, text, 0); };
};

inline ShellHooks& shellHooks()
{
  static ShellHooks hooks;
  return hooks;
}

}  // namespace document
