/*
 * Checks the spark table from spawning through stepping to drawing, by setting the shared frame
 * clock, time axis and random seed by hand and then reading the table or the drawn result. Sparks
 * live in the global ParticleTable, which each fixture creates before a test and frees after it; a
 * slot whose startTime is kFreeParticle is empty. Time moves only when a test changes FrameTimeMs,
 * so ages are exact. One fixture covers spawning, motion and release without opening a view; the
 * other opens one and loads its buffers and starburst textures before anything is drawn.
 */
#include "view/particles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "platform/view_state.h"
#include "view/frame_composition.h"
#include "view/interface_textures.h"
#include "view/png_texture.h"
#include "view/quad_batch.h"
#include "view/smooth_scroll_zoom.h"
#include "view/time_axis.h"
#include "view_gl_fixture.h"

namespace {

constexpr uint32_t kOrange = 0xC0FF8000;
constexpr LongRect kBounds{0, 0, 400, 600};
// Spark heights count upwards from this line while screen rows count downwards, so a spark at y
// 100 is drawn at row 368 - 100 = 268.
constexpr float kNoteAreaBottom = 400 - 32;

int LiveSparks()
{
    return static_cast<int>(std::count_if(ParticleTable, ParticleTable + kParticleTableSize,
                                          [](const Particle& p) { return p.startTime != kFreeParticle; }));
}

// One spark standing still at the view point (x, y).
Particle& StillSpark(int32_t kind, float x, float y, float life)
{
    // Speed 0 keeps the spark in place, but its size and life still vary between a quarter and all
    // of the values given: 16 gives a size from 4 to 16.
    EXPECT_TRUE(SpawnParticle(kOrange, kind, 1, x, y, 0.0f, 16.0f, life));
    // The search goes by startX, which stays put when a test moves position.x. The first match
    // wins, so the sparks of one test need different x values. At scroll 0 and zoom 4, x 300 is
    // found as 75.
    Particle* spark = std::find_if(ParticleTable, ParticleTable + kParticleTableSize, [&](const Particle& p) {
        return p.startTime != kFreeParticle && p.startX == (GetTimeAxis().scroll + x) / GetTimeAxis().zoom;
    });
    return *spark;
}

class ParticlesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fixed seed makes the random speeds, sizes and lifetimes repeat from run to run.
        SeedViewRandom(7);
        FrameTimeMs = 1000;
        SetTimeAxisZoom(4.0f);
        SetTimeAxisScroll(0.0f);
        CreateParticleTable();
    }

    void TearDown() override
    {
        FreeParticleTable();
        // The smooth zoom is global and one test starts it; left running, it would change which
        // sparks a later test sees freed.
        ResetSmoothZoom();
        SetTimeAxisScroll(0.0f);
        FrameTimeMs = 0;
    }

    static void StepFrames(int frames, int32_t frameMs)
    {
        for (int frame = 0; frame < frames; ++frame) {
            // The clock moves before the step, so each step has frameMs of elapsed time to work
            // with.
            FrameTimeMs += frameMs;
            StepParticles(kBounds);
        }
    }
};

