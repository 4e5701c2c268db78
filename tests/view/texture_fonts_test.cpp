/*
 * Loads the view's set of texture fonts and checks text drawing by reading back the pixels of an
 * offscreen view. Fonts live in global pointers that LoadTextureFonts fills, so each test first
 * opens a view, then loads, and teardown deletes the fonts. Expected places come from the box, the
 * face size and the ink's bounding box, or from comparing two drawings pixel by pixel. Rectangles
 * are given in points as top, left, bottom, right, while ink is measured in backing pixels; the
 * two agree at scale 1.
 */
#include "view/texture_fonts.h"

#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "temp_resources.h"
#include "view/glyph_sheet_font.h"
#include "view/text_fitting.h"
#include "view_gl_fixture.h"

namespace {

constexpr Rgba kBlack{0, 0, 0, 255};
constexpr uint32_t kWhite = 0xFFFFFFFF;

// Holds the addresses of the global pointers, so a loop sees the fonts loaded at that moment and
// can hand each pointer itself to DeleteFont.
FTTextureFont** const kAllFonts[] = {&MainFont11, &MainFont13,   &MainFont13Shared, &MainFont9,  &LucidaFont13,
                                     &LucidaFont9, &SecondFont13, &IconFont16,       &IconFont10, &MainFont17};

// Asks fontconfig for the file, which keeps installation paths out of the tests. Fontconfig
// answers with its closest match, so without DejaVu Sans the path would belong to another font.
std::string DejaVuSansFile()
{
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("DejaVu Sans"));
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcChar8* file = nullptr;
    std::string path;
    if (match != nullptr && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch) {
        // The string belongs to the matched pattern, so it is copied before the pattern is
        // destroyed.
        path = reinterpret_cast<const char*>(file);
    }
    if (match != nullptr) FcPatternDestroy(match);
    FcPatternDestroy(pattern);
    return path;
}

// The drawn pixels' bounding box in backing pixels, right and bottom
// excluded; empty when nothing was drawn.
struct InkBox {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    bool Empty() const { return right <= left; }
};

class TextureFontsTest : public ViewGlTest {
protected:
    void TearDown() override
    {
        for (FTTextureFont** font : kAllFonts) DeleteFont(*font);
        // The candidate list is a global that one test replaces; later tests need the original
        // families to load their fonts.
        FaceFamilyCandidates = savedCandidates_;
        ViewGlTest::TearDown();
    }

    void OpenWithFonts(float scale)
    {
        ASSERT_TRUE(OpenView(static_cast<int>(200 * scale), static_cast<int>(100 * scale), scale));
        ASSERT_TRUE(LoadTextureFonts());
    }

    void Clear() { glClear(GL_COLOR_BUFFER_BIT); }

    InkBox Ink() const
    {
        const std::vector<Rgba> pixels = Pixels();
        // Starts inside out, with left and top at their maximum and right at 0, so the first drawn
        // pixel sets all four edges. A right edge still at 0 afterwards means no pixel differed
        // from black.
        InkBox box{Width(), Height(), 0, 0};
        for (int y = 0; y < Height(); ++y) {
            for (int x = 0; x < Width(); ++x) {
                if (pixels[y * Width() + x] == kBlack) continue;
                box = {std::min(box.left, x), std::min(box.top, y), std::max(box.right, x + 1),
                       std::max(box.bottom, y + 1)};
            }
        }
        return box.right == 0 ? InkBox{} : box;
    }

    // Draws the text alone and answers every pixel.
    std::vector<Rgba> Drawn(const std::u16string& text, LongRect rect, int32_t flags)
    {
        // Clearing first makes two results comparable whatever was drawn before.
        Clear();
        DrawTextureFontText(MainFont13Shared, text.c_str(), rect, flags, kWhite);
        return Pixels();
    }

