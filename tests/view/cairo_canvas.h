// An ARGB32 Cairo image surface with its context, for reading back what the
// drawing layer drew.
#pragma once

#include <cairo.h>

#include <cstdint>

struct CanvasPixel {
    int red;
    int green;
    int blue;
    int alpha;
};

class CairoCanvas {
public:
    CairoCanvas(int width, int height)
        : surface_(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height)), context_(cairo_create(surface_))
    {
    }
    ~CairoCanvas()
    {
        cairo_destroy(context_);
        cairo_surface_destroy(surface_);
    }
    CairoCanvas(const CairoCanvas&) = delete;
    CairoCanvas& operator=(const CairoCanvas&) = delete;

    cairo_t* context() const { return context_; }
    int width() const { return cairo_image_surface_get_width(surface_); }
    int height() const { return cairo_image_surface_get_height(surface_); }
    bool healthy() const { return cairo_status(context_) == CAIRO_STATUS_SUCCESS; }

    // The device pixel at column x, row y (premultiplied components).
    CanvasPixel At(int x, int y) const
    {
        cairo_surface_flush(surface_);
        const unsigned char* row = cairo_image_surface_get_data(surface_) + y * cairo_image_surface_get_stride(surface_);
        const uint32_t pixel = reinterpret_cast<const uint32_t*>(row)[x];
        return {static_cast<int>((pixel >> 16) & 0xFF), static_cast<int>((pixel >> 8) & 0xFF),
                static_cast<int>(pixel & 0xFF), static_cast<int>(pixel >> 24)};
    }

    // The pixel under a point of a drawing area that spans the whole canvas
    // (origin bottom-left, y upwards).
    CanvasPixel AtUser(float x, float y) const { return At(static_cast<int>(x), static_cast<int>(height() - y)); }

private:
    cairo_surface_t* surface_;
    cairo_t* context_;
};
