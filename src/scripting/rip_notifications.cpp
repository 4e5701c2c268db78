/*
 * Renumbers a loaded Rip's live script objects so that they follow the document's notes and bars.
 * The document reaches these functions through its hook table; each rejects calls with nothing to
 * do, then enters WithLoadedRip, which finds the Rip object and runs the change under the
 * interpreter lock. Shifts, swaps and bar moves adjust the registries directly, while reorder,
 * remap and relink turn their tables into NoteMove lists by old index for RebuildNoteObjects. The
 * note registry holds weak references, and its keys must agree with the index stored in each Note
 * object.
 */
#include <Python.h>

#include "scripting/rip_notifications.h"

#include <functional>
#include <vector>

#include "audio/engine_activity.h"
#include "document/note_list.h"
#include "scripting/rip_wrappers.h"
#include "scripting/script_module.h"
#include "scripting/script_note_group.h"
#include "scripting/script_objects.h"
#include "scripting/script_rip.h"
#include "scripting/script_runtime.h"
#include "scripting/script_slice_notifications.h"
#include "shell/script_lock.h"

namespace {

constexpr uint32_t kGoneNoteId = 0xffffffffu;

// Where one old note index went.
struct NoteMove {
    int32_t index = kItemNotSet;  // kItemNotSet: the note is gone
    bool replaced = false;        // its harmonic data were replaced
};

// While this is true, SwapNoteObjects, ReorderNoteObjects and ShiftBarObjects return before they
// touch the interpreter lock.
bool WaveBeingRead() { return WaveLoadActive.load() != 0; }

// Calls visit with each live NoteGroup of the Rip whose list is found
// again; the groups are held for the whole walk.
template <typename Visit>
void ForEachResolvedNoteGroup(RipScriptObject& rip, Visit visit) {
    // Strong references are collected before the first group is resolved, so a visit that changes
    // noteGroups cannot upset the iteration or free a group still to come.
    std::vector<PyObject*> groups;
    for (PyObject* weakRef : *rip.noteGroups) {
        PyObject* group = PyWeakref_GetObject(weakRef);
        if (group != Py_None) groups.push_back(Py_NewRef(group));
    }
    for (PyObject* group : groups) {
        if (ResolveNoteGroupObject(group)) {
            visit(group);
        } else {
            // A group that cannot be resolved is skipped, and its error must not be pending when
            // the next group is tried.
            PyErr_Clear();
        }
    }
    for (PyObject* group : groups) Py_DECREF(group);
}

// Rebuilds the Rip's note registry: each live Note object registered under
// an old index below the count takes that index's new place; one whose note
// is gone becomes missing. Everything else leaves the registry.
void RebuildNoteObjects(RipScriptObject& rip, const std::vector<NoteMove>& moves) {
    ScriptObjectRegistry& registry = *rip.noteObjects;
    // The registry's weak references now belong to this function: each is either released below or
    // handed back through kept.
    std::vector<std::pair<int32_t, PyObject*>> entries = TakeAllScriptObjectEntries(registry);
    std::vector<std::pair<int32_t, PyObject*>> kept;
    HeldScriptObjects held;
    for (auto& [oldIndex, weakRef] : entries) {
        PyObject* note = PyWeakref_GetObject(weakRef);
        const bool handled = oldIndex >= 0 && static_cast<size_t>(oldIndex) < moves.size() && note != Py_None &&
                             IsScriptObjectOfKind(note, ScriptKind::Note);
        if (!handled) {
            Py_DECREF(weakRef);
            continue;
        }
        // Held under the old index, because the last loop looks the note up in moves, which is
        // ordered by old index.
        held.Hold(oldIndex, note);
        const NoteMove& move = moves[static_cast<size_t>(oldIndex)];
        if (move.index == kItemNotSet) {
            HeadOf(note)->index = kItemNotSet;
            Py_DECREF(weakRef);
            continue;
        }
        HeadOf(note)->index = move.index;
        kept.emplace_back(move.index, weakRef);
    }
    // The slice objects are detached only once the registry is whole again,
    // as the detaching may run Python.
    for (const auto& [newIndex, weakRef] : kept) RekeyScriptObject(registry, weakRef, newIndex);
    for (const auto& [oldIndex, note] : held.Objects()) {
        // The index is read again here, since detaching an earlier note's slices may have run
        // Python in the meantime.
        if (moves[static_cast<size_t>(oldIndex)].replaced && HeadOf(note)->index != kItemNotSet) DetachNoteSlices(note);
    }
}

}  // namespace

// The runtime check comes before the lock, so a stopped runtime is never entered. The caller's
// pending error is set aside first, because the lookup and the work must start without one.
void WithLoadedRip(uint32_t ripKey, const std::function<void(RipScriptObject&)>& work) {
    if (!Py_IsInitialized() || ScriptHostObject() == nullptr) return;
    ScriptLock lock;
    PyObject* type = nullptr;
    PyObject* value = nullptr;
    PyObject* traceback = nullptr;
    PyErr_Fetch(&type, &value, &traceback);
    PyObject* object = RipWrapperFor(ripKey);
    RipScriptObject* rip = RipObjectOf(object);
    if (rip != nullptr && rip->noteObjects != nullptr && LoadedTrackOfRipObject(rip) >= 0) work(*rip);
    // Released before the clear, so that an error left by the object's destruction is dropped too
    // and the caller's own error is restored last.
    Py_XDECREF(object);
    PyErr_Clear();
    PyErr_Restore(type, value, traceback);
}

