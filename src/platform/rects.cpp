/*
 * Fills and converts the 16-bit and 32-bit rectangle records; all narrowing goes through
 * SetShortRect, so its casts decide what becomes of large values.
 */
#include "platform/rects.h"

void SetShortRect(ShortRect& rect, int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    rect.top = static_cast<int16_t>(top);
    rect.left = static_cast<int16_t>(left);
    rect.bottom = static_cast<int16_t>(bottom);
    rect.right = static_cast<int16_t>(right);
}

void WidenRect(LongRect& wide, const ShortRect& narrow)
{
    wide = {narrow.top, narrow.left, narrow.bottom, narrow.right};
}

void NarrowRect(ShortRect& narrow, const LongRect& wide)
{
    SetShortRect(narrow, wide.left, wide.top, wide.right, wide.bottom);
}

void MakeRect(LongRect& rect, int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    // The detour wraps large values: a right edge of 40000 comes out as -25536.
    ShortRect narrow;
    SetShortRect(narrow, left, top, right, bottom);
    WidenRect(rect, narrow);
}

bool PointInRect(const LongRect& rect, int32_t x, int32_t y)
{
    return x >= rect.left && x < rect.right && y >= rect.top && y < rect.bottom;
}
