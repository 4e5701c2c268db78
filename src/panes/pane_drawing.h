#pragma once
// Drawing services the side panes share: an interface image stretched over
// a rectangle, and texts collected as records before they are drawn, so
// that the panes' text passes can be read without a GL context.

#include <GL/gl.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/colours.h"
#include "platform/rects.h"

class FTTextureFont;

// Draws the texture stretched over rect, untinted (white), at alpha 0..255.
// Nothing for texture 0.
void DrawWhiteRect(GLuint texture, const LongRect& rect, int32_t alpha);

// One text of a pane: drawn in rect with the DrawTextureFontText flags
// (kTextCentred, kTextMiddle, ...) in the colour 0xAARRGGBB.
struct PaneTextRecord {
  std::u16string text;
  LongRect rect;
  FTTextureFont* font = nullptr;
  uint32_t argb = 0;
  int32_t flags = 0;
};

// One interface image of a pane (an InterfaceImage index) stretched over
// rect at alpha 0..255.
struct PaneImageRecord {
  int32_t image = 0;
  LongRect rect;
  int32_t alpha = 0;
};

// 0xAARRGGBB from an alpha (clamped to 0..255) and a 0xRRGGBB colour.
uint32_t PaneArgb(int32_t alpha, uint32_t rgb);
// The 0xRRGGBB of a colour.
uint32_t PaneRgb(RGBColor colour);

// Draws the records in order. The context must be current.
void DrawPaneTexts(const std::vector<PaneTextRecord>& texts);
void DrawPaneImages(const std::vector<PaneImageRecord>& images);
