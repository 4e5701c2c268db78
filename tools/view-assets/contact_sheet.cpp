/*
 * Draws two PNG sheets from files already on disk: a grid of the manifest's images and cursors,
 * and a grid of the icon font's glyphs at three sizes. WriteContactSheets makes them one after the
 * other and stops at the first failure, with the failing step's reason in the caller's error
 * string. Both sheets start from the same background, find a cell's place from its index in the
 * manifest, and end in WriteSurface, which passes Cairo's pixels on to WriteRgbaPng.
 */
#include "contact_sheet.h"

#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "art.h"
#include "manifest.h"
#include "png_io.h"

namespace view_assets {

namespace {

using Surface = std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)>;
using Context = std::unique_ptr<cairo_t, decltype(&cairo_destroy)>;

// Eight cells of 200 make the sheet 1600 wide. Within the 150 of a cell the picture starts at 8
// and may take 120, which puts the label's baseline at 144.
constexpr int kColumns = 8;
constexpr int kCellWidth = 200;
constexpr int kCellHeight = 150;
constexpr int kPictureHeight = 120;

// The view's background colour, so the art is seen as the view shows it.
void PaintViewBackground(cairo_t* cr) {
    cairo_set_source_rgb(cr, 16 / 255.0, 19 / 255.0, 21 / 255.0);
    cairo_paint(cr);
}

// y is the text's baseline. The font and the grey stay set on the context afterwards, so whatever
// draws next must set its own source.
void Label(cairo_t* cr, const std::string& text, double x, double y) {
    SelectInterfaceFont(cr, 11, false);
    cairo_set_source_rgb(cr, 0.75, 0.75, 0.75);
    cairo_move_to(cr, x, y);
    cairo_show_text(cr, text.c_str());
}

// One image at up to twice its size inside its cell; a cursor on a light
// ground with its hot spot marked in red.
bool DrawCell(cairo_t* cr, const std::string& resourcesFolder, const AssetSpec& asset, int cell,
              std::string* error) {
    const std::string name = std::string(FolderName(asset.folder)) + "/" + asset.name;
    Surface image(cairo_image_surface_create_from_png((resourcesFolder + "/" + name).c_str()),
                  cairo_surface_destroy);
    // Cairo reports a failed load through the status of the surface it returns, not through a null
    // pointer.
    if (cairo_surface_status(image.get()) != CAIRO_STATUS_SUCCESS) {
        *error = name + ": cannot be read";
        return false;
    }
    // Cell 10 is in column 2 of row 1, so its picture starts at (410, 158).
    const double x = (cell % kColumns) * kCellWidth + 10, y = (cell / kColumns) * kCellHeight + 8;
    // The tightest limit wins: a 32 x 32 button gets 2 and becomes 64 x 64, while the 512 x 128
    // logo gets 180 / 512 and becomes 180 x 45.
    const double scale = std::min({2.0, (kCellWidth - 20.0) / asset.width,
                                   double(kPictureHeight) / asset.height});
    cairo_save(cr);
    cairo_translate(cr, x, y);
    cairo_scale(cr, scale, scale);
    if (asset.hotSpotX >= 0) {
        cairo_rectangle(cr, 0, 0, asset.width, asset.height);
        cairo_set_source_rgb(cr, 0.55, 0.6, 0.65);
        cairo_fill(cr);
    }
    cairo_set_source_surface(cr, image.get(), 0, 0);
    // The filter belongs to the source pattern, so it must be set after the source. Nearest keeps
    // enlarged pixels as hard squares instead of blending them.
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
    cairo_paint(cr);
    if (asset.hotSpotX >= 0) {
        // Still in image units, so the mark covers exactly one image pixel, which is 2 x 2 on the
        // sheet at scale 2. It comes after the image so that it lies on top.
        cairo_rectangle(cr, asset.hotSpotX, asset.hotSpotY, 1, 1);
        cairo_set_source_rgba(cr, 1, 0, 0, 0.8);
        cairo_fill(cr);
    }
    // Drops the cell's translation and scale, as the label is placed in sheet coordinates.
    cairo_restore(cr);
    Label(cr, asset.name, x, y + kPictureHeight + 16);
    return true;
}

bool WriteSurface(cairo_surface_t* surface, const std::string& path, std::string* error) {
    // Cairo requires a flush before its pixels are read directly.
    cairo_surface_flush(surface);
    return WriteRgbaPng(path, cairo_image_surface_get_data(surface),
                        cairo_image_surface_get_width(surface),
                        cairo_image_surface_get_height(surface),
                        cairo_image_surface_get_stride(surface), error);
}

bool WriteImageSheet(const std::string& resourcesFolder, const std::string& path,
                     std::string* error) {
    const auto assets = ViewAssets();
    // Rounds up, so a partly filled last row still gets its height: 127 assets need 16 rows.
    const int rows = (int(assets.size()) + kColumns - 1) / kColumns;
    Surface sheet(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kColumns * kCellWidth,
                                             rows * kCellHeight),
                  cairo_surface_destroy);
    Context cr(cairo_create(sheet.get()), cairo_destroy);
    PaintViewBackground(cr.get());
    for (size_t i = 0; i < assets.size(); ++i) {
        if (!DrawCell(cr.get(), resourcesFolder, assets[i], int(i), error))
            return false;
    }
    return WriteSurface(sheet.get(), path, error);
}

