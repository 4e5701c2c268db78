/*
 * Checks the conversion between Tk's geometry text and a window's outer rectangle in both
 * directions, and the texts shown when the script interpreter cannot start.
 */
#include "shell/tk_window_rect.h"

#include <gtest/gtest.h>

#include "shell/script_error_texts.h"

namespace {

// Fields run top, left, bottom, right. Left is 100 - 8 = 92, right 100 + 300 + 8 = 408, top 50 - 8
// = 42 and bottom 50 + 200 + 22 = 272.
TEST(TkWindowRectTest, GeometryGivesTheOuterRectangleWithBorderAndTitleBar) {
    EXPECT_EQ(TkWindowRectFromGeometry("300x200+100+50"), (TkWindowRect{42, 92, 272, 408}));
    EXPECT_EQ(TkGeometryFromRect(TkWindowRect{42, 92, 272, 408}), "300x200+100+50");
    EXPECT_EQ(TkGeometryForPosition(92, 42), "+100+50");
}

TEST(TkWindowRectTest, NegativePositionsRoundTrip) {
    // In "+-12" the plus separates and the minus is the sign, so left is -12 - 8 = -20.
    const TkWindowRect rect = TkWindowRectFromGeometry("640x480+-12+-5");
    EXPECT_EQ(rect, (TkWindowRect{-13, -20, 497, 636}));
    EXPECT_EQ(TkGeometryFromRect(rect), "640x480+-12+-5");
}

// A missing or unreadable number counts as 0, and the numbers before it still hold.
TEST(TkWindowRectTest, MalformedGeometryIsReadWithoutRunningPastItsEnd) {
    struct Case {
        const char* geometry;
        TkWindowRect rect;
    };
    const Case cases[] = {
        {"", {-8, -8, 22, 8}},
        {"300", {-8, -8, 22, 308}},
        {"300x200", {-8, -8, 222, 308}},
        {"300x200+7", {-8, -1, 222, 315}},
        {"axb+c+d", {-8, -8, 22, 8}},
    };
    for (const Case& c : cases) EXPECT_EQ(TkWindowRectFromGeometry(c.geometry), c.rect) << c.geometry;
}

TEST(ScriptErrorTextsTest, StartFailuresKeepTheirSpellingAndHelp) {
    EXPECT_EQ(InterpreterStartFailureText(3),
              u"Python failed to initialise (3).\n\nPlease try reinstalling Sonabelle or contact "
              u"support@sonabelle.app if this continues to occur.");
    // Code 10 is spelled "initialize" where 3 and 7 have "initialise".
    EXPECT_EQ(InterpreterStartFailureText(10).substr(0, 33), u"Python failed to initialize (10).");
    EXPECT_EQ(InterpreterStartFailureError(7),
              "Python failed to initialise (7). Please try reinstalling Sonabelle or contact "
              "support@sonabelle.app if this continues to occur.");
    EXPECT_EQ(WithSupportSuffix("Could not initialize tkinter (1)"),
              "Could not initialize tkinter (1) (please email RipScript to support@sonabelle.app)");
}

}  // namespace
