/*
 * Keeps the script objects that name a note's frames in step with edits to those frames. A
 * notification finds the Rip by key, collects the live Note objects registered for the note, and
 * through each one renumbers, moves or detaches the Slices and SliceRanges listed on it. The lists
 * hold weak references, so the walks first take strong ones and drop them at the end. The
 * registration functions fill those lists.
 */
#include <Python.h>

#include "scripting/script_slice_notifications.h"

#include <vector>

#include "scripting/rip_notifications.h"
#include "scripting/script_module.h"
#include "scripting/script_note.h"
#include "scripting/script_object_registry.h"
#include "scripting/script_objects.h"
#include "scripting/script_rip.h"
#include "scripting/script_slice_range.h"

namespace {

NoteScriptObject* NoteOf(PyObject* note) { return reinterpret_cast<NoteScriptObject*>(note); }

bool IsOwnSliceRange(PyObject* object) { return PyObject_TypeCheck(object, SliceRangeScriptType()) != 0; }

// The live Note objects of a note, held for the walk.
std::vector<PyObject*> LiveNoteObjects(const RipScriptObject& rip, uint32_t note) {
    std::vector<PyObject*> notes;
    const auto [begin, end] = rip.noteObjects->entries.equal_range(static_cast<int32_t>(note));
    for (auto entry = begin; entry != end; ++entry) {
        // PyWeakref_GetObject returns a borrowed reference, or None once the object has died, so a
        // strong reference is taken at once and Release gives it back.
        PyObject* object = PyWeakref_GetObject(entry->second);
        if (object != Py_None && IsScriptObjectOfKind(object, ScriptKind::Note)) notes.push_back(Py_NewRef(object));
    }
    return notes;
}

// The live SliceRanges of a Note's range list, held for the walk.
std::vector<PyObject*> LiveSliceRanges(const NoteScriptObject& note) {
    std::vector<PyObject*> ranges;
    if (note.sliceRanges == nullptr) return ranges;
    for (PyObject* weakRef : note.sliceRanges->weakRefs) {
        PyObject* range = PyWeakref_GetObject(weakRef);
        if (range != Py_None && IsOwnSliceRange(range)) ranges.push_back(Py_NewRef(range));
    }
    return ranges;
}

void Release(std::vector<PyObject*>& objects) {
    for (PyObject* object : objects) Py_DECREF(object);
    objects.clear();
}

// Runs visit on each live Note object of the note (whether or not it
// resolves: resolved says which), under the interpreter lock.
template <typename Visit>
void ForEachNoteObject(uint32_t ripKey, uint32_t note, Visit visit) {
    WithLoadedRip(ripKey, [&](RipScriptObject& rip) {
        std::vector<PyObject*> notes = LiveNoteObjects(rip, note);
        for (PyObject* object : notes) {
            const bool resolved = ResolveNoteObject(object, nullptr);
            // A failed resolve leaves a Python error set, and the edit that sent the notification
            // has no script call to hand it to.
            if (!resolved) PyErr_Clear();
            // A Note without a slice registry is passed over, so the visitors may dereference
            // sliceObjects unchecked.
            if (NoteOf(object)->sliceObjects != nullptr) visit(object, resolved);
        }
        Release(notes);
    });
}

}  // namespace

bool RegisterSliceObject(PyObject* note, PyObject* slice) {
    return RegisterScriptObject(*NoteOf(note)->sliceObjects, HeadOf(slice)->index, slice);
}

bool RegisterSliceRangeObject(PyObject* note, PyObject* range) { return AddRangeObject(*NoteOf(note)->sliceRanges, range); }

void UnregisterSliceRangeObject(PyObject* note, PyObject* range) {
    if (NoteOf(note)->sliceRanges != nullptr) RemoveRangeObject(*NoteOf(note)->sliceRanges, range);
}

void ShiftSliceObjects(uint32_t ripKey, uint32_t note, int32_t frame, int32_t count) {
    if (ripKey == static_cast<uint32_t>(kItemNotSet) || note == static_cast<uint32_t>(kItemNotSet) || count == 0) return;
    ForEachNoteObject(ripKey, note, [&](PyObject* object, bool resolved) {
        NoteScriptObject& owner = *NoteOf(object);
        // Harmonics hang off the ranges, so they are told before ShiftScriptObjects changes the
        // Slices and the ranges' own bounds.
        if (resolved) {
            std::vector<PyObject*> ranges = LiveSliceRanges(owner);
            for (PyObject* range : ranges) ShiftRangeHarmonics(range, frame, count);
            Release(ranges);
        }
        ShiftScriptObjects(*owner.sliceObjects, owner.sliceRanges, frame, count);
    });
}

void MoveSliceObjects(uint32_t ripKey, uint32_t note, int32_t from, int32_t to, int32_t count) {
    // A move onto its own place changes no frame number, and an unset key or note names nothing to
    // walk.
    if (from == to || ripKey == static_cast<uint32_t>(kItemNotSet) || note == static_cast<uint32_t>(kItemNotSet) ||
        count == 0) {
        return;
    }
    ForEachNoteObject(ripKey, note, [&](PyObject* object, bool resolved) {
        NoteScriptObject& owner = *NoteOf(object);
        if (resolved) {
            std::vector<PyObject*> ranges = LiveSliceRanges(owner);
            for (PyObject* range : ranges) MoveRangeHarmonics(range, from, to, count);
            Release(ranges);
        }
        MoveScriptObjects(*owner.sliceObjects, owner.sliceRanges, from, to, count);
    });
}

void DetachSliceObjects(uint32_t ripKey, uint32_t note) {
    ForEachNoteObject(ripKey, note, [](PyObject* object, bool) { DetachNoteSlices(object); });
}

void DetachNoteSlices(PyObject* note) {
    if (!ResolveNoteObject(note, nullptr)) {
        PyErr_Clear();
        return;
    }
    NoteScriptObject& owner = *NoteOf(note);
    std::vector<PyObject*> ranges = LiveSliceRanges(owner);
    // The entries leave the registry before the walk, and ownership of the weak references comes
    // with them, which is why each turn ends in a Py_DECREF.
    for (auto& [index, weakRef] : TakeAllScriptObjectEntries(*owner.sliceObjects)) {
        PyObject* slice = PyWeakref_GetObject(weakRef);
        if (slice != Py_None && IsScriptObjectOfKind(slice, ScriptKind::Slice)) HeadOf(slice)->index = kItemNotSet;
        Py_DECREF(weakRef);
    }
    for (PyObject* range : ranges) {
        // Unlike the Slices, whose index is unset above, the ranges stay resolvable and simply
        // hold no frames.
        RangeOf(range)->first = kEmptyRangeFirst;
        RangeOf(range)->last = kEmptyRangeLast;
    }
    Release(ranges);
    // Dropping the cached range may free it; the walk is done by then.
    Py_CLEAR(owner.slices);
}
