/*
 * Checks the keyboard strip from its layout to its pixels. LayoutKeyboardStrip sets
 * KeyboardStripRect from the pitch axis and sizes the texture behind the frame buffer;
 * DrawKeyboardStrip then draws the keys for a table of pressed notes, either into that texture or,
 * with FramebuffersInUse off, straight into the view. The tests read the texture or the view back
 * and compare pixels with the places KeyPlaceInFrame gives, in a frame of 128 by 1024 units. Much
 * of the state is global, so the fixture puts it back after each test.
 */
#include "view/keyboard_strip.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "document/interaction_hooks.h"
#include "document/track_timing.h"
#include "view/gl_setup.h"
#include "view/interface_textures.h"
#include "view/keyboard_framebuffer.h"
#include "view/pitch_axis.h"
#include "view/png_texture.h"
#include "view/quad_batch.h"
#include "view_gl_fixture.h"

namespace {

// The hook installed by SetUp reads this at each call, so a test shows or hides the strip by
// setting it and running the layout again.
bool keyboardShown = true;

class KeyboardStripTest : public ViewGlTest {
protected:
    void SetUp() override
    {
        keyboardShown = true;
        document::interactionHooks().GetViewToggles = [] {
            document::ViewToggles toggles;
            toggles.keyboard = keyboardShown;
            return toggles;
        };
    }

    // CloseKeyboard already ends with the base TearDown, so it is not called again here. A test
    // may have closed its keyboard itself, or never opened one, so CloseKeyboard has to bear
    // running with nothing open. The values below are globals that would otherwise carry over into
    // the next test.
    void TearDown() override
    {
        CloseKeyboard();
        document::interactionHooks() = savedHooks_;
        FramebuffersInUse = true;
        KeyboardTextureHeight = 1024;
        KeyboardStripRect = {};
        AnalysisTiming.pitchAxisLow = 30;
        AnalysisTiming.pitchAxisHigh = 4434;
        VerticalZoom = 3.0f;
    }

    void CloseKeyboard()
    {
        DeleteFramebuffer();
        DeleteTexture(KeyboardTexture);
        DeleteVertexBuffers();
        DeleteInterfaceTextures();
        ViewGlTest::TearDown();
    }

    // A view with the four key images, laid out.
    void OpenKeyboard(int width, int height, float scale)
    {
        // The width and height are in backing pixels: 256 x 400 at scale 2 is a view of 128 x 200
        // points.
        ASSERT_TRUE(OpenView(width, height, scale));
        ASSERT_TRUE(CreateVertexBuffers());
        for (const InterfaceImage image : {kWhiteKeyImage, kWhiteKeyDownImage, kBlackKeyImage, kBlackKeyDownImage}) {
            ASSERT_TRUE(LoadInterfaceTexture(kInterfaceImageNames[image], InterfaceTextures[image]));
        }
        ASSERT_TRUE(LayoutKeyboardStrip());
    }

    // The frame buffer's texels, rows from the top of the keyboard.
    static std::vector<Rgba> KeyboardTexels(int* width, int* height)
    {
        glBindTexture(GL_TEXTURE_2D, KeyboardTexture);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, width);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, height);
        std::vector<Rgba> texels(static_cast<size_t>(*width) * *height);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
        glBindTexture(GL_TEXTURE_2D, 0);
        std::vector<Rgba> fromTop;
        for (int y = *height - 1; y >= 0; --y) {
            fromTop.insert(fromTop.end(), texels.begin() + y * *width, texels.begin() + (y + 1) * *width);
        }
        return fromTop;
    }

private:
    // Initialised when the fixture is constructed, which is before SetUp replaces a hook, so it
    // holds the hooks as they were.
    const document::InteractionHooks savedHooks_ = document::interactionHooks();
};

