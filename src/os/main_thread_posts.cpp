#include "os/main_thread_posts.h"

#include <tcl.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>

#include "os/shell_hooks.h"

namespace {

struct Post {
    uint64_t sequence;
    std::function<void()> work;
};

std::mutex postsMutex;
std::deque<Post> pendingPosts;  // guarded by postsMutex
uint64_t nextSequence = 0;      // guarded by postsMutex

// Null until BindMainThreadPosts ran. Tcl_ThreadId is an opaque pointer.
std::atomic<Tcl_ThreadId> mainThread{nullptr};
// Main thread only: a posts event waits in Tcl's queue.
bool postEventQueued = false;

bool WorkIsWaiting() {
    std::lock_guard lock(postsMutex);
    return !pendingPosts.empty();
}

void RunPendingPosts(void*) { RunPostedWork(); }

int OnPostEvent(Tcl_Event*, int) {
    postEventQueued = false;
    DispatchTkHandler(RunPendingPosts, nullptr);
    return 1;  // Tcl frees the event
}

// The loop does not block while work waits.
void SetUpPosts(ClientData, int) {
    if (!WorkIsWaiting()) return;
    Tcl_Time noWait{0, 0};
    Tcl_SetMaxBlockTime(&noWait);
}

// Tcl checks its sources only when its event queue is empty, so an event
// queued here runs after everything that came before it, and the timers
// checked beside it get their turn however much work keeps being posted.
void CheckPosts(ClientData, int) {
    if (postEventQueued || !WorkIsWaiting()) return;
    auto* event = static_cast<Tcl_Event*>(static_cast<void*>(Tcl_Alloc(sizeof(Tcl_Event))));
    event->proc = OnPostEvent;
    event->nextPtr = nullptr;
    Tcl_QueueEvent(event, TCL_QUEUE_TAIL);
    postEventQueued = true;
}

}  // namespace

void BindMainThreadPosts() {
    const Tcl_ThreadId current = Tcl_GetCurrentThread();
    if (mainThread.load() == current) return;
    Tcl_CreateEventSource(SetUpPosts, CheckPosts, nullptr);
    mainThread.store(current);
}

bool OnMainThread() {
    const Tcl_ThreadId main = mainThread.load();
    return main == nullptr || main == Tcl_GetCurrentThread();
}

void PostToMainThread(std::function<void()> work) {
    {
        std::lock_guard lock(postsMutex);
        pendingPosts.push_back(Post{nextSequence++, std::move(work)});
    }
    const Tcl_ThreadId target = mainThread.load();
    if (target != nullptr && target != Tcl_GetCurrentThread()) Tcl_ThreadAlert(target);
}

void RunPostedWork() {
    uint64_t end = 0;
    {
        std::lock_guard lock(postsMutex);
        end = nextSequence;
    }
    for (;;) {
        std::function<void()> work;
        {
            std::lock_guard lock(postsMutex);
            if (pendingPosts.empty() || pendingPosts.front().sequence >= end) return;
            work = std::move(pendingPosts.front().work);
            pendingPosts.pop_front();
        }
        work();
    }
}
