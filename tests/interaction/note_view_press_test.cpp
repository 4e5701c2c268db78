#include <gtest/gtest.h>

#include <vector>

#include "document/interaction_hooks.h"
#include "document/note_list.h"
#include "interaction/note_drag.h"
#include "interaction/note_view_press.h"
#include "view/interaction_hooks.h"
#include "interaction/pointer_follow.h"
#include "document/track_store.h"
#include "platform/settings.h"
#include "interaction/pointer_hit.h"
#include "interaction/view_layout.h"
#include "interaction/selection_backup.h"
#include "interaction_fixture.h"

namespace {

class NoteViewPressTest : public InteractionTest {
protected:
    void SetUp() override
    {
        InteractionTest::SetUp();
        AddInstrument(0, 1, 0);
        // Notes 0..3: [0, 1], [1, 2], [1.5, 3], [3, 4].
        for (const auto& [start, end] : std::vector<std::pair<float, float>>{{0, 1}, {1, 2}, {1.5f, 3}, {3, 4}})
            AddNote(0, start, end, 1);
    }

    void TearDown() override
    {
        ResetTransientEditState();
        ClearSelection(true);
        InteractionTest::TearDown();
    }

    static std::vector<uint32_t> Selected()
    {
        const NoteList& selection = NoteSelection();
        return {selection.items.begin(), selection.items.begin() + selection.count};
    }
};

TEST_F(NoteViewPressTest, SelectNotesInSpanSelectsInsideOrOverlappingAndKeepsTheSpan)
{
    struct Case {
        bool overlapping;
        std::vector<uint32_t> expected;
    };
    for (const Case& c : {Case{false, {1}}, Case{true, {0, 1, 2}}}) {
        ClearSelection(true);
        SelectNote(3, false, nullptr, nullptr);
        NoteSelection().start = 1.0f;
        NoteSelection().end = 2.0f;
        SetTimeSpanValid(true);
        SelectNotesInSpan(c.overlapping);
        EXPECT_EQ(Selected(), c.expected) << "overlapping " << c.overlapping;
        EXPECT_FLOAT_EQ(NoteSelection().start, 1.0f);
        EXPECT_FLOAT_EQ(NoteSelection().end, 2.0f);
        EXPECT_TRUE(TimeSpanValid());
    }
}

TEST_F(NoteViewPressTest, BackupSelectionKeepsACopyOnlyWhenAsked)
{
    SelectNote(1, false, nullptr, nullptr);
    SelectNote(2, false, nullptr, nullptr);
    BackupSelection(true);
    ClearSelection(false);
    RestoreSelectionBackup();
    EXPECT_EQ(Selected(), (std::vector<uint32_t>{1, 2}));

    BackupSelection(false);
    EXPECT_FALSE(selectionBackup().held);
    EXPECT_FLOAT_EQ(selectionBackup().spanStart, -1.0f);
    ClearSelection(false);
    RestoreSelectionBackup();
    EXPECT_TRUE(Selected().empty());
}

TEST_F(NoteViewPressTest, SelectionBytesAndBarsGoThroughTheInstalledEntries)
{
    document::InteractionHooks& hooks = document::interactionHooks();
    hooks.SetSelectionBytes({1, 1, 0, 1});
    PendingReselectFlag = 1;
    EXPECT_EQ(hooks.SelectionBytes(), (std::array<uint8_t, 4>{1, 1, 1, 1}));
    const int32_t bars[] = {4, 7};
    hooks.SetSelectedBars(bars, 2);
    int32_t out[1] = {};
    EXPECT_EQ(hooks.SelectedBars(out, 1), 1);
    EXPECT_EQ(out[0], 4);
    hooks.ResetTransientEditState();
    EXPECT_EQ(SelectedBarCount, 0);
    EXPECT_EQ(PendingReselectFlag, 0);
}

TEST_F(NoteViewPressTest, IgnoredPressesTouchNeitherTheHitNorTheSelection)
{
    const LongRect main = GetMainViewRect();
    struct Case {
        const char* name;
        int32_t x;
        bool rubberBandRuns;
    };
    for (const Case& c : {Case{"left of the inset", main.left - 1, false},
                          Case{"at the right edge", main.right, false},
                          Case{"during a rubber band", main.left + 100, true}}) {
        SelectNote(1, false, nullptr, nullptr);
        pointerHit().time = 123.0f;
        rubberBand().running = c.rubberBandRuns;
        const ViewClickEvent press{c.x, -200, kSingleClickKind, kMainViewHandle};
        EXPECT_EQ(NoteViewMouseDown(press), 0) << c.name;
        EXPECT_FLOAT_EQ(pointerHit().time, 123.0f) << c.name;
        EXPECT_EQ(Selected(), (std::vector<uint32_t>{1})) << c.name;
        rubberBand().running = false;
    }
}

TEST_F(NoteViewPressTest, DragOnEmptySpaceWithOutputDragModeZeroOnlyFollowsThePointer)
{
    TrackRecord& track = *TrackAt(0);
    track.frameCount = 1000;
    track.secondsPerFrame = 0.01;
    const int32_t saved = OutputDragMode;
    OutputDragMode = 0;
    SelectNote(3, false, nullptr, nullptr);
    const LongRect main = GetMainViewRect();
    const ViewClickEvent drag{main.right - 20, -(main.top + 60), kDragStartKind, kMainViewHandle};
    EXPECT_EQ(NoteViewMouseDown(drag), 0);
    EXPECT_TRUE(PointerFollowDragActive);
    EXPECT_EQ(Selected(), (std::vector<uint32_t>{3}));
    EXPECT_EQ(document::interactionHooks().DragMode(), 0);
    PointerFollowEnd();
    EXPECT_FALSE(PointerFollowDragActive);
    OutputDragMode = saved;
}

TEST_F(NoteViewPressTest, DragOnEmptySpaceStartsARubberBandBackedUpOnlyWithCommand)
{
    TrackRecord& track = *TrackAt(0);
    track.frameCount = 1000;
    track.secondsPerFrame = 0.01;
    SelectNote(3, false, nullptr, nullptr);
    const LongRect main = GetMainViewRect();
    const ViewClickEvent drag{main.right - 20, -(main.top + 60), kDragStartKind, kMainViewHandle};
    EXPECT_EQ(NoteViewMouseDown(drag), 0);
    LongRect band;
    ASSERT_TRUE(view::interactionHooks().RubberBand(&band));
    EXPECT_EQ(band.left, drag.x);
    EXPECT_EQ(band.top, main.top + 60);
    EXPECT_FALSE(selectionBackup().held);
    EndRubberBand();
    EXPECT_FALSE(view::interactionHooks().RubberBand(nullptr));
}

}  // namespace
