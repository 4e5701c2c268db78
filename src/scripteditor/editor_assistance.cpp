/*
 * Gives out the one table of function pointers through which the editor reaches its completion,
 * hover and call-argument help.
 */
#include "scripteditor/editor_assistance.h"

#include <string_view>

#include "scripteditor/call_arguments.h"
#include "scripteditor/code_positions.h"
#include "scripteditor/completion.h"
#include "scripteditor/hover_descriptions.h"
#include "scripteditor/pasted_indentation.h"

EditorAssistance& editorAssistance() {
    // Built on the first call and handed out by reference, so a replaced entry stays replaced for
    // later callers. The initializers go by position and must keep the field order of
    // EditorAssistance.
    static EditorAssistance assistance{
        OnEditorCharAdded,
        [](const std::string& entry) { ShowEntryDescription(entry); },
        CancelHoverDescription,
        [](int32_t position) { return IsCodePosition(position); },
        [](int32_t position, const std::string& text, int32_t close) { TrackCallSpan(position, text, close); },
        [](int32_t type, int32_t position, int32_t length, int32_t linesAdded, const std::string& text) {
            NoteTextModified(type, position, length, linesAdded, text);
        },
        TabifyInsertedText,
        [](int32_t position, const std::string& text) { ApplyCompletionTemplate(position, text); },
        MoveToParameter,
        EndCallSession,
        MatchBraceInCode,
    };
    return assistance;
}
