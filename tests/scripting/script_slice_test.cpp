// The script type sonabelle.Slice: making and finding its frame again,
// renumbering by the note's frame edits, its delete, move and copy end to
// end with their undo, and its value edits within a range's mask.

#include "script_slice_fixture.h"

#include <algorithm>

#include "document/level_helpers.h"
#include "document/undo_store.h"
#include "editing/note_edit_scope.h"
#include "notes/note_split.h"
#include "scripting/script_slice.h"

namespace {

using namespace script_test;

using SliceTest = SliceScriptTest;

// Each row runs a script on the same note and compares the text that comes back: the repr of
// result, or the error as its type and message. Frames are numbered in two ways: Slice(n, i)
// counts from 0, while position and n.slice count from 1. So Slice(n, 8) on the eight-frame note
// lengthens it to nine frames and answers position 9, and an index below zero, such as -3, lands
// on position 1.
TEST_F(SliceTest, MakingResolvingAndReadingRaiseTheirErrors) {
    // The rows share one document, so a row that left a change behind would shift the counts later
    // rows expect. In the last row progress is the step divided by the number of slices: three
    // slices give 0/3, 1/3 and 2/3, so it never reaches 1, and the range from -1 to -2 yields
    // nothing. A Slice got from n.slice is not part of a loop and refuses to tell its progress.
    const struct {
        const char* code;
        std::string answer;
    } cases[] = {
        {"result = (sonabelle.Slice(n, -3).position, n.slice(8).position)", "(1, 8)"},
        {"s = sonabelle.Slice(n, 8)\nresult = (s.position, n.number_of_slices)", "(9, 9)"},
        {"sonabelle.Slice(n, 10**6)", "RuntimeError: Slice 'at' time must not be greater than 30 seconds"},
        {"s = n.slice(1)\ns.__init__(n, 0)", "TypeError: Calling __init__() manually on a Slice is not supported"},
        {"sonabelle.Slice(rip, 0)", "TypeError: Slice() argument 1 must be sonabelle.Note, not sonabelle.Rip"},
        {"n.slice(1).progress", "RuntimeError: Progress of Slice through a loop not available"},
        {"p = sonabelle.Note(rip, 3).slice(1)\nx = p.pitch\np.pitch = sonabelle.frequency(300.0)\n"
         "p.formant_pitch = sonabelle.frequency(300.0)\nresult = p._adjust_midi_number(12)",
         "0.0"},
        {"n.slice(1).panning = sonabelle.Panning(10.0, 0.5)", "TypeError: Panning distance must currently be set to 1"},
        {"del n.slice(1).formant_pitch", "AttributeError: A Slice's format_pitch cannot be deleted"},
        {"n.slice(1).formant_pitch = 2", "TypeError: A Slice's formant_pitch must be set to a pitch object"},
        {"n.slice(1).volume = 2", "TypeError: A Slice's volume must be set to a volume object"},
        {"n.slice(1)._adjust_midi_number('a')", "TypeError: Pitch can only be adjusted by a number of semitones"},
        {"n.slice(1)._adjust_db([])", "TypeError: Volume can only be adjusted by a number of decibels"},
        {"n.slice(1)._adjust_db(float('inf'))", "ValueError: 'decibels' must be a finite number"},
        {"n.slice(1)._adjust_midi_number(float('nan'), True)", "ValueError: 'semitones' must be a finite number"},
        {"n.slice(1).volume = sonabelle.amplitude(float('nan'))", "ValueError: 'amplitude' must be a finite number"},
        {"n.slice(1).copy_to(n, 1e6)", "RuntimeError: Notes cannot be longer than 30 seconds"},
        {"n.slice(1).move_to(m, 29.99)", "RuntimeError: Notes cannot be longer than 30 seconds"},
        {"result = [(s.position, s.progress) for s in sonabelle.SliceRange(n, 2, 4)] + list(sonabelle.SliceRange(n, -1, -2))",
         "[(3, 0.0), (4, 0.3333333333333333), (5, 0.6666666666666666)]"},
    };
    // Taken before the first row, because the comparison after the loop covers all the rows
    // together.
    const Images before = Snapshot();
    for (const auto& test : cases) EXPECT_EQ(Run(test.code), test.answer) << test.code;
    // The lengthening was left silent and taken back at the end of the
    // access; the refusals changed nothing.
    EXPECT_TRUE(Records(Snapshot()) == Records(before));

    // These scripts really delete something, so they come after the comparison of the records. A
    // Slice whose note is gone and a Slice whose frame is gone raise different messages.
    EXPECT_EQ(Run("s = n.slice(1)\nn.delete()\ns.position"),
              "RuntimeError: Slice is from a missing Note - has it been deleted?");
    // The internal readers resolve first.
    EXPECT_EQ(Run("s = n.slice(2)\nread = s._internal_volume\ns.delete()\nread()"),
              "RuntimeError: Slice not found - has it been deleted?");
    // The calls below reach the interpreter directly instead of through Run, so the test must hold
    // the lock itself until the end of its scope.
    ScriptLock lock;
    EXPECT_FALSE(ResolveSliceObject(Py_None));
    // Drops any error the refusal left pending, so that it cannot surface in a later, unrelated
    // interpreter call.
    PyErr_Clear();
}

// The frame edits are called from C++ rather than through the Slices, which shows that the objects
// are renumbered by the edit itself and not by their own commands.
TEST_F(SliceTest, FrameEditsOfTheNoteRenumberAndDetachItsSlices) {
    // Storing the list on the module keeps the Slices alive between the separate Run calls; a
    // plain script variable is not relied on for that.
    EXPECT_EQ(Run("sonabelle.kept = [sonabelle.Slice(n, i) for i in (2, 3, 5)]"), "");
    // Subtracting 1 turns position back into the index the Slice was made with. The error is
    // caught for each Slice, so one that lost its frame does not hide the answers of the others.
    const std::string read = "out = []\nfor s in sonabelle.kept:\n  try:\n    out.append(s.position - 1)\n"
                             "  except RuntimeError as e:\n    out.append(str(e))\nresult = out";
    // Two frames are put in at index 3, so indices from 3 on move up by 2 and those below stay: 2,
    // 3, 5 become 2, 5, 7.
    ASSERT_EQ(ExtendNoteByFrames(Notes(second_).notes[1], 3, 2, false, second_, SecondKey(), 1), 2);
    EXPECT_EQ(Run(read), "[2, 5, 7]");
    // Takes out indices 3 and 4, which no kept Slice stands on, so 5 and 7 fall back to 3 and 5.
    ASSERT_EQ(TrimNoteByFrames(Notes(second_).notes[1], 3, 2, false, second_, SecondKey(), 1), 2);
    EXPECT_EQ(Run(read), "[2, 3, 5]");
    // The same trim now hits the Slice on index 3, which loses its frame for good, while the one
    // on 5 moves down to 3.
    ASSERT_EQ(TrimNoteByFrames(Notes(second_).notes[1], 3, 2, false, second_, SecondKey(), 1), 2);
    EXPECT_EQ(Run(read), "[2, 'Slice not found - has it been deleted?', 3]");

    NoteIdSet notes = InitNoteIdSet(second_);
    NoteIdSetAdd(notes, second_, 1);
    // No frame is edited between the two reads, yet storing this undo step for the note detaches
    // all of its kept Slices, including those whose frames are still there.
    ASSERT_TRUE(StoreUndoStep(&notes, false, second_, false, true));
    EXPECT_EQ(Run(read), "['Slice not found - has it been deleted?', 'Slice not found - has it been deleted?', "
                         "'Slice not found - has it been deleted?']");
}

// Each step takes a new snapshot, runs one command, checks the frames and hands the snapshot to
// ExpectUndoAndRedo with the Rips the command changed. The steps build on one another: the
// expected counts start from eight frames each time, so a step must end with its change undone.
TEST_F(SliceTest, DeletesMovesAndCopiesAreUndoneAndRedone) {
    // Looks the record up on every call, so no pointer into it is kept across an edit or an undo.
    // Harmonic and frame both count from 0 here, unlike in the scripts.
    const auto amplitude = [this](int32_t note, int32_t h, int32_t frame) {
        const HarmonicRecord& record = Record(note);
        return record.harmonics[h]->amplitudes[frame];
    };
    const uint16_t frame3 = amplitude(1, 0, 3);

    Images before = Snapshot();
    // n.slice(3) is index 2. Once it is gone the old index 3 moves down into its place, which the
    // comparison with frame3 checks.
    EXPECT_EQ(Run("n.slice(3).delete()\nresult = n.number_of_slices"), "7");
    EXPECT_EQ(amplitude(1, 0, 2), frame3);
    ExpectUndoAndRedo(before, {second_}, "delete");

    before = Snapshot();
    const uint16_t second2 = amplitude(1, 1, 2);
    // With a harmonic left out, deleting cannot remove the whole frame: it silences the harmonics
    // in the range and keeps the count at 8. The script's harmonic 2 is index 1 in the record, so
    // index 0 goes to zero and index 1 keeps its level.
    EXPECT_EQ(Run("r = sonabelle.SliceRange(n, 2, 3)\nr.exclude_harmonics([2])\nnext(iter(r)).delete()\n"
                  "result = n.number_of_slices"),
              "8");
    EXPECT_EQ(amplitude(1, 0, 2), 0u);
    EXPECT_EQ(amplitude(1, 1, 2), second2) << "harmonic 2 is not in the range";
    ExpectUndoAndRedo(before, {second_}, "masked delete");

    before = Snapshot();
    const uint16_t frame0 = amplitude(1, 0, 0);
    // Without arguments the frame goes to the end of its own note. It is taken out as well as put
    // in, so the count stays 8 and the Slice follows its frame from position 1 to 8.
    EXPECT_EQ(Run("s = n.slice(1)\ns.move_to()\nresult = (s.position, n.number_of_slices)"), "(8, 8)");
    EXPECT_EQ(amplitude(1, 0, 7), frame0);
    EXPECT_GT(amplitude(1, 0, 6), 0u) << "no silent frame before the moved one";
    ExpectUndoAndRedo(before, {second_}, "move to the note's end");

    before = Snapshot();
    // The Slice stays bound to its frame across notes: it answers position 1 in m, which grows to
    // 9 while n shrinks to 7.
    EXPECT_EQ(Run("s = n.slice(1)\ns.move_to(m, 0.0)\nresult = (s.position, m.number_of_slices, n.number_of_slices)"),
              "(1, 9, 7)");
    EXPECT_EQ(amplitude(2, 0, 0), frame0);
    ExpectUndoAndRedo(before, {second_}, "move into another note");

    before = Snapshot();
    EXPECT_EQ(Run("sonabelle.kept = s = n.slice(1)\ns.move_to(sonabelle.Note(song, 1), 0.0)\n"
                  "result = (s.position, n.number_of_slices)"),
              "(1, 7)");
    // Both Rips are listed because the move takes a frame from one and adds it to the other, so
    // each has a change to undo.
    ExpectUndoAndRedo(before, {song_, second_}, "move into another Rip");

    before = Snapshot();
    // The copy goes in at index 2, position 3. The source stood at position 4, behind that point,
    // so its own Slice is pushed on to position 5.
    EXPECT_EQ(Run("s = n.slice(4)\nc = s.copy_to(n, 2 * n.slice_duration)\nresult = (c.position, s.position)"),
              "(3, 5)");
    EXPECT_EQ(amplitude(1, 0, 2), frame3);
    ExpectUndoAndRedo(before, {second_}, "copy before itself");

    before = Snapshot();
    EXPECT_EQ(Run("c = n.slice(1).copy_to(sonabelle.Note(song, 0), 0.0)\nresult = c.position"), "1");
    // Only the receiving Rip is listed, since a copy leaves its source as it was.
    ExpectUndoAndRedo(before, {song_}, "copy into another Rip");

    // A masked Slice moved to another note leaves its frame behind: edits
    // of the old note no longer renumber it.
    EXPECT_EQ(Run("r = sonabelle.SliceRange(n, 2, 3)\nr.exclude_harmonics([2])\ns = next(iter(r))\n"
                  "sonabelle.kept = s\ns.move_to(m, 0.0)\nresult = (s.position, n.number_of_slices)"),
              "(1, 8)");
    // Two frames are put in at the front of the old note. A Slice still counted among that note's
    // frames would move from position 1 to 3.
    ASSERT_EQ(ExtendNoteByFrames(Notes(second_).notes[1], 0, 2, false, second_, SecondKey(), 1), 2);
    EXPECT_EQ(Run("result = sonabelle.kept.position"), "1");
}

// Values inside the mask are expected to be worked out from the record EditedHarmonicRecord gives,
// and values outside it to stay as they are in Record(1). Running with and without an edit scope
// checks that rule in both situations.
TEST_F(SliceTest, ValueEditsChangeTheFrameWithinTheRangesMask) {
    for (const bool scoped : {false, true}) {
        SCOPED_TRACE(scoped ? "with an edit scope" : "without");
        if (scoped) {
            ASSERT_TRUE(StartNoteEdits(1, second_));
            // Changing the levels and pitches after the scope has opened sets them apart from
            // those it started with, so an edit based on the wrong values gives different numbers.
            for (uint16_t& level : Record(1).amplitudeBlock) level = static_cast<uint16_t>(level / 2);
            for (float& pitch : Record(1).fundamental) pitch *= 1.5f;
        }
        const HarmonicRecord& reference = *EditedHarmonicRecord(Notes(second_).notes[1]);
        // These are copies, not references, because the scripts below write into the record and
        // the expected values must come from before that.
        const std::vector<float> referencePitch = reference.fundamental;
        const std::vector<uint16_t> referenceLevels = reference.amplitudeBlock;
        const std::vector<float> referenceFrequencies = reference.frequencyBlock;
        const std::vector<uint16_t> levels = Record(1).amplitudeBlock;
        const std::vector<float> frequencies = Record(1).frequencyBlock;
        // Two rows for each harmonic, eight frames to a row: harmonic 2, row 1, frame 3 is (2 * 2
        // + 1) * 8 + 3 = 43.
        const auto at = [](int32_t h, int32_t l, int32_t f) { return (h * 2 + l) * 8 + f; };

        const std::string slice = "r = sonabelle.SliceRange(n, 3, 3)\nr.exclude_harmonics([2])\ns = next(iter(r))\n";
        const double gain = DbToAmplitude(6.0);
        double sum = 0.0;
        for (int32_t h : {0, 2}) {
            for (int32_t l = 0; l < 2; ++l) {
                // Each level is rounded and capped at 32767 before it is added, as the edit stores
                // it. A level of 20000 at about twice the gain would pass the cap and counts as
                // 32767, so scaling the plain sum would not match.
                sum += static_cast<uint16_t>(std::min(referenceLevels[at(h, l, 3)] * gain + 0.5, 32767.0));
            }
        }
        // The command answers the sum of the new levels as a fraction of 32767; multiplying back
        // and rounding makes it comparable as a whole number.
        EXPECT_EQ(Run(slice + "result = round(s._adjust_db(6) * 32767)"), std::to_string(static_cast<int64_t>(sum)));
        const std::string pitch = Run(slice + "result = s._adjust_midi_number(12)");
        // Twelve semitones double the pitch. Doubling a float is exact, so the answer can be
        // compared without a tolerance.
        EXPECT_EQ(std::stod(pitch), static_cast<double>(referencePitch[3] * 2.0f)) << pitch;
        for (int32_t h = 0; h < 3; ++h) {
            for (int32_t l = 0; l < 2; ++l) {
                const bool inMask = h != 1;
                const auto level = inMask ? static_cast<uint16_t>(std::min(referenceLevels[at(h, l, 3)] * gain + 0.5,
                                                                           32767.0))
                                          : levels[at(h, l, 3)];
                EXPECT_EQ(Record(1).amplitudeBlock[at(h, l, 3)], level) << h << " " << l;
                const float frequency = inMask ? referenceFrequencies[at(h, l, 3)] * 2.0f : frequencies[at(h, l, 3)];
                EXPECT_FLOAT_EQ(Record(1).frequencyBlock[at(h, l, 3)], frequency) << h << " " << l;
                EXPECT_EQ(Record(1).amplitudeBlock[at(h, l, 4)], levels[at(h, l, 4)]) << "the next frame is kept";
            }
        }
        // The note's pitch at the frame moves even though one harmonic is masked out.
        EXPECT_FLOAT_EQ(Record(1).fundamental[3], referencePitch[3] * 2.0f);

        // The values are set through the properties and read back through the internal readers.
        // Asking for panning twice must give the same object.
        EXPECT_EQ(Run(slice + "s.panning = sonabelle.Panning(-20.0, 1.0)\ns.formant_pitch = sonabelle.frequency(5000.0)\n"
                              "s.pitch = sonabelle.frequency(300.0)\ns.volume = sonabelle.amplitude(0.1)\n"
                              "result = (round(s._internal_pitch()[0], 1), round(s._internal_volume(), 4),"
                              " round(s._internal_panning()[0], 1), s.panning is s.panning)"),
                  "(300.0, 0.1, -20.0, True)");
        EXPECT_EQ(Record(1).pan[3], PanAngleToValue(-20.0f));
        // The 5000.0 set as formant pitch is not stored as given, and setting the pitch to 300.0
        // afterwards leaves this value alone.
        EXPECT_FLOAT_EQ(Record(1).referenceFundamental[3], 2217.0f);
        EXPECT_FLOAT_EQ(Record(1).fundamental[3], 300.0f);
        // Closes the scope opened at the top of this pass; the pass without a scope has none to
        // close.
        if (scoped) EndNoteEdits(-1, -1);
    }
}

}  // namespace

