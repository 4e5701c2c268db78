// Starting the view's GL: the check of the implementation, the fixed state
// every frame relies on, and the viewport and projection for a rectangle of
// the view.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/rects.h"

// Whether a GL implementation can draw the view, from its version string,
// its largest texture size and its extension list: a version below 1.9 or a
// largest texture below 1024 pixels cannot. Without
// "GL_EXT_framebuffer_object" it shows a message once and switches
// frame-buffer use off for the run, and the view can still draw.
bool CheckGlImplementation(const char* version, int32_t maxTextureSize, const char* extensions);

// Whether the current context's GL lists the extension.
bool HasGlExtension(std::string_view name);

// Smooth shading, multisampling, blending with source alpha over one minus
// source alpha, no depth test, 2D texturing.
void ApplyFixedGlState();

// Checks the current context's implementation, sets the fixed state and
// creates the view's resources; false when any of that fails. The context
// must be current.
bool InitOpenGL();

// Drawing into the rectangle (view points): a viewport of its size at the
// view's top-left corner and an orthographic projection of its backing
// pixels with y growing downwards; the model-view matrix is current
// afterwards.
void SetViewportForRect(const LongRect& rect);
