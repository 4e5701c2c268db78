// The bar numbers and the bar handles drawn on the offscreen context and
// compared pixel by pixel with the texts and images drawn directly where
// they belong.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bar_layers_fixture.h"
#include "view/bar_lines_markers.h"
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
    }

    void TearDown() override
    {
        for (FTTextureFont** font : {&MainFont11, &MainFont13, &MainFont13Shared, &MainFont9, &LucidaFont13,
                                     &LucidaFont9, &SecondFont13, &IconFont16, &IconFont10, &MainFont17}) {
            DeleteFont(*font);
        }
        CloseView();
        BarLayersTest::TearDown();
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
