#pragma once
// The interpreter lock (the GIL) for code outside Python. Any thread may
// take it; on the main thread it may already be held (the calls nest).
//
// Rules that keep the embedded interpreter and Tk from tripping over each
// other (tkinter keeps its own record of the thread state it gave up when it
// entered Tcl, and aborts the process with "Fatal Python error:
// PyEval_RestoreThread" when that record is wrong):
//  - Tk's loop runs only through tkinter (the root's mainloop, update and
//    update_idletasks), never through Tcl_DoOneEvent called from C++.
//  - C++ code that holds the lock evaluates Tcl only through tkinter (the
//    root's tk.call or tk.eval), never with Tcl_Eval: a Tcl command that
//    tkinter created (every Python callback) must be entered by tkinter.
//  - C++ code never gives the lock up and then evaluates Tcl that may reach
//    a tkinter command; such work is deferred to the loop (Tcl_DoWhenIdle
//    or a 0 ms timer) or done with the lock kept, through tkinter.
//  - Handlers that Tk's loop calls in C (timers, posted work, the GL
//    surface's events) run without the lock through the handler gate of the
//    Tk host (tk_handler_gate.h) and take it here when they enter Python.
//  - Tcl commands written in C++ are made only with CreateTkCommand
//    (tk_commands.h), whose bodies run through the same gate.
//  - Background threads never call Tk: they post to the main thread
//    (os/main_thread_posts.h).
//  - Never wait for the main thread while holding the interpreter lock or a
//    ScriptLock: the main thread needs the lock to run posted work, timers
//    and Tk events (the handler gate enters tkinter), so such a wait never
//    ends. Give the lock up before waiting for anything the main thread does.
//  - The document lock is taken before the interpreter lock and given back
//    after it. No thread waits for the document lock or the RipList locks
//    while it holds the interpreter lock: it gives the interpreter lock up
//    for the wait (LockMutexWithoutInterpreter, StashThreadLocks in
//    platform/locks.h), since the holder may need it for a notification.

struct ScriptLockState {
    int state;  // the interpreter's PyGILState_STATE
};

// Takes the interpreter lock for the calling thread (creating its thread
// state when it has none) and answers what to give back.
ScriptLockState ScriptGILEnsure();
void ScriptGILRelease(ScriptLockState state);

// Gives up the interpreter lock for a wait when the calling thread holds it
// (whatever the nesting) and answers what takes it back; null when it does
// not hold it or no interpreter runs. ScriptGILTakeBack(null) does nothing.
void* ScriptGILGiveUp();
void ScriptGILTakeBack(void* held);

// How many holds the calling thread has taken with ScriptGILEnsure and not
// yet given back (the handler gate reads it to learn whether Tcl runs inside
// a tkinter call made under the lock).
int ScriptLockDepth();

// The lock for one scope.
class ScriptLock {
public:
    ScriptLock() : state_(ScriptGILEnsure()) {}
    ~ScriptLock() { ScriptGILRelease(state_); }
    ScriptLock(const ScriptLock&) = delete;
    ScriptLock& operator=(const ScriptLock&) = delete;

private:
    ScriptLockState state_;
};
