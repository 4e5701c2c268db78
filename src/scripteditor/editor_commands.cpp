/*
 * Turns keys, pointer movement and menu codes into calls on the text view, the documents, the
 * script runs and the assistance table. The view is fetched anew on each call, since it exists
 * only while the editor window does. Keys pass a focus test first and then split into a Command
 * path and a plain path, whose result says whether the key goes further. Menu codes are served by
 * two functions that must agree: one carries a code out, the other gives its title and state.
 */
#include "scripteditor/editor_commands.h"

#include <string_view>

#include "platform/key_state.h"
#include "platform/text16.h"
#include "platform/timers.h"
#include "platform/window_handle.h"
#include "scripteditor/api_help_window.h"
#include "scripteditor/editor_assistance.h"
#include "scripteditor/editor_documents.h"
#include "scripteditor/editor_state.h"
#include "scripteditor/editor_styles.h"
#include "scripteditor/editor_text_tools.h"
#include "scripteditor/editor_text_view.h"
#include "scripteditor/hover_descriptions.h"
#include "scripting/ripscript_list.h"
#include "scripting/ripscript_runs.h"

namespace {

// Counted in UTF-16 units: a text of 20 is still quoted in a title, one of 21 is not.
constexpr size_t kLongestTitleText = 20;

// Control keys that reach the menus and the view; every other is taken.
constexpr std::string_view kPassingCommandKeys = " ACDFGHIJLMQRSTUVXYZ";

bool CallSpanSet() { return TheEditorState().callSpan.open >= 0; }

void ClearMarksForEscape(EditorTextView& view) {
    ClearErrorMarks();
    view.ClearIndicator(kFindIndicator, 0, view.Length());
}

// Handles keys pressed without Command. It is called for key down and key up alike; the actions
// run on key down only.
bool OnPlainKey(EditorTextView& view, int32_t character, bool keyDown, bool shift) {
    switch (character) {
        case kEditorKeyF3:
            if (keyDown) FindOrMark(false, shift ? -1 : 1, true);
            return false;
        case kEditorKeyTab:
            // While a call span is set, the key up of Tab is consumed whatever its key down
            // returned. Without a span Tab falls into the Escape case, so it clears the marks too
            // and still reaches the view.
            if (CallSpanSet()) return !keyDown || editorAssistance().MoveToParameter(shift ? -1 : 1, -1);
            [[fallthrough]];
        case kEditorKeyEscape:
            if (keyDown) ClearMarksForEscape(view);
            if (character == kEditorKeyEscape && CallSpanSet()) {
                if (keyDown) editorAssistance().EndCallSession();
                return true;
            }
            return false;
        case kEditorKeyDelete:
            if (keyDown) ClearErrorMarks();
            return false;
        default:
            return false;
    }
}

// Both bounds are inclusive. In "a foo" a pointer on position 3 gives {2, 4}, so a length is end -
// start + 1. A point off any word gives the default span.
HoverWordSpan WordUnderPoint(const EditorTextView& view, int x, int y) {
    const int position = view.PositionFromPointClose(x, y);
    if (position < 0 || !IsWordChar(view.CharAt(position))) return {};
    int start = position;
    int end = position;
    while (start > 0 && IsWordChar(view.CharAt(start - 1))) --start;
    while (end + 1 < view.Length() && IsWordChar(view.CharAt(end + 1))) ++end;
    return {start, end};
}

void HideDescription() { ShowApiInfo(nullptr, false, nullptr); }

// The selection, or the word at the caret; empty for none.
std::string TextToFind(const EditorTextView& view) {
    int start = view.SelectionStart();
    int end = view.SelectionEnd();
    if (start == end && !WordAtCaret(start, end)) return {};
    return view.Text(start, end);
}

// Only empty text disables the item; text that is too long just loses its quotation and leaves the
// item enabled. "Find" with abc gives Find 'abc'. The state is otherwise left untouched, so the
// caller has to set it beforehand.
std::u16string QuotedTitle(const char16_t* verb, const std::string& text, const char16_t* longTitle,
                           EditorMenuState& state) {
    const std::u16string wide = Utf8ToU16(text);
    if (wide.empty()) {
        state = EditorMenuState::Disabled;
        return longTitle;
    }
    if (wide.size() > kLongestTitleText) return longTitle;
    return std::u16string(verb) + u" '" + wide + u"'";
}

// Decides by the script's state when the command arrives, not by the title the menu showed
// earlier.
void RunOrStopCurrentScript() {
    const SBRipScript* record = CurrentEditorScript();
    if (record == nullptr) return;
    const int32_t id = static_cast<int32_t>(record->id);
    if (record->state == RipScriptRunState::Running) {
        StopRipScript(id);
    } else {
        StartRipScript(id, true);
    }
}

}  // namespace

