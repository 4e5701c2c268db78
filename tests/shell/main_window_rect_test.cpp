// The main window's rectangle from a bottom-up frame, its saved frame
// brought onto the screen, and the colour texts
// between the colour panel and Tk's chooser.
#include <gtest/gtest.h>

#include "shell/colour_panel.h"
#include "shell/dialog_launchers.h"
#include "shell/main_window.h"

namespace {

LongRect Rect(int32_t top, int32_t left, int32_t bottom, int32_t right) {
    LongRect rect;
    rect.top = top;
    rect.left = left;
    rect.bottom = bottom;
    rect.right = right;
    return rect;
}

TEST(MainWindowRectTest, FrameIsTurnedTopDownAgainstTheFirstScreen) {
    struct Case {
        BottomUpFrame frame;
        std::optional<ScreenExtent> screen;
        LongRect rect;
    };
    const Case cases[] = {
        {{100, 200, 1000, 700}, ScreenExtent{0, 900}, Rect(0, 100, 700, 1100)},
        // No screen: its top counts as 0.
        {{100, 200, 1000, 700}, std::nullopt, Rect(-900, 100, -200, 1100)},
        // A screen below the origin never gives a top under 0.
        {{0, 0, 10, 10}, ScreenExtent{-500, 100}, Rect(-10, 0, 0, 10)},
        // Fractions are cut toward zero, the top from the cut bottom.
        {{10.7, 20.6, 100.9, 50.5}, ScreenExtent{0.5, 899.9}, Rect(827, 10, 878, 111)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(WindowRectOfFrame(c.frame, c.screen), c.rect) << c.frame.x << "," << c.frame.y;
    }
}

TEST(MainWindowRectTest, TkWindowRectComesBackThroughTheBottomUpFrame) {
    for (const TkWindowRect& rect : {TkWindowRect{32, 22, 737, 998}, TkWindowRect{-8, -8, 707, 968},
                                     TkWindowRect{400, 1500, 1100, 2500}}) {
        const LongRect back = WindowRectOfFrame(FrameOfTkWindowRect(rect, 1080), ScreenExtent{0, 1080});
        EXPECT_EQ(back, Rect(rect.top, rect.left, rect.bottom, rect.right));
    }
}

TEST(ColourPanelTextTest, ComponentsGoToEightBitsAndComeBackTimes257) {
    EXPECT_EQ(TkColourText(MakeRGBColor(16, 19, 21)), "#101315");
    EXPECT_EQ(TkColourText(RGBColor{65535, 0, 32896}), "#ff0080");
    EXPECT_EQ(TkColourText(RGBColor{200, 65400, 0}), "#01fe00");  // rounded to the nearest
    EXPECT_EQ(ColourFromTkText("#ff0080"), (RGBColor{65535, 0, 128 * 257}));
    EXPECT_EQ(ColourFromTkText("#101315"), MakeRGBColor(16, 19, 21));
    for (const char* refused : {"", "#fff", "#ff00800", "ff0080", "#gg0000", "#+f0000", "red"}) {
        EXPECT_EQ(ColourFromTkText(refused), std::nullopt) << refused;
    }
}

TEST(SystemVersionTest, KernelReleaseGivesMajorAndMinor) {
    int32_t major = -1, minor = -1;
    SystemVersionMajorMinor(&major, &minor);
    EXPECT_GE(major, 3);  // every kernel the program builds on
    EXPECT_GE(minor, 0);
}

TEST(MainWindowRectTest, SavedFrameIsBroughtOntoTheScreen) {
    struct Case {
        const char* saved;
        std::optional<std::string> applied;
    };
    const Case cases[] = {
        {"960x685+100+50", "960x685+100+50"},
        // Saved on a larger screen or a second one to the right or above.
        {"960x685+2500+50", "960x685+960+50"},
        {"960x685+-300+-40", "960x685+0+0"},
        {"2400x1600+0+0", "1920x1080+0+0"},
        {"", std::nullopt},
        {"960x685", std::nullopt},
        {"0x685+1+1", std::nullopt},
        {"960x685+1+1junk", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(FrameOnScreen(c.saved, 1920, 1080), c.applied) << c.saved;
}

}  // namespace
