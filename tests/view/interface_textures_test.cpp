/*
 * Checks the table of interface images against the image files and the textures made from them,
 * then the menu arrow that is drawn from two of those textures. The loading tests call
 * LoadInterfaceImageSet and read the shared InterfaceTextures array, which both fixtures free
 * again at the end of a test. The arrow is tested first as an angle over time and then by the
 * pixels it lights, with a fake clock that sets the time of drawing.
 */
#include "view/interface_textures.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "fake_view_clock.h"
#include "temp_resources.h"
#include "view/png_texture.h"
#include "view/quad_batch.h"
#include "view_gl_fixture.h"

namespace {

class InterfaceTexturesTest : public ViewGlTest {
protected:
    void SetUp() override { ASSERT_TRUE(OpenView(64, 64, 1.0f)); }
    void TearDown() override
    {
        DeleteInterfaceTextures();
        ViewGlTest::TearDown();
    }
};

TEST_F(InterfaceTexturesTest, EveryImageLoadsAndTheFixedSizesHold)
{
    ASSERT_TRUE(LoadInterfaceImageSet());
    for (int32_t image = 0; image < kInterfaceImageCount; ++image) {
        SCOPED_TRACE(Text16ToUtf8(kInterfaceImageNames[image]));
        EXPECT_NE(InterfaceTextures[image], 0u);
        // A nonzero name alone proves little: glIsTexture is true only once the name has been
        // bound and while it is not deleted.
        EXPECT_TRUE(glIsTexture(InterfaceTextures[image]));
    }

    // The images the view draws at their natural size, by index, so that a
    // name and its index cannot drift apart.
    const struct {
        InterfaceImage image;
        const char* name;
        TextureSize size;
    } fixed[] = {
        {kLoadingBarImage, "LoadingBar.png", {432, 206}},
        {kLoadingBarStopOnImage, "LoadingBarStopOn.png", {33, 34}},
        {kPlayButtonImage, "PlayButton.png", {80, 75}},
        {kPlayButtonOnImage, "PlayButtonOn.png", {80, 75}},
        {kStopButtonImage, "StopButton.png", {80, 75}},
        {kStopButtonOnImage, "StopButtonOn.png", {80, 75}},
        {kBarlineHandleImage, "BarlineHandle.png", {12, 26}},
        {kBarlineHandleOnImage, "BarlineHandleOn.png", {12, 26}},
        {kMenuArrowImage, "MenuArrow.png", {14, 12}},
        {kMenuArrowOnImage, "MenuArrowOn.png", {14, 12}},
    };
    for (const auto& entry : fixed) {
        SCOPED_TRACE(entry.name);
        EXPECT_EQ(Text16ToUtf8(kInterfaceImageNames[entry.image]), entry.name);
        EXPECT_EQ(TextureSizeOf(InterfaceTextures[entry.image]), entry.size);
    }
    EXPECT_EQ(Text16ToUtf8(kInterfaceImageNames[0]), "Menu.png");
    EXPECT_EQ(Text16ToUtf8(kInterfaceImageNames[kInterfaceImageCount - 1]), "BlackKeyDown.png");
}

TEST_F(InterfaceTexturesTest, TheFirstMissingImageStopsTheSetAndLeavesTheRestUnloaded)
{
    TempFolder resources;
    std::filesystem::create_directory(resources.Root() / "images");
    const auto source = std::filesystem::path(SONABELLE_SOURCE_DIR) / "resources" / "images";
    for (int32_t image = 0; image < kInterfaceImageCount; ++image) {
        if (image == kStarburstSmallImage) continue;
        const std::string name = Text16ToUtf8(kInterfaceImageNames[image]);
        std::filesystem::copy_file(source / name, resources.Root() / "images" / name);
    }
    resources.UseAsResources();

    EXPECT_FALSE(LoadInterfaceImageSet());
    for (int32_t image = 0; image < kInterfaceImageCount; ++image) {
        SCOPED_TRACE(Text16ToUtf8(kInterfaceImageNames[image]));
        // The images load in index order, so those before the gap have a texture, while the one
        // left out and those after it stay 0. The array has to start at 0 for this: textures left
        // from an earlier test would fail it.
        EXPECT_EQ(InterfaceTextures[image] != 0, image < kStarburstSmallImage);
    }
}

TEST(MenuArrowAngleTest, TheArrowTurnsDownInATenthOfASecondAfterOpening)
{
    // The angle falls from 90 to 0 over 10 centiseconds, 9 degrees for each, and then stays at 0.
    // At 505, 5 after opening, it is 90 - 5 * 9 = 45. In the last row the clock passes 0x7fffffff
    // and starts again at 0: 5 steps to reach 0 and 2 more make 7, and 90 - 63 is 27.
    const struct {
        int32_t openTimeCs;
        int32_t nowCs;
        float angle;
    } cases[] = {
        {kMenuArrowClosed, 500, 90.0f},
        {500, 500, 90.0f},
        {500, 505, 45.0f},
        {500, 510, 0.0f},
        {500, 520, 0.0f},
        {0x7ffffffb, 2, 27.0f},  // across the clock's wrap: 7/100 s
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.nowCs - test.openTimeCs);
        EXPECT_FLOAT_EQ(MenuArrowAngle(test.openTimeCs, test.nowCs), test.angle);
    }
}

