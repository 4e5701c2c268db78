// The off-screen frame buffer the keyboard strip is drawn into, and its
// colour texture.
#pragma once

#include <GL/gl.h>

#include <cstdint>

// On at start; switched off for the rest of the run when the GL lacks frame
// buffers, and the keyboard strip is then drawn directly.
extern bool FramebuffersInUse;

// The keyboard texture's height in view points (its width is 128); the
// keyboard layout sets it, 1024 until then.
extern int32_t KeyboardTextureHeight;

// The frame buffer and its colour texture; 0 when there is none.
extern GLuint KeyboardFramebuffer;
extern GLuint KeyboardTexture;
// Counts the frame buffers made: what was drawn into an earlier one is not
// this one's content, even where the GL hands out the same names again.
extern uint64_t KeyboardFramebuffersMade;

// Makes the frame buffer with an RGBA colour texture of
// ToBackingPixelsX(128) x ToBackingPixelsY(KeyboardTextureHeight), replacing
// the ones there were; true when it is complete, and true at once without
// anything made while frame-buffer use is off.
bool CreateKeyboardFramebuffer();

// Deletes the frame buffer (not its texture); nothing when there is none.
void DeleteFramebuffer();
