/*
 * Decodes PNG files into packed pixels, fills GL textures with them and draws textures as coloured
 * quads. A read first checks the file signature, then runs libpng's steps under one jump point.
 * Loading a texture hands the decoded rows to the GL and records their size under the texture
 * name, where drawing at natural size finds it later. The size map is shared by loading, deleting
 * and drawing without a lock, and all three need a current GL context.
 */
#include "view/png_texture.h"

#include <png.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <limits>
#include <unordered_map>

#include "view/backing_scale.h"
#include "view/kept_frame.h"
#include "view/quad_batch.h"

namespace {

// StartRead consumes this many bytes before libpng sees the file, and DecodeUnderJump reports the
// same count to libpng; the two must agree or the header is parsed at the wrong offset.
constexpr size_t kSignatureBytes = 8;

// Pixel sizes by texture name; entries leave with their texture.
std::unordered_map<GLuint, TextureSize>& TextureSizes()
{
    static std::unordered_map<GLuint, TextureSize> sizes;
    return sizes;
}

// The libpng objects of one read, freed whatever happens.
struct PngRead {
    FILE* file = nullptr;
    png_structp png = nullptr;
    png_infop info = nullptr;
    png_infop endInfo = nullptr;

    ~PngRead()
    {
        // libpng accepts null info pointers here, so a read that stopped halfway through StartRead
        // is released too. libpng does not close the file itself, hence the separate fclose.
        if (png != nullptr) png_destroy_read_struct(&png, &info, &endInfo);
        if (file != nullptr) fclose(file);
    }
};

// Asks libpng for 8-bit RGB or RGBA whatever the file holds.
void RequestRgbOrRgba(png_structp png, png_infop info)
{
    // The colour type and transparency are read before any transformation is requested, because
    // they must describe the file and not the converted output.
    const int colourType = png_get_color_type(png, info);
    const bool hasTransparency = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    // Grey and palette images without transparency would come out of the expansion as three
    // channels; an opaque alpha byte after each pixel makes them four. With a tRNS chunk,
    // png_set_expand already supplies the alpha.
    if (!hasTransparency && (colourType == PNG_COLOR_TYPE_GRAY || colourType == PNG_COLOR_TYPE_PALETTE)) {
        png_set_add_alpha(png, 0xff, PNG_FILLER_AFTER);
    }
    png_set_interlace_handling(png);
    // Must follow all the requests above: it recomputes the channel count and row size that
    // DecodeUnderJump reads next.
    png_read_update_info(png, info);
}

// The decoding steps that libpng may leave by its long jump. Only objects
// owned by the caller are touched here, so that the jump skips no
// destructor.
bool DecodeUnderJump(PngRead& read, uint32_t maxSide, PngRowOrder order, DecodedPng& image,
                     std::vector<png_bytep>& rows)
{
    // An error in any libpng call below returns here a second time with a nonzero value, so a
    // damaged file ends as false.
    if (setjmp(png_jmpbuf(read.png))) return false;
    png_init_io(read.png, read.file);
    png_set_sig_bytes(read.png, kSignatureBytes);
    png_read_info(read.png, read.info);
    image.width = png_get_image_width(read.png, read.info);
    image.height = png_get_image_height(read.png, read.info);
    // Checked before any allocation, so that a header with huge dimensions costs no memory.
    if (image.width == 0 || image.height == 0 || image.width > maxSide || image.height > maxSide) return false;
    RequestRgbOrRgba(read.png, read.info);
    image.channels = png_get_channels(read.png, read.info);
    const size_t rowBytes = png_get_rowbytes(read.png, read.info);
    // Proves that rows are packed at one byte per channel: an RGBA image 10 pixels wide must
    // report 40 bytes. The row pointers and the upload both rely on it.
    if ((image.channels != 3 && image.channels != 4) || rowBytes != size_t{image.width} * image.channels) {
        return false;
    }
    // Keeps the product in the resize below from wrapping round to a buffer too small for the
    // rows.
    if (rowBytes > std::numeric_limits<size_t>::max() / image.height) return false;
    image.pixels.resize(rowBytes * image.height);
    rows.resize(image.height);
    for (uint32_t y = 0; y < image.height; ++y) {
        // libpng delivers rows from the top, so flipping is only a matter of where each pointer
        // leads: with height 3 and BottomUp, file row 0 lands in buffer row 2 and file row 2 in
        // buffer row 0.
        const uint32_t target = order == PngRowOrder::TopDown ? y : image.height - 1 - y;
        rows[y] = image.pixels.data() + size_t{target} * rowBytes;
    }
    png_read_image(read.png, rows.data());
    png_read_end(read.png, read.endInfo);
    return true;
}

// Opens the file, checks its signature and creates the libpng structs. On false, whatever was
// already made stays in read for its destructor to release.
bool StartRead(PngRead& read, const Text16* path)
{
    read.file = fopen(FileNameFromText16(path).c_str(), "rbe");
    if (read.file == nullptr) return false;
    png_byte signature[kSignatureBytes];
    if (fread(signature, 1, kSignatureBytes, read.file) != kSignatureBytes) return false;
    if (png_sig_cmp(signature, 0, kSignatureBytes) != 0) return false;
    read.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (read.png == nullptr) return false;
    read.info = png_create_info_struct(read.png);
    read.endInfo = png_create_info_struct(read.png);
    return read.info != nullptr && read.endInfo != nullptr;
}

// Stays 0 when the query yields nothing, and DecodePngFile then rejects every image as too large.
GLint LargestTextureSide()
{
    GLint side = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &side);
    return side;
}

