/*
 * Implements the script-side Bar, an object that holds a reference to its Rip and a zero-based bar
 * index and runs its methods on that Rip's track. Methods and attributes go through
 * ResolveBarObject first, because a bar can be deleted while a script still holds its object.
 * Edits then ask EnsureEditable or GuardCopyOrMove before they touch the track. A Bar is also
 * entered in its Rip's registry under its index, through a weak reference, so owner, index and
 * entry must change together. StretchBarRun and EnsureBarsExist take the track and indices as
 * arguments instead of reading them from a Bar.
 */
#include <Python.h>

#include "scripting/script_bar.h"

#include <algorithm>
#include <climits>
#include <memory>
#include <string>
#include <vector>

#include "document/bar_grid.h"
#include "document/bar_lines.h"
#include "document/note_list.h"
#include "document/rip_cuts.h"
#include "document/rip_list.h"
#include "document/track_store.h"
#include "editing/note_list_edits.h"
#include "editing/note_list_move_copy.h"
#include "editing/note_list_stretch.h"
#include "editing/range_grid.h"
#include "notes/note_split.h"
#include "scripting/edit_guard.h"
#include "scripting/script_argument_parsers.h"
#include "scripting/script_list_commands.h"
#include "scripting/script_module.h"
#include "scripting/script_note_group.h"
#include "scripting/script_note_lists.h"
#include "scripting/script_object_registry.h"
#include "scripting/script_objects.h"
#include "scripting/script_rip.h"

