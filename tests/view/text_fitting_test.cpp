// Measuring texts and fitting them with an ellipsis, in the view's real
// texture fonts on the offscreen context.
#include "view/text_fitting.h"

#include <gtest/gtest.h>

#include <string>

#include "view/texture_fonts.h"
#include "view_gl_fixture.h"

namespace {

class TextFittingTest : public ViewGlTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(OpenView(400, 200, 1.0f));
        ASSERT_TRUE(LoadTextureFonts());
    }

    void TearDown() override
    {
        // The last test leaves measuring suspended. Without this reset, later tests would get the
        // room they passed in back as a width.
        TextMeasuringSuspended = false;
        for (FTTextureFont** font : {&MainFont11, &MainFont13, &MainFont13Shared, &MainFont9, &LucidaFont13,
                                     &LucidaFont9, &SecondFont13, &IconFont16, &IconFont10, &MainFont17}) {
            DeleteFont(*font);
        }
        ViewGlTest::TearDown();
    }

    // A wrap width of 0 measures the text as a single line.
    static int32_t Width(const std::u16string& text)
    {
        int32_t width = 0;
        int32_t height = 0;
        MeasureText(MainFont13Shared, text.c_str(), &width, &height, 0, true);
        return width;
    }

    // The fitting shortens the buffer in place, so the result is read up to its terminator and not
    // to the string's old length. The rectangle is top, left, bottom, right, with the room added
    // to a left edge of 10.
    static std::u16string Fitted(const std::u16string& text, int32_t room)
    {
        std::u16string buffer = text;
        FitTextWithEllipsis(MainFont13Shared, buffer.data(), LongRect{0, 10, 20, 10 + room});
        return buffer.c_str();
    }
};

// True for a high surrogate without a low one behind it, or a low one on its own. A valid pair is
// skipped as a unit.
bool HasLoneSurrogate(const std::u16string& text)
{
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i];
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            if (i + 1 == text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) return true;
            ++i;
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            return true;
        }
    }
    return false;
}

TEST_F(TextFittingTest, FittingKeepsWholeCharactersBeforeTheEllipsis)
{
    const struct {
        std::u16string text;
        int32_t room;
        // Rooms are measured with the same font, so no pixel widths are written down. One pixel
        // beyond the width of two letters and the ellipsis must not let a third letter in, and a
        // room of 0 still keeps the ellipsis.
        std::u16string expected;
    } cases[] = {
        {u"abcdef", Width(u"abcdef"), u"abcdef"},
        {u"abcdef", Width(u"ab\u2026"), u"ab\u2026"},
        {u"abcdef", Width(u"ab\u2026") + 1, u"ab\u2026"},
        {u"abcdef", 0, u"\u2026"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(std::to_string(test.room));
        EXPECT_EQ(Fitted(test.text, test.room), test.expected);
    }
}

TEST_F(TextFittingTest, FittingNeverSplitsASurrogatePair)
{
    // The domino tile is wider than the replacement mark a lone half would show.
    const std::u16string text = u"ab\U0001F030\U0001F030cd";
    // Trying every width in pixels makes the cut fall at each possible place, including between
    // the halves of both tiles.
    for (int32_t room = 0; room <= Width(text); ++room) {
        const std::u16string fitted = Fitted(text, room);
        SCOPED_TRACE(std::to_string(room));
        EXPECT_FALSE(HasLoneSurrogate(fitted));
        if (fitted != text) {
            ASSERT_FALSE(fitted.empty());
            EXPECT_EQ(fitted.back(), kEllipsis);
            // What precedes the ellipsis must be an unchanged beginning of the text.
            EXPECT_EQ(text.compare(0, fitted.size() - 1, fitted, 0, fitted.size() - 1), 0);
        }
    }
}

TEST_F(TextFittingTest, MeasuringOneLineWrappedAndSuspended)
{
    int32_t width = 0;
    int32_t lineHeight = 0;
    MeasureText(MainFont13Shared, u"one two three four five six", &width, &lineHeight, 0, false);
    EXPECT_GT(width, 60);
    EXPECT_GT(lineHeight, 0);

    int32_t wrappedWidth = 0;
    int32_t wrappedHeight = 0;
    MeasureText(MainFont13Shared, u"one two three four five six", &wrappedWidth, &wrappedHeight, 60, false);
    EXPECT_LE(wrappedWidth, 60);
    EXPECT_GE(wrappedHeight, 2 * lineHeight);

    TextMeasuringSuspended = true;
    // While suspended, the call returns the given width of 75 and a height of 0 without looking at
    // the text.
    MeasureText(MainFont13Shared, u"one two", &width, &lineHeight, 75, true);
    EXPECT_EQ(width, 75);
    EXPECT_EQ(lineHeight, 0);
}

}  // namespace
