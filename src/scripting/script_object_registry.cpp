/*
 * Renumbers live script objects after document edits. An edit takes the affected weak references
 * out of the multimap as a batch, computes their new keys and puts them back, writing each key
 * into the object behind it. ShiftScriptObjects and MoveScriptObjects do this for item objects,
 * then hand the same edit to the range list, whose objects adjust their own positions while strong
 * references hold them. Ownership of a weak reference travels with the entry, so whoever takes one
 * out has to put it back or release it.
 */
#include <Python.h>

#include "scripting/script_object_registry.h"

#include <algorithm>

#include "scripting/script_indexed_range.h"
#include "scripting/script_iterator.h"
#include "scripting/script_module.h"
#include "scripting/script_objects.h"

namespace {

using Entries = std::vector<std::pair<int32_t, PyObject*>>;

// The live object behind a weak reference (borrowed), or null.
PyObject* LiveObject(PyObject* weakRef) {
    // The interpreter answers None once the object has died. The result is borrowed, so it stays
    // good only while nothing runs that could drop the object's last reference.
    PyObject* object = PyWeakref_GetObject(weakRef);
    return object == nullptr || object == Py_None ? nullptr : object;
}

// The item kinds whose objects carry an index that the registries keep.
bool HasRegisteredIndex(PyObject* object) {
    return IsScriptObjectOfKind(object, ScriptKind::Note) || IsScriptObjectOfKind(object, ScriptKind::Bar) ||
           IsScriptObjectOfKind(object, ScriptKind::Slice) || IsScriptObjectOfKind(object, ScriptKind::LayerSlice);
}

// Takes the entries with keys in [from, to) out, in order.
Entries TakeEntries(ScriptObjectRegistry& registry, int64_t from, int64_t to) {
    Entries taken;
    auto& entries = registry.entries;
    // Bounds arrive in 64 bits so that callers can add counts without wrapping; the lower one is
    // clamped because the map's keys have 32 bits.
    const auto first = entries.lower_bound(static_cast<int32_t>(std::clamp<int64_t>(from, INT32_MIN, INT32_MAX)));
    auto last = first;
    while (last != entries.end() && last->first < to) ++last;
    for (auto entry = first; entry != last; ++entry) taken.push_back(*entry);
    // Erasing drops the map nodes, not the references: their ownership has passed to the returned
    // vector.
    entries.erase(first, last);
    return taken;
}

// The upper limit is one below kItemNotSet, so a shifted key cannot turn into the mark of a
// detached object.
int32_t KeyOf(int64_t key) { return static_cast<int32_t>(std::clamp<int64_t>(key, INT32_MIN, kItemNotSet - 1)); }

// Works on entries already out of the map; shifting them in place would let a walk meet an entry
// again under its new key. Entries that share a key keep their order, since a multimap inserts
// after equal keys.
void Rekey(ScriptObjectRegistry& registry, const Entries& entries, int64_t by) {
    for (const auto& [key, ref] : entries) RekeyScriptObject(registry, ref, KeyOf(key + by));
}

// Holds the live objects of a range list, dropping its dead entries.
HeldScriptObjects HoldRangeObjects(RangeObjectList& ranges) {
    // Compacts the list while reading it: kept never runs ahead of the read position, so a live
    // reference only moves forward over dead ones. With references A, dead, C the list ends as A,
    // C. The key 0 given to Hold is a filler, as the range walks ignore it.
    HeldScriptObjects held;
    size_t kept = 0;
    for (PyObject* ref : ranges.weakRefs) {
        PyObject* object = LiveObject(ref);
        if (object == nullptr) {
            Py_DECREF(ref);
            continue;
        }
        ranges.weakRefs[kept++] = ref;
        held.Hold(0, object);
    }
    ranges.weakRefs.resize(kept);
    return held;
}

ScriptIteratorList* IteratorListOf(PyObject* object) {
    const ScriptKindRow& row = ScriptTypeRow(ScriptKind::LayerSliceGroup);
    if (row.iteratorList == nullptr || !IsScriptObjectOfKind(object, ScriptKind::LayerSliceGroup)) return nullptr;
    return row.iteratorList(object);
}

// The span's last index is inclusive. A block from 4 with count 3 covers 4 to 6, so a span 4 to 6
// lies inside (6 < 7) and 4 to 7 does not. A row without a span function, or one that fails,
// counts as outside.
bool SpanLiesInBlock(PyObject* object, int32_t from, int32_t count) {
    const ScriptKindRow& row = ScriptTypeRow(ScriptKind::LayerSliceGroup);
    int32_t first = 0;
    int32_t last = 0;
    if (row.span == nullptr || !row.span(object, &first, &last)) return false;
    return first >= from && static_cast<int64_t>(last) < static_cast<int64_t>(from) + count;
}

}  // namespace

