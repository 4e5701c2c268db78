/*
 * Runs the Python loop object and keeps its place right while items are inserted, removed or moved
 * under it. NewScriptIterator gives an Iterator its source, start and two callbacks and may enter
 * it in a list; NextItem then steps the position and has the callbacks judge and make the item.
 * Edits reach the same position through the list: ApplyToIterators passes it to one of the pure
 * position rules and stores the answer. Both paths meet only in that field, which names the item
 * returned last, not the next one.
 */
#include <Python.h>

#include "scripting/script_iterator.h"

#include <algorithm>

#include "scripting/script_module.h"
#include "scripting/script_objects.h"

namespace {

PyTypeObject iteratorType;

bool IsFixed(int32_t position) { return position < 0 || position == kItemNotSet; }

// A computed position as an int32: below 0 it is before the first item.
int32_t PositionOf(int64_t position) {
    // With item 0 returned and then removed, the result is -1; as kItemNotSet the next step gives
    // 0, the item that moved up. A stored -1 would make the Iterator invalid instead.
    if (position < 0) return kItemNotSet;
    // Held one below kItemNotSet, so that a huge position can't turn into "before the first item"
    // and restart the loop.
    return static_cast<int32_t>(std::min<int64_t>(position, kItemNotSet - 1));
}

IteratorScriptObject* IteratorOf(PyObject* object) { return reinterpret_cast<IteratorScriptObject*>(object); }

// Applies a rule to every live Iterator of the list and drops the dead
// entries. Writing a position runs no Python, so the list cannot change
// under the walk.
template <typename Rule>
void ApplyToIterators(ScriptIteratorList& list, Rule rule) {
    // Compacts in place: live entries move down to `kept`, dead ones are released, and the final
    // resize cuts off the leftover tail without touching any reference count.
    auto& refs = list.weakRefs;
    size_t kept = 0;
    for (PyObject* ref : refs) {
        // A borrowed reference; it stays good here because the rule runs no Python that could
        // release the object.
        PyObject* object = PyWeakref_GetObject(ref);
        if (object == Py_None || object == nullptr) {
            Py_DECREF(ref);
            continue;
        }
        refs[kept++] = ref;
        if (PyObject_TypeCheck(object, &iteratorType)) {
            IteratorScriptObject* iterator = IteratorOf(object);
            iterator->position = rule(iterator->position);
        }
    }
    refs.resize(kept);
}

PyObject* NewIterator(PyTypeObject* type, PyObject*, PyObject*) {
    PyObject* self = type->tp_alloc(type, 0);
    if (self == nullptr) {
        PyErr_Clear();
        return RaiseInternalError(PyExc_MemoryError, "Failed to allocate an Iterator object");
    }
    // tp_alloc zeroes the object, and position 0 would mean that item 0 was already returned.
    IteratorOf(self)->position = kItemNotSet;
    return self;
}

int InitIterator(PyObject* self, PyObject* args, PyObject* kwds) {
    IteratorScriptObject* iterator = IteratorOf(self);
    // Also stops a second __init__ from overwriting the owned source reference, which would leak
    // it.
    if (iterator->source != nullptr || iterator->advance != nullptr) {
        PyErr_SetString(PyExc_TypeError, "Calling __init__() manually on a sonabelle.Iterator is not supported");
        return -1;
    }
    static const char* keywords[] = {"", "begin", nullptr};
    PyObject* source = nullptr;
    unsigned int begin = static_cast<unsigned int>(kItemNotSet);
    if (!PyArg_ParseTupleAndKeywords(args, kwds, "O|I", const_cast<char**>(keywords), &source, &begin)) return -1;
    iterator->source = Py_NewRef(source);
    iterator->position = static_cast<int32_t>(begin);
    return 0;
}

int TraverseIterator(PyObject* self, visitproc visit, void* arg) {
    Py_VISIT(IteratorOf(self)->source);
    return 0;
}

int ClearIterator(PyObject* self) {
    Py_CLEAR(IteratorOf(self)->source);
    return 0;
}

void DeallocIterator(PyObject* self) {
    // Untracked first, so that the collector can't visit a half-released object. Clearing the weak
    // references then makes the list entries read as dead, and the next ApplyToIterators drops
    // them.
    PyObject_GC_UnTrack(self);
    if (IteratorOf(self)->weakList != nullptr) PyObject_ClearWeakRefs(self);
    ClearIterator(self);
    Py_TYPE(self)->tp_free(self);
}

PyObject* InvalidIterator() {
    PyErr_SetString(PyExc_RuntimeError, "Invalid iterator");
    return nullptr;
}

PyObject* NextItem(PyObject* self) {
    IteratorScriptObject* iterator = IteratorOf(self);
    if (iterator->position < 0 || iterator->advance == nullptr || iterator->makeItem == nullptr ||
        iterator->source == nullptr) {
        return InvalidIterator();
    }
    if (iterator->position == kItemNotSet - 1) return nullptr;  // no position lies beyond: the loop is over
    iterator->position = iterator->position == kItemNotSet ? 0 : iterator->position + 1;
    // The source stays alive through the calls, whatever they release.
    PyObject* source = Py_NewRef(iterator->source);
    // The step works on the Iterator's own position: a notification that
    // runs while the step waits for a lock shifts it, and must not be undone.
    const bool over = iterator->advance(source, &iterator->position);
    // The callback's bool can't tell an error from a result, so the error indicator is asked too.
    // Null without an error ends a Python loop quietly.
    PyObject* item = over || PyErr_Occurred() ? nullptr : iterator->makeItem(source, iterator->position);
    Py_DECREF(source);
    return item;
}

}  // namespace

