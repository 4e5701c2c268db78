#pragma once
// A headless text view on one document, with its notifications written down
// as short texts so that tests compare whole sequences:
//   "ins 3 'ab'" / "del 3 'ab'"   Modified (insert / delete at a position)
//   "char 'a'"                     CharAdded ("char 10" for a line end)
//   "ui"                           UpdateUi
//   "saved" / "unsaved"            SavePointReached / SavePointLeft
//   "read-only"                    ModifyAttemptReadOnly
//   "highlight append"             CompletionSelectionChange
//   "choose append@0"              CompletionSelection (entry, start)
//   "completed append@0"           CompletionCompleted
//   "cancelled"                    CompletionCancelled
//   "char-deleted"                 CompletionCharDeleted

#include <memory>
#include <string>
#include <vector>

#include "scripteditor/editor_text_document.h"
#include "scripteditor/editor_text_view.h"
#include "scripteditor/headless_renderer.h"

namespace editor_test {

inline std::string Describe(const EditorNotification& n) {
    switch (n.event) {
        case EditorEvent::kModified:
            return std::string(n.modificationType == kModificationInsert ? "ins " : "del ") +
                   std::to_string(n.position) + " '" + n.text + "'";
        case EditorEvent::kCharAdded:
            return n.character >= 32 && n.character < 127 ? "char '" + std::string(1, static_cast<char>(n.character)) + "'"
                                                         : "char " + std::to_string(n.character);
        case EditorEvent::kUpdateUi: return "ui";
        case EditorEvent::kSavePointReached: return "saved";
        case EditorEvent::kSavePointLeft: return "unsaved";
        case EditorEvent::kModifyAttemptReadOnly: return "read-only";
        case EditorEvent::kCompletionSelectionChange: return "highlight " + n.text;
        case EditorEvent::kCompletionSelection: return "choose " + n.text + "@" + std::to_string(n.position);
        case EditorEvent::kCompletionCompleted: return "completed " + n.text + "@" + std::to_string(n.position);
        case EditorEvent::kCompletionCancelled: return "cancelled";
        case EditorEvent::kCompletionCharDeleted: return "char-deleted";
    }
    return "?";
}

// The editor's keyword set 0.
inline constexpr const char* kPythonKeywords =
    "and as assert break class continue def del elif else except exec False finally for from global if import in "
    "is lambda None not or pass print raise return True try while with yield async await";

struct RecordingView {
    RecordingView() : view(std::make_unique<HeadlessRenderer>()) {
        renderer = static_cast<HeadlessRenderer*>(&view.Renderer());
        view.SetDocument(&document);
        view.SetKeywords(0, kPythonKeywords);
        view.SetCompletionSeparator('\x01');
        view.SetNotificationHandler([this](const EditorNotification& n) { events.push_back(Describe(n)); });
    }

    // Loads text as the editor loads a file: not undoable, not modified.
    void Load(std::string_view text) {
        view.SetUndoCollection(false);
        view.AppendText(text);
        view.SetUndoCollection(true);
        view.EmptyUndoBuffer();
        view.SetSavePoint();
        renderer->RunIdle();
        events.clear();
    }

    std::vector<std::string> TakeEvents() {
        std::vector<std::string> taken;
        taken.swap(events);
        return taken;
    }

    std::string Text() const { return view.Text(0, view.Length()); }

    EditorTextDocument document;
    EditorTextView view;
    HeadlessRenderer* renderer = nullptr;
    std::vector<std::string> events;
};

}  // namespace editor_test
