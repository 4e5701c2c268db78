// Measuring a text in a texture font and shortening it with an ellipsis to
// fit a width.
#pragma once

#include <FTGL/ftgl.h>

#include <cstdint>

#include "platform/rects.h"
#include "platform/text16.h"

// Set by the in-view menus and the RipScript import while the fonts must not
// be touched; measuring then answers the wrap width and a height of 0.
extern bool TextMeasuringSuspended;

// The width and height (view points) of the text in the font: one line for
// a wrap width of 0, else wrapped to that width. With takeLock the drawing
// mutex is held while measuring. The context must be current.
void MeasureText(FTTextureFont* font, const Text16* text, int32_t* width, int32_t* height, int32_t wrapWidth,
                 bool takeLock);

inline constexpr Text16 kEllipsis = u'\u2026';

// Shortens the text in place, when it is wider than rect, to its longest
// start (whole characters, never half a surrogate pair) followed by an
// ellipsis that fits; the ellipsis alone when nothing fits.
void FitTextWithEllipsis(FTTextureFont* font, Text16* text, const LongRect& rect);
