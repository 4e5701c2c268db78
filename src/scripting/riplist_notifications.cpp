/*
 * Keeps live Rip objects and running loops in step when Rips or RipCuts enter or leave the RipList
 * or a Rip object must let go of its track. Each notification checks that the runtime is up, reads
 * the keys it needs under the RipList lock, lets that lock go and only then takes the interpreter
 * lock. Objects are found by key through the wrapper map, while loops are shifted by position.
 */
#include <Python.h>

#include "scripting/riplist_notifications.h"

#include "document/rip_list.h"
#include "document/scripting_hooks.h"
#include "scripting/rip_wrappers.h"
#include "scripting/script_host.h"
#include "scripting/script_objects.h"
#include "scripting/script_rip.h"
#include "scripting/script_rip_groups.h"
#include "scripting/script_riplist.h"
#include "scripting/script_runtime.h"
#include "shell/script_lock.h"

namespace {

constexpr uint32_t kMissingKey = static_cast<uint32_t>(kItemNotSet);

bool RuntimeReady() { return Py_IsInitialized() && ScriptHostObject() != nullptr; }

// Runs work under the interpreter lock; an error the work leaves is
// dropped, and one pending before is kept.
template <typename Work>
void UnderInterpreterLock(Work work) {
    ScriptLock lock;
    PyObject* type = nullptr;
    PyObject* value = nullptr;
    PyObject* traceback = nullptr;
    PyErr_Fetch(&type, &value, &traceback);
    work();
    PyErr_Clear();
    PyErr_Restore(type, value, traceback);
}

// Runs work with the live Rip object of the key, if there is one.
template <typename Work>
void WithRipObject(uint32_t key, Work work) {
    PyObject* object = RipWrapperFor(key);
    if (RipScriptObject* rip = RipObjectOf(object)) work(object, *rip);
    Py_XDECREF(object);
}

PyObject* CurrentRiplist() {
    const SonabelleScriptFields* fields = HostFields(ScriptHostObject());
    return fields != nullptr ? fields->riplist : nullptr;
}

struct ItemKeys {
    uint32_t entry = kMissingKey;  // of the Rip
    uint32_t item = kMissingKey;   // of the Rip or the RipCut named
};

// Read before the interpreter lock is taken: waiting for the RipList lock
// with it held would break the lock order.
ItemKeys KeysOf(int32_t entry, int32_t ripCut) {
    RipListLockHold hold;
    // Both keys start as missing, so an invalid entry matches no Rip. A RipCut index past the end
    // still gives the entry's key but leaves the item missing.
    ItemKeys keys;
    if (!ripList().IsValid(entry)) return keys;
    const RipListEntry& record = ripList().entries[static_cast<size_t>(entry)];
    keys.entry = record.key;
    if (ripCut < 0) {
        keys.item = record.key;
    } else if (ripCut < record.RipCutCount()) {
        keys.item = record.ripCuts[static_cast<size_t>(ripCut)].key;
    }
    return keys;
}

// Loops over the whole list belong to the current RipList object and shift at entry; loops over
// RipCuts belong to the parent Rip's object, found by entryKey, and shift at ripCut.
void ShiftLoops(int32_t entry, int32_t ripCut, uint32_t entryKey, bool removed) {
    if (ripCut < 0) {
        ShiftRipGroupIterators(CurrentRiplist(), entry, removed);
        return;
    }
    WithRipObject(entryKey, [&](PyObject* object, RipScriptObject&) {
        ShiftRipcutGroupIterators(object, ripCut, removed);
    });
}

}  // namespace

void DetachAllRipObjects() {
    if (!RuntimeReady()) return;
    UnderInterpreterLock([] {
        VisitLiveRipWrappers([](uint32_t, PyObject* object) {
            if (RipScriptObject* rip = RipObjectOf(object)) {
                rip->ripKey = kMissingKey;
                rip->track = kItemNotSet;
            }
        });
        DetachCurrentRiplist();
    });
}

void NotifyScriptsRipInserted(int32_t entry, int32_t ripCut) {
    if (!RuntimeReady()) return;
    // ShiftLoops uses the key only for a RipCut, so inserting a whole Rip does not need the
    // RipList lock.
    const ItemKeys keys = ripCut >= 0 ? KeysOf(entry, ripCut) : ItemKeys{};
    UnderInterpreterLock([&] { ShiftLoops(entry, ripCut, keys.entry, false); });
}

void NotifyScriptsRipRemoved(int32_t entry, int32_t ripCut) {
    if (!RuntimeReady()) return;
    // The keys are found by position, so this must run while the removed item is still in the
    // list; afterwards the same position could name its successor.
    const ItemKeys keys = KeysOf(entry, ripCut);
    UnderInterpreterLock([&] {
        WithRipObject(keys.item, [](PyObject*, RipScriptObject& rip) {
            // Both fields are cleared, so that an object a script still holds cannot lead to
            // another item. The object itself lives on until the script lets it go.
            rip.ripKey = kMissingKey;
            rip.track = kItemNotSet;
        });
        ShiftLoops(entry, ripCut, keys.entry, true);
    });
}

void DetachRipObject(uint32_t ripKey) {
    if (!RuntimeReady()) return;
    UnderInterpreterLock([ripKey] {
        // Only the track is cleared. The object keeps its key, unlike after a removal, and so
        // still names the same Rip.
        WithRipObject(ripKey, [](PyObject*, RipScriptObject& rip) { rip.track = kItemNotSet; });
    });
}

void InstallRiplistNotifications() {
    document::ScriptingHooks& hooks = document::scriptingHooks();
    hooks.DetachAllRipObjects = DetachAllRipObjects;
    hooks.NotifyScriptsRipInserted = NotifyScriptsRipInserted;
    hooks.NotifyScriptsRipRemoved = NotifyScriptsRipRemoved;
    hooks.DetachRipObject = DetachRipObject;
}
