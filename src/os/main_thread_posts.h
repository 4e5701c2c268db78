#pragma once
// Work handed from any thread to the main thread, where it runs inside the
// Tk event loop. Background threads never call Tk themselves: they post
// here, which queues a Tcl event for the main thread (Tcl_ThreadQueueEvent)
// and wakes its loop (Tcl_ThreadAlert).

#include <functional>

// Records the calling thread as the one that runs the Tk loop. Called on the
// main thread once Tcl runs there (the Tk host does it when it makes the
// root); posts made before then wait until it has been called and the
// next post wakes the loop.
void BindMainThreadPosts();

// Queues work for the main thread; safe from any thread, the main thread
// included (the work then runs at a later turn of the loop, never inside
// this call). Posted work runs in the order posted, through
// DispatchTkHandler (os/shell_hooks.h).
void PostToMainThread(std::function<void()> work);

// Runs every piece of work posted so far on the calling (main) thread, for
// shut-down and for loops that are not Tk's.
void RunPostedWork();
