#include "platform/view_state.h"

LongRect ViewBoundsRect;

namespace {

ShortPoint lastPointer;

}  // namespace

void GetViewBoundsRect(WindowHandle, LongRect* rect)
{
    ShortRect narrow;
    NarrowRect(narrow, ViewBoundsRect);
    WidenRect(*rect, narrow);
}

void SetScrollOrigin(ShortPoint point) { lastPointer = point; }

LongPoint GetScrollOrigin() { return {lastPointer.h, -lastPointer.v}; }

LongPoint GetScrollOriginPacked() { return {lastPointer.h, lastPointer.v}; }
