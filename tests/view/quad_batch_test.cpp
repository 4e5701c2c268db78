/*
 * Checks the quad batch twice: as plain vertices in the shared QuadBatch array, then as pixels on
 * an offscreen GL view. An appender writes four vertices at the caller's count and moves the count
 * on, so one count threads through a run of calls. The drawing tests follow the order the batch
 * needs: allocate the array, open a view, create the vertex buffers, append, upload, draw. They
 * run at backing scales 1 and 2, with positions given in points and pixels checked in backing
 * pixels.
 */
#include "view/quad_batch.h"

#include <gtest/gtest.h>

#include <vector>

#include "view/gl_setup.h"
#include "view_gl_fixture.h"

namespace {

// One expected vertex, its colour packed as alpha, red, green, blue from the high byte down.
struct ExpectedCorner {
    float x;
    float y;
    uint32_t argb;
};

// Compares vertices in storage order, so a quad with the right corners in another order fails.
// Colours are compared as whole bytes: 0x80102030 means alpha 128, red 16, green 32, blue 48.
void ExpectQuad(const BatchVertex* quad, const std::vector<ExpectedCorner>& corners)
{
    for (size_t i = 0; i < corners.size(); ++i) {
        SCOPED_TRACE(::testing::Message() << "corner " << i);
        const ExpectedCorner& c = corners[i];
        EXPECT_FLOAT_EQ(quad[i].x, c.x);
        EXPECT_FLOAT_EQ(quad[i].y, c.y);
        EXPECT_EQ(quad[i].z, 0.0f);
        EXPECT_EQ(quad[i].w, 1.0f);
        EXPECT_EQ(quad[i].red, (c.argb >> 16) & 0xFF);
        EXPECT_EQ(quad[i].green, (c.argb >> 8) & 0xFF);
        EXPECT_EQ(quad[i].blue, c.argb & 0xFF);
        EXPECT_EQ(quad[i].alpha, c.argb >> 24);
    }
}

// The batch array without GL: what the appenders write.
class QuadBatchArrayTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(AllocateQuadBatch()); }
    // The scales are globals that the pixel-line test changes, so they go back to 1 for whichever
    // test runs next.
    void TearDown() override
    {
        FreeQuadBatch();
        BackingScaleX = 1.0f;
        BackingScaleY = 1.0f;
    }
    int32_t count_ = 0;
};

TEST_F(QuadBatchArrayTest, AppendersWriteTheirCornersAndColoursInOrder)
{
    const uint32_t a = 0x80102030;
    const uint32_t b = 0xFF405060;
    // Here the arguments are x, y, width and height, while the LongRect below is top, left,
    // bottom, right. Both describe the corners (1, 2) to (11, 7).
    BatchRect(count_, a, 1, 2, 10, 5);
    BatchViewRect(count_, {2, 1, 7, 11}, b);
    BatchPanelRect(count_, {0, 0, 10, 20}, MakeRGBColor(10, 20, 30), 0.5f);
    BatchLine(count_, a, b, 5, 1, 5, 9);
    BatchLine(count_, a, b, 1, 4, 9, 6);
    BatchGradientRect(count_, a, b, 1, 2, 10, 5);
    BatchGradientViewRect(count_, {2, 1, 7, 11}, a, b);
    // Seven quads of four vertices each.
    ASSERT_EQ(count_, 28);

    ExpectQuad(QuadBatch, {{1, 2, a}, {1, 7, a}, {11, 7, a}, {11, 2, a}});
    ExpectQuad(QuadBatch + 4, {{1, 2, b}, {1, 7, b}, {11, 7, b}, {11, 2, b}});
    // Panel alphas 204, 255, 160, 102 at half opacity, rounded.
    ExpectQuad(QuadBatch + 8, {{0, 0, 0x660A141E}, {0, 10, 0x800A141E}, {20, 10, 0x500A141E}, {20, 0, 0x330A141E}});
    // A line is a quad one unit thick, widened across its main direction: the vertical one grows
    // from x = 5 to 6, the flatter one downwards, from y = 4 to 5 at its start. The first colour
    // stays at the start, the second at the end.
    ExpectQuad(QuadBatch + 12, {{5, 1, a}, {6, 1, a}, {6, 9, b}, {5, 9, b}});
    ExpectQuad(QuadBatch + 16, {{1, 4, a}, {1, 5, a}, {9, 7, b}, {9, 6, b}});
    // The gradient runs from the first colour along the top edge to the second along the bottom
    // edge.
    ExpectQuad(QuadBatch + 20, {{1, 2, a}, {1, 7, b}, {11, 7, b}, {11, 2, a}});
    ExpectQuad(QuadBatch + 24, {{1, 2, a}, {1, 7, b}, {11, 7, b}, {11, 2, a}});
}

