/*
 * Redraws a view marked as not ready: the call still returns true, and each pixel holds the opaque
 * background colour.
 */
#include <gtest/gtest.h>

#include "view/frame_pacing.h"
#include "view_gl_fixture.h"

namespace {

using FramePacingGlTest = ViewGlTest;

TEST_F(FramePacingGlTest, AFrameBeforeTheViewIsReadyOnlyClearsItToTheBackground)
{
    ASSERT_TRUE(OpenView(32, 24, 1.0f));
    ViewReadyFlag = false;
    EXPECT_TRUE(RedrawView(false));
    for (const Rgba& pixel : Pixels()) ASSERT_EQ(pixel, (Rgba{16, 19, 21, 255}));
}

}  // namespace
