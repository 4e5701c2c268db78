// A view drawn offscreen: an OpenGL context of width x height backing pixels
// at a backing scale of 1 or 2, with the view's bounds, its fixed GL state
// and the viewport of the whole view set, cleared to opaque black. Pixels
// are read back from the top-left corner, before any swap.
#pragma once

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "os/offscreen_gl_context.h"
#include "platform/view_state.h"
#include "view/backing_scale.h"
#include "view/gl_setup.h"
#include "view/kept_frame.h"

using Rgba = std::array<uint8_t, 4>;

// The offscreen view itself, for fixtures that are built on another one.
class OffscreenView {
public:
    // Starts the view; test with ASSERT_TRUE.
    ::testing::AssertionResult OpenView(int width, int height, float scale)
    {
        std::string error;
        context_ = OffscreenGlContext::Create(width, height, &error);
        if (context_ == nullptr || !context_->MakeCurrent()) {
            return ::testing::AssertionFailure() << "no offscreen GL context: " << error;
        }
        BackingScaleX = scale;
        BackingScaleY = scale;
        ViewBoundsRect = {0, 0, static_cast<int32_t>(height / scale), static_cast<int32_t>(width / scale)};
        ApplyFixedGlState();
        SetViewportForRect(ViewBoundsRect);
        glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        FrameBufferKeepsPixels = context_->KeepsPixels();
        ForgetFrameBufferPixels();
        return ::testing::AssertionSuccess();
    }

    void CloseView()
    {
        context_.reset();
        FrameBufferKeepsPixels = false;
        BackingScaleX = 1.0f;
        BackingScaleY = 1.0f;
        ViewBoundsRect = {};
    }

    // The backing pixel at x, y from the top-left corner.
    Rgba PixelAt(int x, int y) const
    {
        Rgba pixel{};
        glReadPixels(x, context_->Height() - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel.data());
        return pixel;
    }

    // Every backing pixel, rows from the top.
    std::vector<Rgba> Pixels() const
    {
        std::vector<Rgba> pixels(static_cast<size_t>(Width()) * Height());
        glReadPixels(0, 0, Width(), Height(), GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        for (int y = 0; y < Height() / 2; ++y) {
            std::swap_ranges(pixels.begin() + y * Width(), pixels.begin() + (y + 1) * Width(),
                             pixels.begin() + (Height() - 1 - y) * Width());
        }
        return pixels;
    }

    // The smallest rectangle {top, left, bottom, right} (bottom and right
    // exclusive) holding every pixel that is not black, of the view or of
    // pixels read from it.
    LongRect LitBounds() const { return LitBounds(Pixels()); }
    LongRect LitBounds(const std::vector<Rgba>& pixels) const
    {
        LongRect bounds{Height(), Width(), 0, 0};
        for (int y = 0; y < Height(); ++y) {
            for (int x = 0; x < Width(); ++x) {
                const Rgba& p = pixels[static_cast<size_t>(y) * Width() + x];
                if (p[0] == 0 && p[1] == 0 && p[2] == 0) continue;
                bounds = {std::min(bounds.top, y), std::min(bounds.left, x), std::max(bounds.bottom, y + 1),
                          std::max(bounds.right, x + 1)};
            }
        }
        return bounds;
    }

    int Width() const { return context_->Width(); }
    int Height() const { return context_->Height(); }

private:
    std::unique_ptr<OffscreenGlContext> context_;
};

class ViewGlTest : public ::testing::Test, public OffscreenView {
protected:
    void TearDown() override { CloseView(); }
};
