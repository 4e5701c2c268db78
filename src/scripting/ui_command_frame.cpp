#include "scripting/ui_command_frame.h"

#include <tcl.h>

#include "platform/input.h"
#include "platform/locks.h"
#include "scripting/document_access.h"
#include "scripting/script_run_state.h"
#include "shell/tk_host.h"

namespace {

// The interface's access between events: taken (EndUiCommand's try
// succeeded) and not yet ended; its lock let go for Tk's wait; and lost
// when the lock could not be had back after the wait.
struct InterfaceHold {
    bool taken = false;
    bool releasedForWait = false;
    bool lockLost = false;
};
InterfaceHold interfaceHold;

// Handlers begun and not yet ended. A handler may run others inside it
// (start-up and modal dialogs let Tk dispatch events): only the end of the
// outermost one is a point between events. The main loop's own entry ends
// a handler that was never begun, so the count stops at 0.
int32_t openUiCommands = 0;

constexpr int32_t kRetakeMilliseconds = 100;

// Only the interface's own access, with nothing nested in it, lets the lock
// go: a Tk wait inside a script's access or a window callback's keeps it.
bool OnlyTheInterfaceHolds() {
    return interfaceHold.taken && !interfaceHold.lockLost && DocumentAccessDepth == 1 &&
           DocumentAccessOwner == kAccessOwnerInterface;
}

void LetGoBeforeWait(ClientData, int flags) {
    if ((flags & TCL_DONT_WAIT) != 0 || interfaceHold.releasedForWait || !OnlyTheInterfaceHolds()) return;
    if (UnlockMutex(&DocumentLock)) interfaceHold.releasedForWait = true;
}

void TakeBackAfterWait(ClientData, int) {
    if (!interfaceHold.releasedForWait) return;
    interfaceHold.releasedForWait = false;
    if (LockMutexTimed(&DocumentLock, kRetakeMilliseconds) == 0) return;
    interfaceHold.lockLost = true;
    UiHoldsAccessFlag = false;
}

// Tk's loop tells the hold about its waits once the root exists.
void WatchTkWaits() {
    static bool watching = false;
    if (watching || TkRootInterpreter() == nullptr) return;
    watching = true;
    Tcl_CreateEventSource(LetGoBeforeWait, TakeBackAfterWait, nullptr);
}

}  // namespace

bool InterfaceHoldsDocument() { return interfaceHold.taken && !interfaceHold.lockLost; }

void BeginUiCommand() {
    ++openUiCommands;
    UiHoldsAccessFlag = false;
    if (!interfaceHold.taken) return;
    if (interfaceHold.lockLost) LockMutexWithoutInterpreter(&DocumentLock, kWaitForever);
    interfaceHold = {};
    EndDocumentAccess(-1, {}, true, true);
}

void EndUiCommand() {
    WatchTkWaits();
    if (openUiCommands > 0) --openUiCommands;
    if (openUiCommands > 0 || interfaceHold.taken || DocumentAccessDepth > 0) return;
    bool acquired = false;
    BeginDocumentAccess(-1, &acquired, false);
    if (!acquired) return;
    interfaceHold.taken = true;
    UiHoldsAccessFlag = true;
}
