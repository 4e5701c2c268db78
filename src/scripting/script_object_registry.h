#pragma once
// The registries that keep live script objects pointing at the same
// document items while edits insert, remove and move items.
//
// A ScriptObjectRegistry belongs to one owner object and one kind of item
// (the note objects of a Rip, the slice objects of a Note ...): weak
// references to the live objects, keyed by item index, several per key in
// the order they registered. An entry whose object has gone stays until its
// key is removed or moved. Beside it the owner keeps a RangeObjectList:
// weak references to its live range objects (IndexedRange subtypes) and to
// the objects whose row of the type table has an iterator list
// (LayerSliceGroup), whose positions follow the same edits.
//
// Every function runs with the interpreter lock held (the document
// notifications take it first). The caller keeps the owner alive for the
// call. The walks write indices and positions without running Python; the
// range walks hold the objects they visit until the whole walk is done, so
// that a finaliser run by a release (a Python subclass of IndexedRange may
// have one) finds the registries consistent and no walk in progress.

#include <Python.h>

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

struct ScriptObjectRegistry {
    std::multimap<int32_t, PyObject*> entries;  // item index -> owned weak reference

    ScriptObjectRegistry() = default;
    ScriptObjectRegistry(const ScriptObjectRegistry&) = delete;
    ScriptObjectRegistry& operator=(const ScriptObjectRegistry&) = delete;
    ~ScriptObjectRegistry();  // releases the weak references
};

struct RangeObjectList {
    std::vector<PyObject*> weakRefs;  // owned weak references

    RangeObjectList() = default;
    RangeObjectList(const RangeObjectList&) = delete;
    RangeObjectList& operator=(const RangeObjectList&) = delete;
    ~RangeObjectList();  // releases the weak references
};

// Adds a weak reference to the object under the index, after the entries
// already there; false with an error when none can be made.
bool RegisterScriptObject(ScriptObjectRegistry& registry, int32_t index, PyObject* object);

// n items were inserted (n > 0) or -n removed (n < 0) at index k: the
// objects at and after k move up, those of removed items are detached
// (index kItemNotSet) and those after them move down; then the range list
// follows (ShiftRangeObjects). Nothing when k < 0 or n = 0.
void ShiftScriptObjects(ScriptObjectRegistry& registry, RangeObjectList* ranges, int32_t k, int32_t n);

// A block of count items moved from index `from` so that it begins at `to`:
// the block's objects go with it, those between the old and new places
// make room, dead entries of the block are released; then the range list
// follows (MoveRangeObjects).
void MoveScriptObjects(ScriptObjectRegistry& registry, RangeObjectList* ranges, int32_t from, int32_t to,
                       int32_t count);

// The steps of the two above.
//
// Every entry at k or above goes n keys up.
void OpenScriptObjectGap(ScriptObjectRegistry& registry, int32_t k, int32_t n);
// The entries of [k, k + m) are detached and released; those at k + m or
// above go m keys down.
void DetachScriptObjects(ScriptObjectRegistry& registry, int32_t k, int32_t m);
// Puts an entry (an owned weak reference) back under a key and writes the
// key into its object's index.
void RekeyScriptObject(ScriptObjectRegistry& registry, PyObject* weakRef, int32_t key);
// Writes the index into the live object behind the weak reference when it
// is a Note, Bar, Slice or LayerSlice (by their rows of the type table); an
// object whose index is kItemNotSet stays detached.
void SetScriptObjectIndex(PyObject* weakRef, int32_t index);

// The range list after n items were inserted or removed at k: each live
// IndexedRange shifts (ShiftRangeObject), each object with an iterator list
// shifts its iterators; other objects are left alone. Dead entries go.
void ShiftRangeObjects(RangeObjectList& ranges, int32_t k, int32_t n);
// The range list after a block move: each live IndexedRange moves
// (MoveRangeObject, its check first), each object with an iterator list
// moves its iterators (inside when its span lies in the block).
void MoveRangeObjects(RangeObjectList& ranges, int32_t from, int32_t to, int32_t count);

// Adds a weak reference to the object; false with an error when none can be
// made. Removing drops the first entry whose object it is.
bool AddRangeObject(RangeObjectList& ranges, PyObject* object);
void RemoveRangeObject(RangeObjectList& ranges, PyObject* object);

// Primitives for exchanging keys and rebuilding a registry from a mapping.
//
// Takes the entries of a key out, in order (owned weak references).
std::vector<PyObject*> TakeScriptObjectEntries(ScriptObjectRegistry& registry, int32_t key);
// Takes every entry out, in key order.
std::vector<std::pair<int32_t, PyObject*>> TakeAllScriptObjectEntries(ScriptObjectRegistry& registry);
// Puts entries under a key after those there, writing the key into their
// live objects.
void PutScriptObjectEntries(ScriptObjectRegistry& registry, int32_t key, const std::vector<PyObject*>& entries);

// Strong references that a walk holds until it ends.
class HeldScriptObjects {
public:
    HeldScriptObjects() = default;
    HeldScriptObjects(const HeldScriptObjects&) = delete;
    HeldScriptObjects& operator=(const HeldScriptObjects&) = delete;
    HeldScriptObjects(HeldScriptObjects&&) = default;
    ~HeldScriptObjects();

    void Hold(int32_t key, PyObject* object);  // takes a new reference
    const std::vector<std::pair<int32_t, PyObject*>>& Objects() const { return objects_; }

private:
    std::vector<std::pair<int32_t, PyObject*>> objects_;
};

// The live objects of a registry in key order (each key's in registration
// order), held for the caller's walk.
HeldScriptObjects LiveScriptObjects(const ScriptObjectRegistry& registry);
