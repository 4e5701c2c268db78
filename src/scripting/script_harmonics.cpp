/*
 * Implements three nested script objects: a harmonic of a slice range, a layer of that harmonic
 * and a single frame of that layer. They hold no note data, just an owner and an index; their
 * methods resolve the chain of owners up to the note, gather it into a Reach, and edit through
 * FrameRecords once Guard agrees. Constructing an object for a harmonic, layer or frame that the
 * note lacks adds it, and pending changes recorded beforehand let the end of the access take back
 * what stayed silent. Registries in the owners let inserted or moved frames renumber the slices
 * below them.
 */
#include "scripting/script_harmonics.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <string>

#include "document/bar_lines.h"
#include "document/harmonic_record.h"
#include "document/level_helpers.h"
#include "document/note_accessors.h"
#include "document/track_timing.h"
#include "editing/note_means.h"
#include "editing/pending_note_changes.h"
#include "editing/remembered_notes.h"
#include "notes/note_split.h"
#include "scripting/script_argument_parsers.h"
#include "scripting/script_frame_edits.h"
#include "scripting/script_module.h"
#include "scripting/script_note_data.h"
#include "scripting/script_slice_range.h"

namespace {

// Static types, empty until the Init functions at the end fill them; IsOfType compares against
// their addresses.
PyTypeObject harmonicType;
PyTypeObject layerType;
PyTypeObject layerSliceType;

// The three levels of the family; what differs between them is chosen by
// the level, the rest is one routine.
enum class Level { Harmonic, Layer, LayerSlice };

const char* NameOf(Level level) {
    switch (level) {
    case Level::Harmonic: return "Harmonic";
    case Level::Layer: return "Layer";
    case Level::LayerSlice: break;
    }
    return "LayerSlice";
}

HarmonicScriptObject* HarmonicOf(PyObject* self) { return reinterpret_cast<HarmonicScriptObject*>(self); }
LayerScriptObject* LayerOf(PyObject* self) { return reinterpret_cast<LayerScriptObject*>(self); }
LayerSliceScriptObject* LayerSliceOf(PyObject* self) { return reinterpret_cast<LayerSliceScriptObject*>(self); }

bool IsOfType(PyObject* object, PyTypeObject* type) { return object != nullptr && PyObject_TypeCheck(object, type); }

// Anything that is neither a Harmonic nor a Layer answers LayerSlice, so a foreign object is
// caught later, by ResolveLayerSliceObject's own type test.
Level LevelOf(PyObject* self) {
    if (IsOfType(self, &harmonicType)) return Level::Harmonic;
    return IsOfType(self, &layerType) ? Level::Layer : Level::LayerSlice;
}

bool Resolve(PyObject* self) {
    switch (LevelOf(self)) {
    case Level::Harmonic: return ResolveHarmonicObject(self, nullptr);
    case Level::Layer: return ResolveLayerObject(self, nullptr);
    case Level::LayerSlice: break;
    }
    return ResolveLayerSliceObject(self);
}

ValueObjectCache& ValuesOf(PyObject* self) {
    switch (LevelOf(self)) {
    case Level::Harmonic: return HarmonicOf(self)->values;
    case Level::Layer: return LayerOf(self)->values;
    case Level::LayerSlice: break;
    }
    return LayerSliceOf(self)->values;
}

// What a resolved object reaches: its note, harmonic, layer (-1: every
// layer of the harmonic) and frames (first..last inclusive; empty when
// last < first).
struct Reach {
    Level level;
    NotePlace place;
    PyObject* range;  // the SliceRange, borrowed
    int32_t h;
    int32_t layer;
    int32_t first;
    int32_t last;
    // Holds a 1 for this harmonic alone, so the mask-driven routines leave the note's other
    // harmonics untouched.
    uint8_t mask[kMaxHarmonics];