ScriptIteratorList::~ScriptIteratorList() {
    for (PyObject* ref : weakRefs) Py_DECREF(ref);
}

int32_t IteratorPositionAfterShift(int32_t position, int32_t k, int32_t n) {
    if (IsFixed(position) || k < 0 || n == 0) return position;
    const int64_t p = position;
    // Inserting 2 items at 3 takes position 5 to 7. Inserting at 6 leaves 5 alone, so the new item
    // is returned next.
    if (n > 0) return p >= k ? PositionOf(p + n) : position;
    const int64_t m = -static_cast<int64_t>(n);
    // A loop standing on a removed item steps back to just before the gap. Removing 3 and 4 (k 3,
    // n -2) takes position 3 to 2, so the next step returns the old item 5, now at 3.
    if (p >= k - 1 && p < k + m - 1) return PositionOf(static_cast<int64_t>(k) - 1);
    if (p >= k + m - 1) return PositionOf(p - m);
    return position;
}

int32_t IteratorPositionAfterShiftByOne(int32_t position, int32_t k, bool removed) {
    // On removal a position equal to k also drops by one, so the item that closes the gap isn't
    // skipped.
    if (IsFixed(position) || position < k) return position;
    return PositionOf(static_cast<int64_t>(position) + (removed ? -1 : 1));
}

int32_t IteratorPositionAfterMove(int32_t position, int32_t from, int32_t to, int32_t count, bool inside) {
    if (IsFixed(position)) return position;
    const int64_t p = position;
    if (inside) return PositionOf(p + (static_cast<int64_t>(to) - from));
    const int64_t blockEnd = static_cast<int64_t>(from) + count;
    // A loop on an item of the moved block goes on with what followed the block. Moving 2 items
    // from 5 to 1 sets position 5 or 6 to 6, so 7 comes next; moving 2 from 1 to 4 sets it to 0,
    // and index 1 now holds the old item 3.
    if (p >= from && p < blockEnd) return to < from ? PositionOf(blockEnd - 1) : PositionOf(from - 1);
    if (p >= to && p < from) return PositionOf(p + count);
    if (p >= blockEnd && p < static_cast<int64_t>(to) + count) return PositionOf(p - count);
    return position;
}

void ShiftIterators(ScriptIteratorList& list, int32_t k, int32_t n) {
    ApplyToIterators(list, [&](int32_t p) { return IteratorPositionAfterShift(p, k, n); });
}

void ShiftIteratorsByOne(ScriptIteratorList& list, int32_t k, bool removed) {
    ApplyToIterators(list, [&](int32_t p) { return IteratorPositionAfterShiftByOne(p, k, removed); });
}

void MoveRangeIterators(ScriptIteratorList& list, int32_t from, int32_t to, int32_t count, bool inside) {
    ApplyToIterators(list, [&](int32_t p) { return IteratorPositionAfterMove(p, from, to, count, inside); });
}

void UpdateIteratorPositions(ScriptIteratorList& list, const std::function<int32_t(int32_t)>& rule) {
    ApplyToIterators(list, rule);
}

PyObject* NewScriptIterator(PyObject* source, int32_t start, ScriptIteratorAdvance advance,
                            ScriptIteratorMakeItem makeItem, ScriptIteratorList* list) {
    // Skips InitIterator, so the fields are filled here. Because `start` counts as already
    // returned, kItemNotSet begins at item 0 and 4 begins at item 5.
    PyObject* self = NewIterator(&iteratorType, nullptr, nullptr);
    if (self == nullptr) return nullptr;
    IteratorScriptObject* iterator = IteratorOf(self);
    iterator->source = Py_NewRef(source);
    iterator->position = start;
    iterator->advance = advance;
    iterator->makeItem = makeItem;
    if (list != nullptr) {
        PyObject* ref = PyWeakref_NewRef(self, nullptr);
        if (ref == nullptr) {
            // Dropping the new object releases its source reference as well.
            Py_DECREF(self);
            return nullptr;
        }
        list->weakRefs.push_back(ref);
    }
    return self;
}

PyTypeObject* IteratorScriptType() { return &iteratorType; }

void InitIteratorType() {
    PyTypeObject& type = iteratorType;
    type = PyTypeObject{};
    Py_SET_REFCNT(reinterpret_cast<PyObject*>(&type), 1);
    type.tp_name = "sonabelle.Iterator";
    type.tp_doc = "A loop over the items of a group or range.";
    type.tp_basicsize = sizeof(IteratorScriptObject);
    // The collector flag lets cycles through the source be found; without the base-type flag
    // scripts can't subclass Iterator.
    type.tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC;
    type.tp_new = NewIterator;
    type.tp_init = InitIterator;
    type.tp_dealloc = DeallocIterator;
    type.tp_traverse = TraverseIterator;
    type.tp_clear = ClearIterator;
    // Without this offset PyWeakref_NewRef refuses the object, and no Iterator could be listed.
    type.tp_weaklistoffset = offsetof(IteratorScriptObject, weakList);
    type.tp_iter = PyObject_SelfIter;
    type.tp_iternext = NextItem;
    ScriptTypeRow(ScriptKind::Iterator).type = &type;
}