// Empties the GL's queue of earlier errors, so that the check after the upload sees only the
// upload's own.
void DiscardGlErrors()
{
    while (glGetError() != GL_NO_ERROR) {
    }
}

// Uploads the whole image into the bound texture; false when the GL refuses
// its size or reports an error.
bool UploadImage(const DecodedPng& image, bool newTexture)
{
    const GLenum format = image.channels == 3 ? GL_RGB : GL_RGBA;
    const auto width = static_cast<GLsizei>(image.width);
    const auto height = static_cast<GLsizei>(image.height);
    // Filters belong to the texture object, so a texture being refilled keeps those from its first
    // load.
    if (newTexture) {
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexImage2D(GL_PROXY_TEXTURE_2D, 0, GL_RGBA, width, height, 0, format, GL_UNSIGNED_BYTE, nullptr);
        GLint acceptedWidth = 0;
        // The proxy target stores no pixels; it reports width 0 when the GL cannot take an image
        // of this size and format.
        glGetTexLevelParameteriv(GL_PROXY_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &acceptedWidth);
        if (acceptedWidth == 0) return false;
    }
    DiscardGlErrors();
    glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    // Rows carry no padding, while the GL by default expects each to start at a multiple of 4
    // bytes: an RGB row 5 pixels wide has 15 bytes and would be read as 16. The push and pop keep
    // this setting from leaking into other uploads.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, format, GL_UNSIGNED_BYTE, image.pixels.data());
    glPopClientAttrib();
    return glGetError() == GL_NO_ERROR;
}

uint8_t ColourByte(int32_t value) { return static_cast<uint8_t>(std::clamp(value, 0, 255)); }

}  // namespace

std::optional<DecodedPng> DecodePngFile(const Text16* path, uint32_t maxSide, PngRowOrder order)
{
    PngRead read;
    if (!StartRead(read, path)) return std::nullopt;
    DecodedPng image;
    std::vector<png_bytep> rows;
    if (!DecodeUnderJump(read, maxSide, order, image, rows)) return std::nullopt;
    return image;
}

TextureSize TextureSizeOf(GLuint texture)
{
    const auto found = TextureSizes().find(texture);
    return found == TextureSizes().end() ? TextureSize{} : found->second;
}

bool LoadPngTexture(const Text16* path, GLuint& texture)
{
    const auto image = DecodePngFile(path, static_cast<uint32_t>(std::max(LargestTextureSide(), 0)),
                                     PngRowOrder::BottomUp);
    if (!image) {
        DeleteTexture(texture);
        return false;
    }
    const bool newTexture = texture == 0;
    if (newTexture) glGenTextures(1, &texture);
    // Recorded before the upload; if that fails, DeleteTexture removes the entry together with the
    // texture.
    TextureSizes()[texture] = {static_cast<int32_t>(image->width), static_cast<int32_t>(image->height)};
    glBindTexture(GL_TEXTURE_2D, texture);
    const bool uploaded = UploadImage(*image, newTexture);
    glBindTexture(GL_TEXTURE_2D, 0);
    if (!uploaded) DeleteTexture(texture);
    return uploaded;
}

