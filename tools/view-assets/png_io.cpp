/*
 * Moves pictures between PNG files and memory. The header reader parses the first bytes itself and
 * decodes no pixels, while full reading and writing go through libpng's simplified API. The writer
 * also turns Cairo's premultiplied pixels into the plain alpha that PNG stores.
 */
#include "png_io.h"

#include <png.h>

#include <cstring>
#include <fstream>

namespace view_assets {

namespace {

uint32_t BigEndian32(const unsigned char* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

// Adding alpha / 2 rounds to nearest: channel 64 at alpha 128 gives 16384 / 128 = 128. The channel
// must not exceed alpha, or the result no longer fits in a byte.
uint8_t Unpremultiply(uint32_t channel, uint32_t alpha) {
    return alpha == 0 ? 0 : uint8_t((channel * 255 + alpha / 2) / alpha);
}

}  // namespace

bool ReadPngHeader(const std::string& path, PngHeader* header, std::string* error) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        *error = "missing";
        return false;
    }
    // The signature, then the header chunk: length, "IHDR", width, height,
    // bit depth, colour type, compression, filter, interlace.
    unsigned char bytes[8 + 8 + 13];
    file.read(reinterpret_cast<char*>(bytes), sizeof bytes);
    static const unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    // A file shorter than these 29 bytes is refused here, before any field is used. The chunk's
    // checksum is not read.
    if (file.gcount() != sizeof bytes || std::memcmp(bytes, kSignature, 8) != 0 ||
        BigEndian32(bytes + 8) != 13 || std::memcmp(bytes + 12, "IHDR", 4) != 0) {
        *error = "not a PNG file";
        return false;
    }
    header->width = BigEndian32(bytes + 16);
    header->height = BigEndian32(bytes + 20);
    header->bitDepth = bytes[24];
    header->colourType = bytes[25];
    header->interlace = bytes[28];
    return true;
}

bool ReadPngRgba(const std::string& path, uint32_t* width, uint32_t* height,
                 std::vector<uint8_t>* rgba, std::string* error) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        *error = std::string("cannot be decoded: ") + image.message;
        return false;
    }
    image.format = PNG_FORMAT_RGBA;
    // The size macro depends on the format set above and on the dimensions that the begin call
    // filled in.
    rgba->assign(PNG_IMAGE_SIZE(image), 0);
    if (!png_image_finish_read(&image, nullptr, rgba->data(), 0, nullptr)) {
        *error = std::string("cannot be decoded: ") + image.message;
        png_image_free(&image);
        return false;
    }
    *width = image.width;
    *height = image.height;
    return true;
}

bool WriteRgbaPng(const std::string& path, const uint8_t* premultipliedArgb, int width, int height,
                  int stride, std::string* error) {
    std::vector<uint8_t> rgba(size_t(width) * height * 4);
    for (int y = 0; y < height; ++y) {
        // Rows are stride bytes apart in the source but tightly packed in rgba. Reading whole
        // 32-bit values makes the shifts below independent of the machine's byte order.
        const auto* row = reinterpret_cast<const uint32_t*>(premultipliedArgb + size_t(y) * stride);
        uint8_t* out = &rgba[size_t(y) * width * 4];
        for (int x = 0; x < width; ++x, out += 4) {
            const uint32_t pixel = row[x], alpha = pixel >> 24;
            out[0] = Unpremultiply(pixel >> 16 & 0xff, alpha);
            out[1] = Unpremultiply(pixel >> 8 & 0xff, alpha);
            out[2] = Unpremultiply(pixel & 0xff, alpha);
            out[3] = uint8_t(alpha);
        }
    }
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = uint32_t(width);
    image.height = uint32_t(height);
    image.format = PNG_FORMAT_RGBA;
    // The second 0 is the row stride, which tells libpng that the rows are packed.
    if (!png_image_write_to_file(&image, path.c_str(), 0, rgba.data(), 0, nullptr)) {
        *error = path + ": " + image.message;
        return false;
    }
    return true;
}

}  // namespace view_assets
