/*
 * Keeps ranges of items pointing at the same items while items are inserted, removed or moved
 * around them. The arithmetic works on a plain IndexedSpan with zero-based, inclusive bounds;
 * ShiftRangeObject and MoveRangeObject copy a script object's bounds into one, apply the rules,
 * store the result and then tell the object's iterators. Scripts see the bounds counted from 1
 * through the first and last accessors. An empty range and an unset one are marked by special
 * bound values, which are tested before any arithmetic.
 */
#include <Python.h>

#include "scripting/script_indexed_range.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "scripting/script_iterator.h"
#include "scripting/script_module.h"
#include "scripting/script_objects.h"

namespace {

PyTypeObject indexedRangeType;

constexpr int64_t kLargestIndex = kItemNotSet - 1;

// Callers compute in 64 bits and narrow only here. The upper limit lies one below kItemNotSet, so
// a computed index can never turn into the unset mark.
int32_t IndexOf(int64_t value) { return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, kLargestIndex)); }

bool IsEmpty(const IndexedSpan& span) { return span.last == kEmptyRangeLast; }

void MakeEmpty(IndexedSpan& span) {
    span.first = kEmptyRangeFirst;
    span.last = kEmptyRangeLast;
}

bool IsSet(const IndexedSpan& span) { return span.first != kItemNotSet && span.last != kItemNotSet; }

// The removal rules of m items at k, for a range whose last is at least k.
void RemoveFromSpan(IndexedSpan& span, int64_t k, int64_t m) {
    const int64_t first = span.first;
    const int64_t last = span.last;
    // The block lies wholly before the range: 10..12 less 3 items at 2 becomes 7..9.
    if (first >= k + m) {
        span.first = IndexOf(first - m);
        span.last = IndexOf(last - m);
    } else if (last >= k + m - 1 && first <= k) {
        // The range covers the whole block: 2..8 less 3 at 4 becomes 2..5, while 4..6 less the
        // same 3 has nothing left and becomes empty.
        if (last - m < first) {
            MakeEmpty(span);
        } else {
            span.last = IndexOf(last - m);
        }
    } else if (first < k) {
        // The block runs past the end and cuts the tail: 2..5 less 4 at 4 becomes 2..3.
        span.last = IndexOf(k - 1);
    } else if (last < k + m) {
        MakeEmpty(span);
    } else {
        // The block takes the head and the survivors close up to k: 5..9 less 3 at 4 becomes 4..6.
        span.first = IndexOf(k);
        span.last = IndexOf(last - m);
    }
}

// The rules for a range outside the moved block; a range wholly between the
// block's old and new places follows its items.
void MoveOutsideSpan(IndexedSpan& span, int64_t from, int64_t to, int64_t count) {
    const int64_t first = span.first;
    const int64_t last = span.last;
    const auto moveBoth = [&](int64_t by) {
        // A whole range keeps its first here; only its last moves.
        if (!span.whole) span.first = IndexOf(first + by);
        span.last = IndexOf(last + by);
    };
    // The block leaves the range for a place at or before its first: 4..8, with 2 items going from
    // 5 to 2, becomes 6..8.
    if (last >= from && first <= from && first >= to) {
        span.first = IndexOf(first + count);
    } else if (last >= from && first <= from && last < to) {
        // The block leaves towards the end: 2..6, with 2 items going from 4 to 8, becomes 2..4.
        span.last = IndexOf(last - count);
    } else if (last < from && last >= to && first < to) {
        // The block lands inside from behind, and the range grows: 1..5, with 2 items going from 8
        // to 3, becomes 1..7.
        span.last = IndexOf(last + count);
    } else if (first > from && last - count >= to && first - count < to) {
        // The block lands inside from before: 6..10, with 2 items going from 2 to 5, becomes
        // 4..10.
        span.first = IndexOf(first - count);
    } else if (to > from && first >= from + count && last < to + count) {
        moveBoth(-count);
    } else if (to < from && first >= to && last < from) {
        moveBoth(count);
    }
}

IndexedSpan SpanOf(PyObject* range) {
    const IndexedRangeScriptObject* object = RangeOf(range);
    return {object->first, object->last, object->whole != 0};
}

// Only the bounds are written back; the rules never change the whole flag.
void StoreSpan(PyObject* range, const IndexedSpan& span) {
    RangeOf(range)->first = span.first;
    RangeOf(range)->last = span.last;
}

