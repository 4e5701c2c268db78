// A 2 x 2 texture of one opaque colour, for the panes' offscreen tests:
// an interface image whose pixels are known wherever it is stretched.
#pragma once

#include <GL/gl.h>

#include <array>
#include <cstdint>

inline void MakeSolidTexture(GLuint& texture, uint8_t red, uint8_t green, uint8_t blue)
{
  std::array<uint8_t, 16> pixels{};
  for (size_t i = 0; i < pixels.size(); i += 4) {
    pixels[i] = red;
    pixels[i + 1] = green;
    pixels[i + 2] = blue;
    pixels[i + 3] = 255;
  }
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
}
