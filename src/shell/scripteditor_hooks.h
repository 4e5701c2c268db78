#pragma once
// Calls from the shell up into the RipScript editor (src/scripteditor/).
// The editor installs them when it starts; until then, and in tests, the
// defaults below answer: no editor window exists and no Create RipScript
// dialog can be built.

#include <cstdint>
#include <string>

#include "platform/text16.h"

class ModalWindow;

struct ShellScriptEditorHooks {
    // Saves the editor's open files and closes its window (at quit).
    void (*CloseRipScriptEditor)() = [] {};
    // Whether the Tk toplevel of the path is the editor's window.
    bool (*IsEditorWindow)(const char* window) = [](const char*) { return false; };
    // The pointer moved over the editor's window: x and y from the window's
    // top-left corner, in pixels.
    void (*EditorMouseMoved)(const char* window, int x, int y) = [](const char*, int, int) {};
    // Builds the Create RipScript dialog's content into the window of a
    // modal run, whose buttons end the run (ModalWindow::kConfirmed for OK);
    // false when nothing was built.
    bool (*BuildCreateRipScriptDialog)(ModalWindow& window) = [](ModalWindow&) { return false; };
    // Writes the RipScript of the id as a package to the path.
    void (*ExportRipScript)(const Text16* path, int32_t ripscriptId) = [](const Text16*, int32_t) {};
    // The file name the export panel offers for the RipScript of the id
    // (empty: none prepared).
    std::u16string (*ScriptExportDefaultName)(int32_t ripscriptId) = [](int32_t) { return std::u16string(); };
};

ShellScriptEditorHooks& shellScriptEditorHooks();
