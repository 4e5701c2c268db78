#pragma once
// RipScript keyboard shortcuts: the combinations the program keeps for
// itself, and the look-up the main view's key handler makes.

#include <cstdint>

// Whether the program keeps the combination (key folded to capitals;
// modifiers Option 1, Command 2, Shift 4) for itself.
bool IsReservedShortcut(int32_t key, int32_t modifiers);

// The id of the first RipScript, in list order, whose shortcut is the key
// and modifiers; -1 for a combination the program keeps (0 when run is
// set); 0 for none and for key 0. With run, the RipScript found is stopped
// when it is not idle and started otherwise (its menu item remembered for
// Repeat).
int32_t FindRipScriptByShortcut(int32_t key, int32_t modifiers, bool run);
