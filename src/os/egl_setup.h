#pragma once
// The EGL pieces shared by the window surface and the offscreen context:
// the two displays (X11 for windows, Mesa's surfaceless platform for
// offscreen work) and the OpenGL compatibility-profile context that the view
// needs for GL_QUADS and fixed-function text.

#include <EGL/egl.h>
#include <X11/Xlib.h>

#include <string>

// The EGL display of an X display, initialised on first use; EGL_NO_DISPLAY
// when EGL cannot use it. One EGL display serves every window of the X
// display for the life of the process (EGL displays are not reference
// counted, so none is ever terminated).
EGLDisplay X11EglDisplay(Display* xDisplay);

// The EGL display of the surfaceless platform, for work without any window
// system; EGL_NO_DISPLAY when the platform is missing.
EGLDisplay SurfacelessEglDisplay();

// Makes an OpenGL compatibility-profile context for the config, sharing no
// objects. Binds the OpenGL API for the calling thread first (EGL keeps the
// bound API per thread). EGL_NO_CONTEXT on failure.
EGLContext CreateCompatibilityContext(EGLDisplay display, EGLConfig config);

// Makes the context and surface current on the calling thread with the
// OpenGL API bound; false when EGL refuses.
bool MakeEglCurrent(EGLDisplay display, EGLSurface surface, EGLContext context);

// A context with its display and surfaces as some thread has it current,
// so that another thread may take it over; no context when none was.
struct EglBinding {
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLSurface draw = EGL_NO_SURFACE;
    EGLSurface read = EGL_NO_SURFACE;
    EGLContext context = EGL_NO_CONTEXT;
};

// The calling thread's current binding.
EglBinding CurrentEglBinding();

// Makes the binding current on the calling thread with the OpenGL API
// bound; false when EGL refuses.
bool MakeEglBindingCurrent(const EglBinding& binding);

// Leaves the calling thread with no current context (another thread may
// then make the binding's current); false when EGL refuses.
bool ReleaseEglBinding(const EglBinding& binding);

// "EGL error 0x3003" style text of the calling thread's last EGL error.
std::string EglErrorText(const char* what);
