#pragma once
// A recording fake of the runtime's calls into the RipScript store and
// editor, shared by the scripting and the script editor tests.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/text16.h"
#include "scripting/scripteditor_hooks.h"

namespace script_test {

// Records what the runtime asks of the RipScript store and editor while
// it lives.
class RecordedEditorCalls {
public:
    RecordedEditorCalls() {
        saved_ = scriptingEditorHooks();
        current() = this;
        ScriptingEditorHooks& hooks = scriptingEditorHooks();
        hooks.OpenRipScriptInEditor = [](int32_t scriptId, const Text16* file, int32_t line, int32_t column,
                                         const Text16* message, bool indentation) {
            current()->editorErrors.push_back({scriptId, Text(file), line, column, Text(message), indentation});
            return true;
        };
        hooks.InsertRipScript = [](int32_t id) { current()->outline.push_back({'+', id}); };
        hooks.UpdateRipScript = [](int32_t id) { current()->outline.push_back({'=', id}); };
        hooks.RemoveRipScript = [](int32_t id) { current()->outline.push_back({'-', id}); };
        hooks.RetargetEditorDocuments = [](const Text16* oldPath, const Text16* newPath) {
            current()->retargets.push_back({Text(oldPath), Text(newPath)});
            return true;
        };
        hooks.CloseRipScriptDocuments = [](int32_t id, const Text16* path) {
            current()->closed.push_back({id, Text(path)});
            return true;
        };
    }
    ~RecordedEditorCalls() {
        scriptingEditorHooks() = saved_;
        current() = nullptr;
    }

    struct EditorError {
        int32_t scriptId;
        std::u16string file;
        int32_t line;
        int32_t column;
        std::u16string message;
        bool indentation;
    };

    std::vector<EditorError> editorErrors;  // every opening of the editor, with or without a message
    // The outline's notices: '+' inserted, '=' updated, '-' removed.
    std::vector<std::pair<char, int32_t>> outline;
    std::vector<std::pair<std::u16string, std::u16string>> retargets;  // old path, new path
    std::vector<std::pair<int32_t, std::u16string>> closed;            // script id, path or "<none>"

private:
    static std::u16string Text(const Text16* text) { return text ? std::u16string(Text16View(text)) : u"<none>"; }
    static RecordedEditorCalls*& current() {
        static RecordedEditorCalls* recorder = nullptr;
        return recorder;
    }
    ScriptingEditorHooks saved_;
};

}  // namespace script_test
