/*
 * Gets initialised EGL displays for X11 and surfaceless work, creates OpenGL contexts and moves a
 * current context between threads. For such a move, the owning thread saves CurrentEglBinding and
 * calls ReleaseEglBinding before the other calls MakeEglBindingCurrent, because a context can be
 * current on only one thread at a time.
 */
#include "os/egl_setup.h"

#include <EGL/eglext.h>

#include <cstdio>
#include <map>

namespace {

PFNEGLGETPLATFORMDISPLAYEXTPROC PlatformDisplayEntry() {
    // Looked up once per process. A non-null entry does not prove that a platform is supported;
    // the display call still decides that.
    static const auto entry = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
        eglGetProcAddress("eglGetPlatformDisplayEXT"));
    return entry;
}

EGLDisplay InitialisedPlatformDisplay(EGLenum platform, void* nativeDisplay) {
    PFNEGLGETPLATFORMDISPLAYEXTPROC getDisplay = PlatformDisplayEntry();
    if (getDisplay == nullptr) return EGL_NO_DISPLAY;
    EGLDisplay display = getDisplay(platform, nativeDisplay, nullptr);
    if (display == EGL_NO_DISPLAY) return EGL_NO_DISPLAY;
    EGLint major = 0;
    EGLint minor = 0;
    if (eglInitialize(display, &major, &minor) != EGL_TRUE) return EGL_NO_DISPLAY;
    return display;
}

}  // namespace

EGLDisplay X11EglDisplay(Display* xDisplay) {
    // Main thread only, like every Tk call; the map holds one entry per X
    // display the program opened (normally one).
    static std::map<Display*, EGLDisplay> displays;
    auto found = displays.find(xDisplay);
    if (found != displays.end()) return found->second;
    EGLDisplay display = InitialisedPlatformDisplay(EGL_PLATFORM_X11_EXT, xDisplay);
    // Only successes are stored, so a display that failed is tried again on the next call.
    if (display != EGL_NO_DISPLAY) displays.emplace(xDisplay, display);
    return display;
}

EGLDisplay SurfacelessEglDisplay() {
    // Unlike the X11 map, this keeps the first result even when it is EGL_NO_DISPLAY, so a failure
    // lasts for the life of the process.
    static const EGLDisplay display =
        InitialisedPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY);
    return display;
}

EGLContext CreateCompatibilityContext(EGLDisplay display, EGLConfig config) {
    if (eglBindAPI(EGL_OPENGL_API) != EGL_TRUE) return EGL_NO_CONTEXT;
    const EGLint attributes[] = {EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                 EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT, EGL_NONE};
    return eglCreateContext(display, config, EGL_NO_CONTEXT, attributes);
}

bool MakeEglCurrent(EGLDisplay display, EGLSurface surface, EGLContext context) {
    return eglBindAPI(EGL_OPENGL_API) == EGL_TRUE &&
           eglMakeCurrent(display, surface, surface, context) == EGL_TRUE;
}

EglBinding CurrentEglBinding() {
    // Filled by position: draw and read have the same type, so reordering the fields of EglBinding
    // would swap them without an error.
    return {eglGetCurrentDisplay(), eglGetCurrentSurface(EGL_DRAW), eglGetCurrentSurface(EGL_READ),
            eglGetCurrentContext()};
}

bool MakeEglBindingCurrent(const EglBinding& binding) {
    return eglBindAPI(EGL_OPENGL_API) == EGL_TRUE &&
           eglMakeCurrent(binding.display, binding.draw, binding.read, binding.context) == EGL_TRUE;
}

bool ReleaseEglBinding(const EglBinding& binding) {
    // Only the display is taken from the binding. What gets released is the calling thread's own
    // context, so this must run on the thread that holds it.
    return eglMakeCurrent(binding.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT) == EGL_TRUE;
}

std::string EglErrorText(const char* what) {
    char text[128];
    // Reading the error also resets it, so call this once, straight after the failure; a second
    // call would report 0x3000, success. Text beyond 127 characters is cut off.
    std::snprintf(text, sizeof text, "%s failed (EGL error 0x%04x)", what,
                  static_cast<unsigned>(eglGetError()));
    return text;
}
