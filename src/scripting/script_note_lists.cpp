#include "scripting/script_note_lists.h"

#include <climits>
#include <mutex>
#include <vector>

#include "document/note_list.h"
#include "document/rip_cuts.h"
#include "document/rip_list.h"
#include "document/track_store.h"
#include "platform/locks.h"

namespace {

std::mutex queueMutex;
std::vector<int32_t> queuedKeys;

bool IsSavedSelectionKey(int32_t key) {
    const TrackStore& store = trackStore();
    for (int32_t t = 0; t < store.count; ++t) {
        if (store.records[t].savedSelectionKey == key) return true;
    }
    // An unloaded Rip's selection lives on in its RipList entry or RipCut
    // until the Rip is loaded again.
    RipListLockHold hold;
    for (const RipListEntry& entry : ripList().entries) {
        if (entry.selectionKey == static_cast<uint32_t>(key)) return true;
        for (const RipCutEntry& ripCut : entry.ripCuts) {
            if (ripCut.selectionKey == static_cast<uint32_t>(key)) return true;
        }
    }
    return false;
}

// With the DocumentLock held.
void DeleteUnlessSaved(int32_t key) {
    if (!IsSavedSelectionKey(key)) DeleteNoteList(key);
}

std::vector<int32_t> TakeQueuedKeys() {
    std::lock_guard<std::mutex> hold(queueMutex);
    std::vector<int32_t> keys;
    keys.swap(queuedKeys);
    return keys;
}

bool AnyQueued() {
    std::lock_guard<std::mutex> hold(queueMutex);
    return !queuedKeys.empty();
}

// With the DocumentLock held.
void DeleteQueuedKeys() {
    for (const int32_t key : TakeQueuedKeys()) DeleteUnlessSaved(key);
}

}  // namespace

void ReleaseScriptNoteList(int32_t key) {
    // Key 0 is the editor's selection, which is never deleted.
    if (key <= 0 || key == INT_MAX) return;
    if (LockMutexTimed(&DocumentLock, 0) != 0) {
        std::lock_guard<std::mutex> hold(queueMutex);
        queuedKeys.push_back(key);
        return;
    }
    DeleteQueuedKeys();
    DeleteUnlessSaved(key);
    UnlockMutex(&DocumentLock);
}

void DeleteQueuedScriptNoteLists() {
    if (!AnyQueued() || LockMutexTimed(&DocumentLock, 0) != 0) return;
    DeleteQueuedKeys();
    UnlockMutex(&DocumentLock);
}
