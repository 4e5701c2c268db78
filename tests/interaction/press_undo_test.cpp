// The note view's selection state in undo steps: the undo store keeps the
// selected bars and the four selection bytes through the entries the
// interaction layer installs, and a restore leaves the pending reselection
// of the press in progress alone.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "../document/undo_fixture.h"
#include "document/interaction_hooks.h"
#include "interaction/install_interaction_hooks.h"
#include "interaction/note_view_press.h"
#include "interaction_fixture.h"

namespace {

class PressUndoTest : public UndoTest {
protected:
    void SetUp() override
    {
        UndoTest::SetUp();
        InstallInteractionHooks();
    }
    void TearDown() override
    {
        ResetTransientEditState();
        SetTimeSpanValid(false);
        ResetInteractionHookTables();
        UndoTest::TearDown();
    }
};

TEST_F(PressUndoTest, SelectionBytesAndBarsComeBackWithTheStepButThePendingReselect)
{
    document::InteractionHooks& hooks = document::interactionHooks();
    hooks.SetSelectionBytes({1, 1, 1, 1});
    const int32_t bars[] = {2, 3};
    SetSelectedBars(bars, 2);
    ASSERT_TRUE(StoreUndoStep(nullptr, false, track_, false, false));

    hooks.SetSelectionBytes({0, 0, 0, 0});
    SetSelectedBars(nullptr, 0);
    Undo(false);

    EXPECT_EQ(SelectionBytes(), (std::array<uint8_t, 4>{1, 1, 0, 1}));
    EXPECT_TRUE(TimeSpanValid());
    EXPECT_EQ(ClickSpanFlag, 1);
    EXPECT_EQ(SpanAnchorFlag, 1);
    EXPECT_EQ(PendingReselectFlag, 0);
    std::vector<int32_t> restored(4);
    restored.resize(static_cast<size_t>(CopySelectedBars(restored.data(), 4)));
    EXPECT_EQ(restored, (std::vector<int32_t>{2, 3}));
}

}  // namespace