    // The right edge that measuring gives the text.
    int32_t MeasuredRight(const std::u16string& text)
    {
        // With the left edge at 0 the right edge equals the text's width, so callers add their own
        // left edge to it.
        LongRect rect{0, 0, 100, 0};
        DrawTextureFontText(MainFont13Shared, text.c_str(), rect, kTextMeasureOnly, kWhite);
        return rect.right;
    }

    // Copied when the fixture is constructed, before a test body can change the list.
    const std::vector<std::string> savedCandidates_ = FaceFamilyCandidates;
};

TEST_F(TextureFontsTest, TheFontSetLoadsWithFaceSizesInBackingPixels)
{
    OpenWithFonts(2.0f);
    for (FTTextureFont** font : kAllFonts) EXPECT_NE(*font, nullptr);
    EXPECT_EQ(MainFaceFontFile(), DejaVuSansFile());
    // Face sizes are in backing pixels: 11 points at scale 2 make 22.
    EXPECT_EQ(MainFont11->FaceSize(), 22u);
    EXPECT_EQ(MainFont9->FaceSize(), 18u);
    EXPECT_EQ(IconFont10->FaceSize(), 20u);
    EXPECT_EQ(MainFont17->FaceSize(), 34u);
}

TEST_F(TextureFontsTest, MainFaceTakesTheFirstFamilyThatExistsAndItsFileServesTheOtherMainFonts)
{
    ASSERT_TRUE(OpenView(16, 16, 1.0f));
    // Two missing families come first. Fontconfig would offer a substitute for them, so the loader
    // has to pass over a family that was not really found.
    FaceFamilyCandidates = {"No Such Family Sonabelle", "Another Missing Family", "DejaVu Sans"};
    ASSERT_TRUE(LoadTextureFonts());
    EXPECT_EQ(MainFaceFontFile(), DejaVuSansFile());
    for (FTTextureFont* font : {MainFont13, MainFont13Shared, MainFont9, MainFont17, SecondFont13}) {
        EXPECT_NE(font, nullptr);
    }

    // Loading again with no usable family must also clear the fonts from the successful load
    // above, not just report failure.
    FaceFamilyCandidates = {"No Such Family Sonabelle", "Another Missing Family"};
    EXPECT_FALSE(LoadTextureFonts());
    EXPECT_TRUE(MainFaceFontFile().empty());
    for (FTTextureFont** font : kAllFonts) EXPECT_EQ(*font, nullptr);
}

TEST_F(TextureFontsTest, WithoutTheIconFontTheSetFailsAndTheLaterFontsStayEmpty)
{
    ASSERT_TRUE(OpenView(16, 16, 1.0f));
    TempFolder emptyResources;
    // The folder is empty, so the icon font's file is not found. The object has to live through
    // the load, because its destructor restores the resources setting.
    emptyResources.UseAsResources();
    EXPECT_FALSE(LoadTextureFonts());
    // These seven are loaded before the icon font and stay usable after the failure.
    for (FTTextureFont* font : {MainFont11, MainFont13, MainFont13Shared, MainFont9, LucidaFont13, LucidaFont9,
                                SecondFont13}) {
        EXPECT_NE(font, nullptr);
    }
    EXPECT_EQ(IconFont16, nullptr);
    EXPECT_EQ(IconFont10, nullptr);
    EXPECT_EQ(MainFont17, nullptr);
}

TEST_F(TextureFontsTest, MeasuringWritesOnlyTheRightAndBottomEdges)
{
    for (const float scale : {1.0f, 2.0f}) {
        SCOPED_TRACE(scale);
        OpenWithFonts(scale);
        // Top 10 and left 20 stay as given. The bottom becomes 10 + 13 = 23 and the right edge
        // falls between 30 and 45, the same at both scales because the result is in points.
        LongRect rect{10, 20, 50, 200};
        const int32_t bottom = DrawTextureFontText(MainFont13Shared, u"abc", rect, kTextMeasureOnly, kWhite);
        EXPECT_EQ(rect.top, 10);
        EXPECT_EQ(rect.left, 20);
        EXPECT_EQ(rect.bottom, 23);  // the top and the face size
        EXPECT_EQ(bottom, rect.bottom);
        EXPECT_GT(rect.right, 30);
        EXPECT_LT(rect.right, 45);
        EXPECT_EQ(Ink().right, 0) << "measuring draws nothing";
        // The next round opens a view at another scale and loads the whole set again.
        for (FTTextureFont** font : kAllFonts) DeleteFont(*font);
    }
}

