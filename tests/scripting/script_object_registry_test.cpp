// The registries that keep live script objects on their items through
// insertions, removals and block moves.

#include "script_test_runtime.h"

#include <memory>
#include <optional>

#include "script_stand_in_types.h"
#include "scripting/script_object_registry.h"

namespace {

using namespace script_test;

class ScriptObjectRegistryTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The runtime has to exist before the lock can be taken. If starting it fails, the
        // assertion leaves SetUp and lock_ stays empty.
        ASSERT_TRUE(EnsureRuntime());
        lock_.emplace();
    }
    void TearDown() override { lock_.reset(); }

    // A live object of the kind registered under the index.
    Owned Registered(StandInKind& kind, ScriptObjectRegistry& registry, int32_t index) {
        // The registry keeps only a weak reference, so the returned Owned is what keeps the object
        // alive. A caller that ignores it leaves a dead entry under that index.
        Owned object(kind.Make(Py_None, index));
        EXPECT_NE(object, nullptr);
        EXPECT_TRUE(RegisterScriptObject(registry, index, object.get()));
        return object;
    }

    // The index stored in the object, as opposed to the key it is filed under. The two can differ,
    // so the tests check both.
    static int32_t IndexOf(const Owned& object) { return HeadOf(object.get())->index; }

    // The registry's keys in order, dead entries included.
    static std::vector<int32_t> Keys(const ScriptObjectRegistry& registry) {
        std::vector<int32_t> keys;
        // A key is listed once for each object filed under it, so repeated keys are visible in the
        // result.
        for (const auto& [key, ref] : registry.entries) keys.push_back(key);
        return keys;
    }

    // The object that Python code names `made` (a new reference), or null.
    static PyObject* PythonObject(const std::string& code, PyObject* globals = nullptr) {
        // Without a caller's dictionary the names live only as long as this call. Passing one lets
        // the code use extra names and lets the caller look up its classes afterwards.
        Owned own(globals == nullptr ? PyDict_New() : nullptr);
        if (globals == nullptr) globals = own.get();
        PyDict_SetItemString(globals, "__builtins__", PyEval_GetBuiltins());
        PyDict_SetItemString(globals, "sonabelle", ScriptModuleObject());
        Owned ran(PyRun_String(code.c_str(), Py_file_input, globals, globals));
        if (ran == nullptr) {
            PyErr_Print();
            return nullptr;
        }
        // The dictionary lends its reference, so a new one is taken for the caller. Removing the
        // name then stops the dictionary from keeping the object alive, which matters to tests
        // that watch it die.
        PyObject* made = Py_XNewRef(PyDict_GetItemString(globals, "made"));
        PyDict_DelItemString(globals, "made");
        return made;
    }

    // Optional so that it can be taken in SetUp, once the runtime is there, and given up in
    // TearDown.
    std::optional<ScriptLock> lock_;
};

TEST_F(ScriptObjectRegistryTest, RemovalDetachesTheRemovedItemsAndRenumbersTheRest) {
    StandInKind notes(ScriptKind::Note);
    ScriptObjectRegistry registry;
    Owned note2 = Registered(notes, registry, 2);
    Owned note3 = Registered(notes, registry, 3);
    Owned note4 = Registered(notes, registry, 4);
    Registered(notes, registry, 5);  // released at once: a dead entry
    Owned note6 = Registered(notes, registry, 6);

    // A negative count removes: items 3 and 4 go, so 5 becomes 3 and 6 becomes 4. The object of
    // item 5 is already dead, but its entry is renumbered like the others.
    ShiftScriptObjects(registry, nullptr, 3, -2);
    EXPECT_EQ(IndexOf(note2), 2);
    EXPECT_EQ(IndexOf(note3), kItemNotSet);
    EXPECT_EQ(IndexOf(note4), kItemNotSet);
    EXPECT_EQ(IndexOf(note6), 4);
    EXPECT_EQ(Keys(registry), (std::vector<int32_t>{2, 3, 4})) << "the dead entry stays until its key goes";

    // The dead entry now sits at key 3, the one being removed, and disappears with it.
    ShiftScriptObjects(registry, nullptr, 3, -1);
    EXPECT_EQ(Keys(registry), (std::vector<int32_t>{2, 3}));
    EXPECT_EQ(IndexOf(note6), 3);

    ShiftScriptObjects(registry, nullptr, 0, 0);
    ShiftScriptObjects(registry, nullptr, -1, 5);
    EXPECT_EQ(Keys(registry), (std::vector<int32_t>{2, 3})) << "nothing for no count or a negative index";
}

