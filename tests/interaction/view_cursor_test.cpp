/*
 * Checks which mouse cursor is chosen for the state of the view. The fixture replaces the cursor
 * hooks with fakes that write the shown cursor into one string, and feeds the drag mode, the
 * pointer hit and the controlling script from static values. The main test walks a table of
 * states, sets up each one from the same starting point, asks for the cursor and compares the
 * string. The second test covers an empty cursor slot and the restore call.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "audio/engine_activity.h"
#include "interaction_fixture.h"
#include "platform/panel_cursor.h"
#include "view/view_cursors.h"

namespace {

// What the cursor hooks were last asked to show.
std::string& Shown()
{
    static std::string shown;
    return shown;
}

class ViewCursorTest : public InteractionTest {
protected:
    void SetUp() override
    {
        InteractionTest::SetUp();
        LoadRip();
        // Handles are numbered from kFirstImageCursor, so the fake below gets the slot back by
        // subtraction: handle kFirstImageCursor + 3 is recorded as "slot 3".
        for (int32_t slot = 0; slot < kViewCursorSlotCount; ++slot) ViewCursors[slot] = kFirstImageCursor + slot;
        // Must follow the loop, which gave this slot an ordinary image handle.
        ViewCursors[kIBeamCursorSlot] = kIBeamCursor;
        cursorHooks().ShowImageCursor = [](CursorHandle cursor) {
            Shown() = "slot " + std::to_string(cursor - kFirstImageCursor);
        };
        cursorHooks().ShowSystemCursor = [](SystemCursor cursor) {
            Shown() = cursor == SystemCursor::Arrow ? "arrow" : cursor == SystemCursor::IBeam ? "I-beam" : "other";
        };
        // The hooks read the static values at the time of the call, so a table row can change the
        // answer without installing the hooks again.
        document::interactionHooks().DragMode = [] { return dragMode(); };
        view::interactionHooks().PointerHit = [] { return hit(); };
        view::scriptingHooks().ViewControlScript = [] { return controllingScript(); };
    }

    void TearDown() override
    {
        cursorHooks() = {};
        // The slots are global, so the made-up handles must not be left for other tests.
        std::fill(std::begin(ViewCursors), std::end(ViewCursors), kNoCursor);
        dragMode() = 0;
        hit() = {};
        controllingScript() = -1;
        WaveLoadActive = 0;
        InteractionTest::TearDown();
    }

    static int32_t& dragMode()
    {
        static int32_t mode = 0;
        return mode;
    }
    static view::ViewPointerHit& hit()
    {
        static view::ViewPointerHit pointer;
        return pointer;
    }
    static int32_t& controllingScript()
    {
        // -1 stands for no script in control. Zero would not do as the resting value, so the reset
        // after each row writes -1 too.
        static int32_t script = -1;
        return script;
    }

    static std::string Slot(int32_t slot) { return "slot " + std::to_string(slot); }
};

TEST_F(ViewCursorTest, FirstMatchingRowChoosesTheCursor)
{
    struct Case {
        const char* what;
        std::function<void()> arrange;
        std::string cursor;
    };
    const std::string northSouth = Slot(kNorthSouthCursorSlot);
    const std::string westEast = Slot(kWestEastCursorSlot);
    const std::string detail = Slot(kDetailCursorSlot);
    // Several rows set two conditions at once to pin down which one wins. The busy engine beats a
    // controlling script, the script beats a waiting paste, and the paste beats a bar line under
    // the pointer. With both splitters taken, Splitter17 decides. Keep such pairs when the order
    // of the checks changes.
    const std::vector<Case> cases = {
        {"vertical splitter drag", [] { dragMode() = 17; }, northSouth},
        {"over a vertical splitter", [] { takes() = {"Splitter17", "Splitter18"}; }, northSouth},
        {"horizontal splitter drag", [] { dragMode() = 18; }, westEast},
        {"over a horizontal splitter", [] { takes() = {"Splitter18"}; }, westEast},
        {"bar line in bar-edit mode", [] { ViewMode = kViewModeBarEdit; hit().barLine = 2; }, "I-beam"},
        {"over the play button", [] { MovePointer(120, 700); }, "arrow"},
        {"over the instrument pane's button", [] { takes() = {"InstrumentPaneButton"}; }, "arrow"},
        {"scroll-bar drag", [] { dragMode() = 12; }, "arrow"},
        {"marker drag", [] { dragMode() = 22; }, "arrow"},
        {"bottom strip", [] { MovePointer(200, 790); }, "arrow"},
        {"busy engine", [] { WaveLoadActive = 1; controllingScript() = 1; }, "arrow"},
        {"script in control", [] { controllingScript() = 1; PendingPasteKind = 2; }, Slot(kRipScriptCursorSlot)},
        {"paste waiting for a click", [] { PendingPasteKind = 2; hit().barLine = 1; }, Slot(kAdjustCursorSlot)},
        {"bar line under the pointer", [] { hit().barLine = 1; }, westEast},
        {"bar line being moved", [] { dragMode() = 4; }, westEast},
        {"note start in Move/Resize", [] { ViewMode = kViewModeMoveResize; hit().atStartEdge = true; }, westEast},
        {"note end in Move/Resize", [] { ViewMode = kViewModeMoveResize; hit().atEndEdge = true; }, westEast},
        {"note edge in Draw Pitch", [] { hit().atEndEdge = true; }, detail},
        {"Move/Resize", [] { ViewMode = kViewModeMoveResize; }, "arrow"},
        {"bar edit", [] { ViewMode = kViewModeBarEdit; }, "arrow"},
        {"Draw Pitch", [] {}, detail},
        {"Split", [] { ViewMode = kViewModeSplit; }, Slot(kSplitCursorSlot)},
        {"harmonic edit leaves it", [] { ViewMode = kViewModeHarmonicEdit; }, "unchanged"},
    };
    for (const Case& c : cases) {
        // Every row starts in Draw Pitch with the pointer at 600, 300, where nothing else applies.
        // That is why the "Draw Pitch" row needs no arrangement of its own.
        ViewMode = kViewModeDrawPitch;
        MovePointer(600, 300);
        c.arrange();
        // Set after the arrangement and just before the call, so the harmonic-edit row can tell
        // that no cursor hook ran at all.
        Shown() = "unchanged";
        document::interactionHooks().CursorForPointer();
        EXPECT_EQ(Shown(), c.cursor) << c.what;
        // Undoes whatever the row arranged, since a state left over could win over the next row's.
        // The mode and the pointer are set again at the top of the loop.
        takes().clear();
        dragMode() = 0;
        hit() = {};
        controllingScript() = -1;
        PendingPasteKind = 0;
        WaveLoadActive = 0;
    }
}

TEST_F(ViewCursorTest, MissingCursorImageShowsTheArrowAndRestoreShowsTheArrow)
{
    ViewMode = kViewModeSplit;
    // The mode still asks for the split cursor, but its slot holds no image, so the choice has to
    // fall back to the system arrow.
    ViewCursors[kSplitCursorSlot] = kNoCursor;
    CursorForPointer();
    EXPECT_EQ(Shown(), "arrow");
    Shown() = "";
    document::interactionHooks().RestoreCursor();
    EXPECT_EQ(Shown(), "arrow");
}

}  // namespace
