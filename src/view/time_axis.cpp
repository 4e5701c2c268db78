/*
 * Maps seconds to horizontal pixels and keeps zoom and scroll in step with the Rip's length. A
 * content x is the left margin plus seconds times PixelsPerSecond; a view x also takes off the
 * scroll and adds the view's left edge. The zoom is kept here, while the scroll position and its
 * maximum live in MainWindowScroll. The plain setters only store their value, so a change of zoom
 * needs UpdateTimeScrollBar afterwards, as ZoomToFitRip does.
 */
#include "view/time_axis.h"

#include <algorithm>
#include <cmath>

#include "document/bar_lines.h"
#include "document/interaction_hooks.h"
#include "document/track_store.h"
#include "document/track_timing.h"
#include "platform/view_state.h"
#include "view/interaction_hooks.h"
#include "view/panes_hooks.h"
#include "view/smooth_scroll_zoom.h"

// While set, each ZoomToFitRip call works out the zoom anew; once cleared, those calls leave the
// zoom alone.
bool ZoomToFitFlag = false;

namespace {

// What the axis keeps itself; the scroll values live in MainWindowScroll.
struct TimeAxisScale {
    // Multiplied by base to get pixels per second: the defaults give 4 * 32 = 128.
    float zoom = 4.0f;
    float base = 32.0f;
    int32_t viewValues[2] = {};
};

TimeAxisScale scale;

// The extent beyond the Rip's length: the left margin, these pixels and
// the main rectangle's width.
constexpr int32_t kScrollExtentPadding = 8 + 16;

// How far inside an edge of the note area a kept time stays.
constexpr int32_t kEdgeGap = 6;

constexpr int32_t kMoveResizeViewMode = 4;

// The lower limit is applied last, so a negative maximum still gives 0.
int32_t LimitScroll(int32_t x) { return std::max(0, std::min(x, GetTimeAxis().maximumScroll)); }

}  // namespace

int32_t PanesLeftEdge()
{
    int32_t left = view::panesHooks().MixesPaneLeft();
    int32_t instrumentLeft = 0;
    // The instrument pane counts only when the hook reports an edge for it; the leftmost of the
    // two panes then bounds the free note area.
    if (view::panesHooks().InstrumentPaneEdge(&instrumentLeft)) left = std::min(left, instrumentLeft);
    return left;
}

TimeAxis GetTimeAxis()
{
    TimeAxis axis;
    axis.zoom = scale.zoom;
    axis.base = scale.base;
    axis.scroll = MainWindowScroll.positionX;
    axis.maximumScroll = MainWindowScroll.largestHorizontal;
    axis.keyboardStrip = document::interactionHooks().GetViewToggles().keyboard;
    axis.autoFit = ZoomToFitFlag;
    return axis;
}

void SetTimeAxisScroll(float offset) { MainWindowScroll.positionX = offset; }

void SetTimeAxisZoom(float zoom) { scale.zoom = zoom; }

float PixelsPerSecond() { return scale.zoom * scale.base; }

void ClearZoomToFit() { ZoomToFitFlag = false; }

int32_t TimeAxisLeftMargin()
{
    return document::interactionHooks().GetViewToggles().keyboard ? kLeftMarginWithKeyboard
                                                                   : kLeftMarginWithoutKeyboard;
}

float ContentXOfTime(float seconds)
{
    return static_cast<float>(TimeAxisLeftMargin()) + seconds * PixelsPerSecond();
}

float ViewXOfTime(float seconds)
{
    return ContentXOfTime(seconds) - MainWindowScroll.positionX +
           static_cast<float>(view::interactionHooks().GetMainViewRect().left);
}

void UpdateTimeScrollBar()
{
    const LongRect rect = view::interactionHooks().GetMainViewRect();
    // Rounded to whole pixels: 2.5 seconds at 128 pixels per second are 320.
    const double length = std::trunc(RipDurationSeconds(-1) * PixelsPerSecond() + 0.5);
    const double extent = TimeAxisLeftMargin() + kScrollExtentPadding + length + (rect.right - rect.left);
    // Clamped while still a double, because converting a value outside the int32_t range is
    // undefined.
    SetMainViewScrollState(kMainWindowHandle, 0, 0, static_cast<int32_t>(std::clamp(extent, 0.0, double{INT32_MAX})),
                           0);
}

