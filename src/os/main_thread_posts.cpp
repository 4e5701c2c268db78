#include "os/main_thread_posts.h"

#include <tcl.h>

#include <atomic>
#include <deque>
#include <mutex>

#include "os/shell_hooks.h"

namespace {

std::mutex postsMutex;
std::deque<std::function<void()>> pendingPosts;  // guarded by postsMutex

// Zero until BindMainThreadPosts ran. Tcl_ThreadId is an opaque pointer.
std::atomic<Tcl_ThreadId> mainThread{nullptr};

void RunPendingPosts(void*) { RunPostedWork(); }

// The Tcl event carries no work of its own: every event drains the whole
// queue, so an event that Tcl drops (or one that finds the queue already
// drained) loses nothing.
int OnPostEvent(Tcl_Event*, int) {
    DispatchTkHandler(RunPendingPosts, nullptr);
    return 1;  // Tcl frees the event
}

void WakeMainThread() {
    Tcl_ThreadId target = mainThread.load();
    if (target == nullptr) return;
    auto* event = static_cast<Tcl_Event*>(static_cast<void*>(Tcl_Alloc(sizeof(Tcl_Event))));
    event->proc = OnPostEvent;
    event->nextPtr = nullptr;
    Tcl_ThreadQueueEvent(target, event, TCL_QUEUE_TAIL);
    Tcl_ThreadAlert(target);
}

}  // namespace

void BindMainThreadPosts() { mainThread.store(Tcl_GetCurrentThread()); }

void PostToMainThread(std::function<void()> work) {
    {
        std::lock_guard lock(postsMutex);
        pendingPosts.push_back(std::move(work));
    }
    WakeMainThread();
}

void RunPostedWork() {
    for (;;) {
        std::function<void()> work;
        {
            std::lock_guard lock(postsMutex);
            if (pendingPosts.empty()) return;
            work = std::move(pendingPosts.front());
            pendingPosts.pop_front();
        }
        work();
    }
}
