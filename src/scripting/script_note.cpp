/*
 * Makes a note of a Rip usable from Python as a `Note`: its type record, object life, methods and
 * attributes. The object does not hold the note's data, only its owner Rip and an index there, so
 * a method or attribute first goes through ResolveNoteObject and then reaches the record through
 * SlotOf. Edits of time, pitch, level and panning also ask EnsureEditable before they change the
 * record in place. The value objects and the `slices` range are made on demand and cached in the
 * Note. InitNoteType fills the type record and its row in the kind table, and must run before a
 * Note can be made.
 */
#include "scripting/script_note.h"
#include "scripting/script_objects.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <string>

#include "document/harmonic_record.h"
#include "document/bar_lines.h"
#include "document/level_helpers.h"
#include "document/note_accessors.h"
#include "document/note_list.h"
#include "document/note_record.h"
#include "document/note_table.h"
#include "document/track_store.h"
#include "editing/note_edit_scope.h"
#include "editing/note_list_move_copy.h"
#include "editing/note_reverse.h"
#include "editing/phase_continuity.h"
#include "editing/remembered_notes.h"
#include "interaction/drag_note_pitch.h"
#include "notes/instrument_catalogue.h"
#include "notes/note_measures.h"
#include "notes/note_rows.h"
#include "notes/note_split.h"
#include "notes/track_instruments.h"
#include "scripting/edit_guard.h"
#include "scripting/script_argument_parsers.h"
#include "scripting/script_attributes.h"
#include "scripting/script_indexed_range.h"
#include "scripting/script_module.h"
#include "scripting/script_note_data.h"
#include "scripting/script_rip.h"
#include "scripting/script_runtime.h"
#include "scripting/script_text.h"
#include "scripting/script_value_objects.h"
#include "shell/script_lock.h"