// Compares the time's content x with both edges of the free area and starts a smooth scroll only
// when it lies outside. With page set, the view jumps ahead as soon as the time enters the last
// twelfth of the width; otherwise it moves just far enough to keep the time kEdgeGap inside the
// edge.
void KeepTimeVisible(bool page, float t, float tEnd)
{
    if (t < 0.0f) return;
    const int32_t margin = TimeAxisLeftMargin();
    const float pixelsPerSecond = PixelsPerSecond();
    // Exactly -1 stands for the end of the Rip.
    const float end = tEnd == -1.0f ? static_cast<float>(RipDurationSeconds(-1)) : tEnd;
    const auto x = static_cast<int32_t>(static_cast<float>(margin) + t * pixelsPerSecond);
    const auto xEnd = static_cast<int32_t>(static_cast<float>(margin) + end * pixelsPerSecond);
    const int32_t left = view::interactionHooks().GetMainViewRect().left;
    const int32_t right = left + PanesLeftEdge();
    const int32_t width = right - margin - left;
    const int32_t trigger = page ? right - width / 12 - kEdgeGap : right - kEdgeGap;
    // Scrolling right stops where the end time lies eleven twelfths across the area: with a width
    // of 1200 it rests 1100 pixels past the margin. A short Rip gives 0.
    const int32_t cap = std::max(0, xEnd - margin - 11 * width / 12);
    const float scroll = MainWindowScroll.positionX;
    int32_t target = 0;
    if (x > static_cast<int32_t>(scroll + 0.5f) + trigger) {
        // A page places the time a twelfth of the width plus the gap from the content's left edge,
        // so that most of the area shows what follows. Without paging the time ends up 6 pixels
        // left of the right edge.
        target = std::min(cap, LimitScroll(page ? x - width / 12 - kEdgeGap : x + kEdgeGap - width - margin));
    } else if (static_cast<float>(x) < static_cast<float>(left + margin + kEdgeGap) + scroll) {
        target = LimitScroll(x - kEdgeGap - margin);
    } else {
        return;
    }
    StartSmoothScroll(false, static_cast<float>(target));
}

void ZoomToFitRip()
{
    if (!document::viewHooks().MainViewCreated() || !ZoomToFitFlag) return;
    const double seconds = RipDurationSeconds(-1);
    // Written as a negation so that a NaN duration is turned away along with zero and negative
    // ones, before the division below.
    if (!(seconds > 0.0)) return;
    const LongRect rect = view::interactionHooks().GetMainViewRect();
    const int32_t room = rect.right - rect.left - TimeAxisLeftMargin() - kScrollExtentPadding;
    // A room of 1280 pixels for 20 seconds at a base of 32 gives 1280 / 640 = 2, before the limits
    // are applied.
    const auto zoom = static_cast<float>(room / (seconds * scale.base));
    SetTimeAxisZoom(std::clamp(zoom, kSmallestZoom, kLargestZoom));
    // Must follow the new zoom, since the scroll extent is computed from PixelsPerSecond.
    UpdateTimeScrollBar();
}

std::vector<BeatSubdivision> BeatSubdivisions()
{
    const TrackRecord* record = TrackAt(-1);
    // Without a record the count is 0, which yields only the closing line of the bar.
    return BeatSubdivisions(record != nullptr ? record->timeSignatureNumerator : 0);
}

std::vector<BeatSubdivision> BeatSubdivisions(int32_t beats)
{
    // Counts such as 6, 9 and 12 are grouped in threes; 3 itself is not. For 6, the lines at 1/6,
    // 2/6, 4/6 and 5/6 get weight 2 and the one at 3/6 gets weight 1.
    const bool compound = beats >= 6 && beats % 3 == 0;
    std::vector<BeatSubdivision> lines;
    for (int32_t k = 1; k < beats; ++k) {
        const int32_t weight = compound && k % 3 != 0 ? 2 : 1;
        lines.push_back({static_cast<float>(k) / static_cast<float>(beats), weight});
    }
    // The bar's end is added for every count, with a weight of 0 that no inner line has.
    lines.push_back({1.0f, 0});
    return lines;
}

float DisplayedBarTime(int32_t, float time) { return time; }

float LongestRipEndTime()
{
    const int32_t track = LongestTrack();
    const TrackRecord* record = TrackAt(track);
    if (record == nullptr) return 0.0f;
    // In this mode the end is that of the last bar; with no bars, or in other modes, it is the end
    // of the last frame.
    if (document::interactionHooks().ViewMode() == kMoveResizeViewMode && record->barCount > 0) {
        return DisplayedBarTime(track, record->barEnds[record->barCount - 1]);
    }
    // A negative frame count is raised to 0 first, as the unsigned cast would turn it into a huge
    // one.
    return static_cast<float>(FrameEndToSeconds(static_cast<uint32_t>(std::max(record->frameCount, 0)), track));
}

bool NoteLeftOfOrigin(uint32_t note)
{
    const TrackRecord* record = TrackAt(-1);
    if (record == nullptr || note >= static_cast<uint32_t>(record->noteArrays[0].count)) return false;
    const NoteRecord& n = record->noteArrays[0].notes[note];
    const float margin = 32.0f / PixelsPerSecond();
    return n.end + margin < 0.0f && n.start - margin >= 0.0f;
}

document::TimeAxisState GetTimeAxisState()
{
    return {scale.zoom, MainWindowScroll.positionX, {scale.viewValues[0], scale.viewValues[1]}};
}

void SetTimeAxisState(const document::TimeAxisState& state)
{
    scale.zoom = state.zoom;
    // Raised to at least 0 because std::clamp needs its upper limit not to lie below the lower
    // one.
    const auto largest = static_cast<float>(std::max(0, MainWindowScroll.largestHorizontal));
    MainWindowScroll.positionX = std::clamp(state.horizontalScroll, 0.0f, largest);
    // Negative values are stored as 0, so a state read back can differ from the one set.
    for (int32_t i = 0; i < 2; ++i) scale.viewValues[i] = std::max(0, state.viewValues[i]);
}

// Returns to the start of the Rip but leaves the zoom as it is.
void ResetScrollPositions()
{
    MainWindowScroll.positionX = 0.0f;
    scale.viewValues[0] = 0;
    scale.viewValues[1] = 0;
}

void ResetZoomHandling() { ResetSmoothZoom(); }