// Masks white through one glyph's FreeType bitmap with its origin at
// (x, baseline).
void PaintGlyph(cairo_t* cr, FT_GlyphSlot glyph, double x, double baseline) {
    const FT_Bitmap& bitmap = glyph->bitmap;
    if (bitmap.width == 0 || bitmap.rows == 0)
        return;
    const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_A8, int(bitmap.width));
    // The mask surface uses this buffer without copying it, so the buffer is declared first and
    // freed last.
    std::vector<unsigned char> pixels(size_t(stride) * bitmap.rows);
    // Copied row by row because FreeType's pitch and Cairo's aligned stride can differ.
    for (unsigned row = 0; row < bitmap.rows; ++row)
        std::memcpy(&pixels[size_t(row) * stride], bitmap.buffer + ptrdiff_t(row) * bitmap.pitch,
                    bitmap.width);
    Surface mask(cairo_image_surface_create_for_data(pixels.data(), CAIRO_FORMAT_A8,
                                                     int(bitmap.width), int(bitmap.rows), stride),
                 cairo_surface_destroy);
    cairo_set_source_rgb(cr, 1, 1, 1);
    // bitmap_top counts upwards from the baseline while Cairo's y grows downwards, hence the
    // minus.
    cairo_mask_surface(cr, mask.get(), x + glyph->bitmap_left, baseline - glyph->bitmap_top);
}

// Each glyph at 96, 16 and 10 pixels, with its code point and meaning.
bool WriteGlyphSheet(const std::string& resourcesFolder, const std::string& path,
                     std::string* error) {
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0) {
        *error = "FreeType does not start";
        return false;
    }
    const std::unique_ptr<FT_LibraryRec_, FT_Error (*)(FT_Library)> libraryOwner(
        library, FT_Done_FreeType);
    const std::string fontPath = resourcesFolder + "/" + kIconFontFolder + "/" + kIconFontFile;
    FT_Face face = nullptr;
    if (FT_New_Face(library, fontPath.c_str(), 0, &face) != 0) {
        *error = fontPath + ": does not load";
        return false;
    }
    // Declared after libraryOwner so that the face is released first; FT_Done_FreeType would
    // otherwise destroy it before FT_Done_Face runs.
    const std::unique_ptr<FT_FaceRec_, FT_Error (*)(FT_Face)> faceOwner(face, FT_Done_Face);

    const auto glyphs = IconGlyphs();
    const int columns = 6, cellWidth = 220, cellHeight = 170;
    const int rows = (int(glyphs.size()) + columns - 1) / columns;
    Surface sheet(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, columns * cellWidth,
                                             rows * cellHeight),
                  cairo_surface_destroy);
    Context cr(cairo_create(sheet.get()), cairo_destroy);
    PaintViewBackground(cr.get());
    for (size_t i = 0; i < glyphs.size(); ++i) {
        const double x = (i % columns) * cellWidth + 12, y = (i / columns) * cellHeight;
        // The pen moves by the nominal size plus 12, not by the glyph's advance, so the three
        // sizes start at 0, 108 and 136 in every cell.
        double penX = x;
        for (int pixels : {96, 16, 10}) {
            FT_Set_Pixel_Sizes(face, 0, FT_UInt(pixels));
            // Renders at the size just set, into a slot that the next load overwrites. A code
            // point the font does not map loads glyph 0 and does not fail here.
            if (FT_Load_Char(face, glyphs[i].codePoint, FT_LOAD_RENDER) != 0) {
                *error = fontPath + ": a glyph does not render";
                return false;
            }
            PaintGlyph(cr.get(), face->glyph, penX, y + 110);
            penX += pixels + 12;
        }
        char label[64];
        std::snprintf(label, sizeof label, "U+%04X %s", glyphs[i].codePoint, glyphs[i].meaning);
        Label(cr.get(), label, x, y + 140);
    }
    return WriteSurface(sheet.get(), path, error);
}

}  // namespace

// outputFolder must exist already; Run creates it before the call. If the glyph sheet fails, the
// finished image sheet stays on disk.
bool WriteContactSheets(const std::string& resourcesFolder, const std::string& outputFolder,
                        std::string* error) {
    return WriteImageSheet(resourcesFolder, outputFolder + "/view-assets.png", error) &&
           WriteGlyphSheet(resourcesFolder, outputFolder + "/icon-glyphs.png", error);
}

}  // namespace view_assets
