#pragma once
// Keys typed in the Tk windows of RipScripts that belong to the main view:
// editing commands (Control with a letter, Escape, space) typed while a
// script window has the focus are queued and run through the view's key
// handler at the next outermost end of document access.

#include <array>
#include <cstdint>
#include <string_view>

// The key codes queued for the main view (ViewKeyCode values); a ninth key
// is dropped.
struct ViewKeyQueue {
    int32_t count = 0;
    std::array<int32_t, 8> codes{};
};
extern ViewKeyQueue QueuedViewKeys;

// Appends a code other than 0 when the queue holds fewer than 8.
void QueueViewKey(int32_t code);

// Whether a space typed in a widget of this Tk class reaches the view: never
// from a "Treeview"; from an entry-like widget ("TCombobox", "TEntry",
// "Text", "TSpinbox", "TMenubutton", "Listbox", "TRadiobutton",
// "TCheckbutton") only while its state is "readonly" or "disabled"; from
// every other widget always. The state is only read for the entry-like
// classes, for which SpaceDependsOnWidgetState is true.
bool SpaceDependsOnWidgetState(std::string_view widgetClass);
bool SpaceReachesView(std::string_view widgetClass, std::string_view widgetState);

// The ViewKeyCode for a key press in a script window (0: not for the view):
// Control with a letter gives 1-26, Shift (with or without Control) and a
// letter 257-282 (letters count without their case), Escape 27 (with Alt
// only while button 1 is held) and space 32 (when spaceAllowed, without
// Shift, Control or Alt). keysym and state are Tk's (X11) values.
int32_t ViewKeyForScriptWindowKey(uint32_t keysym, uint32_t state, bool spaceAllowed);
