/*
 * Gives scripts a set of notes that they can iterate, edit, move and filter as one object. The
 * object holds no notes itself: it has its Rip object and the key of a note list, so a script call
 * first runs Resolve, and only then may ListOf and OwnerOf be used. Methods that edit notes go on
 * to parse their arguments, pass the edit guard and run a list command by key. Live Iterators are
 * positions in that same list, so include, exclude and delete adjust them after the change. A
 * group keeps its Rip object alive, while the Rip object refers back through weak references.
 */
#include <Python.h>

#include "scripting/script_note_group.h"

#include <algorithm>
#include <climits>
#include <utility>
#include <vector>

#include "document/note_groups.h"
#include "document/note_list.h"
#include "document/track_store.h"
#include "editing/note_list_edits.h"
#include "editing/note_list_move_copy.h"
#include "editing/note_list_stretch.h"
#include "scripting/edit_guard.h"
#include "scripting/script_argument_parsers.h"
#include "scripting/script_iterator.h"
#include "scripting/script_list_commands.h"
#include "scripting/script_module.h"
#include "scripting/script_note_lists.h"
#include "scripting/script_objects.h"
#include "scripting/script_rip.h"

namespace {

// A group that is allocated but not set up has null pointers and kItemNotSet as its key.
// InitNoteGroup fills all three of owner, iterators and key or none of them, and DeallocNoteGroup
// copes with either state.
struct NoteGroupScriptObject {
    PyObject_HEAD
    PyObject* owner;                 // owned Rip object; null until set up
    int32_t key;                     // the note list's key; kItemNotSet none
    ScriptIteratorList* iterators;   // the live Iterators over the group
    PyObject* weakList;
};

PyTypeObject noteGroupType;

// An unchecked cast: the caller must know that the object is a NoteGroup, from IsNoteGroup or
// because Python passed it as self.
NoteGroupScriptObject* GroupOf(PyObject* self) { return reinterpret_cast<NoteGroupScriptObject*>(self); }
bool IsNoteGroup(PyObject* object) { return object != nullptr && PyObject_TypeCheck(object, &noteGroupType); }
PyObject* OwnerOf(PyObject* self) { return GroupOf(self)->owner; }
uint32_t RipKeyOf(PyObject* self) { return RipObjectOf(OwnerOf(self))->ripKey; }

// The list of a resolved group.
NoteList& ListOf(PyObject* self) { return *ScriptNoteList(GroupOf(self)->key); }

// Every call of a script first deletes the lists whose deletion had to
// wait for the document.
bool Resolve(PyObject* self) {
    DeleteQueuedScriptNoteLists();
    return ResolveNoteGroupObject(self);
}

// --- Object life -----------------------------------------------------------

PyObject* NewNoteGroup(PyTypeObject* type, PyObject*, PyObject*) {
    PyObject* self = type->tp_alloc(type, 0);
    if (self == nullptr) {
        PyErr_Clear();
        return RaiseInternalError(PyExc_MemoryError, "Failed to allocate a NoteGroup object");
    }
    // tp_alloc hands out zeroed memory, so the pointers are null already. The key needs its own
    // mark, which InitNoteGroup reads to tell a fresh object from one in use.
    GroupOf(self)->key = kItemNotSet;
    return self;
}

int InitNoteGroup(PyObject* self, PyObject* args, PyObject* kwds) {
    NoteGroupScriptObject* group = GroupOf(self);
    // A second __init__ on a live group would overwrite the owned Rip reference, the Iterator list
    // and the key without releasing them. One field that is set is enough to refuse.
    if (group->key != kItemNotSet || group->owner != nullptr || group->iterators != nullptr) {
        PyErr_SetString(PyExc_TypeError, "Calling __init__() manually on a NoteGroup is not supported");
        return -1;
    }
    static const char* keywords[] = {"rip", "key", nullptr};
    PyObject* rip = nullptr;
    unsigned int key = 0;
    if (!PyArg_ParseTupleAndKeywords(args, kwds, "O!I:NoteGroup", const_cast<char**>(keywords), RipScriptType(), &rip,
                                     &key)) {
        return -1;
    }
    const int32_t listKey = static_cast<int32_t>(key);
    if (ScriptNoteList(listKey) == nullptr) {
        PyErr_SetString(PyExc_ValueError, "NoteGroup not found");
        return -1;
    }
    // The steps that can raise come before the fields are filled. On failure the owner stays null
    // and the key unset, so the object's release does not touch the list that the caller named.
    if (!CheckRipObject(rip, true, "NoteGroup") || !AddRipNoteGroup(rip, self)) return -1;
    // The key is taken last: a group that failed to start owns no list.
    group->owner = Py_NewRef(rip);
    group->iterators = new ScriptIteratorList;
    group->key = listKey;
    return 0;
}

// The Rip object is the reference to report, since cycles can run through it. The Rip's own
// references to its groups are weak and keep no group alive.
int TraverseNoteGroup(PyObject* self, visitproc visit, void* arg) {
    Py_VISIT(GroupOf(self)->owner);
    return 0;
}

// Breaks a cycle by dropping the Rip alone. The key and the Iterators stay for DeallocNoteGroup,
// and until then ResolveNoteGroupObject refuses the object because its owner is null.
int ClearNoteGroup(PyObject* self) {
    Py_CLEAR(GroupOf(self)->owner);
    return 0;
}

// Drops the Rip's references to groups that have died (this one among
// them: a dying object's weak references no longer answer it).
void ForgetDeadGroups(PyObject* rip) {
    RipScriptObject* owner = RipObjectOf(rip);
    if (owner == nullptr || owner->noteGroups == nullptr) return;
    std::vector<PyObject*>& refs = *owner->noteGroups;
    // The predicate also releases the weak reference that the vector owned, which works because
    // remove_if applies it exactly once to each element. The erase below must follow, or released
    // pointers would stay in the vector.
    const auto dead = std::remove_if(refs.begin(), refs.end(), [](PyObject* ref) {
        if (PyWeakref_GetObject(ref) != Py_None) return false;
        Py_DECREF(ref);
        return true;
    });
    refs.erase(dead, refs.end());
}

// The order matters. Untracking comes first, so the collector cannot visit a half-released object.
// Weak references are cleared before ForgetDeadGroups, which knows a dead group by its reference
// answering None. The owner goes last because ForgetDeadGroups still needs it.
void DeallocNoteGroup(PyObject* self) {
    PyObject_GC_UnTrack(self);
    NoteGroupScriptObject* group = GroupOf(self);
    if (group->weakList != nullptr) PyObject_ClearWeakRefs(self);
    if (group->owner != nullptr) ForgetDeadGroups(group->owner);
    ReleaseScriptNoteList(group->key);
    group->key = kItemNotSet;
    delete group->iterators;
    group->iterators = nullptr;
    Py_CLEAR(group->owner);
    Py_TYPE(self)->tp_free(self);
}

// The check for the type table. It goes straight to the lookup, without the deletion of queued
// lists that Resolve runs first.
bool CheckNoteGroupRow(PyObject* object) { return ResolveNoteGroupObject(object); }

// Raises nothing: an object that is no group, or a group whose list is gone, gets kItemNotSet as
// its track. The index is -1 in every case, since a group stands for no single note.
void LocateNoteGroup(PyObject* object, int32_t* track, int32_t* index) {
    const NoteList* list = IsNoteGroup(object) ? ScriptNoteList(GroupOf(object)->key) : nullptr;
    *track = list != nullptr ? NoteListTrack(*list) : kItemNotSet;
    *index = -1;
}

// --- Iteration -------------------------------------------------------------

bool AdvanceNoteGroup(PyObject* source, int32_t* position) {
    // Answers true when the iteration is over. The count is read afresh at each step, so a list
    // that shrank or grew in between is respected: with 3 notes, positions 0 to 2 go on and 3
    // ends. When the group cannot be resolved, the iteration ends with the error left set.
    if (*position < 0) return true;
    if (!ResolveNoteGroupObject(source)) return true;
    return *position >= ListOf(source).count;
}

// Relies on AdvanceNoteGroup having just accepted the position: the group is not resolved again
// here, and the position is not compared with the count.
PyObject* MakeNoteGroupItem(PyObject* source, int32_t position) {
    if (position < 0) return RaiseInternalError(PyExc_RuntimeError, "Invalid iterator");
    const NoteList& list = ListOf(source);
    // The share of the list that lies before this note: position 2 of 4 notes gives 0.5. The first
    // note gives 0 and the last one stays below 1.
    const double progress = static_cast<double>(position) / list.count;
    return MakeScriptObjectOfKind(ScriptKind::Note, "Oid", OwnerOf(source), static_cast<int>(list.items[static_cast<size_t>(position)]),
                      progress);
}

PyObject* IterateNoteGroup(PyObject* self) {
    if (!Resolve(self)) return nullptr;
    // The group's Iterator list is handed over so that later changes to the set can find this
    // Iterator and move it.
    return NewScriptIterator(self, kItemNotSet, AdvanceNoteGroup, MakeNoteGroupItem, GroupOf(self)->iterators);
}

Py_ssize_t NoteGroupLength(PyObject* self) {
    // For a length slot, -1 is Python's sign that an error is set.
    if (!Resolve(self)) return -1;
    return ListOf(self).count;
}

// The note each live Iterator of the group stands on (-1 for one that has
// not started or has run past the end), in the order the list walks them.
std::vector<int64_t> NotesUnderIterators(PyObject* self) {
    std::vector<int64_t> notes;
    const NoteList& list = ListOf(self);
    // The callback returns each position unchanged, so this walk only reads. Note indices are
    // widened to 64 bits so that -1 cannot collide with an unsigned 32-bit index.
    UpdateIteratorPositions(*GroupOf(self)->iterators, [&](int32_t p) {
        notes.push_back(p >= 0 && p < list.count ? int64_t{list.items[static_cast<size_t>(p)]} : -1);
        return p;
    });
    return notes;
}

// After the list changed: each Iterator that stood on a note stands on it
// again, or, when the note left, just before the note that followed it.
void PlaceIteratorsOnNotes(PyObject* self, const std::vector<int64_t>& notes) {
    // Relies on the list being in ascending order, as the number of smaller items is then the
    // note's position, and on the Iterators being walked in the same order as in
    // NotesUnderIterators, with none added or dropped in between.
    const NoteList& list = ListOf(self);
    size_t walked = 0;
    UpdateIteratorPositions(*GroupOf(self)->iterators, [&](int32_t p) {
        const int64_t note = walked < notes.size() ? notes[walked] : -1;
        ++walked;
        // An Iterator that stood on no note has nothing to be matched with and keeps its position.
        if (note < 0) return p;
        int32_t below = 0;
        bool held = false;
        for (int32_t i = 0; i < list.count; ++i) {
            const int64_t item = list.items[static_cast<size_t>(i)];
            below += item < note ? 1 : 0;
            held = held || item == note;
        }
        // Take an Iterator on note 7 in {2, 5, 7, 9}, at position 2. If 5 leaves, one smaller item
        // remains and 7 is held, so it moves to 1. If 7 leaves, two smaller items remain and it
        // moves to 1, on note 5, so that the next step reaches 9. If the first note leaves, the
        // result is -1, stored as not started.
        const int32_t place = held ? below : below - 1;
        return place < 0 ? kItemNotSet : place;
    });
}

// --- Commands --------------------------------------------------------------

PyObject* AdjustPitchMethod(PyObject* self, PyObject* args, PyObject* kwds) {
    if (!Resolve(self)) return nullptr;
    double by = 0.0;
    if (!ParseByArg(args, kwds, &by)) return nullptr;
    // The guard takes the place of a note index as its second argument; -1 is passed because the
    // edit concerns the group and no single note. It comes after parsing, so a bad argument is
    // reported before any edit is prepared.
    if (!EnsureEditable(RipKeyOf(self), -1, true, false)) return nullptr;
    if (!AdjustNoteListPitch(GroupOf(self)->key, static_cast<float>(by))) {
        PyErr_SetString(PyExc_RuntimeError, "Could not adjust pitch as track or NoteGroup cannot be found");
        return nullptr;
    }
    // Returning the group itself, as a new reference, lets a script chain calls.
    return Py_NewRef(self);
}

PyObject* DeleteMethod(PyObject* self, PyObject*) {
    if (!Resolve(self)) return nullptr;
    if (!EnsureEditable(RipKeyOf(self), -1, false, false)) return nullptr;
    if (!DeleteNoteListNotes(GroupOf(self)->key, false)) {
        PyErr_SetString(PyExc_RuntimeError, "Could not delete as track or NoteGroup cannot be found");
        return nullptr;
    }
    // Iterators that had started go back to position 0, since their old positions counted notes
    // that were deleted. Those with a negative position stay as they are.
    UpdateIteratorPositions(*GroupOf(self)->iterators, [](int32_t p) { return p < 0 ? p : 0; });
    Py_RETURN_NONE;
}

// The moved group follows its notes into the other Rip.
bool Reown(PyObject* self, PyObject* rip) {
    // Joining the new Rip comes first because it can fail, and the group is then still registered
    // with its old Rip. The old one is removed while OwnerOf still names it.
    if (!AddRipNoteGroup(rip, self)) return false;
    RemoveRipNoteGroup(OwnerOf(self), self);
    // Py_SETREF stores the new owner before it releases the old one, so code that runs during that
    // release does not find a dangling pointer here.
    Py_SETREF(GroupOf(self)->owner, Py_NewRef(rip));
    return true;
}

// Shared by copy_to and move_to. A copy answers with a new group over the placed list and leaves
// this one alone; a move answers with this group, reowned when it went to another Rip.
PyObject* CopyOrMoveGroup(PyObject* self, PyObject* args, PyObject* kwds, bool copy) {
    if (!Resolve(self)) return nullptr;
    TimeTarget target;
    if (!ParseTimeTarget(args, kwds, OwnerOf(self), AbsentTime::NotGiven, &target)) return nullptr;
    const NoteList& list = ListOf(self);
    // Without a time the notes keep their position, which is the list's own start.
    const double time = target.time == kNumberNotGiven ? double{list.start} : target.time;
    // Tests where the group would end: one from 10 to 14 seconds placed at 100 would end at 104.
    // Working in double keeps single-precision rounding out of the comparison.
    if (double{list.end} + time - double{list.start} > kMaxScriptRipSeconds) return RaiseRipTooLong();
    PyObject* ownRip = OwnerOf(self);
    PyObject* targetRip = target.rip != nullptr ? target.rip : ownRip;
    const uint32_t targetKey = RipObjectOf(targetRip)->ripKey;
    const bool otherTrack = target.track != RipObjectOf(ownRip)->track;
    if (!GuardCopyOrMove(RipKeyOf(self), targetKey, target.rip != nullptr, otherTrack, copy)) return nullptr;
    // -1 stands for the group's own track. A negative result means failure; after a copy the
    // result is the key of the new list, which the new group takes over.
    const int32_t placed = MoveCopyNoteList(GroupOf(self)->key, otherTrack ? target.track : -1, false, copy,
                                            static_cast<float>(time));
    if (placed < 0) {
        return RaiseCommandFailure(PyExc_RuntimeError, copy ? "NoteGroup could not be copied" : "NoteGroup could not be moved");
    }
    if (copy) return NewNoteListOwner(ScriptKind::NoteGroup, targetRip, placed);
    if (otherTrack && targetRip != ownRip && !Reown(self, targetRip)) return nullptr;
    return Py_NewRef(self);
}

PyObject* CopyToMethod(PyObject* self, PyObject* args, PyObject* kwds) { return CopyOrMoveGroup(self, args, kwds, true); }
PyObject* MoveToMethod(PyObject* self, PyObject* args, PyObject* kwds) { return CopyOrMoveGroup(self, args, kwds, false); }

PyObject* StretchMethod(PyObject* self, PyObject* args, PyObject* kwds) {
    if (!Resolve(self)) return nullptr;
    StretchSpan span;
    if (!ParseStretchSpan(args, kwds, &span)) return nullptr;
    const bool hasStart = span.start != kNumberNotGiven;
    const bool hasEnd = span.end != kNumberNotGiven;
    const bool hasDuration = span.duration != kNumberNotGiven;
    // The limit is tested before the guard and the edits, so a refusal leaves the notes untouched.
    // A duration is measured from the current start: start 5 with duration 20 is tested as 25.
    if ((hasEnd && span.end > kMaxScriptRipSeconds) ||
        (hasDuration && double{ListOf(self).start} + span.duration > kMaxScriptRipSeconds)) {
        return RaiseRipTooLong();
    }
    if (!EnsureEditable(RipKeyOf(self), -1, true, false)) return nullptr;
    const int32_t key = GroupOf(self)->key;
    // The given values are applied one after another, so the end and the duration work on the list
    // as the step before left it. Each step reads the list by key.
    if (hasStart && !StretchNoteListToStart(key, false, static_cast<float>(span.start))) {
        return RaiseCommandFailure(PyExc_RuntimeError, "NoteGroup start could not be stretched");
    }
    if (hasEnd && !StretchNoteListToEnd(key, false, static_cast<float>(span.end)).done) {
        return RaiseCommandFailure(PyExc_RuntimeError, "NoteGroup end could not be stretched");
    }
    if (hasDuration && !StretchNoteListToLength(key, false, static_cast<float>(span.duration)).done) {
        return RaiseCommandFailure(PyExc_RuntimeError, "NoteGroup duration could not be stretched");
    }
    return Py_NewRef(self);
}

PyObject* ReverseMethod(PyObject* self, PyObject*) {
    if (!Resolve(self)) return nullptr;
    if (!EnsureEditable(RipKeyOf(self), -1, true, false)) return nullptr;
    if (!ReverseNoteList(GroupOf(self)->key, false)) {
        return RaiseCommandFailure(PyExc_RuntimeError, "NoteGroup could not be reversed");
    }
    return Py_NewRef(self);
}

PyObject* PlayMethod(PyObject* self, PyObject*) {
    if (!Resolve(self)) return nullptr;
    // Runs without the edit guard, unlike the methods that change notes.
    PlayNoteList(GroupOf(self)->key);
    return Py_NewRef(self);
}

PyObject* GroupOrUngroup(PyObject* self, bool join) {
    if (!Resolve(self)) return nullptr;
    if (!EnsureEditable(RipKeyOf(self), -1, false, false)) return nullptr;
    // The list is looked up again after the guard, with a null test that ListOf does not make.
    // When it is gone, nothing is grouped and the call still returns the group.
    if (const NoteList* list = ScriptNoteList(GroupOf(self)->key)) {
        if (join) {
            WVGroupNotes(*list);
        } else {
            WVUngroupNotes(*list);
        }
    }
    return Py_NewRef(self);
}

// The arguments have no names because they are ignored; the three-parameter form matches the
// keyword flags in the method table.
PyObject* GroupMethod(PyObject* self, PyObject*, PyObject*) { return GroupOrUngroup(self, true); }
PyObject* UngroupMethod(PyObject* self, PyObject*, PyObject*) { return GroupOrUngroup(self, false); }

PyObject* ClearMethod(PyObject* self, PyObject*) {
    if (!Resolve(self)) return nullptr;
    // As with include and exclude there is no edit guard, because the group's set changes and not
    // the notes of the Rip.
    ClearNoteListByKey(GroupOf(self)->key);
    return Py_NewRef(self);
}

// --- Changing the set ------------------------------------------------------

// The note indices that `notes` (a Note or NoteGroup, checked) names on the
// track, and for a group its time range; false with ValueError when they
// belong to another track.
bool NotesOnTrack(PyObject* notes, int32_t track, std::vector<uint32_t>* indices, NoteList* range) {
    int32_t notesTrack = kItemNotSet;
    int32_t index = -1;
    ScriptTypeRow(IsNoteGroup(notes) ? ScriptKind::NoteGroup : ScriptKind::Note).locate(notes, &notesTrack, &index);
    // A negative track is refused before the comparison, so that two sides without a track do not
    // pass as equal.
    if (track < 0 || notesTrack != track) {
        PyErr_SetString(PyExc_ValueError, "'notes' needs to be in the same Rip as the NoteGroup");
        return false;
    }
    // A single Note leaves range untouched, and the caller then passes no clamp.
    if (!IsNoteGroup(notes)) {
        indices->push_back(static_cast<uint32_t>(index));
        return true;
    }
    // A copy: with the group itself as `notes` the list changes under the walk.
    const NoteList& other = ListOf(notes);
    const int32_t noteCount = trackStore().records[track].noteArrays[0].count;
    for (int32_t i = 0; i < other.count; ++i) {
        const uint32_t note = other.items[static_cast<size_t>(i)];
        // Drops indices that the track no longer has: with 10 notes, 9 is kept and 10 is left out.
        if (note < static_cast<uint32_t>(noteCount)) indices->push_back(note);
    }
    range->start = other.start;
    range->end = other.end;
    return true;
}

PyObject* IncludeOrExclude(PyObject* self, PyObject* args, PyObject* kwds, bool include) {
    if (!Resolve(self)) return nullptr;
    PyObject* notes = nullptr;
    if (!ParseNotesArg(args, kwds, &notes)) return nullptr;
    const int32_t track = NoteListTrack(ListOf(self));
    std::vector<uint32_t> indices;
    NoteList range;
    if (!NotesOnTrack(notes, track, &indices, &range)) return nullptr;
    const NoteList* clamp = IsNoteGroup(notes) ? &range : nullptr;
    // Must be read before the first change. Afterwards the positions would point at other notes,
    // and PlaceIteratorsOnNotes could not tell where each Iterator had stood.
    const std::vector<int64_t> underIterators = NotesUnderIterators(self);
    NoteList& list = ListOf(self);
    // In the loop the call stands to the left of the ||, so it runs for each note even after one
    // has been added; the other way round, only the first success would be added.
    bool added = false;
    for (const uint32_t note : indices) {
        if (include) {
            // A refused note (gone, flagged or already there) is skipped.
            added = NoteListAddNote(list, track, note, false, clamp) || added;
        } else if (NoteListContains(list, note, -1, nullptr)) {
            RemoveNoteFromList(GroupOf(self)->key, track, note);
        }
    }
    // Restores ascending order, which PlaceIteratorsOnNotes needs, so it has to come first. Only
    // the first count items belong to the list. Removing notes leaves the rest in order, so
    // exclude needs no sort.
    if (added) std::sort(list.items.begin(), list.items.begin() + list.count);
    PlaceIteratorsOnNotes(self, underIterators);
    return Py_NewRef(self);
}

PyObject* IncludeMethod(PyObject* self, PyObject* args, PyObject* kwds) { return IncludeOrExclude(self, args, kwds, true); }
PyObject* ExcludeMethod(PyObject* self, PyObject* args, PyObject* kwds) { return IncludeOrExclude(self, args, kwds, false); }

// The interpreter's filter (keeping) or itertools.filterfalse (omitting), a
// new reference; null with the error.
PyObject* FilterFunction(bool keep) {
    if (keep) {
        // The dictionary lookup gives a borrowed reference, hence the Py_NewRef below. The
        // attribute lookup for filterfalse gives an owned one, so the caller can release either in
        // the same way.
        PyObject* found = PyDict_GetItemString(PyEval_GetBuiltins(), "filter");
        if (found == nullptr) return RaiseInternalError(PyExc_RuntimeError, "NoteGroup could not be filtered (1)");
        return Py_NewRef(found);
    }
    PyObject* itertools = PyImport_ImportModule("itertools");
    if (itertools == nullptr) {
        PyErr_Clear();
        return RaiseInternalError(PyExc_RuntimeError, "NoteGroup could not be filtered (2)");
    }
    PyObject* found = PyObject_GetAttrString(itertools, "filterfalse");
    Py_DECREF(itertools);
    if (found == nullptr) {
        PyErr_Clear();
        return RaiseInternalError(PyExc_RuntimeError, "NoteGroup could not be filtered (3)");
    }
    return found;
}

// The (track, index) of every Note the iteration yields that is still
// found; false when the iteration raised.
bool GatherYieldedNotes(PyObject* iterator, std::vector<std::pair<int32_t, uint32_t>>* notes) {
    const ScriptKindRow& row = ScriptTypeRow(ScriptKind::Note);
    // filter and filterfalse work lazily, so the script's function runs inside this call, once per
    // note tested. Null means the end or an exception, and the test after the loop tells them
    // apart.
    while (PyObject* item = PyIter_Next(iterator)) {
        if (IsScriptObjectOfKind(item, ScriptKind::Note)) {
            if (row.check(item)) {
                int32_t track = kItemNotSet;
                int32_t index = -1;
                row.locate(item, &track, &index);
                if (index >= 0 && index != kItemNotSet) notes->emplace_back(track, static_cast<uint32_t>(index));
            } else {
                // A note that has vanished is skipped. Its error must be cleared, or the test at
                // the end would take it for a failure of the iteration.
                PyErr_Clear();
            }
        }
        Py_DECREF(item);
    }
    return PyErr_Occurred() == nullptr;
}

// A new group of the group's Rip over the yielded notes of its track, in
// index order and each once, with the group's time range. The script's
// function may have changed the group and the notes while it ran, so
// nothing yielded is trusted: each note is added through the checks of the
// list.
PyObject* NewFilteredGroup(PyObject* self, std::vector<std::pair<int32_t, uint32_t>> yielded) {
    const NoteList& own = ListOf(self);
    const int32_t track = NoteListTrack(own);
    // The key and the times are copied out because AppendNewNoteList may disturb the reference to
    // the group's own list. After that call the list is found again by its key.
    const int32_t ownKey = GroupOf(self)->key;
    const float start = own.start;
    const float end = own.end;
    std::vector<uint32_t> indices;
    for (const auto& [noteTrack, index] : yielded) {
        if (noteTrack == track) indices.push_back(index);
    }
    std::sort(indices.begin(), indices.end());
    // unique only drops equal neighbours, so the sort has to precede it: 3, 1, 3 becomes 1, 3.
    indices.erase(std::unique(indices.begin(), indices.end()), indices.end());
    NoteList* made = AppendNewNoteList(static_cast<int16_t>(track), static_cast<uint32_t>(indices.size()), 0);
    if (made == nullptr) return RaiseInternalError(PyExc_RuntimeError, "NoteGroup could not be filtered (4)");
    const NoteList* clamp = ScriptNoteList(ownKey);
    for (const uint32_t index : indices) NoteListAddNote(*made, track, index, false, clamp);
    // Set after the notes are added, so the new group ends up with the old group's range whatever
    // adding did to it.
    made->start = start;
    made->end = end;
    return NewNoteListOwner(ScriptKind::NoteGroup, OwnerOf(self), static_cast<int32_t>(made->key));
}

PyObject* FilterMethod(PyObject* self, PyObject* args, PyObject* kwds) {
    if (!Resolve(self)) return nullptr;
    static const char* keywords[] = {"add", "omit", nullptr};
    PyObject* add = nullptr;
    PyObject* omit = nullptr;
    // The $ makes omit keyword-only, while add may also be given by position. PyFunction_Type
    // admits functions made with def or lambda; a builtin or None raises TypeError.
    if (!PyArg_ParseTupleAndKeywords(args, kwds, "|O!$O!:filter", const_cast<char**>(keywords), &PyFunction_Type, &add,
                                     &PyFunction_Type, &omit)) {
        return nullptr;
    }
    if (add == nullptr && omit == nullptr) {
        PyErr_SetString(PyExc_TypeError, "Either 'add' or 'omit' must be specified");
        return nullptr;
    }
    if (add != nullptr && omit != nullptr) {
        PyErr_SetString(PyExc_TypeError, "Only one of 'add' or 'omit' may be specified");
        return nullptr;
    }
    PyObject* function = FilterFunction(add != nullptr);
    if (function == nullptr) return nullptr;
    // This calls iter() on the group, and so IterateNoteGroup, but does not run the script's
    // function yet.
    PyObject* filtered = PyObject_CallFunctionObjArgs(function, add != nullptr ? add : omit, self, nullptr);
    Py_DECREF(function);
    if (filtered == nullptr) {
        PyErr_Clear();
        return RaiseInternalError(PyExc_RuntimeError, "NoteGroup could not be filtered (2)");
    }
    PyObject* iterator = PyObject_GetIter(filtered);
    Py_DECREF(filtered);
    if (iterator == nullptr) {
        PyErr_Clear();
        return RaiseInternalError(PyExc_RuntimeError, "NoteGroup could not be filtered (3)");
    }
    std::vector<std::pair<int32_t, uint32_t>> yielded;
    const bool gathered = GatherYieldedNotes(iterator, &yielded);
    Py_DECREF(iterator);
    // The script's function may have deleted the list, so the group is resolved again before use.
    // If the function raised, its own exception goes on to the script.
    if (!gathered || !Resolve(self)) return nullptr;
    return NewFilteredGroup(self, std::move(yielded));
}

// Flags and signatures belong together: METH_NOARGS entries take two parameters, keyword entries
// take three and go through KeywordMethod. Changing one without the other makes Python call the
// function wrongly.
PyMethodDef noteGroupMethods[] = {
    {"adjust_pitch", KeywordMethod(AdjustPitchMethod), METH_VARARGS | METH_KEYWORDS,
     ":param by:\n:type: float\n:rtype: sonabelle.NoteGroup"},
    {"exclude", KeywordMethod(ExcludeMethod), METH_VARARGS | METH_KEYWORDS,
     ":param notes:\n:type: sonabelle.Note or sonabelle.NoteGroup\n:rtype: sonabelle.NoteGroup"},
    {"include", KeywordMethod(IncludeMethod), METH_VARARGS | METH_KEYWORDS,
     ":param notes:\n:type: sonabelle.Note or sonabelle.NoteGroup\n:rtype: sonabelle.NoteGroup"},
    {"delete", DeleteMethod, METH_NOARGS, ":rtype: None"},
    {"copy_to", KeywordMethod(CopyToMethod), METH_VARARGS | METH_KEYWORDS,
     ":param time:\n:type: float or None\n:param rip:\n:type: sonabelle.Rip or None\n:rtype: sonabelle.NoteGroup"},
    {"move_to", KeywordMethod(MoveToMethod), METH_VARARGS | METH_KEYWORDS,
     ":param time:\n:type: float or None\n:param rip:\n:type: sonabelle.Rip or None\n:rtype: sonabelle.NoteGroup"},
    {"play", PlayMethod, METH_NOARGS, ":rtype: sonabelle.NoteGroup"},
    {"stretch", KeywordMethod(StretchMethod), METH_VARARGS | METH_KEYWORDS,
     ":param start:\n:type: float or None\n:param end:\n:type: float or None\n:param duration:\n"
     ":type: float or None\n:rtype: sonabelle.NoteGroup"},
    {"reverse", ReverseMethod, METH_NOARGS, ":rtype: sonabelle.NoteGroup"},
    {"filter", KeywordMethod(FilterMethod), METH_VARARGS | METH_KEYWORDS,
     ":param add:\n:type: callable or None\n:param omit:\n:type: callable or None\n:rtype: sonabelle.NoteGroup"},
    {"group", KeywordMethod(GroupMethod), METH_VARARGS | METH_KEYWORDS, ":rtype: sonabelle.NoteGroup"},
    {"ungroup", KeywordMethod(UngroupMethod), METH_VARARGS | METH_KEYWORDS, ":rtype: sonabelle.NoteGroup"},
    {"clear", ClearMethod, METH_NOARGS, ":rtype: sonabelle.NoteGroup"},
    {nullptr, nullptr, 0, nullptr},
};

// --- Attributes ------------------------------------------------------------

PyObject* GetStart(PyObject* self, void*) {
    if (!Resolve(self)) return nullptr;
    return PyFloat_FromDouble(ListOf(self).start);
}

PyObject* GetEnd(PyObject* self, void*) {
    if (!Resolve(self)) return nullptr;
    return PyFloat_FromDouble(ListOf(self).end);
}

PyObject* GetDuration(PyObject* self, void*) {
    if (!Resolve(self)) return nullptr;
    // Both ends are widened before subtracting, so the difference is not rounded to single
    // precision.
    return PyFloat_FromDouble(double{ListOf(self).end} - double{ListOf(self).start});
}

PyObject* GetNumberOfNotes(PyObject* self, void*) {
    if (!Resolve(self)) return nullptr;
    return PyLong_FromLong(ListOf(self).count);
}

int SetStart(PyObject* self, PyObject* value, void*) {
    // The last argument picks the edge, true for the start and false for the end. -1 tells Python
    // that the error is set.
    return Resolve(self) ? SetScriptNoteListSpan(ListOf(self), value, "NoteGroup", true) : -1;
}

int SetEnd(PyObject* self, PyObject* value, void*) {
    return Resolve(self) ? SetScriptNoteListSpan(ListOf(self), value, "NoteGroup", false) : -1;
}

// A null setter makes an attribute read-only: assigning to duration or number_of_notes raises
// AttributeError.
PyGetSetDef noteGroupAttributes[] = {
    {"start", GetStart, SetStart, ":rtype: float", nullptr},
    {"end", GetEnd, SetEnd, ":rtype: float", nullptr},
    {"duration", GetDuration, nullptr, ":rtype: float", nullptr},
    {"number_of_notes", GetNumberOfNotes, nullptr, ":rtype: int", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// Lives at file scope because the type record keeps a pointer to it for as long as the type is in
// use.
PySequenceMethods noteGroupSequence{};

}  // namespace

void InitNoteGroupType() {
    PyTypeObject& type = noteGroupType;
    // Starts from an empty record, which also zeroes the reference count; the next line gives the
    // static type a reference of its own.
    type = PyTypeObject{};
    Py_SET_REFCNT(reinterpret_cast<PyObject*>(&type), 1);
    noteGroupSequence.sq_length = NoteGroupLength;
    type.tp_name = "sonabelle.NoteGroup";
    type.tp_basicsize = sizeof(NoteGroupScriptObject);
    // With the GC flag the type must supply tp_traverse, and its dealloc must untrack.
    // Py_TPFLAGS_BASETYPE is absent, so scripts cannot derive from NoteGroup.
    type.tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC;
    type.tp_new = NewNoteGroup;
    type.tp_init = InitNoteGroup;
    type.tp_dealloc = DeallocNoteGroup;
    type.tp_traverse = TraverseNoteGroup;
    type.tp_clear = ClearNoteGroup;
    type.tp_iter = IterateNoteGroup;
    type.tp_as_sequence = &noteGroupSequence;
    // Allows weak references to a group, which the Rip's list of groups depends on.
    type.tp_weaklistoffset = offsetof(NoteGroupScriptObject, weakList);
    type.tp_methods = noteGroupMethods;
    type.tp_getset = noteGroupAttributes;
    ScriptKindRow& row = ScriptTypeRow(ScriptKind::NoteGroup);
    row.type = &type;
    row.check = CheckNoteGroupRow;
    row.locate = LocateNoteGroup;
}

// The type test comes first because the owner and the key are read through an unchecked cast. Once
// this answers true, ListOf and OwnerOf can be used until something deletes the list or clears the
// group.
bool ResolveNoteGroupObject(PyObject* group) {
    // A group that garbage collection has cleared has lost its Rip.
    if (!IsNoteGroup(group) || OwnerOf(group) == nullptr) {
        RaiseInternalError(PyExc_RuntimeError, "NoteGroup not found (1)");
        return false;
    }
    if (ScriptNoteList(GroupOf(group)->key) == nullptr) {
        RaiseInternalError(PyExc_RuntimeError, "NoteGroup not found (2)");
        return false;
    }
    return CheckRipObject(OwnerOf(group), true, "NoteGroup");
}

int32_t NoteGroupListKey(PyObject* group) { return GroupOf(group)->key; }

// To be called before the list changes, whether the note is leaving or arriving. In {2, 5, 7}, an
// Iterator on 7 moves from position 2 to 1 when 5 leaves, and to 3 when 6 arrives; one on 5 stays
// put for 6.
void ShiftNoteGroupIterators(PyObject* group, int32_t index, bool leaving) {
    if (!ResolveNoteGroupObject(group)) {
        // No result is returned, so an error left set would surface in some unrelated later call.
        PyErr_Clear();
        return;
    }
    if (index < 0) return;
    const NoteList& list = ListOf(group);
    const uint32_t note = static_cast<uint32_t>(index);
    // Leaving needs the note still in the list and arriving needs it not there yet; otherwise the
    // set does not change and no position may move.
    if (NoteListContains(list, note, -1, nullptr) != leaving) return;
    UpdateIteratorPositions(*GroupOf(group)->iterators, [&](int32_t p) {
        if (p < 0 || p >= list.count) return p;
        const uint32_t at = list.items[static_cast<size_t>(p)];
        // An Iterator on the leaving note itself also steps back, so its next step reaches the
        // note that followed. From position 0 it becomes not started and resumes at the new first
        // note.
        if (leaving && at >= note) return p == 0 ? kItemNotSet : p - 1;
        if (!leaving && at > note) return p + 1;
        return p;
    });
}

void FinishNoteGroupIterators(PyObject* group) {
    if (!ResolveNoteGroupObject(group)) {
        PyErr_Clear();
        return;
    }
    const int32_t count = ListOf(group).count;
    // A position equal to the count makes AdvanceNoteGroup report the end. Iterators with a
    // negative position are left alone.
    UpdateIteratorPositions(*GroupOf(group)->iterators, [count](int32_t p) { return p < 0 ? p : count; });
}
