// The script type sonabelle.BarRange: a run of bars of a Rip's grid that
// creates the bars it names, follows bar edits, loops over its Bars and
// answers the key of its span.

#include "script_note_list_fixture.h"

#include <cstdlib>

#include "document/bar_grid.h"
#include "document/bar_lines.h"
#include "scripting/script_bar_range.h"
#include "scripting/script_module.h"
#include "shell/script_error_texts.h"
#include "theory/key_detection.h"

namespace {

using namespace script_test;

using BarRangeTest = NoteListScriptTest;

// Copies barCount floats out of the record, so a snapshot keeps its values when a script later
// changes or replaces the array.
std::vector<float> BarEnds(int32_t t) {
    const TrackRecord& record = trackStore().records[t];
    return std::vector<float>(record.barEnds.get(), record.barEnds.get() + record.barCount);
}

// The cases share one Rip of four bars of 1.25 s, with ends at 1.25, 2.5, 3.75 and 5.0. Setting
// last below first pulls first down with it: 3 to 4 with last = 2 becomes 2 to 2. Setting it
// beyond the grid makes the bars up to it, while a refused value leaves the range as it was.
TEST_F(BarRangeTest, MakesResolvesAndSetsItsBarsAsTheEdgeCasesSay) {
    // bar_range counts bars from 1 but the type's constructor counts from 0, so a last of 3072
    // given to the constructor names bar 3073, one past the limit.
    const std::string tooFar = "RuntimeError: BarRange 'last' bar number must not be greater than 3072";
    const struct {
        std::string code;
        std::string answer;
    } cases[] = {
        {"r = song.bars\nresult = (type(r).__name__, r.first, r.last, len(r), r.start, r.end, r.duration, r.__doc__)",
         "('BarRange', 1, 4, 4, 0.0, 5.0, 5.0, None)"},
        {"r = song.bar_range(2, 3)\nresult = (r.first, r.last, r.start, r.end, [round(n.start, 2) for n in r.notes])",
         "(2, 3, 1.25, 3.75, [1.0])"},
        // The empty range does nothing and holds no key.
        {"r = song.bar_range(0, 0)\n"
         "result = (len(r), r.start, r.end, r.duration, r.key, r.delete(), r.move_to(2) is r, r.copy_to(2) is r,\n"
         "          r.stretch(end=1) is r, r.reverse() is r, r.play() is r, r.mix_in(sonabelle.Note(song, 0)) is r,\n"
         "          len(r.notes), list(r))",
         "(0, 0.0, -1.0, -1.0, None, None, True, True, True, True, True, True, 0, [])"},
        {"result = [(b.number, b.progress) for b in song.bar_range(2, 3)]", "[(2, 0.0), (3, 0.5)]"},
        {"result = song.selected_bar_range", "None"},
        {"song.bars.first = 2", "AttributeError: The 'first' attribute of Rip.bars cannot be changed"},
        {"r = song.bar_range(3, 4)\nr.last = 2\nresult = (r.first, r.last)", "(2, 2)"},
        {"r = song.bar_range(1, 2)\nr.last = 8\nresult = (r.last, song.number_of_bars)", "(8, 8)"},
        {"r = song.bar_range(1, 2)\ntry:\n    r.last = 3074\nexcept RuntimeError as e:\n    result = (str(e), r.last)",
         "(\"BarRange 'last' bar number must not be greater than 3072\", 2)"},
        {"sonabelle.BarRange(song, 0, 3072)", tooFar},
        {"song.bar_range(1, 2).__init__(song, 0, 1)", "TypeError: Calling __init__() manually on a BarRange is not supported"},
        {"song.bar_range(1, 2).move_to(3072)", "RuntimeError: The number of bars cannot be greater than 3072"},
        {"song.bar_range(1, 2).stretch(end=400000)", "RuntimeError: The Rip duration cannot be longer than 360000 seconds"},
    };
    const std::vector<float> starts = SortedStarts(song_);
    const std::vector<float> bars = BarEnds(song_);
    for (const auto& test : cases) EXPECT_EQ(Run(test.code), test.answer) << test.code;
    EXPECT_EQ(SortedStarts(song_), starts) << "nothing above moved a note";
    EXPECT_EQ(BarEnds(song_), bars) << "and the bars named beyond the grid went again";
}

TEST_F(BarRangeTest, TheKeyIsTheDetectedKeyOfTheSpan) {
    KeyValue detected;
    bool major = false;
    // The bars of the second Rip last 2 s each, so bars 1 and 2 span 0.0 to 4.0 s, the stretch
    // given to the detection here.
    const int8_t signature = DetectKey(detected, second_, nullptr, &major, 0.0f, 4.0f);
    // to_string promotes the int8_t to int, so the signature prints as a number and not as a
    // character, just as Python prints it in the tuple.
    const std::string expected = "(" + std::string(major ? "True" : "False") + ", " + std::to_string(signature) + ")";
    EXPECT_EQ(Run("k = second.bar_range(1, 2).key\nresult = (k.major, k.sharps)"), expected);
}

TEST_F(BarRangeTest, ALoopKeepsItsBarWhenBarsAreInsertedBeforeIt) {
    // The insertion comes while bar 2 is being visited and makes that bar number 3. The loop goes
    // on from there to 4 and 5; a loop that merely counted numbers would visit the same bar again
    // as 3.
    EXPECT_EQ(Run("seen = []\nfor b in song.bars:\n    seen.append(b.number)\n"
                  "    if len(seen) == 2: song.insert_bars(1, 1)\nresult = (seen, song.bars.last)"),
              "([1, 2, 4, 5], 5)");
}

TEST_F(BarRangeTest, ACopyIsLimitedByTheGridItLandsIn) {
    // Fills the second Rip to the limit. A copy out of it lands in the small grid as bars 2 and 3,
    // while a copy into it would need more than 3072 bars.
    ASSERT_TRUE(SetBarCount(second_, kMaxBars, 0.0f));
    EXPECT_EQ(Run("result = second.bar_range(1, 2).copy_to(2, song).last"), "3") << "the small Rip takes the copy";
    EXPECT_EQ(Run("song.bar_range(1, 2).copy_to(2, second)"), "RuntimeError: The number of bars cannot be greater than 3072");
}

}  // namespace
