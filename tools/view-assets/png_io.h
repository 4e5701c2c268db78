// PNG files of the view's assets: writing 8-bit RGBA images and reading
// back what the checker needs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace view_assets {

// The fields of a PNG file's header chunk.
struct PngHeader {
    uint32_t width = 0;
    uint32_t height = 0;
    int bitDepth = 0;
    int colourType = 0;  // 6: RGBA
    int interlace = 0;   // 0: none
};

// Reads the header of the PNG file at path; false with a reason in error
// when the file is missing or does not start like a PNG file.
bool ReadPngHeader(const std::string& path, PngHeader* header, std::string* error);

// Decodes the whole file into 8-bit RGBA rows from the top (width x height
// x 4 bytes, alpha not premultiplied); false with a reason when the data
// is damaged.
bool ReadPngRgba(const std::string& path, uint32_t* width, uint32_t* height,
                 std::vector<uint8_t>* rgba, std::string* error);

// Writes width x height pixels of 0xAARRGGBB with premultiplied alpha (as
// Cairo keeps them, `stride` bytes a row) as an 8-bit RGBA, non-interlaced
// PNG file.
bool WriteRgbaPng(const std::string& path, const uint8_t* premultipliedArgb, int width, int height,
                  int stride, std::string* error);

}  // namespace view_assets
