/*
 * Checks the conversion between 8-bit and 16-bit colour components and a few palette entries.
 */
#include "platform/colours.h"

#include <gtest/gtest.h>

TEST(Colours, MakeRGBColorScalesEightBitComponents)
{
    // A component is multiplied by 257: 128 * 257 = 32896 and 255 * 257 = 65535.
    EXPECT_EQ(MakeRGBColor(255, 128, 0), (RGBColor{65535, 32896, 0}));
    EXPECT_EQ(ColorGreen8(MakeRGBColor(255, 128, 0)), 128);
}

TEST(Colours, EveryEightBitValueRoundTrips)
{
    for (uint32_t x = 0; x <= 255; ++x) {
        // Three different values per round would show up swapped channels.
        const RGBColor colour = MakeRGBColor(x, 255 - x, x / 2);
        EXPECT_EQ(colour.red % 257, 0);
        EXPECT_EQ(ColorRed8(colour), static_cast<int>(x));
        EXPECT_EQ(ColorGreen8(colour), static_cast<int>(255 - x));
        EXPECT_EQ(ColorBlue8(colour), static_cast<int>(x / 2));
    }
}

TEST(Colours, PaletteIsNumberedFromOne)
{
    EXPECT_EQ(PaletteColour(1), MakeRGBColor(32, 32, 32));
    EXPECT_EQ(PaletteColour(19), MakeRGBColor(36, 220, 40));
    EXPECT_EQ(ColourPaleBlue, MakeRGBColor(186, 225, 255));
    EXPECT_EQ(ColourDarkRed, MakeRGBColor(220, 35, 38));
    EXPECT_EQ(ColourWhite, (RGBColor{65535, 65535, 65535}));
}
