#pragma once
// Calls from the script runtime up to the RipScript store and editor. The
// editor installs them at start-up; until then, and in programs without it,
// the defaults below answer as if no editor were open.

#include <cstdint>

#include "platform/text16.h"

struct ScriptingEditorHooks {
    // Opens the RipScript editor: on the file of the path (of the RipScript
    // of the id, 0 for none), with the message as an annotation at the
    // zero-based line and column (-1 for none), whitespace shown when asked
    // (an indentation error). No id and no path open it on nothing. False
    // when the editor cannot show it.
    bool (*OpenRipScriptInEditor)(int32_t scriptId, const Text16* path, int32_t line, int32_t column,
                                  const Text16* message, bool showWhitespace) =
        [](int32_t, const Text16*, int32_t, int32_t, const Text16*, bool) { return false; };
    // The RipScript store's notices to the outline of the editor window, in
    // the order the store makes them: a record added, found again or freed;
    // the outline's selection moved to a RipScript and one of its files.
    void (*InsertRipScript)(int32_t scriptId) = [](int32_t) {};
    void (*UpdateRipScript)(int32_t scriptId) = [](int32_t) {};
    void (*RemoveRipScript)(int32_t scriptId) = [](int32_t) {};
    void (*SelectRipScript)(int32_t scriptId, const Text16* fileName) = [](int32_t, const Text16*) {};
    // The store's file commands and the editor's documents: documents of a
    // RipScript (or a file of it) closed, documents of a moved path pointed
    // at the new one, a file recovered from its backup, and whether the
    // editor window is on screen.
    bool (*CloseRipScriptDocuments)(int32_t scriptId, const Text16* path) = [](int32_t, const Text16*) {
        return false;
    };
    bool (*RetargetEditorDocuments)(const Text16* oldPath, const Text16* newPath) = [](const Text16*,
                                                                                         const Text16*) {
        return false;
    };
    bool (*RecoverScriptFile)(int32_t scriptId, const Text16* path) = [](int32_t, const Text16*) {
        return false;
    };
    bool (*EditorWindowIsVisible)() = [] { return false; };
    // Before a run: saves the RipScript's files open in the editor, and
    // clears the error marks the editor shows in them.
    void (*SaveRipScriptEditorFiles)(int32_t scriptId) = [](int32_t) {};
    void (*ClearRipScriptErrorMarks)(int32_t scriptId) = [](int32_t) {};
    // The editor's title follows the run state of its RipScript.
    void (*UpdateRipScriptEditorTitle)() = [] {};
};

ScriptingEditorHooks& scriptingEditorHooks();
