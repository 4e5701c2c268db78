// PNG files read through libpng, into GL textures (the interface images) or
// into memory (the cursor images), and drawing textures as single quads.
#pragma once

#include <GL/gl.h>

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/text16.h"
#include "platform/view_state.h"

// A PNG decoded to 8-bit RGB (3 channels: colour type RGB without
// transparency) or RGBA (4 channels: every other image), rows packed without
// padding.
struct DecodedPng {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t channels = 0;
    std::vector<uint8_t> pixels;
};

enum class PngRowOrder { TopDown, BottomUp };

// Reads and normalises the PNG file at path (palette and low-bit grey
// expanded, transparency to alpha, 16 bits stripped, grey to RGB,
// interlacing undone, opaque alpha added to grey and palette images).
// Nothing when the file is missing, not a PNG, damaged, or its width or
// height is 0 or above maxSide; the pixels are allocated only after that.
std::optional<DecodedPng> DecodePngFile(const Text16* path, uint32_t maxSide, PngRowOrder order);

// Size in pixels of a texture that LoadPngTexture filled; {0, 0} for any
// other name.
struct TextureSize {
    int32_t width = 0;
    int32_t height = 0;

    friend bool operator==(const TextureSize&, const TextureSize&) = default;
};
TextureSize TextureSizeOf(GLuint texture);

// Reads the PNG into a new texture (texture 0 on entry) or into the existing
// one, the image's first row at the top when drawn, with linear filters.
// False, with texture 0 (a texture given is deleted), when the file cannot be
// read or the GL refuses it.
// The context must be current.
bool LoadPngTexture(const Text16* path, GLuint& texture);

// Deletes the texture and sets the name to 0; nothing for 0.
void DeleteTexture(GLuint& texture);

// One textured quad at (x, y), width x height view points, modulated by the
// colour (orange (255, 126, 0) when highlighted) and alpha 0..255. Nothing
// for texture 0 or without the textured-quad buffer.
void DrawTexturedQuad(GLuint texture, int32_t alpha, bool highlight, int32_t red, int32_t green, int32_t blue,
                      float x, float y, float width, float height);

// One corner of a textured quad: backing position, texel, colour.
struct TexturedVertex {
    float x, y, s, t;
    uint8_t red, green, blue, alpha;
};
static_assert(sizeof(TexturedVertex) == 20);

// The corners DrawTexturedQuad draws.
std::array<TexturedVertex, 4> TexturedQuadCorners(int32_t alpha, bool highlight, int32_t red, int32_t green,
                                                  int32_t blue, float x, float y, float width, float height);
// Quads of one texture, four corners each, in one draw: the same pixels as
// drawing them one after another, for a fraction of the GL's cost a draw.
void DrawTexturedQuads(GLuint texture, std::span<const TexturedVertex> corners);

// The texture in white at its natural size with its top-left corner at
// (x, y), or at the point.
void DrawTextureSized(GLuint texture, int32_t alpha, bool highlight, float x, float y);
void DrawTextureAtPoint(GLuint texture, ShortPoint topLeft, int32_t alpha, bool highlight);
