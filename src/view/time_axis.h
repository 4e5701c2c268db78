// The main view's horizontal time axis: its zoom and scale, the note area's
// left margin, the x of a time, the horizontal scroll range, the scroll
// that keeps a time in view, the beat subdivisions of a bar and the times
// at which bars are shown.
//
// The scroll offset and the largest scroll offset are the main window's
// scroll state (MainWindowScroll.positionX and largestHorizontal), kept
// there and nowhere else; the keyboard-strip flag is the View menu's
// keyboard toggle. Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "document/view_hooks.h"

// A snapshot of the time axis.
struct TimeAxis {
    float zoom = 4.0f;            // pixels per second = zoom x base
    float base = 32.0f;           // pixels per second at zoom 1
    float scroll = 0.0f;          // horizontal scroll offset, pixels
    int32_t maximumScroll = 2480; // pixels
    bool keyboardStrip = true;    // the keyboard strip widens the left margin
    bool autoFit = false;         // see ZoomToFitRip
};

TimeAxis GetTimeAxis();
void SetTimeAxisScroll(float offset);
void SetTimeAxisZoom(float zoom);
float PixelsPerSecond();

// The zoom range of the wheel, the keys and the fit.
inline constexpr float kSmallestZoom = 1.7391304969787598f;  // 40 / 23
inline constexpr float kLargestZoom = 40.0f;

// Set while the zoom follows the current Rip's length. Nothing sets it: a
// manual zoom clears it, and so a fit request leaves the zoom alone.
extern bool ZoomToFitFlag;
void ClearZoomToFit();

// The note area's left margin: wider while the keyboard strip is shown.
inline constexpr int32_t kLeftMarginWithKeyboard = 80;
inline constexpr int32_t kLeftMarginWithoutKeyboard = 12;
int32_t TimeAxisLeftMargin();

// The left edge of the side panes right of the note area (the nearer of the
// instrument pane and the mixes pane), view points.
int32_t PanesLeftEdge();

// The x of a time in the note area's content (0 = the content's left edge)
// and in the view.
float ContentXOfTime(float seconds);
float ViewXOfTime(float seconds);

// Hands the current Rip's scroll extent (its length at the zoom, the
// margins and the main rectangle's width) to the main window's scroll
// state, which sets the largest scroll offset.
void UpdateTimeScrollBar();

// Scrolls (smoothly) so that time t is in view: past the right edge of the
// note area to a page (page) or just far enough, never beyond the point
// where tEnd (-1: the Rip's end) would leave the view's left part; left of
// the view back to it. Nothing for t < 0 or t in view.
void KeepTimeVisible(bool page, float t, float tEnd);

// Fits the zoom to the current Rip's length while the main view exists and
// ZoomToFitFlag is set.
void ZoomToFitRip();

// The beat lines of the current Rip's bars: position within the bar and
// weight (1 main, 2 secondary in compound metres), ending with {1.0, 0}.
struct BeatSubdivision {
    float position = 1.0f;
    int32_t weight = 0;

    friend bool operator==(const BeatSubdivision&, const BeatSubdivision&) = default;
};
std::vector<BeatSubdivision> BeatSubdivisions();
// The same for a bar of `beats` beats.
std::vector<BeatSubdivision> BeatSubdivisions(int32_t beats);

// The time at which a bar line of a track is shown: its stored time.
float DisplayedBarTime(int32_t track, float time);

// The end of the longest Rip: in move/resize mode the shown end of its last
// bar, otherwise the end of its last analysis frame.
float LongestRipEndTime();

// Whether a note of the current Rip lies wholly left of the time origin,
// by more than 32 pixels' time at both ends.
bool NoteLeftOfOrigin(uint32_t note);

// The document's view of the axis: the values that undo steps and Rip
// files keep (the scroll offset limited to the largest when set), the
// reset of the scroll values and of a running zoom.
document::TimeAxisState GetTimeAxisState();
void SetTimeAxisState(const document::TimeAxisState& state);
void ResetScrollPositions();
void ResetZoomHandling();
