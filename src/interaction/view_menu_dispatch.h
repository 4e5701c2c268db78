// Running the in-view menus' items by their menu's kind (tools, Effects,
// RipScripts, Transfer Harmonics), the repeat of the last effect or
// RipScript, and the titles that follow the state.
#pragma once

#include <cstdint>

#include "platform/text16.h"

struct ViewMenu;

// The last-run record for repeat: the index of the menu (Effects or
// RipScripts) whose selected item ran last, or -1.
extern int32_t RepeatMenuIndex;

// Runs item `item` of the menu with the column pressed (0 the item body, 1
// or 2 an icon column). An item with a submenu runs the submenu's selected
// item and its column; a disabled item does nothing.
void RunViewMenuItem(ViewMenu& menu, int32_t item, int32_t column);

// Records the RipScript item of the command (1100 + id) in the RipScripts
// menu or one of its folder submenus as the one to repeat, as running it
// from the menu would; false when no item has the command.
bool RememberRipScriptForRepeat(int32_t command);

// Makes the RipScript item of the command current again after the menu was
// rebuilt: the item of the RipScripts menu, or the item of a folder submenu
// and that folder's item; the menu Repeat runs stays as it was. False when
// no item has the command.
bool SelectRipScriptItem(int32_t command);

// Runs the last recorded effect or RipScript again with column 0 when it
// can run (the repeat command and its key).
void RepeatLastMenuItem();
// Whether RepeatLastMenuItem would run something.
bool CanRepeatLastMenuItem();
// "Repeat '<title>'" with the item that would run, else "Repeat Last
// Effect/RipScript", into title (at most 127 units and the terminator).
void RepeatMenuTitle(Text16* title);

// The title of 608-611 in the current transfer mode, written over title (at
// most 127 units and the terminator); other commands leave it.
void TransferMenuTitle(int32_t command, Text16* title);

// Marks the tools menu's selected item from the view mode.
void SyncToolMenuSelection();

// The tools: switches the view mode the item's command names.
void RunToolMenuItem(int32_t command);

// Runs an Effects command; column 2 runs its opposite.
void RunEffectsMenuItem(int32_t command, int32_t column);
