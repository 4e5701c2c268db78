#pragma once
// Work handed from any thread to the main thread, where it runs inside the
// Tk event loop. Background threads never call Tk themselves: they post
// here. The posts are a Tcl event source of the main thread: a post wakes
// its loop (Tcl_ThreadAlert), and each turn of the loop that finds work
// waiting queues one Tcl event that runs it.
//
// Never wait for the main thread (for posted work to run, or for anything
// the main thread does) while holding the interpreter lock or a ScriptLock
// of the shell: posted work, like every handler of the Tk loop, runs
// through the Tk host's handler gate, which enters tkinter and so needs
// that lock, and the wait never ends. Give the lock up first.

#include <functional>

// Records the calling thread as the one that runs the Tk loop and adds the
// posts' event source to its loop. Called on the main thread once Tcl runs
// there (the Tk host does it when it makes the root); later calls on the same
// thread do nothing. Work posted before waits for the first turn of the
// loop after it.
void BindMainThreadPosts();

// Whether the calling thread runs the Tk loop; any thread counts as it
// before BindMainThreadPosts ran.
bool OnMainThread();

// Queues work for the main thread; safe from any thread, the main thread
// included (the work then runs at a later turn of the loop, never inside
// this call). Posted work runs in the order posted, through
// DispatchTkHandler (os/shell_hooks.h). A turn of the loop runs the work
// that was waiting when it began: work posted by posted work runs at a later
// turn, after the timers and window events that fell due meanwhile.
void PostToMainThread(std::function<void()> work);

// Runs, on the calling (main) thread, the work posted before the call, in
// order; work posted meanwhile waits for the next call. For the loop's
// event, shut-down and loops that are not Tk's.
void RunPostedWork();
