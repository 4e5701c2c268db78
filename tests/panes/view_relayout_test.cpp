#include <gtest/gtest.h>

#include <vector>

#include "interaction/view_layout.h"
#include "interaction/view_menu_layout.h"
#include "panes/help_bubble.h"
#include "panes/mixes_pane_pointer.h"
#include "panes_fixture.h"
#include "platform/view_state.h"
#include "view/frame_layout.h"
#include "view/interaction_hooks.h"
#include "view/keyboard_framebuffer.h"
#include "view/keyboard_strip.h"
#include "view/particles.h"
#include "view/view_resources.h"

namespace {

// The view's layout with the real layouts of the note area, the menu bar and
// the panes, without GL: the program lays out first at a 0 x 0 view and
// again once its window has a size.
class ViewRelayoutTest : public PanesTest {
 protected:
  void SetUp() override
  {
    PanesTest::SetUp();
    view::InteractionHooks& hooks = view::interactionHooks();
    hooks.ResetViewLayout = ResetViewLayout;
    hooks.GetMainViewRect = GetMainViewRect;
    hooks.LayoutMenuBar = LayoutMenuBar;
    FramebuffersInUse = false;
  }

  void TearDown() override
  {
    FreeParticleTable();
    FramebuffersInUse = true;
    view::interactionHooks() = savedHooks_;
    PanesTest::TearDown();
  }

  // Every rectangle the layout derives from the note area and the panes.
  static std::vector<LongRect> LayOutAt(int32_t width, int32_t height)
  {
    ViewBoundsRect = {0, 0, height, width};
    EXPECT_EQ(RecreateViewResources(), 0);
    return {GetMainViewRect(),       KeyboardStripRect,     PlayButtonRect,       MenuLayout.menuBar,
            MenuLayout.statusArea,   MenuLayout.scrollBar,  MenuLayout.buttonArea, HelpBubbleRect,
            viewLayout().borders[0], viewLayout().titleStrip};
  }

 private:
  const view::InteractionHooks savedHooks_ = view::interactionHooks();
};

TEST_F(ViewRelayoutTest, ALayoutAtAnEarlierSizeLeavesNoTrace)
{
  ApplyWindowState();
  LayOutAt(1200, 800);
  const std::vector<LongRect> alone = LayOutAt(1200, 800);
  const LongRect area = alone[0];
  EXPECT_LT(area.top, area.bottom);
  EXPECT_LT(area.left, area.right);
  EXPECT_EQ(area.bottom, PlayButtonRect.top + 10);
  EXPECT_LE(area.right, MixesPaneLeft());

  // Without area the view keeps the panes' stored sizes; a larger view
  // never needs them smaller.
  for (const auto& [width, height] : {std::pair{0, 0}, std::pair{2400, 1600}}) {
    SCOPED_TRACE(testing::Message() << "after " << width << " x " << height);
    LayOutAt(width, height);
    EXPECT_EQ(LayOutAt(1200, 800), alone);
  }
}

}  // namespace