ScriptObjectRegistry::~ScriptObjectRegistry() {
    for (auto& [key, ref] : entries) Py_DECREF(ref);
}

RangeObjectList::~RangeObjectList() {
    for (PyObject* ref : weakRefs) Py_DECREF(ref);
}

HeldScriptObjects::~HeldScriptObjects() {
    // Taken out first: a finaliser run by a release may start another walk.
    std::vector<std::pair<int32_t, PyObject*>> objects = std::move(objects_);
    for (auto& [key, object] : objects) Py_DECREF(object);
}

void HeldScriptObjects::Hold(int32_t key, PyObject* object) { objects_.emplace_back(key, Py_NewRef(object)); }

bool RegisterScriptObject(ScriptObjectRegistry& registry, int32_t index, PyObject* object) {
    // Without a callback the interpreter may hand out an existing weak reference again, but as a
    // new reference, so each entry still has its own to release.
    PyObject* ref = PyWeakref_NewRef(object, nullptr);
    if (ref == nullptr) return false;
    registry.entries.emplace(index, ref);
    return true;
}

void SetScriptObjectIndex(PyObject* weakRef, int32_t index) {
    PyObject* object = LiveObject(weakRef);
    if (object == nullptr || !HasRegisteredIndex(object)) return;
    ScriptObjectHead* head = HeadOf(object);
    if (head->index != kItemNotSet) head->index = index;
}

void RekeyScriptObject(ScriptObjectRegistry& registry, PyObject* weakRef, int32_t key) {
    // Takes over the caller's reference without adding one; the caller must not release it
    // afterwards.
    registry.entries.emplace(key, weakRef);
    SetScriptObjectIndex(weakRef, key);
}

void OpenScriptObjectGap(ScriptObjectRegistry& registry, int32_t k, int32_t n) {
    if (registry.entries.empty()) return;
    Rekey(registry, TakeEntries(registry, k, INT64_MAX), n);
}

// With k = 2 and m = 3 the entries at 2, 3 and 4 are detached and the one at 5 moves to 2. The
// removed range has to be emptied first, or moved entries would land among those to be detached.
void DetachScriptObjects(ScriptObjectRegistry& registry, int32_t k, int32_t m) {
    const int64_t end = static_cast<int64_t>(k) + m;
    for (const auto& [key, ref] : TakeEntries(registry, k, end)) {
        if (PyObject* object = LiveObject(ref); object != nullptr && HasRegisteredIndex(object)) {
            HeadOf(object)->index = kItemNotSet;
        }
        Py_DECREF(ref);
    }
    Rekey(registry, TakeEntries(registry, end, INT64_MAX), -static_cast<int64_t>(m));
}

void ShiftScriptObjects(ScriptObjectRegistry& registry, RangeObjectList* ranges, int32_t k, int32_t n) {
    if (k < 0 || n == 0) return;
    if (n > 0) {
        OpenScriptObjectGap(registry, k, n);
    } else {
        DetachScriptObjects(registry, k, -n);
    }
    if (ranges != nullptr) ShiftRangeObjects(*ranges, k, n);
}

