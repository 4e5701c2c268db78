/*
 * Starts a mouse drag of a given kind by looking up its drag mode in a table, installing the
 * shared tracking callbacks and recording the scroll position the drag begins from. The last two
 * arguments of SetDragState tell which of the two coordinates were recorded.
 */
#include "editing/pane_drags.h"

#include <array>

#include "document/view_hooks.h"
#include "editing/interaction_hooks.h"
#include "platform/input.h"
#include "platform/view_hooks.h"
#include "platform/view_state.h"
#include "platform/window_handle.h"

namespace {

// Which parts of the drag origin a kind records.
enum class Origin { kNone, kX, kNegY, kBoth, kWindowContent };

struct PaneDrag {
  int32_t dragMode;
  Origin origin;
};

// Indexed by kind, so the order is fixed. The mode is not simply kind plus 10: kinds 12, 13 and 14
// give 23, 24 and 22.
constexpr std::array<PaneDrag, 15> kPaneDrags = {{
    {10, Origin::kNone},
    {11, Origin::kNone},
    {12, Origin::kX},
    {13, Origin::kX},
    {14, Origin::kWindowContent},
    {15, Origin::kX},
    {16, Origin::kNegY},
    {17, Origin::kNegY},
    {18, Origin::kX},
    {19, Origin::kNegY},
    {20, Origin::kBoth},
    {21, Origin::kNegY},
    {23, Origin::kNegY},
    {24, Origin::kX},
    {22, Origin::kNegY},
}};

}  // namespace

void StartMouseTool(int32_t kind)
{
  // An unknown kind leaves the callbacks and drag state untouched.
  if (kind < 0 || kind >= static_cast<int32_t>(kPaneDrags.size())) return;
  const PaneDrag& drag = kPaneDrags[static_cast<size_t>(kind)];
  editing::InteractionHooks& interaction = editing::interactionHooks();
  SetMouseTrackCallbacks(interaction.DragTrackCallback, interaction.EndNoteDrag);

  const LongPoint scroll = drag.origin == Origin::kNone ? LongPoint{} : GetScrollOrigin();
  // The scroll origin comes as {x, -y}, the form the drag code works in.
  const int32_t x = scroll.x;
  const int32_t negY = scroll.y;
  switch (drag.origin) {
    case Origin::kNone:
      interaction.SetDragState(drag.dragMode, 0, 0, false, false);
      // Only this case asks for a redraw.
      document::viewHooks().RequestRedraw();
      break;
    case Origin::kX:
      interaction.SetDragState(drag.dragMode, x, 0, true, false);
      break;
    case Origin::kNegY:
      interaction.SetDragState(drag.dragMode, 0, negY, false, true);
      break;
    case Origin::kBoth:
      interaction.SetDragState(drag.dragMode, x, negY, true, true);
      break;
    case Origin::kWindowContent: {
      ShortRect content;
      platform::viewHooks().WindowContentRect(kMainWindowHandle, content);
      // Subtracting negY adds the scroll: content at left 100, top 50 with origin {30, -20} gives
      // 130 and 70.
      interaction.SetDragState(drag.dragMode, x + content.left, content.top - negY, true, true);
      break;
    }
  }
}
