#pragma once
// The editor window's keys, pointer and menu commands as the editor's logic
// handles them.

#include <cstdint>
#include <string>

// Key codes as the key monitor maps them.
constexpr int32_t kEditorKeyEscape = 27;
constexpr int32_t kEditorKeyGrave = 96;
constexpr int32_t kEditorKeyF3 = 114;
constexpr int32_t kEditorKeyDelete = 5010;
constexpr int32_t kEditorKeyTab = 5029;

// modifiers: kModifierCommand and kModifierShift (platform/key_state.h).
// True when the key is consumed and goes no further.
bool OnEditorKey(int32_t character, bool keyDown, int32_t modifiers);

// The pointer over the text view, in the view's pixels.
void OnEditorMouseMoved(int32_t x, int32_t y);

// The editor menu's commands.
enum class EditorMenuCode : int32_t {
    Undo = 1,
    Redo = 2,
    Cut = 3,
    Copy = 4,
    Paste = 5,
    Delete = 6,
    SelectAll = 7,
    ObjectDescriptions = 8,
    Reference = 9,
    RunStop = 10,
    Find = 11,
    FindNext = 12,
    FindPrevious = 13,
};

enum class EditorMenuState : int32_t { Enabled = 0, Checked = 1, Unchecked = 2, Disabled = 3 };

void EditorMenuCommand(int32_t code);
// The item's title and state; an empty title for items whose title the
// window keeps (Delete, Credits and codes that are not the editor's).
std::u16string ValidateEditorMenuItem(int32_t code, EditorMenuState& state);
