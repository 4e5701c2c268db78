#pragma once
// The document access: who may read and change the document on the main
// thread. The interface and the RipScripts take turns with it: the
// interface holds it between events (ui_command_frame.h), a RipScript run
// or a bound function holds it for its call. Each access holds the
// DocumentLock; script code holds the interpreter lock too. The outermost
// release does the work deferred to it: the view brought up to date after
// script edits, scripts that have nothing left to do stopped, queued scripts
// started, keys typed in script windows run.
//
// Every access that the interface does not own starts a new access period,
// in which each track edited by a script stores one undo step
// (edit_guard.h).
//
// Main thread only. A RipScript is named by its id (-1 for none), since the
// deferred work runs Python that may free records.

#include <cstdint>

#include "shell/script_lock.h"

// BeginDocumentAccess calls not yet ended.
extern int32_t DocumentAccessDepth;
// Set while StopRipScript destroys a script's window: starts and stops of
// RipScripts return at once and the outermost release skips its work.
extern bool ClosingScriptWindows;

// What BeginDocumentAccess took, handed back to EndDocumentAccess.
struct DocumentAccessHold {
    ScriptLockState interpreter{};
    bool holdsInterpreter = false;
};

// Takes the DocumentLock (waiting without limit; the interface's try,
// without a script and with `acquired`, gives up after 100 ms and then
// changes nothing) and counts the access. Unless the interface owns the
// access, starts a new access period owned by the script (the interface
// without one). With takeInterpreter the interpreter lock is taken last. A
// thread holding the interpreter lock gives it up while it waits for the
// DocumentLock.
DocumentAccessHold BeginDocumentAccess(int32_t scriptId, bool* acquired, bool takeInterpreter);

// Ends an access (the interpreter lock first). The outermost release (the
// depth back at 0, and for the interface's own access only with
// interfaceEnd) does the deferred work, with refresh the view's update and
// the work after the lock; an inner one with refresh only shows the
// script windows not shown yet. Both stop the script when nothing keeps it
// running.
void EndDocumentAccess(int32_t scriptId, DocumentAccessHold hold, bool refresh, bool interfaceEnd);

// Runs the keys queued from script windows, in order, emptying the queue
// first: 18 (Command+R) never runs; an Escape goes to the scripts' key
// bindings first (the view's DispatchKeyBinding entry) and to the view's
// command path only when none took it; every other code goes to the
// command path.
void RunQueuedViewKeys();