void DeleteTexture(GLuint& texture)
{
    if (texture == 0) return;
    glDeleteTextures(1, &texture);
    // The GL may hand out a deleted name again, and a leftover entry would then give the new
    // texture the old size.
    TextureSizes().erase(texture);
    texture = 0;
}

// Corners run top left, bottom left, bottom right, top right, as GL_QUADS needs. The texel row t =
// 1 is at the top because LoadPngTexture stores the image bottom row first. A highlight replaces
// the colour but keeps alpha; components are clamped, so 300 becomes 255.
std::array<TexturedVertex, 4> TexturedQuadCorners(int32_t alpha, bool highlight, int32_t red, int32_t green,
                                                  int32_t blue, float x, float y, float width, float height)
{
    const uint8_t r = highlight ? 255 : ColourByte(red);
    const uint8_t g = highlight ? 126 : ColourByte(green);
    const uint8_t b = highlight ? 0 : ColourByte(blue);
    const uint8_t a = ColourByte(alpha);
    const float left = ToBackingX(x);
    const float top = ToBackingY(y);
    const float right = ToBackingX(x + width);
    const float bottom = ToBackingY(y + height);
    return {{{left, top, 0, 1, r, g, b, a},
             {left, bottom, 0, 0, r, g, b, a},
             {right, bottom, 1, 0, r, g, b, a},
             {right, top, 1, 1, r, g, b, a}}};
}

void DrawTexturedQuads(GLuint texture, std::span<const TexturedVertex> corners)
{
    if (texture == 0 || TexturedQuadBuffer == 0 || corners.empty()) return;
    NoteDrawnOverFrameBase(&corners.front().x, sizeof(TexturedVertex), static_cast<int32_t>(corners.size()), 2);
    // Saves the texture enable and environment mode for the pop at the end. Client arrays are not
    // part of this group, so they are disabled by hand.
    glPushAttrib(GL_TEXTURE_BIT);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glBindBuffer(GL_ARRAY_BUFFER, TexturedQuadBuffer);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(corners.size_bytes()), corners.data(), GL_STREAM_DRAW);
    glBindTexture(GL_TEXTURE_2D, texture);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    // With a buffer bound, the pointer arguments are byte offsets into it, so the bind must come
    // before these calls.
    glVertexPointer(2, GL_FLOAT, sizeof(TexturedVertex), reinterpret_cast<const void*>(offsetof(TexturedVertex, x)));
    glTexCoordPointer(2, GL_FLOAT, sizeof(TexturedVertex),
                      reinterpret_cast<const void*>(offsetof(TexturedVertex, s)));
    glColorPointer(4, GL_UNSIGNED_BYTE, sizeof(TexturedVertex),
                   reinterpret_cast<const void*>(offsetof(TexturedVertex, red)));
    glDrawArrays(GL_QUADS, 0, static_cast<GLsizei>(corners.size()));
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
    glBindTexture(GL_TEXTURE_2D, 0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glPopAttrib();
}

void DrawTexturedQuad(GLuint texture, int32_t alpha, bool highlight, int32_t red, int32_t green, int32_t blue,
                      float x, float y, float width, float height)
{
    DrawTexturedQuads(texture, TexturedQuadCorners(alpha, highlight, red, green, blue, x, y, width, height));
}

// White leaves the texels unchanged under modulation. A texture without a recorded size gives a
// quad of zero extent, which draws nothing.
void DrawTextureSized(GLuint texture, int32_t alpha, bool highlight, float x, float y)
{
    const TextureSize size = TextureSizeOf(texture);
    DrawTexturedQuad(texture, alpha, highlight, 255, 255, 255, x, y, static_cast<float>(size.width),
                     static_cast<float>(size.height));
}

void DrawTextureAtPoint(GLuint texture, ShortPoint topLeft, int32_t alpha, bool highlight)
{
    DrawTextureSized(texture, alpha, highlight, topLeft.h, topLeft.v);
}
