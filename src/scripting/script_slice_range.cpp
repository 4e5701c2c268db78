/*
 * Lets a script read and edit a run of consecutive frames of one note, limited to a chosen set of
 * harmonics. The object holds its Note, inclusive frame bounds and a mask with one byte per
 * harmonic; the note's data is looked up through the Note on each call. An edit resolves the
 * range, reads its arguments, passes the edit guard and then hands frames and mask to the editing
 * helpers. Inserting or removing frames also renumbers registered ranges, so bounds needed
 * afterwards are copied first. Iterating yields Slices that remember the range.
 */
#include "scripting/script_slice_range.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "document/bar_lines.h"
#include "document/harmonic_record.h"
#include "document/level_helpers.h"
#include "document/note_accessors.h"
#include "document/note_list.h"
#include "document/note_record.h"
#include "document/track_store.h"
#include "editing/note_means.h"
#include "editing/note_reverse.h"
#include "editing/remembered_notes.h"
#include "editing/slice_mixing.h"
#include "editing/timbre_removal.h"
#include "notes/note_split.h"
#include "scripting/edit_guard.h"
#include "scripting/script_argument_parsers.h"
#include "scripting/script_frame_edits.h"
#include "scripting/script_harmonics.h"
#include "scripting/script_iterator.h"
#include "scripting/script_module.h"
#include "scripting/script_note.h"
#include "scripting/script_note_data.h"
#include "scripting/script_objects.h"
#include "scripting/script_rip.h"
#include "scripting/script_slice_notifications.h"
#include "scripting/script_value_objects.h"

namespace {

// InitSliceRangeType fills this record. Its address is the identity IsSliceRange compares with, so
// there must be just one.
PyTypeObject sliceRangeType;

SliceRangeScriptObject* SliceRangeOf(PyObject* self) { return reinterpret_cast<SliceRangeScriptObject*>(self); }

bool IsSliceRange(PyObject* object) { return object != nullptr && PyObject_TypeCheck(object, &sliceRangeType); }

// The last bound alone marks the empty range. Callers that compute with frames leave early on it,
// because its bounds name no frame.
bool IsEmpty(PyObject* self) { return SliceRangeOf(self)->range.last == kEmptyRangeLast; }

// Goes through the owner, so the range must have been resolved first. The place is asked for anew
// on each call and not kept in the object.
NotePlace OwnPlace(PyObject* self) { return PlaceOf(SliceRangeOf(self)->owner); }

FrameRecords RangeRecordsOf(PyObject* self, NoteRecord& slot) {
    const SliceRangeScriptObject* range = SliceRangeOf(self);
    // Both bounds go in inclusive, and the mask goes with them, so an edit made through the
    // records is limited to the range's frames and its included harmonics.
    return RecordsOf(slot, range->range.first, range->range.last, range->mask);
}


// The readings over the range, reference-aware; 0 for the empty range.
float MeanPitch(PyObject* self, bool formant) {
    if (IsEmpty(self)) return 0.0f;
    const SliceRangeScriptObject* range = SliceRangeOf(self);
    return MeanNotePitch(OwnPlace(self).Slot(), formant, range->range.first, range->range.last, range->mask, -1, true);
}

float MeanVolume(PyObject* self) {
    if (IsEmpty(self)) return 0.0f;
    const SliceRangeScriptObject* range = SliceRangeOf(self);
    return MeanNoteVolume(OwnPlace(self).Slot(), range->range.first, range->range.last, range->mask, -1, true);
}

int16_t MeanPan(PyObject* self) {
    if (IsEmpty(self)) return 0;
    const SliceRangeScriptObject* range = SliceRangeOf(self);
    // No mask is passed here, unlike in the pitch and volume means, so including or excluding
    // harmonics does not alter the panning reading.
    return MeanNotePanning(OwnPlace(self).Slot(), range->range.first, range->range.last, true);
}

bool IsPercussion(PyObject* self) { return IsPercussionNote(OwnPlace(self).Slot()); }

// --- Object life ---------------------------------------------------------------

PyObject* NewSliceRange(PyTypeObject* type, PyObject*, PyObject*) {
    PyObject* self = type->tp_alloc(type, 0);
    if (self == nullptr) {
        PyErr_Clear();
        return RaiseInternalError(PyExc_MemoryError, "Failed to allocate a SliceRange object");
    }
    // tp_alloc has zeroed the memory, so the pointers are null already. With both bounds at
    // kItemNotSet the object is in the state HasAnyPart takes for not yet initialised, and the
    // mask of ones includes all harmonics.
    SliceRangeScriptObject* range = SliceRangeOf(self);
    range->range.first = kItemNotSet;
    range->range.last = kItemNotSet;
    std::snprintf(range->range.kindName, sizeof range->range.kindName, "%s", "slice_range");
    std::fill_n(range->mask, kHarmonicSlots, uint8_t{1});
    return self;
}

// Tells whether __init__ has run before, even if it failed halfway. A second run would overwrite
// the owner and the registries without releasing them. The mask is not tested, since NewSliceRange
// has already filled it.
bool HasAnyPart(const SliceRangeScriptObject* range) {
    return range->range.first != kItemNotSet || range->range.last != kItemNotSet || range->owner != nullptr ||
           range->harmonics != nullptr || range->groups != nullptr || range->range.iterators != nullptr ||
           range->values.pitch != nullptr || range->values.formantPitch != nullptr ||
           range->values.volume != nullptr || range->values.panning != nullptr;
}

// Fits the check signature of the type table, which has no room for the name used in error texts.
bool CheckSliceRangeRow(PyObject* object) { return ResolveSliceRangeObject(object, nullptr); }

int InitSliceRange(PyObject* self, PyObject* args, PyObject* kwds) {
    SliceRangeScriptObject* range = SliceRangeOf(self);
    if (HasAnyPart(range)) {
        PyErr_SetString(PyExc_TypeError, "Calling __init__() manually on a SliceRange is not supported");
        return -1;
    }
    std::snprintf(range->range.kindName, sizeof range->range.kindName, "%s", "slice_range");
    range->range.check = CheckSliceRangeRow;
    if (InitIndexedRange(self, args, kwds) < 0) return -1;
    PyObject* note = nullptr;
    int first = 0;
    int last = 0;
    PyObject* whole = nullptr;
    // InitIndexedRange has already stored the bounds from the same tuple. They are parsed again
    // only to reach the note and to check the tuple's shape; first, last and whole are not used
    // further.
    if (!PyArg_ParseTuple(args, "O!ii|O:SliceRange", NoteScriptType(), &note, &first, &last, &whole)) return -1;
    if (!ResolveNoteObject(note, "SliceRange")) return -1;
    // The owner must be in place before EnsureRangeFramesExist, which finds the note through it.
    range->owner = Py_NewRef(note);
    // A range may reach past the note's end, and the note is then lengthened: with 10 frames and a
    // last of 12, frames up to 12 are made. The empty range asks for none.
    if (range->range.last != kEmptyRangeLast && !EnsureRangeFramesExist(self)) return -1;
    range->harmonics = new ScriptObjectRegistry;
    range->groups = new std::vector<PyObject*>;
    // Registration comes last, so a range whose note or frames were refused never enters the
    // Note's list.
    return RegisterSliceRangeObject(note, self) ? 0 : -1;
}

// Only the owner and the cached value objects are reported to the collector. The harmonics and
// groups lists hold weak references, which keep no Harmonic or HarmonicGroup alive.
int TraverseSliceRange(PyObject* self, visitproc visit, void* arg) {
    SliceRangeScriptObject* range = SliceRangeOf(self);
    Py_VISIT(range->owner);
    return range->values.Visit(visit, arg);
}

// The collector may call this while others still refer to the range, so the owner can be null
// afterwards; LocateSliceRange allows for that.
int ClearSliceRange(PyObject* self) {
    SliceRangeScriptObject* range = SliceRangeOf(self);
    Py_CLEAR(range->owner);
    range->values.Clear();
    return 0;
}

void DeallocSliceRange(PyObject* self) {
    // The object leaves the collector's lists before its parts are taken down, or a collection
    // started by one of the releases could traverse it half destroyed.
    PyObject_GC_UnTrack(self);
    ReleaseIndexedRange(self);
    SliceRangeScriptObject* range = SliceRangeOf(self);
    delete range->harmonics;
    range->harmonics = nullptr;
    if (range->groups != nullptr) {
        // The vector owns one reference to each weak reference object, taken in
        // RegisterHarmonicGroupObject. The groups themselves are not touched.
        for (PyObject* weakRef : *range->groups) Py_DECREF(weakRef);
        delete range->groups;
        range->groups = nullptr;
    }
    ClearSliceRange(self);
    Py_TYPE(self)->tp_free(self);
}

// A range has no track or index of its own and answers with those of its Note. Both stay
// kItemNotSet for an object of another type or a range without an owner.
void LocateSliceRange(PyObject* object, int32_t* track, int32_t* index) {
    *track = kItemNotSet;
    *index = kItemNotSet;
    if (IsSliceRange(object) && SliceRangeOf(object)->owner != nullptr) {
        ScriptTypeRow(ScriptKind::Note).locate(SliceRangeOf(object)->owner, track, index);
    }
}

// Hands out the object's own array and not a copy: a later include_harmonics or exclude_harmonics
// shows through the pointer, which is good only while the range lives.
uint8_t* MaskOf(PyObject* object) { return IsSliceRange(object) ? SliceRangeOf(object)->mask : nullptr; }

// --- Mixing -------------------------------------------------------------------------

// The fields a range hands to the mix and the timbre removal; none: track
// -1, no note, frames -1 .. 0, no mask.
struct MixRange {
    int32_t track = -1;
    int32_t note = -1;
    int32_t first = -1;
    // One past the last frame, unlike the inclusive bound in the script object: a range over
    // frames 3 to 5 gives first 3 and end 6.
    int32_t end = 0;
    uint8_t mask[kHarmonicSlots] = {};
    bool given = false;

