/*
 * Tracks a drag that only follows the pointer, keeping one point shared by the functions here. The
 * start stores its point unclamped; each step reads the pointer afresh and overwrites it, clamped.
 * PointerFollowDragActive is set from start to end, and PointerStatusText returns at once while it
 * is set.
 */
#include "interaction/pointer_follow.h"

#include <algorithm>

#include "interaction/pointer_hit.h"
#include "interaction/view_cursor.h"
#include "interaction/view_layout.h"
#include "platform/view_state.h"
#include "view/time_axis.h"

namespace {

constexpr int32_t kFollowInset = 2;

LongPoint WithScroll(LongPoint point)
{
    return {point.x + static_cast<int32_t>(GetTimeAxis().scroll), point.y + MainViewScroll.origin.y};
}

}  // namespace

LongPoint& PointerFollowPoint()
{
    static LongPoint point;
    return point;
}

void PointerFollowStart(LongPoint start)
{
    PointerFollowDragActive = true;
    PointerFollowPoint() = WithScroll(start);
}

void PointerFollowStep()
{
    const LongRect area = GetMainViewRect();
    const LongPoint pointer = GetScrollOriginPacked();
    // A rectangle narrower than the inset keeps its left or top edge.
    const int32_t right = std::max(area.left + kFollowInset, area.right - kFollowInset);
    const int32_t bottom = std::max(area.top + kFollowInset, area.bottom - kFollowInset);
    // std::clamp needs low <= high: with edges at 100 and 102 the raw bounds would be 102 and 100,
    // so the right bound is raised to 102.
    const LongPoint clamped{std::clamp(pointer.x, area.left + kFollowInset, right),
                            std::clamp(pointer.y, area.top + kFollowInset, bottom)};
    PointerFollowPoint() = WithScroll(clamped);
}

void PointerFollowEnd()
{
    PointerFollowDragActive = false;
    CursorForPointer();
}
