/*
 * Runs SwitchToRip on a two-track document and checks the state around the current track. The
 * fixture leaves track 0 current with two selected notes and one selected bar, so clearing and
 * keeping can both be seen. One table follows the old span into the play cursor and the span
 * anchors, one the horizontal scroll, and one the calls that must answer false and leave
 * everything they check untouched. The tests set the global state directly before the call and
 * read it back after it.
 */
#include "interaction/rip_switch.h"

#include <gtest/gtest.h>

#include <string>

#include "document/note_list.h"
#include "note_frame_fixture.h"
#include "platform/view_state.h"
#include "view/time_axis.h"

namespace {

class RipSwitchTest : public NoteFrameTest {
protected:
    void SetUp() override
    {
        NoteFrameTest::SetUp();
        // At 64 frames a second this is 960 frames. The current track must be the longer one, so
        // that a cursor at 12 s is valid here and past the end of track 1.
        TrackAt(0)->frameCount = 64 * 15;  // 15 s; track 1 has 10 s
        AddFramedNote(64, 64);
        AddFramedNote(192, 64);
        Select({0, 1});
        SelectedBarCount = 1;
    }
    void TearDown() override
    {
        // The scroll is global and outlives the test, so it is put back here.
        MainWindowScroll = {};
        NoteFrameTest::TearDown();
    }

    // Writes the selection's span only. The anchors and the time-span flag stay as they were, so a
    // later change in them comes from the switch.
    static void SetSpan(float start, float end)
    {
        NoteSelection().start = start;
        NoteSelection().end = end;
    }
};

struct CursorCase {
    const char* name;
    float spanStart;
    float spanEnd;
    bool rowsAreaSpan;
    float cursor;  // the new Rip's span, start and end
    bool timeSpanValid;
};

class RipSwitchCursorTable : public RipSwitchTest, public ::testing::WithParamInterface<CursorCase> {};

TEST_P(RipSwitchCursorTable, CarriesThePlayCursorIntoTheNewRip)
{
    SetSpan(GetParam().spanStart, GetParam().spanEnd);
    ClickSpanFlag = GetParam().rowsAreaSpan ? 1 : 0;

    ASSERT_TRUE(SwitchToRip(1, true));
    EXPECT_EQ(trackStore().current, 1);
    EXPECT_EQ(NoteSelection().count, 0);
    EXPECT_EQ(SelectedBarCount, 0);
    EXPECT_FLOAT_EQ(NoteSelection().start, GetParam().cursor);
    EXPECT_FLOAT_EQ(NoteSelection().end, GetParam().cursor);
    // The flag does not simply follow the cursor: a cursor at 12 s is dropped to -1 because track
    // 1 ends at 10 s, yet the flag stays true. It is false when there was no span or the span came
    // from the rows area.
    EXPECT_EQ(TimeSpanValid(), GetParam().timeSpanValid);
    // The anchors keep the old span for the next Shift-click.
    EXPECT_FLOAT_EQ(SpanAnchorStart, GetParam().spanStart);
    EXPECT_FLOAT_EQ(SpanAnchorEnd, GetParam().spanEnd);
}

INSTANTIATE_TEST_SUITE_P(Cases, RipSwitchCursorTable,
                         ::testing::Values(CursorCase{"CursorInside", 3.0f, 3.0f, false, 3.0f, true},
                                           CursorCase{"SpanStartBecomesTheCursor", 2.0f, 5.0f, false, 2.0f, true},
                                           CursorCase{"CursorPastTheNewRipsEnd", 12.0f, 12.0f, false, -1.0f, true},
                                           CursorCase{"NoSpanNoCursor", -1.0f, -1.0f, false, -1.0f, false},
                                           CursorCase{"SpanMadeInTheRowsArea", 3.0f, 3.0f, true, -1.0f, false}),
                         [](const ::testing::TestParamInfo<CursorCase>& info) { return std::string(info.param.name); });

struct ScrollCase {
    const char* name;
    float before;
    float after;  // < 0: the largest scroll offset
};

class RipSwitchScrollTable : public RipSwitchTest, public ::testing::WithParamInterface<ScrollCase> {};

TEST_P(RipSwitchScrollTable, KeepsTheScrollWholeAndInRange)
{
    MainWindowScroll.positionX = GetParam().before;
    ASSERT_TRUE(SwitchToRip(1, false));
    const TimeAxis axis = GetTimeAxis();
    // The range must reach past the offset of the first case, otherwise 100.7 would be clamped
    // instead of losing its fraction to become 100.
    ASSERT_GT(axis.maximumScroll, 200);
    EXPECT_EQ(axis.scroll, GetParam().after >= 0.0f ? GetParam().after : static_cast<float>(axis.maximumScroll));
}

INSTANTIATE_TEST_SUITE_P(Cases, RipSwitchScrollTable,
                         ::testing::Values(ScrollCase{"Kept", 100.7f, 100.0f}, ScrollCase{"BelowZero", -30.0f, 0.0f},
                                           ScrollCase{"PastTheEnd", 1.0e6f, -1.0f}),
                         [](const ::testing::TestParamInfo<ScrollCase>& info) { return std::string(info.param.name); });

struct SwitchRefusalCase {
    const char* name;
    int32_t track;
    bool playWholeRip;
    bool reading;
};

class RipSwitchRefusalTable : public RipSwitchTest, public ::testing::WithParamInterface<SwitchRefusalCase> {};

TEST_P(RipSwitchRefusalTable, ChangesNothing)
{
    SetSpan(3.0f, 4.0f);
    // A switch that went through would drop the fraction, so 50.5 shows even a scroll that was
    // only rounded.
    MainWindowScroll.positionX = 50.5f;
    if (GetParam().playWholeRip) {
        // A fatal failure inside the helper returns only from the helper. This wrapper ends the
        // test as well, so the refusal is not checked without playback running.
        ASSERT_NO_FATAL_FAILURE(StartPlayingCurrentTrack());
    }
    WaveLoadActive = GetParam().reading ? 1 : 0;

    EXPECT_FALSE(SwitchToRip(GetParam().track, true));
    EXPECT_EQ(trackStore().current, 0);
    EXPECT_EQ(NoteSelection().count, 2);
    EXPECT_FLOAT_EQ(NoteSelection().start, 3.0f);
    EXPECT_EQ(SelectedBarCount, 1);
    // SetSpan left the anchors alone. A switch would have copied 3.0 into this one, as the cursor
    // table shows.
    EXPECT_FLOAT_EQ(SpanAnchorStart, -1.0f);
    EXPECT_EQ(MainWindowScroll.positionX, 50.5f);
    // The refusal must not leave this thread holding the document lock.
    EXPECT_FALSE(DocumentLockHeldHere());
}

INSTANTIATE_TEST_SUITE_P(Cases, RipSwitchRefusalTable,
                         ::testing::Values(SwitchRefusalCase{"NegativeIndex", -1, false, false},
                                           SwitchRefusalCase{"TheTrackCount", 2, false, false},
                                           SwitchRefusalCase{"WhileTheWholeRipPlays", 1, true, false},
                                           SwitchRefusalCase{"WhileAFileIsRead", 1, false, true}),
                         [](const ::testing::TestParamInfo<SwitchRefusalCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