TEST_F(ParticlesTest, ABurstIsThrownFromTheScrolledPointOnce)
{
    SetTimeAxisScroll(40.0f);
    ASSERT_TRUE(SpawnParticle(kOrange, kSmallSpark, 5, 100.0f, 50.0f, 200.0f, 8.0f, 1.0f));
    ASSERT_EQ(LiveSparks(), 5);
    // A fresh table fills from its first slot, so the burst sits in entries 0 to 4. The life of
    // 1.0 is in seconds, and a quarter to all of it gives 250 to 1000 ms.
    for (int i = 0; i < 5; ++i) {
        const Particle& spark = ParticleTable[i];
        EXPECT_FLOAT_EQ(spark.position.x, (40.0f + 100.0f) / 4.0f);
        EXPECT_FLOAT_EQ(spark.position.y, 50.0f);
        EXPECT_EQ(spark.startTime, 1000);
        EXPECT_GE(spark.lifetime, 250);
        EXPECT_LE(spark.lifetime, 1000);
        EXPECT_GE(spark.size, 2.0f);
        EXPECT_LE(spark.size, 8.0f);
        // The speed is a quarter to all of 200, its x part counted in
        // unzoomed pixels.
        const Vector3f& v = spark.velocity;
        const float speed = std::sqrt(v.x * 4.0f * v.x * 4.0f + v.y * v.y + v.z * v.z);
        EXPECT_GE(speed, 49.9f);
        EXPECT_LE(speed, 200.1f);
    }

    // Half a pixel away at the same moment counts as the same burst and adds nothing, while 20
    // pixels away is a new one.
    EXPECT_FALSE(SpawnParticle(kOrange, kSmallSpark, 5, 100.0f, 50.5f, 200.0f, 8.0f, 1.0f));
    EXPECT_EQ(LiveSparks(), 5);
    EXPECT_TRUE(SpawnParticle(kOrange, kSmallSpark, 5, 120.0f, 50.0f, 200.0f, 8.0f, 1.0f));
    EXPECT_EQ(LiveSparks(), 10);
    // Asking for no sparks succeeds even at the point of the first burst.
    EXPECT_TRUE(SpawnParticle(kOrange, kSmallSpark, 0, 100.0f, 50.0f, 200.0f, 8.0f, 1.0f));
}

TEST_F(ParticlesTest, AFullTableRecyclesOnlyASparkPastHalfItsLife)
{
    // This spark alone starts at 0, which makes it the oldest and so the one candidate for
    // recycling.
    FrameTimeMs = 0;
    ASSERT_TRUE(SpawnParticle(kOrange, kSmallSpark, 1, 0.0f, 0.0f, 0.0f, 8.0f, 1.0f));
    FrameTimeMs = 100;
    // The sparks are 8 pixels apart so that none is refused as a repeat of its neighbour.
    for (int i = 1; i < kParticleTableSize; ++i) {
        ASSERT_TRUE(SpawnParticle(kOrange, kSmallSpark, 1, static_cast<float>(8 * i), 0.0f, 0.0f, 8.0f, 1.0f));
    }
    ASSERT_EQ(LiveSparks(), kParticleTableSize);

    // The oldest has lived 100 ms of at least 250.
    EXPECT_FALSE(SpawnParticle(kOrange, kSmallSpark, 1, 9000.0f, 0.0f, 0.0f, 8.0f, 1.0f));
    EXPECT_EQ(ParticleTable[0].startTime, 0);

    // At 600 ms it has lived more than half of at most 1000.
    FrameTimeMs = 600;
    EXPECT_TRUE(SpawnParticle(kOrange, kSmallSpark, 1, 9000.0f, 0.0f, 0.0f, 8.0f, 1.0f));
    EXPECT_EQ(ParticleTable[0].startTime, 600);
    EXPECT_FLOAT_EQ(ParticleTable[0].position.x, 9000.0f / 4.0f);
    // The others are 500 ms old by now and must all keep their slots.
    EXPECT_EQ(std::count_if(ParticleTable, ParticleTable + kParticleTableSize,
                            [](const Particle& p) { return p.startTime == 100; }),
              kParticleTableSize - 1);
}

TEST_F(ParticlesTest, GravityPullsSmallSparksDownAndTheWindPushesLargeOnesLeft)
{
    Particle& small = StillSpark(kSmallSpark, 300.0f, 200.0f, 10.0f);
    Particle& large = StillSpark(kLargeSpark, 400.0f, 200.0f, 10.0f);
    // Five steps of 20 ms make 0.1 s, so gravity of 98 gives a fall speed of 9.8, and the wind
    // brings the large spark to about -9.6 of its -100.
    StepFrames(5, 20);

    EXPECT_FLOAT_EQ(small.position.x, 300.0f / 4.0f);
    EXPECT_LT(small.position.y, 200.0f);
    EXPECT_NEAR(small.velocity.y, -98.0f * 0.1f, 1e-3f);
    EXPECT_LT(large.position.x, 400.0f / 4.0f);
    EXPECT_FLOAT_EQ(large.position.y, 200.0f);
    // Each step closes a share dt of the gap to the wind's speed.
    EXPECT_NEAR(large.velocity.x, -100.0f * (1.0f - std::pow(0.98f, 5.0f)), 1e-3f);
    EXPECT_EQ(small.lastUpdateTime, FrameTimeMs);
}

