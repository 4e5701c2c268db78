/*
 * Turns leading groups of four spaces in newly inserted text into tabs when the surrounding lines
 * are indented with tabs. The insertion is taken from the editor state, the neighbours are asked,
 * and then the range is walked line by line. Positions are offsets into the text being edited, so
 * the range's end moves back with each replacement.
 */
#include "scripteditor/pasted_indentation.h"

#include "scripteditor/editor_state.h"
#include "scripteditor/editor_text_view.h"

namespace {

constexpr int kSpacesPerTab = 4;

enum class Indentation { kUndecided, kTabs, kSpaces };

// The first line of the range (stepping by step) that starts with a tab or
// a space decides.
Indentation IndentationFrom(const EditorTextView& view, int line, int stop, int step) {
    // The stop line is included in both directions, and a start already beyond it leaves the
    // answer undecided.
    for (; step < 0 ? line >= stop : line <= stop; line += step) {
        const int first = view.CharAt(view.PositionFromLine(line));
        if (first == '\t') return Indentation::kTabs;
        if (first == ' ') return Indentation::kSpaces;
    }
    return Indentation::kUndecided;
}

bool NeighboursUseTabs(const EditorTextView& view, int firstLine, int lastLine) {
    Indentation found = firstLine > 0 ? IndentationFrom(view, firstLine - 1, 0, -1) : Indentation::kUndecided;
    // Lines below count only if none above is indented; when neither side decides, the spaces
    // stay.
    if (found == Indentation::kUndecided) found = IndentationFrom(view, lastLine + 1, view.LineCount() - 1, +1);
    return found == Indentation::kTabs;
}

bool OnlyBlanksBefore(const EditorTextView& view, int position) {
    for (int i = view.PositionFromLine(view.LineFromPosition(position)); i < position; ++i) {
        if (view.CharAt(i) != ' ' && view.CharAt(i) != '\t') return false;
    }
    return true;
}

// Past the line end at or after the position (CR, LF or CR LF), within end.
int NextLineStart(const EditorTextView& view, int position, int end) {
    while (position < end && view.CharAt(position) != '\n' && view.CharAt(position) != '\r') ++position;
    if (position >= end) return end;
    const bool crlf = view.CharAt(position) == '\r' && position + 1 < end && view.CharAt(position + 1) == '\n';
    return position + (crlf ? 2 : 1);
}

}  // namespace

void TabifyInsertedText() {
    EditorState& state = TheEditorState();
    const PendingInsertion insertion = state.pendingInsertion;
    // Emptied before the checks, so an insertion is taken at most once, even when nothing is
    // converted.
    state.pendingInsertion = {};
    EditorTextView* view = state.view;
    if (!view || (insertion.modificationType & kModificationInsert) == 0 || insertion.linesAdded < 1 ||
        !state.useTabs) {
        return;
    }
    int end = insertion.position + insertion.length;
    if (!NeighboursUseTabs(*view, view->LineFromPosition(insertion.position), view->LineFromPosition(end))) return;

    view->BeginUndoGroup();
    for (int at = insertion.position; at < end; at = NextLineStart(*view, at, end)) {
        // Text pasted after code on a line does not begin with indentation, so its first line is
        // left alone.
        if (!OnlyBlanksBefore(*view, at)) continue;
        // Eight leading spaces become two tabs; a remainder of fewer than four stays, and a line
        // that starts with a tab is not touched.
        while (at + kSpacesPerTab <= end && view->Text(at, at + kSpacesPerTab) == "    ") {
            view->DeleteRange(at, kSpacesPerTab);
            view->InsertText(at, "\t");
            // Four characters out and one in: a range ending at 120 ends at 114 after two tabs.
            // Without this the walk would run into text that was not inserted.
            end -= kSpacesPerTab - 1;
            ++at;
        }
    }
    view->EndUndoGroup();
    view->SetSelection(end, end);
}
