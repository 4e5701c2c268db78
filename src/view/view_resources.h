// The view's resources as one set: created when GL starts, re-created when
// the backing scale or the layout changes, released at shut-down.
#pragma once

// Creates every resource the view draws with (the quad batch, images,
// buffers, fonts, layouts, cursors) and sets the viewport; false at the
// first step that fails. Not built yet: answers true without creating
// anything.
bool CreateViewResources();
