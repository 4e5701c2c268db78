/*
 * Compares the image files and the icon font in a resources folder with the manifest and gathers
 * the differences as lines of text. CheckViewAssets owns the list of faults and passes it down by
 * pointer, first through the images in manifest order, then to the font. The helpers append to it
 * and return early only where a later test would have nothing sound to work on, so one file can
 * yield several lines.
 */
#include "asset_check.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstdio>
#include <memory>

#include "manifest.h"
#include "png_io.h"

namespace view_assets {

namespace {

// The text is cut at 159 characters, so callers join the file name on outside. The values pass
// through C varargs: give it numbers or C strings, not std::string.
std::string Format(const char* format, auto... values) {
    char text[160];
    std::snprintf(text, sizeof text, format, values...);
    return text;
}

// The hot spot must lie on a pixel of the image that is not clear.
void CheckHotSpot(const AssetSpec& asset, uint32_t width, uint32_t height,
                  const std::vector<uint8_t>& rgba, std::vector<std::string>* faults,
                  const std::string& name) {
    const int x = asset.hotSpotX, y = asset.hotSpotY;
    // This test must come before the pixel lookup, which would otherwise read outside the buffer.
    if (x < 0 || y < 0 || uint32_t(x) >= width || uint32_t(y) >= height) {
        faults->push_back(name + Format(": hot spot (%d, %d) lies outside the %u x %u image", x, y,
                                        width, height));
        return;
    }
    // Rows are packed at four bytes a pixel with alpha last: in an image 32 wide, hot spot (3, 2)
    // reads byte (2 * 32 + 3) * 4 + 3 = 271.
    if (rgba[(size_t(y) * width + x) * 4 + 3] == 0)
        faults->push_back(name + Format(": hot spot (%d, %d) lies on a clear pixel", x, y));
}

void CheckImage(const std::string& folder, const AssetSpec& asset,
                std::vector<std::string>* faults) {
    const std::string name = std::string(FolderName(asset.folder)) + "/" + asset.name;
    const std::string path = folder + "/" + name;
    PngHeader header;
    std::string error;
    if (!ReadPngHeader(path, &header, &error)) {
        faults->push_back(name + ": " + error);
        return;
    }
    if (header.bitDepth != 8 || header.colourType != 6) {
        faults->push_back(name + Format(": not 8-bit RGBA (bit depth %d, colour type %d)",
                                        header.bitDepth, header.colourType));
        return;
    }
    if (header.interlace != 0)
        faults->push_back(name + ": interlaced");
    if (header.width != uint32_t(asset.width) || header.height != uint32_t(asset.height)) {
        faults->push_back(name + Format(": %u x %u pixels, not %d x %d", header.width,
                                        header.height, asset.width, asset.height));
        // A negative hotSpotX means there is no hot spot to test. An image of the wrong size that
        // has one goes on, so that its hot spot is judged against the real size.
        if (asset.hotSpotX < 0)
            return;
    }
    // Decoded only once the header is known sane, so a hostile size never
    // reaches the allocation.
    if (header.width > 4096 || header.height > 4096)
        return;
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> rgba;
    if (!ReadPngRgba(path, &width, &height, &rgba, &error)) {
        faults->push_back(name + ": " + error);
        return;
    }
    if (asset.hotSpotX >= 0)
        CheckHotSpot(asset, width, height, rgba, faults, name);
}

// When initialisation fails the handle stays null, which CheckIconFont tests before opening the
// font.
struct FreeTypeLibrary {
    FT_Library library = nullptr;
    FreeTypeLibrary() { FT_Init_FreeType(&library); }
    ~FreeTypeLibrary() { FT_Done_FreeType(library); }
};

bool IsIconCodePoint(FT_ULong codePoint) {
    const auto glyphs = IconGlyphs();
    return std::any_of(glyphs.begin(), glyphs.end(),
                       [&](const IconGlyph& glyph) { return glyph.codePoint == codePoint; });
}

void CheckIconFont(const std::string& folder, std::vector<std::string>* faults) {
    const std::string name = std::string(kIconFontFolder) + "/" + kIconFontFile;
    FreeTypeLibrary freeType;
    FT_Face face = nullptr;
    const FT_Error loadError =
        freeType.library ? FT_New_Face(freeType.library, (folder + "/" + name).c_str(), 0, &face)
                         : FT_Err_Cannot_Open_Resource;
    if (loadError) {
        faults->push_back(name + Format(": does not load (FreeType error %d)", int(loadError)));
        return;
    }
    // Declared after freeType, so it is destroyed first: the face must be released before its
    // library.
    const std::unique_ptr<FT_FaceRec_, FT_Error (*)(FT_Face)> owner(face, FT_Done_Face);
    if (!face->family_name || std::string(face->family_name) != kIconFontFamily)
        faults->push_back(name + ": family \"" + (face->family_name ? face->family_name : "") +
                          "\", not \"" + kIconFontFamily + "\"");
    for (const IconGlyph& glyph : IconGlyphs()) {
        const FT_UInt index = FT_Get_Char_Index(face, glyph.codePoint);
        // Index 0 is FreeType's answer for an unmapped code point; going on would inspect the
        // font's missing-glyph shape instead.
        if (index == 0) {
            faults->push_back(name + Format(": lacks U+%04X (%s)", glyph.codePoint, glyph.meaning));
            continue;
        }
        // No size is set on the face, so the outline is loaded in font units.
        if (FT_Load_Glyph(face, index, FT_LOAD_NO_SCALE) != 0 ||
            face->glyph->format != FT_GLYPH_FORMAT_OUTLINE || face->glyph->outline.n_points == 0)
            faults->push_back(name + Format(": U+%04X (%s) maps to an empty glyph",
                                            glyph.codePoint, glyph.meaning));
    }
    FT_UInt index = 0;
    // The reverse test, from the font back to the manifest. The end is marked by a zero index, not
    // by the code.
    for (FT_ULong code = FT_Get_First_Char(face, &index); index != 0;
         code = FT_Get_Next_Char(face, code, &index)) {
        if (!IsIconCodePoint(code))
            faults->push_back(name + Format(": holds U+%04lX, which is not an icon", code));
    }
}

}  // namespace

std::vector<std::string> CheckViewAssets(const std::string& resourcesFolder) {
    std::vector<std::string> faults;
    for (const AssetSpec& asset : ViewAssets())
        CheckImage(resourcesFolder, asset, &faults);
    CheckIconFont(resourcesFolder, &faults);
    return faults;
}

}  // namespace view_assets