TEST_F(TextureFontsTest, TextThatDoesNotFitLosesCharactersFromItsEnd)
{
    OpenWithFonts(1.0f);
    const int32_t fitsThree = MeasuredRight(u"abc");
    // Makes sure a fourth letter needs more room than three, or the cut below would prove nothing.
    ASSERT_LT(fitsThree, MeasuredRight(u"abcd"));
    const LongRect box{10, 10, 40, 10 + fitsThree};
    const std::vector<Rgba> cut = Drawn(u"abcdefgh", box, 0);
    EXPECT_EQ(cut, Drawn(u"abc", box, 0));
    // Guards against dropping one character too many.
    EXPECT_NE(cut, Drawn(u"ab", box, 0));

    // A character written as a surrogate pair is dropped whole.
    const std::u16string pair = u"\U0001D538";
    const int32_t fitsOnePair = MeasuredRight(u"ab" + pair);
    ASSERT_LT(fitsOnePair, MeasuredRight(u"ab" + pair + pair));
    const LongRect pairBox{10, 10, 40, 10 + fitsOnePair};
    EXPECT_EQ(Drawn(u"ab" + pair + pair, pairBox, 0), Drawn(u"ab" + pair, pairBox, 0));
}

// A text laid out in a box as wide as measuring says is drawn whole: the
// box's pixels are those of the text drawn with room to spare.
TEST_F(TextureFontsTest, TextInABoxOfItsMeasuredWidthIsDrawnWhole)
{
    std::vector<std::u16string> texts{u"RipList", u"Chœur été", u"Überlänge – Straße", u"Ωμέγα", u"日本語"};
    const std::u16string name = u"Morning take, strings & winds (2nd half)";
    // Every beginning of the name gives another sum of glyph widths, so a measured width rounded
    // too small would show up as a missing last character at some length.
    for (size_t length = 1; length <= name.size(); ++length) texts.push_back(name.substr(0, length));
    for (const float scale : {1.0f, 2.0f}) {
        ASSERT_TRUE(OpenView(static_cast<int>(400 * scale), static_cast<int>(40 * scale), scale));
        ASSERT_TRUE(LoadTextureFonts());
        for (FTTextureFont* font : {SecondFont13, MainFont13Shared}) {
            for (const std::u16string& text : texts) {
                SCOPED_TRACE(::testing::Message() << "scale " << scale << ", " << text.size() << " units");
                int32_t width = 0;
                int32_t height = 0;
                MeasureText(font, text.c_str(), &width, &height, 0, false);
                Clear();
                // 390 points wide, to hold each text without a cut. Both boxes share their left
                // and top edges, so equal text must give equal pixels.
                LongRect roomy{5, 5, 35, 395};
                DrawTextureFontText(font, text.c_str(), roomy, 0, kWhite);
                const std::vector<Rgba> whole = Pixels();
                Clear();
                LongRect measured{5, 5, 35, 5 + width};
                DrawTextureFontText(font, text.c_str(), measured, 0, kWhite);
                EXPECT_EQ(Pixels(), whole) << "characters were left out";
            }
        }
        for (FTTextureFont** font : kAllFonts) DeleteFont(*font);
    }
}

