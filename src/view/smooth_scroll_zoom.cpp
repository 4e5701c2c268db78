/*
 * Animates the time axis's scroll offset and zoom factor. A start records the present value, the
 * target, the clock time and a duration in one of two globals; repeated step calls then move the
 * axis and clear the record at the end. The current position is read from the time axis at each
 * step, not kept in the record. A zoom step also shifts the scroll offset and a running scroll's
 * ends, so both animations can run at once.
 */
#include "view/smooth_scroll_zoom.h"

#include <algorithm>

#include "document/interaction_hooks.h"
#include "document/track_timing.h"
#include "platform/view_state.h"
#include "view/interaction_hooks.h"
#include "view/panes_hooks.h"
#include "view/time_axis.h"
#include "view/view_clock.h"

SmoothScrollState SmoothScroll;
SmoothZoomState SmoothZoom;

namespace {

constexpr int32_t kScrollDuration = 100;
constexpr int32_t kPointerZoomDuration = 60;
constexpr int32_t kCentreZoomDuration = 120;
// Each step covers the remaining distance divided by duration / these.
constexpr int32_t kScrollStepDivisor = 50;
// With the durations above, a scroll step covers 1/2 of the remaining distance (100 / 50), a
// pointer zoom step 1/2 (60 / 30) and a centre zoom step 1/4 (120 / 30).
constexpr int32_t kZoomStepDivisor = 30;
constexpr float kSmallestScrollStep = 1.0f;
constexpr float kSmallestZoomStep = 0.01f;
// The drags that move the view themselves: a bar line and a marker.
constexpr int32_t kBarLineDragMode = 12;
constexpr int32_t kMarkerDragMode = 15;

// Elapsed time alone also ends an animation, so one that is stepped rarely still lands on its
// target at the first step after its duration.
bool Finished(int32_t start, int32_t duration, bool atTarget, bool finish)
{
    return finish || atTarget || ClockElapsed(ViewClockCentiseconds(), start) >= duration;
}

// Moves value toward target by step, at least by smallest, never past it.
float StepToward(float value, float target, bool upward, float step, float smallest)
{
    // The smallest step matters because ever-shrinking fractions would hardly arrive: from 100
    // toward 101.5 a step of 0.75 becomes 1, and the next is cut off at 101.5 exactly.
    if (upward) return std::min(value + std::max(step, smallest), target);
    return std::max(value + std::min(step, -smallest), target);
}

// A position that keeps the time under the anchor when the scale changes by
// ratio.
float RescaleAboutAnchor(float value, float ratio, float anchor) { return value * ratio + anchor * ratio - anchor; }

bool ScrollRequestsBlocked()
{
    const int32_t dragMode = document::interactionHooks().DragMode();
    return dragMode == kBarLineDragMode || dragMode == kMarkerDragMode || view::interactionHooks().RubberBand(nullptr);
}

}  // namespace

void StartSmoothScroll(bool forced, float target)
{
    if (!forced && ScrollRequestsBlocked()) return;
    const TimeAxis axis = GetTimeAxis();
    const auto fullWidth = static_cast<float>(RipDurationSeconds(-1) * axis.zoom * axis.base);
    target = std::max(std::min(target, fullWidth), 0.0f);
    SmoothScroll = {axis.scroll, target, ViewClockCentiseconds(), kScrollDuration};
    // The entry gets the final position at once, not when the animation ends.
    view::panesHooks().SetEntryViewPosition(target);
}

void StepSmoothScroll(bool finish)
{
    if (!IsSmoothScrollRunning()) return;
    const float offset = GetTimeAxis().scroll;
    const SmoothScrollState& s = SmoothScroll;
    if (Finished(s.start, s.duration, offset == s.target, finish)) {
        // s refers to the global record, so the target must be read before the reset turns it into
        // -1.
        SetTimeAxisScroll(std::max(s.target, 0.0f));
        ResetSmoothScroll();
        return;
    }
    const float step = (s.target - offset) / static_cast<float>(s.duration / kScrollStepDivisor);
    // The direction comes from the recorded start. If the axis has meanwhile been moved past the
    // target, the step therefore puts it on the target.
    const float moved = StepToward(offset, s.target, s.target > s.from, step, kSmallestScrollStep);
    SetTimeAxisScroll(std::max(moved, 0.0f));
}

void ResetSmoothScroll() { SmoothScroll = SmoothScrollState{}; }

bool IsSmoothScrollRunning() { return SmoothScroll.start >= 0; }

void StartSmoothZoom(bool atPointer, float target)
{
    const auto margin = static_cast<float>(TimeAxisLeftMargin());
    float anchor = 0.0f;
    if (atPointer) {
        anchor = static_cast<float>(GetScrollOrigin().x) - margin;
    } else {
        LongRect bounds;
        GetViewBoundsRect(kMainViewHandle, &bounds);
        // A view 1000 pixels wide with a margin of 60 gives an anchor of 440.
        anchor = static_cast<float>(bounds.right - bounds.left) / 2.0f - margin;
    }
    SmoothZoom = {GetTimeAxis().zoom, target, ViewClockCentiseconds(),
                  atPointer ? kPointerZoomDuration : kCentreZoomDuration, anchor};
}

void StepSmoothZoom(bool finish)
{
    if (!IsSmoothZoomRunning()) return;
    const TimeAxis axis = GetTimeAxis();
    const SmoothZoomState& z = SmoothZoom;
    // The old scale must be taken before SetTimeAxisZoom; the ratio below depends on it.
    const float oldScale = axis.zoom * axis.base;
    const bool done = Finished(z.start, z.duration, axis.zoom == z.target, finish);
    float zoom = z.target;
    if (!done) {
        const float step = (z.target - axis.zoom) / static_cast<float>(z.duration / kZoomStepDivisor);
        zoom = StepToward(axis.zoom, z.target, z.target > z.from, step, kSmallestZoomStep);
    }
    const float ratio = zoom * axis.base / oldScale;
    SetTimeAxisZoom(zoom);
    // With scroll 100, anchor 50 and ratio 2 the new scroll is 250: the point under the anchor
    // moves from 150 to 300, which is again 50 past the scroll.
    SetTimeAxisScroll(std::max(0.0f, RescaleAboutAnchor(axis.scroll, ratio, z.anchor)));
    // A running scroll's ends are in pixels of the old scale, so they are converted too; otherwise
    // it would head for a different time.
    if (IsSmoothScrollRunning()) {
        SmoothScroll.from = RescaleAboutAnchor(SmoothScroll.from, ratio, z.anchor);
        SmoothScroll.target = RescaleAboutAnchor(SmoothScroll.target, ratio, z.anchor);
    }
    // The reset comes last because z refers to the record it clears, anchor included.
    if (done) ResetSmoothZoom();
    UpdateTimeScrollBar();
}

void ResetSmoothZoom() { SmoothZoom = SmoothZoomState{}; }

bool IsSmoothZoomRunning() { return SmoothZoom.start >= 0; }
