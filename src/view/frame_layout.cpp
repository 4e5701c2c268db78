/*
 * Turns the view's bounds into the rectangles of the busy panel, play button and about panel, and
 * the visible time range into the scroll bar's thumb. The rectangles are shared globals, filled in
 * top, left, bottom, right order. LayoutScrollThumb reads VisibleTimeStart and VisibleTimeEnd, so
 * those must be current before it runs, and DrawScrollThumb then draws whatever it left in
 * ScrollThumbRect.
 */
#include "view/frame_layout.h"

#include <algorithm>

#include "document/interaction_hooks.h"
#include "document/track_store.h"
#include "document/track_timing.h"
#include "platform/view_state.h"
#include "view/frame_composition.h"
#include "view/interaction_hooks.h"
#include "view/interface_textures.h"
#include "view/png_texture.h"

LongRect BusyPanelRect;
LongRect BusyProgressRect;
LongRect BusyStopButtonRect;
LongRect BusyTextRect;
LongRect PlayButtonRect;
LongRect AboutPanelRect;
LongRect ScrollThumbRect;

namespace {

int32_t ViewCentreX() { return (ViewBoundsRect.left + ViewBoundsRect.right) / 2; }
int32_t ViewHeight() { return ViewBoundsRect.bottom - ViewBoundsRect.top; }

}  // namespace

// All four rectangles are offsets from one anchor, so they move together. The text ends at cx +
// 136, short of the stop button at cx + 159.
bool LayoutBusyPanel()
{
    const int32_t cx = ViewCentreX();
    const int32_t y3 = ViewHeight() / 3;
    BusyPanelRect = {y3 - 103, cx - 216, y3 + 103, cx + 216};
    BusyProgressRect = {y3 - 1, cx - 200, y3 + 49, cx + 200};
    BusyStopButtonRect = {y3 - 75, cx + 159, y3 - 41, cx + 192};
    BusyTextRect = {y3 - 43, cx - 184, y3 - 7, cx + 136};
    return true;
}

bool LayoutPlayButton()
{
    const int32_t height = ViewHeight();
    const int32_t left = document::interactionHooks().GetViewToggles().keyboard ? 92 : 24;
    // In a view 600 high the button spans y 453 to 528. The 32 equals kViewTimeStripHeight but is
    // written out, so a change to that constant must be repeated here.
    PlayButtonRect = {height - 32 - 115, left, height - 32 - 40, left + 80};
    return true;
}

bool LayoutAboutPanel()
{
    const int32_t cx = ViewCentreX();
    const int32_t cy = (ViewBoundsRect.top + ViewBoundsRect.bottom) / 2;
    AboutPanelRect = {cy - 210, cx - 318, cy + 210, cx + 318};
    return true;
}

bool ScrollThumbFor(const LongRect& bar, int64_t frameCount, int64_t first, int64_t last, LongRect& thumb)
{
    constexpr int64_t kInset = 2;
    constexpr int64_t kSmallestThumb = 48;
    const int64_t width = int64_t{bar.right} - bar.left;
    // Below 52 points the clamp for left would get a lower bound above its upper one, which
    // std::clamp does not allow.
    if (width < kSmallestThumb + 2 * kInset) return false;
    const int64_t frames = std::max<int64_t>(frameCount, 1);
    const int64_t track = width - 2 * kInset;
    const int64_t lowest = bar.left + kInset;
    const int64_t highest = bar.right - kInset;
    // Multiplying before dividing keeps the fraction. For a bar from 0 to 1000 and frames 9900 to
    // 10000 of 10000, left would be 988 but is held to 950, leaving room for the 48-point thumb up
    // to 998.
    int64_t left = std::clamp(lowest + track * first / frames, lowest, highest - kSmallestThumb);
    int64_t right = std::max(left + kSmallestThumb, lowest + track * last / frames);
    // Reached only when last exceeds the frame count; LayoutScrollThumb clamps it beforehand.
    if (right > highest) {
        left = std::max(lowest, left - (right - highest));
        right = highest;
    }
    thumb = {bar.top + static_cast<int32_t>(kInset), static_cast<int32_t>(left), bar.bottom - static_cast<int32_t>(kInset),
             static_cast<int32_t>(right)};
    return true;
}

void LayoutScrollThumb()
{
    // Emptied first, so each early return leaves no thumb to draw.
    ScrollThumbRect = {};
    if (trackStore().current < 0) return;
    const int32_t frames = RipFrameCount(-1);
    if (frames <= 0) return;
    const int32_t first = std::clamp(SecondsToFrame(-1, VisibleTimeStart) - kFrameRangeMargin, 0, frames);
    const int32_t last = std::clamp(SecondsToFrame(-1, VisibleTimeEnd) + kFrameRangeMargin, 0, frames);
    LongRect thumb;
    if (ScrollThumbFor(view::interactionHooks().LayoutRects().scrollBar, frames, first, last, thumb)) {
        ScrollThumbRect = thumb;
    }
}

void DrawScrollThumb(int32_t alpha)
{
    if (ScrollThumbRect == LongRect{}) return;
    const bool hovered = view::interactionHooks().HoverState().scrollBarPart == view::kScrollBarThumb;
    const LongRect& r = ScrollThumbRect;
    DrawTexturedQuad(InterfaceTextures[hovered ? kScrollHandleMOnImage : kScrollHandleMImage], alpha, false, 255, 255,
                     255, static_cast<float>(r.left), static_cast<float>(r.top), static_cast<float>(r.right - r.left),
                     static_cast<float>(r.bottom - r.top));
}

float PitchLineY(const PitchAxis& axis, float logFrequency)
{
    // With lnLow 4 and 100 pixels per unit, a log of 5 gives 100.5.
    if (logFrequency == 0.0f) return -1.0f;
    return (logFrequency - axis.lnLow) * axis.pixelsPerLn + 0.5f;
}