TEST_F(QuadBatchArrayTest, PixelLineTakesItsAlternativeExtentOnlyFromScaleTwo)
{
    const uint32_t c = 0xFFFFFFFF;
    struct Case {
        float scale;
        bool vertical;
        std::vector<ExpectedCorner> corners;  // in backing pixels
    };
    // At scale 1 the line spans 1 to 9 and is one pixel thick. At scale 2 it takes the extent 3 to
    // 7 instead, doubled to 6 to 14, and is two pixels thick.
    const Case cases[] = {
        {1.0f, true, {{5, 1, c}, {6, 1, c}, {6, 9, c}, {5, 9, c}}},
        {2.0f, true, {{10, 6, c}, {12, 6, c}, {12, 14, c}, {10, 14, c}}},
        {1.0f, false, {{1, 5, c}, {1, 6, c}, {9, 6, c}, {9, 5, c}}},
        {2.0f, false, {{6, 10, c}, {6, 12, c}, {14, 12, c}, {14, 10, c}}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(::testing::Message() << "scale " << test.scale << (test.vertical ? " vertical" : " horizontal"));
        BackingScaleX = BackingScaleY = test.scale;
        count_ = 0;
        if (test.vertical) {
            BatchPixelLine(count_, c, c, 5, 1, 5, 9, 3, 7);
        } else {
            BatchPixelLine(count_, c, c, 1, 5, 9, 5, 3, 7);
        }
        ASSERT_EQ(count_, 4);
        ExpectQuad(QuadBatch, test.corners);
    }
}

TEST_F(QuadBatchArrayTest, AQuadThatWouldReachTheLastFourVerticesIsDropped)
{
    // With room for eight vertices the first quad fits and leaves four. Another would fill the
    // array to its end, so it is refused and the count stays as it was.
    count_ = kQuadBatchCapacity - 8;
    BatchRect(count_, 0xFFFFFFFF, 0, 0, 1, 1);
    EXPECT_EQ(count_, kQuadBatchCapacity - 4);
    BatchRect(count_, 0xFFFFFFFF, 0, 0, 1, 1);
    BatchLine(count_, 0xFFFFFFFF, 0xFFFFFFFF, 0, 0, 0, 1);
    BatchPanelRect(count_, {0, 0, 1, 1}, {}, 1.0f);
    EXPECT_EQ(count_, kQuadBatchCapacity - 4);
}

TEST(QuadBatchTest, NothingIsAppendedOrUploadedWithoutTheArrayOrTheBuffer)
{
    int32_t count = 0;
    BatchRect(count, 0xFFFFFFFF, 0, 0, 1, 1);
    EXPECT_EQ(count, 0);
    ASSERT_TRUE(AllocateQuadBatch());
    // The array now exists, but no vertex buffer has been created and the count is zero.
    EXPECT_FALSE(UploadQuadBatch(0));
    FreeQuadBatch();
}

// The view is opened by each test, not in SetUp, because its size depends on the scale parameter.
class QuadBatchDrawTest : public ViewGlTest, public ::testing::WithParamInterface<float> {
protected:
    void SetUp() override { ASSERT_TRUE(AllocateQuadBatch()); }
    void TearDown() override
    {
        // The vertex buffers are GL objects, so they go before the base fixture's teardown.
        DeleteVertexBuffers();
        FreeQuadBatch();
        ViewGlTest::TearDown();
    }
};

// The lit area of a 0xFF00FF00 rectangle at (10, 10), 20 x 5 points.
TEST_P(QuadBatchDrawTest, ARectangleLightsExactlyItsBackingPixels)
{
    const float scale = GetParam();
    ASSERT_TRUE(OpenView(static_cast<int>(80 * scale), static_cast<int>(40 * scale), scale));
    ASSERT_TRUE(CreateVertexBuffers());
    int32_t count = 0;
    BatchRect(count, 0xFF00FF00, 10, 10, 20, 5);
    ASSERT_TRUE(UploadQuadBatch(count));
    DrawQuadBatch(count);

    const std::vector<Rgba> pixels = Pixels();
    // Right and bottom edges are excluded: at scale 2 the lit pixels are x 20 to 59 and y 20 to
    // 29.
    const auto inside = [&](int x, int y) { return x >= 10 * scale && x < 30 * scale && y >= 10 * scale && y < 15 * scale; };
    int wrong = 0;
    for (int y = 0; y < Height(); ++y) {
        for (int x = 0; x < Width(); ++x) {
            const Rgba expected = inside(x, y) ? Rgba{0, 255, 0, 255} : Rgba{0, 0, 0, 255};
            // Every wrong pixel is counted, but only the first five are reported one by one, which
            // keeps a complete miss readable.
            if (pixels[y * Width() + x] != expected && ++wrong <= 5) {
                ADD_FAILURE() << "pixel " << x << ", " << y;
            }
        }
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// The rectangle's top-left point lands on the window's top-left pixel, its
// points keeping their size.
TEST_P(QuadBatchDrawTest, ViewportOfASubRectangleMapsItsTopLeftOntoTheWindowsTopLeft)
{
    const float scale = GetParam();
    ASSERT_TRUE(OpenView(static_cast<int>(80 * scale), static_cast<int>(40 * scale), scale));
    ASSERT_TRUE(CreateVertexBuffers());
    // Top 10, left 20, bottom 30, right 60: an area of 40 x 20 points whose point (20, 10) becomes
    // the window's (0, 0).
    SetViewportForRect({10, 20, 30, 60});
    int32_t count = 0;
    BatchRect(count, 0xFFFF0000, 20, 10, 4, 2);   // the rectangle's top-left corner
    // Lands at (36, 18) in the window and would reach (46, 28), but the viewport ends at (40, 20).
    BatchRect(count, 0xFF0000FF, 56, 28, 10, 10);  // over its bottom-right corner: clipped there
    ASSERT_TRUE(UploadQuadBatch(count));
    DrawQuadBatch(count);

    const auto at = [&](float x, float y) { return PixelAt(static_cast<int>(x * scale), static_cast<int>(y * scale)); };
    EXPECT_EQ(at(0, 0), (Rgba{255, 0, 0, 255}));
    // The last red pixel on each axis: x = 3.5 truncates to pixel 3 at scale 1 and gives pixel 7
    // at scale 2.
    EXPECT_EQ(at(3.5f, 1.5f), (Rgba{255, 0, 0, 255}));
    EXPECT_EQ(at(4, 0), (Rgba{0, 0, 0, 255}));
    EXPECT_EQ(at(39.5f, 19.5f), (Rgba{0, 0, 255, 255}));
    EXPECT_EQ(at(40, 19.5f), (Rgba{0, 0, 0, 255}));
    EXPECT_EQ(at(39.5f, 20), (Rgba{0, 0, 0, 255}));
}

// The buffer's store outlives a frame: a later, shorter batch and a batch
// uploaded after the buffers were made again draw what they hold.
TEST_P(QuadBatchDrawTest, BatchesOfChangingSizeAndRemadeBuffersDrawTheirOwnQuads)
{
    const float scale = GetParam();
    ASSERT_TRUE(OpenView(static_cast<int>(80 * scale), static_cast<int>(40 * scale), scale));
    const auto at = [&](float x, float y) { return PixelAt(static_cast<int>(x * scale), static_cast<int>(y * scale)); };
    // A failed ASSERT_TRUE leaves only this lambda, so the pixel checks after the call still run.
    const auto drawOnClear = [](int32_t count) {
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        ASSERT_TRUE(UploadQuadBatch(count));
        DrawQuadBatch(count);
    };
    ASSERT_TRUE(CreateVertexBuffers());
    int32_t count = 0;
    BatchRect(count, 0xFFFF0000, 0, 0, 10, 10);
    BatchRect(count, 0xFF0000FF, 20, 0, 10, 10);
    drawOnClear(count);
    EXPECT_EQ(at(25, 5), (Rgba{0, 0, 255, 255}));

    count = 0;
    // Four vertices now follow a batch of eight. The old second quad must not show again, which
    // the black pixel at (25, 5) proves.
    BatchRect(count, 0xFF00FF00, 40, 0, 10, 10);
    drawOnClear(count);
    EXPECT_EQ(at(45, 5), (Rgba{0, 255, 0, 255}));
    EXPECT_EQ(at(5, 5), (Rgba{0, 0, 0, 255}));
    EXPECT_EQ(at(25, 5), (Rgba{0, 0, 0, 255}));

    // Far more quads than any batch before: the last one shows too.
    count = 0;
    // The 500 quads share one place, so the yellow quad at (20, 20) appears only if the end of the
    // batch of 2004 vertices was uploaded and drawn.
    for (int32_t i = 0; i < 500; ++i) BatchRect(count, 0xFF00FFFF, 0, 20, 10, 10);
    BatchRect(count, 0xFFFFFF00, 20, 20, 10, 10);
    drawOnClear(count);
    EXPECT_EQ(at(25, 25), (Rgba{255, 255, 0, 255}));
    EXPECT_EQ(at(5, 25), (Rgba{0, 255, 255, 255}));

    ASSERT_TRUE(CreateVertexBuffers());
    count = 0;
    BatchRect(count, 0xFFFFFFFF, 60, 20, 10, 10);
    drawOnClear(count);
    EXPECT_EQ(at(65, 25), (Rgba{255, 255, 255, 255}));
    EXPECT_EQ(at(45, 5), (Rgba{0, 0, 0, 255}));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

INSTANTIATE_TEST_SUITE_P(Scales, QuadBatchDrawTest, ::testing::Values(1.0f, 2.0f));

}  // namespace
