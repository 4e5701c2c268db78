/*
 * Lets scripts loop over the harmonics of a slice range, the layers of a harmonic and the frames
 * of a layer with one implementation. Two tables indexed by Family hold what differs: the owner's
 * resolution and registration, and the start, advance, make-item and length steps. A loop begins
 * in IterateGroup, which hands the family's steps to a script iterator; each step resolves the
 * owner again and reads the note as it then stands, so a changed note is noticed between items.
 * The type slots are templates on the family, so each type reaches its own table rows.
 */
#include "scripting/script_harmonic_groups.h"

#include <algorithm>
#include <array>
#include <string>

#include "document/harmonic_record.h"
#include "scripting/script_frame_edits.h"
#include "scripting/script_harmonics.h"
#include "scripting/script_iterator.h"
#include "scripting/script_module.h"
#include "scripting/script_objects.h"
#include "scripting/script_slice_range.h"

namespace {

// The three groups differ in their owner and in what a step reads; the
// object, its life and its resolution are one.
enum Family : size_t { kHarmonics, kLayers, kLayerSlices, kFamilyCount };

// One row per Family value, in the enum's order, since the rows are found by index.
struct FamilyOwner {
    const char* name;    // the group's type name, as messages give it
    const char* format;  // the construction's argument format
    ScriptKind kind;
    ScriptKind ownerKind;
    bool (*resolveOwner)(PyObject* owner, const char* name);
    bool (*enterInOwner)(PyObject* owner, PyObject* group);
};

const std::array<FamilyOwner, kFamilyCount> owners{{
    {"HarmonicGroup", "O!:HarmonicGroup", ScriptKind::HarmonicGroup, ScriptKind::SliceRange, ResolveSliceRangeObject,
     RegisterHarmonicGroupObject},
    {"LayerGroup", "O!:LayerGroup", ScriptKind::LayerGroup, ScriptKind::Harmonic, ResolveHarmonicObject,
     AddLayerGroup},
    {"LayerSliceGroup", "O!:LayerSliceGroup", ScriptKind::LayerSliceGroup, ScriptKind::Layer, ResolveLayerObject,
     AddLayerSliceGroup},
}};

std::array<PyTypeObject, kFamilyCount> groupTypes;
std::array<PySequenceMethods, kFamilyCount> groupSequences;

HarmonicGroupScriptObject* GroupOf(PyObject* self) { return reinterpret_cast<HarmonicGroupScriptObject*>(self); }
PyObject* OwnerOf(PyObject* group) { return GroupOf(group)->owner; }
const SliceRangeScriptObject* SliceRangeOf(PyObject* range) {
    return reinterpret_cast<const SliceRangeScriptObject*>(range);
}

// The exact type is required, and a group whose __init__ has not completed has no owner and is
// refused.
bool IsGroupOf(PyObject* object, Family family) {
    return object != nullptr && Py_IS_TYPE(object, &groupTypes[family]) && OwnerOf(object) != nullptr;
}

// Every use of a group finds its owner again; a missing owner is reported
// in the form that names the group.
bool ResolveGroup(PyObject* group, Family family) {
    const FamilyOwner& owner = owners[family];
    if (!IsGroupOf(group, family)) {
        RaiseInternalError(PyExc_RuntimeError, std::string(owner.name) + " not found");
        return false;
    }
    return owner.resolveOwner(OwnerOf(group), owner.name);
}

PyObject* InvalidIterator() { return RaiseInternalError(PyExc_RuntimeError, "Invalid iterator"); }

// --- What a step reads, from resolved owners -----------------------------------

// The harmonic record of a SliceRange's note (null when the note has none).
const HarmonicRecord* RecordOfRange(PyObject* range) { return PlaceOf(SliceRangeOf(range)->owner).Slot().analysis.get(); }

// H: the note's harmonics, all 48 slots when it has no harmonic data.
int32_t HarmonicLimit(PyObject* range) {
    const HarmonicRecord* record = RecordOfRange(range);
    return record == nullptr ? kMaxHarmonics : std::clamp<int32_t>(record->harmonicCount, 0, kMaxHarmonics);
}

// The first included harmonic at or after `from`, or `limit` when none.
int32_t NextIncludedHarmonic(PyObject* range, int32_t from, int32_t limit) {
    // With harmonics 0, 2 and 5 included, a start of 3 gives 5; with a limit of 5 it gives the
    // limit itself, which callers read as none. The final min covers a start beyond the limit.
    const uint8_t* mask = SliceRangeOf(range)->mask;
    int32_t h = std::max(from, 0);
    while (h < limit && mask[h] == 0) ++h;
    return std::min(h, limit);
}

// `end` must lie in 0..kMaxHarmonics, as the mask is read up to it unchecked.
int32_t IncludedHarmonicsBelow(PyObject* range, int32_t end) {
    const uint8_t* mask = SliceRangeOf(range)->mask;
    return static_cast<int32_t>(std::count_if(mask, mask + end, [](uint8_t included) { return included != 0; }));
}

// L: the harmonic's layers in the note, 0 when it has no harmonic data.
int32_t LayerLimit(PyObject* harmonic) {
    const HarmonicRecord* record = RecordOfRange(HeadOf(harmonic)->owner);
    const int32_t h = HeadOf(harmonic)->index;
    // The index is tested against the record's present count, because the harmonic may have gone
    // since the object was made.
    return record == nullptr || h < 0 || h >= record->harmonicCount ? 0 : record->layerCounts[h];
}

// The slices of a Layer's range: first..last, (-1, -2) when empty.
const IndexedRangeScriptObject& SpanOfLayer(PyObject* layer) {
    return SliceRangeOf(HeadOf(HeadOf(layer)->owner)->owner)->range;
}

// --- The steps of each family ----------------------------------------------------

bool AdvanceHarmonics(PyObject* group, int32_t* position) {
    // True ends the loop. A group that fails to resolve also answers true, with the Python error
    // left set.
    if (*position < 0 || !ResolveGroup(group, kHarmonics)) return true;
    PyObject* range = OwnerOf(group);
    const int32_t limit = HarmonicLimit(range);
    const int32_t h = NextIncludedHarmonic(range, *position, limit);
    if (h >= limit) return true;
    *position = h;
    return false;
}

// Searches for the harmonic again rather than relying on the advance step. Progress is the share
// of included harmonics below this one: with 0, 2 and 5 included, harmonic 2 gets 1/3 and the last
// gets 2/3, so progress starts at 0 and stays below 1.
PyObject* MakeHarmonic(PyObject* group, int32_t position) {
    if (position < 0) return InvalidIterator();
    if (!ResolveGroup(group, kHarmonics)) return nullptr;
    PyObject* range = OwnerOf(group);
    const int32_t limit = HarmonicLimit(range);
    const int32_t h = NextIncludedHarmonic(range, position, limit);
    if (h >= limit) return InvalidIterator();
    const int32_t all = IncludedHarmonicsBelow(range, limit);
    const double progress = all == 0 ? 0.0 : static_cast<double>(IncludedHarmonicsBelow(range, h)) / all;
    return MakeOfKind(ScriptKind::Harmonic, "OId", range, static_cast<unsigned int>(h), progress);
}

Py_ssize_t HarmonicsLength(PyObject* range) { return IncludedHarmonicsBelow(range, HarmonicLimit(range)); }

// Layers have no gaps, so the position is left as it is and is itself the layer's index.
bool AdvanceLayers(PyObject* group, int32_t* position) {
    return *position < 0 || !ResolveGroup(group, kLayers) || *position >= LayerLimit(OwnerOf(group));
}

// Four layers give progress 0, 0.25, 0.5 and 0.75. The end of the loop is tested in AdvanceLayers,
// not here; constructing a Layer past the end would add it to the note.
PyObject* MakeLayer(PyObject* group, int32_t position) {
    if (position < 0) return InvalidIterator();
    if (!ResolveGroup(group, kLayers)) return nullptr;
    const int32_t limit = LayerLimit(OwnerOf(group));
    const double progress = limit == 0 ? 0.0 : static_cast<double>(position) / limit;
    return MakeOfKind(ScriptKind::Layer, "OId", OwnerOf(group), static_cast<unsigned int>(position), progress);
}

Py_ssize_t LayersLength(PyObject* harmonic) { return LayerLimit(harmonic); }

// The range's last frame is included, hence > and not >=. An empty span has last = -2, so the loop
// ends at its first step.
bool AdvanceLayerSlices(PyObject* group, int32_t* position) {
    return *position < 0 || !ResolveGroup(group, kLayerSlices) || *position > SpanOfLayer(OwnerOf(group)).last;
}

PyObject* MakeLayerSlice(PyObject* group, int32_t position) {
    if (position < 0) return InvalidIterator();
    if (!ResolveGroup(group, kLayerSlices)) return nullptr;
    const IndexedRangeScriptObject& span = SpanOfLayer(OwnerOf(group));
    // For a span of 10..19, position 15 gives 5 / 10 = 0.5. The sum is done in double, out of
    // reach of integer overflow.
    const double progress = (static_cast<double>(position) - span.first) / (double{1} + span.last - span.first);
    return MakeOfKind(ScriptKind::LayerSlice, "Oid", OwnerOf(group), static_cast<int>(position), progress);
}

Py_ssize_t LayerSlicesLength(PyObject* layer) {
    const IndexedRangeScriptObject& span = SpanOfLayer(layer);
    // The empty span (-1, -2) gives -2 + 1 + 1 = 0.
    return Py_ssize_t{span.last} - span.first + 1;
}

// A loop over layer slices starts just before the range's first slice.
int32_t LayerSlicesStart(PyObject* layer) {
    const int32_t first = SpanOfLayer(layer).first;
    // A span from 10 starts at 9. One from frame 0 has no frame before it and, like the empty
    // span, uses the unset mark that the other families start from.
    return first <= 0 ? kItemNotSet : first - 1;
}

// `advance` may move the position and answers true when the loop is over; `makeItem` builds the
// object for a position or answers null with the error.
struct FamilySteps {
    int32_t (*start)(PyObject* owner);  // null: before the first item
    ScriptIteratorAdvance advance;
    ScriptIteratorMakeItem makeItem;
    Py_ssize_t (*length)(PyObject* owner);
};

const std::array<FamilySteps, kFamilyCount> steps{{
    {nullptr, AdvanceHarmonics, MakeHarmonic, HarmonicsLength},
    {nullptr, AdvanceLayers, MakeLayer, LayersLength},
    {LayerSlicesStart, AdvanceLayerSlices, MakeLayerSlice, LayerSlicesLength},
}};

// --- The type slots ------------------------------------------------------------------

template <Family family>
PyObject* NewGroup(PyTypeObject* type, PyObject*, PyObject*) {
    // tp_alloc zero-fills the object, and InitGroup takes the null owner and iterators as the sign
    // of a first __init__.
    PyObject* self = type->tp_alloc(type, 0);
    if (self == nullptr) {
        PyErr_Clear();
        return RaiseInternalError(PyExc_MemoryError,
                                  std::string("Failed to allocate a ") + owners[family].name + " object");
    }
    return self;
}

template <Family family>
int InitGroup(PyObject* self, PyObject* args, PyObject* kwds) {
    const FamilyOwner& owner = owners[family];
    HarmonicGroupScriptObject* group = GroupOf(self);
    if (group->owner != nullptr || group->iterators != nullptr) {
        PyErr_Format(PyExc_TypeError, "Calling __init__() manually on a %s is not supported", owner.name);
        return -1;
    }
    // The empty keyword name makes the argument positional-only. The owner's type is read from the
    // type table at call time, so that row must be filled by then.
    static const char* keywords[] = {"", nullptr};
    PyObject* ownerObject = nullptr;
    if (!PyArg_ParseTupleAndKeywords(args, kwds, owner.format, const_cast<char**>(keywords),
                                     ScriptTypeRow(owner.ownerKind).type, &ownerObject) ||
        !owner.resolveOwner(ownerObject, nullptr)) {
        return -1;
    }
    group->owner = Py_NewRef(ownerObject);
    group->iterators = new ScriptIteratorList;
    // If the owner cannot list the group, the owner reference and iterator list are already in
    // place for DeallocGroup to release.
    return owner.enterInOwner(ownerObject, self) ? 0 : -1;
}

// Also runs for a group whose __init__ failed, where the iterator list may be null; deleting null
// does nothing. Weak references are cleared first, while the object is whole.
void DeallocGroup(PyObject* self) {
    HarmonicGroupScriptObject* group = GroupOf(self);
    if (group->weakList != nullptr) PyObject_ClearWeakRefs(self);
    delete group->iterators;
    group->iterators = nullptr;
    Py_CLEAR(group->owner);
    Py_TYPE(self)->tp_free(self);
}

template <Family family>
PyObject* IterateGroup(PyObject* self) {
    if (!ResolveGroup(self, family)) return nullptr;
    const FamilySteps& step = steps[family];
    const int32_t start = step.start != nullptr ? step.start(OwnerOf(self)) : kItemNotSet;
    return NewScriptIterator(self, start, step.advance, step.makeItem, GroupOf(self)->iterators);
}

template <Family family>
Py_ssize_t GroupLength(PyObject* self) {
    // -1 is the length slot's error answer.
    if (!ResolveGroup(self, family)) return -1;
    return steps[family].length(OwnerOf(self));
}

template <Family family>
bool CheckGroupRow(PyObject* object) {
    return ResolveGroup(object, family);
}

ScriptIteratorList* LayerSliceGroupIterators(PyObject* object) {
    return IsGroupOf(object, kLayerSlices) ? GroupOf(object)->iterators : nullptr;
}

// Reads the span straight from the owners without resolving them; false means another kind of
// object and sets no error.
bool LayerSliceGroupSpan(PyObject* object, int32_t* first, int32_t* last) {
    if (!IsGroupOf(object, kLayerSlices)) return false;
    const IndexedRangeScriptObject& span = SpanOfLayer(OwnerOf(object));
    *first = span.first;
    *last = span.last;
    return true;
}

template <Family family>
void InitGroupType(const char* fullName) {
    PyTypeObject& type = groupTypes[family];
    type = PyTypeObject{};
    Py_SET_REFCNT(reinterpret_cast<PyObject*>(&type), 1);
    type.tp_name = fullName;
    type.tp_basicsize = sizeof(HarmonicGroupScriptObject);
    type.tp_flags = Py_TPFLAGS_DEFAULT;
    type.tp_new = NewGroup<family>;
    type.tp_init = InitGroup<family>;
    type.tp_dealloc = DeallocGroup;
    type.tp_weaklistoffset = offsetof(HarmonicGroupScriptObject, weakList);
    type.tp_iter = IterateGroup<family>;
    groupSequences[family] = PySequenceMethods{};
    groupSequences[family].sq_length = GroupLength<family>;
    // The type keeps a pointer to this table, so the table has static storage.
    type.tp_as_sequence = &groupSequences[family];
    ScriptKindRow& row = ScriptTypeRow(owners[family].kind);
    row.type = &type;
    row.check = CheckGroupRow<family>;
}

}  // namespace

void InitHarmonicGroupType() { InitGroupType<kHarmonics>("sonabelle.HarmonicGroup"); }

void InitLayerGroupType() { InitGroupType<kLayers>("sonabelle.LayerGroup"); }

void InitLayerSliceGroupType() {
    InitGroupType<kLayerSlices>("sonabelle.LayerSliceGroup");
    ScriptKindRow& row = ScriptTypeRow(ScriptKind::LayerSliceGroup);
    row.iteratorList = LayerSliceGroupIterators;
    row.span = LayerSliceGroupSpan;
}
