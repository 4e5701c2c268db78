// A texture font whose glyphs share 512 x 512 sheets, each glyph placed in
// the first free spot as it is first measured or drawn. The library's own
// texture font sizes its first texture for every glyph of the face at once:
// for a large face a texture of many megabytes, cleared and uploaded whole
// before the first character shows.
#pragma once

#include <FTGL/ftgl.h>
#include <GL/gl.h>

#include <vector>

class GlyphSheetFont : public FTTextureFont {
public:
    explicit GlyphSheetFont(const char* fontFilePath);
    ~GlyphSheetFont() override;
    GlyphSheetFont(const GlyphSheetFont&) = delete;
    GlyphSheetFont& operator=(const GlyphSheetFont&) = delete;

    // The sheets made so far.
    size_t SheetCount() const { return sheets_.size(); }

    static constexpr int kSheetSize = 512;

protected:
    // Places the glyph's bitmap in the last sheet, starting a row or a sheet
    // when it does not fit. The context must be current.
    FTGlyph* MakeGlyph(FT_GlyphSlot slot) override;

private:
    std::vector<GLuint> sheets_;
    // The next free spot of the last sheet and the height of its row.
    int x_ = 0;
    int y_ = 0;
    int rowHeight_ = 0;
};
