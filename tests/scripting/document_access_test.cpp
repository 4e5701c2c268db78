// The document access between the interface and the RipScripts: its frame,
// the work deferred to its outermost end, and the lock rules that keep the
// main thread and background threads from waiting for each other.

#include "script_document_fixture.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>

#include "editing/note_edit_scope.h"
#include "editing/remembered_notes.h"
#include "platform/input.h"

namespace {

using namespace script_test;
using namespace std::chrono_literals;

struct Frame {
    int32_t owner;
    int32_t depth;
    bool lockHeld;
    bool interfaceFlag;
    friend bool operator==(const Frame&, const Frame&) = default;
};

std::ostream& operator<<(std::ostream& out, const Frame& frame) {
    return out << "{owner " << frame.owner << ", depth " << frame.depth << ", lock " << frame.lockHeld << ", flag "
               << frame.interfaceFlag << "}";
}

Frame CurrentFrame() {
    return {DocumentAccessOwner, DocumentAccessDepth, DocumentLockHeldHere(), UiHoldsAccessFlag.load()};
}

// True when the calling thread holds the lock: another thread cannot take
// it then.
bool HeldHere(MutexHandle* handle) {
    uint32_t answer = 0;
    std::thread([&] {
        answer = LockMutexTimed(handle, 0);
        if (answer == 0) UnlockMutex(handle);
    }).join();
    return answer == kLockTimedOut;
}

// Ends the process when a forced interleaving deadlocks, instead of letting
// the test hang.
class Watchdog {
public:
    explicit Watchdog(const char* what) {
        thread_ = std::thread([this, what] {
            for (int i = 0; i < 100 && !done_; ++i) std::this_thread::sleep_for(100ms);
            if (!done_) {
                std::fprintf(stderr, "deadlock: %s\n", what);
                std::_Exit(1);
            }
        });
    }
    ~Watchdog() {
        done_ = true;
        thread_.join();
    }

private:
    std::atomic<bool> done_{false};
    std::thread thread_;
};

class DocumentAccessTest : public ScriptDocumentTest {
protected:
    int32_t Id(const SBRipScript* script) const { return static_cast<int32_t>(script->id); }
};

TEST_F(DocumentAccessTest, TheAccessPassesBetweenTheInterfaceAndTheScripts) {
    SBRipScript* script = AddRipScript("frame", "def ripscript(): pass\n");
    const int32_t id = Id(script);
    EndUiCommand();
    EXPECT_EQ(CurrentFrame(), (Frame{kAccessOwnerInterface, 1, true, true})) << "between events";
    BeginUiCommand();
    EXPECT_EQ(CurrentFrame(), (Frame{kAccessOwnerNone, 0, false, false})) << "inside a handler";
    DocumentAccessHold hold = BeginDocumentAccess(id, nullptr, true);
    EXPECT_EQ(CurrentFrame(), (Frame{id, 1, true, false})) << "a script's access inside the handler";
    EndDocumentAccess(id, hold, true, false);
    EXPECT_EQ(CurrentFrame(), (Frame{kAccessOwnerNone, 0, false, false}));
    EXPECT_EQ(LastDocumentAccessOwner, id);

    EndUiCommand();
    hold = BeginDocumentAccess(id, nullptr, true);
    EXPECT_EQ(CurrentFrame(), (Frame{kAccessOwnerInterface, 2, true, true}))
        << "a window callback between events joins the interface's access";
    EndDocumentAccess(id, hold, true, false);
    EXPECT_EQ(CurrentFrame(), (Frame{kAccessOwnerInterface, 1, true, true}));
    EndUiCommand();
    EXPECT_EQ(DocumentAccessDepth, 1) << "a second EndUiCommand takes nothing more";
    BeginUiCommand();
    BeginUiCommand();
    EXPECT_EQ(CurrentFrame(), (Frame{kAccessOwnerNone, 0, false, false}));
    // A handler Tk runs inside another (start-up, a modal dialog): its end
    // is no point between events, the outer handler still runs.
    EndUiCommand();
    EXPECT_EQ(CurrentFrame(), (Frame{kAccessOwnerNone, 0, false, false})) << "an inner handler's end";
}

TEST_F(DocumentAccessTest, TheOutermostEndBringsTheViewUpToDate) {
    SBRipScript* script = AddRipScript("refresh", "def ripscript(): pass\n");
    const int32_t id = Id(script);
    DocumentAccessHold hold = BeginDocumentAccess(id, nullptr, true);
    ASSERT_TRUE(EnsureEditable(Key(song_), 0, false, false));
    ASSERT_TRUE(EnsureEditable(Key(second_), 0, false, false));
    ASSERT_TRUE(StartNoteEdits(1, song_));
    RememberOriginalNote(Key(second_), Notes(second_).notes[1]);
    Notes(song_).notes[0].start = 9.0f;
    Notes(song_).notes[0].end = 9.5f;
    EXPECT_EQ(noteEditScope().active, 1);
    EndDocumentAccess(id, hold, true, false);

    EXPECT_NE(ripList().entries[0].selectionKey, 0u) << "the selection keys are stored";
    EXPECT_EQ(ripList().entries[0].selectionKey, static_cast<uint32_t>(trackStore().records[song_].savedSelectionKey));
    EXPECT_EQ(RememberedNoteCount(), 0);
    EXPECT_TRUE(HasOpenUndoStep(Key(song_))) << "the note edit scope's Rip keeps its step open";
    EXPECT_FALSE(HasOpenUndoStep(Key(second_)));
    EXPECT_EQ(Notes(song_).notes[4].start, 9.0f) << "the shown Rip was edited: its notes are sorted";
    EXPECT_EQ(noteEditScope().active, 0) << "the scope's first refresh is done";
    EXPECT_EQ(ripList().entries[0].flags & kRipEntryTouchedByScript, 0);

    // An access that edits only another Rip leaves the shown one as it is.
    EndNoteEdits(-1, -1);
    Notes(song_).notes[0].start = 8.0f;
    hold = BeginDocumentAccess(id, nullptr, true);
    ASSERT_TRUE(EnsureEditable(Key(second_), 1, false, false));
    EndDocumentAccess(id, hold, true, false);
    EXPECT_EQ(Notes(song_).notes[0].start, 8.0f) << "not sorted";
}

// The interface's try fails while a background task holds the document:
// the next handler must not end an access that was never begun.
TEST_F(DocumentAccessTest, AFailedInterfaceTryLeavesNothingToEnd) {
    std::atomic<bool> held{false};
    std::atomic<bool> tried{false};
    std::thread holder([&] {
        LockMutexTimed(&DocumentLock, kWaitForever);
        held = true;
        while (!tried) std::this_thread::sleep_for(1ms);
        UnlockMutex(&DocumentLock);
    });
    while (!held) std::this_thread::sleep_for(1ms);
    EndUiCommand();
    tried = true;
    holder.join();
    EXPECT_EQ(CurrentFrame(), (Frame{kAccessOwnerNone, 0, false, false}));
    BeginUiCommand();
    EXPECT_EQ(CurrentFrame(), (Frame{kAccessOwnerNone, 0, false, false}));
    EXPECT_FALSE(HeldHere(&DocumentLock));
    EXPECT_FALSE(UnlockMutex(&DocumentLock)) << "nothing was released that was not taken";
}

// A background thread holds the RipList state lock, then takes the
// document lock (after it in the lock order) and the interpreter lock (a
// script notification), while the main thread, inside a script's access,
// waits for the RipList locks: the stash must give up the interpreter lock
// with the document.
TEST_F(DocumentAccessTest, WaitingForTheRipListLocksGivesUpTheInterpreterLock) {
    SBRipScript* script = AddRipScript("stash", "def ripscript(): pass\n");
    const DocumentAccessHold hold = BeginDocumentAccess(Id(script), nullptr, true);
    Watchdog watchdog("the stash kept the interpreter lock");
    std::atomic<bool> holds{false};
    std::thread notifier([&] {
        TryLockRipListState(kWaitForever);
        holds = true;
        std::this_thread::sleep_for(50ms);  // the main thread now waits for the RipList locks
        LockMutexTimed(&DocumentLock, kWaitForever);
        { ScriptLock lock; }
        UnlockMutex(&DocumentLock);
        UnlockRipListState();
    });
    while (!holds) std::this_thread::sleep_for(1ms);
    LockRipList();
    UnlockRipList();
    notifier.join();
    EXPECT_TRUE(HeldHere(&DocumentLock)) << "the document came back";
    EndDocumentAccess(Id(script), hold, false, false);
}

// The same for the document lock itself (a window callback's access while
// a background task holds the document) and for the RipList lock alone.
TEST_F(DocumentAccessTest, WaitingForTheDocumentOrTheRipListLockGivesUpTheInterpreterLock) {
    SBRipScript* script = AddRipScript("waits", "def ripscript(): pass\n");
    struct Case {
        const char* what;
        MutexHandle* heldByTask;
        std::function<void()> wait;
    };
    const Case cases[] = {
        {"a window callback's access", &DocumentLock,
         [&] {
             ScriptLock lock;  // the callback runs Python
             EndDocumentAccess(Id(script), BeginDocumentAccess(Id(script), nullptr, false), false, false);
         }},
        {"a RipList hold inside a script's access", &RipListLock,
         [&] {
             const DocumentAccessHold hold = BeginDocumentAccess(Id(script), nullptr, true);
             { RipListLockHold ripList; }
             EndDocumentAccess(Id(script), hold, false, false);
         }},
    };
    for (const Case& test : cases) {
        Watchdog watchdog(test.what);
        std::atomic<bool> holds{false};
        std::thread task([&] {
            LockMutexTimed(test.heldByTask, kWaitForever);
            holds = true;
            std::this_thread::sleep_for(50ms);
            { ScriptLock lock; }
            UnlockMutex(test.heldByTask);
        });
        while (!holds) std::this_thread::sleep_for(1ms);
        test.wait();
        task.join();
        EXPECT_EQ(DocumentAccessDepth, 0) << test.what;
    }
}

// Nine nested RipList holds inside a script's access: each unlock leaves
// the thread's holds as they were before its lock, also past the stash's
// eight levels.
TEST_F(DocumentAccessTest, NestedRipListHoldsEachGiveBackWhatTheyTook) {
    SBRipScript* script = AddRipScript("nine", "def ripscript(): pass\n");
    const DocumentAccessHold hold = BeginDocumentAccess(Id(script), nullptr, true);
    const auto holds = [] {
        return std::array<bool, 3>{HeldHere(&RipListStateLock), HeldHere(&DocumentLock), HeldHere(&RipListLock)};
    };
    std::vector<std::array<bool, 3>> before;
    for (int level = 0; level < 9; ++level) {
        before.push_back(holds());
        LockRipList();
    }
    for (int level = 8; level >= 0; --level) {
        UnlockRipList();
        EXPECT_EQ(holds(), before[static_cast<size_t>(level)]) << "after the unlock of level " << level + 1;
    }
    EndDocumentAccess(Id(script), hold, false, false);
}

}  // namespace
