/*
 * Gives out the one shared editor state, built on first call.
 */
#include "scripteditor/editor_state.h"

EditorState& TheEditorState() {
    static EditorState state;
    return state;
}
