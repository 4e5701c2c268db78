/*
 * Wraps one stored note list, named by its key, as a script object that edits, plays and re-times
 * a span of a Rip. Each method and attribute first resolves the range, which shows that the list
 * and the owning Rip are still there; only then may the helpers follow the key or the owner.
 * Editing commands next parse their arguments, ask the edit guard and hand the key to the
 * document's list edits; copying, moving and stretching also check the resulting length
 * beforehand. Moving, stretching, reversing and playing return the same object, while copies and
 * reads of the notes return new objects with lists of their own.
 */
#include <Python.h>

#include "scripting/script_time_range.h"

#include <algorithm>
#include <cstdint>

#include "document/bar_grid.h"
#include "document/note_list.h"
#include "document/track_store.h"
#include "editing/note_list_edits.h"
#include "editing/note_list_move_copy.h"
#include "editing/note_list_stretch.h"
#include "scripting/edit_guard.h"
#include "scripting/script_argument_parsers.h"
#include "scripting/script_list_commands.h"
#include "scripting/script_module.h"
#include "scripting/script_note_group.h"
#include "scripting/script_note_lists.h"
#include "scripting/script_objects.h"
#include "scripting/script_rip.h"

namespace {

// The owner and the key are set together at the end of a successful __init__, so a range in use
// has both and one that failed to start has neither.
struct TimeRangeScriptObject {
    PyObject_HEAD
    PyObject* owner;  // owned Rip object; null until set up
    int32_t key;      // the note list's key; kItemNotSet none
};

PyTypeObject timeRangeType;

TimeRangeScriptObject* RangeOf(PyObject* self) { return reinterpret_cast<TimeRangeScriptObject*>(self); }
bool IsTimeRange(PyObject* object) { return object != nullptr && PyObject_TypeCheck(object, &timeRangeType); }
PyObject* OwnerOf(PyObject* self) { return RangeOf(self)->owner; }
uint32_t RipKeyOf(PyObject* self) { return RipObjectOf(OwnerOf(self))->ripKey; }
// Dereferences the lookup without a test, so it may be called only after Resolve has succeeded.
// RipKeyOf and LastBarEnd depend on the same call for a valid owner.
NoteList& ListOf(PyObject* self) { return *ScriptNoteList(RangeOf(self)->key); }

// The entry step of each method and attribute. Queued list deletions are carried out before the
// lookup, so the key is tested against the lists that remain afterwards.
bool Resolve(PyObject* self) {
    DeleteQueuedScriptNoteLists();
    return ResolveTimeRangeObject(self);
}

// The end of the own Rip's last bar; 0 without bars.
double LastBarEnd(PyObject* self) {
    const TrackRecord& record = trackStore().records[RipObjectOf(OwnerOf(self))->track];
    return record.barCount > 0 ? BarLineOf(record, record.barCount) : 0.0;
}

// --- Object life -----------------------------------------------------------

PyObject* NewTimeRange(PyTypeObject* type, PyObject*, PyObject*) {
    PyObject* self = type->tp_alloc(type, 0);
    if (self == nullptr) {
        PyErr_Clear();
        return RaiseInternalError(PyExc_MemoryError, "Failed to allocate a TimeRange object");
    }
    // tp_alloc zeroes the object, which already gives a null owner, but the key needs its own
    // marker: __init__ takes any other value as a sign that it has run before.
    RangeOf(self)->key = kItemNotSet;
    return self;
}

int InitTimeRange(PyObject* self, PyObject* args, PyObject* kwds) {
    TimeRangeScriptObject* range = RangeOf(self);
    // A second __init__ would overwrite the key and the owner without giving either of them back.
    if (range->key != kItemNotSet || range->owner != nullptr) {
        PyErr_SetString(PyExc_TypeError, "Calling __init__() manually on a TimeRange is not supported");
        return -1;
    }
    static const char* keywords[] = {"rip", "key", nullptr};
    PyObject* rip = nullptr;
    unsigned int key = 0;
    if (!PyArg_ParseTupleAndKeywords(args, kwds, "O!I:TimeRange", const_cast<char**>(keywords), RipScriptType(), &rip,
                                     &key)) {
        return -1;
    }
    const int32_t listKey = static_cast<int32_t>(key);
    if (ScriptNoteList(listKey) == nullptr) {
        PyErr_SetString(PyExc_ValueError, "NoteGroup not found");
        return -1;
    }
    if (!CheckRipObject(rip, true, "TimeRange")) return -1;
    // The key is taken last: a range that failed to start owns no list.
    range->owner = Py_NewRef(rip);
    range->key = listKey;
    return 0;
}

// Also runs for a range whose __init__ failed or never ran: the key is then still kItemNotSet and
// the owner null, which Py_CLEAR accepts. The key is reset right after the release, before
// dropping the owner can run other code.
void DeallocTimeRange(PyObject* self) {
    TimeRangeScriptObject* range = RangeOf(self);
    ReleaseScriptNoteList(range->key);
    range->key = kItemNotSet;
    Py_CLEAR(range->owner);
    Py_TYPE(self)->tp_free(self);
}

bool CheckTimeRangeRow(PyObject* object) { return ResolveTimeRangeObject(object); }

// Answers without raising: a wrong object or a vanished list gives the track kItemNotSet. The
// index is -1 in either case, since a range stands for a span and not for one item of the track.
void LocateTimeRange(PyObject* object, int32_t* track, int32_t* index) {
    const NoteList* list = IsTimeRange(object) ? ScriptNoteList(RangeOf(object)->key) : nullptr;
    *track = list != nullptr ? NoteListTrack(*list) : kItemNotSet;
    *index = -1;
}

// --- Commands --------------------------------------------------------------

PyObject* DeleteMethod(PyObject* self, PyObject*) {
    if (!Resolve(self)) return nullptr;
    if (!EnsureEditable(RipKeyOf(self), -1, false, false)) return nullptr;
    if (!DeleteNoteListRange(RangeOf(self)->key, false)) {
        return RaiseCommandFailure(PyExc_RuntimeError, "TimeRange could not be deleted");
    }
    Py_RETURN_NONE;
}

// Shared body of copy_to and move_to. The length check and the edit guard both come before
// MoveCopyTimeRange, so a refused call leaves the document untouched. A copy yields a new
// TimeRange over the list that was placed; a move keeps this object and its key.
PyObject* CopyOrMoveRange(PyObject* self, PyObject* args, PyObject* kwds, bool copy) {
    if (!Resolve(self)) return nullptr;
    TimeTarget target;
    if (!ParseTimeTarget(args, kwds, OwnerOf(self), AbsentTime::LastBarLine, &target)) return nullptr;
    const NoteList& list = ListOf(self);
    // A copy lands at the time given or after the Rip's last bar, whichever
    // is later.
    const double landing = copy ? std::max(target.time, LastBarEnd(self)) : target.time;
    // The range's length added to its landing time gives where its end would fall. A range from 10
    // to 30 s landing at 100 s ends at 120 s, and it is this 120 that is held against the limit.
    // Widening to double first keeps float rounding out of the comparison.
    if (double{list.end} + landing - double{list.start} > kMaxScriptRipSeconds) return RaiseRipTooLong();
    PyObject* ownRip = OwnerOf(self);
    PyObject* targetRip = target.rip != nullptr ? target.rip : ownRip;
    const uint32_t targetKey = RipObjectOf(targetRip)->ripKey;
    const bool otherTrack = target.track != RipObjectOf(ownRip)->track;
    if (!GuardCopyOrMove(RipKeyOf(self), targetKey, target.rip != nullptr, otherTrack, copy)) return nullptr;
    // The track is passed only when it differs from the own Rip's; -1 means staying on the same
    // one. A result of 0 or more is the placed list's key, which the copy branch below wraps.
    const int32_t placed = MoveCopyTimeRange(RangeOf(self)->key, otherTrack ? target.track : -1, copy,
                                             static_cast<float>(target.time));
    if (placed < 0) {
        return RaiseCommandFailure(PyExc_RuntimeError, copy ? "TimeRange could not be copied" : "TimeRange could not be moved");
    }
    if (copy) return NewNoteListOwner(ScriptKind::TimeRange, targetRip, placed);
    // The list has followed the notes into the other Rip, and so does the range.
    if (otherTrack) Py_SETREF(RangeOf(self)->owner, Py_NewRef(targetRip));
    return Py_NewRef(self);
}

PyObject* CopyToMethod(PyObject* self, PyObject* args, PyObject* kwds) { return CopyOrMoveRange(self, args, kwds, true); }
PyObject* MoveToMethod(PyObject* self, PyObject* args, PyObject* kwds) { return CopyOrMoveRange(self, args, kwds, false); }

// Changes the start, the end or the length, each only when its number was given, and always in
// that order. The limits are checked against the span as it was before any of the edits, which is
// why start and length are copied out of the list first.
PyObject* StretchMethod(PyObject* self, PyObject* args, PyObject* kwds) {
    if (!Resolve(self)) return nullptr;
    StretchSpan span;
    if (!ParseStretchSpan(args, kwds, &span)) return nullptr;
    const bool hasStart = span.start != kNumberNotGiven;
    const bool hasEnd = span.end != kNumberNotGiven;
    const bool hasDuration = span.duration != kNumberNotGiven;
    const NoteList& list = ListOf(self);
    const double start = list.start;
    const double length = double{list.end} - start;
    // The later material moves with the end: the Rip grows by the change.
    const double growth = LastBarEnd(self) - length;
    if ((hasEnd && span.end - start + growth > kMaxScriptRipSeconds) ||
        (hasDuration && span.duration + growth > kMaxScriptRipSeconds)) {
        return RaiseRipTooLong();
    }
    if (!EnsureEditable(RipKeyOf(self), -1, true, false)) return nullptr;
    const int32_t key = RangeOf(self)->key;
    if (hasStart && !StretchTimeRangeStart(key, static_cast<float>(span.start))) {
        return RaiseCommandFailure(PyExc_RuntimeError, "TimeRange start could not be stretched");
    }
    if (hasEnd && !StretchTimeRangeEnd(key, static_cast<float>(span.end))) {
        return RaiseCommandFailure(PyExc_RuntimeError, "TimeRange end could not be stretched");
    }
    if (hasDuration && !StretchTimeRangeLength(key, static_cast<float>(span.duration))) {
        return RaiseCommandFailure(PyExc_RuntimeError, "TimeRange duration could not be stretched");
    }
    return Py_NewRef(self);
}

PyObject* ReverseMethod(PyObject* self, PyObject*) {
    if (!Resolve(self)) return nullptr;
    if (!EnsureEditable(RipKeyOf(self), -1, true, false)) return nullptr;
    if (!ReverseTimeRange(RangeOf(self)->key)) {
        return RaiseCommandFailure(PyExc_RuntimeError, "TimeRange could not be reversed");
    }
    return Py_NewRef(self);
}

// Nothing is edited, so there is no EnsureEditable call here, unlike in the commands around it.
// The range itself is returned so that calls can be chained.
PyObject* PlayMethod(PyObject* self, PyObject*) {
    if (!Resolve(self)) return nullptr;
    PlayTimeRange(RangeOf(self)->key);
    return Py_NewRef(self);
}

// Takes a Note or a NoteGroup and returns the same kind, standing for the mixed-in material in
// this Rip. Whatever is not a NoteGroup is handled as a Note, so ParseNotesArg has to let only
// those two kinds through.
PyObject* MixInMethod(PyObject* self, PyObject* args, PyObject* kwds) {
    if (!Resolve(self)) return nullptr;
    PyObject* notes = nullptr;
    if (!ParseNotesArg(args, kwds, &notes)) return nullptr;
    if (!EnsureEditable(RipKeyOf(self), -1, false, false)) return nullptr;
    const int32_t key = RangeOf(self)->key;
    if (IsScriptObjectOfKind(notes, ScriptKind::NoteGroup)) {
        const int32_t mixed = MixInTimeRange(NoteGroupListKey(notes), key);
        if (mixed < 0) return RaiseCommandFailure(PyExc_RuntimeError, "NoteGroup could not be added to TimeRange");
        return NewNoteListOwner(ScriptKind::NoteGroup, OwnerOf(self), mixed);
    }
    int32_t noteTrack = kItemNotSet;
    int32_t note = -1;
    // The type table's locate turns the Note object into a track and an index, because the editing
    // call works on positions and not on script objects.
    ScriptTypeRow(ScriptKind::Note).locate(notes, &noteTrack, &note);
    const int32_t mixed = MixInNoteAtTimeRange(noteTrack, static_cast<uint32_t>(note), key);
    if (mixed < 0) return RaiseCommandFailure(PyExc_RuntimeError, "Note could not be added to TimeRange");
    // The result is the new note's index, and the Note object is built from it together with this
    // range's Rip.
    return MakeScriptObjectOfKind(ScriptKind::Note, "Oi", OwnerOf(self), static_cast<int>(mixed));
}

PyMethodDef timeRangeMethods[] = {
    {"delete", DeleteMethod, METH_NOARGS, ":rtype: None"},
    {"move_to", KeywordMethod(MoveToMethod), METH_VARARGS | METH_KEYWORDS,
     ":param time:\n:type: float or None\n:param rip:\n:type: sonabelle.Rip or None\n:rtype: sonabelle.TimeRange"},
    {"copy_to", KeywordMethod(CopyToMethod), METH_VARARGS | METH_KEYWORDS,
     ":param time:\n:type: float or None\n:param rip:\n:type: sonabelle.Rip or None\n:rtype: sonabelle.TimeRange"},
    {"stretch", KeywordMethod(StretchMethod), METH_VARARGS | METH_KEYWORDS,
     ":param start:\n:type: float or None\n:param end:\n:type: float or None\n:param duration:\n"
     ":type: float or None\n:rtype: sonabelle.TimeRange"},
    {"reverse", ReverseMethod, METH_NOARGS, ":rtype: sonabelle.TimeRange"},
    {"play", PlayMethod, METH_NOARGS, ":rtype: sonabelle.TimeRange"},
    {"mix_in", KeywordMethod(MixInMethod), METH_VARARGS | METH_KEYWORDS,
     ":param notes:\n:type: sonabelle.Note or sonabelle.NoteGroup\n:rtype: sonabelle.Note or sonabelle.NoteGroup"},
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
    return PyFloat_FromDouble(double{ListOf(self).end} - double{ListOf(self).start});
}

// Builds a fresh note list over the current span at each read, and the returned NoteGroup owns it.
// Two reads therefore give two separate groups, and neither shares the range's own list.
PyObject* GetNotes(PyObject* self, void*) {
    if (!Resolve(self)) return nullptr;
    const NoteList& list = ListOf(self);
    const int32_t key = NoteListFromTimeRange(NoteListTrack(list), false, list.start, list.end);
    if (key == -1) return RaiseInternalError(PyExc_RuntimeError, "Could not access the TimeRange's notes");
    return NewNoteListOwner(ScriptKind::NoteGroup, OwnerOf(self), key);
}

int SetStart(PyObject* self, PyObject* value, void*) {
    // The last argument picks the side: true sets the start, false in SetEnd sets the end. A range
    // that cannot be resolved gives -1 with the error already set.
    return Resolve(self) ? SetScriptNoteListSpan(ListOf(self), value, "TimeRange", true) : -1;
}

int SetEnd(PyObject* self, PyObject* value, void*) {
    return Resolve(self) ? SetScriptNoteListSpan(ListOf(self), value, "TimeRange", false) : -1;
}

PyGetSetDef timeRangeAttributes[] = {
    {"start", GetStart, SetStart, ":rtype: float", nullptr},
    {"end", GetEnd, SetEnd, ":rtype: float", nullptr},
    {"duration", GetDuration, nullptr, ":rtype: float", nullptr},
    {"notes", GetNotes, nullptr, ":rtype: sonabelle.NoteGroup", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

}  // namespace

void InitTimeRangeType() {
    PyTypeObject& type = timeRangeType;
    // Clearing the record also zeroes its object header, so the reference count has to be set
    // again afterwards. The flags leave out Py_TPFLAGS_BASETYPE, which keeps scripts from deriving
    // classes from TimeRange.
    type = PyTypeObject{};
    Py_SET_REFCNT(reinterpret_cast<PyObject*>(&type), 1);
    type.tp_name = "sonabelle.TimeRange";
    type.tp_basicsize = sizeof(TimeRangeScriptObject);
    type.tp_flags = Py_TPFLAGS_DEFAULT;
    type.tp_new = NewTimeRange;
    type.tp_init = InitTimeRange;
    type.tp_dealloc = DeallocTimeRange;
    type.tp_methods = timeRangeMethods;
    type.tp_getset = timeRangeAttributes;
    ScriptKindRow& row = ScriptTypeRow(ScriptKind::TimeRange);
    row.type = &type;
    row.check = CheckTimeRangeRow;
    row.locate = LocateTimeRange;
}

// The tests build on one another: the type must be right before the owner and key fields can be
// read, and the owner must be present before its Rip can be checked. The numbers in the messages
// tell a wrong or unstarted object (1) from a list that has gone (2).
bool ResolveTimeRangeObject(PyObject* range) {
    if (!IsTimeRange(range) || OwnerOf(range) == nullptr) {
        RaiseInternalError(PyExc_RuntimeError, "TimeRange not found (1)");
        return false;
    }
    if (ScriptNoteList(RangeOf(range)->key) == nullptr) {
        RaiseInternalError(PyExc_RuntimeError, "TimeRange not found (2)");
        return false;
    }
    return CheckRipObject(OwnerOf(range), true, "TimeRange");
}
