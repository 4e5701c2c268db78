#pragma once
// Calls from the script runtime up to the RipScript store and editor. The
// editor installs them at start-up; until then, and in programs without it,
// the defaults below answer as if no editor were open.

#include <cstdint>

#include "platform/text16.h"

struct _object;
using PyObject = _object;

struct ScriptingEditorHooks {
    // Shows an error in the RipScript editor: the file opened with the
    // message as an annotation at the zero-based line and column, marked as
    // an indentation error when asked; false when the editor cannot show it.
    bool (*ShowErrorInEditor)(const Text16* file, int32_t line, int32_t column, const Text16* message,
                              bool indentationError) = [](const Text16*, int32_t, int32_t, const Text16*, bool) {
        return false;
    };
    // Ends the run of the RipScript of the folder name, or of the current
    // RipScript when no RipScript has that name.
    void (*StopRipScript)(const Text16* folderName) = [](const Text16*) {};
    // Ends the run of every running RipScript (at shut-down).
    void (*StopRipScripts)() = [] {};
    // Registers a Tk window that the current RipScript opened: its window id,
    // the sides of the main view it is anchored to (the letters N, S, E, W),
    // the option flag and the companion `Window` object (borrowed; the
    // registry takes its own reference). Nothing without a current RipScript.
    void (*AddScriptWindow)(uint64_t handle, const char* anchors, bool option, PyObject* window) =
        [](uint64_t, const char*, bool, PyObject*) {};
    // Forgets a script window that the user closed.
    void (*ForgetScriptWindow)(PyObject* window) = [](PyObject*) {};
};

ScriptingEditorHooks& scriptingEditorHooks();
