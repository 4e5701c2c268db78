#include "scripteditor/editor_assistance.h"

#include "scripteditor/editor_state.h"
#include "scripteditor/editor_text_view.h"
#include "scripteditor/python_styler.h"

namespace {

bool IsStringOrCommentStyle(int style) {
    switch (style) {
        case kPythonComment:
        case kPythonString:
        case kPythonCharacter:
        case kPythonTripleSingle:
        case kPythonTripleDouble:
        case kPythonCommentBlock:
        case kPythonUnclosedString:
        case kPythonFString:
        case kPythonFCharacter:
        case kPythonFTripleSingle:
        case kPythonFTripleDouble:
            return true;
        default:
            return false;
    }
}

// A position is code when the byte before it is: a line end typed after a
// string that stays open belongs to the string.
bool StyledCodePosition(int32_t position) {
    const EditorTextView* view = TheEditorState().view;
    if (view == nullptr || position <= 0) return true;
    return !IsStringOrCommentStyle(view->StyleAt(position - 1));
}

int32_t StyledBraceMatch(int32_t position) {
    const EditorTextView* view = TheEditorState().view;
    if (view == nullptr) return -1;
    const int match = view->BraceMatch(position);
    return match >= 0 && editorAssistance().IsCodePosition(match) ? match : -1;
}

}  // namespace

EditorAssistance& editorAssistance() {
    static EditorAssistance assistance{
        [](int32_t) {},
        [](const std::string&) {},
        [] {},
        [] {},
        StyledCodePosition,
        [](int32_t, const std::string&, int32_t) {},
        [](int32_t, int32_t, int32_t, int32_t, const std::string&) {},
        [] {},
        [](int32_t, const std::string&) {},
        [](int32_t, int32_t) { return false; },
        [] {},
        StyledBraceMatch,
    };
    return assistance;
}
