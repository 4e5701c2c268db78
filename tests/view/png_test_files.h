// PNG files written by the tests with libpng, in every colour type and bit
// depth the reader must handle.
#pragma once

#include <png.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <vector>

#include "view_gl_fixture.h"

// A PNG as the test writes it: samples in the file's own form, one per
// channel (grey, grey-alpha, RGB, RGBA or a palette index), row by row.
struct TestPng {
    const char* name;
    uint32_t width;
    uint32_t height;
    int colourType;
    int bitDepth;
    std::vector<uint16_t> samples;
    std::vector<png_color> palette = {};
    std::vector<png_byte> paletteAlpha = {};       // tRNS of a palette image
    std::optional<png_color_16> transparent = {};  // tRNS of a grey or RGB image
    bool interlaced = false;
    std::vector<Rgba> expected = {};               // texels, rows from the top
};

inline int PngChannels(int colourType)
{
    switch (colourType) {
    case PNG_COLOR_TYPE_GRAY_ALPHA: return 2;
    case PNG_COLOR_TYPE_RGB: return 3;
    case PNG_COLOR_TYPE_RGB_ALPHA: return 4;
    default: return 1;
    }
}

// Writes the image, or with headerOnly the signature and header followed by
// a few bytes of image data, enough for a reader to learn the size.
inline bool WritePng(const std::filesystem::path& path, const TestPng& image, bool headerOnly = false)
{
    FILE* file = fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        fclose(file);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, image.width, image.height, image.bitDepth, image.colourType,
                 image.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (!image.palette.empty()) {
        png_set_PLTE(png, info, image.palette.data(), static_cast<int>(image.palette.size()));
    }
    if (!image.paletteAlpha.empty()) {
        png_set_tRNS(png, info, image.paletteAlpha.data(), static_cast<int>(image.paletteAlpha.size()), nullptr);
    }
    if (image.transparent) {
        png_color_16 colour = *image.transparent;
        png_set_tRNS(png, info, nullptr, 0, &colour);
    }
    png_write_info(png, info);
    if (headerOnly) {
        static const png_byte someData[4] = {};
        png_write_chunk(png, reinterpret_cast<png_const_bytep>("IDAT"), someData, sizeof someData);
    } else {
        if (image.bitDepth < 8) png_set_packing(png);
        const size_t rowSamples = size_t{image.width} * PngChannels(image.colourType);
        const size_t sampleBytes = image.bitDepth == 16 ? 2 : 1;
        std::vector<png_byte> bytes;
        for (const uint16_t sample : image.samples) {
            if (sampleBytes == 2) bytes.push_back(static_cast<png_byte>(sample >> 8));
            bytes.push_back(static_cast<png_byte>(sample));
        }
        std::vector<png_bytep> rows;
        for (uint32_t y = 0; y < image.height; ++y) rows.push_back(bytes.data() + y * rowSamples * sampleBytes);
        png_write_image(png, rows.data());
        png_write_end(png, nullptr);
    }
    png_destroy_write_struct(&png, &info);
    return fclose(file) == 0;
}

