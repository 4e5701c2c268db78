#pragma once
// An OpenGL compatibility-profile context that draws into an offscreen
// buffer, for work and tests without any display: Mesa's surfaceless EGL
// platform with a pbuffer surface.

#include <EGL/egl.h>

#include <memory>
#include <string>

class OffscreenGlContext {
public:
    // A context with an RGBA buffer of width x height pixels, or null with
    // the reason in *error (when given).
    static std::unique_ptr<OffscreenGlContext> Create(int width, int height,
                                                      std::string* error = nullptr);
    ~OffscreenGlContext();
    OffscreenGlContext(const OffscreenGlContext&) = delete;
    OffscreenGlContext& operator=(const OffscreenGlContext&) = delete;

    // Makes the context current on the calling thread.
    bool MakeCurrent();
    int Width() const { return width_; }
    int Height() const { return height_; }
    // Whether what is drawn stays until drawn over: a pbuffer is never
    // swapped, so always.
    bool KeepsPixels() const { return true; }

private:
    OffscreenGlContext(EGLDisplay display, EGLSurface surface, EGLContext context, int width,
                       int height);

    EGLDisplay display_;
    EGLSurface surface_;
    EGLContext context_;
    int width_;
    int height_;
};
