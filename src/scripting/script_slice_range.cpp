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
#include "editing/pending_note_changes.h"
#include "editing/remembered_notes.h"
#include "editing/slice_mixing.h"
#include "editing/timbre_removal.h"
#include "notes/note_split.h"
#include "scripting/edit_guard.h"
#include "scripting/script_argument_parsers.h"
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

// The program-wide bounds of a fundamental or formant frequency, in Hz.
constexpr float kLowestFrequency = 33.0f;
constexpr float kHighestFrequency = 2217.0f;
constexpr double kFullLevel = 32767.0;
constexpr double kWidestPanAngle = 45.0;
// The longest a note may last, in seconds: beyond it frame numbers stop
// being meaningful and one call could allocate without bound.
constexpr double kMaxNoteSeconds = 30.0;
// Every harmonic of the frames, kept or dropped together: the mix's whole
// combination.
constexpr uint8_t kWholeMix = 31;

PyTypeObject sliceRangeType;

SliceRangeScriptObject* SliceRangeOf(PyObject* self) { return reinterpret_cast<SliceRangeScriptObject*>(self); }

bool IsSliceRange(PyObject* object) { return object != nullptr && PyObject_TypeCheck(object, &sliceRangeType); }

bool IsEmpty(PyObject* self) { return SliceRangeOf(self)->range.last == kEmptyRangeLast; }

// Where a resolved Note object's note lives.
struct NotePlace {
    int32_t track = -1;
    int32_t index = -1;
    uint32_t ripKey = kNoRipKey;

    NoteRecord& Slot() const { return trackStore().records[track].noteArrays[0].notes[index]; }
    bool SameNote(const NotePlace& other) const { return ripKey == other.ripKey && index == other.index; }
};

NotePlace PlaceOf(PyObject* note) {
    const RipScriptObject* rip = RipObjectOf(HeadOf(note)->owner);
    return {rip->track, HeadOf(note)->index, rip->ripKey};
}

NotePlace OwnPlace(PyObject* self) { return PlaceOf(SliceRangeOf(self)->owner); }

bool Guard(const NotePlace& place, bool releaseNotes) {
    return EnsureEditable(place.ripKey, place.index, releaseNotes, false);
}

PyObject* RaisePlain(PyObject* type, const char* text) {
    PyErr_SetString(type, text);
    return nullptr;
}

PyObject* MakeOfKind(ScriptKind kind, const char* format, auto... arguments) {
    return PyObject_CallFunction(reinterpret_cast<PyObject*>(ScriptTypeRow(kind).type), format, arguments...);
}

PyCFunction KeywordMethod(PyCFunctionWithKeywords method) {
    return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(method));
}

// --- Frames and harmonics --------------------------------------------------------
//
// Edits read the reference record (an active edit scope's copy, else the
// live record) and write the live one. The two may differ in shape, so
// every read of the reference is tested against its own arrays.

struct RangeRecords {
    HarmonicRecord& live;
    const HarmonicRecord& reference;
    const uint8_t* mask;
    int32_t first;
    int32_t last;  // limited to the live frames
    int32_t liveFrames;
    int32_t referenceFrames;

    bool TakesPart(int32_t k) const {
        return mask[k] != 0 && k < live.harmonicCount && live.layerCounts[k] > 0 && live.harmonics[k] != nullptr;
    }
    uint16_t& LiveAmplitude(int32_t k, int32_t layer, int32_t i) const {
        return live.harmonics[k]->amplitudes[int64_t{layer} * liveFrames + i];
    }
    float& LiveFrequency(int32_t k, int32_t layer, int32_t i) const {
        return live.harmonics[k]->frequencies[int64_t{layer} * liveFrames + i];
    }
    const HarmonicLayers* ReferenceLayer(int32_t k, int32_t layer, int32_t i) const {
        if (k >= reference.harmonicCount || layer >= reference.layerCounts[k] || i >= referenceFrames) return nullptr;
        return reference.harmonics[k];
    }
    bool ReferenceAmplitude(int32_t k, int32_t layer, int32_t i, uint16_t* value) const {
        const HarmonicLayers* layers = ReferenceLayer(k, layer, i);
        if (layers == nullptr || layers->amplitudes == nullptr) return false;
        *value = layers->amplitudes[int64_t{layer} * referenceFrames + i];
        return true;
    }
    float ReferenceFrequency(int32_t k, int32_t layer, int32_t i) const {
        const HarmonicLayers* layers = ReferenceLayer(k, layer, i);
        if (layers == nullptr || layers->frequencies == nullptr) return 0.0f;
        return layers->frequencies[int64_t{layer} * referenceFrames + i];
    }
    // A per-frame array's reference value, or the live one where the
    // reference lacks it.
    template <typename T>
    T ReferenceValue(const std::vector<T>& referenceArray, const std::vector<T>& liveArray, int32_t i) const {
        return static_cast<size_t>(i) < referenceArray.size() && i < referenceFrames ? referenceArray[i] : liveArray[i];
    }
};