TEST_F(ParticlesTest, SparksLeavingTheViewOrTheirLifeAreFreed)
{
    Particle& leaving = StillSpark(kSmallSpark, 300.0f, 100.0f, 10.0f);
    Particle& staying = StillSpark(kSmallSpark, 200.0f, 100.0f, 10.0f);
    Particle& ending = StillSpark(kLargeSpark, 100.0f, 100.0f, 0.1f);
    // Positions are in unzoomed units, so -3 lies 12 pixels left of the edge at zoom 4.
    leaving.position.x = -3.0f;  // left of the view
    StepFrames(1, 10);
    EXPECT_EQ(leaving.startTime, kFreeParticle);
    EXPECT_NE(staying.startTime, kFreeParticle);
    EXPECT_NE(ending.startTime, kFreeParticle);

    // An age equal to the lifetime is already enough to free a spark. The staying one has at least
    // 2500 ms and survives.
    FrameTimeMs = ending.startTime + ending.lifetime;
    StepParticles(kBounds);
    EXPECT_EQ(ending.startTime, kFreeParticle);
    EXPECT_NE(staying.startTime, kFreeParticle);
}

TEST_F(ParticlesTest, DuringASmoothZoomOnlySparksAboveTheNoteAreaAreFreed)
{
    // At y 373 this spark would be drawn at row -5, just over the top edge.
    Particle& above = StillSpark(kLargeSpark, 100.0f, kNoteAreaBottom + 5.0f, 10.0f);
    Particle& beside = StillSpark(kLargeSpark, 200.0f, 100.0f, 10.0f);
    beside.position.x = 5000.0f;  // far right of the view
    // Setting the start by hand puts the zoom in its running state, which the next line confirms
    // before the step relies on it.
    SmoothZoom.start = 0;
    ASSERT_TRUE(IsSmoothZoomRunning());

    StepFrames(1, 10);
    EXPECT_EQ(above.startTime, kFreeParticle);
    EXPECT_NE(beside.startTime, kFreeParticle);
}

class ParticleDrawingTest : public ViewGlTest {
protected:
    void SetUp() override
    {
        // The view comes first because buffers and textures need its GL context. A failed
        // assertion here skips the test body, though TearDown still runs.
        ASSERT_TRUE(OpenView(kBounds.right, kBounds.bottom, 1.0f));
        ASSERT_TRUE(CreateVertexBuffers());
        for (const InterfaceImage image : {kStarburstSmallImage, kStarburstLargeImage}) {
            ASSERT_TRUE(LoadInterfaceTexture(kInterfaceImageNames[image], InterfaceTextures[image]));
        }
        SeedViewRandom(11);
        FrameTimeMs = 5000;
        SetTimeAxisZoom(4.0f);
        SetTimeAxisScroll(0.0f);
        CreateParticleTable();
    }

    void TearDown() override
    {
        // GL objects are deleted before the base class tears down, as the delete calls need a
        // current context.
        FreeParticleTable();
        DeleteInterfaceTextures();
        DeleteVertexBuffers();
        FrameTimeMs = 0;
        ViewGlTest::TearDown();
    }

    struct DrawnQuad {
        float left, top, right, bottom;
        Rgba colour;
    };

    // The last quad drawn, as left in the textured-quad buffer.
    static DrawnQuad LastQuad()
    {
        // Must match the buffer's vertex layout byte for byte: four floats and four colour bytes,
        // 20 bytes a vertex and 80 a quad. Vertices 0 and 2 are opposite corners. Only the start
        // of the buffer is read, so the tests using this draw a single spark.
        struct Vertex {
            float x, y, s, t;
            uint8_t r, g, b, a;
        } vertices[4];
        glBindBuffer(GL_ARRAY_BUFFER, TexturedQuadBuffer);
        glGetBufferSubData(GL_ARRAY_BUFFER, 0, sizeof vertices, vertices);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        return {vertices[0].x, vertices[0].y, vertices[2].x, vertices[2].y,
                {vertices[0].r, vertices[0].g, vertices[0].b, vertices[0].a}};
    }
};