TEST_F(TextureFontsTest, NothingIsDrawnWhenNotEvenOneCharacterFitsOrTheBoxIsEmpty)
{
    OpenWithFonts(1.0f);
    // Two points wide, too narrow for the letter: the answer is 0.
    LongRect narrow{10, 10, 40, 12};
    EXPECT_EQ(DrawTextureFontText(MainFont13Shared, u"W", narrow, 0, kWhite), 0);
    EXPECT_TRUE(Ink().Empty());
    LongRect empty{10, 50, 40, 50};
    // A box without width answers its right edge, here 50, and 30 for the reversed box below.
    EXPECT_EQ(DrawTextureFontText(MainFont13Shared, u"W", empty, 0, kWhite), 50);
    LongRect reversed{10, 50, 40, 30};
    EXPECT_EQ(DrawTextureFontText(MainFont13Shared, u"W", reversed, 0, kWhite), 30);
    LongRect wide{10, 10, 40, 150};
    EXPECT_EQ(DrawTextureFontText(MainFont13Shared, u"", wide, 0, kWhite), 0);
    EXPECT_EQ(DrawTextureFontText(nullptr, u"W", wide, 0, kWhite), 0);
    EXPECT_TRUE(Ink().Empty());
}

TEST_F(TextureFontsTest, FlagsPlaceTheTextInItsBox)
{
    OpenWithFonts(1.0f);
    const LongRect box{20, 40, 70, 160};  // 120 x 50
    const int32_t face = 13;
    // The centre is at (100, 45).
    const int32_t centreX = (box.left + box.right) / 2;
    const int32_t centreY = (box.top + box.bottom) / 2;
    const struct {
        int32_t flags;
        const char16_t* text;
        // Expected ink edges and centres (-1: not checked), within the
        // tolerance: the pen is placed by the text's box, and the glyphs
        // have side bearings and rounded metrics.
        int32_t left, right, top, bottom, middleX, middleY;
    } cases[] = {
        {0, u"Hx", box.left, -1, box.top + 1 + face - 10, box.top + 1 + face, -1, -1},
        {kTextRightAligned, u"Hx", -1, box.right, -1, -1, -1, -1},
        {kTextCentred, u"HxH", -1, -1, -1, -1, centreX, -1},
        {kTextCentred | kTextRightAligned, u"HxH", -1, -1, -1, -1, centreX, -1},
        {kTextBottom, u"Hg", -1, -1, -1, box.bottom, -1, -1},
        {kTextMiddle, u"HH", -1, -1, -1, -1, -1, centreY},
        {kTextMiddle | kTextBottom, u"HH", -1, -1, -1, -1, -1, centreY},
    };
    constexpr int kTolerance = 3;
    for (const auto& test : cases) {
        SCOPED_TRACE(::testing::Message() << "flags " << test.flags);
        Clear();
        LongRect rect = box;
        DrawTextureFontText(MainFont13Shared, test.text, rect, test.flags, kWhite);
        // Drawing leaves the rectangle alone, unlike measuring, which writes its right and bottom
        // edges.
        EXPECT_EQ(rect, box);
        const InkBox ink = Ink();
        ASSERT_FALSE(ink.Empty());
        if (test.left >= 0) {
            EXPECT_NEAR(ink.left, test.left, kTolerance);
        }
        if (test.right >= 0) {
            EXPECT_NEAR(ink.right, test.right, kTolerance);
        }
        if (test.top >= 0) {
            EXPECT_NEAR(ink.top, test.top, kTolerance);
        }
        if (test.bottom >= 0) {
            EXPECT_NEAR(ink.bottom, test.bottom, kTolerance);
        }
        if (test.middleX >= 0) {
            EXPECT_NEAR((ink.left + ink.right) / 2.0, test.middleX, kTolerance);
        }
        if (test.middleY >= 0) {
            EXPECT_NEAR((ink.top + ink.bottom) / 2.0, test.middleY, kTolerance);
        }
    }
}