RangeRecords RecordsOf(PyObject* self, NoteRecord& slot) {
    const SliceRangeScriptObject* range = SliceRangeOf(self);
    const NoteHarmonicPair pair = NoteHarmonicRecords(slot);
    const int32_t liveFrames = HarmonicFrameCount(*pair.live);
    return {*pair.live,
            *pair.reference,
            range->mask,
            range->range.first,
            std::min(range->range.last, liveFrames - 1),
            liveFrames,
            HarmonicFrameCount(*pair.reference)};
}

// How the frequency edits treat the reference values: an adjustment
// scales each one and keeps it within the program's range; a setting
// scales it by the ratio of the wanted to the current mean, and where that
// ratio or the reference value is 0, sets the wanted value itself.
struct FrequencyChange {
    float factor = 1.0f;
    bool setting = false;
    float wanted = 0.0f;  // a setting's value

    float Apply(float reference) const {
        if (!setting) return std::clamp(reference * factor, kLowestFrequency, kHighestFrequency);
        return factor != 0.0f && reference != 0.0f ? reference * factor : wanted;
    }
};

FrequencyChange Adjustment(float factor) { return {factor, false, 0.0f}; }
FrequencyChange Setting(float wanted, float mean) { return {mean == 0.0f ? 0.0f : wanted / mean, true, wanted}; }

// Each frame's fundamental from the reference, and, unless the factor is 1,
// the taking-part harmonics with it: from the reference where it has a
// nonzero value, else by the partial rule from the new fundamental (the
// wanted value, for a setting).
void ChangeFrequencies(const RangeRecords& records, const FrequencyChange& change) {
    HarmonicRecord& live = records.live;
    for (int32_t i = records.first; i <= records.last; ++i) {
        if (static_cast<size_t>(i) >= live.fundamental.size()) break;
        live.fundamental[i] = change.Apply(records.ReferenceValue(records.reference.fundamental, live.fundamental, i));
        if (change.factor == 1.0f) continue;
        const float fundamental = change.setting ? change.wanted : live.fundamental[i];
        for (int32_t k = 0; k < kHarmonicSlots; ++k) {
            if (!records.TakesPart(k) || live.harmonics[k]->frequencies == nullptr) continue;
            for (int32_t layer = 0; layer < live.layerCounts[k]; ++layer) {
                const float source = records.ReferenceFrequency(k, layer, i);
                records.LiveFrequency(k, layer, i) =
                    change.factor != 0.0f && source != 0.0f
                        ? source * change.factor
                        : PartialFrequency(1, static_cast<float>(k + 1), live.inharmonicity, fundamental);
            }
        }
    }
}

// Each frame's formant from the reference formant.
void ChangeFormants(const RangeRecords& records, const FrequencyChange& change) {
    std::vector<float>& formants = records.live.referenceFundamental;
    for (int32_t i = records.first; i <= records.last && static_cast<size_t>(i) < formants.size(); ++i) {
        formants[i] = change.Apply(records.ReferenceValue(records.reference.referenceFundamental, formants, i));
    }
}

// Every taking-part amplitude through change(reference amplitude or none);
// answers the sum of the new amplitudes.
template <typename Change>
double ChangeAmplitudes(const RangeRecords& records, Change change) {
    double sum = 0.0;
    for (int32_t i = records.first; i <= records.last; ++i) {
        for (int32_t k = 0; k < kHarmonicSlots; ++k) {
            if (!records.TakesPart(k) || records.live.harmonics[k]->amplitudes == nullptr) continue;
            for (int32_t layer = 0; layer < records.live.layerCounts[k]; ++layer) {
                uint16_t reference = 0;
                const bool present = records.ReferenceAmplitude(k, layer, i, &reference);
                uint16_t& amplitude = records.LiveAmplitude(k, layer, i);
                amplitude = change(present, reference);
                sum += amplitude;
            }
        }
    }
    return sum;
}

double ScaleAmplitudes(const RangeRecords& records, double factor) {
    return ChangeAmplitudes(records, [factor](bool present, uint16_t reference) {
        return present ? static_cast<uint16_t>(std::min(reference * factor + 0.5, kFullLevel)) : uint16_t{0};
    });
}

// Each frame's pan from its reference pan.
template <typename Change>
void ChangePans(const RangeRecords& records, Change change) {
    std::vector<int16_t>& pans = records.live.pan;
    for (int32_t i = records.first; i <= records.last && static_cast<size_t>(i) < pans.size(); ++i) {
        pans[i] = change(records.ReferenceValue(records.reference.pan, pans, i));
    }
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
    SliceRangeScriptObject* range = SliceRangeOf(self);
    range->range.first = kItemNotSet;
    range->range.last = kItemNotSet;
    std::snprintf(range->range.kindName, sizeof range->range.kindName, "%s", "slice_range");
    std::fill_n(range->mask, kHarmonicSlots, uint8_t{1});
    return self;
}

