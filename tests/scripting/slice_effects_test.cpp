// A script's effect function receives each source slice of a mix as plain
// companion objects and changes them in place; what it changed is read back
// from the objects that were handed over.
#include "script_test_runtime.h"

#include <cmath>
#include <ostream>
#include <string>

#include "editing/scripting_hooks.h"
#include "editing/slice_values.h"
#include "scripting/slice_effects.h"

namespace {

using namespace script_test;

// What one call of an effect gave: whether it succeeded, the error it left
// as "TypeName: message", the values read back and the repr of the global
// `seen` when the effect set it.
struct EffectRun {
    bool succeeded = false;
    // Stays empty when no exception was left, so a failed check that prints it shows at once
    // whether Python reported anything.
    std::string error;
    // Filled after a failed call as well, so a check may look at it whether or not the effect
    // succeeded.
    SliceValues values;
    std::string seen;
};

// A slice at 200 Hz (formant 180 Hz), level 16383.5, pan 0 and three
// harmonics at 200, 400 and 600 Hz with amplitudes 3276.7, 6553.4 and
// 9830.1.
SliceValues ThreeHarmonicSlice() {
    SliceValues values;
    values.fundamental = 200.0f;
    values.formantPitch = 180.0f;
    values.level = 16383.5f;
    values.harmonicCount = 3;
    // The amplitudes are tenths of 32767, so a script sees 0.1, 0.2 and 0.3: j = 2 gives 600 Hz
    // and 9830.1, and 9830.1 / 32767 = 0.3. The level 16383.5 is half of 32767 and shows as 0.5.
    for (int32_t j = 0; j < 3; ++j) values.harmonics[j] = {200.0f * (j + 1), 3276.7f * (j + 1)};
    return values;
}

// Takes the pending Python exception and clears it, so later Python calls start without one. The
// caller must hold the interpreter lock. With nothing pending it returns an empty string.
std::string TakeError() {
    if (!PyErr_Occurred()) return "";
    PyObject *type, *value, *traceback;
    PyErr_Fetch(&type, &value, &traceback);
    // An exception raised from C may still be a type with a bare message or no value at all.
    // Normalizing turns it into a real instance, so that str() of it gives the message.
    PyErr_NormalizeException(&type, &value, &traceback);
    PyObject* text = PyObject_Str(value);
    // Copies the characters while text is alive, because the UTF-8 buffer belongs to that Python
    // string.
    std::string error = std::string(reinterpret_cast<PyTypeObject*>(type)->tp_name) + ": " + PyUnicode_AsUTF8(text);
    Py_XDECREF(text);
    // PyErr_Fetch handed over all three references. The traceback is null for an error raised
    // outside any Python frame, hence the null-tolerant release.
    Py_XDECREF(type);
    Py_XDECREF(value);
    Py_XDECREF(traceback);
    return error;
}

// Runs code that defines `effect` (and may change the module; the two slice
// classes are put back afterwards), then hands it the slice through the
// editing layer's hook with context "source" and time 0.25.
EffectRun RunEffect(const std::string& code, uint8_t components, SliceValues values = ThreeHarmonicSlice()) {
    // Stays in scope until the return, so it covers each Python call below, including the releases
    // at the end.
    ScriptLock lock;
    PyObject* module = ScriptModuleObject();
    // These are owned references. They keep both classes alive even when the code rebinds the
    // module's attributes, so they can be put back after the call.
    PyObject* harmonicClass = PyObject_GetAttrString(module, "SimpleHarmonic");
    PyObject* sliceClass = PyObject_GetAttrString(module, "SimpleSlice");
    PyObject* globals = PyDict_New();
    // Gives the code names such as round and float. PyEval_GetBuiltins returns a borrowed
    // reference and the dict takes its own, so nothing is released here.
    PyDict_SetItemString(globals, "__builtins__", PyEval_GetBuiltins());
    PyDict_SetItemString(globals, "sonabelle", module);
    EffectRun run;
    // The same dict serves as globals and locals, so top-level definitions such as effect land
    // where they are looked up below, and a "global seen" inside the effect writes there too.
    PyObject* ran = PyRun_String(code.c_str(), Py_file_input, globals, globals);
    EXPECT_NE(ran, nullptr) << TakeError();
    Py_XDECREF(ran);
    PyObject* context = PyUnicode_FromString("source");
    // The hook works on this function's own copy of the slice, which is why the result has to be
    // carried out in run. The effect is looked up only now, after the code has run, so a later
    // rebinding such as "effect = 5" is what gets passed. The reference is borrowed and globals
    // keeps it alive.
    run.succeeded = editing::scriptingHooks().CallSliceEffect(values, PyDict_GetItemString(globals, "effect"), context,
                                                              components, 0.25);
    // Has to come before the Python calls that follow: repr must not run with an exception
    // pending, and a dict lookup by string may swallow the one the effect left.
    run.error = TakeError();
    run.values = values;
    // Borrowed from globals, so it is not released here and must be read before globals goes. If
    // the effect never set it, run.seen stays empty.
    if (PyObject* seen = PyDict_GetItemString(globals, "seen")) {
        PyObject* text = PyObject_Repr(seen);
        run.seen = PyUnicode_AsUTF8(text);
        Py_DECREF(text);
    }
    // The module object outlives this call. Without this, a case that sets SimpleHarmonic to None
    // would break the tests that run after it.
    PyObject_SetAttrString(module, "SimpleHarmonic", harmonicClass);
    PyObject_SetAttrString(module, "SimpleSlice", sliceClass);
    Py_DECREF(context);
    Py_DECREF(globals);
    Py_DECREF(harmonicClass);
    Py_DECREF(sliceClass);
    return run;
}

// Makes sure the interpreter runs before each test. The fatal assertion in SetUp keeps a test body
// from touching Python when it could not be started.
class SliceEffectTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(EnsureRuntime()); }
};

