/*
 * Builds and deletes the off-screen target for the keyboard keys, sized from
 * KeyboardTextureHeight, which LayoutKeyboardStrip therefore sets before each call.
 */
#include "view/keyboard_framebuffer.h"

#include <GL/glext.h>

#include "view/backing_scale.h"
#include "view/png_texture.h"

bool FramebuffersInUse = true;
int32_t KeyboardTextureHeight = 1024;
GLuint KeyboardFramebuffer = 0;
GLuint KeyboardTexture = 0;
uint64_t KeyboardFramebuffersMade = 0;

namespace {

constexpr int32_t kKeyboardTextureWidth = 128;

}  // namespace

bool CreateKeyboardFramebuffer()
{
    if (!FramebuffersInUse) return true;
    DeleteFramebuffer();
    DeleteTexture(KeyboardTexture);
    ++KeyboardFramebuffersMade;

    glGenFramebuffers(1, &KeyboardFramebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, KeyboardFramebuffer);
    glGenTextures(1, &KeyboardTexture);
    glBindTexture(GL_TEXTURE_2D, KeyboardTexture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, ToBackingPixelsX(kKeyboardTextureWidth),
                 ToBackingPixelsY(KeyboardTextureHeight), 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    // The default minifying filter reads mipmaps, and only level 0 is made here, so without this
    // the texture could not be sampled.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, KeyboardTexture, 0);
    glDrawBuffer(GL_COLOR_ATTACHMENT0);
    // Asks about the frame buffer bound now, so it must come before the unbinding; on failure the
    // new names stay set.
    const bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    glBindTexture(GL_TEXTURE_2D, 0);
    // Leaves frame buffer 0 bound, whichever was bound before the call.
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return complete;
}

void DeleteFramebuffer()
{
    if (KeyboardFramebuffer == 0) return;
    glDeleteFramebuffers(1, &KeyboardFramebuffer);
    // Zero makes a repeated call do nothing and DrawKeyboardStrip skip the deleted buffer.
    KeyboardFramebuffer = 0;
}