bool OnEditorKey(int32_t character, bool keyDown, int32_t modifiers) {
    EditorTextView* view = EditorView();
    if (view == nullptr) return false;
    const bool command = (modifiers & kModifierCommand) != 0;
    // Command-R runs the script from wherever the window's focus is.
    const bool runKey = keyDown && command && character == 'R';
    if (!EditorHasFocus() && !runKey) return false;
    if (keyDown) editorAssistance().CancelHoverDescription();
    // Asks for Command and nothing else, so Shift-Command does not get here. ShowEditorDocument
    // remembers the script document it leaves, which makes repeated presses alternate between two
    // documents.
    if (modifiers == kModifierCommand && character == kEditorKeyGrave) {
        auto* last = const_cast<RipScriptEditorDocument*>(TheEditorState().lastScriptDocument);
        if (last != nullptr) {
            if (keyDown) ShowEditorDocument(last, true);
            return true;
        }
    }
    if (!command) return OnPlainKey(*view, character, keyDown, (modifiers & kModifierShift) != 0);
    // The range test comes before the cast, which would cut a code such as 5010 down to an
    // unrelated character. The list holds capitals, so Command-F3 is consumed although its code
    // 114 is also a small r.
    return character < 0 || character > 127 ||
           kPassingCommandKeys.find(static_cast<char>(character)) == std::string_view::npos;
}

void OnEditorMouseMoved(int32_t x, int32_t y) {
    EditorState& state = TheEditorState();
    EditorTextView* view = EditorView();
    if (view == nullptr || !state.showObjectDescriptions || view->CompletionListActive()) return;
    // Compared and stored as the raw pointer position, before the corrections below, so that an
    // unmoved pointer is recognized next time.
    if (x == state.lastPointerX && y == state.lastPointerY) return;
    state.lastPointerX = x;
    state.lastPointerY = y;
    ApiInfoRect help;
    // A pointer within a pixel of the help window's top edge counts as lying two pixels above it:
    // with the top at 200, 199 to 201 become 198.
    if (ApiInfoWindowRect(&help) && y >= help.top - 1 && y <= help.top + 1) y = help.top - 2;
    x = x + 3 - view->MarginLeft() - view->MarginWidths();
    const HoverWordSpan word = WordUnderPoint(*view, x, y);
    const HoverWordSpan previous = state.hoverWordSpan;
    // Moving within one word ends here, so a running wait or a description already shown is not
    // disturbed.
    if (word.start == previous.start && word.end == previous.end) return;
    if (previous.start >= 0) view->ClearIndicator(kHoverIndicator, previous.start, previous.end - previous.start + 1);
    state.hoverWordSpan = word;
    // The old word's timer goes before a new one is scheduled; otherwise the wait begun for the
    // old word could still run out over the new one.
    MacTimer::KillTimer(kNoWindow, kHoverTimerId);
    state.hoverTimerId = 0;
    HideDescription();
    if (word.start >= 0) ScheduleHoverDescription();
}