namespace {

constexpr const char* kBeatCountText = "'to' must be a sequence containing at least one value between 0.0 and 1.0";
constexpr const char* kBeatOrderText = "'to' must be a sequence containing increasing values between 0.0 and 1.0";

// InitBarType fills this in, so IsBar has no meaning before that has run.
PyTypeObject barType;

bool IsBar(PyObject* object) { return object != nullptr && PyObject_TypeCheck(object, &barType); }
// This helper and the ones below it read through the owner without checking it. The methods may
// use them because ResolveBarObject has passed; InitBar may once it has stored the owner.
RipScriptObject* OwnerOf(PyObject* self) { return RipObjectOf(HeadOf(self)->owner); }
uint32_t RipKeyOf(PyObject* self) { return OwnerOf(self)->ripKey; }
int32_t TrackOf(PyObject* self) { return OwnerOf(self)->track; }
int32_t IndexOf(PyObject* self) { return HeadOf(self)->index; }
const TrackRecord& RecordOf(PyObject* self) { return trackStore().records[TrackOf(self)]; }

PyObject* RaiseTooManyBars() {
    PyErr_Format(PyExc_RuntimeError, "The number of bars cannot be greater than %d", static_cast<int>(kMaxBars));
    return nullptr;
}

// The end of the Rip's last bar; 0 without bars.
double LastBarEnd(const TrackRecord& record) { return record.barCount > 0 ? BarLineOf(record, record.barCount) : 0.0; }

// --- Registration ------------------------------------------------------------

// Takes the Bar's own entry out of its Rip's bar registry under the key (an
// owned weak reference), or null when it has none there.
PyObject* TakeOwnEntry(PyObject* self, int32_t key) {
    ScriptObjectRegistry* registry = OwnerOf(self)->barObjects;
    if (registry == nullptr) return nullptr;
    // One key can hold several entries, since a script may make more than one object for the same
    // bar. All of them are taken out, the Bar's own is set aside and the rest go back. The caller
    // must then either file the returned reference under a new key or release it.
    std::vector<PyObject*> entries = TakeScriptObjectEntries(*registry, key);
    PyObject* own = nullptr;
    std::vector<PyObject*> others;
    for (PyObject* ref : entries) {
        // A reference whose Bar has died yields None, so it does not match and goes back with the
        // others.
        if (own == nullptr && PyWeakref_GetObject(ref) == self) {
            own = ref;
        } else {
            others.push_back(ref);
        }
    }
    PutScriptObjectEntries(*registry, key, others);
    return own;
}

// The Rip's bar count before a script's first bar change is remembered
// once per access period, so that the bars a script creates by naming them
// and leaves empty can be trimmed again at its end.
void RememberBarCount(int32_t track) {
    int32_t entry = -1;
    int32_t ripCut = -1;
    FindRipListItemOfTrack(track, &entry, &ripCut);
    // The hold covers the check, the choice and the write below, because `remembered` refers
    // directly into the list's entries.
    RipListLockHold hold;
    RipList& list = ripList();
    if (!list.IsValid(entry)) return;
    RipListEntry& item = list.entries[static_cast<size_t>(entry)];
    // A track that belongs to a cut of a Rip keeps its count with that cut, any other with the
    // list entry itself.
    int32_t& remembered = ripCut >= 0 && ripCut < item.RipCutCount()
                              ? item.ripCuts[static_cast<size_t>(ripCut)].rememberedBarCount
                              : item.rememberedBarCount;
    // -1 means that nothing is remembered yet. With 8 bars at the first change and 12 at the
    // second, 8 stays.
    if (remembered == -1) remembered = trackStore().records[track].barCount;
}

// --- Object life -----------------------------------------------------------

PyObject* NewBar(PyTypeObject* type, PyObject*, PyObject*) { return AllocScriptObject(type, "Bar"); }

int InitBar(PyObject* self, PyObject* args, PyObject* kwds) {
    ScriptObjectHead* head = HeadOf(self);
    // An owner alone is enough to refuse, so a Bar whose first __init__ failed after the owner was
    // stored cannot be initialised again. This keeps the owner reference from being overwritten
    // and the object from being registered twice.
    if (head->index != kItemNotSet || head->owner != nullptr) {
        PyErr_SetString(PyExc_TypeError, "Calling __init__() manually on a Bar is not supported");
        return -1;
    }
    static const char* keywords[] = {"rip", "index", "progress", nullptr};
    PyObject* rip = nullptr;
    unsigned int index = 0;
    double progress = kProgressNotSet;
    if (!PyArg_ParseTupleAndKeywords(args, kwds, "O!I|d:Bar", const_cast<char**>(keywords), RipScriptType(), &rip,
                                     &index, &progress)) {
        return -1;
    }
    if (!CheckRipObject(rip, true, "Bar")) return -1;
    // The owner goes in before the bar is checked, because RipKeyOf and TrackOf read through it.
    // If a later step fails before the index is stored, the object names no bar.
    head->owner = Py_NewRef(rip);
    // Compared unsigned: a negative number from a script arrives as a huge
    // one and is refused like any bar beyond the grid's limit.
    switch (EnsureBarsExist(RipKeyOf(self), TrackOf(self), index)) {
        case BarCreation::Exists:
            break;
        // EnsureEditable has already set the Python error, here as in the methods that return
        // straight after it.
        case BarCreation::Guarded:
            return -1;
        case BarCreation::TooMany:
        case BarCreation::Refused:
            RaiseCommandFailure(PyExc_RuntimeError, "Could not access Bar. There may be too many bars in the rip");
            return -1;
    }
    // The count is read afresh, as EnsureBarsExist may just have changed it; only an index that
    // lies inside the grid is stored.
    if (index >= static_cast<unsigned int>(trackStore().records[TrackOf(self)].barCount)) {
        RaiseCommandFailure(PyExc_RuntimeError, "Could not access Bar");
        return -1;
    }
    head->index = static_cast<int32_t>(index);
    head->progress = progress;
    // Registration comes last because the entry is filed under the index stored just above.
    return RegisterRipBarObject(rip, self) ? 0 : -1;
}

void DeallocBar(PyObject* self) {
    // The head is part of the object's own memory, so it has to be released before that memory is
    // freed.
    ReleaseScriptObjectHead(self);
    Py_TYPE(self)->tp_free(self);
}

PyObject* CompareBars(PyObject* a, PyObject* b, int op) {
    // With NotImplemented Python tries the other operand. After that == and != fall back to
    // identity, and an ordering such as < raises TypeError.
    if ((op != Py_EQ && op != Py_NE) || !IsBar(a) || !IsBar(b)) Py_RETURN_NOTIMPLEMENTED;
    if (!ResolveBarObject(a) || !ResolveBarObject(b)) return nullptr;
    const bool equal = IndexOf(a) == IndexOf(b) && RipKeyOf(a) == RipKeyOf(b);
    // Two separate objects are equal when they name the same index of the same Rip. For != on
    // different bars both sides of the inner comparison are false, which gives True.
    return PyBool_FromLong((op == Py_EQ) == equal ? 1 : 0);
}

bool CheckBarRow(PyObject* object) { return ResolveBarObject(object); }

// Raises nothing and checks only the type: a Bar whose index has been unset hands on kItemNotSet.
void LocateBar(PyObject* object, int32_t* track, int32_t* index) {
    const RipScriptObject* rip = IsBar(object) ? OwnerOf(object) : nullptr;
    *track = rip != nullptr ? rip->track : kItemNotSet;
    *index = IsBar(object) ? IndexOf(object) : kItemNotSet;
}

// --- Commands --------------------------------------------------------------

PyObject* DeleteMethod(PyObject* self, PyObject*) {
    if (!ResolveBarObject(self)) return nullptr;
    if (!EnsureEditable(RipKeyOf(self), -1, false, false)) return nullptr;
    // The bar edits take a first and a last index, both included, so a single Bar passes its own
    // index twice.
    if (!DeleteBars(TrackOf(self), IndexOf(self), IndexOf(self))) {
        return RaiseCommandFailure(PyExc_RuntimeError, "Bar could not be deleted");
    }
    Py_RETURN_NONE;
}

// The moved Bar leaves its old Rip's registry and is registered in the
// target's under the index it had before the move: the move has already
// detached it from the old grid.
bool Reown(PyObject* self, PyObject* rip, int32_t index) {
    // Both lookups go through the old owner and must therefore come before the owner is replaced.
    // The entry may sit under the index the object has now or under the one it had before the
    // move. Left in place, it would tie the Bar to a Rip that it no longer belongs to.
    if (PyObject* own = TakeOwnEntry(self, HeadOf(self)->index)) Py_DECREF(own);
    if (HeadOf(self)->index != index) {
        if (PyObject* own = TakeOwnEntry(self, index)) Py_DECREF(own);
    }
    // Py_SETREF stores the new owner before it releases the old one, so the field does not point
    // at a dying object while that release runs.
    Py_SETREF(HeadOf(self)->owner, Py_NewRef(rip));
    HeadOf(self)->index = index;
    return RegisterRipBarObject(rip, self);
}

PyObject* CopyOrMoveBar(PyObject* self, PyObject* args, PyObject* kwds, bool copy) {
    if (!ResolveBarObject(self)) return nullptr;
    BarTarget target;
    if (!ParseBarTarget(args, kwds, HeadOf(self)->owner, &target)) return nullptr;
    PyObject* ownRip = HeadOf(self)->owner;
    PyObject* targetRip = target.rip != nullptr ? target.rip : ownRip;
    // A copy grows the grid it lands in.
    const int32_t targetBars = trackStore().records[target.track].barCount;
    // A copy is refused when the target already has kMaxBars bars or the position reaches that
    // number. A move only needs a position that is a valid index, at most kMaxBars - 1.
    if (copy ? std::max(targetBars, target.bar) >= kMaxBars : target.bar > kMaxBars - 1) return RaiseTooManyBars();
    const uint32_t targetKey = RipObjectOf(targetRip)->ripKey;
    const bool otherTrack = target.track != TrackOf(self);
    if (!GuardCopyOrMove(RipKeyOf(self), targetKey, target.rip != nullptr, otherTrack, copy)) return nullptr;
    // Read before the edit, since a move to another Rip detaches the object from its index and
    // Reown still needs the old value.
    const int32_t index = IndexOf(self);
    if (!MoveCopyBars(TrackOf(self), index, index, target.bar, otherTrack ? target.track : -1, copy)) {
        return RaiseCommandFailure(PyExc_RuntimeError, copy ? "Bar could not be copied" : "Bar could not be moved");
    }
    // A copy answers with a new Bar, fetched through the target Rip's one-based `bar`: position 4
    // is asked for as number 5. A move answers with the same object, handed over to the target Rip
    // first when the track changed.
    if (copy) return PyObject_CallMethod(targetRip, "bar", "I", static_cast<unsigned int>(target.bar + 1));
    if (otherTrack && !Reown(self, targetRip, index)) return nullptr;
    return Py_NewRef(self);
}

PyObject* CopyToMethod(PyObject* self, PyObject* args, PyObject* kwds) { return CopyOrMoveBar(self, args, kwds, true); }
PyObject* MoveToMethod(PyObject* self, PyObject* args, PyObject* kwds) { return CopyOrMoveBar(self, args, kwds, false); }

PyObject* StretchMethod(PyObject* self, PyObject* args, PyObject* kwds) {
    if (!ResolveBarObject(self)) return nullptr;
    return StretchBarRun(self, args, kwds, RipKeyOf(self), TrackOf(self), IndexOf(self), IndexOf(self), "Bar");
}

PyObject* ReverseMethod(PyObject* self, PyObject*) {
    if (!ResolveBarObject(self)) return nullptr;
    if (!EnsureEditable(RipKeyOf(self), -1, true, false)) return nullptr;
    if (!ReverseBars(TrackOf(self), IndexOf(self), IndexOf(self))) {
        return RaiseCommandFailure(PyExc_RuntimeError, "Bar could not be reversed");
    }
    return Py_NewRef(self);
}

PyObject* PlayMethod(PyObject* self, PyObject*) {
    if (!ResolveBarObject(self)) return nullptr;
    PlayBars(TrackOf(self), IndexOf(self), IndexOf(self));
    return Py_NewRef(self);
}

PyObject* MixInMethod(PyObject* self, PyObject* args, PyObject* kwds) {
    if (!ResolveBarObject(self)) return nullptr;
    PyObject* notes = nullptr;
    if (!ParseNotesArg(args, kwds, &notes)) return nullptr;
    if (!EnsureEditable(RipKeyOf(self), -1, false, false)) return nullptr;
    const int32_t track = TrackOf(self);
    const int32_t i = IndexOf(self);
    // ParseNotesArg lets only a NoteGroup or a Note through, so whatever is not a group here is a
    // Note. For a group the answer is the key of a note list, which the new NoteGroup wraps; a
    // negative key means failure.
    if (IsScriptObjectOfKind(notes, ScriptKind::NoteGroup)) {
        const int32_t mixed = MixInAtBars(NoteGroupListKey(notes), track, i, i);
        if (mixed < 0) return RaiseCommandFailure(PyExc_RuntimeError, "NoteGroup could not be added to Bar");
        return NewNoteListOwner(ScriptKind::NoteGroup, HeadOf(self)->owner, mixed);
    }
    int32_t noteTrack = kItemNotSet;
    int32_t note = -1;
    // The type table's row supplies the source note's track and index. The Note returned in the
    // end belongs to this Bar's Rip, whichever track the source came from.
    ScriptTypeRow(ScriptKind::Note).locate(notes, &noteTrack, &note);
    const int32_t mixed = MixInNoteAtBar(noteTrack, static_cast<uint32_t>(note), track, i);
    if (mixed < 0) return RaiseCommandFailure(PyExc_RuntimeError, "Note could not be added to Bar");
    return MakeScriptObjectOfKind(ScriptKind::Note, "Oi", HeadOf(self)->owner, static_cast<int>(mixed));
}

// The fractions of `to`: at least one float, strictly increasing, each
// above 0 and below 1 (NaN is none of these). False with the error.
bool ParseBeatFractions(PyObject* to, std::vector<double>* fractions) {
    if (!PySequence_Check(to)) {
        PyErr_SetString(PyExc_TypeError, kBeatCountText);
        return false;
    }
    const Py_ssize_t count = PySequence_Size(to);
    // A script's own sequence class can raise from its length method; that error is left as it is.
    if (count < 0) return false;
    if (count == 0) {
        PyErr_SetString(PyExc_ValueError, kBeatCountText);
        return false;
    }
    double previous = 0.0;
    for (Py_ssize_t k = 0; k < count; ++k) {
        PyObject* item = PySequence_GetItem(to, k);
        if (item == nullptr) return false;
        const bool isFloat = PyFloat_Check(item);
        const double value = isFloat ? PyFloat_AsDouble(item) : 0.0;
        // PySequence_GetItem gives a new reference, so the value is read first and the item is
        // then released on one path for good and bad items alike.
        Py_DECREF(item);
        if (!isFloat) {
            PyErr_SetString(PyExc_TypeError, kBeatOrderText);
            return false;
        }
        // Written as a negation so that NaN fails too. `previous` starts at 0.0, so the test that
        // enforces the order also refuses 0.0: 0.25, 0.5 passes, while 0.5, 0.5 does not.
        if (!(value > previous && value < 1.0)) {
            PyErr_SetString(PyExc_ValueError, kBeatOrderText);
            return false;
        }
        fractions->push_back(value);
        previous = value;
    }
    return true;
}

// Moves the bar's evenly spaced beats to the given fractions of its length; n fractions make n + 1
// segments. For a bar from 10 to 12 seconds and `to` = [0.25], the notes are cut at 11, the first
// segment is stretched to 10 - 10.5 and the second to 10.5 - 12.
PyObject* MapBeatsMethod(PyObject* self, PyObject* args, PyObject* kwds) {
    if (!ResolveBarObject(self)) return nullptr;
    static const char* keywords[] = {"to", nullptr};
    PyObject* to = nullptr;
    if (!PyArg_ParseTupleAndKeywords(args, kwds, "O:map_beats", const_cast<char**>(keywords), &to)) return nullptr;
    std::vector<double> fractions;
    if (!ParseBeatFractions(to, &fractions)) return nullptr;
    if (!EnsureEditable(RipKeyOf(self), -1, true, false)) return nullptr;
    const int32_t track = TrackOf(self);
    const TrackRecord& record = RecordOf(self);
    const double start = BarLineOf(record, IndexOf(self));
    const double end = BarEndOf(record, IndexOf(self));
    const double duration = end - start;
    const size_t beats = fractions.size();
    // The bar cut at its evenly spaced beats; every segment's list is
    // deleted on every way out.
    std::vector<std::unique_ptr<TemporaryRangeList>> segments;
    double previousCut = start;
    // All segments are collected before any is stretched, because stretching moves notes and a
    // later time range would then pick up the wrong ones. The last round uses the bar's end itself
    // and splits nothing there.
    for (size_t k = 1; k <= beats + 1; ++k) {
        const double cut = k <= beats ? start + static_cast<double>(k) / static_cast<double>(beats + 1) * duration : end;
        if (k <= beats) SplitNotesAtTime(track, nullptr, static_cast<float>(cut));
        segments.push_back(
            std::make_unique<TemporaryRangeList>(track, static_cast<float>(previousCut), static_cast<float>(cut)));
        if (!segments.back()->Valid()) {
            return RaiseInternalError(PyExc_RuntimeError, "The was a problem mapping beats (2)");
        }
        previousCut = cut;
    }
    double newStart = start;
    // Each segment first gets its new start and then its new end, which becomes the start of the
    // next one, so the segments join without a gap. The increasing fractions keep them in order.
    for (size_t k = 0; k <= beats; ++k) {
        const double newEnd = k < beats ? start + fractions[k] * duration : end;
        const int32_t key = segments[k]->Key();
        if (!StretchNoteListToStart(key, false, static_cast<float>(newStart)) ||
            !StretchNoteListToEnd(key, false, static_cast<float>(newEnd)).done) {
            return RaiseInternalError(PyExc_RuntimeError, "The was a problem mapping beats (3)");
        }
        // Gives the list up as soon as its segment is done instead of at the end of the method.
        segments[k].reset();
        newStart = newEnd;
    }
    return Py_NewRef(self);
}

PyMethodDef barMethods[] = {
    {"delete", DeleteMethod, METH_NOARGS, ":rtype: None"},
    {"move_to", KeywordMethod(MoveToMethod), METH_VARARGS | METH_KEYWORDS,
     ":param bar:\n:type: int or None\n:param rip:\n:type: sonabelle.Rip or None\n:rtype: sonabelle.Bar"},
    {"copy_to", KeywordMethod(CopyToMethod), METH_VARARGS | METH_KEYWORDS,
     ":param bar:\n:type: int or None\n:param rip:\n:type: sonabelle.Rip or None\n:rtype: sonabelle.Bar"},
    {"stretch", KeywordMethod(StretchMethod), METH_VARARGS | METH_KEYWORDS,
     ":param start:\n:type: float or None\n:param end:\n:type: float or None\n:param duration:\n"
     ":type: float or None\n:rtype: sonabelle.Bar"},
    {"reverse", ReverseMethod, METH_NOARGS, ":rtype: sonabelle.Bar"},
    {"play", PlayMethod, METH_NOARGS, ":rtype: sonabelle.Bar"},
    {"mix_in", KeywordMethod(MixInMethod), METH_VARARGS | METH_KEYWORDS,
     ":param notes:\n:type: sonabelle.Note or sonabelle.NoteGroup\n:rtype: sonabelle.Note or sonabelle.NoteGroup"},
    {"map_beats", KeywordMethod(MapBeatsMethod), METH_VARARGS | METH_KEYWORDS, ":param list to:\n:rtype: sonabelle.Bar"},
    {nullptr, nullptr, 0, nullptr},
};

// --- Attributes ------------------------------------------------------------

PyObject* GetStart(PyObject* self, void*) {
    if (!ResolveBarObject(self)) return nullptr;
    return PyFloat_FromDouble(BarLineOf(RecordOf(self), IndexOf(self)));
}

PyObject* GetEnd(PyObject* self, void*) {
    if (!ResolveBarObject(self)) return nullptr;
    return PyFloat_FromDouble(BarEndOf(RecordOf(self), IndexOf(self)));
}

PyObject* GetDuration(PyObject* self, void*) {
    if (!ResolveBarObject(self)) return nullptr;
    const TrackRecord& record = RecordOf(self);
    // Both lines are taken as double before the subtraction.
    return PyFloat_FromDouble(double{BarEndOf(record, IndexOf(self))} - double{BarLineOf(record, IndexOf(self))});
}

PyObject* GetNotes(PyObject* self, void*) {
    if (!ResolveBarObject(self)) return nullptr;
    const TrackRecord& record = RecordOf(self);
    // Each read builds a new list from the bar's time range, and the NoteGroup returned wraps its
    // key.
    const int32_t key = NoteListFromTimeRange(TrackOf(self), false, BarLineOf(record, IndexOf(self)),
                                              BarEndOf(record, IndexOf(self)));
    if (key == -1) return RaiseCommandFailure(PyExc_RuntimeError, "Could not access the Bar's notes");
    return NewNoteListOwner(ScriptKind::NoteGroup, HeadOf(self)->owner, key);
}

PyObject* GetNumber(PyObject* self, void*) {
    if (!ResolveBarObject(self)) return nullptr;
    return PyLong_FromLong(IndexOf(self) + 1);
}

// Changes which bar the object names and leaves the Rip's own bars as they are.
int SetNumber(PyObject* self, PyObject* value, void*) {
    if (!ResolveBarObject(self)) return -1;
    if (value == nullptr) {
        PyErr_SetString(PyExc_AttributeError, "A Bar's number cannot be deleted");
        return -1;
    }
    if (!PyLong_Check(value)) {
        PyErr_SetString(PyExc_TypeError, "A Bar's number must be set to an integer number");
        return -1;
    }
    int overflow = 0;
    const long long wanted = PyLong_AsLongLongAndOverflow(value, &overflow);
    // -1 is also a value a script may pass, so only a pending error makes it a failure.
    if (wanted == -1 && PyErr_Occurred() != nullptr) return -1;
    const long long count = RecordOf(self).barCount;
    // Numbers out of range are clamped, not refused. In a Rip of 8 bars, 12 or an integer too
    // large for long long gives number 8 and index 7, while 0 or -3 gives number 1 and index 0.
    const long long number = overflow > 0 ? count : overflow < 0 ? 1 : std::clamp(wanted, 1LL, std::max(count, 1LL));
    const int32_t index = static_cast<int32_t>(number - 1);
    // The registry entry moves with the index, so that later bar edits
    // renumber the bar the object now names.
    PyObject* own = TakeOwnEntry(self, IndexOf(self));
    HeadOf(self)->index = index;
    // Having an entry in hand proves that the registry exists, so barObjects is dereferenced only
    // then.
    if (own != nullptr) RekeyScriptObject(*OwnerOf(self)->barObjects, own, index);
    return 0;
}

PyObject* GetProgress(PyObject* self, void*) {
    if (!ResolveBarObject(self)) return nullptr;
    // Progress is known only to a Bar that was given one when it was made; others raise instead of
    // answering with the marker value.
    if (HeadOf(self)->progress == kProgressNotSet) {
        PyErr_SetString(PyExc_RuntimeError, "Progress of Bar through a loop not available");
        return nullptr;
    }
    return PyFloat_FromDouble(HeadOf(self)->progress);
}

PyGetSetDef barAttributes[] = {
    {"start", GetStart, nullptr, ":rtype: float", nullptr},
    {"end", GetEnd, nullptr, ":rtype: float", nullptr},
    {"duration", GetDuration, nullptr, ":rtype: float", nullptr},
    {"notes", GetNotes, nullptr, ":rtype: sonabelle.NoteGroup", nullptr},
    {"number", GetNumber, SetNumber, ":rtype: int", nullptr},
    {"progress", GetProgress, nullptr, ":rtype: float", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

}  // namespace

void InitBarType() {
    PyTypeObject& type = barType;
    type = PyTypeObject{};
    // The reset above also wiped the reference count, and a static type needs one reference of its
    // own.
    Py_SET_REFCNT(reinterpret_cast<PyObject*>(&type), 1);
    type.tp_name = "sonabelle.Bar";
    type.tp_basicsize = sizeof(ScriptObjectHead);
    // Without the base-type flag, scripts cannot derive classes from Bar.
    type.tp_flags = Py_TPFLAGS_DEFAULT;
    type.tp_new = NewBar;
    type.tp_init = InitBar;
    type.tp_dealloc = DeallocBar;
    type.tp_richcompare = CompareBars;
    // Equality depends on an index that can change during the object's life, so Bars have no hash
    // and cannot be dictionary keys or set members.
    type.tp_hash = PyObject_HashNotImplemented;
    // The Rip's registry holds Bars through weak references, which Python allows only for types
    // that set this offset.
    type.tp_weaklistoffset = offsetof(ScriptObjectHead, weakList);
    type.tp_methods = barMethods;
    type.tp_getset = barAttributes;
    // The row lets shared code recognise, check and locate a Bar without knowing this file's
    // static type.
    ScriptKindRow& row = ScriptTypeRow(ScriptKind::Bar);
    row.type = &type;
    row.check = CheckBarRow;
    row.locate = LocateBar;
}

// Stretches the run from `first` to `last` and answers with `self`, the object the script called;
// `typeName` only words the errors. Bar passes one index twice. The caller must have resolved its
// object, as the indices are used unchecked.
PyObject* StretchBarRun(PyObject* self, PyObject* args, PyObject* kwds, uint32_t ripKey, int32_t track, int32_t first,
                        int32_t last, const char* typeName) {
    StretchSpan span;
    if (!ParseStretchSpan(args, kwds, &span)) return nullptr;
    const bool hasStart = span.start != kNumberNotGiven;
    const bool hasEnd = span.end != kNumberNotGiven;
    const bool hasDuration = span.duration != kNumberNotGiven;
    const TrackRecord& record = trackStore().records[track];
    const double start = BarLineOf(record, first);
    // The later material moves with the end: the Rip grows by the change.
    const double growth = LastBarEnd(record) - (double{BarEndOf(record, last)} - start);
    // `growth` is the length of everything outside the run. With a Rip ending at 60 seconds and a
    // run from 10 to 14 it is 56, so an end of 20 would make 20 - 10 + 56 = 66 seconds, and that
    // is held against the limit before anything is edited.
    if ((hasEnd && span.end - start + growth > kMaxScriptRipSeconds) ||
        (hasDuration && span.duration + growth > kMaxScriptRipSeconds)) {
        return RaiseRipTooLong();
    }
    if (!EnsureEditable(ripKey, -1, true, false)) return nullptr;
    const auto failed = [typeName](const char* what) {
        return RaiseCommandFailure(PyExc_RuntimeError, std::string(typeName) + " " + what + " could not be stretched");
    };
    // The start is applied first, then the end or the duration; ParseStretchSpan refuses those two
    // together, so at most two of these steps run.
    if (hasStart && !StretchBarsToStart(track, first, last, static_cast<float>(span.start))) return failed("start");
    if (hasEnd && !StretchBarsToEnd(track, first, last, static_cast<float>(span.end))) return failed("end");
    if (hasDuration && !StretchBarsToLength(track, first, last, static_cast<float>(span.duration))) {
        return failed("duration");
    }
    return Py_NewRef(self);
}

// Grows the Rip so that `lastIndex` exists: with 5 bars, index 7 asks for a count of 8. An index
// already in the grid returns at once without asking the guard, so merely reading a bar needs no
// permission to edit.
BarCreation EnsureBarsExist(uint32_t ripKey, int32_t track, uint32_t lastIndex) {
    if (lastIndex < static_cast<uint32_t>(trackStore().records[track].barCount)) return BarCreation::Exists;
    if (lastIndex >= static_cast<uint32_t>(kMaxBars)) return BarCreation::TooMany;
    if (!EnsureEditable(ripKey, -1, false, false)) return BarCreation::Guarded;
    // Has to come before SetBarCount, or the grown count would be the one remembered.
    RememberBarCount(track);
    return SetBarCount(track, lastIndex + 1, 0.0f) ? BarCreation::Exists : BarCreation::Refused;
}

// Confirms that the object still names a bar of its Rip, or sets the Python error and answers
// false. The order matters: the owner is tested before it is used, and the Rip is checked before
// its track picks a record.
bool ResolveBarObject(PyObject* bar) {
    if (!IsBar(bar) || HeadOf(bar)->owner == nullptr) {
        RaiseInternalError(PyExc_RuntimeError, "Bar not found (1)");
        return false;
    }
    if (!CheckRipObject(HeadOf(bar)->owner, true, "Bar")) return false;
    const int32_t index = HeadOf(bar)->index;
    // An unset index is the ordinary case of a bar that has gone, so it gets a message meant for
    // the script's author; the range test below covers an index that no longer fits the grid.
    if (index == kItemNotSet) {
        PyErr_SetString(PyExc_RuntimeError, "Bar not found - has it been deleted?");
        return false;
    }
    if (index < 0 || index >= trackStore().records[OwnerOf(bar)->track].barCount) {
        RaiseInternalError(PyExc_RuntimeError, "Bar not found (2)");
        return false;
    }
    return true;
}
