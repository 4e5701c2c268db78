#pragma once
// `sonabelle.IndexedRange`, the base of the range types (BarRange,
// SliceRange), which scripts may subclass too: a first and a last item
// index (zero-based inside, one-based to scripts) that edits keep current,
// the empty range (-1, -2), and the `whole` range that stands for all items
// of its owner (its last follows insertions).
//
// Main thread, with the interpreter lock held.

#include <Python.h>

#include <cstdint>

struct ScriptIteratorList;

inline constexpr int32_t kEmptyRangeFirst = -1;
inline constexpr int32_t kEmptyRangeLast = -2;
inline constexpr size_t kRangeKindNameCapacity = 33;  // 32 bytes and the terminator

// The object; a subtype's own fields follow it.
struct IndexedRangeScriptObject {
    PyObject_HEAD
    int32_t first;  // zero-based; kItemNotSet until set up
    int32_t last;
    uint8_t whole;
    ScriptIteratorList* iterators;          // the live Iterators over the range
    char kindName[kRangeKindNameCapacity];  // names the subtype in messages ("BarRange")
    // The subtype's check: false, with its error raised, when the range's
    // owner is gone; null passes.
    bool (*check)(PyObject* range);
    PyObject* weakList;
};

inline IndexedRangeScriptObject* RangeOf(PyObject* object) {
    return reinterpret_cast<IndexedRangeScriptObject*>(object);
}

// The bounds that the index rules change.
struct IndexedSpan {
    int32_t first = 0;
    int32_t last = 0;
    bool whole = false;
};

// A usable range: neither bound kItemNotSet, and either the empty pair or
// 0 <= first <= last (first 0 when whole).
bool IsIndexedRangeValid(int32_t first, int32_t last, bool whole);

// The rules after n items were inserted (n > 0) or -n removed (n < 0) at k:
// changes the span and answers whether the range's iterators shift too.
bool ShiftIndexedRange(IndexedSpan& span, int32_t k, int32_t n);

// What a block move did to a range, and so to its iterators.
enum class RangeMoveEffect {
    None,     // nothing applies: the iterators stay too
    Inside,   // the range lies in the block and moved with it
    Outside,  // the rules for a range outside the block applied
};

// The rules after a block of count items moved from `from` so that it
// begins at `to`. A range that lies wholly between the block's old and new
// places follows its items.
RangeMoveEffect MoveIndexedRange(IndexedSpan& span, int32_t from, int32_t to, int32_t count);

// The same rules on a range object, with its iterators. The move runs the
// subtype's check first; when it fails its error is cleared and nothing
// changes.
void ShiftRangeObject(PyObject* range, int32_t k, int32_t n);
void MoveRangeObject(PyObject* range, int32_t from, int32_t to, int32_t count);

// Runs the range's check; false with its error raised.
bool CheckRangeObject(PyObject* range);

// The base's initialisation ("Oii|O": owner, first, last, whole when a
// fourth argument is given); subtypes call it from theirs. 0, or -1 with
// an error.
int InitIndexedRange(PyObject* self, PyObject* args, PyObject* kwds);

// The base's release of the range's weak references and iterator list;
// subtypes call it from their deallocation.
void ReleaseIndexedRange(PyObject* self);

PyTypeObject* IndexedRangeScriptType();

// Sets the type up and puts it into its row of the type table; before the
// module is first imported.
void InitIndexedRangeType();