TEST_F(SliceEffectTest, TheEffectSeesTheSliceAndItsChangesAreReadBack) {
    SliceValues values = ThreeHarmonicSlice();
    // Full negative pan: the script is to see it as angle -45 at distance 1.
    values.pan = -32767.0f;
    const EffectRun run = RunEffect(
        "def effect(context, slice, time):\n"
        "    global seen\n"
        "    h = slice.harmonics\n"
        "    seen = (context, time, slice.pitch.frequency, slice.formant_pitch.frequency,\n"
        "            round(slice.volume.amplitude, 6), slice.panning.angle, slice.panning.distance,\n"
        "            [(x.pitch.frequency, round(x.volume.amplitude, 6)) for x in h])\n"
        "    slice.pitch.frequency = 300\n"
        "    slice.formant_pitch = sonabelle.frequency(250)\n"
        "    slice.volume.amplitude = 0.25\n"
        "    slice.panning.angle = 22.5\n"
        "    h[0].pitch.frequency = 330\n"
        "    h[2].volume.amplitude = 1.0\n",
        kAllSliceComponents, values);

    ASSERT_TRUE(run.succeeded) << run.error;
    // Compared as repr text, so the script rounds amplitudes to six digits; otherwise
    // single-precision noise would show up as extra digits.
    EXPECT_EQ(run.seen,
              "('source', 0.25, 200.0, 180.0, 0.5, -45.0, 1.0,"
              " [(200.0, 0.1), (400.0, 0.2), (600.0, 0.3)])");
    EXPECT_FLOAT_EQ(run.values.fundamental, 300.0f);
    EXPECT_FLOAT_EQ(run.values.formantPitch, 250.0f);
    EXPECT_FLOAT_EQ(run.values.level, 32767.0f * 0.25f);
    // The angle is not scaled linearly: 22.5 is half of 45, yet the pan is about 0.707 of 32767
    // and not half of it. This fits 32767 * sin(2 * angle), as does -45 for -32767.
    EXPECT_FLOAT_EQ(run.values.pan, 23170.0f);
    EXPECT_FLOAT_EQ(run.values.harmonics[0].frequency, 330.0f);
    // The script left this amplitude alone, so it checks that the trip to 0.2 and back to 6553.4
    // loses nothing that matters.
    EXPECT_FLOAT_EQ(run.values.harmonics[1].amplitude, 6553.4f);
    EXPECT_FLOAT_EQ(run.values.harmonics[2].amplitude, 32767.0f);
}

