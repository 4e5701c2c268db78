// Backing-store pixels per view point and the conversions of view points
// into the pixels that GL draws in.
#pragma once

#include <cstdint>

// Written by the view at the start of every draw; 1.0 until then.
extern float BackingScaleX;
extern float BackingScaleY;

inline float ToBackingX(float v) { return v * BackingScaleX; }
inline float ToBackingY(float v) { return v * BackingScaleY; }

// Whole backing pixels, rounded half up.
inline int32_t ToBackingPixelsX(int32_t v) { return static_cast<int32_t>(v * BackingScaleX + 0.5f); }
inline int32_t ToBackingPixelsY(int32_t v) { return static_cast<int32_t>(v * BackingScaleY + 0.5f); }
