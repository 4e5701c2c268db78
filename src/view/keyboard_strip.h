// The piano keyboard down the left edge of the note area, aligned with the
// pitch axis, showing pressed keys. It is drawn from the four key images
// into its own frame buffer, which the frame then stretches over the
// keyboard rectangle; without frame buffers it is drawn straight into that
// rectangle. Main thread only, with the view's context current.
#pragma once

#include <cstdint>

#include "platform/rects.h"

// The keyboard's rectangle, view points: 80 points wide while the strip is
// shown, else 12; from a little above note 111 to a little below note 19 on
// the pitch axis. Set by LayoutKeyboardStrip.
extern LongRect KeyboardStripRect;

// The notes the keyboard has keys for.
inline constexpr int32_t kLowestKeyNote = 21;
inline constexpr int32_t kHighestKeyNote = 108;

// A key's place in the frame of 128 x 1024 units the keys are laid out in
// (the frame fills the keyboard rectangle): from its left edge, y down.
struct KeyPlace {
    float top = 0.0f;
    float width = 0.0f;
    float height = 0.0f;
};
KeyPlace KeyPlaceInFrame(int32_t note);  // kLowestKeyNote .. kHighestKeyNote

// Keys down, by MIDI note: a set entry shows its key pressed.
using PressedKeyTable = uint8_t[128];

// The smallest power of two from 512 up whose backing pixels exceed the
// view's height in points.
int32_t KeyboardTextureHeightFor(int32_t viewHeight);

// Sets the keyboard texture's height for the view's bounds, makes the
// keyboard frame buffer (false when it cannot be completed) and lays out
// KeyboardStripRect on the current pitch axis.
bool LayoutKeyboardStrip();

// Draws every key, white keys first, a pressed key with its "Down" image.
// With frame buffers: into the keyboard frame buffer, cleared first, the
// keys opaque, unless it holds them so already; the viewport may be left on
// the frame buffer's, so the caller sets its own again. Without: into
// KeyboardStripRect at the alpha.
void DrawKeyboardStrip(const PressedKeyTable& pressed, int32_t alpha);
