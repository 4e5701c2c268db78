#pragma once
// The keyboard shortcut a RipScript's metadata gives it ("cmd shift p",
// "ctrl f5"), as one value: key << 32 | modifier bits (Command 2, Shift 4).

#include <cstdint>
#include <string>
#include <string_view>

// The shortcut of the text, 0 for none. The words "control", "command",
// "cntrl", "ctrl", "ctl" and "cmd" give Command, "shift" and "shft" Shift;
// "option" and "alt" are read and give nothing. The key is "tab" or "f1" to
// "f12" (the view's key codes 5029 and 112-123), else the first letter left
// in the text, as a capital. Words compare without regard to case.
uint64_t ParseScriptShortcut(std::u16string_view text);

// The shortcut for a menu: the modifiers in the order Shift, Option,
// Command ("Shift-", "Option-", "Command-", or the signs U+21E7, U+2325,
// U+2318 in the short form), then the key ("F1"-"F12", "TAB" or its
// character). Empty for a value without a key.
std::u16string FormatScriptShortcut(uint64_t shortcut, bool longForm);