// Works in two steps: the first switch takes the codes that need no text view, the second those
// that do. Delete and unknown codes end without an action.
void EditorMenuCommand(int32_t code) {
    switch (static_cast<EditorMenuCode>(code)) {
        case EditorMenuCode::ObjectDescriptions:
            TheEditorState().showObjectDescriptions = !TheEditorState().showObjectDescriptions;
            return;
        case EditorMenuCode::Reference: OpenRipScriptObjectTreePdf(); return;
        case EditorMenuCode::RunStop: RunOrStopCurrentScript(); return;
        default: break;
    }
    EditorTextView* view = EditorView();
    if (view == nullptr) return;
    switch (static_cast<EditorMenuCode>(code)) {
        case EditorMenuCode::Undo: view->Undo(); return;
        case EditorMenuCode::Redo: view->Redo(); return;
        case EditorMenuCode::Cut: view->Cut(); return;
        case EditorMenuCode::Copy: view->Copy(); return;
        case EditorMenuCode::Paste: view->Paste(); return;
        case EditorMenuCode::SelectAll: view->SelectAll(); return;
        case EditorMenuCode::Find: FindOrMark(true, 1, false); return;
        case EditorMenuCode::FindNext: FindOrMark(false, 1, true); return;
        case EditorMenuCode::FindPrevious: FindOrMark(false, -1, true); return;
        default: return;
    }
}

std::u16string ValidateEditorMenuItem(int32_t code, EditorMenuState& state) {
    // Set first because enabledWhen and QuotedTitle only ever lower the state to Disabled.
    state = EditorMenuState::Enabled;
    const EditorTextView* view = EditorView();
    const auto enabledWhen = [&](bool enabled) {
        if (!enabled) state = EditorMenuState::Disabled;
    };
    const std::optional<std::string>& searchText = TheEditorState().searchText;
    switch (static_cast<EditorMenuCode>(code)) {
        case EditorMenuCode::Undo: enabledWhen(view != nullptr && view->CanUndo()); return u"Undo";
        case EditorMenuCode::Redo: enabledWhen(view != nullptr && view->CanRedo()); return u"Redo";
        case EditorMenuCode::Cut: enabledWhen(view != nullptr && !view->SelectionEmpty()); return u"Cut";
        case EditorMenuCode::Copy: enabledWhen(view != nullptr && !view->SelectionEmpty()); return u"Copy";
        case EditorMenuCode::Paste: enabledWhen(view != nullptr && view->CanPaste()); return u"Paste";
        case EditorMenuCode::SelectAll: return u"Select All";
        case EditorMenuCode::ObjectDescriptions:
            state = TheEditorState().showObjectDescriptions ? EditorMenuState::Checked : EditorMenuState::Unchecked;
            return u"Show Object Descriptions";
        case EditorMenuCode::Reference: return u"RipScript Reference";
        case EditorMenuCode::RunStop: {
            const SBRipScript* record = CurrentEditorScript();
            if (record == nullptr) {
                state = EditorMenuState::Disabled;
                return u"Run RipScript";
            }
            const bool running = record->state == RipScriptRunState::Running;
            return std::u16string(running ? u"Stop" : u"Run") + u" '" + std::u16string(Text16View(record->folderName)) +
                   u"'";
        }
        // Find names what it would pick up now, from the selection or the caret, while the next
        // two name the stored search text. Without a stored text they are disabled.
        case EditorMenuCode::Find:
            return QuotedTitle(u"Find", view != nullptr ? TextToFind(*view) : std::string(), u"Find Text Under Cursor",
                               state);
        case EditorMenuCode::FindNext:
            return QuotedTitle(u"Find Next", searchText.value_or(""), u"Find Next", state);
        case EditorMenuCode::FindPrevious:
            return QuotedTitle(u"Find Previous", searchText.value_or(""), u"Find Previous", state);
        case EditorMenuCode::Delete: return {};
    }
    return {};
}
