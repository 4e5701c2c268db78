// Animated horizontal scrolling and zooming of the main view. A start sets a
// target; every frame steps the time axis part of the way toward it (half
// the remaining distance for a 1 s scroll). Zooming keeps the time under an
// anchor column in place. Times in 1/100 s of ViewClockCentiseconds. Main
// thread only.
#pragma once

#include <cstdint>

struct SmoothScrollState {
    float from = -1.0f;      // scroll offset at the start, pixels
    float target = -1.0f;
    int32_t start = -1;      // -1: idle
    int32_t duration = 50;
};

struct SmoothZoomState {
    float from = -1.0f;      // zoom factor at the start
    float target = -1.0f;
    int32_t start = -1;      // -1: idle
    int32_t duration = 50;
    float anchor = 0.0f;     // pixels from the note area's left margin
};

extern SmoothScrollState SmoothScroll;
extern SmoothZoomState SmoothZoom;

// A 1 s scroll toward the target, kept within the current Rip's full width.
// Unless forced, ignored while a bar line or marker is dragged (drag modes
// 12 and 15) or a rubber-band selection runs. The target is kept as the
// RipList entry's view position.
void StartSmoothScroll(bool forced, float target);
// One step; with finish, straight to the target and idle.
void StepSmoothScroll(bool finish);
void ResetSmoothScroll();
bool IsSmoothScrollRunning();

// A zoom toward the target factor: 0.6 s about the last pointer position,
// or 1.2 s about the view's centre.
void StartSmoothZoom(bool atPointer, float target);
// One step, the scroll offset (and a running scroll's from and target)
// rescaled about the anchor, then the scroll bar updated; with finish,
// straight to the target and idle.
void StepSmoothZoom(bool finish);
void ResetSmoothZoom();
bool IsSmoothZoomRunning();
