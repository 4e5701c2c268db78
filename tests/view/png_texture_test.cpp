/*
 * Writes small PNG files into a temporary folder, loads them as GL textures and compares the
 * result with texels worked out by hand. ReadableImages supplies each source image together with
 * its expected texels; Load reads a file into the fixture's one texture name, and the tests then
 * read the texture back or draw it and sample pixels. The view must be open before any load, and
 * the vertex buffers must exist before any drawing. Further tests cover refused files, loading
 * over an existing texture and tinted quads.
 */
#include "view/png_texture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "png_test_files.h"
#include "temp_resources.h"
#include "view/quad_batch.h"
#include "view_gl_fixture.h"

namespace {

// The texture's texels, rows from the top of the image (the texture's last
// row).
std::vector<Rgba> TexelsFromTop(GLuint texture, const TextureSize& size)
{
    // Four bytes a texel keep each row a multiple of four bytes, which fits GL's default pack
    // alignment, so the rows arrive without padding.
    std::vector<Rgba> texels(static_cast<size_t>(size.width) * size.height);
    glBindTexture(GL_TEXTURE_2D, texture);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    std::vector<Rgba> fromTop;
    // GL returns the bottom row first, so rows are copied in reverse: for a 3 by 2 image, texels 3
    // to 5 and then 0 to 2.
    for (int y = size.height - 1; y >= 0; --y) {
        fromTop.insert(fromTop.end(), texels.begin() + y * size.width, texels.begin() + (y + 1) * size.width);
    }
    return fromTop;
}

// The expected texels are filled in by position further down, and tests pick entry 5 and the last
// entry, so a new image in the middle of the list shifts all of these.
std::vector<TestPng> ReadableImages()
{
    const png_color red{255, 0, 0}, green{0, 255, 0}, blue{0, 0, 255};
    std::vector<TestPng> images = {
        {"grey 1 bit", 3, 2, PNG_COLOR_TYPE_GRAY, 1, {0, 1, 0, 1, 1, 0}},
        {"grey 2 bits", 3, 2, PNG_COLOR_TYPE_GRAY, 2, {0, 1, 2, 3, 2, 1}},
        {"grey 4 bits", 3, 2, PNG_COLOR_TYPE_GRAY, 4, {0, 5, 10, 15, 1, 2}},
        {"grey 8 bits", 3, 2, PNG_COLOR_TYPE_GRAY, 8, {0, 64, 128, 255, 1, 2}},
        {"grey 16 bits", 3, 2, PNG_COLOR_TYPE_GRAY, 16, {0, 0x40FF, 0x8000, 0xFFFF, 0x0100, 0x02FF}},
        {"RGB 8 bits", 3, 2, PNG_COLOR_TYPE_RGB, 8, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18}},
        {"RGB 16 bits", 3, 2, PNG_COLOR_TYPE_RGB, 16,
         {0x0100, 0x0200, 0x03FF, 0x0400, 0x0500, 0x0600, 0x0700, 0x0800, 0x0900, 0x0A00, 0x0B00, 0x0C00, 0x0D00,
          0x0E00, 0x0F00, 0x1000, 0x1100, 0x12FF}},
        {"RGB with a transparent colour", 3, 1, PNG_COLOR_TYPE_RGB, 8, {1, 2, 3, 9, 9, 9, 4, 5, 6}},
        {"palette", 3, 1, PNG_COLOR_TYPE_PALETTE, 8, {2, 0, 1}, {red, green, blue}},
        {"palette with alpha", 3, 1, PNG_COLOR_TYPE_PALETTE, 8, {2, 0, 1}, {red, green, blue}, {10, 20}},
        {"grey with alpha", 2, 1, PNG_COLOR_TYPE_GRAY_ALPHA, 8, {50, 100, 200, 0}},
        {"RGBA", 2, 2, PNG_COLOR_TYPE_RGB_ALPHA, 8, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}},
    };
    const auto grey = [](std::initializer_list<uint8_t> values) {
        std::vector<Rgba> texels;
        for (const uint8_t v : values) texels.push_back({v, v, v, 255});
        return texels;
    };
    images[0].expected = grey({0, 255, 0, 255, 255, 0});
    // Low bit depths are stretched to the full range: 2-bit samples are multiplied by 85 and 4-bit
    // ones by 17, so 5 becomes 85 and 15 becomes 255.
    images[1].expected = grey({0, 85, 170, 255, 170, 85});
    images[2].expected = grey({0, 85, 170, 255, 17, 34});
    images[3].expected = grey({0, 64, 128, 255, 1, 2});
    // Sixteen-bit samples keep their high byte without rounding: 0x40FF gives 0x40 and 0x02FF
    // gives 2, where rounding would give 0x41 and 3.
    images[4].expected = grey({0, 0x40, 0x80, 0xFF, 1, 2});
    images[5].expected = {{1, 2, 3, 255},    {4, 5, 6, 255},    {7, 8, 9, 255},
                         {10, 11, 12, 255}, {13, 14, 15, 255}, {16, 17, 18, 255}};
    // The high bytes of the 16-bit samples run from 1 to 18, so they reduce to the same texels as
    // the 8-bit image.
    images[6].expected = images[5].expected;
    images[6].expected[0][2] = 3;
    // The pixel matching the transparent colour gets alpha 0 but keeps its 9, 9, 9.
    images[7].transparent = png_color_16{0, 9, 9, 9, 0};
    images[7].expected = {{1, 2, 3, 255}, {9, 9, 9, 0}, {4, 5, 6, 255}};
    images[8].expected = {{0, 0, 255, 255}, {255, 0, 0, 255}, {0, 255, 0, 255}};
    // Only the first two palette entries have an alpha; blue, the third, has none given and stays
    // opaque.
    images[9].expected = {{0, 0, 255, 255}, {255, 0, 0, 10}, {0, 255, 0, 20}};
    // The colour is not multiplied by alpha: grey 200 survives under alpha 0.
    images[10].expected = {{50, 50, 50, 100}, {200, 200, 200, 0}};
    images[11].expected = {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}, {13, 14, 15, 16}};

    // Five by five is the smallest size at which all seven Adam7 passes hold pixels. Each pixel
    // has its own value, so a misplaced one shows, and the largest, 24 * 3 = 72, fits a byte.
    TestPng interlaced{"interlaced RGBA", 5, 5, PNG_COLOR_TYPE_RGB_ALPHA, 8, {}};
    interlaced.interlaced = true;
    for (uint16_t i = 0; i < 25; ++i) {
        interlaced.samples.insert(interlaced.samples.end(), {i, uint16_t(i * 2), uint16_t(i * 3), uint16_t(255 - i)});
        interlaced.expected.push_back(
            {uint8_t(i), uint8_t(i * 2), uint8_t(i * 3), uint8_t(255 - i)});
    }
    // Must stay last, because the reload test takes it through back() and expects 5 by 5.
    images.push_back(interlaced);
    return images;
}

