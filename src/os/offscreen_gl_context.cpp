/*
 * Builds an EGL pbuffer and an OpenGL context that draws into it, without a window. Create goes
 * through display, config, surface and context in that order, because each step needs the results
 * before it, and a failed step returns null with a reason. The finished object owns the surface
 * and the context but only borrows the display, which its destructor leaves running.
 */
#include "os/offscreen_gl_context.h"

#include "os/egl_setup.h"

namespace {

void SetError(std::string* error, std::string text) {
    if (error != nullptr) *error = std::move(text);
}

}  // namespace

std::unique_ptr<OffscreenGlContext> OffscreenGlContext::Create(int width, int height,
                                                               std::string* error) {
    if (width <= 0 || height <= 0) {
        SetError(error, "offscreen buffer size must be positive");
        return nullptr;
    }
    EGLDisplay display = SurfacelessEglDisplay();
    if (display == EGL_NO_DISPLAY) {
        SetError(error, "the surfaceless EGL platform is not available");
        return nullptr;
    }
    // The four colour sizes are minimums, and the pbuffer bit is needed because
    // eglCreatePbufferSurface rejects a config without it.
    const EGLint configAttributes[] = {EGL_SURFACE_TYPE,    EGL_PBUFFER_BIT,
                                       EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT,
                                       EGL_RED_SIZE,        8,
                                       EGL_GREEN_SIZE,      8,
                                       EGL_BLUE_SIZE,       8,
                                       EGL_ALPHA_SIZE,      8,
                                       EGL_NONE};
    EGLConfig config = nullptr;
    EGLint count = 0;
    // eglChooseConfig also succeeds when nothing matches, with a count of 0, so both are checked.
    if (eglChooseConfig(display, configAttributes, &config, 1, &count) != EGL_TRUE ||
        count < 1) {
        SetError(error, "no EGL config for an offscreen RGBA buffer");
        return nullptr;
    }
    const EGLint surfaceAttributes[] = {EGL_WIDTH, width, EGL_HEIGHT, height, EGL_NONE};
    EGLSurface surface = eglCreatePbufferSurface(display, config, surfaceAttributes);
    if (surface == EGL_NO_SURFACE) {
        SetError(error, EglErrorText("eglCreatePbufferSurface"));
        return nullptr;
    }
    EGLContext context = CreateCompatibilityContext(display, config);
    if (context == EGL_NO_CONTEXT) {
        SetError(error, EglErrorText("eglCreateContext"));
        // No object owns the surface yet, so it is destroyed by hand.
        eglDestroySurface(display, surface);
        return nullptr;
    }
    // std::make_unique cannot reach the private constructor.
    return std::unique_ptr<OffscreenGlContext>(
        new OffscreenGlContext(display, surface, context, width, height));
}

OffscreenGlContext::OffscreenGlContext(EGLDisplay display, EGLSurface surface,
                                       EGLContext context, int width, int height)
    : display_(display), surface_(surface), context_(context), width_(width), height_(height) {}

OffscreenGlContext::~OffscreenGlContext() {
    // EGL puts off destroying a context while it is current, so it is released first. The check
    // sees only the calling thread's current context.
    if (eglGetCurrentContext() == context_) {
        eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    }
    eglDestroyContext(display_, context_);
    eglDestroySurface(display_, surface_);
}

bool OffscreenGlContext::MakeCurrent() { return MakeEglCurrent(display_, surface_, context_); }
