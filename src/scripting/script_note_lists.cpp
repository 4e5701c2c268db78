#include <Python.h>

#include "scripting/script_note_lists.h"

#include <algorithm>
#include <climits>
#include <mutex>
#include <vector>

#include "document/note_list.h"
#include "document/rip_cuts.h"
#include "document/rip_list.h"
#include "document/track_store.h"
#include "platform/locks.h"
#include "scripting/script_objects.h"

namespace {

// The longest a Rip may last, in seconds.
constexpr double kMaxRipSeconds = 360000.0;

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

NoteList* ScriptNoteList(int32_t key) { return key == -1 || key == INT_MAX ? nullptr : FindNoteList(key); }

int SetScriptNoteListSpan(NoteList& list, PyObject* value, const char* typeName, bool start) {
    const char* name = start ? "start" : "end";
    if (value == nullptr) {
        PyErr_Format(PyExc_AttributeError, "A %s's %s time cannot be deleted", typeName, name);
        return -1;
    }
    if (!PyFloat_Check(value) && !PyLong_Check(value)) {
        PyErr_Format(PyExc_TypeError, "A %s's %s time must be set to a number", typeName, name);
        return -1;
    }
    const double wanted = PyFloat_AsDouble(value);
    if (wanted == -1.0 && PyErr_Occurred() != nullptr) return -1;
    if (!CheckFiniteNumber(wanted, name)) return -1;
    // No note lies beyond the longest Rip, so a span cut there holds the
    // same notes and stays a number once it is a float.
    const float time = static_cast<float>(std::clamp(wanted, 0.0, kMaxRipSeconds));
    if (start) {
        list.start = std::min(time, list.end);
    } else {
        list.end = std::max(time, list.start);
    }
    return 0;
}
