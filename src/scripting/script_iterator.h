#pragma once
// `sonabelle.Iterator`, the loop object of the group and range types, and
// the lists of weak references through which edits keep the positions of
// live Iterators current.
//
// An Iterator holds its source (the group or range) and the position of the
// item it returned last: kItemNotSet before the first item, a negative
// value for an invalid iterator. Each step moves the position on and asks
// the source's type whether the loop is over (`advance`), then makes the
// item (`makeItem`). An Iterator made by a script has neither and raises
// "Invalid iterator".
//
// Main thread, with the interpreter lock held.

#include <Python.h>

#include <cstdint>
#include <functional>
#include <vector>

// Moves the position on (the Iterator has already stepped it) and answers
// whether the loop is over; when it raised, its error ends the loop. The
// position is the Iterator's own: shifts made while the function waits
// (for a lock, without the interpreter lock) move it.
using ScriptIteratorAdvance = bool (*)(PyObject* source, int32_t* position);
// The item object at the position (a new reference), or null with an error.
using ScriptIteratorMakeItem = PyObject* (*)(PyObject* source, int32_t position);

struct IteratorScriptObject {
    PyObject_HEAD
    PyObject* source;  // owned
    int32_t position;
    ScriptIteratorAdvance advance;
    ScriptIteratorMakeItem makeItem;
    PyObject* weakList;
};

// Weak references to the live Iterators over one group or range. Its owner
// destroys it under the interpreter lock.
struct ScriptIteratorList {
    std::vector<PyObject*> weakRefs;  // owned weak references

    ScriptIteratorList() = default;
    ScriptIteratorList(const ScriptIteratorList&) = delete;
    ScriptIteratorList& operator=(const ScriptIteratorList&) = delete;
    ~ScriptIteratorList();
};

// The position rules. Positions below 0 (invalid) and kItemNotSet (nothing
// returned yet: the Iterator stays before its first item) never change.
//
// After n items were inserted (n > 0) or -n removed (n < 0) at index k.
int32_t IteratorPositionAfterShift(int32_t position, int32_t k, int32_t n);
// After one item was inserted or removed at k.
int32_t IteratorPositionAfterShiftByOne(int32_t position, int32_t k, bool removed);
// After a block of count items moved from `from` so that it begins at `to`;
// inside: the Iterator walks the moved block itself.
int32_t IteratorPositionAfterMove(int32_t position, int32_t from, int32_t to, int32_t count, bool inside);

// The same rules over every live Iterator of a list (other objects are
// skipped; dead entries are dropped).
void ShiftIterators(ScriptIteratorList& list, int32_t k, int32_t n);
void ShiftIteratorsByOne(ScriptIteratorList& list, int32_t k, bool removed);
void MoveRangeIterators(ScriptIteratorList& list, int32_t from, int32_t to, int32_t count, bool inside);
// Any other rule over every live Iterator's position; the rule runs no
// Python.
void UpdateIteratorPositions(ScriptIteratorList& list, const std::function<int32_t(int32_t)>& rule);

// A new Iterator over the source from the position, with the source type's
// functions, listed in the list when one is given; null with an error.
PyObject* NewScriptIterator(PyObject* source, int32_t start, ScriptIteratorAdvance advance,
                            ScriptIteratorMakeItem makeItem, ScriptIteratorList* list);

PyTypeObject* IteratorScriptType();

// Sets the type up and puts it into its row of the type table; before the
// module is first imported.
void InitIteratorType();
