#pragma once
// Launchers of the shell's dialogs for the layers below: each kind keeps
// one controller, which the next opening of that kind replaces.
//
// Main thread only.

#include <cstdint>

namespace document {
struct RipOptions;
}

// Begins the time-signature sheet over the main window and returns; the
// sheet's own buttons end it.
void ShowTimeSigSheet();

// Runs the Rip options dialog modally; true when it ended with OK.
bool RunRipOptionsModal();

// RunRipOptionsModal, then the options as the dialog left them in the
// settings (what the document layer's queueing asks for).
bool RunRipOptionsDialog(document::RipOptions& options);

// Runs the Create RipScript dialog modally, its content built by the script
// editor; true when it ended with OK, false at once when the editor built
// nothing.
bool RunCreateRipScriptModal();

// The running kernel's major and minor version numbers (uname), 0 and 0
// when unavailable. Nothing calls it on Linux: the view chooses its fonts
// without it.
void SystemVersionMajorMinor(int32_t* major, int32_t* minor);