    bool Empty() const { return last < first; }
    int32_t FrameCount() const { return Empty() ? 0 : last - first + 1; }
};

// Walks the owners from the object up to the note: frame 7 of layer 1 of harmonic 2 gives h = 2,
// layer = 1 and first = last = 7. The owners are followed unchecked, so they must have been
// resolved first.
Reach ReachOf(PyObject* self) {
    Reach reach{};
    reach.level = LevelOf(self);
    PyObject* harmonic = self;
    reach.layer = -1;
    if (reach.level == Level::LayerSlice) {
        PyObject* layer = HeadOf(self)->owner;
        reach.layer = HeadOf(layer)->index;
        reach.first = reach.last = HeadOf(self)->index;
        harmonic = HeadOf(layer)->owner;
    } else if (reach.level == Level::Layer) {
        reach.layer = HeadOf(self)->index;
        harmonic = HeadOf(self)->owner;
    }
    reach.h = HeadOf(harmonic)->index;
    reach.range = HeadOf(harmonic)->owner;
    const SliceRangeScriptObject* range = reinterpret_cast<SliceRangeScriptObject*>(reach.range);
    // Harmonic and Layer cover the whole range they were reached through; a LayerSlice has already
    // set its single frame.
    if (reach.level != Level::LayerSlice) {
        reach.first = range->range.first;
        reach.last = range->range.last;
    }
    reach.place = PlaceOf(range->owner);
    if (reach.h >= 0 && reach.h < kMaxHarmonics) reach.mask[reach.h] = 1;
    return reach;
}

PyObject* NoteObjectOf(PyObject* range) { return reinterpret_cast<SliceRangeScriptObject*>(range)->owner; }

// The frames and layers the reach touches in the live record: fn(layer,
// frame) for each.
template <typename Each>
void ForEachSlot(const Reach& reach, const FrameRecords& records, Each each) {
    const HarmonicRecord& live = records.live;
    // The live record may have fewer harmonics or layers than the reach names; such a reach
    // touches nothing.
    if (reach.h >= live.harmonicCount || live.harmonics[reach.h] == nullptr) return;
    const int32_t layers = live.layerCounts[reach.h];
    const int32_t fromLayer = reach.layer < 0 ? 0 : reach.layer;
    // For layer 2 of a harmonic with two layers this is min(3, 2) = 2, equal to fromLayer, so no
    // slot is visited.
    const int32_t toLayer = reach.layer < 0 ? layers : std::min(reach.layer + 1, layers);
    // An empty range starts at -1; the clamp keeps such a start from indexing before the arrays.
    for (int32_t i = std::max(records.first, 0); i <= records.last; ++i) {
        for (int32_t layer = fromLayer; layer < toLayer; ++layer) each(layer, i);
    }
}

// The result points at reach.mask, so the reach must outlive it; do not pass a temporary and keep
// the result.
FrameRecords RecordsOfReach(const Reach& reach) {
    return RecordsOf(reach.place.Slot(), reach.first, reach.last, reach.mask);
}

// Clamps before the cast and then drops the fraction, so callers that want rounding add 0.5 first.
uint16_t LevelValue(double value) { return static_cast<uint16_t>(std::clamp(value, 0.0, kFullLevel)); }

// Means over the reach from the reference record; 0 over no frames (the
// mean routines would read the whole note for an empty range).
float MeanPitch(const Reach& reach) {
    if (reach.Empty()) return 0.0f;
    return MeanNotePitch(reach.place.Slot(), false, reach.first, reach.last, reach.mask, reach.layer, true);
}

float MeanVolume(const Reach& reach) {
    if (reach.Empty()) return 0.0f;
    return MeanNoteVolume(reach.place.Slot(), reach.first, reach.last, reach.mask, reach.layer, true);
}

bool IsPercussion(const Reach& reach) { return IsPercussionNote(reach.place.Slot()); }

// The LayerSlice's own values in the reference record: a position past the
// last frame reads the last; a percussion record keeps one frequency per
// layer. False where the reference lacks the harmonic or layer.
struct StoredValue {
    float frequency = 0.0f;
    uint16_t amplitude = 0;
};
bool ReadStoredValue(const Reach& reach, StoredValue* value) {
    const HarmonicRecord* reference = NoteHarmonicRecords(reach.place.Slot()).reference;
    if (reference == nullptr || reach.h >= reference->harmonicCount || reach.layer >= reference->layerCounts[reach.h]) {
        return false;
    }
    const HarmonicLayers* layers = reference->harmonics[reach.h];
    const int32_t frames = HarmonicFrameCount(*reference);
    if (layers == nullptr || frames <= 0) return false;
    // With 50 frames, layer 2 and frame 60, the index is 2 * 50 + 49 = 149.
    const int64_t i = int64_t{reach.layer} * frames + std::min(reach.first, frames - 1);
    if (layers->amplitudes != nullptr) value->amplitude = layers->amplitudes[i];
    if (layers->frequencies != nullptr) {
        // A percussion record's frequency array is indexed by layer alone; the per-frame index
        // could run past it.
        value->frequency = layers->frequencies[IsPercussionRecord(*reference) ? reach.layer : i];
    }
    return true;
}

// --- Object life -----------------------------------------------------------

PyObject* NewHarmonic(PyTypeObject* type, PyObject*, PyObject*) { return AllocScriptObject(type, "Harmonic"); }
PyObject* NewLayer(PyTypeObject* type, PyObject*, PyObject*) { return AllocScriptObject(type, "Layer"); }
PyObject* NewLayerSlice(PyTypeObject* type, PyObject*, PyObject*) { return AllocScriptObject(type, "LayerSlice"); }

bool HasValues(const ValueObjectCache& values) {
    return values.pitch != nullptr || values.formantPitch != nullptr || values.volume != nullptr ||
           values.panning != nullptr;
}

// A second __init__ would re-point an object that registries already list.
bool RefusesSecondInit(PyObject* self, const char* name) {
    // A fresh object has the unset index and no owner. The initialisers fill the head only after
    // their checks pass, so a call that failed on its arguments leaves the object fresh and may be
    // repeated.
    const bool used = HeadOf(self)->index != kItemNotSet || HeadOf(self)->owner != nullptr ||
                      HasValues(ValuesOf(self)) ||
                      (LevelOf(self) == Level::LayerSlice && LayerSliceOf(self)->phase != nullptr);
    if (used) PyErr_Format(PyExc_TypeError, "Calling __init__() manually on a %s is not supported", name);
    return used;
}

// The settling at the end of the access compares the layer counts with
// these: a harmonic named past the note's harmonics and left silent is then
// taken back, where its new silent layer would otherwise keep it.
void RecordNoLayersPastHarmonics(PyObject* range) {
    const NotePlace place = PlaceOf(NoteObjectOf(range));
    const HarmonicRecord& record = *place.Slot().analysis;
    PendingNoteChange& pending = RecordPendingNoteChange(place.ripKey, record, kPendingLayerCounts, false);
    std::fill(pending.layerCounts + record.harmonicCount, pending.layerCounts + kMaxHarmonics, uint8_t{0});
}

int InitHarmonic(PyObject* self, PyObject* args, PyObject* kwds) {
    if (RefusesSecondInit(self, "Harmonic")) return -1;
    static const char* keywords[] = {"", "", "", nullptr};
    PyObject* range = nullptr;
    unsigned int index = 0;
    double progress = kProgressNotSet;
    if (!PyArg_ParseTupleAndKeywords(args, kwds, "O!I|d:Harmonic", const_cast<char**>(keywords),
                                     SliceRangeScriptType(), &range, &index, &progress)) {
        return -1;
    }
    // The "I" format does not check the range: a script's -1 arrives as 4294967295 and is refused
    // here.
    if (index >= static_cast<unsigned int>(kMaxHarmonics)) {
        PyErr_Format(PyExc_RuntimeError, "Harmonic multiple must not be greater than %d", kMaxHarmonics);
        return -1;
    }
    if (!ResolveSliceRangeObject(range, nullptr)) return -1;
    // Must come before EnsureHarmonicExists, which may raise the harmonic count that the fill
    // starts from.
    RecordNoLayersPastHarmonics(range);
    if (EnsureHarmonicExists(static_cast<int32_t>(index), NoteObjectOf(range), false) != 0) return -1;
    HarmonicScriptObject* harmonic = HarmonicOf(self);
    // A strong reference, so the SliceRange stays alive as long as the harmonic that finds its
    // note through it.
    harmonic->head.owner = Py_NewRef(range);
    harmonic->head.index = static_cast<int32_t>(index);
    harmonic->head.progress = progress;
    harmonic->layers = new ScriptObjectRegistry;
    harmonic->groups = new RangeObjectList;
    // Registered last, when the head and the child lists are complete. On failure the deallocator
    // deletes the lists.
    return RegisterHarmonicObject(range, self) ? 0 : -1;
}

// Layers up to the named one are made by naming it; the settling at the end
// of the access takes back those left silent.
bool EnsureLayerExists(PyObject* harmonic, int32_t index) {
    const Reach reach = ReachOf(harmonic);
    NoteRecord& slot = reach.place.Slot();
    HarmonicRecord& record = *slot.analysis;
    // Written before the early return, so the count is recorded as 0 even when the layer already
    // exists.
    RecordPendingNoteChange(reach.place.ripKey, record, kPendingLayerCounts, false).layerCounts[reach.h] = 0;
    if (index < record.layerCounts[reach.h]) return true;
    // Naming an existing layer has returned by now; leave to edit is asked for when the record has
    // to grow.
    if (!Guard(reach.place, false)) return false;
    uint8_t layerCounts[kMaxHarmonics];
    // A copy is changed because ResizeNote needs the new counts while the record still holds the
    // old ones; the other harmonics keep theirs.
    std::memcpy(layerCounts, record.layerCounts, sizeof layerCounts);
    // Index 3 needs four layers, so any missing ones below it are made too.
    layerCounts[reach.h] = static_cast<uint8_t>(index + 1);
    if (!ResizeNote(record, HarmonicFrameCount(record), record.harmonicCount, layerCounts,
                    NoteSecondsPerFrame(slot, reach.place.track))) {
        PyErr_SetString(PyExc_RuntimeError, "Could not access Harmonic layer due to a memory allocation problem");
        return false;
    }
    return true;
}

int InitLayer(PyObject* self, PyObject* args, PyObject* kwds) {
    if (RefusesSecondInit(self, "Layer")) return -1;
    static const char* keywords[] = {"", "", "", nullptr};
    PyObject* harmonic = nullptr;
    unsigned int index = 0;
    double progress = kProgressNotSet;
    if (!PyArg_ParseTupleAndKeywords(args, kwds, "O!I|d:Layer", const_cast<char**>(keywords), &harmonicType,
                                     &harmonic, &index, &progress)) {
        return -1;
    }
    if (index >= static_cast<unsigned int>(kMaxLayers)) {
        PyErr_Format(PyExc_RuntimeError, "Harmonic layer must not be greater than %d", kMaxLayers);
        return -1;
    }
    // The resolution must come first: EnsureLayerExists follows the owners and the record without
    // testing them.
    if (!ResolveHarmonicObject(harmonic, nullptr) || !EnsureLayerExists(harmonic, static_cast<int32_t>(index))) {
        return -1;
    }
    LayerScriptObject* layer = LayerOf(self);
    layer->head.owner = Py_NewRef(harmonic);
    layer->head.index = static_cast<int32_t>(index);
    layer->head.progress = progress;
    layer->slices = new ScriptObjectRegistry;
    layer->groups = new RangeObjectList;
    return RegisterLayerObject(harmonic, self) ? 0 : -1;
}

int InitLayerSlice(PyObject* self, PyObject* args, PyObject* kwds) {
    if (RefusesSecondInit(self, "LayerSlice")) return -1;
    static const char* keywords[] = {"", "", "", nullptr};
    PyObject* layer = nullptr;
    int position = 0;
    double progress = kProgressNotSet;
    if (!PyArg_ParseTupleAndKeywords(args, kwds, "O!i|d:LayerSlice", const_cast<char**>(keywords), &layerType, &layer,
                                     &position, &progress)) {
        return -1;
    }
    // Here the number is signed, and a negative position means the first frame.
    position = std::max(position, 0);
    if (!ResolveLayerObject(layer, nullptr)) return -1;
    const Reach reach = ReachOf(layer);
    // A frame past the end lengthens the note, within a note's longest.
    if (position >= HarmonicFrameCount(*reach.place.Slot().analysis) &&
        !LengthenNoteTo(reach.place, position, "Notes cannot be longer than %d seconds", "Could not create LayerSlice")) {
        return -1;
    }
    LayerSliceScriptObject* slice = LayerSliceOf(self);
    slice->head.owner = Py_NewRef(layer);
    slice->head.index = position;
    slice->head.progress = progress;
    return RegisterLayerSliceObject(layer, self) ? 0 : -1;
}

// Reports what the object caches. The Phase object is made from this very object, so the two may
// refer to each other, and the collector can break such a cycle only through references visited
// here. Py_VISIT uses the parameter names visit and arg and returns early on a nonzero answer.
int TraverseObject(PyObject* self, visitproc visit, void* arg) {
    if (LevelOf(self) == Level::LayerSlice) Py_VISIT(LayerSliceOf(self)->phase);
    return ValuesOf(self).Visit(visit, arg);
}

// Serves both the collector and the deallocators, so it may run twice on one object; Py_CLEAR
// nulls the phase pointer, which makes the second pass find nothing there.
int ClearObject(PyObject* self) {
    if (LevelOf(self) == Level::LayerSlice) Py_CLEAR(LayerSliceOf(self)->phase);
    ValuesOf(self).Clear();
    return 0;
}

template <typename Object>
void DeallocWithRegistry(PyObject* self, ScriptObjectRegistry*& registry) {
    // Untracked first, so a collection started by a later release does not visit a half-dismantled
    // object. The lists are null when __init__ did not get that far, and deleting null does
    // nothing. ClearObject picks its fields by the object's type, so it must run before tp_free.
    PyObject_GC_UnTrack(self);
    ReleaseScriptObjectHead(self);
    Object* object = reinterpret_cast<Object*>(self);
    delete object->groups;
    object->groups = nullptr;
    delete registry;
    registry = nullptr;
    ClearObject(self);
    Py_TYPE(self)->tp_free(self);
}

void DeallocHarmonic(PyObject* self) {
    DeallocWithRegistry<HarmonicScriptObject>(self, HarmonicOf(self)->layers);
}
void DeallocLayer(PyObject* self) { DeallocWithRegistry<LayerScriptObject>(self, LayerOf(self)->slices); }
void DeallocLayerSlice(PyObject* self) {
    PyObject_GC_UnTrack(self);
    ReleaseScriptObjectHead(self);
    ClearObject(self);
    Py_TYPE(self)->tp_free(self);
}

bool CheckHarmonicRow(PyObject* object) { return ResolveHarmonicObject(object, nullptr); }
bool CheckLayerRow(PyObject* object) { return ResolveLayerObject(object, nullptr); }

// The note's track and index through the owner's row.
template <ScriptKind ownerKind, PyTypeObject* type>
void LocateThroughOwner(PyObject* object, int32_t* track, int32_t* index) {
    *track = kItemNotSet;
    *index = kItemNotSet;
    // Each level asks its owner's row, so a LayerSlice goes through Layer, Harmonic and
    // SliceRange. A wrong type or missing owner leaves both outputs unset and raises nothing.
    if (IsOfType(object, type) && HeadOf(object)->owner != nullptr) {
        ScriptTypeRow(ownerKind).locate(HeadOf(object)->owner, track, index);
    }
}

// --- Methods shared by the family --------------------------------------------------

PyObject* AdjustMidiNumberMethod(PyObject* self, PyObject* args) {
    if (!Resolve(self)) return nullptr;
    PyObject* number = nullptr;
    int formant = 0;
    if (!PyArg_ParseTuple(args, "O|p:_adjust_midi_number", &number, &formant)) return nullptr;
    // These objects have no formant of their own, so a request to adjust it is refused before the
    // number is examined.
    if (formant != 0) return RaisePlain(PyExc_RuntimeError, "pitch could not be adjusted");
    double semitones = 0.0;
    if (!ReadAdjustment(number, "pitch can only be adjusted by a number of semitones", "semitones", &semitones)) {
        return nullptr;
    }
    const Reach reach = ReachOf(self);
    // Percussion is left unchanged and answers 0, without asking for leave to edit.
    if (IsPercussion(reach)) return PyFloat_FromDouble(0.0);
    if (!Guard(reach.place, false)) return nullptr;
    // Has to happen before the frequencies are written, while the note is still as it was.
    RememberOriginalNote(reach.place.ripKey, reach.place.Slot());
    const float mean = MeanPitch(reach);
    const float wanted = ScaleBySemitones(mean, static_cast<float>(semitones));
    // A mean of 440 raised by 12 semitones gives wanted = 880 and factor 2, so a slot at 442
    // becomes 884: the slots keep their ratios to each other. Over no frames the mean is 0,
    // nothing is written and the answer is 0.
    const double factor = mean == 0.0f ? 0.0 : double{wanted} / mean;
    const FrameRecords records = RecordsOfReach(reach);
    // A slot without a reference frequency takes the new pitch itself: the
    // mean of one harmonic is that harmonic's own frequency.
    ForEachSlot(reach, records, [&](int32_t layer, int32_t i) {
        // Reading the reference, not the live value, keeps repeated adjustments in one edit scope
        // from adding up.
        const float reference = records.ReferenceFrequency(reach.h, layer, i);
        records.LiveFrequency(reach.h, layer, i) =
            factor != 0.0 && reference != 0.0f ? static_cast<float>(reference * factor) : wanted;
    });
    return PyFloat_FromDouble(wanted);
}

PyObject* AdjustDbMethod(PyObject* self, PyObject* args) {
    if (!Resolve(self)) return nullptr;
    PyObject* number = nullptr;
    if (!PyArg_ParseTuple(args, "O:_adjust_db", &number)) return nullptr;
    double decibels = 0.0;
    if (!ReadAdjustment(number, "Volume can only be adjusted by a number of decibels", "decibels", &decibels)) {
        return nullptr;
    }
    const Reach reach = ReachOf(self);
    if (!Guard(reach.place, false)) return nullptr;
    // 0 dB is exactly 1, so with the rounding below each reference level comes back unchanged.
    const double gain = decibels == 0.0 ? 1.0 : DbToAmplitude(decibels);
    const FrameRecords records = RecordsOfReach(reach);
    double sum = 0.0;
    ForEachSlot(reach, records, [&](int32_t layer, int32_t i) {
        uint16_t reference = 0;
        uint16_t& amplitude = records.LiveAmplitude(reach.h, layer, i);
        // A slot the reference lacks becomes silent; the others are rounded and held at full
        // level.
        amplitude = records.ReferenceAmplitude(reach.h, layer, i, &reference) ? LevelValue(reference * gain + 0.5) : 0;
        sum += amplitude;
    });
    // The answer adds the layers and averages the frames: two layers at 8000 over 10 frames sum to
    // 160000, so 16000 per frame, about 0.488 of full level. The minimum of 1 avoids dividing by
    // zero for an empty range.
    const int32_t frames = std::max(reach.FrameCount(), 1);
    return PyFloat_FromDouble(sum / frames / kFullLevel);
}

PyObject* InternalPitchMethod(PyObject* self, PyObject*) {
    if (!Resolve(self)) return nullptr;
    const Reach reach = ReachOf(self);
    double pitch = 0.0;
    // One frame of one layer is read directly; 0 stands for a slot the reference lacks.
    if (reach.level == Level::LayerSlice) {
        StoredValue value;
        if (ReadStoredValue(reach, &value)) pitch = value.frequency;
    } else {
        pitch = MeanPitch(reach);
    }
    return Py_BuildValue("(dO)", pitch, Py_True);
}

PyObject* InternalVolumeMethod(PyObject* self, PyObject*) {
    if (!Resolve(self)) return nullptr;
    const Reach reach = ReachOf(self);
    double level = 0.0;
    if (reach.level == Level::LayerSlice) {
        StoredValue value;
        if (ReadStoredValue(reach, &value)) level = value.amplitude;
    } else {
        level = MeanVolume(reach);
    }
    // Stored levels run to 32767, so 16384 is answered as about 0.5.
    return PyFloat_FromDouble(level / kFullLevel);
}

// --- Children -------------------------------------------------------------------------

PyObject* LayerMethod(PyObject* self, PyObject* args, PyObject* kwds) {
    if (!ResolveHarmonicObject(self, nullptr)) return nullptr;
    return MakeOneBasedItem(self, args, kwds, ScriptKind::Layer);
}

PyObject* SliceMethod(PyObject* self, PyObject* args, PyObject* kwds) {
    if (!ResolveLayerObject(self, nullptr)) return nullptr;
    static const char* keywords[] = {"position", nullptr};
    unsigned int position = 0;
    if (!PyArg_ParseTupleAndKeywords(args, kwds, "I:slice", const_cast<char**>(keywords), &position)) return nullptr;
    // Position 1 is frame 0. Zero is refused here because the subtraction below would wrap it to
    // the largest unsigned number.
    if (position == 0) return RaisePlain(PyExc_ValueError, "'position' must be at least 1");
    // A position past the end is not an error at once: InitLayerSlice lengthens the note to reach
    // it.
    return MakeOfKind(ScriptKind::LayerSlice, "OI", self, position - 1);
}

// --- copy_to --------------------------------------------------------------------------

PyObject* CopyToMethod(PyObject* self, PyObject* args, PyObject* kwds) {
    if (!ResolveHarmonicObject(self, nullptr)) return nullptr;
    const Reach reach = ReachOf(self);
    // With no frames to copy, the same object is answered and the arguments are not even parsed.
    if (reach.Empty()) return Py_NewRef(self);
    SliceTarget target;
    if (!ParseNoteTimeTarget(args, kwds, NoteObjectOf(reach.range), &target)) return nullptr;
    const NotePlace& own = reach.place;
    const NotePlace to = PlaceOf(target.note);
    const int32_t count = reach.FrameCount();
    int32_t d = 0;
    // Passing false lets the block go past the note's present end, as a copy adds frames.
    if (!TargetFrame(target, to, count, false, &d)) return nullptr;
    const bool sameNote = own.SameNote(to);
    // For a source of 10..19, a target of 11..19 would split it by the insertion; 10 and 20 are
    // allowed, being just before and just after.
    if (sameNote && reach.first < d && d <= reach.last) {
        return RaisePlain(PyExc_ValueError, "Cannot copy a Harmonic within itself");
    }
    // The source moves with frames inserted before it.
    const int32_t shift = sameNote && d <= reach.first ? count : 0;
    if (!Guard(to, true)) return nullptr;
    if (ExtendNoteByFrames(to.Slot(), d, count, false, to.track, to.ripKey, static_cast<uint32_t>(to.index)) < count) {
        return RaisePlain(PyExc_RuntimeError, "Could not insert slices to copy Harmonic to");
    }
    // The target's track holds the copy, whichever Rip it lies in.
    ExtendBarLines(to.track, to.Slot().end);
    // Source 10..19 copied to frame 5: ten frames go in before it, so it is now read from 20.
    const int32_t source = reach.first + shift;
    // The mix takes ends that are one past the last frame, and the reach's mask limits it to this
    // harmonic.
    const int32_t result = sliceRangeEditCalls().mix(to.track, to.index, d, d + count, nullptr, own.track, 0.0f, 0.0f,
                                                     0.0f, 0.0f, 0.0f, own.index, source, source + count, reach.mask,
                                                     kWholeMix, 0, nullptr, self, -1, -1, -1, 0, nullptr);
    if (!MixSucceeded(result, "slices could not be found")) return nullptr;
    // Unlike the mix, the SliceRange takes its last frame inclusive.
    PyObject* range = MakeOfKind(ScriptKind::SliceRange, "OII", target.note, static_cast<unsigned int>(d),
                                 static_cast<unsigned int>(d + count - 1));
    if (range == nullptr) return nullptr;
    PyObject* copy = MakeOfKind(ScriptKind::Harmonic, "OI", range, static_cast<unsigned int>(reach.h));
    // The copy holds its own reference to the range, so this one can go; if the copy failed, null
    // is passed on with its error.
    Py_DECREF(range);
    return copy;
}

// --- Phases ---------------------------------------------------------------------------

// The channel's number (0 the first angle of the pair, 1 the second); -1
// with the error.
int ChannelOf(PyObject* channel) {
    PyObject* module = ScriptModuleOrError();
    if (module == nullptr) return -1;
    PyObject* type = PyObject_GetAttrString(module, "Channel");
    if (type == nullptr) return -1;
    const int is = PyObject_IsInstance(channel, type);
    Py_DECREF(type);
    if (is < 0) return -1;
    // An object of another class gives -1 without an error and so meets the TypeError below; a
    // failed conversion keeps its own error.
    const long value = is == 1 ? PyLong_AsLong(channel) : -1;
    if (value == -1 && PyErr_Occurred()) return -1;
    if (value != 0 && value != 1) {
        PyErr_SetString(PyExc_TypeError, "'channel' must be CHANNEL_LEFT or CHANNEL_RIGHT");
        return -1;
    }
    return static_cast<int>(value);
}

// Phases are addressed by the record's own frame numbers: with firstFrame 200, frame 7 of the note
// is 207. No record gives a pair of 0.
uint32_t PhasePairAt(const HarmonicRecord* record, const Reach& reach) {
    return record == nullptr ? 0 : GetHarmonicPhasePair(record, reach.h, record->firstFrame + reach.first, reach.layer);
}

PyObject* GetPhaseMethod(PyObject* self, PyObject* channel) {
    if (!ResolveLayerSliceObject(self)) return nullptr;
    const int which = ChannelOf(channel);
    if (which < 0) return nullptr;
    const Reach reach = ReachOf(self);
    // Pending re-phasing is applied before the phase is read.
    ReleaseRememberedNotes(reach.place.ripKey, &reach.place.Slot());
    double a = 0.0;
    double b = 0.0;
    // Read from the reference record, whereas setting a phase changes the live one.
    UnpackPhasePair(PhasePairAt(NoteHarmonicRecords(reach.place.Slot()).reference, reach), a, b);
    return PyFloat_FromDouble((which == 0 ? a : b) * 180.0 / std::numbers::pi);
}

PyObject* SetPhaseMethod(PyObject* self, PyObject* args) {
    if (!ResolveLayerSliceObject(self)) return nullptr;
    PyObject* channel = nullptr;
    double degrees = 0.0;
    if (!PyArg_ParseTuple(args, "Od:_set_phase", &channel, &degrees)) return nullptr;
    const int which = ChannelOf(channel);
    if (which < 0 || !CheckFiniteNumber(degrees, "degrees")) return nullptr;
    const Reach reach = ReachOf(self);
    if (!Guard(reach.place, true)) return nullptr;
    HarmonicRecord& live = *reach.place.Slot().analysis;
    double a = 0.0;
    double b = 0.0;
    // Both channels share one packed value, so the present pair is unpacked first and the channel
    // not named is packed again from its old angle.
    UnpackPhasePair(PhasePairAt(&live, reach), a, b);
    (which == 0 ? a : b) = degrees * std::numbers::pi / 180.0;
    uint32_t pair = 0;
    PackPhasePair(pair, a, b);
    SetHarmonicPhasePair(live, reach.h, live.firstFrame + reach.first, pair, reach.layer);
    Py_RETURN_NONE;
}

PyMethodDef harmonicMethods[] = {
    {"layer", KeywordMethod(LayerMethod), METH_VARARGS | METH_KEYWORDS, ":param int number:\n:rtype: sonabelle.Layer"},
    {"copy_to", KeywordMethod(CopyToMethod), METH_VARARGS | METH_KEYWORDS,
     ":param note:\n:type: sonabelle.Note or None\n:param time:\n:type: float or None\n:rtype: sonabelle.Harmonic"},
    {"_adjust_midi_number", AdjustMidiNumberMethod, METH_VARARGS, nullptr},
    {"_adjust_db", AdjustDbMethod, METH_VARARGS, nullptr},
    {"_internal_pitch", InternalPitchMethod, METH_NOARGS, nullptr},
    {"_internal_volume", InternalVolumeMethod, METH_NOARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

PyMethodDef layerMethods[] = {
    {"slice", KeywordMethod(SliceMethod), METH_VARARGS | METH_KEYWORDS,
     ":param int position:\n:rtype: sonabelle.LayerSlice"},
    {"_adjust_midi_number", AdjustMidiNumberMethod, METH_VARARGS, nullptr},
    {"_adjust_db", AdjustDbMethod, METH_VARARGS, nullptr},
    {"_internal_pitch", InternalPitchMethod, METH_NOARGS, nullptr},
    {"_internal_volume", InternalVolumeMethod, METH_NOARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

PyMethodDef layerSliceMethods[] = {
    {"_adjust_midi_number", AdjustMidiNumberMethod, METH_VARARGS, nullptr},
    {"_adjust_db", AdjustDbMethod, METH_VARARGS, nullptr},
    {"_get_phase", GetPhaseMethod, METH_O, nullptr},
    {"_set_phase", SetPhaseMethod, METH_VARARGS, nullptr},
    {"_internal_pitch", InternalPitchMethod, METH_NOARGS, nullptr},
    {"_internal_volume", InternalVolumeMethod, METH_NOARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

// --- Attributes --------------------------------------------------------------------------

ValueKind KindOf(void* closure) { return static_cast<ValueKind>(reinterpret_cast<intptr_t>(closure)); }
// The kind is carried in the closure pointer itself, so there is nothing to allocate or free.
void* KindClosure(ValueKind kind) { return reinterpret_cast<void*>(static_cast<intptr_t>(kind)); }

PyObject* GetValue(PyObject* self, void* closure) {
    // Resolving first refuses an object whose note data is gone, even if a value is cached.
    if (!Resolve(self)) return nullptr;
    return GetValueObject(self, ValuesOf(self).Of(KindOf(closure)), KindOf(closure));
}

// The setters' first steps: not deleted, resolved, of the class.
bool AcceptsValue(PyObject* self, PyObject* value, const char* name, const char* className) {
    const char* owner = NameOf(LevelOf(self));
    // Python calls a setter with null for `del`.
    if (value == nullptr) {
        PyErr_Format(PyExc_AttributeError, "A %s's %s cannot be deleted", owner, name);
        return false;
    }
    return Resolve(self) && IsValueOfClass(value, owner, name, className, name);
}

int SetVolume(PyObject* self, PyObject* value, void*) {
    if (!AcceptsValue(self, value, "volume", "Volume")) return -1;
    double amplitude = 0.0;
    if (!ReadValueNumber(value, "amplitude", &amplitude)) return -1;
    const Reach reach = ReachOf(self);
    // Only the Layer keeps a target above full level: it scales its layer.
    double target = std::max(amplitude * kFullLevel, 0.0);
    if (reach.level != Level::Layer) target = std::min(target, kFullLevel);
    if (!Guard(reach.place, false)) return -1;
    const FrameRecords records = RecordsOfReach(reach);
    if (reach.level == Level::LayerSlice) {
        ForEachSlot(reach, records, [&](int32_t layer, int32_t i) {
            records.LiveAmplitude(reach.h, layer, i) = LevelValue(target);
        });
    } else if (const double mean = MeanVolume(reach); mean != 0.0) {
        // A mean of 8000 and a target of 16000 give a factor of 2, so a slot at 3000 becomes 6000
        // and the balance between slots is kept until one reaches full level.
        const double factor = target / mean;
        // In a Harmonic a slot the reference lacks becomes silent; in a Layer it takes the target.
        const uint16_t missing = reach.level == Level::Harmonic ? 0 : LevelValue(target);
        if (factor != 1.0) {
            ForEachSlot(reach, records, [&](int32_t layer, int32_t i) {
                uint16_t reference = 0;
                records.LiveAmplitude(reach.h, layer, i) = records.ReferenceAmplitude(reach.h, layer, i, &reference)
                                                               ? LevelValue(reference * factor + 0.5)
                                                               : missing;
            });
        }
    } else {
        // A silent harmonic gets the level spread over its layers; one
        // without layers gets nothing.
        const int32_t layers = reach.level == Level::Harmonic ? records.live.layerCounts[reach.h] : 1;
        if (layers > 0) {
            // A target of 12000 over three layers gives 4000 in each slot.
            const uint16_t level = LevelValue(target / layers);
            ForEachSlot(reach, records, [&](int32_t layer, int32_t i) { records.LiveAmplitude(reach.h, layer, i) = level; });
        }
    }
    // The assigned object is cached only after the record has been written, so a set refused
    // earlier leaves the cache as it was.
    return CacheAssignedValue(self, ValuesOf(self).volume, ValueKind::Volume, value);
}

int SetPitch(PyObject* self, PyObject* value, void*) {
    if (!AcceptsValue(self, value, "pitch", "Pitch")) return -1;
    const Reach reach = ReachOf(self);
    // Assigning a pitch to percussion succeeds without effect, and the frequency is neither read
    // nor cached.
    if (IsPercussion(reach)) return 0;
    double frequency = 0.0;
    if (!ReadValueNumber(value, "frequency", &frequency)) return -1;
    // The outer max applies last and raises low values to 5. The upper limit is the highest note
    // frequency times the harmonic count, since a high harmonic lies far above its fundamental.
    const auto wanted = static_cast<float>(
        std::max(std::min(frequency, double{kMaxHarmonics} * AnalysisTiming.highestNoteFrequency), 5.0));
    if (!Guard(reach.place, false)) return -1;
    RememberOriginalNote(reach.place.ripKey, reach.place.Slot());
    // A mean of 0 turns scaling off, so a LayerSlice takes the wanted frequency itself. A Layer
    // with mean 400 set to 500 scales by 1.25, and a slot at 408 becomes 510.
    const float mean = reach.level == Level::LayerSlice ? 0.0f : MeanPitch(reach);
    const double factor = mean == 0.0f ? 0.0 : double{wanted} / mean;
    const FrameRecords records = RecordsOfReach(reach);
    ForEachSlot(reach, records, [&](int32_t layer, int32_t i) {
        const float reference = records.ReferenceFrequency(reach.h, layer, i);
        records.LiveFrequency(reach.h, layer, i) =
            factor != 0.0 && reference != 0.0f ? static_cast<float>(reference * factor) : wanted;
    });
    return CacheAssignedValue(self, ValuesOf(self).pitch, ValueKind::Pitch, value);
}

PyObject* GetProgress(PyObject* self, void*) {
    if (!Resolve(self)) return nullptr;
    // Progress is known when a group's loop made the object; SliceMethod, for one, passes none.
    if (HeadOf(self)->progress == kProgressNotSet) {
        PyErr_Format(PyExc_RuntimeError, "Progress of %s through a loop not available", NameOf(LevelOf(self)));
        return nullptr;
    }
    return PyFloat_FromDouble(HeadOf(self)->progress);
}

// `multiple`, `number` and `position`: the one-based index.
PyObject* GetOneBased(PyObject* self, void*) {
    if (!Resolve(self)) return nullptr;
    return PyLong_FromLongLong(static_cast<long long>(HeadOf(self)->index) + 1);
}

PyObject* GetNumberOfLayers(PyObject* self, void*) {
    if (!Resolve(self)) return nullptr;
    const HarmonicRecord* record = ReachOf(self).place.Slot().analysis.get();
    const int32_t h = HeadOf(self)->index;
    return PyLong_FromLong(record != nullptr && h < record->harmonicCount ? record->layerCounts[h] : 0);
}

PyObject* GetLayers(PyObject* self, void*) {
    if (!Resolve(self)) return nullptr;
    return MakeOfKind(ScriptKind::LayerGroup, "O", self);
}

PyObject* GetSlices(PyObject* self, void*) {
    if (!Resolve(self)) return nullptr;
    return MakeOfKind(ScriptKind::LayerSliceGroup, "O", self);
}

PyObject* GetPhase(PyObject* self, void*) {
    if (!Resolve(self)) return nullptr;
    PyObject*& cached = LayerSliceOf(self)->phase;
    if (cached == nullptr) {
        PyObject* module = ScriptModuleOrError();
        if (module == nullptr) return nullptr;
        // Made on first use and kept. A failed call leaves the cache null, so the next read tries
        // again.
        cached = PyObject_CallMethod(module, "Phase", "(O)", self);
        if (cached == nullptr) return nullptr;
    }
    // The cache keeps its own reference and the caller gets a new one.
    return Py_NewRef(cached);
}

// The rows that the three attribute tables have in common. The last row has no trailing comma,
// since each table adds one after the macro.
#define SONABELLE_VALUE_ATTRIBUTES                                                                        \
    {"volume", GetValue, SetVolume, ":rtype: sonabelle.Volume", KindClosure(ValueKind::Volume)},          \
        {"pitch", GetValue, SetPitch, ":rtype: sonabelle.Pitch", KindClosure(ValueKind::Pitch)},          \
        {"progress", GetProgress, nullptr, ":rtype: float", nullptr}

PyGetSetDef harmonicAttributes[] = {
    {"layers", GetLayers, nullptr, ":rtype: sonabelle.LayerGroup", nullptr},
    {"number_of_layers", GetNumberOfLayers, nullptr, ":rtype: int", nullptr},
    {"multiple", GetOneBased, nullptr, ":rtype: int", nullptr},
    SONABELLE_VALUE_ATTRIBUTES,
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyGetSetDef layerAttributes[] = {
    {"slices", GetSlices, nullptr, ":rtype: sonabelle.LayerSliceGroup", nullptr},
    {"number", GetOneBased, nullptr, ":rtype: int", nullptr},
    SONABELLE_VALUE_ATTRIBUTES,
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyGetSetDef layerSliceAttributes[] = {
    {"phase", GetPhase, nullptr, ":rtype: sonabelle.Phase", nullptr},
    {"position", GetOneBased, nullptr, ":rtype: int", nullptr},
    SONABELLE_VALUE_ATTRIBUTES,
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

#undef SONABELLE_VALUE_ATTRIBUTES

// What differs between the three types; FillType sets the rest alike.
struct TypeParts {
    const char* name;
    Py_ssize_t size;
    newfunc make;
    initproc init;
    destructor dealloc;
    PyMethodDef* methods;
    PyGetSetDef* attributes;
};

// Resets the whole type, so it must run before the type has instances. The collector flag goes
// with the traverse and clear slots and obliges the deallocators to untrack. Without the base-type
// flag, scripts cannot subclass these types.
void FillType(PyTypeObject& type, const TypeParts& parts) {
    type = PyTypeObject{};
    Py_SET_REFCNT(reinterpret_cast<PyObject*>(&type), 1);
    type.tp_name = parts.name;
    type.tp_basicsize = parts.size;
    type.tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC;
    type.tp_new = parts.make;
    type.tp_init = parts.init;
    type.tp_dealloc = parts.dealloc;
    type.tp_traverse = TraverseObject;
    type.tp_clear = ClearObject;
    // One offset serves the three types because each object begins with its ScriptObjectHead.
    type.tp_weaklistoffset = offsetof(ScriptObjectHead, weakList);
    type.tp_methods = parts.methods;
    type.tp_getset = parts.attributes;
}

void FillRow(ScriptKind kind, PyTypeObject& type, bool (*check)(PyObject*),
             void (*locate)(PyObject*, int32_t*, int32_t*)) {
    ScriptKindRow& row = ScriptTypeRow(kind);
    row.type = &type;
    row.check = check;
    row.locate = locate;
}

// Raises the not-found text of a level, in the child's form when a child
// asks.
bool NotFound(const char* level, const char* name, int step) {
    // For level "Layer", name "LayerSlice" and step 2 the text is "LayerSlice is from a missing
    // Layer (2)"; without a name it is "Layer not found (2)". Step 1 is a wrong or null object,
    // step 2 an index that does not fit the note.
    const std::string body = name != nullptr
                                 ? std::string(name) + " is from a missing " + level + " (" + std::to_string(step) + ")"
                                 : std::string(level) + " not found (" + std::to_string(step) + ")";
    RaiseInternalError(PyExc_RuntimeError, body);
    return false;
}

}  // namespace

void InitHarmonicType() {
    FillType(harmonicType, {"sonabelle.Harmonic", sizeof(HarmonicScriptObject), NewHarmonic, InitHarmonic,
                            DeallocHarmonic, harmonicMethods, harmonicAttributes});
    FillRow(ScriptKind::Harmonic, harmonicType, CheckHarmonicRow,
            LocateThroughOwner<ScriptKind::SliceRange, &harmonicType>);
}

void InitLayerType() {
    FillType(layerType, {"sonabelle.Layer", sizeof(LayerScriptObject), NewLayer, InitLayer, DeallocLayer,
                         layerMethods, layerAttributes});
    FillRow(ScriptKind::Layer, layerType, CheckLayerRow, LocateThroughOwner<ScriptKind::Harmonic, &layerType>);
}

void InitLayerSliceType() {
    FillType(layerSliceType, {"sonabelle.LayerSlice", sizeof(LayerSliceScriptObject), NewLayerSlice, InitLayerSlice,
                              DeallocLayerSlice, layerSliceMethods, layerSliceAttributes});
    FillRow(ScriptKind::LayerSlice, layerSliceType, ResolveLayerSliceObject,
            LocateThroughOwner<ScriptKind::Layer, &layerSliceType>);
}

bool ResolveHarmonicObject(PyObject* harmonic, const char* name) {
    if (!IsOfType(harmonic, &harmonicType)) return NotFound("Harmonic", name, 1);
    // A missing range is reported in the name of the object the script used: a child's name is
    // passed up unchanged.
    if (!ResolveSliceRangeObject(HeadOf(harmonic)->owner, name != nullptr ? name : "Harmonic")) return false;
    const int32_t h = HeadOf(harmonic)->index;
    const HarmonicRecord* record = PlaceOf(NoteObjectOf(HeadOf(harmonic)->owner)).Slot().analysis.get();
    // Also fails when the note has lost harmonics since the object was made.
    if (h == kItemNotSet || h >= kMaxHarmonics || record == nullptr || h >= record->harmonicCount) {
        return NotFound("Harmonic", name, 2);
    }
    return true;
}

bool ResolveLayerObject(PyObject* layer, const char* name) {
    if (!IsOfType(layer, &layerType)) return NotFound("Layer", name, 1);
    // The owner is resolved before ReachOf below, which follows it unchecked and whose record is
    // then known to exist.
    if (!ResolveHarmonicObject(HeadOf(layer)->owner, name != nullptr ? name : "Layer")) return false;
    const int32_t j = HeadOf(layer)->index;
    const Reach reach = ReachOf(layer);
    if (j == kItemNotSet || j >= kMaxLayers || j >= reach.place.Slot().analysis->layerCounts[reach.h]) {
        return NotFound("Layer", name, 2);
    }
    return true;
}

bool ResolveLayerSliceObject(PyObject* slice) {
    if (!IsOfType(slice, &layerSliceType)) return NotFound("LayerSlice", nullptr, 1);
    // An unset index gets a message of its own, as the frame may have been removed.
    if (HeadOf(slice)->index == kItemNotSet) {
        PyErr_SetString(PyExc_RuntimeError, "LayerSlice not found - has it been deleted?");
        return false;
    }
    if (!ResolveLayerObject(HeadOf(slice)->owner, "LayerSlice")) return false;
    if (HeadOf(slice)->index >= HarmonicFrameCount(*ReachOf(slice).place.Slot().analysis)) {
        return NotFound("LayerSlice", nullptr, 2);
    }
    return true;
}

// The layer is listed under the index in its head, so the head must be filled first.
bool RegisterLayerObject(PyObject* harmonic, PyObject* layer) {
    return RegisterScriptObject(*HarmonicOf(harmonic)->layers, HeadOf(layer)->index, layer);
}

bool RegisterLayerSliceObject(PyObject* layer, PyObject* slice) {
    return RegisterScriptObject(*LayerOf(layer)->slices, HeadOf(slice)->index, slice);
}

bool AddLayerGroup(PyObject* harmonic, PyObject* group) { return AddRangeObject(*HarmonicOf(harmonic)->groups, group); }

// The group joins the list that the shift and move functions below hand on, so its running loops
// follow the frames.
bool AddLayerSliceGroup(PyObject* layer, PyObject* group) { return AddRangeObject(*LayerOf(layer)->groups, group); }

void ShiftHarmonicLayerSlices(PyObject* harmonic, int32_t position, int32_t count) {
    // A harmonic whose __init__ did not finish has no registry.
    if (HarmonicOf(harmonic)->layers == nullptr) return;
    const HeldScriptObjects held = LiveScriptObjects(*HarmonicOf(harmonic)->layers);
    for (const auto& [index, layer] : held.Objects()) {
        // A layer is registered only after InitLayer has made its slice registry, so `slices`
        // needs no test. Slices and the loops of the layer's groups are shifted together, so both
        // keep naming the same frames.
        ShiftScriptObjects(*LayerOf(layer)->slices, LayerOf(layer)->groups, position, count);
    }
}

void MoveHarmonicLayerSlices(PyObject* harmonic, int32_t from, int32_t to, int32_t count) {
    if (HarmonicOf(harmonic)->layers == nullptr) return;
    const HeldScriptObjects held = LiveScriptObjects(*HarmonicOf(harmonic)->layers);
    for (const auto& [index, layer] : held.Objects()) {
        // The same walk for a block of `count` frames moved from `from` to `to`.
        MoveScriptObjects(*LayerOf(layer)->slices, LayerOf(layer)->groups, from, to, count);
    }
}
