// The view's resources as one set: created when GL starts, re-created when
// the backing scale or the layout changes, released at shut-down or after a
// failed start. Main thread only, with the view's context current.
#pragma once

#include <cstdint>

// Creates every resource the view draws with, in a fixed order: the quad
// batch, the interface images, the buffer objects, the texture fonts, the
// layouts of the view, its keyboard, menus, panels and panes, the particle
// table and the cursors; then sets the viewport of the whole view. False at
// the first step that fails, the later ones not taken.
bool CreateViewResources();

// Lays the view out again for a new size or backing scale. While frame
// buffers are in use, the buffer objects, the keyboard's frame buffer and
// texture and the fonts are made again first (without frame buffers they
// are kept). The layouts stop at the first that fails; the next request
// tries again. Answers 0.
int32_t RecreateViewResources();

// Frees everything CreateViewResources made and empties every name, slot
// and pointer, so that a second release does nothing.
void ReleaseViewGraphics();