namespace {

// The program-wide bounds of a formant frequency, in Hz.
constexpr float kLowestFormant = 33.0f;
constexpr float kHighestFormant = 2217.0f;
// The stored amplitude that scripts see as 1.0: InternalVolumeMethod divides by it and SetVolume
// multiplies by it. It is also the cap for the amplitudes written here.
constexpr double kFullLevel = 32767.0;
constexpr float kWidestPanAngle = 45.0f;
// The program-wide pitch range of a note, as MIDI numbers.
constexpr double kLowestPitch = 24.0;
// SetPitch clamps to this range instead of refusing the value: a MIDI number of 120 is taken as
// 97.
constexpr double kHighestPitch = 97.0;
// Longest instrument name, in UTF-16 units.
constexpr size_t kInstrumentNameUnits = 127;
// The longest a Rip and a note may last, in seconds, and the most notes a
// Rip holds: beyond them frame numbers and note times stop being meaningful.
constexpr double kMaxRipSeconds = 360000.0;
constexpr double kMaxNoteSeconds = 30.0;
// A Rip that holds exactly this many notes refuses another copy, since copy_to tests the count
// before the new note joins it.
constexpr int32_t kMaxRipNotes = 100000;

// InitNoteType fills this record in place, so the address that NoteScriptType gives out stays the
// same before and after.
PyTypeObject noteScriptType;

NoteScriptObject* NoteOf(PyObject* self) { return reinterpret_cast<NoteScriptObject*>(self); }
// This and the two helpers below follow the owner pointer without a test, so they are meant for
// resolved objects: a deleted Note has a null owner.
RipScriptObject* OwnerOf(PyObject* self) { return RipObjectOf(HeadOf(self)->owner); }
int32_t TrackOf(PyObject* self) { return OwnerOf(self)->track; }
uint32_t RipKeyOf(PyObject* self) { return OwnerOf(self)->ripKey; }

// The note of a resolved object.
NoteRecord& SlotOf(PyObject* self) {
    // A reference into the track's note array, meant for short use: callers fetch it again after
    // calls such as DragNotePitch or ExtendNoteByFrames instead of holding on to it.
    return trackStore().records[TrackOf(self)].noteArrays[0].notes[HeadOf(self)->index];
}

// The result is null in each case, so a caller can return it directly as its own failure.
PyObject* RaiseLimit(PyObject* type, const char* format, int limit) {
    PyErr_Format(type, format, limit);
    return nullptr;
}

// The number in the message comes from the constant that the checks use, so the two cannot drift
// apart.
PyObject* RaiseRipTooLong() {
    return RaiseLimit(PyExc_RuntimeError, "The Rip duration cannot be longer than %d seconds",
                      static_cast<int>(kMaxRipSeconds));
}

PyObject* RaiseNoteTooLong() {
    return RaiseLimit(PyExc_RuntimeError, "Notes cannot be longer than %d seconds", static_cast<int>(kMaxNoteSeconds));
}

// Calls the type as a script would, so the new object goes through its own argument parsing. The
// type is read from the kind's row at the moment of the call, and the arguments must match the
// format: "Oi" takes an object and an int. Gives a new reference, or null with the error.
PyObject* MakeOfKind(ScriptKind kind, const char* format, auto... arguments) {
    return PyObject_CallFunction(reinterpret_cast<PyObject*>(ScriptTypeRow(kind).type), format, arguments...);
}

// The text of a resolution error: the plain form, or with the calling
// type's name the "<name> is from a missing Note" form.
std::string MissingText(const char* name, const char* detail) {
    // The detail keeps the failures apart: the name "Slice" with " (2)" gives "Slice is from a
    // missing Note (2)", and a null name gives "Note not found (2)".
    return name != nullptr ? std::string(name) + " is from a missing Note" + detail
                           : std::string("Note not found") + detail;
}

// Slice_range and slice_at divide by this only after testing that it is above 0.
double UsableSecondsPerFrame(PyObject* self) { return UsableNoteSecondsPerFrame(SlotOf(self), TrackOf(self)); }

// --- Object life ---------------------------------------------------------

bool HasAnyPart(const NoteScriptObject* note) {
    // A fresh object from NewNote has none of these parts, so finding one shows that InitNote has
    // already run on it.
    return note->head.owner != nullptr || note->head.index != kItemNotSet || note->pitch != nullptr ||
           note->formantPitch != nullptr || note->volume != nullptr || note->panning != nullptr ||
           note->slices != nullptr;
}

PyObject* NewNote(PyTypeObject* type, PyObject*, PyObject*) { return AllocScriptObject(type, "Note"); }

// The index is 0-based and is not compared with the Rip's note count here; ResolveNoteObject does
// that at each use. Without `progress` the field stays kProgressNotSet, which GetProgress turns
// into an error.
int InitNote(PyObject* self, PyObject* args, PyObject* kwds) {
    NoteScriptObject* note = NoteOf(self);
    // Python lets a script call __init__ again on a live object. A second run would overwrite the
    // owner reference and both lists without releasing them, so it is refused.
    if (HasAnyPart(note)) {
        PyErr_SetString(PyExc_TypeError, "Calling __init__() manually on a Note is not supported");
        return -1;
    }
    static const char* keywords[] = {"rip", "index", "progress", nullptr};
    PyObject* rip = nullptr;
    int index = 0;
    double progress = kProgressNotSet;
    if (!PyArg_ParseTupleAndKeywords(args, kwds, "O!i|d:Note", const_cast<char**>(keywords), RipScriptType(), &rip,
                                     &index, &progress)) {
        return -1;
    }
    if (index < 0) {
        RaiseInternalError(PyExc_ValueError, "Note index must be 0 or higher");
        return -1;
    }
    if (!CheckRipObject(rip, true, "Note")) return -1;
    note->head.owner = Py_NewRef(rip);
    note->head.index = index;
    note->head.progress = progress;
    // Both lists belong to this object; DeallocNote deletes them.
    note->sliceObjects = new ScriptObjectRegistry;
    note->sliceRanges = new RangeObjectList;
    // Registration comes last, when owner and index are in place. The Rip's registry is what marks
    // this object gone when its note is deleted and keeps its index right when notes shift.
    return RegisterRipNoteObject(rip, self) ? 0 : -1;
}

// Each object reported here is also released in ClearNote. The two must stay matched, as the
// collector finds a reference cycle through the one and breaks it through the other.
int TraverseNote(PyObject* self, visitproc visit, void* arg) {
    NoteScriptObject* note = NoteOf(self);
    Py_VISIT(note->slices);
    Py_VISIT(note->pitch);
    Py_VISIT(note->formantPitch);
    Py_VISIT(note->volume);
    Py_VISIT(note->panning);
    return 0;
}

// Py_CLEAR sets the field to null before it drops the reference, since dropping it can run Python
// code that comes back to this Note. DeallocNote calls this too, so a field may already be null.
int ClearNote(PyObject* self) {
    NoteScriptObject* note = NoteOf(self);
    Py_CLEAR(note->slices);
    Py_CLEAR(note->pitch);
    Py_CLEAR(note->formantPitch);
    Py_CLEAR(note->volume);
    Py_CLEAR(note->panning);
    return 0;
}

void DeallocNote(PyObject* self) {
    // Untracking comes first: releasing the parts can start a collection, which must not traverse
    // a half-dismantled object. The memory itself is given back last, by tp_free.
    PyObject_GC_UnTrack(self);
    NoteScriptObject* note = NoteOf(self);
    ReleaseScriptObjectHead(self);
    delete note->sliceObjects;
    delete note->sliceRanges;
    note->sliceObjects = nullptr;
    note->sliceRanges = nullptr;
    ClearNote(self);
    Py_TYPE(self)->tp_free(self);
}

bool IsNote(PyObject* object) { return object != nullptr && PyObject_TypeCheck(object, &noteScriptType); }

// Two objects are equal when they stand for the same note, that is the same index in Rips with the
// same key, so separate Python objects can compare equal. Ordering and other types answer
// NotImplemented, which leaves the outcome to Python. A deleted Note on either side raises its
// error instead of comparing unequal.
PyObject* CompareNotes(PyObject* a, PyObject* b, int op) {
    if ((op != Py_EQ && op != Py_NE) || !IsNote(a) || !IsNote(b)) Py_RETURN_NOTIMPLEMENTED;
    if (!ResolveNoteObject(a, nullptr) || !ResolveNoteObject(b, nullptr)) return nullptr;
    const bool equal = HeadOf(a)->index == HeadOf(b)->index && RipKeyOf(a) == RipKeyOf(b);
    // One expression serves both operators: for != on two different notes it compares false with
    // false, which gives True.
    return PyBool_FromLong((op == Py_EQ) == equal ? 1 : 0);
}

// `if note:` asks whether the note still exists. The error from resolving is dropped, because here
// a missing note is an answer and not a failure.
int NoteTruth(PyObject* self) {
    const bool found = ResolveNoteObject(self, nullptr);
    PyErr_Clear();
    return found ? 1 : 0;
}

bool CheckNoteRow(PyObject* object) { return ResolveNoteObject(object, nullptr); }

// Reads what the object holds without resolving it, so the result does not prove that the note
// still exists. An object that is not a Note gives kItemNotSet twice.
void LocateNote(PyObject* object, int32_t* track, int32_t* index) {
    const RipScriptObject* rip = IsNote(object) ? OwnerOf(object) : nullptr;
    *track = rip != nullptr ? rip->track : kItemNotSet;
    *index = IsNote(object) ? HeadOf(object)->index : kItemNotSet;
}

// --- User attributes -----------------------------------------------------------

// The resolved note's attribute dictionary, made when it has none (a
// borrowed reference); null with an error.
PyObject* AttributeDictionary(PyObject* self) {
    // The dictionary hangs on the note record and not on the Python object, so two Note objects
    // for the same note share their user attributes, and these outlast either object.
    if (!ResolveNoteObject(self, nullptr)) return nullptr;
    NoteRecord& slot = SlotOf(self);
    if (slot.scriptObject.Get() == nullptr) {
        PyObject* made = PyDict_New();
        if (made == nullptr) return nullptr;
        // The slot takes over the reference that PyDict_New returned, so it is not released here.
        slot.scriptObject.Reset(made);
    }
    return static_cast<PyObject*>(slot.scriptObject.Get());
}

// Python calls this for each name looked up on a Note, methods included, so even fetching
// `note.play` raises the not-found error once the note is gone.
PyObject* GetNoteAttribute(PyObject* self, PyObject* name) {
    PyObject* attributes = AttributeDictionary(self);
    if (attributes == nullptr) return nullptr;
    return ScriptGetAttr(self, name, attributes, "note");
}

int SetNoteAttribute(PyObject* self, PyObject* name, PyObject* value) {
    PyObject* attributes = AttributeDictionary(self);
    if (attributes == nullptr) return -1;
    // A null value means `del`. Names that the type itself defines, such as `start` or a method,
    // are refused here, while other names go on to ScriptSetAttr. The string test comes before the
    // type lookup because the lookup needs a str.
    if (value == nullptr && PyUnicode_Check(name) && _PyType_Lookup(Py_TYPE(self), name) != nullptr) {
        PyErr_Format(PyExc_AttributeError, "A Note's %U cannot be deleted", name);
        return -1;
    }
    return ScriptSetAttr(self, name, value, attributes, "note");
}

// --- Value loops ---------------------------------------------------------------

// Every amplitude of every harmonic, layer and frame through f.
template <typename Change>
void ForEachAmplitude(HarmonicRecord& record, Change change) {
    const int32_t frames = HarmonicFrameCount(record);
    for (int32_t h = 0; h < record.harmonicCount; ++h) {
        const HarmonicLayers* layers = record.harmonics[h];
        // A harmonic may have no layers or no amplitudes; it is skipped and the others still go
        // through.
        if (layers == nullptr || layers->amplitudes == nullptr) continue;
        // One array holds the values of all the harmonic's layers: 3 layers of 200 frames make 600
        // values. The product is taken in 64 bits so that large counts cannot overflow it.
        const int64_t values = int64_t{record.layerCounts[h]} * frames;
        for (int64_t i = 0; i < values; ++i) layers->amplitudes[i] = change(layers->amplitudes[i]);
    }
}

uint16_t ScaledAmplitude(uint16_t amplitude, double factor) {
    // Adding 0.5 makes the cut to an integer round to the nearest: 1001 at factor 0.5 gives 500.5
    // + 0.5 = 501. The cap makes a strong gain stop at 32767 instead of wrapping round in 16 bits.
    // The factor must be 0 or more, as the result is unsigned.
    return static_cast<uint16_t>(std::min(amplitude * factor + 0.5, kFullLevel));
}

// --- Methods ---------------------------------------------------------------------

PyObject* DeleteMethod(PyObject* self, PyObject*) {
    if (!ResolveNoteObject(self, nullptr)) return nullptr;
    if (!EnsureEditable(RipKeyOf(self), HeadOf(self)->index, false, false)) return nullptr;
    // The Rip's registry marks every object of the note gone, this one too.
    DeleteNote(static_cast<uint32_t>(HeadOf(self)->index), TrackOf(self), kNoRipKey, false);
    // With the index unset, later use of this object ends in the "has it been deleted?" error.
    // ResolveNoteObject tests the index before it looks at the owner, which is why the owner can
    // be null from here on.
    HeadOf(self)->index = kItemNotSet;
    Py_CLEAR(HeadOf(self)->owner);
    NoteScriptObject* note = NoteOf(self);
    // The note is gone whatever the value objects answer; the first error
    // of theirs is the call's.
    if (!DropValueObjects(self, {&note->pitch, &note->formantPitch, &note->volume, &note->panning})) return nullptr;
    Py_RETURN_NONE;
}

// Returns the Note itself, as the other methods without a result of their own do, so that a script
// can chain calls such as note.reverse().play().
PyObject* PlayMethod(PyObject* self, PyObject*) {
    if (!ResolveNoteObject(self, nullptr)) return nullptr;
    PlayNote(TrackOf(self), static_cast<uint32_t>(HeadOf(self)->index));
    return Py_NewRef(self);
}

PyObject* ReverseMethod(PyObject* self, PyObject*) {
    if (!ResolveNoteObject(self, nullptr)) return nullptr;
    if (!EnsureEditable(RipKeyOf(self), HeadOf(self)->index, true, false)) return nullptr;
    ReverseNoteFrames(static_cast<uint32_t>(HeadOf(self)->index), 0, -1, nullptr, TrackOf(self), true);
    return Py_NewRef(self);
}

// The note's script dictionary (a new reference, or null) so that a move
// into another track, which copies the record without it, can hand it on.
PyObject* TakeAttributeReference(const NoteRecord& slot) {
    return Py_XNewRef(static_cast<PyObject*>(slot.scriptObject.Get()));
}

// The Note follows its note into another Rip: the new owner's registry
// keeps its index from now on. The old registry has already marked it gone.
bool Reown(PyObject* self, PyObject* rip, int32_t index) {
    // Py_SETREF stores the new owner before it releases the old one, so the object does not point
    // at a freed Rip in between. Owner and index are set before registering, in the same order as
    // in InitNote.
    Py_SETREF(HeadOf(self)->owner, Py_NewRef(rip));
    HeadOf(self)->index = index;
    return RegisterRipNoteObject(rip, self);
}

// The shared body of copy_to and move_to. The limits and the permission for each Rip that changes
// are tested first and the notes are touched only afterwards, so a refused call leaves them in
// place. A copy returns a new Note, a move returns this one.
PyObject* CopyOrMoveNote(PyObject* self, PyObject* args, PyObject* kwds, bool copy) {
    if (!ResolveNoteObject(self, nullptr)) return nullptr;
    TimeTarget target;
    if (!ParseTimeTarget(args, kwds, HeadOf(self)->owner, AbsentTime::NotGiven, &target)) return nullptr;
    const int32_t track = TrackOf(self);
    const int32_t index = HeadOf(self)->index;
    const NoteRecord& slot = SlotOf(self);
    // Without a time the note keeps its start, so copy_to(rip=other) puts the copy at the same
    // time in the other Rip.
    const double time = target.time == kNumberNotGiven ? double{slot.start} : target.time;
    // The copy lands in the target, so the target's count is what may be full.
    if (copy && trackStore().records[target.track].noteArrays[0].count >= kMaxRipNotes) {
        return RaiseLimit(PyExc_ValueError, "It is not possible to have more than %d notes in a Rip", kMaxRipNotes);
    }
    // The left side is where the note would end: one from 10 to 12 s placed at 359999 would end at
    // 360001, past the limit of 360000.
    if (double{slot.end} + time - double{slot.start} > kMaxRipSeconds) return RaiseRipTooLong();
    PyObject* targetRip = target.rip != nullptr ? target.rip : HeadOf(self)->owner;
    const uint32_t targetKey = RipObjectOf(targetRip)->ripKey;
    const bool otherTrack = target.track != track;
    if (copy) {
        // A copy changes only the Rip it lands in, so only that one is asked, with -1 in place of
        // a note index. A move changes the source note and, when it goes to another track, the
        // target as well, so both must agree.
        if (!EnsureEditable(target.rip != nullptr ? targetKey : RipKeyOf(self), -1, target.rip == nullptr, false)) {
            return nullptr;
        }
    } else if (!EnsureEditable(RipKeyOf(self), index, true, false) ||
               (otherTrack && !EnsureEditable(targetKey, -1, false, false))) {
        return nullptr;
    }
    // Taken before the move, while the slot still belongs to this note. From here on each path
    // must hand the reference on or release it.
    PyObject* attributes = !copy && otherTrack ? TakeAttributeReference(SlotOf(self)) : nullptr;
    // The answer is the note's index in the target track, which can differ from the old one; a
    // negative one means that nothing was placed.
    const int32_t placed = MoveCopyNote(track, static_cast<uint32_t>(index), otherTrack ? target.track : -1, copy,
                                        static_cast<float>(time));
    if (placed < 0) {
        Py_XDECREF(attributes);
        if (copy) return RaisePlain(PyExc_RuntimeError, "Note could not be copied");
        return RaiseInternalError(PyExc_RuntimeError, "Note could not be moved");
    }
    NoteRecord& placedSlot = trackStore().records[target.track].noteArrays[0].notes[placed];
    // The note may now end after the last bar line, so the bar lines of the target are carried on
    // to its end.
    ExtendBarLines(target.track, placedSlot.end);
    if (copy) return MakeOfKind(ScriptKind::Note, "Oi", targetRip, placed);
    if (attributes != nullptr) {
        // The slot takes over the reference.
        if (placedSlot.scriptObject.Get() == nullptr) {
            placedSlot.scriptObject.Reset(attributes);
        } else {
            // The placed slot already has a dictionary, which stays; the reference taken for the
            // move is given back.
            Py_DECREF(attributes);
        }
    }
    // Within one Rip the object stays registered and the registry keeps its index, so only a
    // change of Rip calls for a new owner.
    if (otherTrack && targetRip != HeadOf(self)->owner && !Reown(self, targetRip, placed)) return nullptr;
    return Py_NewRef(self);
}

PyObject* CopyToMethod(PyObject* self, PyObject* args, PyObject* kwds) { return CopyOrMoveNote(self, args, kwds, true); }
PyObject* MoveToMethod(PyObject* self, PyObject* args, PyObject* kwds) { return CopyOrMoveNote(self, args, kwds, false); }

PyObject* StretchMethod(PyObject* self, PyObject* args, PyObject* kwds) {
    if (!ResolveNoteObject(self, nullptr)) return nullptr;
    StretchSpan span;
    if (!ParseStretchSpan(args, kwds, &span)) return nullptr;
    const bool hasStart = span.start != kNumberNotGiven;
    const bool hasEnd = span.end != kNumberNotGiven;
    const bool hasDuration = span.duration != kNumberNotGiven;
    // A duration is counted from the current start: a start of 10 with a duration of 359995 would
    // end at 360005 and is refused.
    if ((hasEnd && span.end > kMaxRipSeconds) ||
        (hasDuration && span.duration + double{SlotOf(self).start} > kMaxRipSeconds)) {
        return RaiseRipTooLong();
    }
    const int32_t track = TrackOf(self);
    const int32_t index = HeadOf(self)->index;
    if (!EnsureEditable(RipKeyOf(self), index, true, false)) return nullptr;
    NoteRecord& slot = SlotOf(self);
    NoteRecord before;
    // The note is copied before its times change, because RephaseFromPreviousNote is handed the
    // earlier record and analysis beside the changed note. If the copy fails, nothing has been
    // changed yet.
    if (!CopyNoteRecord(slot, before, false)) return RaiseInternalError(PyExc_MemoryError, "Note could not be stretched");
    const double frame = trackStore().records[track].secondsPerFrame;
    // The note keeps at least one frame: with its end at 5.0 and frames of 0.01 s, a start of 7
    // becomes 4.99. A negative start becomes 0.
    if (hasStart) slot.start = static_cast<float>(std::max(0.0, std::min(span.start, double{slot.end} - frame)));
    // Runs after the start has been set, so when both are given the end is held at least one frame
    // after the new start and not after the old one.
    if (hasEnd) slot.end = static_cast<float>(std::max(span.end, double{slot.start} + frame));
    if (hasDuration) slot.end = static_cast<float>(double{slot.start} + std::max(frame, span.duration));
    RephaseFromPreviousNote(static_cast<uint32_t>(index), false, before.analysis.get(), &before, true, track, true,
                            nullptr, -1);
    ExtendBarLines(track, SlotOf(self).end);
    return Py_NewRef(self);
}

PyObject* InsertSlicesMethod(PyObject* self, PyObject* args, PyObject* kwds) {
    if (!ResolveNoteObject(self, nullptr)) return nullptr;
    static const char* keywords[] = {"duration", "at", nullptr};
    double duration = 0.0;
    double at = kNumberNotGiven;
    if (!PyArg_ParseTupleAndKeywords(args, kwds, "d|d:insert_slices", const_cast<char**>(keywords), &duration, &at)) {
        return nullptr;
    }
    // NaN would slip through the comparisons below, since each of them is false for it, so
    // non-finite numbers are turned away first.
    if (!CheckFiniteNumber(duration, "duration") || !CheckFiniteNumber(at, "at")) return nullptr;
    const bool hasAt = at != kNumberNotGiven;
    if (duration <= 0.0) return RaisePlain(PyExc_ValueError, "'duration' must be greater than zero");
    if (hasAt && at < 0.0) return RaisePlain(PyExc_ValueError, "'at' must not be less than zero");
    const int32_t track = TrackOf(self);
    const NoteRecord& slot = SlotOf(self);
    if (duration + (double{slot.end} - double{slot.start}) > kMaxNoteSeconds) return RaiseNoteTooLong();
    // An insertion point past the note's end fills the gap with frames too:
    // the note's end after the insertion is what must stay within bounds.
    const int32_t frames = HarmonicFrameCount(*slot.analysis);
    // The insertion point is a 0-based frame; without `at` it is the frame count, which puts the
    // new slices after the last one.
    const int32_t frame = hasAt ? SecondsToNoteFrames(slot, track, at) : frames;
    // A duration shorter than a slice still inserts one.
    const int32_t count = std::max(1, SecondsToNoteFrames(slot, track, duration));
    // For a note of 100 frames and 20 new ones, inserting at frame 40 gives 100 + 20 = 120, while
    // inserting at frame 150 gives 150 + 20 = 170. The sum is made in double, so large frame
    // numbers cannot overflow it.
    const double framesAfter = static_cast<double>(std::max(frame, frames)) + static_cast<double>(count);
    if (framesAfter * UsableSecondsPerFrame(self) > kMaxNoteSeconds) return RaiseNoteTooLong();
    const int32_t index = HeadOf(self)->index;
    if (!EnsureEditable(RipKeyOf(self), index, true, false)) return nullptr;
    NoteRecord& edited = SlotOf(self);
    if (ExtendNoteByFrames(edited, frame, count, false, track, RipKeyOf(self), static_cast<uint32_t>(index)) < count) {
        return RaisePlain(PyExc_RuntimeError, "Could not insert slices into Note");
    }
    ExtendBarLines(track, SlotOf(self).end);
    // The range covers just the inserted slices, with both ends included: 20 slices at frame 100
    // give 100 to 119.
    return MakeOfKind(ScriptKind::SliceRange, "Oii", self, frame, frame + count - 1);
}

PyObject* AdjustPitchMethod(PyObject* self, PyObject* args, PyObject* kwds) {
    if (!ResolveNoteObject(self, nullptr)) return nullptr;
    static const char* keywords[] = {"by", "update_formants", nullptr};
    double by = kNumberNotGiven;
    int updateFormants = 0;
    if (!PyArg_ParseTupleAndKeywords(args, kwds, "d|p:adjust_pitch", const_cast<char**>(keywords), &by,
                                     &updateFormants)) {
        return nullptr;
    }
    if (by == kNumberNotGiven) return RaisePlain(PyExc_TypeError, "'by' must be supplied");
    if (!CheckFiniteNumber(by, "by")) return nullptr;
    const int32_t index = HeadOf(self)->index;
    if (!EnsureEditable(RipKeyOf(self), index, true, false)) return nullptr;
    const float before = SlotOf(self).pitch;
    DragNotePitch(TrackOf(self), static_cast<uint32_t>(index), false, false, false, false, static_cast<float>(by), true,
                  false, false, -1, -1, true, false);
    // The formant curve follows by the shift the drag really applied (none
    // when it refused), not by the shift asked for.
    const float shift = SlotOf(self).pitch - before;
    // If the pitch went from 60 to 61.5, the shift is 1.5 and ShiftOriginalPitch is given -1.5,
    // whatever `by` was.
    if (updateFormants != 0 && shift != 0.0f) ShiftOriginalPitch(SlotOf(self).analysis.get(), -shift);
    return Py_NewRef(self);
}

PyObject* SliceMethod(PyObject* self, PyObject* args, PyObject* kwds) {
    if (!ResolveNoteObject(self, nullptr)) return nullptr;
    static const char* keywords[] = {"position", nullptr};
    unsigned int position = 0;
    if (!PyArg_ParseTupleAndKeywords(args, kwds, "I:slice", const_cast<char**>(keywords), &position)) return nullptr;
    // Positions count from 1 for scripts, while a Slice is made with an index from 0. Zero is
    // caught before the subtraction, which would wrap an unsigned 0 round to the largest value.
    if (position == 0) return RaisePlain(PyExc_ValueError, "'position' must be at least 1");
    // The "I" format does no overflow check, so a script's -1 arrives as 4294967295 and is refused
    // here. Without this test the cast to int could give a negative index.
    if (position - 1 > static_cast<unsigned int>(INT_MAX)) {
        return RaisePlain(PyExc_ValueError, "'position' is too large");
    }
    return MakeOfKind(ScriptKind::Slice, "Oi", self, static_cast<int>(position - 1));
}

// Reads the `harmonics` sequence of slice_range into the range's mask,
// giving the note each multiple it lacks. False with the error.
bool ApplyHarmonicList(PyObject* self, PyObject* range, PyObject* harmonics) {
    static const char* kNotIntegers = "'harmonics' must be a sequence containing int values";
    PyObject* items = PySequence_Fast(harmonics, kNotIntegers);
    if (items == nullptr) return false;
    // The row may hold no mask accessor. The list is then still checked and its harmonics are
    // still made; only the mask is not written.
    uint8_t* (*maskOf)(PyObject*) = ScriptTypeRow(ScriptKind::SliceRange).harmonicMask;
    uint8_t* mask = maskOf != nullptr ? maskOf(range) : nullptr;
    // The mask is cleared first, so the list names what stays: [1, 3] sets bytes 0 and 2, and an
    // empty list keeps no harmonic.
    if (mask != nullptr) std::fill_n(mask, kMaxHarmonics, uint8_t{0});
    bool accepted = true;
    for (Py_ssize_t i = 0; accepted && i < PySequence_Fast_GET_SIZE(items); ++i) {
        PyObject* item = PySequence_Fast_GET_ITEM(items, i);
        if (!PyLong_Check(item)) {
            PyErr_SetString(PyExc_TypeError, kNotIntegers);
            accepted = false;
            break;
        }
        // An int too large for a long raises nothing here but sets the overflow sign. It is mapped
        // to the matching end of the range, so 10**30 gets the "greater than" message and -10**30
        // the "at least 1" one.
        int overflow = 0;
        const long value = PyLong_AsLongAndOverflow(item, &overflow);
        const long multiple = overflow > 0 ? LONG_MAX : overflow < 0 ? LONG_MIN : value;
        if (multiple < 1) {
            PyErr_SetString(PyExc_ValueError, "harmonic multiple must be at least 1");
            accepted = false;
        } else if (multiple > kMaxHarmonics) {
            PyErr_Format(PyExc_ValueError, "harmonic multiple must not be greater than %d", kMaxHarmonics);
            accepted = false;
        } else {
            if (mask != nullptr) mask[multiple - 1] = 1;
            // Multiples count from 1 and harmonic indexes from 0. If the harmonic cannot be made,
            // the loop ends and the call fails.
            accepted = EnsureHarmonicExists(static_cast<int32_t>(multiple - 1), self, false) == 0;
        }
    }
    Py_DECREF(items);
    return accepted;
}

PyObject* SliceRangeMethod(PyObject* self, PyObject* args, PyObject* kwds) {
    if (!ResolveNoteObject(self, nullptr)) return nullptr;
    static const char* keywords[] = {"start", "end", "harmonics", nullptr};
    double start = kNumberNotGiven;
    double end = kNumberNotGiven;
    PyObject* harmonics = nullptr;
    if (!PyArg_ParseTupleAndKeywords(args, kwds, "|ddO:slice_range", const_cast<char**>(keywords), &start, &end,
                                     &harmonics)) {
        return nullptr;
    }
    if (!CheckFiniteNumber(start, "start") || !CheckFiniteNumber(end, "end")) return nullptr;
    const double secondsPerFrame = UsableSecondsPerFrame(self);
    const double frames = HarmonicFrameCount(*SlotOf(self).analysis);
    // Positions are 1-based; a note without a usable slice length has none.
    double first = 0.0;
    double last = 0.0;
    if (secondsPerFrame > 0.0) {
        // Times are rounded to the nearest slice boundary. With slices of 0.01 s, a start of 0.10
        // gives trunc(10.5) + 1 = 11 and an end of 0.20 gives trunc(20.5) = 20, so positions 11 to
        // 20 are covered, ten slices for 0.1 s. Only the start gets the extra 1, since the
        // boundary number at the end is already the last slice's position.
        first = start == kNumberNotGiven ? 1.0 : std::trunc(start / secondsPerFrame + 0.5) + 1.0;
        last = end == kNumberNotGiven ? frames : std::trunc(end / secondsPerFrame + 0.5);
    }
    // The range stays empty unless a case below fits. A start of 0.20 with an end of 0.10, for
    // instance, gives 21 and 10, which fits neither.
    int32_t firstIndex = kEmptyRangeFirst;
    int32_t lastIndex = kEmptyRangeLast;
    // A range reaching past the note lengthens it (SliceRange's rule), so
    // the bounds stay within what an index can hold.
    const double highest = static_cast<double>(INT_MAX) - 1.0;
    // A start before the note counts as its first slice, provided that the end lies inside or
    // after it.
    if (first <= 0.0 && last > 0.0) {
        firstIndex = 0;
        lastIndex = static_cast<int32_t>(std::min(last, highest) - 1.0);
    } else if (first > 0.0 && last > 0.0 && first <= last) {
        // The limit is applied while the value is still a double, because casting one that does
        // not fit into int32_t is undefined. The 1 turns positions into indexes.
        firstIndex = static_cast<int32_t>(std::min(first, highest) - 1.0);
        lastIndex = static_cast<int32_t>(std::min(last, highest) - 1.0);
    }
    PyObject* range = MakeOfKind(ScriptKind::SliceRange, "Oii", self, firstIndex, lastIndex);
    if (range == nullptr) return nullptr;
    // None counts as not given. If the list is refused, the range already made is released and the
    // script gets only the error.
    if (harmonics != nullptr && harmonics != Py_None && !ApplyHarmonicList(self, range, harmonics)) {
        Py_DECREF(range);
        return nullptr;
    }
    return range;
}

// Edits_start, edits_pause and edits_end mark out a run of edits on one note. Pausing or ending
// raises an error when the note has not been set up for it.
PyObject* EditsStartMethod(PyObject* self, PyObject*) {
    if (!ResolveNoteObject(self, nullptr)) return nullptr;
    if (!StartNoteEdits(HeadOf(self)->index, TrackOf(self))) {
        return RaisePlain(PyExc_RuntimeError, "Could not set up multiple Note edits");
    }
    return Py_NewRef(self);
}

PyObject* EditsPauseMethod(PyObject* self, PyObject*) {
    if (!ResolveNoteObject(self, nullptr)) return nullptr;
    if (!PauseNoteEdits(HeadOf(self)->index, TrackOf(self))) {
        return RaisePlain(PyExc_RuntimeError, "Note is not set up for multiple edits");
    }
    return Py_NewRef(self);
}

PyObject* EditsEndMethod(PyObject* self, PyObject*) {
    if (!ResolveNoteObject(self, nullptr)) return nullptr;
    if (!EndNoteEdits(HeadOf(self)->index, TrackOf(self))) {
        return RaisePlain(PyExc_RuntimeError, "Note is not set up for multiple edits");
    }
    return Py_NewRef(self);
}

PyObject* AutoPhaseOnMethod(PyObject* self, PyObject*) {
    if (!ResolveNoteObject(self, nullptr)) return nullptr;
    SlotOf(self).flags &= ~kNoteAutoPhaseOff;
    return Py_NewRef(self);
}

// A remembered copy of the note is settled (and re-phased, while it still
// may be) before the flag stops that.
bool SettleRememberedNote(PyObject* self) {
    // A note that is not remembered needs nothing and passes at once; otherwise the answer is
    // EnsureEditable's, with its error raised when it is false. InternalPitchMethod calls this
    // too, so the pitch it reads is the settled one.
    return !IsNoteRemembered(RipKeyOf(self), SlotOf(self)) ||
           EnsureEditable(RipKeyOf(self), HeadOf(self)->index, true, false);
}

PyObject* AutoPhaseOffMethod(PyObject* self, PyObject*) {
    if (!ResolveNoteObject(self, nullptr) || !SettleRememberedNote(self)) return nullptr;
    SlotOf(self).flags |= kNoteAutoPhaseOff;
    return Py_NewRef(self);
}

PyObject* SliceAtMethod(PyObject* self, PyObject* args, PyObject* kwds) {
    if (!ResolveNoteObject(self, nullptr)) return nullptr;
    static const char* keywords[] = {"time", nullptr};
    double time = 0.0;
    if (!PyArg_ParseTupleAndKeywords(args, kwds, "d:slice_at", const_cast<char**>(keywords), &time)) return nullptr;
    if (!CheckFiniteNumber(time, "time")) return nullptr;
    const double secondsPerFrame = UsableSecondsPerFrame(self);
    // Without a usable slice length there is nothing to divide by, and the answer is the first
    // position.
    if (secondsPerFrame <= 0.0) return PyLong_FromLong(1);
    // Rounds to the nearest slice boundary and counts from 1: 0.10 s with slices of 0.01 s gives
    // trunc(10 + 1.5) = 11. A negative time counts as 0 and gives 1. The result is not limited to
    // the slices the note has, so a time after its end gives a higher position.
    const double position = std::trunc(std::max(time, 0.0) / secondsPerFrame + 1.5);
    return PyLong_FromDouble(position);
}

PyObject* TimeAtMethod(PyObject* self, PyObject* args, PyObject* kwds) {
    if (!ResolveNoteObject(self, nullptr)) return nullptr;
    static const char* keywords[] = {"position", nullptr};
    unsigned int position = 0;
    if (!PyArg_ParseTupleAndKeywords(args, kwds, "I:time_at", const_cast<char**>(keywords), &position)) return nullptr;
    // The time is that of the slice's beginning, counted from the note's start: position 11 with
    // slices of 0.01 s gives 0.10. Position 0 is treated like 1.
    const double slices = position == 0 ? 0.0 : static_cast<double>(position) - 1.0;
    return PyFloat_FromDouble(slices * NoteSecondsPerFrame(SlotOf(self), TrackOf(self)));
}

PyObject* AdjustFormantPitchMethod(PyObject* self, PyObject* args, PyObject* kwds) {
    if (!ResolveNoteObject(self, nullptr)) return nullptr;
    double by = 0.0;
    if (!ParseByArg(args, kwds, &by)) return nullptr;
    if (!EnsureEditable(RipKeyOf(self), HeadOf(self)->index, false, false)) return nullptr;
    // One factor serves the whole curve: 12 semitones give 2, so 100 Hz becomes 200, while 2000 Hz
    // stops at 2217. A change of 0 is given exactly 1, which keeps rounding out of it.
    const float factor = by == 0.0 ? 1.0f : ScaleBySemitones(1.0f, static_cast<float>(by));
    // A percussion record holds one formant value for all its frames: the
    // loop covers the entries the record has.
    for (float& formant : SlotOf(self).analysis->referenceFundamental) {
        formant = std::clamp(formant * factor, kLowestFormant, kHighestFormant);
    }
    return Py_NewRef(self);
}

PyObject* AdjustVolumeMethod(PyObject* self, PyObject* args, PyObject* kwds) {
    if (!ResolveNoteObject(self, nullptr)) return nullptr;
    double by = 0.0;
    if (!ParseByArg(args, kwds, &by)) return nullptr;
    if (!EnsureEditable(RipKeyOf(self), HeadOf(self)->index, false, false)) return nullptr;
    // The change in decibels becomes a factor: -20 gives 0.1, so an amplitude of 10000 becomes
    // 1000.
    const double factor = by == 0.0 ? 1.0 : DbToAmplitude(by);
    ForEachAmplitude(*SlotOf(self).analysis, [factor](uint16_t amplitude) { return ScaledAmplitude(amplitude, factor); });
    return Py_NewRef(self);
}

PyObject* AdjustPanningMethod(PyObject* self, PyObject* args, PyObject* kwds) {
    if (!ResolveNoteObject(self, nullptr)) return nullptr;
    double by = 0.0;
    if (!ParseByArg(args, kwds, &by)) return nullptr;
    if (!EnsureEditable(RipKeyOf(self), HeadOf(self)->index, false, false)) return nullptr;
    for (int16_t& pan : SlotOf(self).analysis->pan) {
        // Each pan value is moved as an angle and held at the edge: 30 plus 20 stops at 45, so
        // taking 20 off again leads to 25 and not back to 30.
        const double angle = std::clamp(PanValueToAngle(pan) + by, double{-kWidestPanAngle}, double{kWidestPanAngle});
        pan = PanAngleToValue(static_cast<float>(angle));
    }
    return Py_NewRef(self);
}

PyObject* InternalPitchMethod(PyObject* self, PyObject*) {
    if (!ResolveNoteObject(self, nullptr) || !SettleRememberedNote(self)) return nullptr;
    // The flag goes with the unit of the number: False with the MIDI pitch here, True with the
    // formant frequency in InternalFormantPitchMethod.
    return Py_BuildValue("(dO)", double{SlotOf(self).pitch}, Py_False);
}

PyObject* InternalFormantPitchMethod(PyObject* self, PyObject*) {
    if (!ResolveNoteObject(self, nullptr)) return nullptr;
    const float formant = MeasureNotePitch(SlotOf(self).analysis.get(), 1, -1, -1, true);
    return Py_BuildValue("(dO)", double{formant}, Py_True);
}

PyObject* InternalVolumeMethod(PyObject* self, PyObject*) {
    if (!ResolveNoteObject(self, nullptr)) return nullptr;
    return PyFloat_FromDouble(NoteLevel(SlotOf(self), -1, -1, nullptr) / kFullLevel);
}

PyObject* InternalPanningMethod(PyObject* self, PyObject*) {
    if (!ResolveNoteObject(self, nullptr)) return nullptr;
    return Py_BuildValue("(dd)", double{PanValueToAngle(NotePanning(SlotOf(self), -1, -1))}, 1.0);
}

// KeywordMethod fits functions with three parameters into the table's pointer type. Such an entry
// needs METH_KEYWORDS, since without it the interpreter would call the function with only two
// arguments.
PyMethodDef noteMethods[] = {
    {"delete", DeleteMethod, METH_NOARGS, ":rtype: None"},
    {"copy_to", KeywordMethod(CopyToMethod), METH_VARARGS | METH_KEYWORDS,
     ":param time:\n:type: float or None\n:param rip:\n:type: sonabelle.Rip or None\n:rtype: sonabelle.Note"},
    {"play", PlayMethod, METH_NOARGS, ":rtype: sonabelle.Note"},
    {"move_to", KeywordMethod(MoveToMethod), METH_VARARGS | METH_KEYWORDS,
     ":param time:\n:type: float or None\n:param rip:\n:type: sonabelle.Rip or None\n:rtype: sonabelle.Note"},
    {"stretch", KeywordMethod(StretchMethod), METH_VARARGS | METH_KEYWORDS,
     ":param start:\n:type: float or None\n:param end:\n:type: float or None\n:param duration:\n"
     ":type: float or None\n:rtype: sonabelle.Note"},
    {"reverse", ReverseMethod, METH_NOARGS, ":rtype: sonabelle.Note"},
    {"slice", KeywordMethod(SliceMethod), METH_VARARGS | METH_KEYWORDS,
     ":param int position:\n:rtype: sonabelle.Slice"},
    {"insert_slices", KeywordMethod(InsertSlicesMethod), METH_VARARGS | METH_KEYWORDS,
     ":param float duration:\n:param at:\n:type: float or None\n:rtype: sonabelle.SliceRange"},
    {"adjust_pitch", KeywordMethod(AdjustPitchMethod), METH_VARARGS | METH_KEYWORDS,
     ":param float by:\n:param update_formants:\n:type: bool or None\n:rtype: sonabelle.Note"},
    {"adjust_formant_pitch", KeywordMethod(AdjustFormantPitchMethod), METH_VARARGS | METH_KEYWORDS,
     ":param float by:\n:rtype: sonabelle.Note"},
    {"adjust_volume", KeywordMethod(AdjustVolumeMethod), METH_VARARGS | METH_KEYWORDS,
     ":param float by:\n:rtype: sonabelle.Note"},
    {"adjust_panning", KeywordMethod(AdjustPanningMethod), METH_VARARGS | METH_KEYWORDS,
     ":param float by:\n:rtype: sonabelle.Note"},
    {"slice_range", KeywordMethod(SliceRangeMethod), METH_VARARGS | METH_KEYWORDS,
     ":param start:\n:type: float or None\n:param end:\n:type: float or None\n:param harmonics:\n"
     ":type: sequence or None\n:rtype: sonabelle.SliceRange"},
    {"edits_start", EditsStartMethod, METH_NOARGS, ":rtype: sonabelle.Note"},
    {"edits_pause", EditsPauseMethod, METH_NOARGS, ":rtype: sonabelle.Note"},
    {"edits_end", EditsEndMethod, METH_NOARGS, ":rtype: sonabelle.Note"},
    {"auto_phase_on", AutoPhaseOnMethod, METH_NOARGS, ":rtype: sonabelle.Note"},
    {"auto_phase_off", AutoPhaseOffMethod, METH_NOARGS, ":rtype: sonabelle.Note"},
    {"slice_at", KeywordMethod(SliceAtMethod), METH_VARARGS | METH_KEYWORDS, ":param float time:\n:rtype: int"},
    {"time_at", KeywordMethod(TimeAtMethod), METH_VARARGS | METH_KEYWORDS, ":param int position:\n:rtype: float"},
    {"_internal_pitch", InternalPitchMethod, METH_NOARGS, nullptr},
    {"_internal_formant_pitch", InternalFormantPitchMethod, METH_NOARGS, nullptr},
    {"_internal_volume", InternalVolumeMethod, METH_NOARGS, nullptr},
    {"_internal_panning", InternalPanningMethod, METH_NOARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

// --- Attributes ---------------------------------------------------------------------

PyObject* GetStart(PyObject* self, void*) {
    if (!ResolveNoteObject(self, nullptr)) return nullptr;
    return PyFloat_FromDouble(SlotOf(self).start);
}

PyObject* GetEnd(PyObject* self, void*) {
    if (!ResolveNoteObject(self, nullptr)) return nullptr;
    return PyFloat_FromDouble(SlotOf(self).end);
}

PyObject* GetDuration(PyObject* self, void*) {
    if (!ResolveNoteObject(self, nullptr)) return nullptr;
    // Both ends are widened before the subtraction, so the difference is not rounded to float once
    // more.
    return PyFloat_FromDouble(double{SlotOf(self).end} - double{SlotOf(self).start});
}

PyObject* GetPercussion(PyObject* self, void*) {
    if (!ResolveNoteObject(self, nullptr)) return nullptr;
    return PyBool_FromLong(IsPercussionNote(SlotOf(self)) ? 1 : 0);
}

PyObject* GetProgress(PyObject* self, void*) {
    if (!ResolveNoteObject(self, nullptr)) return nullptr;
    // The progress belongs to this Python object and not to the note, so another Note for the same
    // note may have none.
    const double progress = HeadOf(self)->progress;
    if (progress == kProgressNotSet) return RaisePlain(PyExc_RuntimeError, "Progress of Note through a loop not available");
    return PyFloat_FromDouble(progress);
}

PyObject* GetSliceDuration(PyObject* self, void*) {
    if (!ResolveNoteObject(self, nullptr)) return nullptr;
    return PyFloat_FromDouble(NoteSecondsPerFrame(SlotOf(self), TrackOf(self)));
}

PyObject* GetNumberOfSlices(PyObject* self, void*) {
    if (!ResolveNoteObject(self, nullptr)) return nullptr;
    return PyLong_FromLong(HarmonicFrameCount(*SlotOf(self).analysis));
}

PyObject* GetNumberOfHarmonics(PyObject* self, void*) {
    if (!ResolveNoteObject(self, nullptr)) return nullptr;
    return PyLong_FromLong(SlotOf(self).analysis->harmonicCount);
}

PyObject* GetInstrument(PyObject* self, void*) {
    if (!ResolveNoteObject(self, nullptr)) return nullptr;
    uint32_t instrument = SlotOf(self).analysis->candidates[0].instrument;
    // A note with no instrument takes the name of catalogue entry 0. An index outside the
    // catalogue and an empty name both end as "Unknown".
    if (instrument == kNoInstrument) instrument = 0;
    const Text16* name = instrument < static_cast<uint32_t>(kCatalogueSlots) ? CatalogueInstrumentName(instrument) : nullptr;
    if (name == nullptr || name[0] == 0) return PyUnicode_FromString("Unknown");
    return ScriptStringOfText(name);
}

PyObject* GetSlices(PyObject* self, void*) {
    if (!ResolveNoteObject(self, nullptr)) return nullptr;
    // A reference to the field itself, so the assignments below fill the cache.
    PyObject*& cached = NoteOf(self)->slices;
    if (cached != nullptr) {
        bool (*check)(PyObject*) = ScriptTypeRow(ScriptKind::SliceRange).check;
        // The range's own check tells whether the cached one can still be used; if not, its error
        // is cleared and a new range takes its place. A row without a check lets the cached range
        // through.
        if (check == nullptr || check(cached)) return Py_NewRef(cached);
        PyErr_Clear();
        Py_CLEAR(cached);
    }
    const int32_t frames = HarmonicFrameCount(*SlotOf(self).analysis);
    cached = frames > 0 ? MakeOfKind(ScriptKind::SliceRange, "OiiO", self, 0, frames - 1, Py_True)
                        : MakeOfKind(ScriptKind::SliceRange, "OiiO", self, kEmptyRangeFirst, kEmptyRangeLast, Py_True);
    // The cache keeps one reference and the script gets another. If the range could not be made,
    // the cache stays null and the null goes out with its error.
    return Py_XNewRef(cached);
}

PyObject* GetScale(PyObject* self, void*) {
    if (!ResolveNoteObject(self, nullptr)) return nullptr;
    return PyFloat_FromDouble(NoteStretchRatio(SlotOf(self), TrackOf(self)));
}

PyObject* GetInharmonicity(PyObject* self, void*) {
    if (!ResolveNoteObject(self, nullptr)) return nullptr;
    const NoteRecord& slot = SlotOf(self);
    return PyFloat_FromDouble(IsPercussionNote(slot) ? 0.0 : double{slot.analysis->inharmonicity});
}

// --- Value objects --------------------------------------------------------------
//
// The Pitch, Volume and Panning objects a Note hands out are live views of
// it, made by the companion code: they read the note back through the
// `_internal_` methods and write by assigning themselves to the attribute.

PyObject*& CacheOf(PyObject* self, ValueKind kind) {
    // Gives a reference to the field, so that the code which makes or assigns a value object can
    // store it there. Panning leaves the switch and returns at the end, so each path yields a
    // field.
    NoteScriptObject* note = NoteOf(self);
    switch (kind) {
    case ValueKind::Pitch: return note->pitch;
    case ValueKind::FormantPitch: return note->formantPitch;
    case ValueKind::Volume: return note->volume;
    case ValueKind::Panning: break;
    }
    return note->panning;
}

PyObject* GetNoteValue(PyObject* self, ValueKind kind) {
    if (!ResolveNoteObject(self, nullptr)) return nullptr;
    return GetValueObject(self, CacheOf(self, kind), kind);
}

int CacheAssignedValue(PyObject* self, ValueKind kind, PyObject* value) {
    // The setters call this last, after the record has changed, so a setter that fails earlier
    // leaves the cached object as it was.
    return CacheAssignedValue(self, CacheOf(self, kind), kind, value);
}

// The settable attributes' common first steps: not deleted, the note
// resolved, the value of the module's class.
bool AcceptsValue(PyObject* self, PyObject* value, const char* name, const char* className, const char* typeText) {
    if (value == nullptr) {
        PyErr_Format(PyExc_AttributeError, "A Note's %s cannot be deleted", name);
        return false;
    }
    if (!ResolveNoteObject(self, nullptr)) return false;
    // A null class name skips the class test: SetInstrument and SetInharmonicity check plain
    // Python types themselves.
    return className == nullptr || IsValueOfClass(value, "Note", name, className, typeText);
}

PyObject* GetPitch(PyObject* self, void*) { return GetNoteValue(self, ValueKind::Pitch); }
PyObject* GetFormantPitch(PyObject* self, void*) { return GetNoteValue(self, ValueKind::FormantPitch); }
PyObject* GetVolume(PyObject* self, void*) { return GetNoteValue(self, ValueKind::Volume); }
PyObject* GetPanning(PyObject* self, void*) { return GetNoteValue(self, ValueKind::Panning); }

int SetPitch(PyObject* self, PyObject* value, void*) {
    if (!AcceptsValue(self, value, "pitch", "Pitch", "pitch")) return -1;
    // Percussion accepts the assignment and ignores it: 0 means success, so a script that sets the
    // pitch of a whole group of notes is not stopped by a drum. SetFormantPitch and
    // SetInharmonicity do the same.
    if (IsPercussionNote(SlotOf(self))) return 0;
    double midi = 0.0;
    if (!ReadValueNumber(value, "midi_number", &midi)) return -1;
    const int32_t index = HeadOf(self)->index;
    if (!EnsureEditable(RipKeyOf(self), index, true, false)) return -1;
    // The drag takes a distance and not a pitch: going from 60 to 64 gives 4. The current pitch is
    // read after EnsureEditable, which may still settle the note. A distance of 0 skips the drag,
    // but the value is cached all the same.
    const double shift = std::clamp(midi, kLowestPitch, kHighestPitch) - double{SlotOf(self).pitch};
    if (shift != 0.0) {
        DragNotePitch(TrackOf(self), static_cast<uint32_t>(index), false, false, false, false,
                      static_cast<float>(shift), true, false, false, -1, -1, true, false);
    }
    return CacheAssignedValue(self, ValueKind::Pitch, value);
}

int SetFormantPitch(PyObject* self, PyObject* value, void*) {
    if (!AcceptsValue(self, value, "formant_pitch", "Pitch", "pitch")) return -1;
    if (IsPercussionNote(SlotOf(self))) return 0;
    double frequency = 0.0;
    if (!ReadValueNumber(value, "frequency", &frequency)) return -1;
    if (!EnsureEditable(RipKeyOf(self), HeadOf(self)->index, false, false)) return -1;
    HarmonicRecord& record = *SlotOf(self).analysis;
    const auto target = static_cast<float>(std::clamp(frequency, double{kLowestFormant}, double{kHighestFormant}));
    const float current = MeasureNotePitch(&record, 1, -1, -1, true);
    for (float& formant : record.referenceFundamental) {
        // Scaling keeps the shape of the curve: with 200 measured and 300 wanted, each entry is
        // multiplied by 1.5. A zero cannot be scaled up to anything, so such an entry, or the
        // whole curve when the measure is 0, is set to the target itself.
        formant = current == 0.0f || formant == 0.0f ? target : formant * (target / current);
    }
    return CacheAssignedValue(self, ValueKind::FormantPitch, value);
}

int SetVolume(PyObject* self, PyObject* value, void*) {
    if (!AcceptsValue(self, value, "volume", "Volume", "volume")) return -1;
    double amplitude = 0.0;
    if (!ReadValueNumber(value, "amplitude", &amplitude)) return -1;
    // A negative amplitude counts as silence. There is no upper limit at this point; the single
    // amplitudes are capped when they are written.
    const double target = std::max(0.0, amplitude * kFullLevel);
    if (!EnsureEditable(RipKeyOf(self), HeadOf(self)->index, false, false)) return -1;
    NoteRecord& slot = SlotOf(self);
    HarmonicRecord& record = *slot.analysis;
    const double current = NoteLevel(slot, -1, -1, nullptr);
    if (current != 0.0) {
        // One factor for all amplitudes keeps the balance between harmonics: from a level of 8000
        // to 16000 it is 2. Amplitudes that would pass 32767 stop there.
        const double factor = target / current;
        if (factor != 1.0) ForEachAmplitude(record, [factor](uint16_t a) { return ScaledAmplitude(a, factor); });
    } else {
        // A silent note gets the level spread over its layers; one without
        // layers has nothing to set.
        int32_t layers = 0;
        for (int32_t h = 0; h < record.harmonicCount; ++h) layers += record.layerCounts[h];
        if (layers > 0) {
            // With nothing to scale, each layer gets an equal share at each frame: a target of
            // 12000 over 6 layers gives 2000.
            const auto level = static_cast<uint16_t>(std::min(target / layers, kFullLevel));
            ForEachAmplitude(record, [level](uint16_t) { return level; });
        }
    }
    return CacheAssignedValue(self, ValueKind::Volume, value);
}

int SetPanning(PyObject* self, PyObject* value, void*) {
    if (!AcceptsValue(self, value, "panning", "Panning", "panning")) return -1;
    double angle = 0.0;
    if (!ReadPanningAngle(value, &angle)) return -1;
    if (!EnsureEditable(RipKeyOf(self), HeadOf(self)->index, false, false)) return -1;
    NoteRecord& slot = SlotOf(self);
    // The difference is added to each pan value alike, so the movement inside the note is kept.
    // The sum is made in double and RoundPan brings it back to a stored value, so it cannot wrap
    // round in 16 bits.
    const int32_t shift = PanAngleToValue(static_cast<float>(angle)) - NotePanning(slot, -1, -1);
    if (shift != 0) {
        for (int16_t& pan : slot.analysis->pan) pan = RoundPan(static_cast<double>(pan) + shift);
    }
    return CacheAssignedValue(self, ValueKind::Panning, value);
}

int SetInstrument(PyObject* self, PyObject* value, void*) {
    if (!AcceptsValue(self, value, "instrument", nullptr, nullptr)) return -1;
    if (!PyUnicode_Check(value)) {
        PyErr_SetString(PyExc_TypeError, "A Note's instrument must be a string");
        return -1;
    }
    // Cut never between the halves of a surrogate pair: the catalogue file
    // would hold half a character.
    const std::u16string name = CutRipName(TextOfScriptString(value), kInstrumentNameUnits);
    // The text comes back by value, so a failed conversion shows only as a pending Python error,
    // which is replaced by the module's own message.
    if (PyErr_Occurred() != nullptr) {
        PyErr_Clear();
        RaiseInternalError(PyExc_RuntimeError, "Instrument could not be set");
        return -1;
    }
    if (name.empty()) {
        PyErr_SetString(PyExc_RuntimeError, "Instrument name cannot be empty");
        return -1;
    }
    // The order matters: the catalogue first, then the permission to edit, then the track's list,
    // and the note's field last. The note is thus given the instrument only once its track has
    // accepted it.
    const uint16_t instrument = FindOrAddCatalogueInstrument(name.c_str(), RandomInstrumentColour(), 0, 0);
    if (instrument == kNoInstrument) {
        PyErr_SetString(PyExc_RuntimeError, "Cannot add new instrument as maximum number of 512 has been reached");
        return -1;
    }
    if (!EnsureEditable(RipKeyOf(self), HeadOf(self)->index, false, false)) return -1;
    if (!AddTrackInstrument(instrument, false, TrackOf(self), -1)) {
        PyErr_SetString(PyExc_RuntimeError, "Cannot add instrument to track as maximum number of 512 has been reached");
        return -1;
    }
    SlotOf(self).analysis->candidates[0].instrument = instrument;
    return 0;
}

int SetInharmonicity(PyObject* self, PyObject* value, void*) {
    if (!AcceptsValue(self, value, "inharmonicity", nullptr, nullptr)) return -1;
    if (!PyFloat_Check(value) && !PyLong_Check(value)) {
        PyErr_SetString(PyExc_TypeError, "A Note's inharmonicity must be a number");
        return -1;
    }
    if (IsPercussionNote(SlotOf(self))) return 0;
    const double wanted = PyFloat_AsDouble(value);
    // The value -1.0 is also how PyFloat_AsDouble marks a failure, so the pending error decides. A
    // real -1.0 goes on and fails the range test.
    if (wanted == -1.0 && PyErr_Occurred() != nullptr) return -1;
    // Written as a negated range test so that NaN, for which both comparisons are false, is
    // refused as well.
    if (!(wanted >= 0.0 && wanted <= 1.0)) {
        PyErr_SetString(PyExc_TypeError, "A Note's inharmonicity must be between 0 and 1");
        return -1;
    }
    const int32_t index = HeadOf(self)->index;
    if (!EnsureEditable(RipKeyOf(self), index, false, false)) return -1;
    // Done while the frequencies are still the old ones, since the loop below overwrites them in
    // place.
    RememberOriginalNote(RipKeyOf(self), SlotOf(self));
    HarmonicRecord& record = *SlotOf(self).analysis;
    // A stored value outside 0..1 (a Rip file is outside input) would make
    // the divisor 0 or negative: it counts as none.
    const double stored = record.inharmonicity;
    const double old = std::isfinite(stored) && stored >= 0.0 && stored <= 1.0 ? stored : 0.0;
    const int32_t frames = HarmonicFrameCount(record);
    // Starts at the second harmonic: for the first one g would be 0 and the factor 1, so nothing
    // would change.
    for (int32_t h = 1; h < record.harmonicCount; ++h) {
        HarmonicLayers* layers = record.harmonics[h];
        if (layers == nullptr || layers->frequencies == nullptr) continue;
        const double multiple = h + 1;
        const double g = multiple * multiple - 1.0;
        // Dividing takes out the stretch of the old value and multiplying puts in the new one. For
        // the third harmonic g is 9 - 1 = 8; going from 0 to 0.01 gives the factor 1.08, so 300 Hz
        // becomes 324. As the old value is at least 0, the divisor is at least 1.
        const double factor = (wanted * g + 1.0) / (old * g + 1.0);
        const int64_t values = int64_t{record.layerCounts[h]} * frames;
        for (int64_t i = 0; i < values; ++i) layers->frequencies[i] = static_cast<float>(layers->frequencies[i] * factor);
    }
    record.inharmonicity = static_cast<float>(wanted);
    return 0;
}

PyGetSetDef noteAttributes[] = {
    {"start", GetStart, nullptr, ":rtype: float", nullptr},
    {"end", GetEnd, nullptr, ":rtype: float", nullptr},
    {"duration", GetDuration, nullptr, ":rtype: float", nullptr},
    {"percussion", GetPercussion, nullptr, ":rtype: bool", nullptr},
    {"progress", GetProgress, nullptr, ":rtype: float", nullptr},
    {"slice_duration", GetSliceDuration, nullptr, ":rtype: float", nullptr},
    {"number_of_slices", GetNumberOfSlices, nullptr, ":rtype: int", nullptr},
    {"number_of_harmonics", GetNumberOfHarmonics, nullptr, ":rtype: int", nullptr},
    {"instrument", GetInstrument, SetInstrument, ":rtype: str", nullptr},
    {"slices", GetSlices, nullptr, ":rtype: sonabelle.SliceRange", nullptr},
    {"scale", GetScale, nullptr, ":rtype: float", nullptr},
    {"inharmonicity", GetInharmonicity, SetInharmonicity, ":rtype: float", nullptr},
    {"pitch", GetPitch, SetPitch, ":rtype: sonabelle.Pitch", nullptr},
    {"formant_pitch", GetFormantPitch, SetFormantPitch, ":rtype: sonabelle.Pitch", nullptr},
    {"volume", GetVolume, SetVolume, ":rtype: sonabelle.Volume", nullptr},
    {"panning", GetPanning, SetPanning, ":rtype: sonabelle.Panning", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyNumberMethods noteNumberMethods{};

}  // namespace

PyTypeObject* NoteScriptType() { return &noteScriptType; }

void InitNoteType() {
    PyTypeObject& type = noteScriptType;
    // Starting from a blank record drops whatever an earlier set-up left in it. The blank record
    // has a reference count of 0, so it is set to 1 by hand; the static type must not be counted
    // down to nothing. The type is not readied here: ScriptModuleInit does that from the row.
    type = PyTypeObject{};
    Py_SET_REFCNT(reinterpret_cast<PyObject*>(&type), 1);
    noteNumberMethods.nb_bool = NoteTruth;
    type.tp_name = "sonabelle.Note";
    type.tp_basicsize = sizeof(NoteScriptObject);
    // Without the base-type flag a script cannot derive a class from Note. The collector flag
    // obliges the type to supply the traverse function set below and to untrack in its dealloc.
    type.tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC;
    type.tp_new = NewNote;
    type.tp_init = InitNote;
    type.tp_dealloc = DeallocNote;
    type.tp_traverse = TraverseNote;
    type.tp_clear = ClearNote;
    type.tp_getattro = GetNoteAttribute;
    type.tp_setattro = SetNoteAttribute;
    type.tp_richcompare = CompareNotes;
    // Equality rests on the index, which changes as notes come and go, so no hash could stay
    // constant. A Note therefore cannot be a dictionary key or a member of a set.
    type.tp_hash = PyObject_HashNotImplemented;
    type.tp_as_number = &noteNumberMethods;
    // The offset is taken within the head and used for the whole object, so the head has to stay
    // the first member of NoteScriptObject.
    type.tp_weaklistoffset = offsetof(ScriptObjectHead, weakList);
    type.tp_methods = noteMethods;
    type.tp_getset = noteAttributes;
    ScriptKindRow& row = ScriptTypeRow(ScriptKind::Note);
    row.type = &type;
    row.check = CheckNoteRow;
    row.locate = LocateNote;
}

// After a true answer SlotOf and the record's analysis can be used. The tests run from the outside
// inwards, each making the next one possible: the type, the deletion mark, the owner Rip, the
// index against the note count, the analysis. A false answer leaves an error raised. The name is
// that of the calling type, for the message, and is null when the Note itself is used.
bool ResolveNoteObject(PyObject* note, const char* name) {
    if (!IsNote(note)) {
        RaiseInternalError(PyExc_RuntimeError, MissingText(name, " (1)"));
        return false;
    }
    if (HeadOf(note)->index == kItemNotSet) {
        PyErr_SetString(PyExc_RuntimeError, MissingText(name, " - has it been deleted?").c_str());
        return false;
    }
    if (!CheckRipObject(HeadOf(note)->owner, true, name != nullptr ? name : "Note")) return false;
    // The owner's track may index the store only now that CheckRipObject has accepted the Rip.
    const int32_t index = HeadOf(note)->index;
    if (index < 0 || index >= trackStore().records[TrackOf(note)].noteArrays[0].count) {
        RaiseInternalError(PyExc_RuntimeError, MissingText(name, " (2)"));
        return false;
    }
    // Tested last and for each caller, because the methods follow the analysis pointer without a
    // test of their own.
    if (SlotOf(note).analysis != nullptr) return true;
    if (name != nullptr) {
        RaiseInternalError(PyExc_RuntimeError, std::string(name) + " is from a Note that contains invalid slice data");
    } else {
        RaiseRipDataError(PyExc_TypeError, "Note contains invalid slice data");
    }
    return false;
}

void DropNoteScriptObject(void* object) {
    // While the runtime is down (or going down) the interpreter may be gone:
    // the dictionary is left to the process's end.
    if (object == nullptr || ScriptModuleObject() == nullptr || !Py_IsInitialized()) return;
    // A reference count may be changed only with the interpreter lock held, so the lock is taken
    // here instead of being demanded from the caller. Releasing the dictionary can run Python
    // code.
    ScriptLock lock;
    Py_DECREF(static_cast<PyObject*>(object));
}