TEST_F(ScriptObjectRegistryTest, InsertionMovesTheObjectsOfAKeyTogetherInOrder) {
    StandInKind notes(ScriptKind::Note);
    ScriptObjectRegistry registry;
    Owned first = Registered(notes, registry, 0);
    Owned second = Registered(notes, registry, 0);
    Owned next = Registered(notes, registry, 1);

    // Keys 0 and 1 both move up by one. If key 0 were put on key 1 before that had been emptied,
    // the three objects would mix and no longer be told apart.
    ShiftScriptObjects(registry, nullptr, 0, 1);
    EXPECT_EQ(IndexOf(first), 1);
    EXPECT_EQ(IndexOf(second), 1);
    EXPECT_EQ(IndexOf(next), 2);
    // Taking the entries removes them from the registry and passes on the weak references in the
    // order of registration, so they have to be put back before the keys are checked.
    const std::vector<PyObject*> entries = TakeScriptObjectEntries(registry, 1);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(PyWeakref_GetObject(entries[0]), first.get());
    EXPECT_EQ(PyWeakref_GetObject(entries[1]), second.get());
    PutScriptObjectEntries(registry, 1, entries);
    EXPECT_EQ(Keys(registry), (std::vector<int32_t>{1, 1, 2}));
}

TEST_F(ScriptObjectRegistryTest, OnlyItemKindsGetTheirIndexWritten) {
    // The flag tells whether the object's own index is rewritten. The registry key moves for both
    // groups.
    const std::pair<ScriptKind, bool> kinds[] = {
        {ScriptKind::Note, true},      {ScriptKind::Bar, true},   {ScriptKind::Slice, true},
        {ScriptKind::LayerSlice, true}, {ScriptKind::Harmonic, false}, {ScriptKind::Layer, false},
    };
    for (const auto& [kind, written] : kinds) {
        StandInKind standIn(kind);
        ScriptObjectRegistry registry;
        Owned object = Registered(standIn, registry, 1);
        // Two items inserted at 0 move key 1 to 3. Harmonic and Layer objects are filed under 3 as
        // well but still hold index 1.
        ShiftScriptObjects(registry, nullptr, 0, 2);
        EXPECT_EQ(Keys(registry), std::vector<int32_t>{3}) << ScriptTypeRow(kind).name;
        EXPECT_EQ(IndexOf(object), written ? 3 : 1) << ScriptTypeRow(kind).name;
    }
}

TEST_F(ScriptObjectRegistryTest, BlockMoveTakesItsObjectsAlongAndMakesRoom) {
    StandInKind bars(ScriptKind::Bar);
    ScriptObjectRegistry registry;
    std::vector<Owned> bar;
    for (int32_t index = 0; index < 6; ++index) bar.push_back(Registered(bars, registry, index));
    Registered(bars, registry, 1);  // dead, inside the block
    Owned detached = Registered(bars, registry, 4);
    // Detached by hand while its entry stays under key 4, so the move meets an object whose index
    // must not be written.
    HeadOf(detached.get())->index = kItemNotSet;

    // The destination counts in the finished order: bars 1 and 2 become 3 and 4, and bars 3 and 4
    // close the gap as 1 and 2. Bars 0 and 5 lie outside and stay.
    MoveScriptObjects(registry, nullptr, 1, 3, 2);  // bars 1 and 2 now begin at 3
    const int32_t expected[] = {0, 3, 4, 1, 2, 5};
    for (int32_t index = 0; index < 6; ++index) EXPECT_EQ(IndexOf(bar[index]), expected[index]) << index;
    EXPECT_EQ(IndexOf(detached), kItemNotSet) << "a detached object is never attached again";
    // Key 2 appears twice, for bar 4 and for the detached object that was filed with it. Unlike a
    // shift, the move drops the dead entry it finds in the block.
    EXPECT_EQ(Keys(registry), (std::vector<int32_t>{0, 1, 2, 2, 3, 4, 5})) << "the dead entry of the block is released";
}

