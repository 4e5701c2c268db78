// The script type sonabelle.TimeRange: a span of a Rip's time whose
// commands edit the notes inside it and move later material with them, and
// which gives its note list back when it dies.

#include "script_note_list_fixture.h"

#include "document/note_list.h"
#include "scripting/script_module.h"
#include "scripting/script_time_range.h"
#include "shell/script_error_texts.h"

namespace {

using namespace script_test;

using TimeRangeTest = NoteListScriptTest;

// Covers what a span accepts and refuses without touching a note. Setting one end never carries it
// past the other: start = 3 on the span 1 to 2 stops at 2, end = -1 stops at 1, and a start below
// zero becomes 0.
TEST_F(TimeRangeTest, MakesResolvesAndSetsItsSpanAsTheEdgeCasesSay) {
    // Leaves a key that once belonged to a list of this Rip but no longer finds one, so a stale
    // key is tried as well as one that is merely very large.
    const int32_t deleted = static_cast<int32_t>(AppendNewNoteList(static_cast<int16_t>(song_), 0, 0)->key);
    ASSERT_TRUE(DeleteNoteList(deleted));
    // The length limit counts what the command pushes along, not just the span. Stretching 1 to 2
    // to a duration of 359997 ends the span at 359998, within the limit, but moves later time by
    // 359996, and a Rip of 5 seconds would then reach 360001. Moving the one-second span to
    // 359999.5 fails because it would end at 360000.5.
    const struct {
        std::string code;
        std::string answer;
    } cases[] = {
        {"t = song.time_range(1, 2)\nresult = (type(t).__name__, t.start, t.end, t.duration, sonabelle.TimeRange.__doc__)",
         "('TimeRange', 1.0, 2.0, 1.0, None)"},
        {"result = [round(n.start, 2) for n in song.time_range(0, 0.6).notes]", "[0.0, 0.25, 0.5]"},
        {"t = song.time_range(1, 2)\nt.start = 3\nresult = (t.start, t.end)", "(2.0, 2.0)"},
        {"t = song.time_range(1, 2)\nt.end = -1\nresult = (t.start, t.end)", "(1.0, 1.0)"},
        {"t = song.time_range(1, 2)\nt.start = -1\nt.end = 1.5\nresult = (t.start, t.end)", "(0.0, 1.5)"},
        {"sonabelle.TimeRange(song, " + std::to_string(deleted) + ")", "ValueError: NoteGroup not found"},
        {"sonabelle.TimeRange(song, 2147483647)", "ValueError: NoteGroup not found"},
        {"song.time_range(1, 2).__init__(song, 0)", "TypeError: Calling __init__() manually on a TimeRange is not supported"},
        {"import weakref\nweakref.ref(song.time_range(1, 2))",
         "TypeError: cannot create weak reference to 'sonabelle.TimeRange' object"},
        {"del song.time_range(1, 2).start", "AttributeError: A TimeRange's start time cannot be deleted"},
        {"song.time_range(1, 2).end = None", "TypeError: A TimeRange's end time must be set to a number"},
        {"t = song.time_range(1, 2)\nt.start = float('nan')", "ValueError: 'start' must be a finite number"},
        {"song.time_range(1, 2).stretch(end=400000)", "RuntimeError: The Rip duration cannot be longer than 360000 seconds"},
        {"song.time_range(1, 2).stretch(duration=359997)",
         "RuntimeError: The Rip duration cannot be longer than 360000 seconds"},
        {"song.time_range(1, 2).move_to(359999.5)", "RuntimeError: The Rip duration cannot be longer than 360000 seconds"},
        {"song.time_range(1, 2).copy_to(359999.5)", "RuntimeError: The Rip duration cannot be longer than 360000 seconds"},
        {"song.time_range(1, 2).move_to(float('inf'))", "ValueError: 'time' must be a finite number"},
        {"song.time_range(1, 2).mix_in(3)", "TypeError: 'notes' must be a Note or a NoteGroup"},
    };
    const std::vector<float> starts = SortedStarts(song_);
    // Counted before the rows run, since a refused command could leave the notes alone and still
    // add a step to the undo history.
    const int32_t steps = UndoSteps(song_);
    for (const auto& test : cases) EXPECT_EQ(Run(test.code), test.answer) << test.code;
    EXPECT_EQ(SortedStarts(song_), starts) << "nothing above moved a note";
    EXPECT_EQ(UndoSteps(song_), steps) << "nor stored an undo step";

    // Resolving and clearing the error use the interpreter directly, so the lock is taken here and
    // held to the end of the test.
    ScriptLock lock;
    EXPECT_FALSE(ResolveTimeRangeObject(Py_None));
    PyErr_Clear();
}

// The expected starts follow from half-second notes every 0.25 seconds from 0 to 1.0 in the first
// Rip. Each row starts from those same notes, because the loop undoes a row's change before the
// next one runs.
TEST_F(TimeRangeTest, CommandsEditTheSpanAndOneUndoOfEachRipTakesThemBack) {
    const std::vector<float> songStarts = SortedStarts(song_);
    const std::vector<float> secondStarts = SortedStarts(second_);
    // Moving 0 to 0.6 cuts the notes at 0.25 and 0.5, whose tails fall back to 0 when the gap
    // closes, while 0.75 and 1.0 become 0.15 and 0.4. Stretching 0 to 1.25 so that it starts at
    // 0.25 scales by 0.8, taking 0.25 to 0.25 + 0.2 = 0.45. Reversing puts a note at 1.25 minus
    // its old end, so the one from 0 to 0.5 starts at 0.75. The tail cut off at 1.25 is a note of
    // its own, hence the sixth start.
    const struct {
        const char* code;
        std::string answer;
        std::vector<float> songAfter;    // empty: as before
        std::vector<float> secondAfter;  // empty: as before
    } cases[] = {
        // The notes are cut at the span's ends, and the later material
        // closes the gap or makes room.
        {"result = song.time_range(0.6, 1.25).delete()", "None", {0.0f, 0.25f, 0.5f, 0.6f}, {}},
        {"t = song.time_range(0, 0.6).move_to(2.5)\nresult = (t.start, round(t.end, 2))", "(2.5, 3.1)",
         {0.0f, 0.0f, 0.15f, 0.4f, 2.5f, 2.75f, 3.0f}, {}},
        {"t = song.time_range(0, 0.6)\nt.move_to(3, second)\nresult = (t.start, [round(n.start, 2) for n in t.notes])",
         "(3.0, [3.0, 3.25, 3.5])", {0.0f, 0.0f, 0.15f, 0.4f}, {0.0f, 0.5f, 1.0f, 2.0f, 3.0f, 3.25f, 3.5f}},
        {"t = song.time_range(0, 0.6).copy_to(1, second)\nresult = (t.start, round(t.end, 2))", "(1.0, 1.6)", {},
         {0.0f, 0.5f, 1.0f, 1.25f, 1.5f, 1.6f, 2.6f}},
        {"t = song.time_range(0, 0.6).copy_to()\nresult = (t.start, round(t.end, 2))", "(5.0, 5.6)",
         {0.0f, 0.25f, 0.5f, 0.75f, 1.0f, 5.0f, 5.25f, 5.5f}, {}},
        {"result = type(song.time_range(0, 1.25).stretch(start=0.25)).__name__", "'TimeRange'",
         {0.25f, 0.45f, 0.65f, 0.85f, 1.05f, 1.25f}, {}},
        {"result = song.time_range(0, 1.25).stretch(end=2.5).end", "2.5", {0.0f, 0.5f, 1.0f, 1.5f, 2.0f, 2.5f}, {}},
        {"result = song.time_range(0, 1.25).stretch(duration=0.625).end", "0.625",
         {0.0f, 0.125f, 0.25f, 0.375f, 0.5f, 0.625f}, {}},
        {"result = type(song.time_range(0, 1.25).reverse()).__name__", "'TimeRange'",
         {0.0f, 0.0f, 0.25f, 0.5f, 0.75f, 1.25f}, {}},
        {"n = song.time_range(3, 4).mix_in(sonabelle.Note(second, 0))\nresult = (n.start, round(n.end, 2))", "(3.0, 3.4)",
         {0.0f, 0.25f, 0.5f, 0.75f, 1.0f, 3.0f}, {}},
        {"g = song.time_range(3, 4).mix_in(second.note_group(0, 1))\nresult = [round(n.start, 2) for n in g]",
         "[3.0, 3.5]", {0.0f, 0.25f, 0.5f, 0.75f, 1.0f, 3.0f, 3.5f}, {}},
    };
    for (const auto& test : cases) {
        const std::vector<NoteFileImage> songBefore = TrackImage(song_);
        const std::vector<NoteFileImage> secondBefore = TrackImage(second_);
        EXPECT_EQ(Run(test.code), test.answer) << test.code;
        // An empty list in a row stands for unchanged starts, so a row cannot use it to expect a
        // Rip without notes.
        EXPECT_EQ(SortedStarts(song_), test.songAfter.empty() ? songStarts : test.songAfter) << test.code;
        EXPECT_EQ(SortedStarts(second_), test.secondAfter.empty() ? secondStarts : test.secondAfter) << test.code;
        // Both Rips are looked at after each command, since moving or copying into the second one
        // may change either or both.
        for (const auto& [track, starts] : {std::pair{song_, &songStarts}, std::pair{second_, &secondStarts}}) {
            const std::vector<float> startsAfter = SortedStarts(track);
            // A Rip whose starts did not change is left out: undoing there would not be taking
            // back this row's edit.
            if (startsAfter == *starts) continue;
            // One undo must bring back all the starts, however many cuts and shifts the command
            // made, and one redo must repeat them.
            UndoOrRedo(track, true);
            EXPECT_EQ(SortedStarts(track), *starts) << test.code;
            UndoOrRedo(track, false);
            EXPECT_EQ(SortedStarts(track), startsAfter) << test.code;
            // Leaves the Rip undone, as the next row's expected starts assume the original notes.
            UndoOrRedo(track, true);
        }
    }
    EXPECT_EQ(Run("result = song.time_range(1, 2).play().start"), "1.0") << "plays without a sound card";
}

// Compares the number of note lists before and after ranges die, first when the list can be given
// back at once and then when that has to wait.
TEST_F(TimeRangeTest, ADroppedRangeGivesBackItsListButNeverTheSavedSelection) {
    // A script that does nothing is still an access, and an access carries out deletions left
    // waiting, so the count below starts from a settled state.
    EXPECT_EQ(Run("pass"), "");
    const int32_t lists = ListCount();
    const int32_t saved = static_cast<int32_t>(TrackSelectionListKey(song_, true));
    // Three kinds of range are dropped together: one made for a span, one standing for the Rip's
    // saved selection and one returned by a copy. The count must come back to where it was, while
    // the selection's list must still be found.
    EXPECT_EQ(Run("t = song.time_range(1, 2)\ns = song.selected_time_range\nc = t.copy_to(0.5)\ndel t, s, c"), "");
    EXPECT_EQ(ListCount(), lists);
    EXPECT_NE(FindNoteList(saved), nullptr) << "the saved selection stays";

    // Dropped while another thread holds the document: deleted at the next
    // access.
    PyObject* range = nullptr;
    {
        // The lock is given up at the closing brace, before the range is dropped while another
        // thread holds the document.
        ScriptLock lock;
        range = MadeWithRips("made = song.time_range(1, 2)\n");
        ASSERT_NE(range, nullptr);
    }
    DropWhileAnotherThreadHoldsTheDocument(range);
    // The list is still there, which shows that the drop did not delete it while the document was
    // held elsewhere.
    EXPECT_EQ(ListCount(), lists + 1);
    // The next access does the waiting deletion, after which the count is back to where it began.
    EXPECT_EQ(Run("pass"), "");
    EXPECT_EQ(ListCount(), lists);
}

}  // namespace
