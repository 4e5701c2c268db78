// Rectangle records and their conversions. Coordinates grow rightwards and
// downwards; every rectangle is stored {top, left, bottom, right}.
#pragma once

#include <cstdint>

struct ShortRect {
    int16_t top = 0;
    int16_t left = 0;
    int16_t bottom = 0;
    int16_t right = 0;

    friend bool operator==(const ShortRect&, const ShortRect&) = default;
};

struct LongRect {
    int32_t top = 0;
    int32_t left = 0;
    int32_t bottom = 0;
    int32_t right = 0;

    friend bool operator==(const LongRect&, const LongRect&) = default;
};

// Fills {top, left, bottom, right} from arguments given left, top, right,
// bottom. Values outside 16 bits keep their low 16 bits.
void SetShortRect(ShortRect& rect, int32_t left, int32_t top, int32_t right, int32_t bottom);

// Copies the four fields, widened to 32 bits.
void WidenRect(LongRect& wide, const ShortRect& narrow);

// Copies the four fields, keeping the low 16 bits of each.
void NarrowRect(ShortRect& narrow, const LongRect& wide);

// SetShortRect, then WidenRect: the fields pass through 16 bits.
void MakeRect(LongRect& rect, int32_t left, int32_t top, int32_t right, int32_t bottom);

// True when left <= x < right and top <= y < bottom: the left and top edges
// are inside, the right and bottom edges outside.
bool PointInRect(const LongRect& rect, int32_t x, int32_t y);