TEST_F(ScriptObjectRegistryTest, RangeListFollowsShiftsAndMoves) {
    StandInKind groups(ScriptKind::LayerSliceGroup);
    ScriptObjectRegistry registry;
    RangeObjectList ranges;
    Owned range(PythonObject("class Span(sonabelle.IndexedRange): pass\nmade = Span(None, 2, 5)\n"));
    ASSERT_NE(range, nullptr);
    // Iterators carry a position of their own, so they have to be renumbered along with the range
    // they walk over.
    Owned rangeIterator(NewScriptIterator(range.get(), 4, nullptr, nullptr, RangeOf(range.get())->iterators));
    Owned group(groups.Make(Py_None, 0));
    Owned groupIterator(NewScriptIterator(group.get(), 3, nullptr, nullptr, &groups.iterators));
    ASSERT_TRUE(AddRangeObject(ranges, range.get()));
    {
        Owned dead(groups.Make(Py_None, 0));
        ASSERT_TRUE(AddRangeObject(ranges, dead.get()));
    }
    ASSERT_TRUE(AddRangeObject(ranges, group.get()));

    // Of the range 2 to 5 only items 4 and 5 remain, and they are now 1 and 2. Its iterator at 4
    // follows to 1.
    ShiftScriptObjects(registry, &ranges, 1, -3);  // items 1 to 3 removed
    EXPECT_EQ(RangeOf(range.get())->first, 1);
    EXPECT_EQ(RangeOf(range.get())->last, 2);
    EXPECT_EQ(reinterpret_cast<IteratorScriptObject*>(rangeIterator.get())->position, 1);
    EXPECT_EQ(reinterpret_cast<IteratorScriptObject*>(groupIterator.get())->position, 0);
    EXPECT_EQ(ranges.weakRefs.size(), 2u) << "the dead entry is gone";

    // The group now reports items 1 to 2, exactly the block to be moved. Its iterator stands at 0,
    // in front of the block, yet goes along by the same three places and ends at 3.
    groups.spanFirst = 1;
    groups.spanLast = 2;
    MoveScriptObjects(registry, &ranges, 1, 4, 2);  // items 1 and 2 now begin at 4
    EXPECT_EQ(RangeOf(range.get())->first, 4);
    EXPECT_EQ(RangeOf(range.get())->last, 5);
    EXPECT_EQ(reinterpret_cast<IteratorScriptObject*>(rangeIterator.get())->position, 4);
    EXPECT_EQ(reinterpret_cast<IteratorScriptObject*>(groupIterator.get())->position, 3) << "its span moved with the block";

    // Only the group's entry is left.
    RemoveRangeObject(ranges, range.get());
    EXPECT_EQ(ranges.weakRefs.size(), 1u);
}

// The registries the finaliser below grows.
ScriptObjectRegistry* grownRegistry = nullptr;
// These point at locals of the one test that sets them. Grow uses them unchecked, so they have to
// be set before a script can call it.
RangeObjectList* grownRanges = nullptr;
StandInKind* grownKind = nullptr;
std::vector<Owned>* grownObjects = nullptr;

