// The program's colour value and its shared palette of 24 colours.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// A colour with 16-bit components, 0..65535 each.
struct RGBColor {
    uint16_t red = 0;
    uint16_t green = 0;
    uint16_t blue = 0;

    friend bool operator==(const RGBColor&, const RGBColor&) = default;
};

// A colour from 8-bit components (0..255): each becomes x * 65535 / 255, so
// 255 gives 65535 and every component is a multiple of 257.
constexpr RGBColor MakeRGBColor(uint32_t red, uint32_t green, uint32_t blue)
{
    const auto widen = [](uint32_t x) { return static_cast<uint16_t>((x * 65536u - x) / 255u); };
    return {widen(red), widen(green), widen(blue)};
}

// The components back as 8 bits (divided by 257).
int ColorRed8(RGBColor colour);
int ColorGreen8(RGBColor colour);
int ColorBlue8(RGBColor colour);

// The palette, numbered 1 to 24 (kPalette[0] is colour 1). Colours 2 to 24
// are the default colours of the built-in instrument types; colour 1 is the
// colour of a note without a harmonic record.
inline constexpr std::array<RGBColor, 24> kPalette = {
    MakeRGBColor(32, 32, 32),     //  1 dark grey
    MakeRGBColor(96, 96, 96),     //  2 grey
    MakeRGBColor(255, 255, 154),  //  3 pale yellow
    MakeRGBColor(255, 128, 255),  //  4 pink
    MakeRGBColor(186, 225, 255),  //  5 pale blue
    MakeRGBColor(112, 112, 255),  //  6 mid blue
    MakeRGBColor(80, 80, 255),    //  7 blue
    MakeRGBColor(32, 32, 255),    //  8 deep blue
    MakeRGBColor(255, 227, 234),  //  9 blush
    MakeRGBColor(255, 196, 202),  // 10 light pink
    MakeRGBColor(255, 207, 170),  // 11 peach
    MakeRGBColor(230, 166, 123),  // 12 tan
    MakeRGBColor(204, 126, 105),  // 13 brown
    MakeRGBColor(255, 228, 187),  // 14 cream
    MakeRGBColor(255, 64, 64),    // 15 red
    MakeRGBColor(255, 102, 108),  // 16 salmon
    MakeRGBColor(255, 80, 83),    // 17 light red
    MakeRGBColor(220, 35, 38),    // 18 dark red
    MakeRGBColor(36, 220, 40),    // 19 green
    MakeRGBColor(81, 255, 88),    // 20 bright green
    MakeRGBColor(116, 255, 126),  // 21 light green
    MakeRGBColor(151, 255, 164),  // 22 pale green
    MakeRGBColor(186, 255, 201),  // 23 mint
    MakeRGBColor(255, 255, 255),  // 24 white
};

// Palette colour by its number, 1 to 24.
constexpr RGBColor PaletteColour(int number) { return kPalette.at(static_cast<size_t>(number - 1)); }

inline constexpr RGBColor ColourDarkGrey = PaletteColour(1);
inline constexpr RGBColor ColourGrey = PaletteColour(2);
inline constexpr RGBColor ColourPaleYellow = PaletteColour(3);
inline constexpr RGBColor ColourPink = PaletteColour(4);
inline constexpr RGBColor ColourPaleBlue = PaletteColour(5);
inline constexpr RGBColor ColourMidBlue = PaletteColour(6);
inline constexpr RGBColor ColourBlue = PaletteColour(7);
inline constexpr RGBColor ColourDeepBlue = PaletteColour(8);
inline constexpr RGBColor ColourBlush = PaletteColour(9);
inline constexpr RGBColor ColourLightPink = PaletteColour(10);
inline constexpr RGBColor ColourPeach = PaletteColour(11);
inline constexpr RGBColor ColourTan = PaletteColour(12);
inline constexpr RGBColor ColourBrown = PaletteColour(13);
inline constexpr RGBColor ColourCream = PaletteColour(14);
inline constexpr RGBColor ColourRed = PaletteColour(15);
inline constexpr RGBColor ColourSalmon = PaletteColour(16);
inline constexpr RGBColor ColourLightRed = PaletteColour(17);
inline constexpr RGBColor ColourDarkRed = PaletteColour(18);
inline constexpr RGBColor ColourGreen = PaletteColour(19);
inline constexpr RGBColor ColourBrightGreen = PaletteColour(20);
inline constexpr RGBColor ColourLightGreen = PaletteColour(21);
inline constexpr RGBColor ColourPaleGreen = PaletteColour(22);
inline constexpr RGBColor ColourMint = PaletteColour(23);
inline constexpr RGBColor ColourWhite = PaletteColour(24);