class PngTextureTest : public ViewGlTest {
protected:
    void SetUp() override { ASSERT_TRUE(OpenView(32, 32, 1.0f)); }
    void TearDown() override
    {
        // Runs while the context is still there, also for tests that loaded no texture or created
        // no buffers.
        DeleteTexture(texture_);
        DeleteVertexBuffers();
        ViewGlTest::TearDown();
    }

    bool Load(const std::string& name)
    {
        const std::u16string path = folder_.Path(name);
        // The value already in texture_ matters: with 0 a successful load creates a name, while an
        // existing name is kept and its image replaced.
        return LoadPngTexture(path.c_str(), texture_);
    }

    TempFolder folder_;
    GLuint texture_ = 0;
};

TEST_F(PngTextureTest, EveryKindOfImageLoadsAsEightBitTexelsWithTheFirstRowOnTop)
{
    for (const TestPng& image : ReadableImages()) {
        SCOPED_TRACE(image.name);
        ASSERT_TRUE(WritePng(folder_.Root() / "image.png", image));
        ASSERT_TRUE(Load("image.png"));
        ASSERT_NE(texture_, 0u);
        const TextureSize size = TextureSizeOf(texture_);
        EXPECT_EQ(size, (TextureSize{int32_t(image.width), int32_t(image.height)}));
        EXPECT_EQ(TexelsFromTop(texture_, size), image.expected);
        // The name is copied so that its recorded size can still be looked up after the deletion,
        // when it must be empty.
        const GLuint name = texture_;
        DeleteTexture(texture_);
        EXPECT_EQ(TextureSizeOf(name), TextureSize{});
    }
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(PngTextureTest, DrawnAtItsNaturalSizeTheImageStandsUpright)
{
    const TestPng rgb = ReadableImages()[5];
    ASSERT_TRUE(WritePng(folder_.Root() / "rgb.png", rgb));
    ASSERT_TRUE(Load("rgb.png"));
    ASSERT_TRUE(CreateVertexBuffers());
    // The point is given vertical first: {4, 2} puts the top at row 4 and the left edge at column
    // 2. The 3 by 2 image then covers columns 2 to 4 and rows 4 to 5, and the two black pixels
    // checked last lie just outside.
    DrawTextureAtPoint(texture_, ShortPoint{4, 2}, 255, false);
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 3; ++x) EXPECT_EQ(PixelAt(2 + x, 4 + y), rgb.expected[y * 3 + x]) << x << ", " << y;
    }
    EXPECT_EQ(PixelAt(5, 4), (Rgba{0, 0, 0, 255}));
    EXPECT_EQ(PixelAt(2, 6), (Rgba{0, 0, 0, 255}));
}

