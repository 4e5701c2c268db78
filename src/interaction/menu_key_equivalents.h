// The menu bar's key equivalents: Control (the program's Command) with a
// letter runs a menu command before the view's own key handling sees the
// key, and the menu bar shows the combination beside the item.
#pragma once

#include <cstdint>
#include <string>

struct MenuKeyEquivalent {
    int32_t virtualKey;
    int32_t modifiers;  // kModifierCommand, kModifierShift, kModifierOption bits
    int32_t command;
};

extern const MenuKeyEquivalent kMenuKeyEquivalents[16];

// A key-down event (MakeKeyEvent) with the modifier bits: when it is a
// command's key equivalent, runs the command through its dispatcher unless
// its items are disabled, and answers true (a disabled command's key is
// still the menu's); false for any other key.
bool RunMenuKeyEquivalent(int32_t keyEvent, int32_t modifiers);

// The accelerator label of a command ("Ctrl+C", "Ctrl+Shift+A",
// "Ctrl+Alt+A"); empty for a command without a key equivalent.
std::string MenuKeyEquivalentText(int32_t command);
