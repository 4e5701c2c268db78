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

// "EGL error 0x3003" style text of the calling thread's last EGL error.
std::string EglErrorText(const char* what);
