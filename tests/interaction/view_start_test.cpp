/*
 * Checks how the view's graphics start with and without a current OpenGL context, and which values
 * the document's capture hook reads from the live view. The modes, hooks, messages and recorded
 * calls are shared state, so a test sets what it needs first and compares the record afterwards.
 */
#include <gtest/gtest.h>

#include "../view/view_gl_fixture.h"
#include "interaction/view_start.h"
#include "interaction_fixture.h"
#include "platform/messages.h"
#include "platform/panel_cursor.h"
#include "view/time_axis.h"
#include "view/view_resources.h"

namespace {

class ViewStartTest : public InteractionTest {
protected:
    void TearDown() override
    {
        // OpenGL objects can only be deleted while their context is current, so the graphics go
        // before the view is closed.
        ReleaseViewGraphics();
        view_.CloseView();
        cursorHooks() = {};
        InteractionTest::TearDown();
    }

    static std::u16string Localized(const char* key)
    {
        Text16 text[512];
        LoadLocalizedString(nullptr, key, text, 512);
        return text;
    }

    OffscreenView view_;
};

TEST_F(ViewStartTest, FailingGlShowsTheMessageAndLeavesTheViewUnusable)
{
    // No GL context is current, so OpenGL cannot start.
    StartViewGraphics();
    EXPECT_FALSE(IsViewUsable());
    ASSERT_EQ(Messages().size(), 1U);
    EXPECT_NE(Messages()[0].find(Localized("ER_SBopenglfailed")), std::u16string::npos);
    // A lookup that handed back the key itself would let the check above pass without any real
    // text.
    EXPECT_NE(Localized("ER_SBopenglfailed"), u"ER_SBopenglfailed") << "the message has a text";
    StartViewGraphics();
    EXPECT_EQ(Messages().size(), 2U) << "a second start fails the same way, without a crash";
}

TEST_F(ViewStartTest, StartedGlAppliesTheModesAgain)
{
    ASSERT_TRUE(view_.OpenView(kViewWidth, kViewHeight, 1.0f));
    // Replaced after OpenView, so that only calls made later are recorded here.
    document::interactionHooks().RestoreCursor = [] { Record("RestoreCursor"); };
    document::interactionHooks().SetViewModeValue = [](int32_t mode) { Record("SetViewModeValue " + std::to_string(mode)); };
    ViewMode = kViewModeBarEdit;
    StartViewGraphics();
    EXPECT_TRUE(IsViewUsable());
    EXPECT_TRUE(Messages().empty());
    // The playback mode's change restores the cursor; the tool mode is set again.
    EXPECT_EQ(calls(), (std::vector<std::string>{"RestoreCursor", "SetViewModeValue 1024"}));
}

TEST_F(ViewStartTest, SaveCapturesTheModesZoomAndScroll)
{
    ViewMode = kViewModeSplit;
    SetPlaybackMode(kPlaybackModeSelection, false);
    SetTimeAxisState({6.5f, 321.75f, {12, 34}});
    DocumentViewState state;
    document::interactionHooks().CaptureViewState(state);
    EXPECT_EQ(state.viewMode, kViewModeSplit);
    EXPECT_EQ(state.playbackMode, kPlaybackModeSelection);
    EXPECT_EQ(state.scaleMode, ScaleMode());
    EXPECT_FLOAT_EQ(state.zoom, 6.5f);
    // The scroll position loses its fraction: 321.75 is stored as 321, where rounding would give
    // 322.
    EXPECT_EQ(state.horizontalPosition, 321);
    EXPECT_EQ(state.viewValue, 12);
}

}  // namespace