namespace {

TEST(SliceDocstringTest, EveryMemberButTheInternalOnesCarriesItsFieldList) {
    ASSERT_TRUE(script_test::EnsureRuntime());
    // Lists the members that break the rule: a public one without a docstring, an internal or
    // adjusting one with a docstring, or a docstring whose last line does not start with ':rtype:
    // '. The newline is escaped twice so that Python reads the escape; a real line break would
    // split its string literal.
    const std::string check =
        "members = {name: getattr(sonabelle.{type}, name).__doc__ for name in vars(sonabelle.{type})"
        " if not name.startswith('__')}\n"
        "result = (len(members), sorted(name for name, doc in members.items()"
        " if (doc is None) != name.startswith(('_internal_', '_adjust_'))"
        " or (doc is not None and not doc.split('\\n')[-1].startswith(':rtype: '))), sonabelle.{type}.__doc__)";
    const auto forType = [&check](const std::string& type) {
        std::string code = check;
        // Searching from the start each time ends because the type names put in do not contain the
        // placeholder, whose length is the 6.
        for (size_t at = code.find("{type}"); at != std::string::npos; at = code.find("{type}")) code.replace(at, 6, type);
        return RunPython(code);
    };
    // The number counts every member not starting with two underscores, so adding or removing one
    // changes it. The empty list means none breaks the rule, and the type itself has no docstring.
    EXPECT_EQ(forType("SliceRange"), "(29, [], None)");
    EXPECT_EQ(forType("Slice"), "(15, [], None)");
    EXPECT_EQ(RunPython("result = sonabelle.SliceRange.mix_in.__doc__.count(':param')"), "10");
}

}  // namespace
