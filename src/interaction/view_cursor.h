// The main view's cursor: chosen from the drag in progress, the region the
// last hover pass found and the tool mode. Main thread only.
#pragma once

#include <cstdint>

// Set by the key commands while a paste waits for a click in the view
// (0: none).
extern int32_t PendingPasteKind;

// Sets the cursor for the pointer: after every pointer movement, mode
// change, key command and change of script control.
void CursorForPointer();

// The arrow cursor again.
void RestoreCursor();
