// The loops below a slice range: HarmonicGroup over a range's included
// harmonics, LayerGroup over a harmonic's layers and LayerSliceGroup over a
// layer's frames. What each loop yields with its progress, how it follows a
// note that the loop body changes, and the errors of groups whose owner has
// gone.

#include "script_slice_fixture.h"

#include "document/note_record.h"
#include "scripting/script_iterator.h"
#include "scripting/script_module.h"
#include "shell/script_error_texts.h"

namespace {

using namespace script_test;

using HarmonicGroupsTest = SliceScriptTest;

std::string Support(const std::string& body) { return WithSupportSuffix(body); }

// `error(f)`: the text of the RuntimeError that f raises.
const std::string kError = "def error(f):\n  try:\n    f()\n  except RuntimeError as e:\n    return str(e)\n";

TEST_F(HarmonicGroupsTest, LoopsYieldTheirItemsWithProgress) {
    const struct {
        const char* what;
        const char* code;
        const char* answer;
    } cases[] = {
        {"the mask leaves harmonics 2 and 4 of four",
         "r = n.slices\nsonabelle.Harmonic(r, 3)\nr.exclude_harmonics([1, 3])\ng = r.harmonics\n"
         "result = (len(g), [(h.multiple, h.progress) for h in g])",
         "(2, [(2, 0.0), (4, 0.5)])"},
        {"no included harmonic", "r = n.slices\nr.exclude_harmonics([1, 2, 3])\nresult = (len(r.harmonics), list(r.harmonics))",
         "(0, [])"},
        {"three layers", "h = n.slices.harmonic(1)\nsonabelle.Layer(h, 2)\nresult = (len(h.layers), "
         "[(l.number, l.progress) for l in h.layers])",
         "(3, [(1, 0.0), (2, 0.3333333333333333), (3, 0.6666666666666666)])"},
        {"a harmonic without layers",
         "sonabelle.Harmonic(n.slices, 4)\nh = n.slices.harmonic(4)\nresult = (h.number_of_layers, len(h.layers), "
         "list(h.layers))",
         "(0, 0, [])"},
        {"slices 2 to 5", "l = sonabelle.SliceRange(n, 1, 4).harmonic(1).layer(2)\n"
         "result = (len(l.slices), [(s.position, s.progress) for s in l.slices])",
         "(4, [(2, 0.0), (3, 0.25), (4, 0.5), (5, 0.75)])"},
        {"a range from the first slice", "l = sonabelle.SliceRange(n, 0, 1).harmonic(1).layer(1)\n"
         "result = [s.position for s in l.slices]",
         "[1, 2]"},
        {"the empty range", "l = sonabelle.SliceRange(n, -1, -2).harmonic(1).layer(1)\n"
         "result = (len(l.slices), list(l.slices))",
         "(0, [])"},
    };
    for (const auto& test : cases) EXPECT_EQ(Run(test.code), test.answer) << test.what;
}

TEST_F(HarmonicGroupsTest, ARunningLoopFollowsWhatItsBodyChanges) {
    const struct {
        const char* what;
        const char* code;
        const char* answer;
    } cases[] = {
        // Two frames inserted before the loop's position: the loop goes on
        // with the frames it had not reached, now two further on, and ends
        // at the range's moved end.
        {"frames inserted before the position",
         "l = sonabelle.SliceRange(n, 2, 5).harmonic(1).layer(1)\nseen = []\n"
         "for s in l.slices:\n  seen.append(s.position)\n"
         "  if len(seen) == 2:\n    n.insert_slices(2 * n.slice_duration, at=n.slice_duration)\nresult = seen",
         "[3, 4, 7, 8]"},
        {"a layer named inside the loop",
         "h = n.slices.harmonic(1)\nseen = []\nfor l in h.layers:\n  seen.append(l.number)\n"
         "  if l.number == 2:\n    sonabelle.Layer(h, 2)\nresult = seen",
         "[1, 2, 3]"},
        {"the next harmonic excluded inside the loop",
         "r = n.slices\nseen = []\nfor h in r.harmonics:\n  seen.append(h.multiple)\n"
         "  if h.multiple == 1:\n    r.exclude_harmonics([2])\nresult = seen",
         "[1, 3]"},
    };
    for (const auto& test : cases) EXPECT_EQ(Run(test.code), test.answer) << test.what;
}

TEST_F(HarmonicGroupsTest, GroupsWhoseOwnerHasGoneRaiseTheOwnersError) {
    const struct {
        const char* code;
        std::string answer;
    } cases[] = {
        {"sonabelle.HarmonicGroup(n)", "TypeError: HarmonicGroup() argument 1 must be sonabelle.SliceRange, not sonabelle.Note"},
        {"sonabelle.LayerSliceGroup(n.slices.harmonic(1))",
         "TypeError: LayerSliceGroup() argument 1 must be sonabelle.Layer, not sonabelle.Harmonic"},
        {"g = n.slices.harmonics\ng.__init__(n.slices)",
         "TypeError: Calling __init__() manually on a HarmonicGroup is not supported"},
        {"g = n.slices.harmonic(1).layers\ng.__init__(n.slices.harmonic(1))",
         "TypeError: Calling __init__() manually on a LayerGroup is not supported"},
        {"g = sonabelle.LayerSliceGroup.__new__(sonabelle.LayerSliceGroup)\nlen(g)",
         "RuntimeError: " + Support("LayerSliceGroup not found")},
        {"class Mine(sonabelle.LayerGroup): pass", "TypeError: type 'sonabelle.LayerGroup' is not an acceptable base type"},
        {"import weakref\ng = n.slices.harmonics\nresult = (weakref.ref(g)() is g, type(g).__doc__, hasattr(g, '__dict__'))",
         "(True, None, False)"},
    };
    for (const auto& test : cases) EXPECT_EQ(Run(test.code), test.answer) << test.code;

    // A harmonic named past the note's harmonics and left silent is taken
    // back when the access ends: its group and the harmonic itself no longer
    // resolve.
    ASSERT_EQ(Run("h = sonabelle.Harmonic(n.slices, 4)\nsonabelle.kept = (h, h.layers)"), "");
    EXPECT_EQ(Run(kError + "h, g = sonabelle.kept\nresult = (error(lambda: len(g)), error(lambda: iter(g)), "
                           "error(lambda: sonabelle.LayerGroup(h)))"),
              "(" + std::string("'") + Support("LayerGroup is from a missing Harmonic (2)") + "', '" +
                  Support("LayerGroup is from a missing Harmonic (2)") + "', '" + Support("Harmonic not found (2)") +
                  "')");

    // After the note is deleted, length and the next step of a running loop
    // name the group.
    EXPECT_EQ(Run(kError + "gs = [n.slices.harmonics, n.slices.harmonic(1).layers, "
                           "n.slices.harmonic(1).layer(1).slices]\nits = [iter(g) for g in gs]\n"
                           "for it in its:\n  next(it)\nn.delete()\n"
                           "result = [(error(lambda: len(g)), error(lambda: next(it))) for g, it in zip(gs, its)]"),
              "[('HarmonicGroup is from a missing Note - has it been deleted?', 'HarmonicGroup is from a missing Note - "
              "has it been deleted?'), ('LayerGroup is from a missing Note - has it been deleted?', 'LayerGroup is from "
              "a missing Note - has it been deleted?'), ('LayerSliceGroup is from a missing Note - has it been "
              "deleted?', 'LayerSliceGroup is from a missing Note - has it been deleted?')]");
}

// A note cannot lose its harmonic record through a script; a group made
// before that happens still refuses every use rather than read a record
// that is not there.
TEST_F(HarmonicGroupsTest, AGroupOfANoteThatLostItsHarmonicDataRefusesEveryUse) {
    ASSERT_EQ(Run("sonabelle.kept = n.slices.harmonics"), "");
    WVFreeNoteHarmonics(Notes(second_).notes[1], 0);
    const std::string error = "RuntimeError: " + Support("HarmonicGroup is from a Note that contains invalid slice data");
    EXPECT_EQ(Run("iter(sonabelle.kept)"), error);
    EXPECT_EQ(Run("len(sonabelle.kept)"), error);
}

TEST_F(HarmonicGroupsTest, AnIteratorWithANegativePositionMakesNoItem) {
    ASSERT_EQ(Run("sonabelle.kept = iter(n.slices.harmonic(1).layer(1).slices)"), "");
    ScriptLock lock;
    PyObject* kept = PyObject_GetAttrString(ScriptModuleObject(), "kept");
    ASSERT_NE(kept, nullptr);
    auto* iterator = reinterpret_cast<IteratorScriptObject*>(kept);
    EXPECT_EQ(iterator->makeItem(iterator->source, -1), nullptr);
    EXPECT_EQ(PendingErrorText(), "RuntimeError: " + Support("Invalid iterator"));
    Py_DECREF(kept);
}

}  // namespace