bool HasAnyPart(const SliceRangeScriptObject* range) {
    return range->range.first != kItemNotSet || range->range.last != kItemNotSet || range->owner != nullptr ||
           range->harmonics != nullptr || range->groups != nullptr || range->range.iterators != nullptr ||
           range->pitch != nullptr || range->formantPitch != nullptr || range->volume != nullptr ||
           range->panning != nullptr;
}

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
    if (!PyArg_ParseTuple(args, "O!ii|O:SliceRange", NoteScriptType(), &note, &first, &last, &whole)) return -1;
    if (!ResolveNoteObject(note, "SliceRange")) return -1;
    range->owner = Py_NewRef(note);
    if (range->range.last != kEmptyRangeLast && !EnsureRangeFramesExist(self)) return -1;
    range->harmonics = new ScriptObjectRegistry;
    range->groups = new std::vector<PyObject*>;
    return RegisterSliceRangeObject(note, self) ? 0 : -1;
}

int TraverseSliceRange(PyObject* self, visitproc visit, void* arg) {
    SliceRangeScriptObject* range = SliceRangeOf(self);
    Py_VISIT(range->owner);
    Py_VISIT(range->pitch);
    Py_VISIT(range->formantPitch);
    Py_VISIT(range->volume);
    Py_VISIT(range->panning);
    return 0;
}

int ClearSliceRange(PyObject* self) {
    SliceRangeScriptObject* range = SliceRangeOf(self);
    Py_CLEAR(range->owner);
    Py_CLEAR(range->pitch);
    Py_CLEAR(range->formantPitch);
    Py_CLEAR(range->volume);
    Py_CLEAR(range->panning);
    return 0;
}

void DeallocSliceRange(PyObject* self) {
    PyObject_GC_UnTrack(self);
    ReleaseIndexedRange(self);
    SliceRangeScriptObject* range = SliceRangeOf(self);
    delete range->harmonics;
    range->harmonics = nullptr;
    if (range->groups != nullptr) {
        for (PyObject* weakRef : *range->groups) Py_DECREF(weakRef);
        delete range->groups;
        range->groups = nullptr;
    }
    ClearSliceRange(self);
    Py_TYPE(self)->tp_free(self);
}

void LocateSliceRange(PyObject* object, int32_t* track, int32_t* index) {
    *track = kItemNotSet;
    *index = kItemNotSet;
    if (IsSliceRange(object) && SliceRangeOf(object)->owner != nullptr) {
        ScriptTypeRow(ScriptKind::Note).locate(SliceRangeOf(object)->owner, track, index);
    }
}

uint8_t* MaskOf(PyObject* object) { return IsSliceRange(object) ? SliceRangeOf(object)->mask : nullptr; }

// --- Mixing -------------------------------------------------------------------------

// The fields a range hands to the mix and the timbre removal; none: track
// -1, no note, frames -1 .. 0, no mask.
struct MixRange {
    int32_t track = -1;
    int32_t note = -1;
    int32_t first = -1;
    int32_t end = 0;
    uint8_t mask[kHarmonicSlots] = {};
    bool given = false;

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
    std::memcpy(fields.mask, object->mask, sizeof fields.mask);
    fields.given = true;
    return fields;
}

// False with the error of a mix that failed.
bool MixSucceeded(int32_t result) {
    switch (result) {
    case kMixRemoveTarget: PyErr_SetString(PyExc_ValueError, "Failed to set up 'remove_to' SliceRange"); return false;
    case kMixEffectFailed:
        if (PyErr_Occurred() == nullptr) PyErr_SetString(PyExc_RuntimeError, kEffectChangedNotesMessage);
        return false;
    case kMixNoMemory:
        PyErr_SetString(PyExc_RuntimeError, "Could not mix audio due to a memory allocation problem");
        return false;
    case kMixNoteKinds:
        PyErr_SetString(PyExc_ValueError, "Both note types must be either harmonic or percussion");
        return false;
    case kMixStretch: PyErr_SetString(PyExc_RuntimeError, "stretch parameter not currently supported"); return false;
    case kMixNoSlices: PyErr_SetString(PyExc_RuntimeError, "slices could not be found"); return false;
    default: return true;
    }
}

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
    if (!Guard(place, true)) return nullptr;
    const int32_t first = range->range.first;
    const int32_t count = range->range.last - first + 1;
    NoteRecord& slot = place.Slot();
    if (MaskCoversAllHarmonics(slot, range->mask, place.track)) {
        if (TrimNoteByFrames(slot, first, count, false, place.track, place.ripKey, static_cast<uint32_t>(place.index)) !=
            count) {
            return RaiseCommandFailure(PyExc_RuntimeError, "Could not delete SliceRange");
        }
    } else {
        ClearNoteFrames(slot, first, count, range->mask, place.track);
    }
    if (!DropValueObjects(self, {&range->pitch, &range->formantPitch, &range->volume, &range->panning})) return nullptr;
    Py_RETURN_NONE;
}

