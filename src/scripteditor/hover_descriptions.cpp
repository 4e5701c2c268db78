/*
 * Describes the word under the pointer by running a completion query inside it and looking up the
 * candidate of the same name. Scheduling restarts a single timer; when it fires, the handler
 * checks the editor state, stores the query's answer, finds the word in it and shows the reference
 * text. Cancelling undoes both the wait and the display. The word's span is shared through the
 * editor state, and its end is the index of its last byte, hence the added ones.
 */
#include "scripteditor/hover_descriptions.h"

#include <optional>
#include <string>

#include "platform/colours.h"
#include "platform/timers.h"
#include "scripteditor/api_help_window.h"
#include "scripteditor/code_positions.h"
#include "scripteditor/completion.h"
#include "scripteditor/editor_state.h"
#include "scripteditor/editor_text_view.h"

namespace {

void MarkHoveredWord(EditorTextView& view, const HoverWordSpan& span) {
    view.FillIndicator(kHoverIndicator, span.start, span.end - span.start + 1);
    EditorIndicatorStyle style;
    style.kind = IndicatorKind::kRoundBox;
    style.colour = {static_cast<uint8_t>(ColorRed8(ApiInfoFoundColor)), static_cast<uint8_t>(ColorGreen8(ApiInfoFoundColor)),
                    static_cast<uint8_t>(ColorBlue8(ApiInfoFoundColor))};
    style.outlineAlpha = 255;
    style.alpha = 64;
    view.SetIndicatorStyle(kHoverIndicator, style);
}

}  // namespace

void ScheduleHoverDescription() {
    MacTimer::KillTimer(kNoWindow, kHoverTimerId);
    TheEditorState().hoverTimerId = static_cast<int32_t>(
        MacTimer::SetTimer(kNoWindow, kHoverTimerId, kHoverDelayMs, HoverDescriptionTimer));
}

void HoverDescriptionTimer() {
    // Killed before the checks, so one wait leads to at most one attempt whichever return is
    // taken.
    MacTimer::KillTimer(kNoWindow, kHoverTimerId);
    EditorState& state = TheEditorState();
    EditorTextView* view = state.view;
    if (!view || !state.showObjectDescriptions || view->CompletionListActive()) return;
    const HoverWordSpan span = state.hoverWordSpan;
    // A one-character word has its end equal to its start and is skipped: without its last
    // character nothing would be left to complete.
    if (span.start < 0 || span.end <= span.start || !IsCodePosition(*view, span.start)) return;

    // The word less its last character is completed, so the word itself is
    // among the candidates.
    std::string word = view->Text(span.start, span.end + 1);
    // For a word at 10 to 14 this ends after position 13, while the word itself is read up to 15,
    // exclusive. The query gets the line counted from 1 and the column as bytes from the line's
    // start.
    std::string before = view->Text(0, span.end);
    int line = view->LineFromPosition(span.end);
    int column = span.end - view->PositionFromLine(line);
    int32_t typedLength = 0;
    const char* details = nullptr;
    const char* list = QueryCompletions(before.c_str(), line + 1, column, &typedLength, &details);
    if (!list || *list == '\0') return;
    StoreCompletionAnswer(list, details);

    int index = FindCompletionEntryByName(word);
    if (index < 0) return;
    bool found = false;
    std::string signature;
    std::optional<std::string> text = LookupScriptReference(index, &found, &signature);
    if (!text) return;
    // The mark follows the help window's answer, so a refused description also takes away a mark
    // left on this word.
    if (PresentApiInfo(text->c_str(), found, found ? signature.c_str() : nullptr)) {
        MarkHoveredWord(*view, span);
    } else {
        view->ClearIndicator(kHoverIndicator, span.start, span.end - span.start + 1);
    }
}

void CancelHoverDescription() {
    EditorState& state = TheEditorState();
    EditorTextView* view = state.view;
    // A wait already running is not stopped here; if it ends while the list is still open, the
    // timer handler kills it and returns.
    if (view && view->CompletionListActive()) return;
    MacTimer::KillTimer(kNoWindow, kHoverTimerId);
    PresentApiInfo(nullptr, false, nullptr);
    const HoverWordSpan span = state.hoverWordSpan;
    if (view && span.start >= 0) view->ClearIndicator(kHoverIndicator, span.start, span.end - span.start + 1);
}