TEST_F(PngTextureTest, FilesThatCannotBeTexturesAreRefusedWithoutAName)
{
    GLint largest = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &largest);
    // Noise hardly compresses, so half of the file ends well inside the image data. The top byte
    // of the generator's state is used because its low bits repeat after short periods.
    const TestPng noisy = [] {
        TestPng image{"noisy", 64, 64, PNG_COLOR_TYPE_RGB_ALPHA, 8, {}};
        uint32_t state = 12345;
        for (int i = 0; i < 64 * 64 * 4; ++i) {
            state = state * 1103515245u + 12345u;
            image.samples.push_back(static_cast<uint16_t>(state >> 24));
        }
        return image;
    }();
    ASSERT_TRUE(WritePng(folder_.Root() / "truncated.png", noisy));
    std::filesystem::resize_file(folder_.Root() / "truncated.png",
                                 std::filesystem::file_size(folder_.Root() / "truncated.png") / 2);
    // One texel wider than the GL limit. Only a header and a few bytes are written, so no full row
    // of pixels is needed to test the size.
    ASSERT_TRUE(WritePng(folder_.Root() / "too-wide.png",
                         {"too wide", uint32_t(largest) + 1, 1, PNG_COLOR_TYPE_GRAY, 8, {}}, true));
    // At 8 bytes a pixel this header announces 8 * 10^12 bytes of image.
    ASSERT_TRUE(WritePng(folder_.Root() / "absurd.png",
                         {"absurd", 1000000, 1000000, PNG_COLOR_TYPE_RGB_ALPHA, 16, {}}, true));
    FILE* text = fopen((folder_.Root() / "text.png").c_str(), "wb");
    ASSERT_NE(text, nullptr);
    fputs("This is no image at all.", text);
    fclose(text);

    // The last name is never written, which covers a file that does not exist. texture_ must still
    // be 0 after each failure, so every load starts without a name.
    for (const char* name : {"truncated.png", "too-wide.png", "absurd.png", "text.png", "missing.png"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(Load(name));
        EXPECT_EQ(texture_, 0u);
    }
}

TEST_F(PngTextureTest, LoadingIntoATextureKeepsItsNameAndTakesTheNewSize)
{
    const std::vector<TestPng> images = ReadableImages();
    ASSERT_TRUE(WritePng(folder_.Root() / "small.png", images[5]));
    ASSERT_TRUE(WritePng(folder_.Root() / "large.png", images.back()));
    ASSERT_TRUE(Load("small.png"));
    // The second image differs in both width and height from the first, 5 by 5 after 3 by 2, so a
    // stale size or leftover texels would show.
    const GLuint name = texture_;
    ASSERT_TRUE(Load("large.png"));
    EXPECT_EQ(texture_, name);
    EXPECT_EQ(TextureSizeOf(name), (TextureSize{5, 5}));
    EXPECT_EQ(TexelsFromTop(name, {5, 5}), images.back().expected);
}

TEST_F(PngTextureTest, TexturedQuadTakesTheGivenColourOrOrangeWhenHighlighted)
{
    // White texels leave the tint unchanged, so the pixels show the quad's colour directly.
    TestPng white{"white", 2, 2, PNG_COLOR_TYPE_GRAY, 8, {255, 255, 255, 255}};
    ASSERT_TRUE(WritePng(folder_.Root() / "white.png", white));
    ASSERT_TRUE(Load("white.png"));
    ASSERT_TRUE(CreateVertexBuffers());

    // The highlight overrides the blue that is passed in, giving 255, 126, 0. The last four
    // arguments are left, top, width and height, so pixel (4, 4) is inside.
    DrawTexturedQuad(texture_, 255, true, 0, 0, 255, 2, 2, 4, 4);
    DrawTexturedQuad(texture_, 255, false, 0, 0, 255, 10, 2, 4, 4);
    // Texture name 0 draws nothing and raises no GL error, so the pixel stays black although white
    // was asked for.
    DrawTexturedQuad(0, 255, false, 255, 255, 255, 20, 2, 4, 4);
    EXPECT_EQ(PixelAt(4, 4), (Rgba{255, 126, 0, 255}));
    EXPECT_EQ(PixelAt(12, 4), (Rgba{0, 0, 255, 255}));
    EXPECT_EQ(PixelAt(22, 4), (Rgba{0, 0, 0, 255}));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace
