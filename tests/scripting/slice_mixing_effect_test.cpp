// Slice mixing with a Python effect function: each source slice goes
// through the interpreter and what the function changed is mixed in.
#include "script_test_runtime.h"

#include <memory>
#include <string>

#include "../support/harmonic_record_builder.h"
#include "document/harmonic_record.h"
#include "document/note_record.h"
#include "document/track_store.h"
#include "editing/slice_mix_steps.h"
#include "editing/slice_mixing.h"
#include "editing/slice_values.h"

namespace {

using namespace script_test;

// Length of each note in analysis frames of 0.01 s, and also the length of the mixed range.
constexpr int32_t kFrames = 12;

// Builds one track with two identical notes for each test. Because the sounds match, any
// difference in the destination after a mix comes from the effect.
class SliceMixEffectTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(EnsureRuntime());
        // The track store is shared by the whole process, so tracks left by an earlier test go
        // first; note indices 0 and 1 below rely on that.
        WVRemoveAllTracks(1, 0);
        ASSERT_EQ(WVAddTrack(0, 1, 0, 1, 1, 0), 0);
        trackStore().current = 0;
        AddNote();  // the destination
        AddNote();  // the source, the same sound
    }

    void TearDown() override {
        WVRemoveAllTracks(1, 0);
        trackStore().current = -1;
    }

    // A note of 0.12 s at 220 Hz whose two harmonics have levels 1000 and 500.
    static void AddNote() {
        ASSERT_TRUE(WVAddNote(0, 0));
        // The note just added is the last one in the array.
        NoteArray& notes = TrackAt(0)->noteArrays[0];
        NoteRecord& note = notes.notes[notes.count - 1];
        note.start = note.firstStart = 0.0f;
        note.end = note.firstEnd = 0.01f * kFrames;
        note.analysis = BuildHarmonicRecord(RecordCurves(Steady(kFrames, 220.0f)).Harmonics(2));
        note.analysisCount = 1;
    }

    // Refers to the live record of note 0, so a test that wants the state before a mix has to copy
    // it first.
    static const HarmonicRecord& Destination() { return *TrackAt(0)->noteArrays[0].notes[0].analysis; }

    // Defines `effect` from the code and mixes the volume of note 1 into
    // note 0 through it; the error left, as "TypeName", in error.
    static int32_t MixThrough(const std::string& code, std::string& error) {
        ScriptLock lock;
        PyObject* globals = PyDict_New();
        PyDict_SetItemString(globals, "__builtins__", PyEval_GetBuiltins());
        PyObject* ran = PyRun_String(code.c_str(), Py_file_input, globals, globals);
        EXPECT_NE(ran, nullptr);
        Py_XDECREF(ran);
        // Passes only the volume to the effect. The function is borrowed from globals, which
        // therefore must not be released until the mix has returned.
        const int32_t status = MixNoteSlices(0, 0, 0, kFrames, nullptr, 0, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1, 0, kFrames,
                                             nullptr, kSliceVolume, 0, PyDict_GetItemString(globals, "effect"),
                                             nullptr, 0, -1, 0, 0, nullptr);
        if (PyObject* raised = PyErr_Occurred()) {
            // The name is copied before PyErr_Clear, which may drop the last reference to the
            // type. When nothing was raised, error keeps what the caller put there.
            error = reinterpret_cast<PyTypeObject*>(raised)->tp_name;
            PyErr_Clear();
        }
        Py_DECREF(globals);
        return status;
    }
};

TEST_F(SliceMixEffectTest, EffectHalvingEverySliceHalvesTheMixedLevel) {
    std::string error;
    ASSERT_EQ(MixThrough("def effect(context, slice, time):\n"
                         "    slice.volume.amplitude = slice.volume.amplitude / 2\n",
                         error),
              kMixDone)
        << error;
    for (int32_t d = 0; d < kFrames; ++d) {
        // The source level 1000 becomes 500 and takes the place of the destination's own 1000; it
        // is not added to it. The second harmonic goes from 500 to 250 in the same way.
        EXPECT_EQ(LayerAmplitude(Destination(), 0, 0, d), 500) << d;
        EXPECT_EQ(LayerAmplitude(Destination(), 1, 0, d), 250) << d;
    }
}

// The exception comes only once time passes 0.05 in a note of 0.12 s, so earlier slices have
// already been halved. An unchanged destination shows that a mix broken off midway leaves no
// partial result.
TEST_F(SliceMixEffectTest, EffectRaisingEndsTheMixWithItsExceptionAndNothingChanged) {
    const std::unique_ptr<HarmonicRecord> before = DuplicateNote(&Destination(), false, false);
    std::string error;
    EXPECT_EQ(MixThrough("def effect(context, slice, time):\n"
                         "    slice.volume.amplitude = slice.volume.amplitude / 2\n"
                         "    if time > 0.05:\n"
                         "        raise ValueError('enough')\n",
                         error),
              kMixEffectFailed);
    EXPECT_EQ(error, "ValueError");
    // Compares the record with the copy made before the mix, not just its levels.
    ExpectSameRecord(*before, Destination());
}

}  // namespace