// The frame a move or copy of count frames lands on. A time past the
// target's end inserts the gap too, so the target's end after the
// insertion, computed before any frame number is used, must stay within a
// note's limit. A move later within its own note ends at the note's end at
// most: otherwise silent frames would be left before the block.
bool TargetFrame(const SliceTarget& target, const NotePlace& to, int32_t count, bool moveWithinNote,
                 int32_t* frame) {
    const NoteRecord& slot = to.Slot();
    const int32_t frames = HarmonicFrameCount(*slot.analysis);
    *frame = std::max(target.frame, 0);
    if (moveWithinNote) {
        *frame = std::min(*frame, frames - count);
        return true;
    }
    const double secondsPerFrame = UsableNoteSecondsPerFrame(slot, to.track);
    double wanted = static_cast<double>(frames);
    if (target.time != kNumberNotGiven && secondsPerFrame > 0.0) {
        wanted = std::max(std::round(target.time / secondsPerFrame), 0.0);
    }
    const double framesAfter = std::max(wanted, static_cast<double>(frames)) + count;
    if (secondsPerFrame <= 0.0 || framesAfter * secondsPerFrame > kMaxNoteSeconds) {
        PyErr_Format(PyExc_RuntimeError, "Notes cannot be longer than %d seconds", static_cast<int>(kMaxNoteSeconds));
        return false;
    }
    return true;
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
    if (!ParseSliceTarget(args, kwds, range->owner, &transfer->target)) return false;
    transfer->own = OwnPlace(self);
    transfer->to = PlaceOf(transfer->target.note);
    transfer->sameNote = transfer->own.SameNote(transfer->to);
    transfer->first = range->range.first;
    transfer->last = range->range.last;
    transfer->count = transfer->last - transfer->first + 1;
    std::memcpy(transfer->mask, range->mask, sizeof transfer->mask);
    return TargetFrame(transfer->target, transfer->to, transfer->count, move && transfer->sameNote, &transfer->t);
}

// Mixes the range's frames (from first + shift) into count frames of the
// target note from `at`, whole, through the effect.
bool MixRangeInto(PyObject* self, const NotePlace& to, int32_t at, int32_t first, int32_t count,
                  const uint8_t* mask, PyObject* effect) {
    const NotePlace own = OwnPlace(self);
    const int32_t result =
        sliceRangeEditCalls().mix(to.track, to.index, at, at + count, nullptr, own.track, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                  own.index, first, first + count, mask, kWholeMix, 0, effect, self, -1, -1, -1, 0,
                                  nullptr);
    return MixSucceeded(result);
}

