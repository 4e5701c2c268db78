// The quad batch: the untextured coloured quads of a frame, collected in
// one client-side array and sent to the GL in one upload and one draw call;
// and the two GL buffer objects the view draws from.
#pragma once

#include <GL/gl.h>

#include <cstddef>
#include <cstdint>

#include "platform/colours.h"
#include "platform/rects.h"

// One vertex: position in backing pixels (z 0, w 1), then the colour.
struct BatchVertex {
    float x;
    float y;
    float z;
    float w;
    uint8_t red;
    uint8_t green;
    uint8_t blue;
    uint8_t alpha;
};
static_assert(sizeof(BatchVertex) == 20);
static_assert(offsetof(BatchVertex, red) == 16);

inline constexpr int32_t kQuadBatchCapacity = 1966480;

// The batch array of kQuadBatchCapacity vertices; null while not allocated.
extern BatchVertex* QuadBatch;

// Allocates the array (false when memory is short) or frees it.
bool AllocateQuadBatch();
void FreeQuadBatch();

// The batch's buffer object and the buffer DrawTexturedQuad refills; 0 when
// they do not exist.
extern GLuint QuadBatchBuffer;
extern GLuint TexturedQuadBuffer;

bool CreateVertexBuffers();
void DeleteVertexBuffers();

// The appenders. Coordinates are view points, colours 0xAARRGGBB. Each
// appends the four corners of one quad at count and advances count by 4,
// or appends nothing when count is not below kQuadBatchCapacity - 4 or the
// array is not allocated.

// Corners (x, y), (x, y + height), (x + width, y + height), (x + width, y).
void BatchRect(int32_t& count, uint32_t argb, float x, float y, float width, float height);
void BatchViewRect(int32_t& count, const LongRect& rect, uint32_t argb);

// A shaded panel: the corners of BatchRect with alphas 204, 255, 160 and
// 102 times the opacity (0..1).
void BatchPanelRect(int32_t& count, const LongRect& rect, RGBColor colour, float opacity);

// A line one point wide: for x1 = x2 the quad (x1, y1), (x1 + 1, y1),
// (x2 + 1, y2), (x2, y2), otherwise (x1, y1), (x1, y1 + 1), (x2, y2 + 1),
// (x2, y2); the first two corners in the start colour, the others in the
// end colour.
void BatchLine(int32_t& count, uint32_t startArgb, uint32_t endArgb, float x1, float y1, float x2, float y2);

// BatchLine whose extent along the line runs from a1 to a2 on backing
// stores of 2 pixels a point or more (y for a vertical line, x otherwise).
void BatchPixelLine(int32_t& count, uint32_t startArgb, uint32_t endArgb, float x1, float y1, float x2, float y2,
                    float a1, float a2);

// The corners of BatchRect with the top colour on the top edge and the
// bottom colour on the bottom edge.
void BatchGradientRect(int32_t& count, uint32_t topArgb, uint32_t bottomArgb, float x, float y, float width,
                       float height);
void BatchGradientViewRect(int32_t& count, const LongRect& rect, uint32_t topArgb, uint32_t bottomArgb);

// Copies count vertices into the batch buffer; false without the buffer or
// the array.
bool UploadQuadBatch(int32_t count);

// Draws the first count vertices of the batch buffer as quads.
void DrawQuadBatch(int32_t count);
// Draws count vertices of the batch buffer from the first given, as quads.
void DrawQuadBatchRange(int32_t first, int32_t count);
