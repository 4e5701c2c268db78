#include "view/glyph_sheet_font.h"

#include <algorithm>

namespace {

// Cleared texels around every glyph, so that filtering at a glyph's edge
// never reaches its neighbour.
constexpr int kGlyphPadding = 2;

// A cleared sheet, bound, filtered as the library's glyph textures are.
GLuint NewSheet()
{
    static const std::vector<GLubyte> clear(static_cast<size_t>(GlyphSheetFont::kSheetSize) * GlyphSheetFont::kSheetSize);
    GLuint sheet = 0;
    glGenTextures(1, &sheet);
    glBindTexture(GL_TEXTURE_2D, sheet);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_ALPHA, GlyphSheetFont::kSheetSize, GlyphSheetFont::kSheetSize, 0, GL_ALPHA,
                 GL_UNSIGNED_BYTE, clear.data());
    glPopClientAttrib();
    return sheet;
}

}  // namespace

GlyphSheetFont::GlyphSheetFont(const char* fontFilePath) : FTTextureFont(fontFilePath) {}

GlyphSheetFont::~GlyphSheetFont()
{
    if (!sheets_.empty()) glDeleteTextures(static_cast<GLsizei>(sheets_.size()), sheets_.data());
}

FTGlyph* GlyphSheetFont::MakeGlyph(FT_GlyphSlot slot)
{
    // Rendered here for its size; the glyph finds the bitmap made and keeps
    // it. A glyph that does not render takes no room, as it draws nothing.
    FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL);
    const auto width = static_cast<int>(slot->bitmap.width);
    const auto height = static_cast<int>(slot->bitmap.rows);
    if (x_ + width + kGlyphPadding > kSheetSize) {
        x_ = kGlyphPadding;
        y_ += rowHeight_ + kGlyphPadding;
        rowHeight_ = 0;
    }
    if (sheets_.empty() || y_ + height + kGlyphPadding > kSheetSize) {
        sheets_.push_back(NewSheet());
        x_ = y_ = kGlyphPadding;
        rowHeight_ = 0;
    }
    auto* glyph = new FTTextureGlyph(slot, static_cast<int>(sheets_.back()), x_, y_, kSheetSize, kSheetSize);
    x_ += width + kGlyphPadding;
    rowHeight_ = std::max(rowHeight_, height);
    return glyph;
}
