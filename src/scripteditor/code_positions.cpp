/*
 * Decides whether a place in a script is code by scanning the text from its very start, so each
 * answer takes longer the further down the position lies.
 */
#include "scripteditor/code_positions.h"

#include <algorithm>
#include <string>

#include "scripteditor/editor_state.h"
#include "scripteditor/editor_text_view.h"

bool IsInStringLiteral(std::string_view text, int length) {
    size_t end = std::min(text.size(), static_cast<size_t>(std::max(length, 0)));
    bool single = false;
    bool doubled = false;
    bool brace = false;
    for (size_t i = 0; i < end; ++i) {
        char c = text[i];
        if (c == '#' && !single && !doubled) {
            while (i < end && text[i] != '\n' && text[i] != '\r') ++i;
            continue;
        }
        if (c == '\'' && !doubled) {
            single = !single;
        } else if (c == '"' && !single) {
            doubled = !doubled;
        } else if (c == '{') {
            // One flag, not a depth: in f"{a the end counts as code, and after f"{a} the open
            // quote makes it literal again.
            brace = true;
        } else if (c == '}') {
            brace = false;
        }
    }
    return (single || doubled) && !brace;
}

bool IsCodePosition(const EditorTextView& view, int position) {
    std::string text = view.Text(0, position);
    int lineStart = view.PositionFromLine(view.LineFromPosition(position));
    // Needed besides the final test: the literal scan skips comments and reports no string there,
    // so a '#' outside quotes earlier on this line is what marks the position as a comment.
    for (int i = lineStart; i < static_cast<int>(text.size()); ++i) {
        if (text[i] == '#' && !IsInStringLiteral(text, i)) return false;
    }
    return !IsInStringLiteral(text, position);
}

bool IsCodePosition(int position) {
    const EditorTextView* view = TheEditorState().view;
    return view && IsCodePosition(*view, position);
}
