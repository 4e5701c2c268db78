// Reading the quad batch back in the panes' drawing tests: a quad as
// BatchRect appends it (four vertices, the first top-left, the third
// bottom-right, one colour).
#pragma once

#include <cstdint>

#include "view/quad_batch.h"

struct Quad {
  float x;
  float y;
  float width;
  float height;
  uint32_t argb;
};

inline Quad QuadAt(int32_t first)
{
  const BatchVertex& a = QuadBatch[first];
  const BatchVertex& c = QuadBatch[first + 2];
  const uint32_t argb = (uint32_t{a.alpha} << 24) | (uint32_t{a.red} << 16) | (uint32_t{a.green} << 8) | a.blue;
  return {a.x, a.y, c.x - a.x, c.y - a.y, argb};
}
