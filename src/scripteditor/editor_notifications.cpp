/*
 * Receives the text view's events and passes each to the part of the editor that answers it. Save
 * point events drive the document's modified flag and the window title, text changes clear error
 * marks and feed the typing assistance, and completion events open and close an undo group and the
 * description. Handlers act on the current document and on the view held in the shared editor
 * state; without a view every event is dropped.
 */
#include "scripteditor/editor_notifications.h"

#include "platform/alerts.h"
#include "platform/clocks.h"
#include "scripteditor/api_help_window.h"
#include "scripteditor/editor_assistance.h"
#include "scripteditor/editor_documents.h"
#include "scripteditor/editor_state.h"
#include "scripteditor/editor_text_tools.h"
#include "scripteditor/editor_text_view.h"
#include "scripteditor/ripscript_creation.h"
#include "scripteditor/ripscript_files.h"
#include "scripting/ripscript_list.h"

namespace {

// Set while OnModified runs, so a change raised by its own work returns at once instead of
// recursing.
bool gHandlingModification = false;

void SetCurrentModified(bool modified) {
    RipScriptEditorDocument* document = CurrentEditorDocument();
    if (document == nullptr) return;
    if (modified) {
        document->flags |= RipScriptEditorDocument::kModified;
    } else {
        // Clears this one bit; the backup flag shares the byte and must survive.
        document->flags &= static_cast<uint8_t>(~RipScriptEditorDocument::kModified);
    }
    UpdateRipScriptEditorTitle();
}

void OfferWritableCopy() {
    RipScriptEditorDocument* document = CurrentEditorDocument();
    if (document == nullptr) return;
    EditorState& state = TheEditorState();
    if ((document->flags & RipScriptEditorDocument::kBackup) != 0) {
        // Copied so that the pointer handed on stays valid even if the recovery alters or closes
        // the document.
        const std::u16string backup = document->path;
        if (RecoverScriptFile(static_cast<int32_t>(document->scriptId), backup.c_str())) state.editableCopyMade = true;
        return;
    }
    const SBRipScript* record = FindRipScriptById(static_cast<int32_t>(document->scriptId));
    if (record == nullptr) return;
    // Only the answer 1 goes on to make the copy.
    if (ShowErrorBox(u"This file is locked and cannot be edited.\n\nWould you like to create an editable copy?") != 1) {
        return;
    }
    DuplicateRipScript(*record);
    state.editableCopyMade = true;
}

void OnUpdateUi(EditorTextView& view) {
    EditorAssistance& assist = editorAssistance();
    // Runs before the caret is read, since it can change the text and so move the caret. The text
    // before the caret is then fetched once for both users below.
    assist.TabifyInsertedText();
    const int caret = view.CurrentPos();
    const std::string before = view.Text(0, caret);
    HighlightBraces(caret, before);
    assist.TrackCallSpan(caret, before, -1);
    FindOrMark(false, 0, false);
    TheEditorState().lastUiUpdateTime = ClockMilliseconds();
}

void OnModified(EditorTextView& view, const EditorNotification& n) {
    if (gHandlingModification) return;
    gHandlingModification = true;
    ClearErrorMarks();
    // The text now differs from what failed to save, so the next failure may be reported again.
    if (RipScriptEditorDocument* document = CurrentEditorDocument()) document->saveFailureReported = false;
    if (!view.IsReadOnly()) {
        TheEditorState().listOpenAtLastChange = view.CompletionListActive();
        editorAssistance().NoteTextModified(n.modificationType, n.position, n.length, n.linesAdded, n.text);
    }
    gHandlingModification = false;
}

void HideDescription() { ShowApiInfo(nullptr, false, nullptr); }

}  // namespace

void OnEditorNotification(const EditorNotification& n) {
    EditorTextView* view = TheEditorState().view;
    if (view == nullptr) return;
    switch (n.event) {
        case EditorEvent::kCharAdded:
            if (view->IsReadOnly()) return;
            MarkWordAtCaret();
            editorAssistance().OnEditorCharAdded(n.character);
            AutoIndent(n.character);
            return;
        case EditorEvent::kSavePointReached:
            SetCurrentModified(false);
            return;
        case EditorEvent::kSavePointLeft:
            SetCurrentModified(true);
            // The first change away from the saved text also takes the error marks off the
            // script's record, not just off the view.
            if (SBRipScript* record = CurrentEditorScript()) SetRipScriptErrorMarks(*record, false);
            return;
        case EditorEvent::kModifyAttemptReadOnly:
            OfferWritableCopy();
            return;
        case EditorEvent::kUpdateUi:
            OnUpdateUi(*view);
            return;
        case EditorEvent::kModified:
            OnModified(*view, n);
            return;
        case EditorEvent::kCompletionSelection:
            // Closed again at kCompletionCompleted, so the edits between the two events and those
            // of the template are undone in one step.
            view->BeginUndoGroup();
            return;
        case EditorEvent::kCompletionCharDeleted:
            // 127 is the ASCII delete code and tells the assistance that a character went away
            // instead of arriving.
            if (!view->IsReadOnly()) editorAssistance().OnEditorCharAdded(127);
            return;
        case EditorEvent::kCompletionCompleted:
            editorAssistance().ApplyCompletionTemplate(n.position, n.text);
            view->EndUndoGroup();
            HideDescription();
            return;
        case EditorEvent::kCompletionCancelled:
            HideDescription();
            return;
        case EditorEvent::kCompletionSelectionChange:
            if (TheEditorState().showObjectDescriptions && n.listType == 0) {
                editorAssistance().ShowEntryDescription(n.text);
            }
            return;
    }
}
