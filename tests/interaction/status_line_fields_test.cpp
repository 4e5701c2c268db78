// The status line drawn offscreen in the view of the window's smallest size,
// laid out as the view lays itself out: the read-out fields of the widest
// note names and frequencies lie whole in the status area, apart from each
// other and left of the scroll bar; while the whole Rip plays the line shows
// no field.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../view/view_gl_fixture.h"
#include "interaction/view_start.h"
#include "interaction_fixture.h"
#include "view/status_line.h"
#include "view/text_fitting.h"
#include "view/view_resources.h"

namespace {

// The view inside the main window at its smallest.
constexpr int kSmallestViewWidth = 960;
constexpr int kSmallestViewHeight = 660;

struct DrawnText {
    std::u16string text;
    LongRect rect;
    int32_t width = 0;  // measured
};

std::vector<DrawnText>& Drawn()
{
    static std::vector<DrawnText> drawn;
    return drawn;
}

int32_t RecordText(FTTextureFont* font, const Text16* text, LongRect& rect, int32_t flags, uint32_t argb)
{
    int32_t width = 0;
    int32_t height = 0;
    MeasureText(font, text, &width, &height, 0, false);
    Drawn().push_back({text, rect, width});
    return DrawTextureFontText(font, text, rect, flags, argb);
}

template <size_t N>
void Put(std::array<Text16, N>& field, const std::u16string& text)
{
    Text16Copy(field.data(), N, text.c_str());
}

class StatusLineFieldsTest : public InteractionTest {
protected:
    void SetUp() override
    {
        InteractionTest::SetUp();
        InstallInteractionHooks();  // again: the fixture fakes the layout's rectangles
        ASSERT_TRUE(view_.OpenView(kSmallestViewWidth, kSmallestViewHeight, 1.0f));
        StartViewGraphics();
        ASSERT_TRUE(IsViewUsable());
        StatusLineDrawText = RecordText;
        Drawn().clear();
    }
    void TearDown() override
    {
        StatusLineDrawText = DrawTextureFontText;
        ReleaseViewGraphics();
        view_.CloseView();
        InteractionTest::TearDown();
    }

    OffscreenView view_;
};

TEST_F(StatusLineFieldsTest, TheWidestFieldsLieWholeApartAndLeftOfTheScrollBar)
{
    const view::ViewLayoutRects rects = view::interactionHooks().LayoutRects();
    const struct {
        const char16_t* name;
        const char16_t* frequency;
    } cases[] = {{u"F#/Gb6", u"1480 Hz"}, {u"C#/Db7", u"2217 Hz"}, {u"A#/Bb4", u"466.2 Hz"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name, c.name + 6));
        StatusLineScene scene;
        Put(scene.pointer.firstTime, u"0:07.53");
        Put(scene.pointer.secondTime, u"3:00.56");
        Put(scene.pointer.noteName, c.name);
        Put(scene.pointer.frequency, c.frequency);
        Drawn().clear();
        DrawStatusLine(scene, rects);
        ASSERT_EQ(Drawn().size(), 3u);
        EXPECT_EQ(Drawn()[1].text, c.name);
        EXPECT_EQ(Drawn()[2].text, c.frequency);
        for (size_t i = 0; i < Drawn().size(); ++i) {
            const DrawnText& d = Drawn()[i];
            SCOPED_TRACE(std::string(d.text.begin(), d.text.end()));
            EXPECT_GE(d.rect.left, rects.statusArea.left);
            EXPECT_LE(d.rect.left + d.width, d.rect.right) << "cut";
            EXPECT_LT(d.rect.right, rects.scrollBar.left);
            if (i > 0) {
                const DrawnText& before = Drawn()[i - 1];
                EXPECT_LT(before.rect.left + before.width, d.rect.left) << "runs into what comes before it";
            }
        }
    }
}

TEST_F(StatusLineFieldsTest, ThePlayingLineShowsNoField)
{
    StatusLineScene scene;
    scene.wholeRipPlays = true;
    scene.playPositionCs = 752;
    scene.ripDuration = 180.56;
    Put(scene.pointer.firstTime, u"0:07.53");
    Put(scene.pointer.noteName, u"C5");
    Put(scene.pointer.frequency, u"523.3 Hz");
    DrawStatusLine(scene, view::interactionHooks().LayoutRects());
    ASSERT_EQ(Drawn().size(), 1u);
    EXPECT_EQ(Drawn()[0].text, u"Playing 0:07.53 of 3:00.56");
}

}  // namespace
