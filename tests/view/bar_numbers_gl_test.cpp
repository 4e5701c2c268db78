// The bar numbers and the bar handles drawn on the offscreen context and
// compared pixel by pixel with the texts and images drawn directly where
// they belong.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bar_layers_fixture.h"
#include "view/bar_lines_markers.h"
#include "view/interface_textures.h"
#include "view/png_texture.h"
#include "view/quad_batch.h"
#include "view/texture_fonts.h"
#include "view_gl_fixture.h"

namespace {

constexpr uint32_t kNumberColour = 0xA3BDD0;

class BarLayersGlTest : public BarLayersTest, public OffscreenView {
protected:
    void SetUp() override
    {
        BarLayersTest::SetUp();
        ASSERT_TRUE(OpenView(1000, 600, 1.0f));
        ASSERT_TRUE(LoadTextureFonts());
        SetBars(0, 0.0f, {2.0f, 4.0f, 6.0f, 8.0f});
        ASSERT_TRUE(CreateVertexBuffers());
        for (const InterfaceImage image : {kBarlineHandleImage, kBarlineHandleOnImage}) {
            ASSERT_TRUE(LoadInterfaceTexture(kInterfaceImageNames[image], InterfaceTextures[image]));
        }
    }

    void TearDown() override
    {
        for (FTTextureFont** font : {&MainFont11, &MainFont13, &MainFont13Shared, &MainFont9, &LucidaFont13,
                                     &LucidaFont9, &SecondFont13, &IconFont16, &IconFont10, &MainFont17}) {
            DeleteFont(*font);
        }
        DeleteInterfaceTextures();
        DeleteVertexBuffers();
        CloseView();
        BarLayersTest::TearDown();
    }

    std::vector<Rgba> Handles(int32_t count, bool playing, bool selectionOnly)
    {
        glClear(GL_COLOR_BUFFER_BIT);
        DrawBarLines(count, kNoteArea, kNoteAreaHeight, kPixelsPerSecond, true, playing, selectionOnly);
        return Pixels();
    }

    // The handle images drawn directly with their top-left corners at the
    // points.
    std::vector<Rgba> HandleImages(const std::vector<std::pair<InterfaceImage, ShortPoint>>& handles)
    {
        glClear(GL_COLOR_BUFFER_BIT);
        for (const auto& [image, topLeft] : handles) {
            DrawTextureAtPoint(InterfaceTextures[image], topLeft, image == kBarlineHandleOnImage ? 255 : 160, false);
        }
        return Pixels();
    }

    std::vector<Rgba> Numbers(float opacity)
    {
        glClear(GL_COLOR_BUFFER_BIT);
        DrawBarNumbers(kNoteArea, kPixelsPerSecond, false, false, opacity);
        return Pixels();
    }

    // The labels drawn one by one at the given lines' x, in the colour.
    std::vector<Rgba> Labels(const std::vector<std::pair<int32_t, std::u16string>>& labels, uint32_t alpha)
    {
        glClear(GL_COLOR_BUFFER_BIT);
        for (const auto& [x, text] : labels) {
            LongRect box{72, x + 5, 104, x + 37};
            DrawTextureFontText(MainFont13Shared, text.c_str(), box, 0, alpha << 24 | kNumberColour);
        }
        return Pixels();
    }
};

// The handles' boxes run from x - 15 to x - 3 of each bar line and from
// T - A - 2 to T - A - 28 upwards (y 566 to 592), in the time strip.
TEST_F(BarLayersGlTest, HandlesSitBelowEachBarLineTheHoveredOneLit)
{
    Scene().pointer.barLine = 1;
    const std::vector<Rgba> drawn = Handles(0, false, false);
    EXPECT_EQ(drawn, HandleImages({{kBarlineHandleImage, {566, 285}},
                                   {kBarlineHandleOnImage, {566, 485}},
                                   {kBarlineHandleImage, {566, 685}}}));
    const LongRect lit = LitBounds(drawn);
    EXPECT_GE(lit.top, 566);
    EXPECT_LE(lit.bottom, 592);
    EXPECT_GE(lit.left, 285);
    EXPECT_LE(lit.right, 697);

    EXPECT_EQ(Handles(0, true, true), drawn) << "drawn while the selection plays";
}

TEST_F(BarLayersGlTest, NoHandles)
{
    const std::vector<Rgba> none = HandleImages({});
    EXPECT_EQ(Handles(0, true, false), none) << "while the whole Rip plays";
    EXPECT_EQ(Handles(kQuadBatchCapacity - 11, false, false), none) << "with fewer than 12 free vertices";
    Scene().toggles.barlines = false;
    Scene().toggles.beatMarkers = true;
    EXPECT_EQ(Handles(0, false, false), none) << "with the bar-line option off";
}

TEST_F(BarLayersGlTest, NumbersAreTheBarsStartingAtEachLine)
{
    // The bars ending at 2, 4 and 6 s start bars 2, 3 and 4; the line at
    // 8 s lies right of the area.
    const std::vector<Rgba> drawn = Numbers(1.0f);
    EXPECT_EQ(drawn, Labels({{300, u"2"}, {500, u"3"}, {700, u"4"}}, 224));
    EXPECT_NE(drawn, Labels({}, 224)) << "something was drawn";
}

TEST_F(BarLayersGlTest, NumbersFadeWithTheOpacity)
{
    EXPECT_EQ(Numbers(0.5f), Labels({{300, u"2"}, {500, u"3"}, {700, u"4"}}, 112));
}

TEST_F(BarLayersGlTest, NumbersStayOffAnOpenMenuAndTheInstrumentPane)
{
    Scene().openMenu = {90, 500, 200, 520};
    EXPECT_EQ(Numbers(1.0f), Labels({{300, u"2"}, {700, u"4"}}, 224)) << "the open menu covers bar 3's box";

    Scene().openMenu = {};
    Scene().instrumentPaneLeft = 537;
    EXPECT_EQ(Numbers(1.0f), Labels({{300, u"2"}}, 224)) << "bar 3's box reaches the pane's left edge";
}

}  // namespace