TEST_F(KeyboardStripTest, TheTextureIsTallerThanTheViewInBackingPixels)
{
    // The height is the first of 512, 1024 and 2048 that, times the scale, is larger than the
    // view's height. For 700 at scale 2, 512 gives 1024 and will do; at scale 1 it gives only 512,
    // so the next one, 1024, is taken.
    const struct {
        int32_t viewHeight;
        float scale;
        int32_t textureHeight;
    } cases[] = {
        {700, 2.0f, 512},   // 1024 backing pixels exceed 700 points
        {700, 1.0f, 1024},  // 512 do not
        {511, 1.0f, 512},
        {512, 1.0f, 1024},  // equal is not larger
        {1024, 1.0f, 2048},
        {0, 1.0f, 512},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.viewHeight);
        BackingScaleY = test.scale;
        EXPECT_EQ(KeyboardTextureHeightFor(test.viewHeight), test.textureHeight);
    }
}

TEST_F(KeyboardStripTest, TheLayoutSizesTheFramebufferAndSpansTheKeysOnThePitchAxis)
{
    OpenKeyboard(400, 700, 1.0f);
    EXPECT_EQ(KeyboardTextureHeight, 1024);
    int width = 0, height = 0;
    KeyboardTexels(&width, &height);
    EXPECT_EQ(width, 128);
    EXPECT_EQ(height, 1024);

    const PitchAxis axis = ComputePitchAxis();
    const auto axisY = [&axis](int32_t note) { return NoteToPitchAxisY(note, axis.span, axis.pixelsPerLn, axis.lnLow); };
    // The toggle takes effect at the next layout and moves only the right edge, from 80 to 12. The
    // loop ends with the strip hidden, which does not matter below, where only the top and bottom
    // are used.
    for (const bool shown : {true, false}) {
        SCOPED_TRACE(shown ? "strip shown" : "strip hidden");
        keyboardShown = shown;
        ASSERT_TRUE(LayoutKeyboardStrip());
        EXPECT_EQ(KeyboardStripRect, (LongRect{axisY(111) + 4, 0, axisY(19) + 9, shown ? 80 : 12}));
    }

    // Each black key sits at its note's height on the axis, within a
    // semitone's height.
    const LongRect& rect = KeyboardStripRect;
    const float unitHeight = static_cast<float>(rect.bottom - rect.top) / 1024.0f;
    const float semitone = static_cast<float>(axisY(60) - axisY(61));
    for (const int32_t note : {22, 37, 54, 66, 80, 106}) {
        SCOPED_TRACE(note);
        const KeyPlace key = KeyPlaceInFrame(note);
        const float middle = static_cast<float>(rect.top) + (key.top + key.height / 2) * unitHeight;
        EXPECT_NEAR(middle, static_cast<float>(axisY(note)), semitone);
    }
}

TEST_F(KeyboardStripTest, APressedKeyChangesOnlyThatKeyInTheFramebuffer)
{
    OpenKeyboard(256, 400, 2.0f);  // 128 x 200 points
    ASSERT_EQ(KeyboardTextureHeight, 512);

    PressedKeyTable pressed{};
    // Drawn with alpha 0 here and with 255 in the loop below. The texels can be compared only
    // because the alpha does not reach the texture.
    DrawKeyboardStrip(pressed, 0);
    int width = 0, height = 0;
    const std::vector<Rgba> up = KeyboardTexels(&width, &height);
    ASSERT_EQ(width, 256);
    ASSERT_EQ(height, 1024);
    // Drawn opaque whatever the alpha; the right edge beyond the keys stays
    // transparent.
    EXPECT_EQ(up[static_cast<size_t>(height / 2) * width + 10][3], 255);
    EXPECT_EQ(up[static_cast<size_t>(height / 2) * width + width - 1], (Rgba{0, 0, 0, 0}));

    for (const int32_t note : {60, 61, kLowestKeyNote, kHighestKeyNote}) {
        SCOPED_TRACE(note);
        // A fresh table each round means that the key of the round before is up again. The draw
        // has to restore it in the texture, or its texels would count as changed outside.
        PressedKeyTable one{};
        one[note] = 1;
        DrawKeyboardStrip(one, 255);
        const std::vector<Rgba> down = KeyboardTexels(&width, &height);

        // The key's texels, with a texel of slack for the filtering at its
        // edges.
        const KeyPlace key = KeyPlaceInFrame(note);
        // Here the texture is 256 x 1024, so a unit of the frame is 2 texels across and 1 down.
        const float texelsPerUnitX = static_cast<float>(width) / 128.0f;
        const float texelsPerUnitY = static_cast<float>(height) / 1024.0f;
        const float left = -1.0f, right = key.width * texelsPerUnitX + 1.0f;
        const float top = key.top * texelsPerUnitY - 1.0f, bottom = (key.top + key.height) * texelsPerUnitY + 1.0f;
        int changedInside = 0, changedOutside = 0;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const size_t i = static_cast<size_t>(y) * width + x;
                if (down[i] == up[i]) continue;
                const bool inside = x >= left && x < right && y >= top && y < bottom;
                ++(inside ? changedInside : changedOutside);
            }
        }
        EXPECT_GT(changedInside, 0);
        EXPECT_EQ(changedOutside, 0);
        // The middle of a black key, or of the part of a white key beside
        // the black keys, is darker pressed.
        const int probeX = static_cast<int>((key.width < 100.0f ? 34.0f : 90.0f) * texelsPerUnitX);
        const int probeY = static_cast<int>((key.top + key.height / 2) * texelsPerUnitY);
        const size_t probe = static_cast<size_t>(probeY) * width + probeX;
        EXPECT_LT(down[probe][0], up[probe][0]);
    }
}

