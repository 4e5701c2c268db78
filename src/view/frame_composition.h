// One frame of the main view, composed under the drawing mutex, and the
// values it publishes for the rest of the program each frame.
#pragma once

#include <cstdint>

#include "platform/colours.h"
#include "platform/rects.h"
#include "platform/view_state.h"
#include "platform/window_handle.h"
#include "view/keyboard_strip.h"

// The view's background, behind the notes and in frames before the view is
// ready.
inline constexpr RGBColor kViewBackgroundColour = MakeRGBColor(16, 19, 21);

// The time strip at the bottom of the view, under the note area.
inline constexpr int32_t kViewTimeStripHeight = 32;
// Frames drawn beyond each end of the visible range, so that notes entering
// the view are ready.
inline constexpr int32_t kFrameRangeMargin = 16;

// --- Published each frame -----------------------------------------------------

// The frame's time in ms (ViewClockMilliseconds), set as each frame starts;
// the particle effect times its sparks by it.
extern int32_t FrameTimeMs;
// The play position shown, 1/100 s; -1 while nothing plays.
extern int32_t DisplayedPlayPositionCs;
// The visible time range of the current Rip, seconds (both 0 without a Rip
// of any width on screen).
extern float VisibleTimeStart;
extern float VisibleTimeEnd;
// The keys the keyboard strip shows pressed, by MIDI note; cleared as each
// frame starts and filled by the note drawing and the frame.
extern PressedKeyTable PressedKeys;

// --- Kept here, written by the view's hosts -----------------------------------

// Set when the view's layout must be made again (a resize, a view toggle);
// the next frame re-creates the view's resources and clears it.
extern bool ViewRecreateRequest;
// The scroll bar's resting visibility, 0..1.
extern float ScrollBarInset;
// When the view was last scrolled with the wheel, ms (ViewClockMilliseconds).
extern int32_t LastWheelScrollMs;
// When the progress message passed 49 %, 1/100 s; -1 until then (the
// progress message resets it when it begins).
extern int32_t ProgressPassedHalfCs;

// --- Pieces of the frame ------------------------------------------------------

// The progress panel's opacity for a message at percent begun at startCs,
// now at nowCs; remembers when 49 % was passed. Never below 0.5 (0.2 when
// the notes show through).
float ProgressPanelOpacity(int32_t percent, int32_t startCs, int32_t nowCs, bool seeThrough);

// The play button's alpha (0..255).
struct PlayButtonScene {
    bool rubberBand = false;
    LongRect band;            // the rubber band, view points
    bool quiet = false;       // drag mode 0 or 14, no pane or about panel under the pointer, a Rip current
    LongPoint pointer;        // view points
};
int32_t PlayButtonAlpha(const LongRect& button, const PlayButtonScene& scene);

// The visible time range for a Rip of the duration, with the given frame
// rect, scroll offset, zoom and keyboard-strip flag.
struct VisibleRange {
    float start = 0.0f;
    float end = 0.0f;
};
VisibleRange ComputeVisibleRange(const LongRect& rect, double duration, float scroll, float zoom, bool keyboard);

// Draws the whole frame into the bounds (view points).
void ComposeFrame(WindowHandle window, const LongRect& bounds);