// Loads just the two arrow images and sets the clock to 1000 centiseconds, so a menu opened at 900
// has been open for a second and one opened at 1000 has only now opened.
class MenuArrowTest : public ViewGlTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(OpenView(200, 60, 1.0f));
        ASSERT_TRUE(CreateVertexBuffers());
        for (const InterfaceImage image : {kMenuArrowImage, kMenuArrowOnImage}) {
            ASSERT_TRUE(LoadInterfaceTexture(kInterfaceImageNames[image], InterfaceTextures[image]));
        }
        FakeViewClock::Centiseconds() = 1000;
    }
    void TearDown() override
    {
        DeleteInterfaceTextures();
        DeleteVertexBuffers();
        ViewGlTest::TearDown();
    }

    // The lit pixels after drawing the arrow of the menu alone.
    LongRect DrawnArrow(const MenuArrowState& menu, int32_t pass)
    {
        glClear(GL_COLOR_BUFFER_BIT);
        DrawMenuArrow(menu, pass, 255);
        return LitBounds();
    }

    FakeViewClock clock_;
};

// The least size of 6 by 4 pixels keeps an empty or nearly empty drawing from passing as one that
// lies inside the box.
bool Within(const LongRect& drawn, const LongRect& box)
{
    return drawn.top >= box.top && drawn.left >= box.left && drawn.bottom <= box.bottom && drawn.right <= box.right &&
           drawn.right - drawn.left >= 6 && drawn.bottom - drawn.top >= 4;
}

TEST_F(MenuArrowTest, TheRestingAndTheTurningArrowLandInTheirPlaces)
{
    // Title {top 10, left 20, bottom 41, right 120}: middle 25.
    MenuArrowState menu{{10, 20, 41, 120}, true, 0, kMenuArrowClosed};
    const LongRect resting{18, 93, 30, 107};  // 14 x 12 at (right - 27, middle - 7)
    EXPECT_PRED2(Within, DrawnArrow(menu, 1), resting);

    // Opened a second ago: turned to 0 degrees, its corner at (-7, -6) from
    // (right - 15, middle).
    menu.openTimeCs = 900;
    const LongRect turned{19, 98, 31, 112};
    EXPECT_PRED2(Within, DrawnArrow(menu, 1), turned);

    // Just opened: a quarter turn about that point.
    menu.openTimeCs = 1000;
    // A quarter turn about (105, 25) makes the 14 x 12 image 12 wide and 14 high. The box is 14
    // both ways, so it also holds the arrow at 0 degrees, and the cases below use it for both
    // angles.
    const LongRect quarterTurned{18, 98, 32, 112};
    const LongRect drawn = DrawnArrow(menu, 1);
    EXPECT_PRED2(Within, drawn, quarterTurned);
    EXPECT_GT(drawn.bottom - drawn.top, drawn.right - drawn.left);

    // Which arrow: the pass, the state and the opening time decide.
    const struct {
        // The turning arrow needs hasArrow, and then either an open menu or a state equal to the
        // pass. State 1 turns in pass 1 and rests in pass 2, while an open menu in state 0 turns
        // in pass 2 as well.
        bool hasArrow;
        int32_t state;
        int32_t openTimeCs;
        int32_t pass;
        bool turning;
    } cases[] = {
        {false, 2, 900, 2, false}, {true, 0, kMenuArrowClosed, 1, false}, {true, 1, kMenuArrowClosed, 1, true},
        {true, 1, kMenuArrowClosed, 2, false}, {true, 2, kMenuArrowClosed, 2, true}, {true, 0, 900, 2, true},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(::testing::Message() << test.hasArrow << " state " << test.state << " open "
                                          << test.openTimeCs << " pass " << test.pass);
        MenuArrowState which{{10, 20, 41, 120}, test.hasArrow, test.state, test.openTimeCs};
        EXPECT_PRED2(Within, DrawnArrow(which, test.pass), test.turning ? quarterTurned : resting);
    }
    // The model-view matrix is left as the identity.
    GLfloat matrix[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, matrix);
    // The diagonal of a 4 x 4 matrix held as 16 values is at 0, 5, 10 and 15.
    for (int i = 0; i < 16; ++i) EXPECT_EQ(matrix[i], i % 5 == 0 ? 1.0f : 0.0f);
}

}  // namespace