PyObject* MoveToMethod(PyObject* self, PyObject* args, PyObject* kwds) {
    if (!ResolveSliceRangeObject(self, nullptr)) return nullptr;
    if (IsEmpty(self)) return Py_NewRef(self);
    Transfer move;
    if (!BeginTransfer(self, args, kwds, true, &move)) return nullptr;
    const NotePlace& own = move.own;
    const NotePlace& to = move.to;
    const int32_t count = move.count;
    if ((!move.sameNote && !Guard(to, true)) || !Guard(own, true)) return nullptr;
    int32_t insertAt = move.t;
    int32_t shift = 0;
    if (move.sameNote) {
        // The note's objects move with the frames; the insertion and the
        // removal below then tell them nothing.
        MoveSliceObjects(own.ripKey, static_cast<uint32_t>(own.index), move.first, move.t, count);
        if (move.first < move.t) {
            insertAt = move.t + count;
        } else {
            shift = count;
        }
    }
    const uint32_t notifyKey = move.sameNote ? kNoRipKey : to.ripKey;
    if (ExtendNoteByFrames(to.Slot(), insertAt, count, false, to.track, notifyKey, static_cast<uint32_t>(to.index)) <
        count) {
        return RaisePlain(PyExc_RuntimeError, "Could not insert slices to move SliceRange to");
    }
    ExtendBarLines(to.track, to.Slot().end);
    const int32_t source = move.first + shift;
    if (!MixRangeInto(self, to, insertAt, source, count, move.mask, move.target.effect)) return nullptr;
    NoteRecord& slot = own.Slot();
    if (!MaskCoversAllHarmonics(slot, move.mask, own.track)) {
        ClearNoteFrames(slot, source, count, move.mask, own.track);
    } else if (TrimNoteByFrames(slot, source, count, false, own.track, move.sameNote ? kNoRipKey : own.ripKey,
                                static_cast<uint32_t>(own.index)) != count) {
        return RaisePlain(PyExc_RuntimeError, "Could not remove slices for original SliceRange position");
    }
    if (!move.sameNote) {
        SliceRangeScriptObject* range = SliceRangeOf(self);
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
    if (copy.sameNote && copy.first < t && t <= copy.last) {
        return RaisePlain(PyExc_ValueError, "Cannot copy a SliceRange within itself");
    }
    const int32_t shift = copy.sameNote && t <= copy.first ? count : 0;
    if (!Guard(to, true)) return nullptr;
    if (ExtendNoteByFrames(to.Slot(), t, count, false, to.track, to.ripKey, static_cast<uint32_t>(to.index)) < count) {
        return RaisePlain(PyExc_RuntimeError, "Could not insert slices to copy SliceRange to");
    }
    ExtendBarLines(to.track, to.Slot().end);
    if (!MixRangeInto(self, to, t, copy.first + shift, count, copy.mask, copy.target.effect)) return nullptr;
    return MakeOfKind(ScriptKind::SliceRange, "OII", copy.target.note, static_cast<unsigned int>(t),
                      static_cast<unsigned int>(t + count - 1));
}

PyObject* ReverseMethod(PyObject* self, PyObject*) {
    if (!ResolveSliceRangeObject(self, nullptr)) return nullptr;
    if (IsEmpty(self)) return Py_NewRef(self);
    const NotePlace place = OwnPlace(self);
    if (!Guard(place, true)) return nullptr;
    const SliceRangeScriptObject* range = SliceRangeOf(self);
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
    parties->removeTo = MixRangeOf(removeTo);
    return Guard(OwnPlace(self), true) &&
           (!parties->removeTo.given || Guard(PlaceOf(SliceRangeOf(removeTo)->owner), true));
}

PyObject* MixInMethod(PyObject* self, PyObject* args, PyObject* kwds) {
    if (!ResolveSliceRangeObject(self, nullptr)) return nullptr;
    if (IsEmpty(self)) return Py_NewRef(self);
    SliceMixOptions options;
    MixParties parties;
    if (!ParseSliceMixArgs(args, kwds, &options) || !PrepareMix(self, options.sliceRange, options.removeTo, &parties)) {
        return nullptr;
    }
    const MixRange& own = parties.own;
    const MixRange& source = parties.source;
    const MixRange& removeTo = parties.removeTo;
    const int32_t result = sliceRangeEditCalls().mix(
        own.track, own.note, own.first, own.end, own.mask, source.track, static_cast<float>(options.thisVolume),
        static_cast<float>(options.volume), static_cast<float>(options.fadeIn), static_cast<float>(options.fadeOut),
        static_cast<float>(options.transposeBy), source.note, source.first, source.end, source.Mask(),
        static_cast<uint8_t>(options.mix & 0xffu), 0, options.effect, options.sliceRange, removeTo.track, removeTo.note,
        removeTo.first, removeTo.end, removeTo.Mask());
    if (!MixSucceeded(result)) return nullptr;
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
    RememberOriginalNote(place.ripKey, place.Slot());
    ChangeFrequencies(RecordsOf(self, place.Slot()), change);
}

float SemitoneFactor(double semitones) {
    return semitones == 0.0 ? 1.0f : ScaleBySemitones(1.0f, static_cast<float>(semitones));
}

// The adjust methods' common steps: resolved, `by` read, the guard
// without release. False with the error.
bool BeginAdjust(PyObject* self, PyObject* args, PyObject* kwds, double* by) {
    return ResolveSliceRangeObject(self, nullptr) && ParseByArg(args, kwds, by) && Guard(OwnPlace(self), false);
}

PyObject* AdjustPitchMethod(PyObject* self, PyObject* args, PyObject* kwds) {
    double by = 0.0;
    if (!ResolveSliceRangeObject(self, nullptr) || !ParseByArg(args, kwds, &by)) return nullptr;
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
    ChangeFormants(RecordsOf(self, OwnPlace(self).Slot()), Adjustment(SemitoneFactor(by)));
    return Py_NewRef(self);
}

PyObject* AdjustVolumeMethod(PyObject* self, PyObject* args, PyObject* kwds) {
    double by = 0.0;
    if (!BeginAdjust(self, args, kwds, &by)) return nullptr;
    ScaleAmplitudes(RecordsOf(self, OwnPlace(self).Slot()), by == 0.0 ? 1.0 : DbToAmplitude(by));
    return Py_NewRef(self);
}

PyObject* AdjustPanningMethod(PyObject* self, PyObject* args, PyObject* kwds) {
    double by = 0.0;
    if (!BeginAdjust(self, args, kwds, &by)) return nullptr;
    ChangePans(RecordsOf(self, OwnPlace(self).Slot()), [by](int16_t reference) {
        const double angle = std::clamp(PanValueToAngle(reference) + by, -kWidestPanAngle, kWidestPanAngle);
        return PanAngleToValue(static_cast<float>(angle));
    });
    return Py_NewRef(self);
}

// include_harmonics and exclude_harmonics: the items before a failing one
// stay applied.
PyObject* SetHarmonics(PyObject* self, PyObject* args, PyObject* kwds, uint8_t value) {
    if (!ResolveSliceRangeObject(self, nullptr)) return nullptr;
    static const char* keywords[] = {"multiples", nullptr};
    PyObject* multiples = nullptr;
    if (!PyArg_ParseTupleAndKeywords(args, kwds, "O", const_cast<char**>(keywords), &multiples)) return nullptr;
    static const char* kNotIntegers = "'multiples' must be a sequence containing int values";
    if (!PySequence_Check(multiples)) return RaisePlain(PyExc_TypeError, kNotIntegers);
    PyObject* items = PySequence_Fast(multiples, kNotIntegers);
    if (items == nullptr) return nullptr;
    PyObject* answer = Py_NewRef(self);
    for (Py_ssize_t i = 0; i < PySequence_Fast_GET_SIZE(items); ++i) {
        PyObject* item = PySequence_Fast_GET_ITEM(items, i);
        int overflow = 0;
        const long read = PyLong_Check(item) ? PyLong_AsLongAndOverflow(item, &overflow) : 0;
        const long multiple = overflow > 0 ? LONG_MAX : overflow < 0 ? LONG_MIN : read;
        if (!PyLong_Check(item)) {
            PyErr_SetString(PyExc_TypeError, kNotIntegers);
        } else if (multiple < 1) {
            PyErr_SetString(PyExc_ValueError, "'multiple' must be at least 1");
        } else if (multiple > kHarmonicSlots) {
            PyErr_Format(PyExc_ValueError, "'multiple' must not be greater than %d", kHarmonicSlots);
        } else {
            SliceRangeOf(self)->mask[multiple - 1] = value;
            continue;
        }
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
    if (SliceRangeOf(self)->mask[multiple - 1] == 0) {
        return RaisePlain(PyExc_ValueError, "Harmonic multiple is not part of SliceRange");
    }
    return MakeOfKind(ScriptKind::Harmonic, "Oi", self, multiple - 1);
}

// The one number of the value objects' adjustments, which must be a float
// or an int and finite. False with the error.
bool ReadAdjustment(PyObject* number, const char* typeText, const char* name, double* value) {
    if (!PyFloat_Check(number) && !PyLong_Check(number)) {
        PyErr_SetString(PyExc_TypeError, typeText);
        return false;
    }
    *value = PyFloat_AsDouble(number);
    if (*value == -1.0 && PyErr_Occurred() != nullptr) return false;
    return CheckFiniteNumber(*value, name);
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
    if (IsPercussion(self)) return PyFloat_FromDouble(0.0);
    const NotePlace place = OwnPlace(self);
    if (!Guard(place, false)) return nullptr;
    const float mean = MeanPitch(self, formant != 0);
    const float factor = SemitoneFactor(semitones);
    if (formant != 0) {
        ChangeFormants(RecordsOf(self, place.Slot()), Adjustment(factor));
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
    const RangeRecords records = RecordsOf(self, place.Slot());
    const double sum = ScaleAmplitudes(records, decibels == 0.0 ? 1.0 : DbToAmplitude(decibels));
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
    return PyFloat_FromDouble(MeanVolume(self) / kFullLevel);
}

PyObject* InternalPanningMethod(PyObject* self, PyObject*) {
    if (!ResolveSliceRangeObject(self, nullptr)) return nullptr;
    return Py_BuildValue("(dd)", double{PanValueToAngle(MeanPan(self))}, 1.0);
}

#define SLICE_TARGET_DOC                                                                                             \
    ":param note:\n:type: sonabelle.Note or None\n:param time:\n:type: float or None\n:param effect:\n:type: callable " \
    "or None\n"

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
    return SliceRangeOf(self)->range.first * SecondsPerFrame(self) + OwnPlace(self).Slot().start;
}

double EndSeconds(PyObject* self) {
    return (double{1} + SliceRangeOf(self)->range.last) * SecondsPerFrame(self) + OwnPlace(self).Slot().start;
}

PyObject* GetStart(PyObject* self, void*) {
    if (!ResolveSliceRangeObject(self, nullptr)) return nullptr;
    return PyFloat_FromDouble(IsEmpty(self) ? 0.0 : StartSeconds(self));
}

PyObject* GetEnd(PyObject* self, void*) {
    if (!ResolveSliceRangeObject(self, nullptr)) return nullptr;
    return PyFloat_FromDouble(IsEmpty(self) ? -1.0 : EndSeconds(self));
}

PyObject* GetDuration(PyObject* self, void*) {
    if (!ResolveSliceRangeObject(self, nullptr)) return nullptr;
    return PyFloat_FromDouble(IsEmpty(self) ? -1.0 : EndSeconds(self) - StartSeconds(self));
}

// The base type's accessor of a bound.
const PyGetSetDef& BaseAccessor(const char* name) {
    const PyGetSetDef* accessor = IndexedRangeScriptType()->tp_getset;
    while (std::strcmp(accessor->name, name) != 0) ++accessor;
    return *accessor;
}

PyObject* GetBound(PyObject* self, void* closure) {
    if (!ResolveSliceRangeObject(self, nullptr)) return nullptr;
    const PyGetSetDef& base = BaseAccessor(static_cast<const char*>(closure));
    return base.get(self, base.closure);
}

int SetFirst(PyObject* self, PyObject* value, void*) {
    if (!ResolveSliceRangeObject(self, nullptr)) return -1;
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
    range.first = std::min(range.first, range.last);
    return 0;
}

PyObject*& CacheOf(PyObject* self, ValueKind kind) {
    SliceRangeScriptObject* range = SliceRangeOf(self);
    switch (kind) {
    case ValueKind::Pitch: return range->pitch;
    case ValueKind::FormantPitch: return range->formantPitch;
    case ValueKind::Volume: return range->volume;
    case ValueKind::Panning: break;
    }
    return range->panning;
}

PyObject* GetValue(PyObject* self, void* closure) {
    if (!ResolveSliceRangeObject(self, nullptr)) return nullptr;
    const auto kind = static_cast<ValueKind>(reinterpret_cast<intptr_t>(closure));
    return GetValueObject(self, CacheOf(self, kind), kind);
}

// The setters' common first steps: not deleted, resolved, of the class.
bool AcceptsValue(PyObject* self, PyObject* value, const char* name, const char* className, const char* typeText) {
    if (value == nullptr) {
        PyErr_Format(PyExc_AttributeError, "A SliceRange's %s cannot be deleted", name);
        return false;
    }
    return ResolveSliceRangeObject(self, nullptr) && IsValueOfClass(value, "SliceRange", name, className, typeText);
}

int SetPitch(PyObject* self, PyObject* value, void*) {
    if (!AcceptsValue(self, value, "pitch", "Pitch", "pitch")) return -1;
    if (IsPercussion(self)) return 0;
    double frequency = 0.0;
    if (!ReadValueNumber(value, "frequency", &frequency)) return -1;
    const auto target = static_cast<float>(std::clamp(frequency, double{kLowestFrequency}, double{kHighestFrequency}));
    const NotePlace place = OwnPlace(self);
    if (!Guard(place, false)) return -1;
    ShiftPitch(self, Setting(target, MeanPitch(self, false)));
    return CacheAssignedValue(self, CacheOf(self, ValueKind::Pitch), ValueKind::Pitch, value);
}

int SetFormantPitch(PyObject* self, PyObject* value, void*) {
    if (!AcceptsValue(self, value, "formant_pitch", "Pitch", "pitch")) return -1;
    if (IsPercussion(self)) return 0;
    double frequency = 0.0;
    if (!ReadValueNumber(value, "frequency", &frequency)) return -1;
    const auto target = static_cast<float>(std::clamp(frequency, double{kLowestFrequency}, double{kHighestFrequency}));
    const NotePlace place = OwnPlace(self);
    if (!Guard(place, false)) return -1;
    ChangeFormants(RecordsOf(self, place.Slot()), Setting(target, MeanPitch(self, true)));
    return CacheAssignedValue(self, CacheOf(self, ValueKind::FormantPitch), ValueKind::FormantPitch, value);
}

int SetVolume(PyObject* self, PyObject* value, void*) {
    if (!AcceptsValue(self, value, "volume", "Volume", "volume")) return -1;
    double amplitude = 0.0;
    if (!ReadValueNumber(value, "amplitude", &amplitude)) return -1;
    const double target = std::max(amplitude * kFullLevel, 0.0);
    const NotePlace place = OwnPlace(self);
    if (!Guard(place, false)) return -1;
    const double current = MeanVolume(self);
    const RangeRecords records = RecordsOf(self, place.Slot());
    // The current level is tested before dividing by it; a silent range
    // gets the level spread over the note's layers, and one without layers
    // has nothing to set.
    if (current != 0.0) {
        if (target / current != 1.0) ScaleAmplitudes(records, target / current);
    } else {
        int32_t layers = 0;
        for (int32_t k = 0; k < records.live.harmonicCount; ++k) layers += records.live.layerCounts[k];
        if (layers > 0) {
            const auto level = static_cast<uint16_t>(std::min(target / layers, kFullLevel));
            ChangeAmplitudes(records, [level](bool, uint16_t) { return level; });
        }
    }
    return CacheAssignedValue(self, CacheOf(self, ValueKind::Volume), ValueKind::Volume, value);
}

int SetPanning(PyObject* self, PyObject* value, void*) {
    if (!AcceptsValue(self, value, "panning", "Panning", "panning")) return -1;
    double angle = 0.0;
    if (!ReadPanningAngle(value, &angle)) return -1;
    const NotePlace place = OwnPlace(self);
    if (!Guard(place, false)) return -1;
    const int32_t shift = PanAngleToValue(static_cast<float>(angle)) - MeanPan(self);
    if (shift != 0) {
        ChangePans(RecordsOf(self, place.Slot()),
                   [shift](int16_t reference) { return RoundPan(static_cast<double>(reference) + shift); });
    }
    return CacheAssignedValue(self, CacheOf(self, ValueKind::Panning), ValueKind::Panning, value);
}

PyObject* GetHarmonics(PyObject* self, void*) {
    if (!ResolveSliceRangeObject(self, nullptr)) return nullptr;
    return MakeOfKind(ScriptKind::HarmonicGroup, "O", self);
}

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
    if (*position < 0 || !ResolveSliceRangeObject(source, nullptr)) return true;
    const int32_t last = SliceRangeOf(source)->range.last;
    return last == kItemNotSet || *position > last;
}

PyObject* MakeSlice(PyObject* source, int32_t position) {
    const IndexedRangeScriptObject& range = SliceRangeOf(source)->range;
    const double progress = (static_cast<double>(position) - range.first) / (double{1} + range.last - range.first);
    return MakeOfKind(ScriptKind::Slice, "OiOd", SliceRangeOf(source)->owner, position, source, progress);
}

PyObject* IterateSlices(PyObject* self) {
    const IndexedRangeScriptObject& range = SliceRangeOf(self)->range;
    const int32_t start = range.first <= 0 ? kItemNotSet : range.first - 1;
    return NewScriptIterator(self, start, AdvanceSlices, MakeSlice, range.iterators);
}

}  // namespace

