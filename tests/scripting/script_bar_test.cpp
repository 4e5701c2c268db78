// The script type sonabelle.Bar: one bar of a Rip's grid, created when a
// script names it beyond the grid, following bar edits, and editing the
// notes inside it; and the commands of sonabelle.BarRange, which are the
// Bar's over a run of bars.

#include "script_note_list_fixture.h"

#include "document/bar_grid.h"
#include "document/bar_lines.h"
#include "document/note_list.h"
#include "editing/note_list_edits.h"
#include "scripting/script_bar.h"
#include "scripting/script_module.h"
#include "shell/script_error_texts.h"

namespace {

using namespace script_test;

class BarTest : public NoteListScriptTest {
protected:
    // Returns a copy and not a view of the record's array, because the tests compare the ends from
    // before an edit with those after it.
    static std::vector<float> BarEnds(int32_t t) {
        const TrackRecord& record = trackStore().records[t];
        return std::vector<float>(record.barEnds.get(), record.barEnds.get() + record.barCount);
    }
};

// Naming a bar and renumbering one treat the range differently. song.bar refuses -5 and 3073, but
// assigning number clamps to the existing grid: in a Rip of four bars 9 becomes 4 and -3 becomes
// 1, and no bar is made.
TEST_F(BarTest, MakesResolvesAndRefusesAsTheEdgeCasesSay) {
    // The suffix comes from the same helper the shell's texts use, so the expected message follows
    // a change of its wording.
    const std::string tooMany = "RuntimeError: " + WithCommandFailureSuffix("Could not access Bar. There may be too many bars in the rip");
    const std::string count = "'to' must be a sequence containing at least one value between 0.0 and 1.0";
    // The same text comes with two exception types: an item that is not a float, such as the
    // integer 0 or a string, is a TypeError, while a float out of order or out of range is a
    // ValueError. Both limits are excluded, so 0.0 and 1.0 are refused, and so is NaN.
    const std::string order = "'to' must be a sequence containing increasing values between 0.0 and 1.0";
    const struct {
        std::string code;
        std::string answer;
    } cases[] = {
        {"b = song.bar(2)\nresult = (type(b).__name__, b.number, b.start, b.end, b.duration, sonabelle.Bar.__doc__)",
         "('Bar', 2, 1.25, 2.5, 1.25, None)"},
        {"result = (song.bar(1) == song.bar(1), song.bar(1) != song.bar(2), song.bar(1) == 1, song.bar(1) == second.bar(1))",
         "(True, True, False, False)"},
        {"{song.bar(1)}", "TypeError: unhashable type: 'sonabelle.Bar'"},
        {"song.bar(1).__init__(song, 0)", "TypeError: Calling __init__() manually on a Bar is not supported"},
        {"song.bar(1).progress", "RuntimeError: Progress of Bar through a loop not available"},
        {"result = [round(n.start, 2) for n in song.bar(2).notes]", "[1.0]"},
        {"b = song.bar(2)\nb.number = 9\nn = b.number\nb.number = -3\nresult = (n, b.number)", "(4, 1)"},
        {"del song.bar(2).number", "AttributeError: A Bar's number cannot be deleted"},
        {"song.bar(2).number = 1.5", "TypeError: A Bar's number must be set to an integer number"},
        {"song.bar(3073)", tooMany},
        {"song.bar(-5)", tooMany},
        {"song.bar(1).move_to(3073)", "RuntimeError: The number of bars cannot be greater than 3072"},
        {"song.bar(1).copy_to(3073)", "RuntimeError: The number of bars cannot be greater than 3072"},
        {"song.bar(1).stretch(end=400000)", "RuntimeError: The Rip duration cannot be longer than 360000 seconds"},
        {"song.bar(1).stretch(start=float('nan'))", "ValueError: 'start' must be a finite number"},
        {"song.bar(1).mix_in(3)", "TypeError: 'notes' must be a Note or a NoteGroup"},
        {"song.bar(1).map_beats(3)", "TypeError: " + count},
        {"song.bar(1).map_beats([])", "ValueError: " + count},
        {"song.bar(1).map_beats([0.5, 0.5])", "ValueError: " + order},
        {"song.bar(1).map_beats([1.0])", "ValueError: " + order},
        {"song.bar(1).map_beats([0.0])", "ValueError: " + order},
        {"song.bar(1).map_beats([float('nan')])", "ValueError: " + order},
        {"song.bar(1).map_beats([0])", "TypeError: " + order},
        {"song.bar(1).map_beats([1])", "TypeError: " + order},
        {"song.bar(1).map_beats(['a'])", "TypeError: " + order},
    };
    // Taken once before the whole table, so the checks after the loop cover every case together. A
    // case that edits the Rip would also change what the later cases start from.
    const std::vector<float> starts = SortedStarts(song_);
    const std::vector<float> bars = BarEnds(song_);
    const int32_t steps = UndoSteps(song_);
    const int32_t lists = ListCount();
    for (const auto& test : cases) EXPECT_EQ(Run(test.code), test.answer) << test.code;
    EXPECT_EQ(SortedStarts(song_), starts) << "nothing above moved a note";
    EXPECT_EQ(BarEnds(song_), bars) << "nor a bar line";
    EXPECT_EQ(UndoSteps(song_), steps) << "nor stored an undo step";
    // One list more is allowed because running a script may leave the saved selection behind.
    EXPECT_LE(ListCount(), lists + 1) << "no list was left behind but the saved selection";

    // Bars named beyond the grid exist for the script's run; at its end the
    // empty ones beyond the remembered count go again.
    EXPECT_EQ(Run("b = song.bar(10)\nn = song.number_of_bars\nsong.bar(12)\nresult = (b.number, n, b.start)"),
              "(10, 10, 11.25)");
    // Bar 10 starts at 9 × 1.25 = 11.25, so the added bars have the length of the existing ones.
    // The count was read before bar 12 was named and is therefore 10. After the run the grid has
    // its four ends again.
    EXPECT_EQ(BarEnds(song_), bars);
}

// Each case starts from the unedited Rips, because the loop undoes what the case before it did. A
// move leaves the Bar or range with its old number, so move_to(3) still answers 1, while a copy
// answers the bars it made.
TEST_F(BarTest, CommandsEditTheBarAndOneUndoOfEachRipTakesThemBack) {
    // A copy with no bar number goes to the end: the second Rip has four bars of 2 s, so the copy
    // starts at 8.0 as bar 5. The second note mixed into bar 3 lands at 2.5 + 0.625 = 3.125, which
    // Python rounds half to even, giving 3.12.
    const struct {
        const char* code;
        std::string answer;
    } cases[] = {
        {"result = song.bar(1).delete()", "None"},
        {"result = song.bar(1).move_to(3).number", "1"},
        {"b = song.bar(1)\nb.move_to(2, second)\nresult = b.number", "1"},
        {"result = song.bar(1).copy_to(3).start", "2.5"},
        {"result = song.bar(1).copy_to(rip=second).start", "8.0"},
        {"result = song.bar(1).stretch(start=0.5).start", "0.5"},
        {"result = song.bar(1).stretch(end=2.5).end", "2.5"},
        {"result = song.bar(1).stretch(duration=0.625).end", "0.625"},
        {"result = song.bar(1).reverse().number", "1"},
        {"result = song.bar(3).mix_in(sonabelle.Note(second, 0)).start", "2.5"},
        {"result = [round(n.start, 2) for n in song.bar(3).mix_in(second.note_group(0, 1))]", "[2.5, 3.12]"},
        {"result = song.bar_range(1, 2).delete()", "None"},
        {"result = song.bar_range(1, 2).move_to(4).first", "1"},
        {"r = song.bar_range(1, 2)\nr.move_to(2, second)\nresult = (r.first, r.last, r.start)", "(1, 2, 0.0)"},
        {"result = song.bar_range(1, 2).copy_to(3).first", "3"},
        {"result = song.bar_range(1, 2).copy_to(rip=second).first", "5"},
        {"result = song.bar_range(1, 2).stretch(end=5.0).end", "5.0"},
        {"result = song.bar_range(1, 2).stretch(start=0.5, duration=1.0).start", "0.5"},
        {"result = song.bar_range(1, 2).reverse().first", "1"},
        {"result = [round(n.start, 2) for n in song.bar_range(3, 4).mix_in(sonabelle.Note(second, 0))]", "[2.5, 3.75]"},
        {"result = [round(n.start, 2) for n in song.bar_range(3, 4).mix_in(second.note_group(0, 1))]", "[2.5, 3.75]"},
    };
    for (const auto& test : cases) {
        const std::vector<float> songStarts = SortedStarts(song_);
        const std::vector<float> secondStarts = SortedStarts(second_);
        const std::vector<float> songBars = BarEnds(song_);
        const std::vector<float> secondBars = BarEnds(second_);
        EXPECT_EQ(Run(test.code), test.answer) << test.code;
        // A move between Rips changes both and a copy may change just the target, so the change is
        // looked for in each Rip separately.
        const bool songChanged = SortedStarts(song_) != songStarts || BarEnds(song_) != songBars;
        const bool secondChanged = SortedStarts(second_) != secondStarts || BarEnds(second_) != secondBars;
        // Keeps a case from passing without effect: a command that did nothing would skip the undo
        // checks below.
        EXPECT_TRUE(songChanged || secondChanged) << test.code;
        // The tuples hold pointers to the snapshots, since the elements of an initializer list are
        // copies and would duplicate the vectors.
        for (const auto& [track, changed, starts, bars] :
             {std::tuple{song_, songChanged, &songStarts, &songBars}, std::tuple{second_, secondChanged, &secondStarts, &secondBars}}) {
            // An unchanged Rip got no edit from this case, so there is no step of it to take back.
            if (!changed) continue;
            const std::vector<float> startsAfter = SortedStarts(track);
            const std::vector<float> barsAfter = BarEnds(track);
            // True undoes and false redoes. A single undo has to bring back both the notes and the
            // bar lines, which fails if a command stores its work as several steps.
            UndoOrRedo(track, true);
            EXPECT_EQ(SortedStarts(track), *starts) << test.code;
            EXPECT_EQ(BarEnds(track), *bars) << test.code;
            UndoOrRedo(track, false);
            EXPECT_EQ(SortedStarts(track), startsAfter) << test.code;
            EXPECT_EQ(BarEnds(track), barsAfter) << test.code;
            // Leaves the Rip as the case found it, so that the next case sees the same grid and
            // notes.
            UndoOrRedo(track, true);
        }
    }
    EXPECT_EQ(Run("result = song.bar(2).play().number"), "2") << "plays without a sound card";
}

TEST_F(BarTest, MapBeatsMovesTheBeatsOfTheBarAndLeavesNoListBehind) {
    // An empty run first, so that the saved selection a run may leave behind is already in the
    // count and the comparisons below can be exact.
    EXPECT_EQ(Run("pass"), "");
    const int32_t lists = ListCount();
    // Notes on the beats of a bar of 1.25 s: the halves kept (the notes
    // over the middle are cut there), or the first half squeezed into the
    // first quarter and the second stretched over the rest.
    EXPECT_EQ(Run("result = song.bar(1).map_beats([0.5]).number"), "1");
    // The middle of the bar is at 0.625. It appears twice, once for each of the two notes that
    // were cut there, while the other starts stay in place.
    EXPECT_EQ(SortedStarts(song_), (std::vector<float>{0.0f, 0.25f, 0.5f, 0.625f, 0.625f, 0.75f, 1.0f}));
    // The second mapping must start from the unmapped bar, or its expected starts would not hold.
    UndoOrRedo(song_, true);
    EXPECT_EQ(Run("result = song.bar(1).map_beats(to=[0.25]).number"), "1");
    // The cut at 0.625 moves to 0.3125. Starts before it are halved, 0.5 becoming 0.25; those
    // after it are spread by 0.9375 / 0.625 = 1.5, so 0.75 becomes 0.3125 + 0.125 × 1.5 = 0.5 and
    // 1.0 becomes 0.875.
    EXPECT_EQ(SortedStarts(song_), (std::vector<float>{0.0f, 0.125f, 0.25f, 0.3125f, 0.3125f, 0.5f, 0.875f, 1.25f}));
    UndoOrRedo(song_, true);
    EXPECT_EQ(ListCount(), lists);

    // A bar too short to be cut into beats that can be stretched: the call
    // fails after it made every segment's list, and deletes them all.
    trackStore().records[song_].barEnds[1] = 1.2515f;
    // Bar 2 now runs from 1.25 to 1.2515, so each half would be about 0.00075 s long. The end was
    // written straight into the record, which stores no undo step.
    EXPECT_EQ(Run("song.bar(2).map_beats([0.5])"),
              "RuntimeError: " + WithSupportSuffix("The was a problem mapping beats (3)"));
    EXPECT_EQ(ListCount(), lists);
}

TEST_F(BarTest, BarsFollowBarEditsAndMovesIntoAnotherRip) {
    // One Rip object per Rip for the whole test: the registries of a Rip
    // object made later would take over its notifications.
    const auto run = [&](const std::string& code) { return RunAs(script_, "song = sonabelle._song\n" + code); };
    // The Rip objects are kept as attributes of the module, which outlives a single run, so the
    // later runs find the same objects.
    EXPECT_EQ(RunAs(script_, Prelude() + "sonabelle._song = song\nsonabelle._second = second"), "");
    // An insertion and a removal before the bar.
    EXPECT_EQ(run("sonabelle._kept = song.bar(3)"), "");
    ASSERT_TRUE(InsertBars(song_, 0, 0));
    EXPECT_EQ(run("result = sonabelle._kept.number"), "4");
    EXPECT_EQ(run("song.bar(2).delete()\nresult = sonabelle._kept.number"), "3");
    // A renumbered Bar follows the insertions before its new bar.
    EXPECT_EQ(run("b = song.bar(1)\nb.number = 3\nsonabelle._kept = b"), "");
    // The insertion lies behind bar 1, where the Bar was made, but before bar 3, its new place. A
    // Bar still tracked at its old place would not move to 4.
    ASSERT_TRUE(InsertBars(song_, 1, 1));
    EXPECT_EQ(run("result = sonabelle._kept.number"), "4");
    // A Bar moved into another Rip keeps its index there and leaves the old
    // Rip's bar edits alone.
    EXPECT_EQ(run("b = song.bar(2)\nb.move_to(1, sonabelle._second)\nsonabelle._kept = b"), "");
    // Goes into the Rip the Bar has left. If the Bar were still registered there, its number would
    // grow.
    ASSERT_TRUE(InsertBars(song_, 0, 1));
    EXPECT_EQ(run("b = sonabelle._kept\nresult = (b.number, b == sonabelle._second.bar(2))"), "(2, True)");
    // The module would otherwise keep the Bar and both Rip objects alive after the test.
    EXPECT_EQ(run("del sonabelle._kept, sonabelle._song, sonabelle._second"), "");
}

TEST_F(BarTest, ACopyIsLimitedByTheGridItLandsIn) {
    // With the second Rip at the limit, the three copies show that the target's grid counts and
    // not the source's. Leaving out the Rip makes the Bar's own Rip the target, which is full as
    // well.
    ASSERT_TRUE(SetBarCount(second_, kMaxBars, 0.0f));
    EXPECT_EQ(Run("result = second.bar(1).copy_to(2, song).number"), "2") << "the small Rip takes the copy";
    EXPECT_EQ(Run("song.bar(1).copy_to(2, second)"), "RuntimeError: The number of bars cannot be greater than 3072");
    EXPECT_EQ(Run("second.bar(1).copy_to(2)"), "RuntimeError: The number of bars cannot be greater than 3072");
}

}  // namespace