// The keys stay in the frame buffer from frame to frame; a frame buffer made
// anew holds nothing, even when the GL gives it the old one's names.
TEST_F(KeyboardStripTest, AFramebufferMadeAnewIsDrawnIntoAgain)
{
    OpenKeyboard(256, 400, 2.0f);
    PressedKeyTable pressed{};
    pressed[60] = 1;
    DrawKeyboardStrip(pressed, 255);
    int width = 0, height = 0;
    const std::vector<Rgba> drawn = KeyboardTexels(&width, &height);
    // Makes sure the first drawing left something, since two blank textures would also compare
    // equal at the end.
    ASSERT_EQ(drawn[static_cast<size_t>(height / 2) * width + 10][3], 255);

    DeleteFramebuffer();
    DeleteTexture(KeyboardTexture);
    ASSERT_TRUE(CreateKeyboardFramebuffer());
    // The same table as before and no new layout: if the draw were skipped because no key has
    // changed, the new texture would stay blank.
    DrawKeyboardStrip(pressed, 255);
    EXPECT_EQ(KeyboardTexels(&width, &height), drawn);
}

// The pixels of one image that are lit (not black) where the other has no
// lit pixel within a pixel of them, or the other way round.
int CoverageMismatches(const std::vector<Rgba>& image, const std::vector<Rgba>& other, int width, int height)
{
    const auto lit = [width](const std::vector<Rgba>& pixels, int x, int y) {
        const Rgba& p = pixels[static_cast<size_t>(y) * width + x];
        return p[0] != 0 || p[1] != 0 || p[2] != 0;
    };
    int mismatches = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // A pixel matches when some pixel in the 3 x 3 block around it in the other image is
            // equally lit or unlit; clamping repeats the border at the edges. The test works one
            // way only. A line one pixel wide that only the other image has goes unnoticed, as
            // each dark pixel here finds a dark neighbour beside the line. With the images swapped
            // the line's own pixels find nothing lit, so callers run it both ways.
            bool matched = false;
            for (int dy = -1; dy <= 1 && !matched; ++dy) {
                for (int dx = -1; dx <= 1 && !matched; ++dx) {
                    const int ox = std::clamp(x + dx, 0, width - 1), oy = std::clamp(y + dy, 0, height - 1);
                    matched = lit(other, ox, oy) == lit(image, x, y);
                }
            }
            mismatches += matched ? 0 : 1;
        }
    }
    return mismatches;
}

// Lit where the two differ, black elsewhere.
std::vector<Rgba> Changes(const std::vector<Rgba>& before, const std::vector<Rgba>& after)
{
    std::vector<Rgba> changes(before.size(), Rgba{0, 0, 0, 255});
    for (size_t i = 0; i < before.size(); ++i) {
        // Only the red channel is compared, and a difference of 7 or less counts as no change.
        if (std::abs(before[i][0] - after[i][0]) >= 8) changes[i] = {255, 255, 255, 255};
    }
    return changes;
}

void ExpectNear(const LongRect& drawn, const LongRect& expected)
{
    EXPECT_NEAR(drawn.top, expected.top, 1);
    EXPECT_NEAR(drawn.left, expected.left, 1);
    EXPECT_NEAR(drawn.bottom, expected.bottom, 1);
    EXPECT_NEAR(drawn.right, expected.right, 1);
}

