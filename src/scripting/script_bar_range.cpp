/*
 * Gives scripts a Python type for a run of bars in a Rip, layered over the indexed range type that
 * supplies the bounds. Creating a range parses the bounds, makes the bars they name, then
 * registers the range with its Rip. Apart from first and last, which forward to the base type's
 * accessors, commands and attributes begin by resolving the range again, since bars may have gone
 * between two script statements. They then settle the empty range, and the editing commands ask
 * the edit guard before handing track and bounds to the document functions. Bounds are therefore
 * read only after a successful resolve.
 */
#include <Python.h>

#include "scripting/script_bar_range.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "document/bar_grid.h"
#include "document/note_list.h"
#include "document/track_store.h"
#include "editing/note_list_edits.h"
#include "editing/note_list_move_copy.h"
#include "scripting/edit_guard.h"
#include "scripting/script_argument_parsers.h"
#include "scripting/script_bar.h"
#include "scripting/script_indexed_range.h"
#include "scripting/script_iterator.h"
#include "scripting/script_list_commands.h"
#include "scripting/script_module.h"
#include "scripting/script_note_group.h"
#include "scripting/script_objects.h"
#include "scripting/script_rip.h"
#include "scripting/script_runtime.h"
#include "theory/key_detection.h"

namespace {

// The base object must stay the first member: RangeOf and BarsOf view the same pointer as two
// layouts, and the interpreter treats the object as an instance of the base type.
struct BarRangeScriptObject {
    IndexedRangeScriptObject range;
    PyObject* owner;  // owned Rip object; null until set up
};

PyTypeObject barRangeType;

BarRangeScriptObject* BarsOf(PyObject* self) { return reinterpret_cast<BarRangeScriptObject*>(self); }
// The type check accepts subtypes too, and the null test comes first because PyObject_TypeCheck
// reads the object's type.
bool IsBarRange(PyObject* object) { return object != nullptr && PyObject_TypeCheck(object, &barRangeType); }
PyObject* OwnerOf(PyObject* self) { return BarsOf(self)->owner; }
// This and the accessors below follow the owner without a test, so they may be used only once the
// owner is set, normally after ResolveBarRangeObject has succeeded.
uint32_t RipKeyOf(PyObject* self) { return RipObjectOf(OwnerOf(self))->ripKey; }
int32_t TrackOf(PyObject* self) { return RipObjectOf(OwnerOf(self))->track; }
const TrackRecord& RecordOf(PyObject* self) { return trackStore().records[TrackOf(self)]; }
int32_t FirstOf(PyObject* self) { return RangeOf(self)->first; }
int32_t LastOf(PyObject* self) { return RangeOf(self)->last; }
// Emptiness is stored in last alone, as a special value. Code that turns bounds into bar lines has
// to test it first, because that value is not a bar index.
bool IsEmptyRange(PyObject* self) { return LastOf(self) == kEmptyRangeLast; }

// Returns null so that a command can raise the error and leave in one return statement.
PyObject* RaiseTooManyBars() {
    PyErr_Format(PyExc_RuntimeError, "The number of bars cannot be greater than %d", static_cast<int>(kMaxBars));
    return nullptr;
}

// The bars up to the last one exist, created as a Bar creates them; false
// with the BarRange's error.
bool EnsureRangeBarsExist(PyObject* self, uint32_t last) {
    // Each outcome other than Exists must leave an error pending. Guarded returns without raising
    // one because the edit guard has already done so, and a second would replace its message.
    switch (EnsureBarsExist(RipKeyOf(self), TrackOf(self), last)) {
        case BarCreation::Exists:
            return true;
        case BarCreation::Guarded:
            return false;
        case BarCreation::TooMany:
            PyErr_Format(PyExc_RuntimeError, "BarRange 'last' bar number must not be greater than %d",
                         static_cast<int>(kMaxBars));
            return false;
        case BarCreation::Refused:
            break;
    }
    RaiseCommandFailure(PyExc_RuntimeError, "Could not set BarRange. There may be too many bars in the rip");
    return false;
}

// Stored in the base object's check field, which gives code that knows only the indexed range a
// way to run the BarRange check.
bool CheckBarRangeHook(PyObject* range) { return ResolveBarRangeObject(range); }

// --- Object life -----------------------------------------------------------

PyObject* NewBarRange(PyTypeObject* type, PyObject*, PyObject*) {
    PyObject* self = type->tp_alloc(type, 0);
    if (self == nullptr) {
        PyErr_Clear();
        return RaiseInternalError(PyExc_MemoryError, "Failed to allocate a BarRange object");
    }
    // tp_alloc zeroes the memory, so the owner starts as null. Zero is a real bar index, however,
    // so both bounds need the explicit unset mark that InitBarRange looks for.
    IndexedRangeScriptObject* range = RangeOf(self);
    range->first = kItemNotSet;
    range->last = kItemNotSet;
    std::snprintf(range->kindName, sizeof range->kindName, "%s", "BarRange");
    return self;
}

int InitBarRange(PyObject* self, PyObject* args, PyObject* kwds) {
    IndexedRangeScriptObject* range = RangeOf(self);
    // Any trace of an earlier setup refuses the call. A second run would otherwise overwrite the
    // owner without releasing it and register the range again.
    if (range->first != kItemNotSet || range->last != kItemNotSet || OwnerOf(self) != nullptr ||
        range->iterators != nullptr) {
        PyErr_SetString(PyExc_TypeError, "Calling __init__() manually on a BarRange is not supported");
        return -1;
    }
    range->check = CheckBarRangeHook;
    PyObject* rip = nullptr;
    int first = 0;
    int last = 0;
    PyObject* whole = nullptr;
    // This parse is needed for the Rip and its type check; the bounds and the whole flag read here
    // are not used further, as InitIndexedRange receives the same arguments. The Rip is borrowed
    // from the argument tuple, hence the new reference taken below.
    if (!PyArg_ParseTuple(args, "O!ii|O:BarRange", RipScriptType(), &rip, &first, &last, &whole) ||
        InitIndexedRange(self, args, kwds) < 0 || !CheckRipObject(rip, true, "BarRange")) {
        return -1;
    }
    BarsOf(self)->owner = Py_NewRef(rip);
    // The bars are made before the range is registered, so the report of the grid's growth cannot
    // shift the bounds just set. SetLast works on a registered range and has to put them back.
    if (!IsEmptyRange(self) && !EnsureRangeBarsExist(self, static_cast<uint32_t>(LastOf(self)))) return -1;
    return AddRipBarRange(rip, self) ? 0 : -1;
}

// The owner is the reference this type adds, and reporting it lets the collector find cycles that
// run through the Rip object.
int TraverseBarRange(PyObject* self, visitproc visit, void* arg) {
    Py_VISIT(OwnerOf(self));
    return 0;
}

int ClearBarRange(PyObject* self) {
    // Py_CLEAR nulls the field before dropping the reference, so code run by the release sees a
    // range without an owner, which ResolveBarRangeObject answers with an error.
    Py_CLEAR(BarsOf(self)->owner);
    return 0;
}

void DeallocBarRange(PyObject* self) {
    // Untracking comes first so that a collection started during the teardown does not traverse a
    // half-released object. tp_free comes last, as the steps before it still use the memory.
    PyObject_GC_UnTrack(self);
    ReleaseIndexedRange(self);
    ClearBarRange(self);
    Py_TYPE(self)->tp_free(self);
}

void LocateBarRange(PyObject* object, int32_t* track, int32_t* index) {
    const RipScriptObject* rip = IsBarRange(object) ? RipObjectOf(OwnerOf(object)) : nullptr;
    *track = rip != nullptr ? rip->track : kItemNotSet;
    *index = -1;
}

// --- Iteration -------------------------------------------------------------

bool AdvanceBarRange(PyObject* source, int32_t* position) {
    // True ends the iteration. A failed resolve also returns true, but with its error pending. The
    // last bar is read again at each step, so a range that shrinks or grows during a loop is
    // followed: with last 4, position 5 ends it.
    if (*position < 0) return true;
    if (!ResolveBarRangeObject(source)) return true;
    return LastOf(source) == kItemNotSet || LastOf(source) < *position;
}

PyObject* MakeBarRangeItem(PyObject* source, int32_t position) {
    // The share of the range that lies before this bar. For bars 4 to 7 the values are 0, 0.25,
    // 0.5 and 0.75; the added 1 keeps the result below 1 and avoids a division by zero for a
    // single bar.
    const double progress =
        static_cast<double>(position - FirstOf(source)) / (static_cast<double>(LastOf(source)) - FirstOf(source) + 1.0);
    return MakeScriptObjectOfKind(ScriptKind::Bar, "Oid", OwnerOf(source), static_cast<int>(position), progress);
}

PyObject* IterateBarRange(PyObject* self) {
    if (!ResolveBarRangeObject(self)) return nullptr;
    const int32_t first = FirstOf(self);
    // The iterator starts one step before the first bar: a range from bar 4 starts at 3. A range
    // from bar 0 starts at the unset mark instead of a computed index.
    return NewScriptIterator(self, first <= 0 ? kItemNotSet : first - 1, AdvanceBarRange, MakeBarRangeItem,
                             RangeOf(self)->iterators);
}

// --- Commands --------------------------------------------------------------

PyObject* DeleteMethod(PyObject* self, PyObject*) {
    if (!ResolveBarRangeObject(self)) return nullptr;
    // Tested before the edit guard, so deleting an empty range succeeds even where an edit would
    // be refused.
    if (IsEmptyRange(self)) Py_RETURN_NONE;
    if (!EnsureEditable(RipKeyOf(self), -1, false, false)) return nullptr;
    if (!DeleteBars(TrackOf(self), FirstOf(self), LastOf(self))) {
        return RaiseCommandFailure(PyExc_RuntimeError, "BarRange could not be deleted");
    }
    Py_RETURN_NONE;
}

// The moved range follows its bars into the other Rip with the bounds it
// had before the move: the move has already shifted it in the old grid.
bool Reown(PyObject* self, PyObject* rip, int32_t first, int32_t last) {
    // Registration with the new Rip comes first because it can fail, and then the range still has
    // its old owner. The removal must precede Py_SETREF, since OwnerOf has to name the old Rip at
    // that point.
    if (!AddRipBarRange(rip, self)) return false;
    RemoveRipBarRange(OwnerOf(self), self);
    Py_SETREF(BarsOf(self)->owner, Py_NewRef(rip));
    RangeOf(self)->first = first;
    RangeOf(self)->last = last;
    return true;
}

PyObject* CopyOrMoveRange(PyObject* self, PyObject* args, PyObject* kwds, bool copy) {
    if (!ResolveBarRangeObject(self)) return nullptr;
    // This comes before the arguments are parsed, so an empty range returns itself whatever was
    // passed, and a copy of it yields the same object, not a new one.
    if (IsEmptyRange(self)) return Py_NewRef(self);
    BarTarget target;
    if (!ParseBarTarget(args, kwds, OwnerOf(self), &target)) return nullptr;
    // Taken before the edit, because the move changes the bounds held in the range while the code
    // below still needs the old ones.
    const int32_t first = FirstOf(self);
    const int32_t last = LastOf(self);
    PyObject* ownRip = OwnerOf(self);
    PyObject* targetRip = target.rip != nullptr ? target.rip : ownRip;
    // The bars land in the target's grid, which must hold them.
    const int64_t landing = copy ? std::max(trackStore().records[target.track].barCount, target.bar) : target.bar;
    // A copy counts from the end of the target grid if that lies beyond the target bar: four bars
    // copied to bar 10 of a 100-bar grid give 100 + 3 = 103, the last index afterwards. The sum is
    // 64-bit so that it cannot overflow, and the test runs before anything is edited.
    if (landing + (int64_t{last} - first) >= kMaxBars) return RaiseTooManyBars();
    const bool otherTrack = target.track != TrackOf(self);
    if (!GuardCopyOrMove(RipKeyOf(self), RipObjectOf(targetRip)->ripKey, target.rip != nullptr, otherTrack, copy)) {
        return nullptr;
    }
    // A track of -1 stands for a copy or move within the range's own track.
    if (!MoveCopyBars(TrackOf(self), first, last, target.bar, otherTrack ? target.track : -1, copy)) {
        return RaiseCommandFailure(PyExc_RuntimeError, copy ? "BarRange could not be copied" : "BarRange could not be moved");
    }
    if (copy) {
        // The new range has the length of the source: bars 2 to 5 copied to bar 10 give 10 to 13.
        return MakeScriptObjectOfKind(ScriptKind::BarRange, "OII", targetRip, static_cast<unsigned int>(target.bar),
                                      static_cast<unsigned int>(target.bar + last - first));
    }
    if (otherTrack && !Reown(self, targetRip, first, last)) return nullptr;
    return Py_NewRef(self);
}

PyObject* CopyToMethod(PyObject* self, PyObject* args, PyObject* kwds) { return CopyOrMoveRange(self, args, kwds, true); }
PyObject* MoveToMethod(PyObject* self, PyObject* args, PyObject* kwds) { return CopyOrMoveRange(self, args, kwds, false); }

PyObject* StretchMethod(PyObject* self, PyObject* args, PyObject* kwds) {
    if (!ResolveBarRangeObject(self)) return nullptr;
    if (IsEmptyRange(self)) return Py_NewRef(self);
    // The empty range has been dealt with above, so the shared stretch code receives real bar
    // indexes. The type name goes into its error messages.
    return StretchBarRun(self, args, kwds, RipKeyOf(self), TrackOf(self), FirstOf(self), LastOf(self), "BarRange");
}

PyObject* ReverseMethod(PyObject* self, PyObject*) {
    if (!ResolveBarRangeObject(self)) return nullptr;
    if (IsEmptyRange(self)) return Py_NewRef(self);
    if (!EnsureEditable(RipKeyOf(self), -1, true, false)) return nullptr;
    if (!ReverseBars(TrackOf(self), FirstOf(self), LastOf(self))) {
        return RaiseCommandFailure(PyExc_RuntimeError, "BarRange could not be reversed");
    }
    return Py_NewRef(self);
}

PyObject* PlayMethod(PyObject* self, PyObject*) {
    if (!ResolveBarRangeObject(self)) return nullptr;
    // An empty range plays nothing but still returns itself, so chained calls carry on.
    if (!IsEmptyRange(self)) PlayBars(TrackOf(self), FirstOf(self), LastOf(self));
    return Py_NewRef(self);
}

PyObject* MixInMethod(PyObject* self, PyObject* args, PyObject* kwds) {
    if (!ResolveBarRangeObject(self)) return nullptr;
    if (IsEmptyRange(self)) return Py_NewRef(self);
    PyObject* notes = nullptr;
    if (!ParseNotesArg(args, kwds, &notes)) return nullptr;
    if (!EnsureEditable(RipKeyOf(self), -1, false, false)) return nullptr;
    const int32_t track = TrackOf(self);
    int32_t mixed = -1;
    const char* failure = "NoteGroup could not be added to BarRange";
    // A group is passed on by its list key, while a single note must first be located as a track
    // and an index. Both paths answer with the key of a note list, negative on failure, so the
    // code after them is shared.
    if (IsScriptObjectOfKind(notes, ScriptKind::NoteGroup)) {
        mixed = MixInAtBars(NoteGroupListKey(notes), track, FirstOf(self), LastOf(self));
    } else {
        int32_t noteTrack = kItemNotSet;
        int32_t note = -1;
        ScriptTypeRow(ScriptKind::Note).locate(notes, &noteTrack, &note);
        mixed = MixInNoteAtBars(noteTrack, static_cast<uint32_t>(note), track, FirstOf(self), LastOf(self));
        failure = "Note could not be added to BarRange";
    }
    if (mixed < 0) return RaiseCommandFailure(PyExc_RuntimeError, failure);
    // The resulting group belongs to this range's Rip, even when the notes came from another one.
    return NewNoteListOwner(ScriptKind::NoteGroup, OwnerOf(self), mixed);
}

// The flags must agree with each function's parameters, because the interpreter picks the call
// form from them. METH_KEYWORDS functions take a third argument and so go through KeywordMethod to
// fit the table's pointer type.
PyMethodDef barRangeMethods[] = {
    {"delete", DeleteMethod, METH_NOARGS, ":rtype: None"},
    {"move_to", KeywordMethod(MoveToMethod), METH_VARARGS | METH_KEYWORDS,
     ":param bar:\n:type: int or None\n:param rip:\n:type: sonabelle.Rip or None\n:rtype: sonabelle.BarRange"},
    {"copy_to", KeywordMethod(CopyToMethod), METH_VARARGS | METH_KEYWORDS,
     ":param bar:\n:type: int or None\n:param rip:\n:type: sonabelle.Rip or None\n:rtype: sonabelle.BarRange"},
    {"stretch", KeywordMethod(StretchMethod), METH_VARARGS | METH_KEYWORDS,
     ":param start:\n:type: float or None\n:param end:\n:type: float or None\n:param duration:\n"
     ":type: float or None\n:rtype: sonabelle.BarRange"},
    {"reverse", ReverseMethod, METH_NOARGS, ":rtype: sonabelle.BarRange"},
    {"play", PlayMethod, METH_NOARGS, ":rtype: sonabelle.BarRange"},
    {"mix_in", KeywordMethod(MixInMethod), METH_VARARGS | METH_KEYWORDS,
     ":param notes:\n:type: sonabelle.Note or sonabelle.NoteGroup\n:rtype: sonabelle.Note or sonabelle.NoteGroup"},
    {nullptr, nullptr, 0, nullptr},
};

// --- Attributes ------------------------------------------------------------

PyObject* GetStart(PyObject* self, void*) {
    if (!ResolveBarRangeObject(self)) return nullptr;
    return PyFloat_FromDouble(IsEmptyRange(self) ? 0.0 : BarLineOf(RecordOf(self), FirstOf(self)));
}

PyObject* GetEnd(PyObject* self, void*) {
    if (!ResolveBarRangeObject(self)) return nullptr;
    // An empty range reports start 0 and end -1, which agrees with its duration of -1 below.
    return PyFloat_FromDouble(IsEmptyRange(self) ? -1.0 : BarEndOf(RecordOf(self), LastOf(self)));
}

PyObject* GetDuration(PyObject* self, void*) {
    if (!ResolveBarRangeObject(self)) return nullptr;
    if (IsEmptyRange(self)) return PyFloat_FromDouble(-1.0);
    const TrackRecord& record = RecordOf(self);
    // Both times are widened before the subtraction, so the difference is not rounded to float.
    return PyFloat_FromDouble(double{BarEndOf(record, LastOf(self))} - double{BarLineOf(record, FirstOf(self))});
}

PyObject* GetNotes(PyObject* self, void*) {
    if (!ResolveBarRangeObject(self)) return nullptr;
    // An empty range has no time span to collect from, so the Rip's own note_group method, called
    // without arguments, supplies the result.
    if (IsEmptyRange(self)) return PyObject_CallMethod(OwnerOf(self), "note_group", nullptr);
    const TrackRecord& record = RecordOf(self);
    const int32_t key =
        NoteListFromTimeRange(TrackOf(self), false, BarLineOf(record, FirstOf(self)), BarEndOf(record, LastOf(self)));
    if (key == -1) return RaiseCommandFailure(PyExc_RuntimeError, "Could not access the BarRange's notes");
    return NewNoteListOwner(ScriptKind::NoteGroup, OwnerOf(self), key);
}

PyObject* GetKey(PyObject* self, void*) {
    if (!ResolveBarRangeObject(self)) return nullptr;
    // The empty range holds no bar, so it has no key.
    if (IsEmptyRange(self)) Py_RETURN_NONE;
    const TrackRecord& record = RecordOf(self);
    KeyValue key;
    bool major = true;
    // The span's start is raised to 0 when the first bar line lies before it: a line at -0.25 is
    // searched from 0.
    const int8_t signature = DetectKey(key, TrackOf(self), nullptr, &major,
                                       std::max(BarLineOf(record, FirstOf(self)), 0.0f), BarEndOf(record, LastOf(self)));
    // The signature is split into a sign flag and a magnitude, as the arguments are unsigned: -3
    // becomes 0 and 3, while 2 becomes 1 and 2. Zero counts as non-negative.
    return PyObject_CallMethod(ScriptModuleObject(), "Key", "III", major ? 1u : 0u, signature >= 0 ? 1u : 0u,
                               static_cast<unsigned int>(std::abs(signature)));
}

// The base type's accessor of first (0) or last (1).
const PyGetSetDef& BaseBound(int which) { return IndexedRangeScriptType()->tp_getset[which]; }

// The attributes of this type hide the base's of the same name, so these forward to them by
// position. They rely on the base table listing first and last as its opening two entries.
PyObject* GetFirst(PyObject* self, void*) { return BaseBound(0).get(self, BaseBound(0).closure); }
PyObject* GetLast(PyObject* self, void*) { return BaseBound(1).get(self, BaseBound(1).closure); }

int SetFirst(PyObject* self, PyObject* value, void*) {
    // Refused before the base setter runs, so the bounds of a whole range stay untouched.
    if (RangeOf(self)->whole != 0) {
        PyErr_SetString(PyExc_AttributeError, "The 'first' attribute of Rip.bars cannot be changed");
        return -1;
    }
    return BaseBound(0).set(self, value, BaseBound(0).closure);
}

// The new last bar is created when the grid ends before it; a refusal
// leaves the range as it was.
int SetLast(PyObject* self, PyObject* value, void*) {
    // Both bounds are saved because the base setter writes to the range before it is known whether
    // the bars can be made.
    const int32_t first = FirstOf(self);
    const int32_t last = LastOf(self);
    if (BaseBound(1).set(self, value, BaseBound(1).closure) < 0) return -1;
    // Held in a local because growing the grid alters the field. With 5 bars and a wanted last of
    // 9, five bars are inserted, which would carry the stored 9 on to 14.
    const int32_t wanted = LastOf(self);
    // A negative last names no bar to create, and a range whose setup never ran has no owner whose
    // grid could grow.
    if (wanted >= 0 && OwnerOf(self) != nullptr &&
        (!CheckRipObject(OwnerOf(self), true, "BarRange") || !EnsureRangeBarsExist(self, static_cast<uint32_t>(wanted)))) {
        RangeOf(self)->first = first;
        RangeOf(self)->last = last;
        return -1;
    }
    // The grid's growth was reported as bars inserted after the old last
    // bar, which moved this range's new last along: it is put back.
    RangeOf(self)->last = wanted;
    // Keeps first from lying beyond last: a first of 7 with a wanted last of 6 becomes 6.
    RangeOf(self)->first = std::min(FirstOf(self), wanted);
    return 0;
}

// A null setter makes an attribute read-only, so assigning to it raises AttributeError.
PyGetSetDef barRangeAttributes[] = {
    {"start", GetStart, nullptr, ":rtype: float", nullptr},
    {"end", GetEnd, nullptr, ":rtype: float", nullptr},
    {"duration", GetDuration, nullptr, ":rtype: float", nullptr},
    {"notes", GetNotes, nullptr, ":rtype: sonabelle.NoteGroup", nullptr},
    {"first", GetFirst, SetFirst, ":rtype: int", nullptr},
    {"last", GetLast, SetLast, ":rtype: int", nullptr},
    {"key", GetKey, nullptr, ":rtype: sonabelle.Key", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

}  // namespace

void InitBarRangeType() {
    PyTypeObject& type = barRangeType;
    type = PyTypeObject{};
    // The fresh record has a reference count of zero, and a statically stored type needs one
    // reference of its own so that it is never released.
    Py_SET_REFCNT(reinterpret_cast<PyObject*>(&type), 1);
    type.tp_name = "sonabelle.BarRange";
    type.tp_base = IndexedRangeScriptType();
    type.tp_basicsize = sizeof(BarRangeScriptObject);
    // The collector flag obliges the type to supply traverse and to untrack its objects on
    // release. Without the base-type flag, scripts cannot derive classes from BarRange.
    type.tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC;
    type.tp_new = NewBarRange;
    type.tp_init = InitBarRange;
    type.tp_dealloc = DeallocBarRange;
    type.tp_traverse = TraverseBarRange;
    type.tp_clear = ClearBarRange;
    type.tp_iter = IterateBarRange;
    // The offset within the base struct is valid for the whole object because that struct sits at
    // its start.
    type.tp_weaklistoffset = offsetof(IndexedRangeScriptObject, weakList);
    type.tp_methods = barRangeMethods;
    type.tp_getset = barRangeAttributes;
    ScriptKindRow& row = ScriptTypeRow(ScriptKind::BarRange);
    row.type = &type;
    row.check = ResolveBarRangeObject;
    row.locate = LocateBarRange;
}

// The order of the tests matters: the type is confirmed before the owner field is read, the owner
// before the Rip check, and the Rip before its track record is used for the bar count.
bool ResolveBarRangeObject(PyObject* range) {
    if (range == nullptr) {
        RaiseInternalError(PyExc_RuntimeError, "BarRange not found (1)");
        return false;
    }
    if (!IsBarRange(range)) {
        RaiseInternalError(PyExc_RuntimeError, "BarRange not found (3)");
        return false;
    }
    if (OwnerOf(range) == nullptr) {
        RaiseInternalError(PyExc_RuntimeError, "BarRange not found (1)");
        return false;
    }
    if (!CheckRipObject(OwnerOf(range), true, "BarRange")) return false;
    const IndexedRangeScriptObject* bounds = RangeOf(range);
    // With 8 bars a last of 7 passes and 8 fails. A negative last is a special value, not an
    // index, so it is judged by IsIndexedRangeValid alone.
    if (!IsIndexedRangeValid(bounds->first, bounds->last, bounds->whole != 0) ||
        (bounds->last >= 0 && bounds->last >= RecordOf(range).barCount)) {
        RaiseInternalError(PyExc_RuntimeError, "BarRange not found (2)");
        return false;
    }
    return true;
}
