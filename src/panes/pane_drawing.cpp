/*
 * Packs pane colours and turns collected text and image records into draw calls, in vector order,
 * so later records lie over earlier ones.
 */
#include "panes/pane_drawing.h"

#include <algorithm>

#include "view/interface_textures.h"
#include "view/png_texture.h"
#include "view/texture_fonts.h"

void DrawWhiteRect(GLuint texture, const LongRect& rect, int32_t alpha)
{
  DrawTexturedQuad(texture, alpha, false, 255, 255, 255, static_cast<float>(rect.left), static_cast<float>(rect.top),
                   static_cast<float>(rect.right - rect.left), static_cast<float>(rect.bottom - rect.top));
}

uint32_t PaneArgb(int32_t alpha, uint32_t rgb)
{
  // Unclamped, an alpha of 300 would lose its top bit in the shift and come out as 0x2C instead of
  // 0xFF.
  return (static_cast<uint32_t>(std::clamp(alpha, 0, 255)) << 24) | (rgb & 0xffffffu);
}

void DrawPaneTexts(const std::vector<PaneTextRecord>& texts)
{
  for (const PaneTextRecord& record : texts) {
    LongRect rect = record.rect;
    DrawTextureFontText(record.font, record.text.c_str(), rect, record.flags, record.argb);
  }
}

uint32_t PaneRgb(RGBColor colour)
{
  // Red goes highest: (138, 194, 242) gives 0x8AC2F2.
  return (static_cast<uint32_t>(ColorRed8(colour)) << 16) | (static_cast<uint32_t>(ColorGreen8(colour)) << 8) |
         static_cast<uint32_t>(ColorBlue8(colour));
}

void DrawPaneImages(const std::vector<PaneImageRecord>& images)
{
  for (const PaneImageRecord& record : images) {
    // An index outside the texture table skips that record only; the rest are still drawn.
    if (record.image < 0 || record.image >= kInterfaceImageCount) continue;
    DrawWhiteRect(InterfaceTextures[record.image], record.rect, record.alpha);
  }
}
