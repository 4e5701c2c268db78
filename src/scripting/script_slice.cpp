/*
 * Implements the script object for one frame of a note. A slice holds a reference to its note, the
 * frame's index, optionally the range it came from, whose mask limits it to some harmonics, and
 * cached value objects. Methods and attributes first call ResolveSliceObject, because edits and
 * deletions can leave a slice without a frame; those that edit then pass Guard before they touch
 * the note's analysis. Moving and copying insert a frame, mix the source into it and, for a move,
 * remove the source. The note's registry finds slices by index, so index, owner and registry entry
 * must change together.
 */
#include "scripting/script_slice.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "document/bar_lines.h"
#include "document/level_helpers.h"
#include "document/note_accessors.h"
#include "editing/note_means.h"
#include "editing/remembered_notes.h"
#include "notes/note_split.h"
#include "scripting/script_frame_edits.h"
#include "scripting/script_note.h"
#include "scripting/script_note_data.h"
#include "scripting/script_object_registry.h"
#include "scripting/script_slice_notifications.h"
#include "scripting/script_slice_range.h"
#include "scripting/script_value_objects.h"

namespace {

PyTypeObject sliceType;

SliceScriptObject* SliceOf(PyObject* self) { return reinterpret_cast<SliceScriptObject*>(self); }

bool IsSlice(PyObject* object) { return object != nullptr && PyObject_TypeCheck(object, &sliceType); }

int32_t IndexOf(PyObject* self) { return HeadOf(self)->index; }

// Worked out from the owner on each call and not kept in the slice; callers resolve the slice
// first.
NotePlace OwnPlace(PyObject* self) { return PlaceOf(HeadOf(self)->owner); }

// The slice's harmonic mask: its range's, else none (every harmonic).
const uint8_t* MaskOf(PyObject* self) {
    PyObject* range = SliceOf(self)->range;
    return range != nullptr ? reinterpret_cast<SliceRangeScriptObject*>(range)->mask : nullptr;
}

// The mask as the frame edits read it: every slot set when none.
const uint8_t* EditMaskOf(PyObject* self) {
    // Built once, on the first call, and shared by all slices without a mask; callers get it as
    // const.
    static const std::array<uint8_t, kMaxHarmonics> every = [] {
        std::array<uint8_t, kMaxHarmonics> all{};
        all.fill(1);
        return all;
    }();
    const uint8_t* mask = MaskOf(self);
    return mask != nullptr ? mask : every.data();
}

// First and last frame are the same index, which makes a span of one frame.
FrameRecords SliceRecords(PyObject* self) {
    return RecordsOf(OwnPlace(self).Slot(), IndexOf(self), IndexOf(self), EditMaskOf(self));
}

bool IsPercussion(PyObject* self) { return IsPercussionNote(OwnPlace(self).Slot()); }

// A slice with a range whose mask leaves harmonics of the note out keeps
// its frame: only the masked harmonics are silenced.
bool KeepsFrame(PyObject* self, const NotePlace& place, const uint8_t* mask) {
    // A slice without a range has no mask, so its whole frame goes.
    return SliceOf(self)->range != nullptr && !MaskCoversAllHarmonics(place.Slot(), mask, place.track);
}

// The readings of the frame, reference-aware.
float FramePitch(PyObject* self, bool formant) {
    return MeanNotePitch(OwnPlace(self).Slot(), formant, IndexOf(self), IndexOf(self), MaskOf(self), -1, true);
}

// --- Object life ---------------------------------------------------------------

PyObject* NewSlice(PyTypeObject* type, PyObject*, PyObject*) { return AllocScriptObject(type, "Slice"); }

// Any part set means that InitSlice has run. One that failed after taking its note counts too, so
// it cannot be run again on the same object.
bool HasAnyPart(const SliceScriptObject* slice) {
    return slice->head.owner != nullptr || slice->range != nullptr || slice->head.index != kItemNotSet ||
           slice->values.pitch != nullptr || slice->values.formantPitch != nullptr || slice->values.volume != nullptr ||
           slice->values.panning != nullptr;
}

int InitSlice(PyObject* self, PyObject* args, PyObject* kwds) {
    SliceScriptObject* slice = SliceOf(self);
    if (HasAnyPart(slice)) {
        PyErr_SetString(PyExc_TypeError, "Calling __init__() manually on a Slice is not supported");
        return -1;
    }
    // Empty names make the parameters positional only.
    static const char* keywords[] = {"", "", "", "", nullptr};
    PyObject* note = nullptr;
    int index = 0;
    PyObject* range = nullptr;
    double progress = kProgressNotSet;
    if (!PyArg_ParseTupleAndKeywords(args, kwds, "O!i|O!d:Slice", const_cast<char**>(keywords), NoteScriptType(),
                                     &note, &index, SliceRangeScriptType(), &range, &progress)) {
        return -1;
    }
    // A negative index becomes frame 0.
    index = std::max(index, 0);
    if (!ResolveNoteObject(note, "Slice") || (range != nullptr && !ResolveSliceRangeObject(range, "Slice"))) return -1;
    // The parsed arguments are borrowed, so the slice takes references of its own. DeallocSlice
    // gives them back even when a later step here fails.
    slice->head.owner = Py_NewRef(note);
    slice->range = Py_XNewRef(range);
    slice->head.progress = progress;
    const NotePlace place = PlaceOf(note);
    // An index at or past the end makes the note longer: with 10 frames, index 9 exists already,
    // while index 10 needs the note lengthened.
    if (index >= HarmonicFrameCount(*place.Slot().analysis) &&
        !LengthenNoteTo(place, index, "Slice 'at' time must not be greater than %d seconds", "Could not create Slice")) {
        return -1;
    }
    // Set only once the frame exists. Until then the index stays unset and ResolveSliceObject
    // turns the object away; registering comes after it because the registry files slices by
    // index.
    slice->head.index = index;
    return RegisterSliceObject(note, self) ? 0 : -1;
}

// Shows the cached value objects to Python's cycle collector; ClearSlice drops the same ones to
// break a cycle.
int TraverseSlice(PyObject* self, visitproc visit, void* arg) { return SliceOf(self)->values.Visit(visit, arg); }

int ClearSlice(PyObject* self) {
    SliceOf(self)->values.Clear();
    return 0;
}

void DeallocSlice(PyObject* self) {
    // Untracked first, so that a collection started by the releases below does not visit a
    // half-cleared slice.
    PyObject_GC_UnTrack(self);
    ReleaseScriptObjectHead(self);
    Py_CLEAR(SliceOf(self)->range);
    ClearSlice(self);
    Py_TYPE(self)->tp_free(self);
}

bool CheckSliceRow(PyObject* object) { return ResolveSliceObject(object); }

// Gives the track and index of the owning note, not the frame's index. Both stay kItemNotSet for
// another type of object or for a slice that has given up its note.
void LocateSlice(PyObject* object, int32_t* track, int32_t* index) {
    *track = kItemNotSet;
    *index = kItemNotSet;
    if (IsSlice(object) && HeadOf(object)->owner != nullptr) {
        ScriptTypeRow(ScriptKind::Note).locate(HeadOf(object)->owner, track, index);
    }
}

// --- Methods -------------------------------------------------------------------------

// Removes the frame from the note, or silences the masked harmonics there.
// False when the trim removed nothing.
bool RemoveFrame(PyObject* self, const NotePlace& place, int32_t frame, const uint8_t* mask, uint32_t notifyKey) {
    if (KeepsFrame(self, place, mask)) {
        // The frame itself stays, so the note keeps its length and later frames keep their
        // indices.
        ClearNoteFrames(place.Slot(), frame, 1, mask, place.track);
        return true;
    }
    return TrimNoteByFrames(place.Slot(), frame, 1, false, place.track, notifyKey, static_cast<uint32_t>(place.index)) ==
           1;
}

PyObject* DeleteMethod(PyObject* self, PyObject*) {
    if (!ResolveSliceObject(self)) return nullptr;
    const NotePlace place = OwnPlace(self);
    // Edits that can change a note's length pass true to Guard; those that change values in place
    // pass false.
    if (!Guard(place, true)) return nullptr;
    if (!RemoveFrame(self, place, IndexOf(self), MaskOf(self), place.ripKey)) {
        return RaiseCommandFailure(PyExc_RuntimeError, "Could not delete Slice");
    }
    // The slice gives up its note even when a masked delete left the frame standing, so
    // LocateSlice no longer finds a place for it.
    Py_CLEAR(HeadOf(self)->owner);
    if (!SliceOf(self)->values.Drop(self)) return nullptr;
    Py_RETURN_NONE;
}

// One frame of the own note (from `source`) mixed whole into frame `at` of
// the target.
bool MixFrameInto(PyObject* self, const NotePlace& to, int32_t at, int32_t source, const char* noSlicesText) {
    const NotePlace own = OwnPlace(self);
    // The frame spans are half-open here, `at` to `at + 1` and `source` to `source + 1`, whereas
    // RecordsOf and the mean readers take the same index twice for one frame.
    const int32_t result = sliceRangeEditCalls().mix(to.track, to.index, at, at + 1, nullptr, own.track, 0.0f, 0.0f,
                                                     0.0f, 0.0f, 0.0f, own.index, source, source + 1, MaskOf(self),
                                                     kWholeMix, 0, nullptr, self, -1, -1, -1, 0, nullptr);
    return MixSucceeded(result, noSlicesText);
}

// The Slice leaves its note's registry for the target's: taken out of the
// old registry even where its frame stayed there (a masked move), so that
// edits of the old note no longer renumber it.
bool HandOver(PyObject* self, PyObject* note, int32_t index) {
    NoteScriptObject* owner = reinterpret_cast<NoteScriptObject*>(HeadOf(self)->owner);
    const int32_t key = IndexOf(self);
    // The old entry has to be found under the old index, so this runs before owner and index
    // change.
    if (owner->sliceObjects != nullptr && key != kItemNotSet) {
        std::vector<PyObject*> kept;
        // Taking the entries out hands over their weak references: this slice's own is released,
        // and those of other slices on the same frame go back under the same key.
        for (PyObject* weakRef : TakeScriptObjectEntries(*owner->sliceObjects, key)) {
            if (PyWeakref_GetObject(weakRef) == self) {
                Py_DECREF(weakRef);
            } else {
                kept.push_back(weakRef);
            }
        }
        PutScriptObjectEntries(*owner->sliceObjects, key, kept);
    }
    // Py_SETREF stores the new note before it releases the old one, which may be the last
    // reference to it; `owner` must not be used after this.
    Py_SETREF(HeadOf(self)->owner, Py_NewRef(note));
    HeadOf(self)->index = index;
    // Registers under the new index, so both fields must be set by now.
    return RegisterSliceObject(note, self);
}

// Inserts a frame at the target, mixes the source frame into it and then removes the source or
// silences its masked harmonics. The same Slice object is returned, now standing for the new
// place. A failure part way returns at once and does not take back the steps already done.
PyObject* MoveToMethod(PyObject* self, PyObject* args, PyObject* kwds) {
    if (!ResolveSliceObject(self)) return nullptr;
    SliceTarget target;
    if (!ParseNoteTimeTarget(args, kwds, HeadOf(self)->owner, &target)) return nullptr;
    const NotePlace own = OwnPlace(self);
    const NotePlace to = PlaceOf(target.note);
    const bool sameNote = own.SameNote(to);
    const int32_t s = IndexOf(self);
    int32_t t = 0;
    if (!TargetFrame(target, to, 1, sameNote, &t)) return nullptr;
    // Both notes are checked before anything changes; within one note a single check does.
    if ((!sameNote && !Guard(to, true)) || !Guard(own, true)) return nullptr;
    int32_t insertAt = t;
    int32_t source = s;
    if (sameNote) {
        // The note's objects move with the frame; the insertion and the
        // removal below then tell them nothing.
        MoveSliceObjects(own.ripKey, static_cast<uint32_t>(own.index), s, t, 1);
        // The insertion and the removal shift each other's frames. Moving 2 to 5 inserts at 6, and
        // removing 2 brings the new frame down to 5. Moving 5 to 2 inserts at 2, which pushes the
        // source to 6, and that is the frame removed. From here on s and `source` are used instead
        // of IndexOf, since the slice has already been renumbered.
        if (s < t) {
            insertAt = t + 1;
        } else {
            source = s + 1;
        }
    }
    if (ExtendNoteByFrames(to.Slot(), insertAt, 1, false, to.track, sameNote ? kNoRipKey : to.ripKey,
                           static_cast<uint32_t>(to.index)) < 1) {
        return RaisePlain(PyExc_RuntimeError, "Could not insert slices to move SliceRange/Harmonic_Group to");
    }
    // The end is read after the insertion, so that the bar lines reach the note's new length.
    ExtendBarLines(to.track, to.Slot().end);
    if (!MixFrameInto(self, to, insertAt, source, "slices could not be found")) return nullptr;
    if (!RemoveFrame(self, own, source, MaskOf(self), sameNote ? kNoRipKey : own.ripKey)) {
        return RaisePlain(PyExc_RuntimeError, "Could not remove slices for original SliceRange/HarmonicGroup position");
    }
    // Done last, because MixFrameInto finds the source note through the slice's owner, which this
    // replaces.
    if (!sameNote && !HandOver(self, target.note, insertAt)) return nullptr;
    return Py_NewRef(self);
}

// Inserts a frame at the target and mixes the source into it, leaving the source as it is. The new
// Slice is made without a range: with a mask only those harmonics are copied, but the result
// stands for the whole frame.
PyObject* CopyToMethod(PyObject* self, PyObject* args, PyObject* kwds) {
    if (!ResolveSliceObject(self)) return nullptr;
    SliceTarget target;
    if (!ParseNoteTimeTarget(args, kwds, HeadOf(self)->owner, &target)) return nullptr;
    const NotePlace own = OwnPlace(self);
    const NotePlace to = PlaceOf(target.note);
    // Read before the insertion, which reports to the note's objects and can renumber this very
    // slice.
    const int32_t s = IndexOf(self);
    int32_t t = 0;
    if (!TargetFrame(target, to, 1, false, &t) || !Guard(to, true)) return nullptr;
    if (ExtendNoteByFrames(to.Slot(), t, 1, false, to.track, to.ripKey, static_cast<uint32_t>(to.index)) < 1) {
        return RaisePlain(PyExc_RuntimeError, "Could not copy Slice");
    }
    ExtendBarLines(to.track, to.Slot().end);
    // An insertion at or before the source pushes it up by one: copying frame 3 to 1 reads from 4,
    // while copying 3 to 5 still reads from 3.
    const int32_t source = own.SameNote(to) && t <= s ? s + 1 : s;
    if (!MixFrameInto(self, to, t, source, "Slices could not be found")) return nullptr;
    return MakeOfKind(ScriptKind::Slice, "OI", target.note, static_cast<unsigned int>(t));
}

// Multiplies the frame's pitch, or its formant pitch when the flag is set, by the factor of the
// given semitones and returns the new value. Percussion notes, and frames without an entry in the
// list concerned, answer 0.0 and stay unchanged.
PyObject* AdjustMidiNumberMethod(PyObject* self, PyObject* args) {
    if (!ResolveSliceObject(self)) return nullptr;
    PyObject* number = nullptr;
    int formant = 0;
    if (!PyArg_ParseTuple(args, "O|p:_adjust_midi_number", &number, &formant)) return nullptr;
    double semitones = 0.0;
    if (!ReadAdjustment(number, "Pitch can only be adjusted by a number of semitones", "semitones", &semitones)) {
        return nullptr;
    }
    if (IsPercussion(self)) return PyFloat_FromDouble(0.0);
    const NotePlace place = OwnPlace(self);
    if (!Guard(place, false)) return nullptr;
    const float factor = SemitoneFactor(semitones);
    const FrameRecords records = SliceRecords(self);
    const int32_t i = IndexOf(self);
    if (formant != 0) {
        std::vector<float>& formants = records.live.referenceFundamental;
        // The formant pitch is one value per frame, so it is written directly; the harmonics'
        // frequencies stay as they are.
        if (static_cast<size_t>(i) >= formants.size()) return PyFloat_FromDouble(0.0);
        formants[i] = records.ReferenceValue(records.reference.referenceFundamental, formants, i) * factor;
        return PyFloat_FromDouble(formants[i]);
    }
    // Comes before the first frequency change, or the note would be remembered with the change
    // already in it.
    RememberOriginalNote(place.ripKey, place.Slot());
    std::vector<float>& fundamentals = records.live.fundamental;
    if (static_cast<size_t>(i) >= fundamentals.size()) return PyFloat_FromDouble(0.0);
    const float before = records.ReferenceValue(records.reference.fundamental, fundamentals, i);
    const float after = before * factor;
    // The ratio is taken from the values themselves: 220 with a factor of 2 gives 440 and 440 /
    // 220 = 2. A frame with pitch 0 uses ratio 0 and avoids a division by zero.
    ChangeFrequencies(records, {before == 0.0f ? 0.0f : after / before, true, after, true});
    return PyFloat_FromDouble(after);
}

PyObject* AdjustDbMethod(PyObject* self, PyObject* args) {
    if (!ResolveSliceObject(self)) return nullptr;
    PyObject* number = nullptr;
    if (!PyArg_ParseTuple(args, "O:_adjust_db", &number)) return nullptr;
    double decibels = 0.0;
    if (!ReadAdjustment(number, "Volume can only be adjusted by a number of decibels", "decibels", &decibels)) {
        return nullptr;
    }
    if (!Guard(OwnPlace(self), false)) return nullptr;
    // Scaling runs even for 0 decibels, with a factor of exactly 1, because its sum is the level
    // to return. Dividing by kFullLevel gives scripts a scale on which full level is 1.0.
    const double sum = ScaleAmplitudes(SliceRecords(self), decibels == 0.0 ? 1.0 : DbToAmplitude(decibels));
    return PyFloat_FromDouble(sum / kFullLevel);
}

// The internal readers resolve first: a reader taken before its frame went
// would otherwise read a frame that is no longer the slice's.
PyObject* InternalPitchMethod(PyObject* self, PyObject*) {
    if (!ResolveSliceObject(self)) return nullptr;
    // The braces turn the float into the double that the format "d" reads from a variable argument
    // list.
    return Py_BuildValue("(dO)", double{FramePitch(self, false)}, Py_True);
}

PyObject* InternalFormantPitchMethod(PyObject* self, PyObject*) {
    if (!ResolveSliceObject(self)) return nullptr;
    return Py_BuildValue("(dO)", double{FramePitch(self, true)}, Py_True);
}

PyObject* InternalVolumeMethod(PyObject* self, PyObject*) {
    if (!ResolveSliceObject(self)) return nullptr;
    const float level = MeanNoteVolume(OwnPlace(self).Slot(), IndexOf(self), IndexOf(self), MaskOf(self), -1, true);
    return PyFloat_FromDouble(level / kFullLevel);
}

PyObject* InternalPanningMethod(PyObject* self, PyObject*) {
    if (!ResolveSliceObject(self)) return nullptr;
    // No mask goes in: panning is stored once per frame and not per harmonic.
    const int16_t pan = MeanNotePanning(OwnPlace(self).Slot(), IndexOf(self), IndexOf(self), true);
    return Py_BuildValue("(dd)", double{PanValueToAngle(pan)}, 1.0);
}

PyMethodDef sliceMethods[] = {
    {"delete", DeleteMethod, METH_NOARGS, ":rtype: None"},
    {"move_to", KeywordMethod(MoveToMethod), METH_VARARGS | METH_KEYWORDS,
     ":param note:\n:type: sonabelle.Note or None\n:param time:\n:type: float or None\n:rtype: sonabelle.Slice"},
    {"copy_to", KeywordMethod(CopyToMethod), METH_VARARGS | METH_KEYWORDS,
     ":param note:\n:type: sonabelle.Note or None\n:param time:\n:type: float or None\n:rtype: sonabelle.Slice"},
    {"_adjust_midi_number", AdjustMidiNumberMethod, METH_VARARGS, nullptr},
    {"_adjust_db", AdjustDbMethod, METH_VARARGS, nullptr},
    {"_internal_pitch", InternalPitchMethod, METH_NOARGS, nullptr},
    {"_internal_formant_pitch", InternalFormantPitchMethod, METH_NOARGS, nullptr},
    {"_internal_volume", InternalVolumeMethod, METH_NOARGS, nullptr},
    {"_internal_panning", InternalPanningMethod, METH_NOARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

// --- Attributes -------------------------------------------------------------------------

PyObject*& CacheOf(PyObject* self, ValueKind kind) { return SliceOf(self)->values.Of(kind); }

// The attribute table packs the value's kind into the closure pointer, and this unpacks it, so
// that one getter serves pitch, formant pitch, panning and volume.
ValueKind KindOf(void* closure) { return static_cast<ValueKind>(reinterpret_cast<intptr_t>(closure)); }

// CacheOf hands over the slot itself by reference, so the callee works on the slice's own cache.
PyObject* GetValue(PyObject* self, void* closure) {
    if (!ResolveSliceObject(self)) return nullptr;
    return GetValueObject(self, CacheOf(self, KindOf(closure)), KindOf(closure));
}

int CacheValue(PyObject* self, ValueKind kind, PyObject* value) {
    return CacheAssignedValue(self, CacheOf(self, kind), kind, value);
}

// The setters' common first steps: not deleted, resolved, of the class.
bool AcceptsValue(PyObject* self, PyObject* value, const char* deletedName, const char* name, const char* className,
                  const char* typeText) {
    // Python calls a setter with null for `del slice.pitch`, so this test has to come before the
    // value is used.
    if (value == nullptr) {
        PyErr_Format(PyExc_AttributeError, "A Slice's %s cannot be deleted", deletedName);
        return false;
    }
    return ResolveSliceObject(self) && IsValueOfClass(value, "Slice", name, className, typeText);
}

int SetPitch(PyObject* self, PyObject* value, void*) {
    if (!AcceptsValue(self, value, "pitch", "pitch", "Pitch", "pitch")) return -1;
    // For a percussion note the assignment succeeds without changing or caching anything.
    if (IsPercussion(self)) return 0;
    double frequency = 0.0;
    if (!ReadValueNumber(value, "frequency", &frequency)) return -1;
    const NotePlace place = OwnPlace(self);
    if (!Guard(place, false)) return -1;
    RememberOriginalNote(place.ripKey, place.Slot());
    const auto wanted = static_cast<float>(std::clamp(frequency, double{kLowestFrequency}, double{kHighestFrequency}));
    const FrameRecords records = SliceRecords(self);
    // The present pitch is read before the change, since Setting works from both the wanted and
    // the current value.
    ChangeFrequencies(records, Setting(wanted, FramePitch(self, false)));
    // The frame's fundamental is the wanted value itself.
    const auto i = static_cast<size_t>(IndexOf(self));
    if (i < records.live.fundamental.size()) records.live.fundamental[i] = wanted;
    return CacheValue(self, ValueKind::Pitch, value);
}

// Changes only the frame's reference fundamental, clamped like a pitch; the harmonics are left
// alone, so ChangeFrequencies is not needed. If the frame has no entry, nothing is written but the
// value is still cached.
int SetFormantPitch(PyObject* self, PyObject* value, void*) {
    if (!AcceptsValue(self, value, "format_pitch", "formant_pitch", "Pitch", "pitch")) return -1;
    if (IsPercussion(self)) return 0;
    double frequency = 0.0;
    if (!ReadValueNumber(value, "frequency", &frequency)) return -1;
    const NotePlace place = OwnPlace(self);
    if (!Guard(place, false)) return -1;
    std::vector<float>& formants = place.Slot().analysis->referenceFundamental;
    const auto i = static_cast<size_t>(IndexOf(self));
    if (i < formants.size()) {
        formants[i] = static_cast<float>(std::clamp(frequency, double{kLowestFrequency}, double{kHighestFrequency}));
    }
    return CacheValue(self, ValueKind::FormantPitch, value);
}

int SetVolume(PyObject* self, PyObject* value, void*) {
    if (!AcceptsValue(self, value, "volume", "volume", "Volume", "volume")) return -1;
    double amplitude = 0.0;
    if (!ReadValueNumber(value, "amplitude", &amplitude)) return -1;
    // Script amplitudes count full level as 1.0; negative ones become silence.
    const double target = std::max(amplitude * kFullLevel, 0.0);
    const NotePlace place = OwnPlace(self);
    if (!Guard(place, false)) return -1;
    const double current = MeanNoteVolume(place.Slot(), IndexOf(self), IndexOf(self), MaskOf(self), -1, true);
    const FrameRecords records = SliceRecords(self);
    if (current != 0.0) {
        // From a quarter of full level to a half the factor is 2. A factor of exactly 1 skips the
        // write.
        if (target / current != 1.0) ScaleAmplitudes(records, target / current);
    } else {
        // No factor can lift a silent frame, so the level is spread over its harmonics instead.
        SpreadLevel(records, target);
    }
    return CacheValue(self, ValueKind::Volume, value);
}

int SetPanning(PyObject* self, PyObject* value, void*) {
    if (!AcceptsValue(self, value, "panning", "panning", "Panning", "panning")) return -1;
    double angle = 0.0;
    if (!ReadPanningAngle(value, &angle)) return -1;
    const NotePlace place = OwnPlace(self);
    if (!Guard(place, false)) return -1;
    std::vector<int16_t>& pans = place.Slot().analysis->pan;
    const auto i = static_cast<size_t>(IndexOf(self));
    // The angle is stored as the 16-bit pan value, the reverse of what InternalPanningMethod does.
    if (i < pans.size()) pans[i] = PanAngleToValue(static_cast<float>(angle));
    return CacheValue(self, ValueKind::Panning, value);
}

PyObject* GetPosition(PyObject* self, void*) {
    if (!ResolveSliceObject(self)) return nullptr;
    // Scripts count from 1: frame index 0 is position 1.
    return PyLong_FromLongLong(static_cast<long long>(IndexOf(self)) + 1);
}

PyObject* GetProgress(PyObject* self, void*) {
    if (!ResolveSliceObject(self)) return nullptr;
    // Progress is there only when the slice was made with the optional fourth argument.
    if (HeadOf(self)->progress == kProgressNotSet) {
        return RaisePlain(PyExc_RuntimeError, "Progress of Slice through a loop not available");
    }
    return PyFloat_FromDouble(HeadOf(self)->progress);
}

void* KindClosure(ValueKind kind) { return reinterpret_cast<void*>(static_cast<intptr_t>(kind)); }

PyGetSetDef sliceAttributes[] = {
    {"pitch", GetValue, SetPitch, ":rtype: sonabelle.Pitch", KindClosure(ValueKind::Pitch)},
    {"formant_pitch", GetValue, SetFormantPitch, ":rtype: sonabelle.Pitch", KindClosure(ValueKind::FormantPitch)},
    {"panning", GetValue, SetPanning, ":rtype: sonabelle.Panning", KindClosure(ValueKind::Panning)},
    {"volume", GetValue, SetVolume, ":rtype: sonabelle.Volume", KindClosure(ValueKind::Volume)},
    {"position", GetPosition, nullptr, ":rtype: int", nullptr},
    {"progress", GetProgress, nullptr, ":rtype: float", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

}  // namespace

PyTypeObject* SliceScriptType() { return &sliceType; }

// Fills in the type record and the Slice row of the type table. As with any static type,
// PyType_Ready must run before the type is used.
void InitSliceType() {
    PyTypeObject& type = sliceType;
    type = PyTypeObject{};
    // Zeroing the record also zeroed its reference count; a static type starts with one reference
    // of its own.
    Py_SET_REFCNT(reinterpret_cast<PyObject*>(&type), 1);
    type.tp_name = "sonabelle.Slice";
    type.tp_basicsize = sizeof(SliceScriptObject);
    type.tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC;
    type.tp_new = NewSlice;
    type.tp_init = InitSlice;
    type.tp_dealloc = DeallocSlice;
    type.tp_traverse = TraverseSlice;
    type.tp_clear = ClearSlice;
    // Slices need weak references because the note's registry holds them that way. The offset is
    // taken within the head, so the head must stay the first member of SliceScriptObject.
    type.tp_weaklistoffset = offsetof(ScriptObjectHead, weakList);
    type.tp_methods = sliceMethods;
    type.tp_getset = sliceAttributes;
    ScriptKindRow& row = ScriptTypeRow(ScriptKind::Slice);
    row.type = &type;
    row.check = CheckSliceRow;
    row.locate = LocateSlice;
}

// Checks in an order in which each test makes the next one possible: the type before any field is
// read, the note before its place is looked up, the frame count last. Returns false with an error
// set, so callers can return at once.
bool ResolveSliceObject(PyObject* slice) {
    if (!IsSlice(slice)) {
        RaiseInternalError(PyExc_RuntimeError, "Slice not found (1)");
        return false;
    }
    // An unset index marks a deleted slice, or one whose InitSlice did not finish.
    if (IndexOf(slice) == kItemNotSet) {
        PyErr_SetString(PyExc_RuntimeError, "Slice not found - has it been deleted?");
        return false;
    }
    if (!ResolveNoteObject(HeadOf(slice)->owner, "Slice")) return false;
    PyObject* range = SliceOf(slice)->range;
    if (range != nullptr && !ResolveSliceRangeObject(range, "Slice")) return false;
    // The index must lie from 0 to the frame count less one; the setters and edits rely on this
    // when they use it as a position.
    if (IndexOf(slice) < 0 || IndexOf(slice) >= HarmonicFrameCount(*OwnPlace(slice).Slot().analysis)) {
        RaiseInternalError(PyExc_RuntimeError, "Slice not found (2)");
        return false;
    }
    return true;
}