    // Gives null when there is no range, so that the callee can tell a missing range from one
    // whose harmonics are all excluded.
    const uint8_t* Mask() const { return given ? mask : nullptr; }
};

// A resolved range's fields, or none.
MixRange MixRangeOf(PyObject* range) {
    MixRange fields;
    if (range == nullptr || !IsSliceRange(range)) return fields;
    const SliceRangeScriptObject* object = SliceRangeOf(range);
    const NotePlace place = PlaceOf(object->owner);
    fields.track = place.track;
    fields.note = place.index;
    fields.first = object->range.first;
    fields.end = object->range.last + 1;
    // The mask is copied, so a change to the range's harmonics after this point does not reach the
    // mix that was set up with it.
    std::memcpy(fields.mask, object->mask, sizeof fields.mask);
    fields.given = true;
    return fields;
}

// Turns the result code of a timbre removal into a Python error. A code that is not one of the
// four listed failures counts as success.
bool TimbreRemoved(int32_t result) {
    switch (result) {
    case kTimbreRemoveTarget:
        PyErr_SetString(PyExc_ValueError, "Failed to set up 'remove_to' SliceRange");
        return false;
    case kTimbreNoteKinds:
        PyErr_SetString(PyExc_ValueError, "Both note types must be either harmonic or percussion");
        return false;
    case kTimbreNoSource: PyErr_SetString(PyExc_RuntimeError, "Supplied slice_range invalid"); return false;
    case kTimbreNoSlices: PyErr_SetString(PyExc_RuntimeError, "slices could not be found"); return false;
    default: return true;
    }
}

// --- Methods -------------------------------------------------------------------------

PyObject* DeleteMethod(PyObject* self, PyObject*) {
    if (!ResolveSliceRangeObject(self, nullptr)) return nullptr;
    if (IsEmpty(self)) Py_RETURN_NONE;
    SliceRangeScriptObject* range = SliceRangeOf(self);
    const NotePlace place = OwnPlace(self);
    // The guard stands before the first change to the slot, so a refusal leaves the note as it
    // was.
    if (!Guard(place, true)) return nullptr;
    // Start and count are taken before the trim, because the removal is made under the Rip's key
    // and so also renumbers the ranges registered with the note.
    const int32_t first = range->range.first;
    const int32_t count = range->range.last - first + 1;
    NoteRecord& slot = place.Slot();
    // Frames are removed only when the mask covers all of the note's harmonics. With some left
    // out, the frames must stay for the others, so just the included harmonics are cleared and the
    // note keeps its length.
    if (MaskCoversAllHarmonics(slot, range->mask, place.track)) {
        if (TrimNoteByFrames(slot, first, count, false, place.track, place.ripKey, static_cast<uint32_t>(place.index)) !=
            count) {
            return RaiseCommandFailure(PyExc_RuntimeError, "Could not delete SliceRange");
        }
    } else {
        ClearNoteFrames(slot, first, count, range->mask, place.track);
    }
    // The cached pitch, volume and panning objects belong to content that has just been removed or
    // cleared.
    if (!range->values.Drop(self)) return nullptr;
    Py_RETURN_NONE;
}

// What a move or copy works from, taken when the call begins: the parsed
// target, both notes, the range's frames and mask, and the target frame.
struct Transfer {
    SliceTarget target;
    NotePlace own;
    NotePlace to;
    bool sameNote = false;
    int32_t first = 0;
    int32_t last = 0;
    int32_t count = 0;
    uint8_t mask[kHarmonicSlots] = {};
    int32_t t = 0;
};

// Parses a non-empty range's move_to or copy_to; false with the error.
bool BeginTransfer(PyObject* self, PyObject* args, PyObject* kwds, bool move, Transfer* transfer) {
    const SliceRangeScriptObject* range = SliceRangeOf(self);
    // The owner is handed to the parser along with the arguments because a script may leave the
    // note out.
    if (!ParseSliceTarget(args, kwds, range->owner, &transfer->target)) return false;
    transfer->own = OwnPlace(self);
    transfer->to = PlaceOf(transfer->target.note);
    transfer->sameNote = transfer->own.SameNote(transfer->to);
    transfer->first = range->range.first;
    transfer->last = range->range.last;
    transfer->count = transfer->last - transfer->first + 1;
    // The mask and the bounds are copies, since the frame insertion and the effect callable run
    // later and may change the range object itself.
    std::memcpy(transfer->mask, range->mask, sizeof transfer->mask);
    // A move inside one note is flagged because its target frame counts the note as it will be
    // once the block has left its old place. A copy leaves the source where it is, so its target
    // counts the present frames.
    return TargetFrame(transfer->target, transfer->to, transfer->count, move && transfer->sameNote, &transfer->t);
}

// Mixes the range's frames (from first + shift) into count frames of the
// target note from `at`, whole, through the effect.
bool MixRangeInto(PyObject* self, const NotePlace& to, int32_t at, int32_t first, int32_t count,
                  const uint8_t* mask, PyObject* effect) {
    // The place is looked up here and not passed in, because callers have inserted frames by now.
    const NotePlace own = OwnPlace(self);
    // The arguments follow the order used in MixInMethod. The five zeros are the two volumes, the
    // two fades and the transposition; the null mask after the target frames leaves the target
    // unmasked; and the closing -1, -1, -1, 0 and null are the fields of an absent MixRange, so
    // there is no remove-to range.
    const int32_t result =
        sliceRangeEditCalls().mix(to.track, to.index, at, at + count, nullptr, own.track, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                  own.index, first, first + count, mask, kWholeMix, 0, effect, self, -1, -1, -1, 0,
                                  nullptr);
    return MixSucceeded(result, "slices could not be found");
}

PyObject* MoveToMethod(PyObject* self, PyObject* args, PyObject* kwds) {
    if (!ResolveSliceRangeObject(self, nullptr)) return nullptr;
    // The empty range has nothing to move and returns before the arguments are read, so faulty
    // arguments raise no error on it.
    if (IsEmpty(self)) return Py_NewRef(self);
    Transfer move;
    if (!BeginTransfer(self, args, kwds, true, &move)) return nullptr;
    const NotePlace& own = move.own;
    const NotePlace& to = move.to;
    const int32_t count = move.count;
    // Between two notes both are changed and both must pass, the target first. Within one note a
    // single guard is enough.
    if ((!move.sameNote && !Guard(to, true)) || !Guard(own, true)) return nullptr;
    int32_t insertAt = move.t;
    int32_t shift = 0;
    if (move.sameNote) {
        // The note's objects move with the frames; the insertion and the
        // removal below then tell them nothing.
        MoveSliceObjects(own.ripKey, static_cast<uint32_t>(own.index), move.first, move.t, count);
        // With a mask that covers all harmonics, moving frames 2 to 4 to frame 5 opens a gap at 5
        // + 3 = 8, and removing 2 to 4 then brings the copies down to 5 to 7. Moving frames 5 to 7
        // to frame 2 opens the gap at 2, which pushes the originals up by 3, so they are read and
        // removed at 8.
        if (move.first < move.t) {
            insertAt = move.t + count;
        } else {
            shift = count;
        }
    }
    // Between notes nothing has been announced yet, so the insertion and the removal each carry
    // the Rip's key and the objects of both notes are renumbered.
    const uint32_t notifyKey = move.sameNote ? kNoRipKey : to.ripKey;
    if (ExtendNoteByFrames(to.Slot(), insertAt, count, false, to.track, notifyKey, static_cast<uint32_t>(to.index)) <
        count) {
        return RaisePlain(PyExc_RuntimeError, "Could not insert slices to move SliceRange to");
    }
    // The note now ends later, possibly beyond the bar lines there are.
    ExtendBarLines(to.track, to.Slot().end);
    const int32_t source = move.first + shift;
    // The mix reads the original frames, so it has to run before they are cleared or trimmed.
    if (!MixRangeInto(self, to, insertAt, source, count, move.mask, move.target.effect)) return nullptr;
    NoteRecord& slot = own.Slot();
    // With harmonics left out of the mask, the original frames stay and lose only the moved
    // harmonics; otherwise the frames themselves are taken out.
    if (!MaskCoversAllHarmonics(slot, move.mask, own.track)) {
        ClearNoteFrames(slot, source, count, move.mask, own.track);
    } else if (TrimNoteByFrames(slot, source, count, false, own.track, move.sameNote ? kNoRipKey : own.ripKey,
                                static_cast<uint32_t>(own.index)) != count) {
        return RaisePlain(PyExc_RuntimeError, "Could not remove slices for original SliceRange position");
    }
    if (!move.sameNote) {
        SliceRangeScriptObject* range = SliceRangeOf(self);
        // The range must leave the old Note's list while that Note is still its owner. The bounds
        // are written after the removal above, which may have renumbered this range, and before it
        // joins the new Note's list, so that later notifications find it with the right frames.
        UnregisterSliceRangeObject(range->owner, self);
        Py_SETREF(range->owner, Py_NewRef(move.target.note));
        range->range.first = move.t;
        range->range.last = move.t + count - 1;
        if (!RegisterSliceRangeObject(range->owner, self)) return nullptr;
    }
    return Py_NewRef(self);
}

PyObject* CopyToMethod(PyObject* self, PyObject* args, PyObject* kwds) {
    if (!ResolveSliceRangeObject(self, nullptr)) return nullptr;
    if (IsEmpty(self)) return Py_NewRef(self);
    Transfer copy;
    if (!BeginTransfer(self, args, kwds, false, &copy)) return nullptr;
    const NotePlace& to = copy.to;
    const int32_t t = copy.t;
    const int32_t count = copy.count;
    // Inserting inside the source would split it. For frames 4 to 6 the targets 5 and 6 are
    // refused, while 4 (just before) and 7 (just after) are accepted.
    if (copy.sameNote && copy.first < t && t <= copy.last) {
        return RaisePlain(PyExc_ValueError, "Cannot copy a SliceRange within itself");
    }
    // An insertion at or before the first frame pushes the source up by count. Copying frames 4 to
    // 6 to frame 2 therefore reads them from 4 + 3 = 7.
    const int32_t shift = copy.sameNote && t <= copy.first ? count : 0;
    // Only the target is guarded, since the source note is read and not changed.
    if (!Guard(to, true)) return nullptr;
    if (ExtendNoteByFrames(to.Slot(), t, count, false, to.track, to.ripKey, static_cast<uint32_t>(to.index)) < count) {
        return RaisePlain(PyExc_RuntimeError, "Could not insert slices to copy SliceRange to");
    }
    ExtendBarLines(to.track, to.Slot().end);
    if (!MixRangeInto(self, to, t, copy.first + shift, count, copy.mask, copy.target.effect)) return nullptr;
    // The answer is a new range over the inserted frames. It starts with all harmonics included,
    // whatever mask the copy was made with.
    return MakeOfKind(ScriptKind::SliceRange, "OII", copy.target.note, static_cast<unsigned int>(t),
                      static_cast<unsigned int>(t + count - 1));
}

PyObject* ReverseMethod(PyObject* self, PyObject*) {
    if (!ResolveSliceRangeObject(self, nullptr)) return nullptr;
    if (IsEmpty(self)) return Py_NewRef(self);
    const NotePlace place = OwnPlace(self);
    if (!Guard(place, true)) return nullptr;
    const SliceRangeScriptObject* range = SliceRangeOf(self);
    // Takes a start and a count, not a last frame: frames 3 to 7 go in as 3 and 5.
    ReverseNoteFrames(static_cast<uint32_t>(place.index), range->range.first, range->range.last - range->range.first + 1,
                      range->mask, place.track, true);
    return Py_NewRef(self);
}

// The ranges of a mix or timbre removal: this one, the source and the
// remove-to range, each given or none.
struct MixParties {
    MixRange own;
    MixRange source;
    MixRange removeTo;
};

// Takes the parties' fields and passes the guards: the remove-to range's
// note receives level too, so it enters the undo step (and marks its Rip)
// before anything changes. False with the error.
bool PrepareMix(PyObject* self, PyObject* source, PyObject* removeTo, MixParties* parties) {
    parties->own = MixRangeOf(self);
    parties->source = MixRangeOf(source);
    // An absent source or remove-to range yields the MixRange defaults, and given then stays
    // false, which skips the second guard.
    parties->removeTo = MixRangeOf(removeTo);
    return Guard(OwnPlace(self), true) &&
           (!parties->removeTo.given || Guard(PlaceOf(SliceRangeOf(removeTo)->owner), true));
}

PyObject* MixInMethod(PyObject* self, PyObject* args, PyObject* kwds) {
    if (!ResolveSliceRangeObject(self, nullptr)) return nullptr;
    if (IsEmpty(self)) return Py_NewRef(self);
    SliceMixOptions options;
    MixParties parties;
    // The arguments are parsed before PrepareMix, so a bad argument is reported without any note
    // passing the guard.
    if (!ParseSliceMixArgs(args, kwds, &options) || !PrepareMix(self, options.sliceRange, options.removeTo, &parties)) {
        return nullptr;
    }
    const MixRange& own = parties.own;
    const MixRange& source = parties.source;
    const MixRange& removeTo = parties.removeTo;
    // The call goes through the replaceable table. Frame ends are exclusive here, an absent range
    // shows as track -1 with a null mask, and only the low byte of the mix flags is passed on, so
    // 0x101 arrives as 0x01.
    const int32_t result = sliceRangeEditCalls().mix(
        own.track, own.note, own.first, own.end, own.mask, source.track, static_cast<float>(options.thisVolume),
        static_cast<float>(options.volume), static_cast<float>(options.fadeIn), static_cast<float>(options.fadeOut),
        static_cast<float>(options.transposeBy), source.note, source.first, source.end, source.Mask(),
        static_cast<uint8_t>(options.mix & 0xffu), 0, options.effect, options.sliceRange, removeTo.track, removeTo.note,
        removeTo.first, removeTo.end, removeTo.Mask());
    if (!MixSucceeded(result, "slices could not be found")) return nullptr;
    return Py_NewRef(self);
}

PyObject* RemoveTimbreMethod(PyObject* self, PyObject* args, PyObject* kwds) {
    if (!ResolveSliceRangeObject(self, nullptr)) return nullptr;
    if (IsEmpty(self)) return Py_NewRef(self);
    RemoveTimbreOptions options;
    MixParties parties;
    if (!ParseRemoveTimbreArgs(args, kwds, &options) ||
        !PrepareMix(self, options.sliceRange, options.removeTo, &parties)) {
        return nullptr;
    }
    const MixRange& own = parties.own;
    const MixRange& source = parties.source;
    const MixRange& removeTo = parties.removeTo;
    // The remove-to range is passed by track, note and mask only; its frame bounds are not part of
    // this call.
    const int32_t result = sliceRangeEditCalls().removeTimbre(
        own.track, own.note, own.first, own.end, own.mask, source.track, static_cast<float>(options.volume),
        static_cast<float>(options.fadeIn), static_cast<float>(options.fadeOut), source.note, source.first, source.end,
        source.Mask(), options.removeOther, removeTo.track, removeTo.note, removeTo.Mask());
    if (!TimbreRemoved(result)) return nullptr;
    return Py_NewRef(self);
}

// The frames' fundamentals and harmonics re-pitched from the reference,
// the note's original remembered first. Never on a percussion note, whose
// record holds one frequency for all its frames.
void ShiftPitch(PyObject* self, const FrequencyChange& change) {
    const NotePlace place = OwnPlace(self);
    // This has to happen before the frequencies change, or the remembered copy would already hold
    // the edit. Callers have passed the guard by now.
    RememberOriginalNote(place.ripKey, place.Slot());
    ChangeFrequencies(RangeRecordsOf(self, place.Slot()), change);
}

// The adjust methods' common steps: resolved, `by` read, the guard
// without release. False with the error.
bool BeginAdjust(PyObject* self, PyObject* args, PyObject* kwds, double* by) {
    // The order matters: && stops at the first failure, so the note reaches the guard only when
    // the range resolves and the argument is readable.
    return ResolveSliceRangeObject(self, nullptr) && ParseByArg(args, kwds, by) && Guard(OwnPlace(self), false);
}

PyObject* AdjustPitchMethod(PyObject* self, PyObject* args, PyObject* kwds) {
    double by = 0.0;
    if (!ResolveSliceRangeObject(self, nullptr) || !ParseByArg(args, kwds, &by)) return nullptr;
    // The percussion test sits between parsing and guard, which is why BeginAdjust is not used: a
    // percussion note still has its argument checked, but is neither guarded nor changed.
    if (IsPercussion(self)) return Py_NewRef(self);
    if (!Guard(OwnPlace(self), false)) return nullptr;
    ShiftPitch(self, Adjustment(SemitoneFactor(by)));
    return Py_NewRef(self);
}

PyObject* AdjustFormantPitchMethod(PyObject* self, PyObject* args, PyObject* kwds) {
    double by = 0.0;
    if (!ResolveSliceRangeObject(self, nullptr) || !ParseByArg(args, kwds, &by)) return nullptr;
    if (IsPercussion(self)) return Py_NewRef(self);
    if (!Guard(OwnPlace(self), false)) return nullptr;
    ChangeFormants(RangeRecordsOf(self, OwnPlace(self).Slot()), Adjustment(SemitoneFactor(by)));
    return Py_NewRef(self);
}

PyObject* AdjustVolumeMethod(PyObject* self, PyObject* args, PyObject* kwds) {
    double by = 0.0;
    if (!BeginAdjust(self, args, kwds, &by)) return nullptr;
    // An adjustment of 0 dB uses exactly 1.0 and skips the conversion, so it cannot bring in a
    // rounding error.
    ScaleAmplitudes(RangeRecordsOf(self, OwnPlace(self).Slot()), by == 0.0 ? 1.0 : DbToAmplitude(by));
    return Py_NewRef(self);
}

PyObject* AdjustPanningMethod(PyObject* self, PyObject* args, PyObject* kwds) {
    double by = 0.0;
    if (!BeginAdjust(self, args, kwds, &by)) return nullptr;
    // The adjustment is added to the angle, not to the stored 16-bit value, and limited to the
    // widest angle on either side before it is converted back. Frames near one edge therefore stop
    // there while the others go on moving.
    ChangePans(RangeRecordsOf(self, OwnPlace(self).Slot()), [by](int16_t reference) {
        const double angle = std::clamp(PanValueToAngle(reference) + by, -kWidestPanAngle, kWidestPanAngle);
        return PanAngleToValue(static_cast<float>(angle));
    });
    return Py_NewRef(self);
}

// include_harmonics and exclude_harmonics: the items before a failing one
// stay applied.
PyObject* SetHarmonics(PyObject* self, PyObject* args, PyObject* kwds, uint8_t value) {
    // Changes only which harmonics the range covers, not the note, so no guard is passed.
    if (!ResolveSliceRangeObject(self, nullptr)) return nullptr;
    static const char* keywords[] = {"multiples", nullptr};
    PyObject* multiples = nullptr;
    if (!PyArg_ParseTupleAndKeywords(args, kwds, "O", const_cast<char**>(keywords), &multiples)) return nullptr;
    static const char* kNotIntegers = "'multiples' must be a sequence containing int values";
    if (!PySequence_Check(multiples)) return RaisePlain(PyExc_TypeError, kNotIntegers);
    // Gives a list or tuple that can be indexed directly, as a new reference that must be released
    // on every way out of the loop.
    PyObject* items = PySequence_Fast(multiples, kNotIntegers);
    if (items == nullptr) return nullptr;
    PyObject* answer = Py_NewRef(self);
    for (Py_ssize_t i = 0; i < PySequence_Fast_GET_SIZE(items); ++i) {
        PyObject* item = PySequence_Fast_GET_ITEM(items, i);
        int overflow = 0;
        const long read = PyLong_Check(item) ? PyLong_AsLongAndOverflow(item, &overflow) : 0;
        // An int too large for a long is pinned to the nearest limit, so it meets the range errors
        // below and not an OverflowError: 10**30 is reported as greater than the highest multiple,
        // -10**30 as less than 1.
        const long multiple = overflow > 0 ? LONG_MAX : overflow < 0 ? LONG_MIN : read;
        if (!PyLong_Check(item)) {
            PyErr_SetString(PyExc_TypeError, kNotIntegers);
        } else if (multiple < 1) {
            PyErr_SetString(PyExc_ValueError, "'multiple' must be at least 1");
        } else if (multiple > kHarmonicSlots) {
            PyErr_Format(PyExc_ValueError, "'multiple' must not be greater than %d", kHarmonicSlots);
        } else {
            // Multiples count from 1 and the mask from 0, so multiple 1, the fundamental, is
            // mask[0]. The continue steps over the failure path that follows.
            SliceRangeOf(self)->mask[multiple - 1] = value;
            continue;
        }
        // Reached only with an error set: the reference to self is given up, and null is returned
        // once the items are released.
        Py_CLEAR(answer);
        break;
    }
    Py_DECREF(items);
    return answer;
}

PyObject* IncludeHarmonicsMethod(PyObject* self, PyObject* args, PyObject* kwds) { return SetHarmonics(self, args, kwds, 1); }
PyObject* ExcludeHarmonicsMethod(PyObject* self, PyObject* args, PyObject* kwds) { return SetHarmonics(self, args, kwds, 0); }

PyObject* HarmonicMethod(PyObject* self, PyObject* args, PyObject* kwds) {
    if (!ResolveSliceRangeObject(self, nullptr)) return nullptr;
    static const char* keywords[] = {"multiple", nullptr};
    int multiple = 0;
    if (!PyArg_ParseTupleAndKeywords(args, kwds, "i", const_cast<char**>(keywords), &multiple)) return nullptr;
    if (multiple < 1 || multiple > kHarmonicSlots) {
        PyErr_Format(PyExc_ValueError, "Harmonic multiple must be between 1 and %d", kHarmonicSlots);
        return nullptr;
    }
    // A Harmonic can be had only for an included multiple. It is created with the index counted
    // from 0, so multiple 3 is passed on as 2.
    if (SliceRangeOf(self)->mask[multiple - 1] == 0) {
        return RaisePlain(PyExc_ValueError, "Harmonic multiple is not part of SliceRange");
    }
    return MakeOfKind(ScriptKind::Harmonic, "Oi", self, multiple - 1);
}

PyObject* AdjustMidiNumberMethod(PyObject* self, PyObject* args) {
    if (!ResolveSliceRangeObject(self, nullptr)) return nullptr;
    PyObject* number = nullptr;
    int formant = 0;
    if (!PyArg_ParseTuple(args, "O|p:_adjust_midi_number", &number, &formant)) return nullptr;
    double semitones = 0.0;
    if (!ReadAdjustment(number, "pitch can only be adjusted by a number of semitones", "semitones", &semitones)) {
        return nullptr;
    }
    // The percussion answer comes after the number has been checked and before the guard, so a
    // wrong type still raises while the note stays untouched.
    if (IsPercussion(self)) return PyFloat_FromDouble(0.0);
    const NotePlace place = OwnPlace(self);
    if (!Guard(place, false)) return nullptr;
    // The mean has to be read before the edit, because the answer is worked out from it and not
    // measured again: a mean of 440 with a factor of 2 returns 880, limited to the allowed
    // frequencies.
    const float mean = MeanPitch(self, formant != 0);
    const float factor = SemitoneFactor(semitones);
    if (formant != 0) {
        ChangeFormants(RangeRecordsOf(self, place.Slot()), Adjustment(factor));
    } else {
        ShiftPitch(self, Adjustment(factor));
    }
    return PyFloat_FromDouble(std::clamp(mean * factor, kLowestFrequency, kHighestFrequency));
}

PyObject* AdjustDbMethod(PyObject* self, PyObject* args) {
    if (!ResolveSliceRangeObject(self, nullptr)) return nullptr;
    PyObject* number = nullptr;
    if (!PyArg_ParseTuple(args, "O:_adjust_db", &number)) return nullptr;
    double decibels = 0.0;
    if (!ReadAdjustment(number, "Volume can only be adjusted by a number of decibels", "decibels", &decibels)) {
        return nullptr;
    }
    const NotePlace place = OwnPlace(self);
    if (!Guard(place, false)) return nullptr;
    if (IsEmpty(self)) return PyFloat_FromDouble(0.0);
    const FrameRecords records = RangeRecordsOf(self, place.Slot());
    // The returned sum is divided by the number of frames and by kFullLevel, which gives a mean
    // amplitude where 1.0 is full level. Four frames that add up to three full levels return 0.75.
    const double sum = ScaleAmplitudes(records, decibels == 0.0 ? 1.0 : DbToAmplitude(decibels));
    // Counted from the records and not from the range's bounds; the test below keeps a count of
    // zero out of the division.
    const int32_t frames = records.last - records.first + 1;
    return PyFloat_FromDouble(frames > 0 ? sum / frames / kFullLevel : 0.0);
}

// The internal readers resolve first: a reader taken before its note went
// would otherwise read a slot that is no longer the note's.
PyObject* InternalPitchMethod(PyObject* self, PyObject*) {
    if (!ResolveSliceRangeObject(self, nullptr)) return nullptr;
    return Py_BuildValue("(dO)", double{MeanPitch(self, false)}, Py_True);
}

PyObject* InternalFormantPitchMethod(PyObject* self, PyObject*) {
    if (!ResolveSliceRangeObject(self, nullptr)) return nullptr;
    return Py_BuildValue("(dO)", double{MeanPitch(self, true)}, Py_True);
}

PyObject* InternalVolumeMethod(PyObject* self, PyObject*) {
    if (!ResolveSliceRangeObject(self, nullptr)) return nullptr;
    // Scripts see amplitudes as a fraction of full level; SetVolume multiplies by the same
    // constant on the way back.
    return PyFloat_FromDouble(MeanVolume(self) / kFullLevel);
}

PyObject* InternalPanningMethod(PyObject* self, PyObject*) {
    if (!ResolveSliceRangeObject(self, nullptr)) return nullptr;
    return Py_BuildValue("(dd)", double{PanValueToAngle(MeanPan(self))}, 1.0);
}

#define SLICE_TARGET_DOC                                                                                             \
    ":param note:\n:type: sonabelle.Note or None\n:param time:\n:type: float or None\n:param effect:\n:type: callable " \
    "or None\n"

// KeywordMethod fits the three-argument functions into the table's two-argument function type, and
// such an entry must also carry METH_KEYWORDS or Python would call it without the third argument.
// The null row ends the table.
PyMethodDef sliceRangeMethods[] = {
    {"delete", DeleteMethod, METH_NOARGS, ":rtype: None"},
    {"move_to", KeywordMethod(MoveToMethod), METH_VARARGS | METH_KEYWORDS,
     SLICE_TARGET_DOC ":rtype: sonabelle.SliceRange"},
    {"copy_to", KeywordMethod(CopyToMethod), METH_VARARGS | METH_KEYWORDS,
     SLICE_TARGET_DOC ":rtype: sonabelle.SliceRange"},
    {"reverse", ReverseMethod, METH_NOARGS, ":rtype: sonabelle.SliceRange"},
    {"mix_in", KeywordMethod(MixInMethod), METH_VARARGS | METH_KEYWORDS,
     ":param slice_range:\n:type: sonabelle.SliceRange or None\n:param this_volume:\n:type: float or None\n"
     ":param volume:\n:type: float or None\n:param fade_in:\n:type: float or None\n:param fade_out:\n"
     ":type: float or None\n:param transpose_by:\n:type: float or None\n:param mix:\n:type: int or None\n"
     ":param effect:\n:type: callable or None\n:param harmonic_group:\n:type: sonabelle.HarmonicGroup or None\n"
     ":param sonabelle.SliceRange remove_to:\n:rtype: sonabelle.SliceRange"},
    {"remove_timbre", KeywordMethod(RemoveTimbreMethod), METH_VARARGS | METH_KEYWORDS,
     ":param sonabelle.SliceRange slice_range:\n:param volume:\n:type: float or None\n:param fade_in:\n"
     ":type: float or None\n:param fade_out:\n:type: float or None\n:param remove_other:\n:type: bool or None\n"
     ":param sonabelle.SliceRange remove_to:\n:rtype: sonabelle.SliceRange"},
    {"adjust_pitch", KeywordMethod(AdjustPitchMethod), METH_VARARGS | METH_KEYWORDS,
     ":param float by:\n:rtype: sonabelle.SliceRange"},
    {"adjust_formant_pitch", KeywordMethod(AdjustFormantPitchMethod), METH_VARARGS | METH_KEYWORDS,
     ":param float by:\n:rtype: sonabelle.SliceRange"},
    {"adjust_volume", KeywordMethod(AdjustVolumeMethod), METH_VARARGS | METH_KEYWORDS,
     ":param float by:\n:rtype: sonabelle.SliceRange"},
    {"adjust_panning", KeywordMethod(AdjustPanningMethod), METH_VARARGS | METH_KEYWORDS,
     ":param float by:\n:rtype: sonabelle.SliceRange"},
    {"include_harmonics", KeywordMethod(IncludeHarmonicsMethod), METH_VARARGS | METH_KEYWORDS,
     ":param sequence multiples:\n:rtype: sonabelle.SliceRange"},
    {"exclude_harmonics", KeywordMethod(ExcludeHarmonicsMethod), METH_VARARGS | METH_KEYWORDS,
     ":param sequence multiples:\n:rtype: sonabelle.SliceRange"},
    {"harmonic", KeywordMethod(HarmonicMethod), METH_VARARGS | METH_KEYWORDS,
     ":param int multiple:\n:rtype: sonabelle.Harmonic"},
    {"_adjust_midi_number", AdjustMidiNumberMethod, METH_VARARGS, nullptr},
    {"_adjust_db", AdjustDbMethod, METH_VARARGS, nullptr},
    {"_internal_pitch", InternalPitchMethod, METH_NOARGS, nullptr},
    {"_internal_formant_pitch", InternalFormantPitchMethod, METH_NOARGS, nullptr},
    {"_internal_volume", InternalVolumeMethod, METH_NOARGS, nullptr},
    {"_internal_panning", InternalPanningMethod, METH_NOARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

#undef SLICE_TARGET_DOC

// --- Attributes -------------------------------------------------------------------------

double SecondsPerFrame(PyObject* self) {
    const NotePlace place = OwnPlace(self);
    return NoteSecondsPerFrame(place.Slot(), place.track);
}

double StartSeconds(PyObject* self) {
    // The bounds count frames within the note, so the note's own start is added to turn them into
    // a time in the document.
    return SliceRangeOf(self)->range.first * SecondsPerFrame(self) + OwnPlace(self).Slot().start;
}

double EndSeconds(PyObject* self) {
    // The last frame is included, so the range ends where the next frame would begin. Frames 2 to
    // 5 at 0.01 seconds each, in a note starting at 1.0, run from 1.02 to 1.06. The 1 is a double,
    // so adding it cannot overflow the integer bound.
    return (double{1} + SliceRangeOf(self)->range.last) * SecondsPerFrame(self) + OwnPlace(self).Slot().start;
}

PyObject* GetStart(PyObject* self, void*) {
    if (!ResolveSliceRangeObject(self, nullptr)) return nullptr;
    return PyFloat_FromDouble(IsEmpty(self) ? 0.0 : StartSeconds(self));
}

PyObject* GetEnd(PyObject* self, void*) {
    if (!ResolveSliceRangeObject(self, nullptr)) return nullptr;
    // The empty range reads as start 0.0 and end -1.0, and its duration is -1.0, the difference of
    // the two.
    return PyFloat_FromDouble(IsEmpty(self) ? -1.0 : EndSeconds(self));
}

PyObject* GetDuration(PyObject* self, void*) {
    if (!ResolveSliceRangeObject(self, nullptr)) return nullptr;
    return PyFloat_FromDouble(IsEmpty(self) ? -1.0 : EndSeconds(self) - StartSeconds(self));
}

// The base type's accessor of a bound.
const PyGetSetDef& BaseAccessor(const char* name) {
    // The name must be one the base type has, since the search does not stop at the end of the
    // table. The callers pass "first" and "last".
    const PyGetSetDef* accessor = IndexedRangeScriptType()->tp_getset;
    while (std::strcmp(accessor->name, name) != 0) ++accessor;
    return *accessor;
}

PyObject* GetBound(PyObject* self, void* closure) {
    if (!ResolveSliceRangeObject(self, nullptr)) return nullptr;
    // The closure is the attribute's name. The base type's getter is wrapped so that the range is
    // resolved before a bound is given out.
    const PyGetSetDef& base = BaseAccessor(static_cast<const char*>(closure));
    return base.get(self, base.closure);
}

int SetFirst(PyObject* self, PyObject* value, void*) {
    if (!ResolveSliceRangeObject(self, nullptr)) return -1;
    // The range marked whole stands for all frames of the note, so its beginning is fixed.
    if (SliceRangeOf(self)->range.whole != 0) {
        PyErr_SetString(PyExc_AttributeError, "The 'first' attribute of Note.slices cannot be changed");
        return -1;
    }
    const PyGetSetDef& base = BaseAccessor("first");
    return base.set(self, value, base.closure);
}

int SetLast(PyObject* self, PyObject* value, void*) {
    if (!ResolveSliceRangeObject(self, nullptr)) return -1;
    IndexedRangeScriptObject& range = SliceRangeOf(self)->range;
    // Both bounds are kept, since the base setter writes the new last before it is known whether
    // the note can be lengthened to it.
    const int32_t first = range.first;
    const int32_t last = range.last;
    const PyGetSetDef& base = BaseAccessor("last");
    if (base.set(self, value, base.closure) < 0) return -1;
    // A refused lengthening leaves the range as it was.
    if (range.last >= 0 && !EnsureRangeFramesExist(self)) {
        range.first = first;
        range.last = last;
        return -1;
    }
    // A last set before the first pulls the first down with it: frames 5 to 9 with last set to 3
    // become the single frame 3.
    range.first = std::min(range.first, range.last);
    return 0;
}

// Returns the cache slot itself by reference, so that the getter can fill it and the setters can
// replace what it holds.
PyObject*& CacheOf(PyObject* self, ValueKind kind) { return SliceRangeOf(self)->values.Of(kind); }

PyObject* GetValue(PyObject* self, void* closure) {
    if (!ResolveSliceRangeObject(self, nullptr)) return nullptr;
    const auto kind = static_cast<ValueKind>(reinterpret_cast<intptr_t>(closure));
    return GetValueObject(self, CacheOf(self, kind), kind);
}

// The setters' common first steps: not deleted, resolved, of the class.
bool AcceptsValue(PyObject* self, PyObject* value, const char* name, const char* className, const char* typeText) {
    // Python calls a setter with a null value for a del statement, so this test must come before
    // the value is looked at.
    if (value == nullptr) {
        PyErr_Format(PyExc_AttributeError, "A SliceRange's %s cannot be deleted", name);
        return false;
    }
    return ResolveSliceRangeObject(self, nullptr) && IsValueOfClass(value, "SliceRange", name, className, typeText);
}

// The two frequency setters' first steps: accepted, the frequency read and
// limited, the guard. 1 to go on, 0 for a percussion note, which ignores
// them, -1 with the error.
int BeginFrequencySetting(PyObject* self, PyObject* value, const char* name, float* target) {
    if (!AcceptsValue(self, value, name, "Pitch", "pitch")) return -1;
    // For a percussion note the value's class has been checked, but its number is not read and the
    // guard is not passed.
    if (IsPercussion(self)) return 0;
    double frequency = 0.0;
    if (!ReadValueNumber(value, "frequency", &frequency)) return -1;
    *target = static_cast<float>(std::clamp(frequency, double{kLowestFrequency}, double{kHighestFrequency}));
    return Guard(OwnPlace(self), false) ? 1 : -1;
}

int SetPitch(PyObject* self, PyObject* value, void*) {
    float target = 0.0f;
    // The result is returned as it stands: 0 tells Python that the assignment succeeded although a
    // percussion note ignored it, and -1 that an error is set.
    if (const int begun = BeginFrequencySetting(self, value, "pitch", &target); begun <= 0) return begun;
    // The current mean is an argument of the change, so it is measured before any frame is
    // re-pitched. The cache is updated only after the edit.
    ShiftPitch(self, Setting(target, MeanPitch(self, false)));
    return CacheAssignedValue(self, CacheOf(self, ValueKind::Pitch), ValueKind::Pitch, value);
}

int SetFormantPitch(PyObject* self, PyObject* value, void*) {
    float target = 0.0f;
    if (const int begun = BeginFrequencySetting(self, value, "formant_pitch", &target); begun <= 0) return begun;
    ChangeFormants(RangeRecordsOf(self, OwnPlace(self).Slot()), Setting(target, MeanPitch(self, true)));
    return CacheAssignedValue(self, CacheOf(self, ValueKind::FormantPitch), ValueKind::FormantPitch, value);
}

int SetVolume(PyObject* self, PyObject* value, void*) {
    if (!AcceptsValue(self, value, "volume", "Volume", "volume")) return -1;
    double amplitude = 0.0;
    if (!ReadValueNumber(value, "amplitude", &amplitude)) return -1;
    // An amplitude of 1.0 is full level, and a negative one is treated as silence.
    const double target = std::max(amplitude * kFullLevel, 0.0);
    const NotePlace place = OwnPlace(self);
    if (!Guard(place, false)) return -1;
    const double current = MeanVolume(self);
    const FrameRecords records = RangeRecordsOf(self, place.Slot());
    // The current level is tested before dividing by it; a silent range
    // gets the level spread over the note's layers, and one without layers
    // has nothing to set.
    if (current != 0.0) {
        // The whole range is scaled by one ratio, so level differences between frames survive: a
        // mean of 0.25 set to 0.5 doubles each included level. A ratio of exactly 1 needs no edit.
        if (target / current != 1.0) ScaleAmplitudes(records, target / current);
    } else {
        SpreadLevel(records, target);
    }
    return CacheAssignedValue(self, CacheOf(self, ValueKind::Volume), ValueKind::Volume, value);
}

int SetPanning(PyObject* self, PyObject* value, void*) {
    if (!AcceptsValue(self, value, "panning", "Panning", "panning")) return -1;
    double angle = 0.0;
    if (!ReadPanningAngle(value, &angle)) return -1;
    const NotePlace place = OwnPlace(self);
    if (!Guard(place, false)) return -1;
    // The distance from the current mean is added to the stored pans, so the spread between them
    // is kept: with a mean of 100 and a target of 300, a pan of 50 becomes 250. The shift is 32
    // bits wide because the difference of two pan values may not fit in 16.
    const int32_t shift = PanAngleToValue(static_cast<float>(angle)) - MeanPan(self);
    if (shift != 0) {
        ChangePans(RangeRecordsOf(self, place.Slot()),
                   [shift](int16_t reference) { return RoundPan(static_cast<double>(reference) + shift); });
    }
    return CacheAssignedValue(self, CacheOf(self, ValueKind::Panning), ValueKind::Panning, value);
}

PyObject* GetHarmonics(PyObject* self, void*) {
    if (!ResolveSliceRangeObject(self, nullptr)) return nullptr;
    return MakeOfKind(ScriptKind::HarmonicGroup, "O", self);
}

// The kind is carried as the pointer's numeric value and not as an address. GetValue casts it
// back, so the pointer must never be dereferenced.
void* KindClosure(ValueKind kind) { return reinterpret_cast<void*>(static_cast<intptr_t>(kind)); }

PyGetSetDef sliceRangeAttributes[] = {
    {"start", GetStart, nullptr, ":rtype: float", nullptr},
    {"end", GetEnd, nullptr, ":rtype: float", nullptr},
    {"first", GetBound, SetFirst, ":rtype: int", const_cast<char*>("first")},
    {"last", GetBound, SetLast, ":rtype: int", const_cast<char*>("last")},
    {"duration", GetDuration, nullptr, ":rtype: float", nullptr},
    {"pitch", GetValue, SetPitch, ":rtype: sonabelle.Pitch", KindClosure(ValueKind::Pitch)},
    {"formant_pitch", GetValue, SetFormantPitch, ":rtype: sonabelle.Pitch", KindClosure(ValueKind::FormantPitch)},
    {"volume", GetValue, SetVolume, ":rtype: sonabelle.Volume", KindClosure(ValueKind::Volume)},
    {"panning", GetValue, SetPanning, ":rtype: sonabelle.Panning", KindClosure(ValueKind::Panning)},
    {"harmonics", GetHarmonics, nullptr, ":rtype: sonabelle.HarmonicGroup", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// --- Iteration -------------------------------------------------------------------------------

bool AdvanceSlices(PyObject* source, int32_t* position) {
    // Returning true ends the loop. The range is resolved and its bound read again at each step,
    // so frames inserted or removed by the loop's body count. If the range no longer resolves, the
    // loop ends with that error set.
    if (*position < 0 || !ResolveSliceRangeObject(source, nullptr)) return true;
    const int32_t last = SliceRangeOf(source)->range.last;
    return last == kItemNotSet || *position > last;
}

PyObject* MakeSlice(PyObject* source, int32_t position) {
    const IndexedRangeScriptObject& range = SliceRangeOf(source)->range;
    // Progress is 0 at the first frame and stays below 1 at the last, as the divisor is the number
    // of frames: in frames 4 to 7, frame 6 gives 2 / 4 = 0.5.
    const double progress = (static_cast<double>(position) - range.first) / (double{1} + range.last - range.first);
    return MakeOfKind(ScriptKind::Slice, "OiOd", SliceRangeOf(source)->owner, position, source, progress);
}

PyObject* IterateSlices(PyObject* self) {
    const IndexedRangeScriptObject& range = SliceRangeOf(self)->range;
    // Iteration begins one position before the first frame: a range from frame 5 starts at 4. For
    // a first frame of 0 or less, kItemNotSet takes that place.
    const int32_t start = range.first <= 0 ? kItemNotSet : range.first - 1;
    return NewScriptIterator(self, start, AdvanceSlices, MakeSlice, range.iterators);
}

}  // namespace

SliceRangeEditCalls& sliceRangeEditCalls() {
    // Created on the first call and returned by reference, so replacing an entry changes what
    // move_to, copy_to, mix_in and remove_timbre run.
    static SliceRangeEditCalls calls{MixNoteSlices, RemoveNoteTimbre};
    return calls;
}

PyTypeObject* SliceRangeScriptType() { return &sliceRangeType; }

void InitSliceRangeType() {
    PyTypeObject& type = sliceRangeType;
    type = PyTypeObject{};
    // The record is static and must never be freed, so it holds one reference of its own from the
    // start.
    Py_SET_REFCNT(reinterpret_cast<PyObject*>(&type), 1);
    type.tp_name = "sonabelle.SliceRange";
    type.tp_base = IndexedRangeScriptType();
    type.tp_basicsize = sizeof(SliceRangeScriptObject);
    // The collector flag obliges the type to have the traverse function and the collector's own
    // free function set below. Without the base type flag, scripts cannot derive classes from
    // SliceRange.
    type.tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC;
    type.tp_new = NewSliceRange;
    type.tp_init = InitSliceRange;
    type.tp_dealloc = DeallocSliceRange;
    type.tp_free = PyObject_GC_Del;
    type.tp_traverse = TraverseSliceRange;
    type.tp_clear = ClearSliceRange;
    type.tp_iter = IterateSlices;
    type.tp_methods = sliceRangeMethods;
    type.tp_getset = sliceRangeAttributes;
    // Generic code reaches ranges through this row: it can check one, locate its note and read its
    // harmonic mask without knowing the type.
    ScriptKindRow& row = ScriptTypeRow(ScriptKind::SliceRange);
    row.type = &type;
    row.check = CheckSliceRangeRow;
    row.locate = LocateSliceRange;
    row.harmonicMask = MaskOf;
}

bool ResolveSliceRangeObject(PyObject* range, const char* name) {
    if (range == nullptr) {
        RaiseInternalError(PyExc_RuntimeError, "SliceRange not found (1)");
        return false;
    }
    if (!IsSliceRange(range)) {
        RaiseInternalError(PyExc_RuntimeError, "SliceRange not found (2)");
        return false;
    }
    const SliceRangeScriptObject* object = SliceRangeOf(range);
    // The Note must resolve before its slot is read for the frame count below. The name lets a
    // caller such as the Slice's check report the error as its own.
    if (!ResolveNoteObject(object->owner, name != nullptr ? name : "SliceRange")) return false;
    const IndexedRangeScriptObject& bounds = object->range;
    const int32_t frames = HarmonicFrameCount(*PlaceOf(object->owner).Slot().analysis);
    // The note may have become shorter since the bounds were set: with 10 frames a last of 9 is
    // accepted and 10 is refused. A negative last skips the comparison.
    if (!IsIndexedRangeValid(bounds.first, bounds.last, bounds.whole != 0) ||
        (bounds.last >= 0 && bounds.last >= frames)) {
        RaiseInternalError(PyExc_RuntimeError, "SliceRange not found (2)");
        return false;
    }
    return true;
}

bool EnsureRangeFramesExist(PyObject* range) {
    IndexedRangeScriptObject& bounds = SliceRangeOf(range)->range;
    const NotePlace place = OwnPlace(range);
    const int32_t first = bounds.first;
    const int32_t last = bounds.last;
    // Frames count from 0, so the last one exists when it is below the frame count. A negative
    // last passes as well.
    if (last < HarmonicFrameCount(*place.Slot().analysis)) return true;
    if (!LengthenNoteTo(place, last, "SliceRange 'end' time must not be greater than %d seconds",
                        "Could not create SliceRange")) {
        return false;
    }
    // The insertion told the note's ranges, this one among them, to follow
    // it; the range asked for these frames.
    bounds.first = first;
    bounds.last = last;
    return true;
}

bool RegisterHarmonicObject(PyObject* range, PyObject* harmonic) {
    // The registry is made at the end of InitSliceRange, so the range must be fully initialised.
    // The Harmonic is entered under its index.
    return RegisterScriptObject(*SliceRangeOf(range)->harmonics, HeadOf(harmonic)->index, harmonic);
}

bool RegisterHarmonicGroupObject(PyObject* range, PyObject* group) {
    // The list owns the weak reference and DeallocSliceRange releases it; the group itself is not
    // kept alive by it.
    PyObject* weakRef = PyWeakref_NewRef(group, nullptr);
    if (weakRef == nullptr) return false;
    SliceRangeOf(range)->groups->push_back(weakRef);
    return true;
}

void ShiftRangeHarmonics(PyObject* range, int32_t position, int32_t count) {
    // The registry is still null in a range whose initialisation did not finish, and such a range
    // has no Harmonics to tell.
    if (SliceRangeOf(range)->harmonics == nullptr) return;
    // The live Harmonics are held for the loop, so none of them can be freed while the others are
    // being told.
    const HeldScriptObjects held = LiveScriptObjects(*SliceRangeOf(range)->harmonics);
    for (const auto& [slot, harmonic] : held.Objects()) ShiftHarmonicLayerSlices(harmonic, position, count);
}

void MoveRangeHarmonics(PyObject* range, int32_t from, int32_t to, int32_t count) {
    if (SliceRangeOf(range)->harmonics == nullptr) return;
    const HeldScriptObjects held = LiveScriptObjects(*SliceRangeOf(range)->harmonics);
    // The frame numbers are passed on unchanged: they count from the start of the note, not from
    // the range's first frame.
    for (const auto& [slot, harmonic] : held.Objects()) MoveHarmonicLayerSlices(harmonic, from, to, count);
}
