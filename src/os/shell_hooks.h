#pragma once
// Calls from os/ up to the shell. The Tk host installs them when it makes the
// Tk root; until then (and in programs and tests without Python) the
// defaults below are used.

using TkHandler = void (*)(void* data);

struct OsShellHooks {
    // Runs a handler that the Tk event loop called into os/: timer ticks,
    // work posted to the main thread and the GL surface's window events.
    // The default calls it directly. The Tk host runs it inside a command
    // that tkinter created, without the interpreter lock, so that Python
    // entered from the handler (through PyGILState_Ensure) may use tkinter
    // without upsetting tkinter's own record of who holds the lock.
    void (*RunTkHandler)(TkHandler handler, void* data);
};

OsShellHooks& osShellHooks();

// Every os/ handler of the Tk loop goes through this.
inline void DispatchTkHandler(TkHandler handler, void* data) { osShellHooks().RunTkHandler(handler, data); }
