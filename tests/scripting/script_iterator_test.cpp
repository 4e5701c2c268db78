// sonabelle.Iterator and sonabelle.IndexedRange as scripts see them.

#include "script_test_runtime.h"

#include <memory>

#include "script_stand_in_types.h"
#include "scripting/script_indexed_range.h"
#include "scripting/script_iterator.h"

namespace {

using namespace script_test;

// A test source: a Python list whose items the Iterator hands out; the text
// "boom" makes `advance` fail.
bool AdvanceInList(PyObject* source, int32_t* position) {
    if (*position >= PyList_Size(source)) return true;
    // The reference is borrowed from the list, so it is not released here.
    PyObject* item = PyList_GetItem(source, *position);
    // The type check comes first because the comparison needs a str, and the lists also hold ints.
    if (PyUnicode_Check(item) && PyUnicode_CompareWithASCIIString(item, "boom") == 0) {
        PyErr_SetString(PyExc_ValueError, "the source failed");
        return true;
    }
    return false;
}

// The list only lends its item; the added reference is the one the caller of next() receives.
PyObject* ItemOfList(PyObject* source, int32_t position) { return Py_NewRef(PyList_GetItem(source, position)); }

class ScriptIteratorTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(EnsureRuntime()); }

    // Answers the repr of the script's `result`, hence the inner quotes in "'set'", or the error
    // as type and message. Several tests already hold the ScriptLock when they call this, so
    // taking it has to nest.
    std::string Python(const std::string& code, PyObject* it = nullptr, PyObject* items = nullptr) {
        ScriptLock lock;
        return EvaluatePython(code, {{"sonabelle", ScriptModuleObject()}, {"it", it}, {"items", items}});
    }
};

TEST_F(ScriptIteratorTest, IteratorWalksItsSourceAndFollowsRemovals) {
    ScriptLock lock;
    Owned items(PyList_New(0));
    // PyList_Append takes a reference of its own, so the temporary Owned gives back the one from
    // PyLong_FromLong.
    for (long value = 0; value < 10; ++value) PyList_Append(items.get(), Owned(PyLong_FromLong(value)).get());
    // Declared before the iterator that gets its address, so it is destroyed after it.
    ScriptIteratorList iterators;
    Owned it(NewScriptIterator(items.get(), kItemNotSet, AdvanceInList, ItemOfList, &iterators));
    ASSERT_NE(it, nullptr);
    EXPECT_EQ(Python("result = iter(it) is it, [next(it) for _ in range(6)]", it.get()), "(True, [0, 1, 2, 3, 4, 5])");

    // Items 4 to 6 are removed: the next item is the one now at 4.
    Python("del items[4:7]", nullptr, items.get());
    // Deleting from the Python list tells the iterator nothing; this call does. The item returned
    // last, at 5, was among those removed, so the position becomes 3 and the next item is the one
    // at 4, value 7.
    ShiftIterators(iterators, 4, -3);
    EXPECT_EQ(Python("result = next(it), list(it)", it.get()), "(7, [8, 9])");
    EXPECT_EQ(Python("next(it)", it.get()), "StopIteration: ");
}

TEST_F(ScriptIteratorTest, IteratorErrors) {
    ScriptLock lock;
    Owned items(Py_BuildValue("[is]", 1, "boom"));
    // Without an iterator list this iterator is not registered for shifts, which is enough for a
    // source that does not change.
    Owned it(NewScriptIterator(items.get(), kItemNotSet, AdvanceInList, ItemOfList, nullptr));
    EXPECT_EQ(Python("result = next(it)", it.get()), "1");
    EXPECT_EQ(Python("next(it)", it.get()), "ValueError: the source failed");
    EXPECT_EQ(Python("it.__init__([])", it.get()),
              "TypeError: Calling __init__() manually on a sonabelle.Iterator is not supported");

    Owned invalid(NewScriptIterator(items.get(), -1, AdvanceInList, ItemOfList, nullptr));
    EXPECT_EQ(Python("next(it)", invalid.get()), "RuntimeError: Invalid iterator");
    // A script can construct an Iterator, but one made this way has no working source, and next()
    // refuses it even with a begin.
    EXPECT_EQ(Python("next(sonabelle.Iterator([1, 2]))"), "RuntimeError: Invalid iterator");
    EXPECT_EQ(Python("next(sonabelle.Iterator([1, 2], begin=1))"), "RuntimeError: Invalid iterator");
}

// Scripts count from 1 while the constructor takes places from 0, and ends in the wrong order are
// swapped: 5 and 2 become 2-5, read as 3 and 6. A setter that would cross the other end pulls it
// along, so first = 8 gives 8 and 8.
TEST_F(ScriptIteratorTest, IndexedRangeSubclassedInPython) {
    const std::string span = "class Span(sonabelle.IndexedRange): pass\n";
    EXPECT_EQ(Python(span + "r = Span(None, 5, 2)\nresult = r.first, r.last, len(r)"), "(3, 6, 4)");
    EXPECT_EQ(Python(span + "r = Span(None, 2, 5)\nr.first = 8\nresult = r.first, r.last"), "(8, 8)");
    EXPECT_EQ(Python(span + "r = Span(None, 2, 5)\nr.last = 2\nresult = r.first, r.last"), "(2, 2)");
    EXPECT_EQ(Python(span + "r = Span(None, 2, 5)\nr.first = -4\nresult = r.first, r.last"), "(1, 6)");
    EXPECT_EQ(Python(span + "r = Span(None, -1, -2)\nresult = r.first, r.last, len(r)"), "(0, -1, 0)");
    EXPECT_EQ(Python(span + "del Span(None, 2, 5).first"),
              "AttributeError: A IndexedRange's first attribute cannot be deleted");
    EXPECT_EQ(Python(span + "Span(None, 2, 5).last = 2.5"),
              "TypeError: A IndexedRange's last attribute must be set to an integer number");
    EXPECT_EQ(Python(span + "Span(None, -1, 3)"), "RuntimeError: IndexedRange could not be created");
    // Swapping does not rescue this pair: empty is accepted only as -1, -2.
    EXPECT_EQ(Python(span + "Span(None, -2, -1)"), "RuntimeError: IndexedRange could not be created");
}

TEST_F(ScriptIteratorTest, RangeOfAGoneOwnerRaisesItsKindsError) {
    ScriptLock lock;
    StandInKind barRanges(ScriptKind::BarRange);
    Owned range(barRanges.MakeRange(Py_None, 1, 3));
    ASSERT_NE(range, nullptr);
    EXPECT_EQ(Python("result = it.first, len(it)", range.get()), "(2, 3)");
    // From here on the owner counts as gone. Reading an end or the length raises the error named
    // after the kind, while the assignment below raises nothing and the script runs on.
    barRanges.checkPasses = false;
    EXPECT_EQ(Python("it.last", range.get()), "RuntimeError: BarRange not found");
    EXPECT_EQ(Python("len(it)", range.get()), "RuntimeError: BarRange not found");
    EXPECT_EQ(Python("it.first = 1\nresult = 'set'", range.get()), "'set'");
}

}  // namespace