PyObject* Grow(PyObject*, PyObject*) {
    // Adds 64 notes under key 7 and 64 ranges, enough for the containers to reallocate. A walk
    // still holding a reference or an iterator into them would then be reading freed memory.
    for (int i = 0; i < 64; ++i) {
        Owned note(grownKind->Make(Py_None, 7));
        Owned range(PyObject_CallFunction(reinterpret_cast<PyObject*>(IndexedRangeScriptType()), "Oii", Py_None, 0, 1));
        if (note == nullptr || range == nullptr) return nullptr;
        RegisterScriptObject(*grownRegistry, 7, note.get());
        AddRangeObject(*grownRanges, range.get());
        // The registries hold weak references only; without these strong ones the new objects
        // would die at the end of each pass.
        grownObjects->push_back(std::move(note));
        grownObjects->push_back(std::move(range));
    }
    Py_RETURN_NONE;
}

// The function object keeps a pointer to this definition and does not copy it, so the definition
// has to outlive it.
PyMethodDef growDefinition = {"grow", Grow, METH_NOARGS, nullptr};

// A range subclass whose finaliser makes and registers new objects: the
// walk that releases it last must have finished with the registries.
TEST_F(ScriptObjectRegistryTest, FinaliserThatMakesObjectsRunsAfterTheWalk) {
    StandInKind notes(ScriptKind::Note);
    StandInKind barRanges(ScriptKind::BarRange);
    ScriptObjectRegistry registry;
    RangeObjectList ranges;
    std::vector<Owned> objects;
    grownRegistry = &registry;
    grownRanges = &ranges;
    grownKind = &notes;
    grownObjects = &objects;

    Owned grow(PyCFunction_New(&growDefinition, nullptr));
    Owned globals(PyDict_New());
    PyDict_SetItemString(globals.get(), "grow", grow.get());
    // After this call the raw pointer is the only strong reference to the object. Its class stays
    // in globals, where the count of finalised objects can be read after the object has gone.
    PyObject* fragile = PythonObject("class Fragile(sonabelle.IndexedRange):\n"
                                     "    finalised = 0\n"
                                     "    def __del__(self):\n"
                                     "        Fragile.finalised += 1\n"
                                     "        grow()\n"
                                     "made = Fragile(None, 3, 4)\n",
                                     globals.get());
    ASSERT_NE(fragile, nullptr);

    // Added before the fragile range so that its check comes first in the walk.
    Owned guard(barRanges.MakeRange(Py_None, 0, 1));
    ASSERT_TRUE(AddRangeObject(ranges, guard.get()));
    ASSERT_TRUE(AddRangeObject(ranges, fragile));
    Owned note = Registered(notes, registry, 3);
    // The check of the range before it drops the last reference held
    // outside the walk.
    barRanges.onCheck = [&] { Py_CLEAR(fragile); };

    // Moving item 3 to the front puts it at 0 and pushes items 0 to 2 up by one. The guard's check
    // drops the last outside reference to the fragile range on the way, so the range lives on only
    // through the walk, and its finaliser calls grow() on release.
    MoveScriptObjects(registry, &ranges, 3, 0, 1);
    EXPECT_EQ(fragile, nullptr);
    // Exactly once: the finaliser did run, and no second release took place.
    EXPECT_EQ(EvaluatePython("result = Fragile.finalised", {{"Fragile", PyDict_GetItemString(globals.get(), "Fragile")}}),
              "1");
    EXPECT_EQ(IndexOf(note), 0);
    // The notes made by the finaliser keep key 7, so the move neither lost nor renumbered them.
    EXPECT_EQ(registry.entries.count(7), 64u);
    // 1 + 1 + 64. The finalised range dies only after the walk has passed its entry, so that entry
    // is still there, dead.
    EXPECT_EQ(ranges.weakRefs.size(), 66u) << "the guard, the finalised one's entry and the new ranges";
    EXPECT_EQ(RangeOf(guard.get())->first, 1) << "between the block's new and old places: it follows its items";
    EXPECT_EQ(RangeOf(guard.get())->last, 2);
    // The callback refers to a local of this test, so it is removed before the test ends.
    barRanges.onCheck = nullptr;
    objects.clear();
}

}  // namespace