TEST_F(KeyboardStripTest, BothPathsFillTheKeyboardRectangleAlike)
{
    // A band wide enough to hold the whole keyboard, in the view's height.
    AnalysisTiming.pitchAxisLow = 20;
    AnalysisTiming.pitchAxisHigh = 12000;
    VerticalZoom = 0.1f;
    constexpr int32_t kPressedNote = 64;
    for (const float scale : {1.0f, 2.0f}) {
        SCOPED_TRACE(scale);
        // The last draw of the round before leaves this false, so it is set back before the next
        // keyboard is opened.
        FramebuffersInUse = true;
        OpenKeyboard(static_cast<int>(300 * scale), static_cast<int>(500 * scale), scale);
        const LongRect& rect = KeyboardStripRect;
        ASSERT_GE(rect.top, 0);
        ASSERT_LE(rect.bottom, 500);

        // The frame buffer stretched over the rectangle, as the frame does,
        // or the keys drawn straight in.
        const auto draw = [&rect, this](bool framebuffer, const PressedKeyTable& pressed) {
            FramebuffersInUse = framebuffer;
            DrawKeyboardStrip(pressed, 255);
            SetViewportForRect(ViewBoundsRect);
            if (framebuffer) {
                glClear(GL_COLOR_BUFFER_BIT);
                DrawTexturedQuad(KeyboardTexture, 255, false, 255, 255, 255, static_cast<float>(rect.left),
                                 static_cast<float>(rect.top), static_cast<float>(rect.right - rect.left),
                                 static_cast<float>(rect.bottom - rect.top));
            }
            std::vector<Rgba> pixels = Pixels();
            glClear(GL_COLOR_BUFFER_BIT);
            return pixels;
        };
        PressedKeyTable none{}, pressed{};
        pressed[kPressedNote] = 1;
        const std::vector<Rgba> stretched = draw(true, none);
        const std::vector<Rgba> stretchedPressed = draw(true, pressed);
        const std::vector<Rgba> direct = draw(false, none);
        const std::vector<Rgba> directPressed = draw(false, pressed);

        // The keys run from 19 to 1007 of the frame's 1024 units down and
        // over 104 of its 128 across; the pressed key is where its place in
        // the frame says.
        const float unitHeight = static_cast<float>(rect.bottom - rect.top) / 1024.0f;
        const float unitWidth = static_cast<float>(rect.right - rect.left) / 128.0f;
        const auto backing = [scale](float v) { return static_cast<int32_t>(std::lround(v * scale)); };
        const auto top = static_cast<float>(rect.top);
        const KeyPlace key = KeyPlaceInFrame(kPressedNote);
        // The strip is 80 points wide, so a unit across is 0.625 points and the keys end at 104 *
        // 0.625 = 65 points, which is pixel 130 at scale 2.
        const LongRect keys{backing(top + 19.0f * unitHeight), 0, backing(top + 1007.0f * unitHeight),
                            backing(104.0f * unitWidth)};
        const LongRect pressedKey{backing(top + key.top * unitHeight), 0,
                                  backing(top + (key.top + key.height) * unitHeight), backing(key.width * unitWidth)};
        for (const bool framebuffer : {true, false}) {
            SCOPED_TRACE(framebuffer ? "frame buffer" : "direct");
            const std::vector<Rgba>& up = framebuffer ? stretched : direct;
            const std::vector<Rgba>& down = framebuffer ? stretchedPressed : directPressed;
            // Comparing two drawings made by the same path leaves just the pressed key lit,
            // whatever the other keys look like.
            ExpectNear(LitBounds(Changes(up, down)), pressedKey);
        }
        ExpectNear(LitBounds(stretched), keys);
        ExpectNear(LitBounds(direct), keys);
        EXPECT_EQ(CoverageMismatches(stretched, direct, Width(), Height()), 0);
        EXPECT_EQ(CoverageMismatches(direct, stretched, Width(), Height()), 0);

        // The next round opens a view of another size, so this one is closed first.
        CloseKeyboard();
    }
}

}  // namespace