TEST_F(TextureFontsTest, MultiLineTextWrapsToTheBoxWidth)
{
    OpenWithFonts(1.0f);
    const std::u16string text = u"one two three four five six";
    LongRect measured{10, 10, 90, 70};
    const int32_t bottom =
        DrawTextureFontText(MainFont13Shared, text.c_str(), measured, kTextMeasureOnly | kTextMultiLine, kWhite);
    // Three lines of face size 13 would end at 49, so a larger bottom shows that the text took
    // more than that height in a box 60 points wide.
    EXPECT_GT(bottom, 10 + 3 * 13);
    EXPECT_LE(measured.right, 70);

    LongRect box{10, 10, 90, 70};
    DrawTextureFontText(MainFont13Shared, text.c_str(), box, kTextMultiLine, kWhite);
    const InkBox ink = Ink();
    EXPECT_GT(ink.bottom - ink.top, 3 * 13);
    EXPECT_NEAR(ink.left, 10, 2);
    EXPECT_NEAR(ink.top, 10 + 13 - 10, 2);  // the first line's capitals or ascenders
    // Ink may pass the box's right edge of 70 by one pixel.
    EXPECT_LE(ink.right, 71);
}

TEST_F(TextureFontsTest, IconFontDrawsItsGlyphs)
{
    OpenWithFonts(1.0f);
    LongRect box{10, 10, 40, 60};
    // A code point from the private use area, which has meaning only in a font that assigns a
    // glyph to it.
    DrawTextureFontText(IconFont16, u"\uF058", box, 0, kWhite);
    const InkBox ink = Ink();
    EXPECT_FALSE(ink.Empty());
    // At least half the face size of 16 each way, so a stray speck does not pass as the icon.
    EXPECT_GE(ink.right - ink.left, 8);
    EXPECT_GE(ink.bottom - ink.top, 8);
}

// The sheets place glyphs elsewhere than the library's font does; what is
// drawn must not change. At 96 pixels the text fills the rows of more than
// one sheet.
TEST_F(TextureFontsTest, SheetFontDrawsThePixelsOfTheLibrarysFont)
{
    ASSERT_TRUE(OpenView(640, 100, 1.0f));
    const std::string file = DejaVuSansFile();
    const std::u16string text = u"ABCDEFGHIJKLMNOPQRSTUVWXYZ abcdefghijklmnopqrstuvwxyz 0123456789 "
                                u"!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~ \u00C0\u00C9\u00CE\u00D5\u00DC\u00DF\u00E7\u00F8";
    for (const unsigned size : {13u, 96u}) {
        SCOPED_TRACE(size);
        // Both fonts are made anew for each size, so the sheet count checked at 96 pixels includes
        // no glyphs from size 13.
        FTTextureFont library(file.c_str());
        GlyphSheetFont sheets(file.c_str());
        for (FTTextureFont* font : {static_cast<FTTextureFont*>(&library), static_cast<FTTextureFont*>(&sheets)}) {
            // Load flags and size must be the same for both fonts before anything is drawn, since
            // any difference in rasterising would show in the pixel comparison.
            font->GlyphLoadFlags(0x20020);
            font->FaceSize(size, 72);
        }
        constexpr size_t kPiece = 6;  // what fits the view's width at 96 pixels
        for (size_t at = 0; at < text.size(); at += kPiece) {
            // Each character of the text is a single UTF-16 unit, so cutting every six units
            // cannot split one.
            const std::u16string piece = text.substr(at, kPiece);
            const auto drawn = [&](FTTextureFont& font) {
                Clear();
                LongRect box{10, 5, 90, 635};
                DrawTextureFontText(&font, piece.c_str(), box, 0, kWhite);
                return Pixels();
            };
            const std::vector<Rgba> expected = drawn(library);
            // Reads the view while it still shows the library's drawing, so it has to come before
            // the sheet font draws. It rules out two blank pictures counting as equal.
            ASSERT_FALSE(Ink().Empty()) << "characters from " << at;
            EXPECT_TRUE(drawn(sheets) == expected) << "characters from " << at;
        }
        if (size == 96u) {
            // Confirms that the comparison at 96 pixels really covered glyphs from more than one
            // sheet.
            EXPECT_GT(sheets.SheetCount(), 1u);
        }
    }
}

}  // namespace
