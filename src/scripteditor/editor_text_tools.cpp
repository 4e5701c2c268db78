/*
 * Marks and finds words, lights up the bracket pair around the caret and indents new lines, all on
 * the one view held by the editor state. A find runs in two stages: the first call stores the text
 * and marks its occurrences, and a later call that starts on a mark moves the selection. The
 * stored text and the beep flag live in the editor state, so they carry over between calls. Brace
 * highlighting and indentation share the same backward bracket scan, and both ask the assistance
 * object whether a position is code before acting.
 */
#include "scripteditor/editor_text_tools.h"

#include <array>
#include <cctype>
#include <string_view>

#include "platform/alerts.h"
#include "scripteditor/editor_assistance.h"
#include "scripteditor/editor_state.h"
#include "scripteditor/editor_styles.h"
#include "scripteditor/editor_text_view.h"

namespace {

// Marking and moving use the same flags, so a move looks for the same kind of match that was
// marked.
constexpr int kFindFlags = kSearchWholeWord | kSearchMatchCase;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Dereferenced unchecked: the editor state must hold a view before anything here runs.
EditorTextView& View() { return *TheEditorState().view; }

bool IsCode(int position) { return editorAssistance().IsCodePosition(position); }

void MarkEveryOccurrence(EditorTextView& view, int indicator, const std::string& text) {
    int from = 0;
    int end = 0;
    while (from < view.Length()) {
        const int found = view.FindText(text, kFindFlags, from, view.Length(), &end);
        if (found < 0) break;
        view.FillIndicator(indicator, found, end - found);
        // An empty match would leave the search where it was, so it steps on by one byte to
        // guarantee that the loop ends.
        from = end > found ? end : found + 1;
    }
}

int Search(EditorTextView& view, int direction, const std::string& text) {
    view.SearchAnchor();
    return direction > 0 ? view.SearchNext(kFindFlags, text) : view.SearchPrevious(kFindFlags, text);
}

void MoveToNextOccurrence(EditorTextView& view, int direction, bool wasMarked) {
    EditorState& state = TheEditorState();
    const int anchor = view.Anchor();
    const int caret = view.CurrentPos();
    // Collapsing to the selection's end makes a forward search start behind the current occurrence
    // instead of finding it again.
    if (direction > 0 && wasMarked) view.SetSelection(view.SelectionEnd(), view.SelectionEnd());
    if (Search(view, direction, *state.searchText) < 0) {
        if (!state.findWrapBeeped) {
            PlatformBeep();
            state.findWrapBeeped = true;
        }
        const int wrapTo = direction > 0 ? 0 : view.Length();
        view.SetSelection(wrapTo, wrapTo);
        // When the wrapped search fails too, the selection goes back with anchor and caret in
        // their original order.
        if (Search(view, direction, *state.searchText) < 0) view.SetSelection(anchor, caret);
    }
    view.ScrollCaret();
}

std::string TextOfLine(const EditorTextView& view, int line) {
    if (line < 0) return {};
    return view.Text(view.PositionFromLine(line), view.LineEndPosition(line));
}

char LastNonBlank(std::string_view text) {
    const size_t last = text.find_last_not_of(" \t");
    return last == std::string_view::npos ? '\0' : text[last];
}

// The innermost bracket left open before the caret, counting each kind of
// closing bracket apart; -1 for none.
int InnermostOpenBracket(std::string_view text) {
    // One counter per bracket kind: in "f(a[1], " the ']' cancels the '[' and the scan answers 1,
    // the '('. A stray ']' in "(a]" does not hide the '(' at 0.
    std::array<int, 3> closers{};
    constexpr std::string_view kOpeners = "([{";
    constexpr std::string_view kClosers = ")]}";
    for (size_t i = text.size(); i-- > 0;) {
        if (const size_t kind = kClosers.find(text[i]); kind != std::string_view::npos) {
            ++closers[kind];
        } else if (const size_t open = kOpeners.find(text[i]); open != std::string_view::npos) {
            if (closers[open] == 0) return static_cast<int>(i);
            --closers[open];
        }
    }
    return -1;
}

// Answers how many levels to add to the previous line's own indentation. A line whose end is not
// code, such as one ending in a comment, adds none.
int IndentLevels(const EditorTextView& view, int previousLine) {
    if (!IsCode(view.LineEndPosition(previousLine))) return 0;
    const std::string previous = TextOfLine(view, previousLine);
    int levels = 0;
    const char last = LastNonBlank(previous);
    if (last == ':') levels = 1;
    if (last == '\\' && LastNonBlank(TextOfLine(view, previousLine - 1)) != '\\') levels = 1;
    // Several open brackets still add a single level: "foo(a, [1," gives 1.
    if (InnermostOpenBracket(previous) >= 0) ++levels;
    return levels;
}

}  // namespace

// The range check keeps bytes from 128 up out of std::isalnum, so the locale cannot turn them into
// word characters.
bool IsWordChar(int c) { return c == '_' || (c >= 0 && c < 128 && std::isalnum(c)); }

