/*
 * Draws into an offscreen OpenGL context and reads pixels back to show that it supports
 * fixed-function drawing. A second test checks that a zero width yields no context and an error
 * text.
 */
#include "os/offscreen_gl_context.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <array>

namespace {

std::array<unsigned char, 4> PixelAt(int x, int yFromTop, int height) {
    std::array<unsigned char, 4> pixel{};
    // OpenGL counts rows from the bottom: row 8 from the top of 32 is read at 32 - 1 - 8 = 23.
    glReadPixels(x, height - 1 - yFromTop, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel.data());
    return pixel;
}

TEST(OffscreenGlContextTest, CompatibilityContextDrawsAQuadThatReadsBack) {
    std::string error;
    auto context = OffscreenGlContext::Create(64, 32, &error);
    ASSERT_NE(context, nullptr) << error;
    ASSERT_TRUE(context->MakeCurrent());

    GLint profile = 0;
    glGetIntegerv(GL_CONTEXT_PROFILE_MASK, &profile);
    EXPECT_NE(profile & GL_CONTEXT_COMPATIBILITY_PROFILE_BIT, 0);

    // The view's way of drawing: y grows downwards, fixed-function quads.
    glViewport(0, 0, 64, 32);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // Passing 32 as bottom and 0 as top turns y downwards, with one unit per pixel.
    glOrtho(0, 64, 32, 0, 0, 100);
    glClearColor(1, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glBegin(GL_QUADS);
    glColor3ub(0, 255, 0);
    glVertex2f(10, 4);
    glVertex2f(10, 12);
    glVertex2f(30, 12);
    glVertex2f(30, 4);
    glEnd();
    glFinish();

    // The quad covers x 10 to 30 and y 4 to 12, so (15, 8) is green and (40, 20) keeps the red
    // clear colour.
    EXPECT_EQ(PixelAt(15, 8, 32), (std::array<unsigned char, 4>{0, 255, 0, 255}));
    EXPECT_EQ(PixelAt(40, 20, 32), (std::array<unsigned char, 4>{255, 0, 0, 255}));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST(OffscreenGlContextTest, RefusesAnEmptyBuffer) {
    std::string error;
    EXPECT_EQ(OffscreenGlContext::Create(0, 10, &error), nullptr);
    EXPECT_FALSE(error.empty());
}

}  // namespace
