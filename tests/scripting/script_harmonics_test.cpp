// The script types Harmonic, Layer and LayerSlice: making and finding their
// items again (creating those named past what exists), the reads and edits
// of the family on one note, the phases of a frame, renumbering by the
// note's frame edits, and copying a harmonic with its undo.

#include "script_slice_fixture.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "document/level_helpers.h"
#include "document/note_accessors.h"
#include "document/track_timing.h"
#include "document/undo_store.h"
#include "editing/note_edit_scope.h"
#include "notes/note_split.h"
#include "scripting/script_harmonics.h"

namespace {

using namespace script_test;

// Adds direct reach into the stored frequencies to the slice fixture, so a test can prepare cells
// without a script and compare them one by one afterwards.
class HarmonicsTest : public SliceScriptTest {
protected:
    // Frequencies lie layer after layer, each layer holding one value per frame: with 8 frames,
    // layer 1 at frame 3 is index 1 * 8 + 3 = 11. All indexes count from zero, while the numbers
    // scripts pass to harmonic(), layer() and slice() count from one. Nothing is checked here, so
    // the cell must exist.
    static float& Frequency(HarmonicRecord& record, int32_t h, int32_t layer, int32_t frame) {
        return record.harmonics[h]->frequencies[layer * HarmonicFrameCount(record) + frame];
    }
};

TEST_F(HarmonicsTest, MakingResolvingAndReadingRaiseTheirErrors) {
    const std::string layer = "l = n.slices.harmonic(2).layer(1)\n";
    // Each answer is either the text of the script's result or the raised error as "Type:
    // message". The cases run one after another on the same notes, so each has to leave them as it
    // found them for the next.
    const struct {
        const char* code;
        std::string answer;
    } cases[] = {
        {"h = n.slices.harmonic(2)\nresult = (h.multiple, h.number_of_layers, h.layer(number=2).number, "
         "h.layer(1).slice(position=3).position)",
         "(2, 2, 2, 3)"},
        {"sonabelle.Harmonic(n.slices, 48)", "RuntimeError: Harmonic multiple must not be greater than 48"},
        {"sonabelle.Layer(n.slices.harmonic(1), 254)", "RuntimeError: Harmonic layer must not be greater than 254"},
        {"sonabelle.Layer(n.slices, 0)", "TypeError: Layer() argument 1 must be sonabelle.Harmonic, not sonabelle.SliceRange"},
        {"n.slices.harmonic(1).layer(0)", "ValueError: 'number' must be at least 1"},
        {"n.slices.harmonic(1).layer(1).slice(0)", "ValueError: 'position' must be at least 1"},
        {"n.slices.harmonic(1).layer(1).slice(-1)", "OverflowError: signed integer is greater than maximum"},
        {"h = n.slices.harmonic(1)\nh.__init__(n.slices, 0)",
         "TypeError: Calling __init__() manually on a Harmonic is not supported"},
        {"l = n.slices.harmonic(1).layer(1)\nl.__init__(l.__class__, 0)",
         "TypeError: Calling __init__() manually on a Layer is not supported"},
        {"s = n.slices.harmonic(1).layer(1).slice(1)\ns.__init__(None, 0)",
         "TypeError: Calling __init__() manually on a LayerSlice is not supported"},
        {"n.slices.harmonic(1).progress", "RuntimeError: Progress of Harmonic through a loop not available"},
        {"n.slices.harmonic(1).layer(1).progress", "RuntimeError: Progress of Layer through a loop not available"},
        {"n.slices.harmonic(1).layer(1).slice(1).progress",
         "RuntimeError: Progress of LayerSlice through a loop not available"},
        {"result = sonabelle.Harmonic(n.slices, 0, 0.25).progress", "0.25"},
        // A frame named far past the end would allocate without bound.
        {"sonabelle.LayerSlice(n.slices.harmonic(1).layer(1), 10**9)",
         "RuntimeError: Notes cannot be longer than 30 seconds"},
        {"n.slices.harmonic(1).copy_to(m, 1e6)", "RuntimeError: Notes cannot be longer than 30 seconds"},
        {"n.slices.harmonic(1).layers", "TypeError: cannot create 'sonabelle.LayerGroup' instances"},
        {"n.slices.harmonic(1)._adjust_midi_number(1, True)", "RuntimeError: pitch could not be adjusted"},
        {"n.slices.harmonic(1)._adjust_midi_number('a')",
         "TypeError: pitch can only be adjusted by a number of semitones"},
        {"n.slices.harmonic(1)._adjust_midi_number(float('nan'))", "ValueError: 'semitones' must be a finite number"},
        {"n.slices.harmonic(1).layer(1)._adjust_db(float('-inf'))", "ValueError: 'decibels' must be a finite number"},
        {"n.slices.harmonic(1).layer(1)._adjust_db('1')",
         "TypeError: Volume can only be adjusted by a number of decibels"},
        {"n.slices.harmonic(1).volume = sonabelle.amplitude(float('nan'))",
         "ValueError: 'amplitude' must be a finite number"},
        {"del n.slices.harmonic(1).volume", "AttributeError: A Harmonic's volume cannot be deleted"},
        {"n.slices.harmonic(1).layer(1).pitch = 3", "TypeError: A Layer's pitch must be set to a pitch object"},
        {"n.slices.harmonic(1).layer(1).slice(1).volume = 3",
         "TypeError: A LayerSlice's volume must be set to a volume object"},
        {"n.slices.harmonic(1).layer(1).slice(1)._get_phase(0)",
         "TypeError: 'channel' must be CHANNEL_LEFT or CHANNEL_RIGHT"},
        {"n.slices.harmonic(1).layer(1).slice(1)._set_phase(sonabelle.CHANNEL_RIGHT, float('inf'))",
         "ValueError: 'degrees' must be a finite number"},
        {"h = n.slices.harmonic(1)\nresult = (h.pitch is h.pitch, h.layer(1).slice(1).phase is not None)",
         "(True, True)"},
    };
    // Taken once ahead of the whole table: growth or a half-made edit left behind by any single
    // case shows up in the comparison after the loop.
    const Images before = Snapshot();
    for (const auto& test : cases) EXPECT_EQ(Run(test.code), test.answer) << test.code;
    EXPECT_TRUE(Records(Snapshot()) == Records(before)) << "the refusals changed nothing";

    // This deletes the note for real, so it has to come after the comparison above. The script
    // object outlives its note and must notice that at its next use.
    EXPECT_EQ(Run("s = n.slices.harmonic(1).layer(1).slice(1)\nn.delete()\ns.position"),
              "RuntimeError: LayerSlice is from a missing Note - has it been deleted?");
    // The bound method is fetched while the note still exists, so the check has to happen when the
    // method is called, not only when it is looked up on the object.
    EXPECT_EQ(Run("h = sonabelle.Note(rip, 0).slices.harmonic(1)\nread = h._internal_volume\n"
                  "sonabelle.Note(rip, 0).delete()\nread()"),
              "RuntimeError: Harmonic is from a missing Note - has it been deleted?");
    // The resolvers are called straight from C++ here, outside Run, so the test takes the
    // interpreter lock itself.
    ScriptLock lock;
    EXPECT_FALSE(ResolveHarmonicObject(Py_None, "Layer"));
    EXPECT_FALSE(ResolveLayerSliceObject(Py_None));
    // A Python error left pending would surface in some later, unrelated call into the
    // interpreter.
    PyErr_Clear();
}

TEST_F(HarmonicsTest, NamingWhatDoesNotExistCreatesItUntilTheAccessEndsUnlessItGotALevel) {
    const Images before = Snapshot();
    // Copies, not references: the record is edited in place, and a reference would compare the
    // blocks with themselves.
    const std::vector<uint16_t> amplitudes = Record(1).amplitudeBlock;
    const std::vector<float> frequencies = Record(1).frequencyBlock;
    // The type constructors count from zero: Harmonic(n.slices, 5) is the sixth harmonic, Layer(h,
    // 3) has number 4 and LayerSlice(l, 10) has position 11, which lengthens the note from 8 to 11
    // frames while the script runs. An index of -1 answers position 1.
    const struct {
        const char* code;
        const char* answer;
    } namings[] = {
        {"result = (sonabelle.Harmonic(n.slices, 5).number_of_layers, n.slices.harmonic(6).multiple)", "(1, 6)"},
        {"l = sonabelle.Layer(n.slices.harmonic(1), 3)\nresult = (l.number, n.slices.harmonic(1).number_of_layers)",
         "(4, 4)"},
        {"l = n.slices.harmonic(1).layer(1)\nresult = (sonabelle.LayerSlice(l, 10).position, n.number_of_slices, "
         "sonabelle.LayerSlice(l, -1).position)",
         "(11, 11, 1)"},
    };
    for (const auto& naming : namings) {
        // The script sees the grown note in its own result; by the time Run returns its access has
        // ended, and the checks below look at what is left.
        EXPECT_EQ(Run(naming.code), naming.answer) << naming.code;
        // Silent growth is taken back (the layer counts past the harmonic
        // count are the settling's own).
        EXPECT_EQ(Record(1).harmonicCount, 3) << naming.code;
        EXPECT_EQ(HarmonicFrameCount(Record(1)), 8) << naming.code;
        EXPECT_EQ(Record(1).layerCounts[0], 2) << naming.code;
        EXPECT_EQ(Record(1).amplitudeBlock, amplitudes) << naming.code;
        EXPECT_EQ(Record(1).frequencyBlock, frequencies) << naming.code;
    }

    const Images beforeLevel = Snapshot();
    // This names harmonic 6 and its third layer, neither of which exists yet. The level is what
    // makes the growth stay.
    EXPECT_EQ(Run("sonabelle.Harmonic(n.slices, 5).layer(3).volume = sonabelle.amplitude(0.1)"), "");
    // Harmonics have no gaps in their numbering, so keeping the sixth also keeps the empty fourth
    // and fifth.
    EXPECT_EQ(Record(1).harmonicCount, 6);
    // The settling folds the silent layers before the levelled one away.
    EXPECT_EQ(Record(1).layerCounts[5], 1);
    // The level was given to layer 3 but is found at layer index 0, because the two silent layers
    // in front are gone. The value is 0.1 * 32767 = 3276.7, cut to 3276.
    EXPECT_EQ(Amplitude(Record(1), 5, 0, 0), 3276) << "0.1 of full level, cut to an integer";
    ExpectUndoAndRedo(beforeLevel, {second_}, "a named harmonic given a level");
}

TEST_F(HarmonicsTest, TheFamilyReadsAndEditsItsHarmonicLayerOrFrame) {
    // A reference to the live record: reads through it after a Run show what that script wrote.
    const HarmonicRecord& record = Record(1);
    // Layer 2 of harmonic 2 has no frequencies left: it takes a new pitch
    // itself, not a multiple of it.
    for (int32_t f = 0; f < 8; ++f) Frequency(Record(1), 1, 1, f) = 0.0f;
    // The range takes frames 2 to 4, counted from zero with both ends included.
    const std::string range = "r = sonabelle.SliceRange(n, 2, 4)\nh = r.harmonic(2)\n";
    const struct {
        const char* name;
        std::string object;
        // The frames first to last include both ends, while toLayer is one past the last layer.
        // slice(4) is frame 3 because positions count from the start of the note; counted from the
        // start of the range it would be frame 5.
        int32_t first;
        int32_t last;
        int32_t fromLayer;
        int32_t toLayer;
    } levels[] = {
        {"Harmonic", "h", 2, 4, 0, 2},
        {"Layer", "h.layer(2)", 2, 4, 1, 2},
        {"LayerSlice", "h.layer(2).slice(4)", 3, 3, 1, 2},
    };
    // Visits the cells the object under test stands for, so the expectations below hold for a
    // harmonic, a layer or a single slice alike.
    const auto each = [&](const auto& level, auto check) {
        for (int32_t layer = level.fromLayer; layer < level.toLayer; ++layer) {
            for (int32_t f = level.first; f <= level.last; ++f) check(layer, f);
        }
    };
    // The three objects work on the same note in turn, each starting from the values the previous
    // one left. Expected numbers are therefore computed from the record just before each edit.
    for (const auto& level : levels) {
        SCOPED_TRACE(level.name);
        const std::string it = range + "o = " + level.object + "\n";
        // _adjust_db answers the sum over the layers, per frame.
        double sum = 0.0;
        // This must run before the script, as the record is live. Each amplitude is scaled by 5
        // dB, a factor of about 1.78, rounded to the nearest integer and held at full level: 1000
        // becomes 1778, and 20000 would pass the top and becomes 32767.
        each(level, [&](int32_t layer, int32_t f) {
            sum += std::min(std::floor(Amplitude(record, 1, layer, f) * DbToAmplitude(5.0) + 0.5), 32767.0);
        });
        const int32_t frames = level.last - level.first + 1;
        // The script answers a mean over the frames as a fraction of full level. Multiplying by
        // 32767 and by the frame count (3 for the range, 1 for the slice) brings back the integer
        // sum, and rounding removes the floating-point remainder.
        EXPECT_EQ(Run(it + "result = round(o._adjust_db(5) * 32767 * " + std::to_string(frames) + ")"),
                  std::to_string(static_cast<int64_t>(std::llround(sum))));
        const std::vector<uint16_t> raised = record.amplitudeBlock;
        EXPECT_EQ(Run(it + "o._adjust_db(0)"), "");
        EXPECT_EQ(record.amplitudeBlock, raised) << "0 dB gives the reference (here the live record) back";

        const std::string u = Run(it + "result = o._adjust_midi_number(12)");
        // Only layer index 1, whose frequencies were cleared at the start, is compared with the
        // answer. The other layer of the harmonic had frequencies of its own to be scaled.
        each(level, [&](int32_t layer, int32_t f) {
            if (layer == 1) {
                EXPECT_FLOAT_EQ(Frequency(Record(1), 1, layer, f), std::stof(u)) << f;
            }
        });
        // Pitches are held within limits instead of being refused: 1.0 is raised to 5.0 here, and
        // the next check meets the upper limit.
        EXPECT_EQ(Run(it + "o.pitch = sonabelle.frequency(1.0)\nresult = o._internal_pitch()[0]"), "5.0");
        // The upper limit is 48 times the highest note frequency, 48 being also the bound on
        // harmonic multiples in the errors above.
        EXPECT_EQ(Run(it + "o.pitch = sonabelle.frequency(1e9)\nresult = o._internal_pitch()[0]"),
                  std::to_string(static_cast<int>(48 * AnalysisTiming.highestNoteFrequency)) + ".0");
        // Amplitudes are integers in steps of 1/32767, about 0.00003, so the level read back is
        // compared to four digits only.
        EXPECT_EQ(Run(it + "o.volume = sonabelle.amplitude(0.25)\nresult = round(o._internal_volume(), 4)"), "0.25");
        EXPECT_EQ(Run(it + "o.volume = sonabelle.amplitude(3.0)\nresult = round(o._internal_volume(), 4)"), "1.0")
            << "the amplitudes stay within full level";
        each(level, [&](int32_t layer, int32_t f) { EXPECT_LE(Amplitude(record, 1, layer, f), 32767); });
    }


    // A silent harmonic gets the level spread over its layers; a volume
    // equal to the mean writes nothing.
    EXPECT_EQ(Run(range + "h.volume = sonabelle.amplitude(0.0)\nh.volume = sonabelle.amplitude(0.5)\n"
                          "result = round(h._internal_volume(), 3)"),
              "0.5");
    // Half of full level is 16383.5; shared by two layers that is 8191.75 each, cut to 8191.
    EXPECT_EQ(Amplitude(record, 1, 0, 3), 8191);
    EXPECT_EQ(Amplitude(record, 1, 1, 3), 8191);
    const std::vector<uint16_t> amplitudes = record.amplitudeBlock;
    // The level is read and assigned again within one script. Scaling and cutting once more could
    // move an amplitude by one, which the comparison of the whole block would catch.
    EXPECT_EQ(Run(range + "h.volume = sonabelle.amplitude(h._internal_volume())"), "");
    EXPECT_EQ(record.amplitudeBlock, amplitudes);

    // On a percussion note pitches change nothing.
    const HarmonicRecord& percussion = Record(3);
    const std::vector<float> frequencies = percussion.frequencyBlock;
    // The assignments raise no error, and the adjustments answer 0.0. The slice that was given a
    // pitch still reads the same as its neighbour.
    EXPECT_EQ(Run("h = sonabelle.Note(rip, 3).slices.harmonic(1)\nh.pitch = sonabelle.frequency(300.0)\n"
                  "h.layer(1).pitch = sonabelle.frequency(300.0)\ns = h.layer(1).slice(2)\n"
                  "s.pitch = sonabelle.frequency(300.0)\nresult = (h._adjust_midi_number(3), "
                  "s._adjust_midi_number(3), s._internal_pitch()[0] == h.layer(1).slice(1)._internal_pitch()[0])"),
              "(0.0, 0.0, True)");
    EXPECT_EQ(percussion.frequencyBlock, frequencies);
}

TEST_F(HarmonicsTest, PhasesOfAFrameAreReadAndSetPerChannel) {
    const std::string slice = "s = n.slices.harmonic(2).layer(2).slice(3)\n";
    // One 32-bit word holds both channels of a frame, the left phase in the low 16 bits and the
    // right in the high 16. Harmonic 2, layer 2, slice 3 is index 1 * 8 + 2 = 10.
    const uint32_t pair = Record(1).harmonics[1]->phases[1 * 8 + 2];
    // A full turn spread over 16 bits has steps of 360 / 65536, about 0.0055 degrees, which the
    // tolerance of 0.006 covers.
    EXPECT_EQ(Run(slice + "s.phase.left = 90\nresult = abs(s.phase.left - 90) < 0.006"), "True");
    EXPECT_EQ(Record(1).harmonics[1]->phases[1 * 8 + 2] >> 16, pair >> 16) << "the right phase is kept";
    // 370 degrees wraps to 10. The left channel still reads the 90 set by the previous script, so
    // the value lives in the note and not in the script object.
    EXPECT_EQ(Run(slice + "s._set_phase(sonabelle.CHANNEL_RIGHT, 370.0)\n"
                          "result = (abs(s._get_phase(sonabelle.CHANNEL_RIGHT) - 10) < 0.006, "
                          "abs(s._get_phase(sonabelle.CHANNEL_LEFT) - 90) < 0.006)"),
              "(True, True)");
}

TEST_F(HarmonicsTest, FrameEditsOfTheNoteRenumberAndDetachItsLayerSlices) {
    // Stored on the module so that the object survives from one Run to the next while C++ edits
    // the note in between.
    EXPECT_EQ(Run("sonabelle.kept = n.slices.harmonic(1).layer(2).slice(5)"), "");
    // Two frames go in at the front, so the kept slice moves from position 5 to 7 and still stands
    // for the same sound.
    ASSERT_EQ(ExtendNoteByFrames(Notes(second_).notes[1], 0, 2, false, second_, SecondKey(), 1), 2);
    EXPECT_EQ(Run("result = sonabelle.kept.position"), "7");
    // Frame 6 counted from zero is position 7, the very frame the kept slice stands for. The
    // object must then report its loss rather than pass to the frame that moves into its place.
    ASSERT_EQ(TrimNoteByFrames(Notes(second_).notes[1], 6, 1, false, second_, SecondKey(), 1), 1);
    EXPECT_EQ(Run("sonabelle.kept.position"), "RuntimeError: LayerSlice not found - has it been deleted?");
}

TEST_F(HarmonicsTest, CopyingAHarmonicIsUndoneAndRedone) {
    // Asks the store on each call, so the same lambda gives the bar count before and after a copy.
    const auto bars = [](int32_t track) { return trackStore().records[track].barCount; };
    // The range covers frames 2 to 4, and three slice durations fall inside it.
    EXPECT_EQ(Run("sonabelle.SliceRange(n, 2, 4).harmonic(2).copy_to(n, 3 * n.slice_duration)"),
              "ValueError: Cannot copy a Harmonic within itself");
    // A range that ends before it starts has nothing to copy, and the harmonic itself is answered
    // instead of a new one.
    EXPECT_EQ(Run("h = sonabelle.SliceRange(n, -1, -2).harmonic(1)\nresult = h.copy_to(m) is h"), "True");

    Images before = Snapshot();
    // Harmonic 2, layer 1, frame 3: the first frame of the range copied below, read before the
    // copy shifts it.
    const uint16_t source = Amplitude(Record(1), 1, 0, 3);
    // Two frames are inserted at the start, 8 + 2 = 10, so the copy begins at frame 0.
    EXPECT_EQ(Run("c = sonabelle.SliceRange(n, 3, 4).harmonic(2).copy_to(n, 0.0)\n"
                  "result = (c.multiple, n.number_of_slices)"),
              "(2, 10)");
    EXPECT_EQ(Amplitude(Record(1), 1, 0, 0), source) << "the source moved by the inserted frames";
    EXPECT_EQ(Amplitude(Record(1), 0, 0, 0), 0) << "only the harmonic is copied";
    ExpectUndoAndRedo(before, {second_}, "copy before itself");

    before = Snapshot();
    // Without a time the copy goes to the end of the target: m has 8 frames, so the first copied
    // one lands at index 8.
    EXPECT_EQ(Run("c = sonabelle.SliceRange(n, 3, 4).harmonic(2).copy_to(m)\nresult = m.number_of_slices"), "10");
    EXPECT_EQ(Amplitude(Record(2), 1, 0, 8), source);
    ExpectUndoAndRedo(before, {second_}, "copy into another note");

    before = Snapshot();
    const int32_t secondBars = bars(second_);
    const int32_t songBars = bars(song_);
    // The offset of 25 seconds stays under the 30-second limit on notes, yet reaches far enough
    // that the target's track needs more bars.
    EXPECT_EQ(Run("t = sonabelle.Note(song, 0)\nc = n.slices.harmonic(1).copy_to(t, 25.0)\n"
                  "result = (c.multiple, t.number_of_slices > 25 / t.slice_duration)"),
              "(1, True)");
    EXPECT_GT(bars(song_), songBars) << "the target's track grows its bar lines";
    EXPECT_EQ(bars(second_), secondBars);
    // The source was only read, so song_ is the one track named as changed.
    ExpectUndoAndRedo(before, {song_}, "copy into another Rip");
}

}  // namespace
