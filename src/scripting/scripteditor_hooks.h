#pragma once
// Calls from the script runtime up to the RipScript store and editor. The
// editor installs them at start-up; until then, and in programs without it,
// the defaults below answer as if no editor were open.

#include <cstdint>

#include "platform/text16.h"

struct ScriptingEditorHooks {
    // Shows an error in the RipScript editor: the file opened with the
    // message as an annotation at the zero-based line and column, marked as
    // an indentation error when asked; false when the editor cannot show it.
    bool (*ShowErrorInEditor)(const Text16* file, int32_t line, int32_t column, const Text16* message,
                              bool indentationError) = [](const Text16*, int32_t, int32_t, const Text16*, bool) {
        return false;
    };
    // Before a run: saves the RipScript's files open in the editor, and
    // clears the error marks the editor shows in them.
    void (*SaveRipScriptEditorFiles)(int32_t scriptId) = [](int32_t) {};
    void (*ClearRipScriptErrorMarks)(int32_t scriptId) = [](int32_t) {};
    // The editor's title follows the run state of its RipScript.
    void (*UpdateRipScriptEditorTitle)() = [] {};
};

ScriptingEditorHooks& scriptingEditorHooks();
