// The main view's horizontal time axis: zoom, scale and scroll offset.
// Not yet built whole: the accessors below keep the record with its start
// values, and UpdateTimeScrollBar does nothing yet.
#pragma once

#include <cstdint>

struct TimeAxis {
    float zoom = 4.0f;            // pixels per second = zoom x base
    float base = 32.0f;           // pixels per second at zoom 1
    float scroll = 0.0f;          // horizontal scroll offset, pixels
    int32_t maximumScroll = 2480; // pixels
};

const TimeAxis& GetTimeAxis();
void SetTimeAxisScroll(float offset);
void SetTimeAxisZoom(float zoom);

// Hands the scroll extent of the current Rip to the window's scroll bar.
// Not yet: does nothing.
void UpdateTimeScrollBar();