bool WordAtCaret(int& start, int& end) {
    const EditorTextView& view = View();
    const bool before = start > 0 && IsWordChar(view.CharAt(start - 1));
    const bool at = end < view.Length() && IsWordChar(view.CharAt(end));
    if (!before && !at) return false;
    // The bounds step into the word before the lookup. In "foo bar" a caret at 4 has no word
    // character before it, so start becomes 5, inside "bar"; a caret at 3 moves end to 2, inside
    // "foo".
    if (!before) ++start;
    if (!at) --end;
    start = view.WordStartPosition(start);
    end = view.WordEndPosition(end);
    return true;
}

void MarkWordAtCaret() {
    EditorTextView& view = View();
    int start = view.SelectionStart();
    int end = view.SelectionEnd();
    if (WordAtCaret(start, end) && start < end) view.FillIndicator(kFindIndicator, start, end - start);
}

bool FindOrMark(bool selectWord, int direction, bool useStoredText) {
    EditorTextView& view = View();
    EditorState& state = TheEditorState();
    const int indicator = direction == 0 ? kWordMarkIndicator : kFindIndicator;
    // Read before the clearing below, which would wipe the mark that tells a repeated find from a
    // first one.
    const bool wasMarked = view.IndicatorValueAt(indicator, view.SelectionStart()) != 0;
    if (direction != 0) view.ClearIndicator(kWordMarkIndicator, 0, view.Length());
    if (useStoredText && !state.searchText) return false;
    if (!useStoredText) {
        view.ClearIndicator(indicator, 0, view.Length());
        // The old marks are already cleared here, so moving into text that is not code leaves no
        // word marked.
        if (direction == 0 && !IsCode(view.SelectionStart())) return false;
        int start = view.SelectionStart();
        int end = view.SelectionEnd();
        if (start == end) {
            if (!WordAtCaret(start, end)) return false;
            if (selectWord) view.SetSelection(start, end);
        }
        const std::string text = view.Text(start, end);
        if (direction != 0) state.searchText = text;
        MarkEveryOccurrence(view, indicator, text);
    }
    if (direction == 0) return wasMarked;
    // A find with fresh text may beep again at its wrap; repeats of the stored text stay silent
    // once it has beeped.
    if (!useStoredText) state.findWrapBeeped = false;
    if (wasMarked || useStoredText) MoveToNextOccurrence(view, direction, wasMarked);
    return wasMarked;
}

void HighlightBraces(int caret, const std::string& textBeforeCaret) {
    EditorTextView& view = View();
    if (!IsCode(caret)) {
        view.BraceBadLight(-1);
        return;
    }
    constexpr std::string_view kBrackets = "()[]{}";
    const bool onBracket = view.SelectionEnd() - view.SelectionStart() <= 1 &&
                           kBrackets.find(static_cast<char>(view.CharAt(caret))) != std::string_view::npos &&
                           caret < view.Length();
    // The scan's index is used as a document position, so textBeforeCaret must begin at the start
    // of the document.
    const int bracket = onBracket ? caret : InnermostOpenBracket(textBeforeCaret);
    SetBraceMatchBackground(view, onBracket);
    // The scan looks at characters alone and can stop at a bracket inside a string or comment,
    // which is ruled out here.
    if (bracket < 0 || !IsCode(bracket)) {
        view.BraceBadLight(-1);
        return;
    }
    const int match = editorAssistance().MatchBraceInCode(bracket);
    if (match >= 0) {
        view.BraceHighlight(bracket, match);
    } else {
        view.BraceBadLight(bracket);
    }
}

void AutoIndent(int character) {
    EditorTextView& view = View();
    const int line = view.LineFromPosition(view.CurrentPos());
    if (character != '\n' || line < 1) return;
    const std::string previous = TextOfLine(view, line - 1);
    // On a line of blanks only, the search finds nothing and the whole line is taken as
    // indentation.
    std::string indentation = previous.substr(0, previous.find_first_not_of(" \t"));
    if (indentation.size() > kMaxIndentation) indentation.resize(kMaxIndentation);
    // The unit follows the first character of the indentation; an unindented line gets a tab.
    const std::string_view level = !indentation.empty() && indentation[0] == ' ' ? "    " : "\t";
    for (int i = IndentLevels(view, line - 1); i > 0; --i) {
        indentation += level;
        if (indentation.size() > kMaxIndentation) indentation.resize(kMaxIndentation);
    }
    const int lineStart = view.PositionFromLine(line);
    int blanks = 0;
    while (lineStart + blanks < view.Length() && IsBlank(static_cast<char>(view.CharAt(lineStart + blanks)))) ++blanks;
    // Blanks already on the new line are replaced unless they outnumber the wanted ones. After "
    // if x:" the target is 8 spaces: 3 blanks become 8, while 9 stay.
    if (static_cast<size_t>(blanks) > indentation.size() || (blanks == 0 && indentation.empty())) return;
    view.SetSelection(lineStart, lineStart + blanks);
    view.ReplaceSelection(indentation);
}