SliceRangeEditCalls& sliceRangeEditCalls() {
    static SliceRangeEditCalls calls{MixNoteSlices, RemoveNoteTimbre};
    return calls;
}

PyTypeObject* SliceRangeScriptType() { return &sliceRangeType; }

void InitSliceRangeType() {
    PyTypeObject& type = sliceRangeType;
    type = PyTypeObject{};
    Py_SET_REFCNT(reinterpret_cast<PyObject*>(&type), 1);
    type.tp_name = "sonabelle.SliceRange";
    type.tp_base = IndexedRangeScriptType();
    type.tp_basicsize = sizeof(SliceRangeScriptObject);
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
    if (!ResolveNoteObject(object->owner, name != nullptr ? name : "SliceRange")) return false;
    const IndexedRangeScriptObject& bounds = object->range;
    const int32_t frames = HarmonicFrameCount(*PlaceOf(object->owner).Slot().analysis);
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
    if (last < HarmonicFrameCount(*place.Slot().analysis)) return true;
    const double secondsPerFrame = UsableNoteSecondsPerFrame(place.Slot(), place.track);
    if (secondsPerFrame <= 0.0 || (double{1} + last) * secondsPerFrame > kMaxNoteSeconds) {
        PyErr_Format(PyExc_RuntimeError, "SliceRange 'end' time must not be greater than %d seconds",
                     static_cast<int>(kMaxNoteSeconds));
        return false;
    }
    if (!Guard(place, true)) return false;
    NoteRecord& slot = place.Slot();
    RecordPendingNoteChange(place.ripKey, *slot.analysis, kPendingFrameCount, false);
    const int32_t frames = HarmonicFrameCount(*slot.analysis);
    const int32_t count = last - frames + 1;
    if (ExtendNoteByFrames(slot, frames, count, false, place.track, place.ripKey, static_cast<uint32_t>(place.index)) <
        count) {
        RaiseCommandFailure(PyExc_RuntimeError, "Could not create SliceRange");
        return false;
    }
    // The insertion told the note's ranges, this one among them, to follow
    // it; the range asked for these frames.
    bounds.first = first;
    bounds.last = last;
    ExtendBarLines(place.track, place.Slot().end);
    return true;
}