PyObject* NewRange(PyTypeObject* type, PyObject*, PyObject*) {
    PyObject* self = type->tp_alloc(type, 0);
    if (self == nullptr) {
        PyErr_Clear();
        return RaiseInternalError(PyExc_MemoryError, "Failed to allocate a Range object");
    }
    IndexedRangeScriptObject* range = RangeOf(self);
    // Until InitIndexedRange runs, both bounds are unset, and shifts and moves leave such a range
    // alone.
    range->first = kItemNotSet;
    range->last = kItemNotSet;
    std::snprintf(range->kindName, sizeof range->kindName, "%s", "IndexedRange");
    return self;
}

void DeallocRange(PyObject* self) {
    ReleaseIndexedRange(self);
    Py_TYPE(self)->tp_free(self);
}

PyObject* GetBound(PyObject* self, void* closure) {
    if (!CheckRangeObject(self)) return nullptr;
    const IndexedRangeScriptObject* range = RangeOf(self);
    const int32_t bound = closure != nullptr ? range->last : range->first;
    // Widened before adding 1, so the largest index cannot overflow.
    return PyLong_FromLongLong(static_cast<long long>(bound) + 1);
}

// The closure pointer selects the bound: null for first, anything else for last. Setting one bound
// past the other drags the other along: with indices 2..4, first = 9 gives 8..8.
int SetBound(PyObject* self, PyObject* value, void* closure) {
    IndexedRangeScriptObject* range = RangeOf(self);
    const char* which = closure != nullptr ? "last" : "first";
    if (value == nullptr) {
        PyErr_Format(PyExc_AttributeError, "A %s's %s attribute cannot be deleted", range->kindName, which);
        return -1;
    }
    if (!PyLong_Check(value)) {
        PyErr_Format(PyExc_TypeError, "A %s's %s attribute must be set to an integer number", range->kindName, which);
        return -1;
    }
    const long long number = PyLong_AsLongLong(value);
    if (number == -1 && PyErr_Occurred()) return -1;
    // The number is clamped to 32 bits before the subtraction, so even a huge Python value cannot
    // overflow.
    const int32_t index = IndexOf(static_cast<int64_t>(std::clamp<long long>(number, INT32_MIN, INT32_MAX)) - 1);
    if (closure == nullptr) {
        range->first = std::max(index, 0);
        range->last = std::max(range->last, range->first);
    } else {
        range->last = index;
        range->first = std::min(range->first, index);
    }
    return 0;
}

Py_ssize_t RangeLength(PyObject* self) {
    if (!CheckRangeObject(self)) return -1;
    const IndexedRangeScriptObject* range = RangeOf(self);
    // Emptiness is tested by its mark, before the bounds are used as numbers. The -1 above tells
    // Python that an exception is set.
    if (range->last == kEmptyRangeLast) return 0;
    return static_cast<Py_ssize_t>(
        std::clamp<int64_t>(static_cast<int64_t>(range->last) - range->first + 1, 0, INT32_MAX));
}

PyGetSetDef rangeAccessors[] = {
    {"first", GetBound, SetBound, "The one-based index of the range's first item.\n\n:type: int", nullptr},
    {"last", GetBound, SetBound, "The one-based index of the range's last item.\n\n:type: int",
     reinterpret_cast<void*>(1)},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PySequenceMethods rangeSequence = {};

}  // namespace

bool IsIndexedRangeValid(int32_t first, int32_t last, bool whole) {
    if (first == kItemNotSet || last == kItemNotSet) return false;
    if (first == kEmptyRangeFirst && last == kEmptyRangeLast) return true;
    return first >= 0 && last >= first && (!whole || first == 0);
}

// Applies n inserted (positive) or removed (negative) items at k. The result tells whether
// iterators should follow, not whether the span changed.
bool ShiftIndexedRange(IndexedSpan& span, int32_t k, int32_t n) {
    if (k < 0 || n == 0 || !IsSet(span)) return false;
    if (IsEmpty(span)) {
        // An empty whole range takes in everything up to the end of the insertion: 4 items at 0
        // give 0..3.
        if (n > 0 && span.whole) {
            span.first = 0;
            span.last = IndexOf(static_cast<int64_t>(k) + n - 1);
        }
        return false;
    }
    if (n > 0) {
        // Inserting at the first item pushes the range on, inserting further in widens it: for
        // 3..5, 2 items at 3 give 5..7 and at 4 give 3..7. A whole range also grows from an
        // insertion behind its last.
        if (span.first >= k && !span.whole) span.first = IndexOf(static_cast<int64_t>(span.first) + n);
        if (span.last >= k || span.whole) span.last = IndexOf(static_cast<int64_t>(span.last) + n);
    } else if (span.last >= k) {
        RemoveFromSpan(span, k, -static_cast<int64_t>(n));
    }
    return true;
}