// --- What the effect may do, one row each -------------------------------------

struct EffectCase {
    // Also becomes the last part of the test's name, so it must be unique and hold only letters,
    // digits or underscores.
    const char* name;
    // Selects which parts of the slice the effect is given; parts left out appear to it as None.
    uint8_t components;
    // Follows the def line directly, so each line of the function needs its indentation. An
    // unindented line ends the function and runs at module level before the effect is called,
    // which some rows use to replace a class or the effect itself.
    const char* body;  // of effect(context, slice, time)
    // A plain function pointer, so the lambdas in the table cannot capture. It returns void
    // because ASSERT macros need that.
    void (*check)(const EffectRun&);

    // Found by googletest through the argument's type; without it a failing row would be printed
    // as the raw bytes of the struct.
    friend void PrintTo(const EffectCase& effectCase, std::ostream* out) { *out << effectCase.name; }
};

class SliceEffectCaseTest : public SliceEffectTest, public ::testing::WithParamInterface<EffectCase> {};

TEST_P(SliceEffectCaseTest, Holds) {
    GetParam().check(RunEffect(std::string("def effect(context, slice, time):\n") + GetParam().body,
                               GetParam().components));
}

// The function given last names each test after its row, so a single row can be picked with a test
// filter.
INSTANTIATE_TEST_SUITE_P(
    Effects, SliceEffectCaseTest,
    ::testing::Values(
        EffectCase{"DeletedHarmonicsLowerTheCount", kAllSliceComponents,
                   "    del slice.harmonics[1:]\n",
                   [](const EffectRun& run) {
                       ASSERT_TRUE(run.succeeded) << run.error;
                       EXPECT_EQ(run.values.harmonicCount, 1);
                   }},
        EffectCase{"AppendedHarmonicsAreIgnored", kAllSliceComponents,
                   "    slice.harmonics.append(sonabelle.SimpleHarmonic(None, sonabelle.amplitude(1.0)))\n",
                   [](const EffectRun& run) {
                       ASSERT_TRUE(run.succeeded) << run.error;
                       // The list has four entries by then, but the count can only fall. The added
                       // harmonic's missing pitch causes no error either.
                       EXPECT_EQ(run.values.harmonicCount, 3);
                   }},
        EffectCase{"AReplacedHarmonicHasNoEffect", kAllSliceComponents,
                   "    slice.harmonics[0] = sonabelle.SimpleHarmonic(sonabelle.frequency(999),"
                   " sonabelle.amplitude(1.0))\n",
                   [](const EffectRun& run) {
                       ASSERT_TRUE(run.succeeded) << run.error;
                       // The new object sits in the list, but values are read from the harmonic
                       // created before the call, which still holds 200 Hz and 3276.7.
                       EXPECT_FLOAT_EQ(run.values.harmonics[0].frequency, 200.0f);
                       EXPECT_FLOAT_EQ(run.values.harmonics[0].amplitude, 3276.7f);
                   }},
        EffectCase{"PitchSetToNoneKeepsTheFundamental", kAllSliceComponents,
                   "    slice.pitch = None\n"
                   "    slice.harmonics[1].pitch = None\n",
                   [](const EffectRun& run) {
                       ASSERT_TRUE(run.succeeded) << run.error;
                       // None means "no change" for the slice and for a single harmonic, and is
                       // not an error.
                       EXPECT_FLOAT_EQ(run.values.fundamental, 200.0f);
                       EXPECT_FLOAT_EQ(run.values.harmonics[1].frequency, 400.0f);
                   }},
        EffectCase{"VolumeOnlySeesAndChangesOnlyTheVolume", kSliceVolume,
                   "    global seen\n"
                   "    seen = (slice.pitch, slice.formant_pitch, slice.panning, slice.harmonics)\n"
                   "    slice.volume.amplitude = 0.75\n"
                   "    slice.pitch = sonabelle.frequency(999)\n",
                   [](const EffectRun& run) {
                       ASSERT_TRUE(run.succeeded) << run.error;
                       EXPECT_EQ(run.seen, "(None, None, None, None)");
                       EXPECT_FLOAT_EQ(run.values.level, 32767.0f * 0.75f);
                       // The mask also governs reading back: a pitch the effect puts into a part
                       // it was not given is dropped.
                       EXPECT_FLOAT_EQ(run.values.fundamental, 200.0f);
                       EXPECT_EQ(run.values.harmonicCount, 3);
                   }},
        EffectCase{"APanningWithoutDistanceFails", kAllSliceComponents,
                   "    class Angle:\n"
                   "        angle = 10.0\n"
                   "    slice.panning = Angle()\n",
                   [](const EffectRun& run) {
                       EXPECT_FALSE(run.succeeded);
                       // Only the start is compared (rfind from position 0 finds nothing but a
                       // prefix), since Python words the rest of the message.
                       EXPECT_EQ(run.error.rfind("AttributeError", 0), 0u) << run.error;
                   }},
        EffectCase{"ValuesThatAreNotNumbersAreIgnoredAndNegativeVolumesCountAsZero", kAllSliceComponents,
                   "    slice.pitch.frequency = float('nan')\n"
                   "    slice.formant_pitch.frequency = float('inf')\n"
                   "    slice.volume.amplitude = -0.5\n"
                   "    slice.panning.angle = float('nan')\n"
                   "    slice.harmonics[0].volume.amplitude = float('nan')\n"
                   "    slice.harmonics[1].volume.amplitude = -1.0\n",
                   [](const EffectRun& run) {
                       ASSERT_TRUE(run.succeeded) << run.error;
                       EXPECT_FLOAT_EQ(run.values.fundamental, 200.0f);
                       EXPECT_FLOAT_EQ(run.values.formantPitch, 180.0f);
                       // Negative amplitudes are clamped to exactly zero, while NaN and infinity
                       // leave the earlier value in place, as the formant's 180 Hz shows.
                       EXPECT_EQ(run.values.level, 0.0f);
                       EXPECT_EQ(run.values.pan, 0.0f);
                       EXPECT_FLOAT_EQ(run.values.harmonics[0].amplitude, 3276.7f);
                       EXPECT_EQ(run.values.harmonics[1].amplitude, 0.0f);
                   }},
        EffectCase{"AHarmonicThatCannotBeMade", kAllSliceComponents,
                   "    pass\n"
                   "sonabelle.SimpleHarmonic = None\n",
                   [](const EffectRun& run) {
                       EXPECT_FALSE(run.succeeded);
                       // The number tells the stage that failed: 1 for making a harmonic, 2 for
                       // making the slice, 3 for calling the effect.
                       EXPECT_EQ(run.error, "RuntimeError: effect function could not be called (1)");
                   }},
        EffectCase{"ASliceThatCannotBeMade", kSliceVolume,
                   "    pass\n"
                   "def refuse(*arguments):\n"
                   "    raise TypeError('no slice')\n"
                   "sonabelle.SimpleSlice = refuse\n",
                   [](const EffectRun& run) {
                       EXPECT_FALSE(run.succeeded);
                       // The TypeError raised by refuse is replaced by the general error. With
                       // only the volume selected, no harmonic has to be made first, so stage 2 is
                       // reached.
                       EXPECT_EQ(run.error, "RuntimeError: effect function could not be called (2)");
                   }},
        EffectCase{"AnEffectThatCannotBeCalled", kSliceVolume,
                   "    pass\n"
                   "effect = 5\n",
                   [](const EffectRun& run) {
                       EXPECT_FALSE(run.succeeded);
                       EXPECT_EQ(run.error, "RuntimeError: effect function could not be called (3)");
                   }},
        EffectCase{"TheEffectsOwnExceptionStays", kSliceVolume,
                   "    raise ValueError('from the effect')\n",
                   [](const EffectRun& run) {
                       EXPECT_FALSE(run.succeeded);
                       // Once the effect itself is running, its exception reaches the caller
                       // unchanged instead of becoming the general RuntimeError.
                       EXPECT_EQ(run.error, "ValueError: from the effect");
                   }}),
    [](const ::testing::TestParamInfo<EffectCase>& info) { return std::string(info.param.name); });

}  // namespace