void MoveScriptObjects(ScriptObjectRegistry& registry, RangeObjectList* ranges, int32_t from, int32_t to,
                       int32_t count) {
    if (from < 0 || to < 0 || count <= 0 || from == to) return;
    const int64_t by = static_cast<int64_t>(to) - from;
    const int64_t blockEnd = static_cast<int64_t>(from) + count;
    // The block leaves the map before its neighbours move, since they take over its keys. Moving 2
    // items from 2 to 5 takes out 2 and 3, moves 4, 5 and 6 down to 2, 3 and 4, and puts the block
    // at 5 and 6. In the other direction, from 5 to 2, the entries 2, 3 and 4 go up to 4, 5 and 6.
    const Entries block = TakeEntries(registry, from, blockEnd);
    if (by > 0) {
        Rekey(registry, TakeEntries(registry, blockEnd, static_cast<int64_t>(to) + count), -static_cast<int64_t>(count));
    } else {
        Rekey(registry, TakeEntries(registry, to, from), count);
    }
    for (const auto& [key, ref] : block) {
        if (LiveObject(ref) == nullptr) {
            Py_DECREF(ref);
        } else {
            RekeyScriptObject(registry, ref, KeyOf(key + by));
        }
    }
    if (ranges != nullptr) MoveRangeObjects(*ranges, from, to, count);
}

void ShiftRangeObjects(RangeObjectList& ranges, int32_t k, int32_t n) {
    if (k < 0 || n == 0) return;
    // Stays in scope past the loop, so the last reference to a visited object is dropped only
    // after the final position is written.
    const HeldScriptObjects held = HoldRangeObjects(ranges);
    for (const auto& [key, object] : held.Objects()) {
        if (IsScriptObjectOfKind(object, ScriptKind::IndexedRange)) {
            ShiftRangeObject(object, k, n);
        } else if (ScriptIteratorList* iterators = IteratorListOf(object)) {
            ShiftIterators(*iterators, k, n);
        }
    }
}

// Relies on MoveScriptObjects' argument checks when called from there; a direct caller must pass a
// real move itself.
void MoveRangeObjects(RangeObjectList& ranges, int32_t from, int32_t to, int32_t count) {
    const HeldScriptObjects held = HoldRangeObjects(ranges);
    for (const auto& [key, object] : held.Objects()) {
        if (IsScriptObjectOfKind(object, ScriptKind::IndexedRange)) {
            MoveRangeObject(object, from, to, count);
        } else if (ScriptIteratorList* iterators = IteratorListOf(object)) {
            MoveRangeIterators(*iterators, from, to, count, SpanLiesInBlock(object, from, count));
        }
    }
}

bool AddRangeObject(RangeObjectList& ranges, PyObject* object) {
    PyObject* ref = PyWeakref_NewRef(object, nullptr);
    if (ref == nullptr) return false;
    ranges.weakRefs.push_back(ref);
    return true;
}

void RemoveRangeObject(RangeObjectList& ranges, PyObject* object) {
    auto& refs = ranges.weakRefs;
    const auto found = std::find_if(refs.begin(), refs.end(), [&](PyObject* ref) { return LiveObject(ref) == object; });
    if (found == refs.end()) return;
    PyObject* ref = *found;
    // Leaves the vector before its reference is dropped, so the list holds no released pointer at
    // any moment. A dead entry cannot match, as LiveObject answers null for it.
    refs.erase(found);
    Py_DECREF(ref);
}

std::vector<PyObject*> TakeScriptObjectEntries(ScriptObjectRegistry& registry, int32_t key) {
    std::vector<PyObject*> taken;
    // The end of the range is computed in 64 bits, so that even the largest key has an end above
    // it.
    for (const auto& [entryKey, ref] : TakeEntries(registry, key, static_cast<int64_t>(key) + 1)) taken.push_back(ref);
    return taken;
}

std::vector<std::pair<int32_t, PyObject*>> TakeAllScriptObjectEntries(ScriptObjectRegistry& registry) {
    // The 64-bit upper bound takes in the key 2147483647 too. The registry is empty afterwards and
    // the caller owns the references.
    return TakeEntries(registry, INT32_MIN, INT64_MAX);
}

void PutScriptObjectEntries(ScriptObjectRegistry& registry, int32_t key, const std::vector<PyObject*>& entries) {
    for (PyObject* ref : entries) RekeyScriptObject(registry, ref, key);
}

// Skips dead entries but leaves them in the map, which is read only here.
HeldScriptObjects LiveScriptObjects(const ScriptObjectRegistry& registry) {
    HeldScriptObjects held;
    for (const auto& [key, ref] : registry.entries) {
        if (PyObject* object = LiveObject(ref)) held.Hold(key, object);
    }
    return held;
}
