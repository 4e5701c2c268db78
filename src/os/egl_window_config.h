#pragma once
// The choice of the EGL configuration of a window surface: among the
// window-capable OpenGL configurations with at least 8 bits per colour that
// draw into the window's X visual, the one that comes nearest to what the
// view asks for.
//
// A configuration that has at least the depth and stencil bits and the
// samples asked for comes first; then one that has the depth and stencil
// bits with other samples; then one that has the depth bits; then any. Among
// equals the nearest number of samples wins, then one that can keep its back
// buffer over swaps (so that a frame may draw only what changed), then the
// fewest surplus depth bits, the fewest surplus stencil bits and the fewest
// alpha bits.

#include <EGL/egl.h>

#include "os/gl_window_surface.h"

// The configuration for the visual, with what it holds in *chosen; null
// when no configuration draws into that visual.
EGLConfig ChooseWindowConfig(EGLDisplay display, EGLint visualId, const GlBufferRequest& request,
                             GlBufferConfig* chosen);

// The visual whose best configuration comes nearest to the request: the
// preferred one (the screen's default visual) when it does as well as any
// other; 0 when no configuration draws into a window at all.
EGLint VisualForRequest(EGLDisplay display, EGLint preferredVisual, const GlBufferRequest& request);
