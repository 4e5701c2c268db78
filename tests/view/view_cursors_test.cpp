/*
 * Loads the cursor images through fake platform hooks and checks the pixels, hot spots and slots
 * that result. The fakes write what they receive to shared lists, and a handle found in
 * ViewCursors leads back to the recorded image it stands for. Tests that damage or replace an
 * image first switch the resources to a temporary copy, and must do so before loading.
 */
#include "view/view_cursors.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "png_test_files.h"
#include "temp_resources.h"

namespace {

struct MadeCursor {
    int32_t width;
    int32_t height;
    std::vector<uint32_t> pixels;
    float hotSpotX;
    float hotSpotY;
};

// The fakes capture nothing, so their records live at file scope and have to be cleared before
// each test.
std::vector<MadeCursor> made;
std::vector<CursorHandle> released;
constexpr CursorHandle kFirstFakeHandle = 100;

class ViewCursorsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        made.clear();
        released.clear();
        cursorHooks().MakeImageCursor = [](const CursorImage& image, float x, float y) {
            made.push_back({image.width, image.height,
                            std::vector<uint32_t>(image.pixels, image.pixels + size_t(image.width) * image.height), x,
                            y});
            // The handle encodes the index in made: the third image is pushed at index 2 and gets
            // 100 + 3 - 1 = 102, so subtracting kFirstFakeHandle finds it again.
            return kFirstFakeHandle + made.size() - 1;
        };
        cursorHooks().ReleaseImageCursor = [](CursorHandle cursor) { released.push_back(cursor); };
    }
    void TearDown() override
    {
        // Must run while the fakes are still installed, since the handles to give back are made
        // up.
        ReleaseCursorImages();
        cursorHooks() = saved_;
    }

    // The committed cursor images in a folder of their own, as resources.
    void UseCopyOfCursors()
    {
        resources_.UseAsResources();
        std::filesystem::copy(std::filesystem::path(SONABELLE_SOURCE_DIR) / "resources" / "cursors",
                              resources_.Root() / "cursors");
    }

    // Copied when the fixture is constructed, before SetUp replaces the hooks.
    const CursorHooks saved_ = cursorHooks();
    TempFolder resources_;
};

TEST_F(ViewCursorsTest, TheTenImagesBecomeCursorsWithTheirHotSpots)
{
    ASSERT_TRUE(LoadCursorImages());
    const struct {
        ViewCursorSlot slot;
        float x;
        float y;
    } expected[] = {
        {kDetailCursorSlot, 4, 24},       {kSplitCursorSlot, 3, 25},       {kSideArrowsCursorSlot, 15, 15},
        {kSelectCursorSlot, 7, 3},        {kWestEastCursorSlot, 15, 15},   {kNorthSouthCursorSlot, 15, 15},
        {kNorthWestSouthEastCursorSlot, 15, 15}, {kSouthWestNorthEastCursorSlot, 15, 15},
        {kAdjustCursorSlot, 16, 1},       {kRipScriptCursorSlot, 12, 1},
    };
    ASSERT_EQ(made.size(), std::size(expected));
    for (const auto& cursor : expected) {
        SCOPED_TRACE(cursor.slot);
        // Has to stop the test on failure, because a smaller handle would give an index outside
        // made.
        ASSERT_GE(ViewCursors[cursor.slot], kFirstFakeHandle);
        const MadeCursor& image = made[ViewCursors[cursor.slot] - kFirstFakeHandle];
        EXPECT_EQ(image.width, 32);
        EXPECT_EQ(image.height, 32);
        EXPECT_EQ(image.hotSpotX, cursor.x);
        EXPECT_EQ(image.hotSpotY, cursor.y);
        for (const uint32_t pixel : image.pixels) {
            const uint32_t alpha = pixel >> 24;
            // A premultiplied colour channel can't exceed its alpha.
            ASSERT_TRUE(((pixel >> 16) & 0xFF) <= alpha && ((pixel >> 8) & 0xFF) <= alpha && (pixel & 0xFF) <= alpha)
                << std::hex << pixel << " is not premultiplied";
        }
    }
    EXPECT_EQ(ViewCursors[kPointingHandCursorSlot], kPointingHandCursor);
    EXPECT_EQ(ViewCursors[kIBeamCursorSlot], kIBeamCursor);

    // Loading again hands the earlier cursors back first.
    ASSERT_TRUE(LoadCursorImages());
    // Ten, not twelve: the pointing hand and I-beam slots hold no handle from MakeImageCursor.
    EXPECT_EQ(released.size(), std::size(expected));
}

TEST_F(ViewCursorsTest, PixelsArePremultipliedRowsFromTheTop)
{
    UseCopyOfCursors();
    // 2 x 2: an opaque red top row, then half-transparent orange and a clear
    // pixel.
    const TestPng image{"cursor", 2, 2, PNG_COLOR_TYPE_RGB_ALPHA, 8,
                        {255, 0, 0, 255, 255, 0, 0, 255, 200, 100, 50, 128, 9, 9, 9, 0}};
    ASSERT_TRUE(WritePng(resources_.Root() / "cursors" / "ptr_adjust_osx.png", image));
    ASSERT_TRUE(LoadCursorImages());
    ASSERT_GE(ViewCursors[kAdjustCursorSlot], kFirstFakeHandle);
    const MadeCursor& cursor = made[ViewCursors[kAdjustCursorSlot] - kFirstFakeHandle];
    ASSERT_EQ(cursor.width, 2);
    // Pixels are 0xAARRGGBB. The orange 200, 100, 50 at alpha 128 becomes 200 * 128 / 255 = 100
    // (0x64), 50 (0x32) and 25 (0x19) after rounding down; the clear pixel loses its 9s.
    EXPECT_EQ(cursor.pixels, (std::vector<uint32_t>{0xFFFF0000, 0xFFFF0000, 0x80643219, 0x00000000}));
}

TEST_F(ViewCursorsTest, AMissingOrUnreadableImageLeavesItsSlotEmpty)
{
    UseCopyOfCursors();
    std::filesystem::remove(resources_.Root() / "cursors" / "ptr_snbsplit.png");
    // Cut to 100 bytes, the file still exists but can't be decoded, unlike the removed one above.
    std::filesystem::resize_file(resources_.Root() / "cursors" / "ptr_snbselect.png", 100);
    ASSERT_TRUE(LoadCursorImages());
    EXPECT_EQ(ViewCursors[kSplitCursorSlot], kNoCursor);
    EXPECT_EQ(ViewCursors[kSelectCursorSlot], kNoCursor);
    EXPECT_EQ(made.size(), 8u);
    EXPECT_GE(ViewCursors[kDetailCursorSlot], kFirstFakeHandle);
    EXPECT_GE(ViewCursors[kRipScriptCursorSlot], kFirstFakeHandle);
}

}  // namespace
