// Pixel helpers of the panes' display tests: colours as the screen shows
// them (0xRRGGBB), the notes' test colour and screenshots saved as PPM files
// when a test fails.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "platform/colours.h"

// The instrument colour of the tests' notes: orange, which nothing else in
// the view shows but the instrument pane's level line.
inline constexpr RGBColor kNoteColour{0xffff, 0x8000, 0x0000};

inline uint32_t Channel(uint32_t rgb, int shift) { return (rgb >> shift) & 0xff; }

inline bool Near(uint32_t a, uint32_t b, int tolerance = 3)
{
    for (const int shift : {16, 8, 0}) {
        if (std::abs(static_cast<int>(Channel(a, shift)) - static_cast<int>(Channel(b, shift))) > tolerance)
            return false;
    }
    return true;
}

// A colour at alpha 0..255 over black, as the GL blends it.
inline uint32_t OverBlack(uint32_t rgb, int32_t alpha)
{
    uint32_t out = 0;
    for (const int shift : {16, 8, 0}) out |= (Channel(rgb, shift) * static_cast<uint32_t>(alpha) / 255) << shift;
    return out;
}

// A pixel of a note drawn in kNoteColour, whatever its glow and alpha.
inline bool IsNoteOrange(uint32_t rgb)
{
    return Channel(rgb, 16) > 0x60 && Channel(rgb, 16) > 2 * Channel(rgb, 0) + 0x20;
}

inline void SavePpm(const std::filesystem::path& path, int width, int height, const std::vector<uint32_t>& pixels)
{
    std::ofstream out(path, std::ios::binary);
    out << "P6\n" << width << " " << height << "\n255\n";
    for (const uint32_t rgb : pixels) {
        const char bytes[3] = {static_cast<char>(rgb >> 16), static_cast<char>(rgb >> 8), static_cast<char>(rgb)};
        out.write(bytes, 3);
    }
}
