#pragma once
// The script editor window's own menu bar: File (Save), Edit (the text's
// commands, find, object descriptions, run) and Help (the RipScript
// reference, the credits). Its items carry bare selectors that the window
// binds through the main menu bar's walk (BindMenuItems); each selector is
// one editor menu code. Accelerators are Control with a key the editor lets
// through, and the window's key monitor runs them, so the text widget's own
// Control bindings never do.
//
// Main thread only.

#include <cstdint>
#include <string>
#include <string_view>

// The editor menu code of an action selector: 1 to 13 for the editor's
// commands, 156 for the credits, 0 for any other (Save among them).
int32_t EditorMenuActionCode(std::string_view selector);

// Makes the menu bar `path` and its menus.
void BuildEditorMenuBar(const std::string& path);

// The selector of the item whose accelerator is Control (and Shift when
// shift is set) with the key of the character code (an upper-case letter or
// ' '); empty for none.
std::string_view EditorMenuAcceleratorSelector(int32_t character, bool shift);

// Runs the item's action: the editor command of its code, the save of the
// current document's RipScript, or the credits.
void RunEditorMenuAction(std::string_view selector);

// Whether the item's action may run now: false only for an item the editor
// disables.
bool EditorMenuActionEnabled(std::string_view selector);

// Brings the menu's items up to date, inside one UI-command frame: for codes
// 1 to 13 the title and state ValidateEditorMenuItem gives (checked,
// unchecked, disabled); other items keep theirs.
void ValidateEditorMenu(const std::string& menu);