TEST_F(ParticleDrawingTest, ASparkShrinksToOnePointAndFadesOutAtTheEndOfItsLife)
{
    Particle& spark = StillSpark(kSmallSpark, 200.0f, 100.0f, 1.0f);
    spark.size = 12.0f;
    DrawParticles(kBounds.bottom);
    DrawnQuad quad = LastQuad();
    EXPECT_FLOAT_EQ(quad.right - quad.left, 12.0f);
    EXPECT_EQ(quad.colour, (Rgba{0xFF, 0x80, 0x00, 0xC0}));

    FrameTimeMs = spark.startTime + spark.lifetime / 2;
    DrawParticles(kBounds.bottom);
    quad = LastQuad();
    // Half of 12 is 6, not the 6.5 midway between 12 and 1: the size shrinks towards zero and is
    // held at one point. The tolerance covers an odd lifetime halved in whole milliseconds.
    EXPECT_NEAR(quad.right - quad.left, 6.0f, 0.05f);
    EXPECT_NEAR(quad.colour[3], 0xC0 / 2, 1);

    FrameTimeMs = spark.startTime + spark.lifetime;
    DrawParticles(kBounds.bottom);
    quad = LastQuad();
    EXPECT_FLOAT_EQ(quad.right - quad.left, 1.0f);
    EXPECT_FLOAT_EQ(quad.bottom - quad.top, 1.0f);
    EXPECT_EQ(quad.colour[3], 0);
    // Centred on the spark.
    EXPECT_FLOAT_EQ((quad.left + quad.right) / 2, 200.0f);
    EXPECT_FLOAT_EQ((quad.top + quad.bottom) / 2, kNoteAreaBottom - 100.0f);
}

TEST_F(ParticleDrawingTest, ASparkWithNoLifeIsDrawnOnceAndFreedAtTheNextStep)
{
    Particle& spark = StillSpark(kLargeSpark, 200.0f, 100.0f, 0.0f);
    // A zero life is raised to 1 ms, so the spark has full alpha at age 0 and is past its end
    // after the 16 ms step.
    EXPECT_EQ(spark.lifetime, 1);
    DrawParticles(kBounds.bottom);
    EXPECT_EQ(LastQuad().colour[3], 0xC0);

    FrameTimeMs += 16;
    StepParticles(kBounds);
    EXPECT_EQ(spark.startTime, kFreeParticle);
}

TEST_F(ParticleDrawingTest, ASparkShowsInItsColourAtItsPlace)
{
    Particle& spark = StillSpark(kLargeSpark, 300.0f, 150.0f, 10.0f);
    // A set size replaces the random one: 24 reaches 12 pixels from the centre, so the pixels
    // checked 20 away must stay black.
    spark.size = 24.0f;
    spark.colour = 0xFF20E040;
    DrawParticles(kBounds.bottom);

    const int x = 300, y = static_cast<int>(kNoteAreaBottom - 150.0f);
    const Rgba centre = PixelAt(x, y);
    EXPECT_NEAR(centre[0], 0x20, 3);
    EXPECT_NEAR(centre[1], 0xE0, 3);
    EXPECT_NEAR(centre[2], 0x40, 3);
    EXPECT_EQ(PixelAt(x + 20, y), (Rgba{0, 0, 0, 255}));
    EXPECT_EQ(PixelAt(x, y - 20), (Rgba{0, 0, 0, 255}));
}

TEST_F(ParticleDrawingTest, EverySparkOfAFrameShowsAtItsPlace)
{
    const float xs[3] = {200.0f, 300.0f, 400.0f};
    for (const float x : xs) StillSpark(kLargeSpark, x, 150.0f, 10.0f).size = 24.0f;
    DrawParticles(kBounds.bottom);

    // The sparks are 100 pixels apart, so a point 40 to the right of one lies clear of it and of
    // the next.
    const int y = static_cast<int>(kNoteAreaBottom - 150.0f);
    for (const float x : xs) {
        SCOPED_TRACE(::testing::Message() << "spark at " << x);
        EXPECT_NE(PixelAt(static_cast<int>(x), y), (Rgba{0, 0, 0, 255}));
        EXPECT_EQ(PixelAt(static_cast<int>(x) + 40, y), (Rgba{0, 0, 0, 255}));
    }
}

}  // namespace