bool RegisterHarmonicObject(PyObject* range, PyObject* harmonic) {
    return RegisterScriptObject(*SliceRangeOf(range)->harmonics, HeadOf(harmonic)->index, harmonic);
}

bool RegisterHarmonicGroupObject(PyObject* range, PyObject* group) {
    PyObject* weakRef = PyWeakref_NewRef(group, nullptr);
    if (weakRef == nullptr) return false;
    SliceRangeOf(range)->groups->push_back(weakRef);
    return true;
}

void ShiftRangeHarmonics(PyObject* range, int32_t position, int32_t count) {
    if (SliceRangeOf(range)->harmonics == nullptr) return;
    const HeldScriptObjects held = LiveScriptObjects(*SliceRangeOf(range)->harmonics);
    for (const auto& [slot, harmonic] : held.Objects()) ShiftHarmonicLayerSlices(harmonic, position, count);
}

void MoveRangeHarmonics(PyObject* range, int32_t from, int32_t to, int32_t count) {
    if (SliceRangeOf(range)->harmonics == nullptr) return;
    const HeldScriptObjects held = LiveScriptObjects(*SliceRangeOf(range)->harmonics);
    for (const auto& [slot, harmonic] : held.Objects()) MoveHarmonicLayerSlices(harmonic, from, to, count);
}