RangeMoveEffect MoveIndexedRange(IndexedSpan& span, int32_t from, int32_t to, int32_t count) {
    if (to == from || from < 0 || to < 0 || count <= 0 || !IsSet(span) || IsEmpty(span)) {
        return RangeMoveEffect::None;
    }
    const int64_t by = static_cast<int64_t>(to) - from;
    // The range lies entirely within the moved block and travels with it: 5..6 in a block of 3
    // going from 4 to 10 becomes 11..12.
    if (span.first >= from && static_cast<int64_t>(span.last) < static_cast<int64_t>(from) + count) {
        if (!span.whole) span.first = IndexOf(span.first + by);
        span.last = IndexOf(span.last + by);
        return RangeMoveEffect::Inside;
    }
    MoveOutsideSpan(span, from, to, count);
    return RangeMoveEffect::Outside;
}

bool CheckRangeObject(PyObject* range) {
    bool (*check)(PyObject*) = RangeOf(range)->check;
    return check == nullptr || check(range);
}

void ShiftRangeObject(PyObject* range, int32_t k, int32_t n) {
    IndexedSpan span = SpanOf(range);
    const bool shiftIterators = ShiftIndexedRange(span, k, n);
    // Stored even when the answer was false, because an empty whole range may just have been
    // filled.
    StoreSpan(range, span);
    if (shiftIterators && RangeOf(range)->iterators != nullptr) ShiftIterators(*RangeOf(range)->iterators, k, n);
}

void MoveRangeObject(PyObject* range, int32_t from, int32_t to, int32_t count) {
    if (!CheckRangeObject(range)) {
        // The caller gets no result, so the error of a failed check is cleared and the range is
        // left as it was.
        PyErr_Clear();
        return;
    }
    IndexedSpan span = SpanOf(range);
    const RangeMoveEffect effect = MoveIndexedRange(span, from, to, count);
    StoreSpan(range, span);
    ScriptIteratorList* iterators = RangeOf(range)->iterators;
    if (effect != RangeMoveEffect::None && iterators != nullptr) {
        MoveRangeIterators(*iterators, from, to, count, effect == RangeMoveEffect::Inside);
    }
}

int InitIndexedRange(PyObject* self, PyObject* args, PyObject* kwds) {
    static const char* keywords[] = {"", "", "", "", nullptr};
    PyObject* owner = nullptr;
    int first = 0;
    int last = 0;
    PyObject* whole = nullptr;
    if (!PyArg_ParseTupleAndKeywords(args, kwds, "Oii|O", const_cast<char**>(keywords), &owner, &first, &last,
                                     &whole)) {
        return -1;
    }
    IndexedRangeScriptObject* range = RangeOf(self);
    // The empty pair is recognised first, which exempts it from both the negative test and the
    // swap. Other reversed bounds are put in order: 7, 3 becomes 3..7.
    const bool empty = first == kEmptyRangeFirst && last == kEmptyRangeLast;
    if (!empty && (first < 0 || last < 0)) {
        PyErr_Format(PyExc_RuntimeError, "%s could not be created", range->kindName);
        return -1;
    }
    if (!empty && last < first) std::swap(first, last);
    range->first = first;
    range->last = last;
    // Being given at all is what makes the range whole; the argument's value is not read.
    range->whole = whole != nullptr ? 1 : 0;
    // A repeated initialisation keeps the existing list and so the iterators already in it.
    if (range->iterators == nullptr) range->iterators = new ScriptIteratorList;
    return 0;
}

void ReleaseIndexedRange(PyObject* self) {
    IndexedRangeScriptObject* range = RangeOf(self);
    // Weak references must be cleared while the object is still intact, before its memory is
    // freed.
    if (range->weakList != nullptr) PyObject_ClearWeakRefs(self);
    delete range->iterators;
    range->iterators = nullptr;
}

PyTypeObject* IndexedRangeScriptType() { return &indexedRangeType; }

void InitIndexedRangeType() {
    PyTypeObject& type = indexedRangeType;
    type = PyTypeObject{};
    Py_SET_REFCNT(reinterpret_cast<PyObject*>(&type), 1);
    type.tp_name = "sonabelle.IndexedRange";
    type.tp_doc = "A range of items, counted from 1 by its first and last.";
    type.tp_basicsize = sizeof(IndexedRangeScriptObject);
    type.tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE;
    type.tp_new = NewRange;
    type.tp_init = InitIndexedRange;
    type.tp_dealloc = DeallocRange;
    type.tp_getset = rangeAccessors;
    // This offset is what lets Python create weak references to a range; ReleaseIndexedRange
    // clears the same field.
    type.tp_weaklistoffset = offsetof(IndexedRangeScriptObject, weakList);
    rangeSequence.sq_length = RangeLength;
    type.tp_as_sequence = &rangeSequence;
    ScriptTypeRow(ScriptKind::IndexedRange).type = &type;
}