// A positive count opens a gap in the registry at first; a negative one removes that many notes.
// With first 4 and count -3, the group iterators are told of notes 6, 5 and 4 in turn, and then
// the registry detaches three entries from 4.
void ShiftNoteObjects(uint32_t ripKey, int32_t first, int32_t count) {
    if (count == 0 || first < 0) return;
    WithLoadedRip(ripKey, [&](RipScriptObject& rip) {
        if (count > 0) {
            OpenScriptObjectGap(*rip.noteObjects, first, count);
            return;
        }
        const int32_t removed = -count;
        ForEachResolvedNoteGroup(rip, [&](PyObject* group) {
            // Going from the highest index down keeps the lower ones valid, as each removal moves
            // only the notes above it. The 64-bit sum cannot overflow near the top of the index
            // range.
            for (int64_t index = int64_t{first} + removed - 1; index >= first; --index) {
                ShiftNoteGroupIterators(group, static_cast<int32_t>(index), true);
            }
        });
        DetachScriptObjects(*rip.noteObjects, first, removed);
    });
}

void SwapNoteObjects(uint32_t ripKey, uint32_t a, uint32_t b) {
    if (WaveBeingRead() || a == b || a > INT32_MAX || b > INT32_MAX) return;
    WithLoadedRip(ripKey, [&](RipScriptObject& rip) {
        ScriptObjectRegistry& registry = *rip.noteObjects;
        // Both sets are taken out before either is put back; otherwise the entries moved to b
        // would be taken out again together with b's own.
        const std::vector<PyObject*> ofA = TakeScriptObjectEntries(registry, static_cast<int32_t>(a));
        const std::vector<PyObject*> ofB = TakeScriptObjectEntries(registry, static_cast<int32_t>(b));
        PutScriptObjectEntries(registry, static_cast<int32_t>(b), ofA);
        PutScriptObjectEntries(registry, static_cast<int32_t>(a), ofB);
    });
}

void ShiftBarObjects(uint32_t ripKey, int32_t first, int32_t count) {
    if (ripKey == static_cast<uint32_t>(kItemNotSet) || count == 0 || first < 0 || WaveBeingRead()) return;
    // The Rip's bar objects and bar ranges are passed together, so that iterators over the bars
    // shift with the objects.
    WithLoadedRip(ripKey, [&](RipScriptObject& rip) { ShiftScriptObjects(*rip.barObjects, rip.barRanges, first, count); });
}

void MoveBarObjects(uint32_t ripKey, int32_t from, int32_t to, int32_t count) {
    if (from == to || count <= 0 || from < 0 || to < 0) return;
    WithLoadedRip(ripKey,
                  [&](RipScriptObject& rip) { MoveScriptObjects(*rip.barObjects, rip.barRanges, from, to, count); });
}

void ReorderNoteObjects(uint32_t ripKey, const uint32_t* order, uint32_t count) {
    if (WaveBeingRead() || order == nullptr || count > INT32_MAX) return;
    WithLoadedRip(ripKey, [&](RipScriptObject& rip) {
        std::vector<NoteMove> moves(count);
        for (uint32_t i = 0; i < count; ++i) {
            // Turns the new-to-old table into old-to-new. For order {2, 0, 1}, old note 2 goes to
            // 0, old 0 to 1 and old 1 to 2. Values outside the count are ignored, and an old index
            // the order does not name stays gone.
            if (order[i] < count) moves[order[i]].index = static_cast<int32_t>(i);
        }
        RebuildNoteObjects(rip, moves);
    });
}

void RemapNoteObjects(uint32_t ripKey, const uint32_t* newIndex, uint32_t count) {
    if (newIndex == nullptr || count > INT32_MAX) return;
    WithLoadedRip(ripKey, [&](RipScriptObject& rip) {
        std::vector<NoteMove> moves(count);
        for (uint32_t i = 0; i < count; ++i) {
            // This table already runs from old to new: {0, kRemovedNote, 1} keeps note 0, makes
            // the object of note 1 missing and moves note 2 to index 1.
            if (newIndex[i] != kRemovedNote && newIndex[i] <= INT32_MAX) moves[i].index = static_cast<int32_t>(newIndex[i]);
        }
        RebuildNoteObjects(rip, moves);
    });
}

void RelinkNoteObjects(uint32_t ripKey, const document::NoteRelinkEntry* table, int32_t count) {
    if (table == nullptr || count <= 0) return;
    WithLoadedRip(ripKey, [&](RipScriptObject& rip) {
        // Iterators are finished rather than shifted, and this happens while the registry still
        // has its old numbering.
        ForEachResolvedNoteGroup(rip, [](PyObject* group) { FinishNoteGroupIterators(group); });
        std::vector<NoteMove> moves(static_cast<size_t>(count));
        for (int32_t i = 0; i < count; ++i) {
            if (table[i].noteId == kGoneNoteId || table[i].noteIndex < 0) continue;
            moves[static_cast<size_t>(i)] = {table[i].noteIndex, table[i].found != 0};
        }
        RebuildNoteObjects(rip, moves);
    });
}

void InstallRipNotifications() {
    document::ScriptingHooks& hooks = document::scriptingHooks();
    hooks.ShiftNoteObjects = ShiftNoteObjects;
    hooks.SwapNoteObjects = SwapNoteObjects;
    hooks.ReorderNoteObjects = ReorderNoteObjects;
    hooks.RemapNoteObjects = RemapNoteObjects;
    hooks.ShiftBarObjects = ShiftBarObjects;
    hooks.MoveBarObjects = MoveBarObjects;
    hooks.NotifyScriptsNotesRelinked = RelinkNoteObjects;
}
