/*
 * Finds font files through fontconfig, builds the FTGL fonts from a table of slots, and measures
 * or draws UTF-16 text with them through OpenGL. LoadTextureFonts walks the table in order, and
 * the first slot records the file that later main-face slots reuse. DrawTextureFontText turns view
 * points into backing pixels and text into code points, then measures, draws wrapped text, or
 * draws one line cut to fit. Wrapped text goes through a single shared layout that is set up again
 * before each use.
 */
#include "view/texture_fonts.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <GL/gl.h>

#include <cmath>
#include <optional>
#include <string_view>

#include "platform/folders.h"
#include "view/backing_scale.h"
#include "view/glyph_sheet_font.h"
#include "view/kept_frame.h"
#include "view/panes_hooks.h"

FTTextureFont* MainFont11 = nullptr;
FTTextureFont* MainFont13 = nullptr;
FTTextureFont* MainFont13Shared = nullptr;
FTTextureFont* MainFont9 = nullptr;
FTTextureFont* LucidaFont13 = nullptr;
FTTextureFont* LucidaFont9 = nullptr;
FTTextureFont* SecondFont13 = nullptr;
FTTextureFont* IconFont16 = nullptr;
FTTextureFont* IconFont10 = nullptr;
FTTextureFont* MainFont17 = nullptr;

std::vector<std::string> FaceFamilyCandidates = {"DejaVu Sans", "Liberation Sans", "FreeSans"};

namespace {

// Forced auto-hinting for a monochrome target.
constexpr FT_Int kGlyphLoadFlags = FT_LOAD_FORCE_AUTOHINT | FT_LOAD_TARGET_MONO;
// The forced auto-hinter is 0x20 and the monochrome target 0x20000, which together give the value
// the header promises.
static_assert(kGlyphLoadFlags == 0x20020);

// Line spacing targets of multi-line text, in points: the usual one and the
// tighter one of the help text while the help bubble is compact.
constexpr float kLineSpacingTarget = 17.75f;
constexpr float kCompactHelpLineSpacingTarget = 17.0f;

// Where a slot's file comes from. MainFaceTries searches the candidate families and records the
// file that loads; MainFaceFile only reuses that record; SecondFaceTries searches the same
// families without recording.
enum class FontSource { MainFaceTries, MainFaceFile, InterfaceFace, SecondFaceTries, IconFont };

// Holds the address of the global font pointer, so that loading and deleting change the slot
// itself.
struct FontSlot {
    FTTextureFont** font;
    uint32_t points;
    FontSource source;
};

// The order matters: the MainFaceTries entry must come before every MainFaceFile entry, which
// would otherwise find no recorded file and fail the whole load.
constexpr FontSlot kFontSlots[] = {
    {&MainFont11, 11, FontSource::MainFaceTries},  {&MainFont13, 13, FontSource::MainFaceFile},
    {&MainFont13Shared, 13, FontSource::MainFaceFile}, {&MainFont9, 9, FontSource::MainFaceFile},
    {&LucidaFont13, 13, FontSource::InterfaceFace}, {&LucidaFont9, 9, FontSource::InterfaceFace},
    {&SecondFont13, 13, FontSource::SecondFaceTries}, {&IconFont16, 16, FontSource::IconFont},
    {&IconFont10, 10, FontSource::IconFont},        {&MainFont17, 17, FontSource::MainFaceFile},
};

// Answers a reference to the one stored path, which CreateSlotFont lets the main face search write
// through.
std::string& MainFaceFile()
{
    static std::string file;
    return file;
}

// The file of the family when fontconfig has that family itself.
std::optional<std::string> FamilyFontFile(const std::string& family)
{
    FcPattern* pattern = FcPatternCreate();
    if (pattern == nullptr) return std::nullopt;
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    // Both substitutions have to be made before FcFontMatch, which expects a completed pattern.
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    // fontconfig answers its nearest font even when the family is missing, so a match alone proves
    // nothing and its family names are compared below.
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    if (match == nullptr) return std::nullopt;

    std::optional<std::string> file;
    bool sameFamily = false;
    FcChar8* value = nullptr;
    // A font can carry several family names; they are tried by index until one equals the request,
    // ignoring case, or the list ends.
    for (int i = 0; !sameFamily && FcPatternGetString(match, FC_FAMILY, i, &value) == FcResultMatch; ++i) {
        sameFamily = FcStrCmpIgnoreCase(value, reinterpret_cast<const FcChar8*>(family.c_str())) == 0;
    }
    if (sameFamily && FcPatternGetString(match, FC_FILE, 0, &value) == FcResultMatch) {
        // Copied into the string because value points into the match, which is destroyed next.
        file = reinterpret_cast<const char*>(value);
    }
    FcPatternDestroy(match);
    return file;
}

std::string IconFontFile()
{
    Text16 name[kPathCapacity];
    Text16Copy(name, kPathCapacity, u"fonts/");
    Text16Append(name, kPathCapacity, kIconFontFile);
    Text16 path[kPathCapacity];
    return FileNameFromText16(ResourcePath(path, name));
}

// A texture font from the file with the view's glyph flags and size; null
// when the file does not load.
FTTextureFont* CreateFont(const std::string& file, uint32_t points)
{
    auto* font = new GlyphSheetFont(file.c_str());
    // FTGL reports a file it cannot open through Error(), so the object exists either way and must
    // be deleted here.
    if (font->Error() != 0) {
        delete font;
        return nullptr;
    }
    font->GlyphLoadFlags(kGlyphLoadFlags);
    // At 72 dpi one point is one pixel, so the size passed is the glyph size in backing pixels.
    font->FaceSize(static_cast<unsigned>(ToBackingPixelsX(static_cast<int32_t>(points))), 72);
    return font;
}

// Tries the candidate families in turn; the file that loads is answered in
// *file.
FTTextureFont* CreateFontFromFamilies(const std::vector<std::string>& families, uint32_t points, std::string* file)
{
    for (const std::string& family : families) {
        const auto candidate = FamilyFontFile(family);
        if (!candidate) continue;
        // A family that is installed but whose file does not load is passed over like a missing
        // one, and the next candidate gets its turn.
        if (FTTextureFont* font = CreateFont(*candidate, points)) {
            if (file != nullptr) *file = *candidate;
            return font;
        }
    }
    return nullptr;
}

FTTextureFont* CreateSlotFont(const FontSlot& slot)
{
    switch (slot.source) {
    case FontSource::MainFaceTries: return CreateFontFromFamilies(FaceFamilyCandidates, slot.points, &MainFaceFile());
    case FontSource::MainFaceFile:
        return MainFaceFile().empty() ? nullptr : CreateFont(MainFaceFile(), slot.points);
    case FontSource::InterfaceFace: return CreateFontFromFamilies({kInterfaceFontFamily}, slot.points, nullptr);
    case FontSource::SecondFaceTries: return CreateFontFromFamilies(FaceFamilyCandidates, slot.points, nullptr);
    case FontSource::IconFont: return CreateFont(IconFontFile(), slot.points);
    }
    return nullptr;
}

// UTF-16 to the code points FTGL takes (wchar_t holds 32 bits here); an
// unpaired surrogate becomes U+FFFD.
std::wstring CodePoints(const Text16* text)
{
    static_assert(sizeof(wchar_t) == 4);
    const std::u16string_view units = Text16View(text);
    std::wstring points;
    points.reserve(units.size());
    for (size_t i = 0; i < units.size(); ++i) {
        const char32_t unit = units[i];
        const bool high = unit >= 0xD800 && unit <= 0xDBFF;
        const bool low = unit >= 0xDC00 && unit <= 0xDFFF;
        if (high && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
            // Each half carries ten bits: D834 DD1E gives 0x10000 + 0xD000 + 0x11E = 0x1D11E.
            points.push_back(static_cast<wchar_t>(0x10000 + ((unit - 0xD800) << 10) + (units[i + 1] - 0xDC00)));
            ++i;
        } else {
            points.push_back(static_cast<wchar_t>(high || low ? 0xFFFD : unit));
        }
    }
    return points;
}

FTSimpleLayout& SharedLayout()
{
    // One layout serves all wrapped text and keeps its last settings, so it should be reached
    // through MultiLineLayout, which sets font, width and spacing each time.
    static FTSimpleLayout layout;
    return layout;
}

// The shared layout set for a box of the given width in backing pixels.
FTSimpleLayout& MultiLineLayout(FTTextureFont* font, float lineLength)
{
    FTSimpleLayout& layout = SharedLayout();
    layout.SetFont(font);
    layout.SetLineLength(lineLength);
    const bool compactHelp = font == MainFont13Shared && view::panesHooks().IsHelpBubbleCompact();
    const float target = ToBackingY(compactHelp ? kCompactHelpLineSpacingTarget : kLineSpacingTarget);
    const float lineHeight = font->LineHeight();
    // Spacing is a factor on the font's own line height and only ever tightens: a height of 20
    // against a target of 17.75 gives 0.8875, while a height of 16 keeps 1.
    layout.SetLineSpacing(lineHeight > target ? target / lineHeight : 1.0f);
    return layout;
}

float BoxWidth(const FTBBox& box) { return box.Upper().Xf() - box.Lower().Xf(); }
float BoxHeight(const FTBBox& box) { return box.Upper().Yf() - box.Lower().Yf(); }

float LineWidth(FTTextureFont* font, const std::wstring& text, size_t length)
{
    return BoxWidth(font->BBox(text.c_str(), static_cast<int>(length)));
}

void SetColour(uint32_t argb)
{
    // The bytes are moved from ARGB to OpenGL's RGBA order, each cast keeping the low eight bits:
    // 0xFFA3BDD0 becomes A3, BD, D0 with alpha FF.
    glColor4ub(static_cast<GLubyte>(argb >> 16), static_cast<GLubyte>(argb >> 8), static_cast<GLubyte>(argb),
               static_cast<GLubyte>(argb >> 24));
}

// Takes its edges in backing pixels and writes the result into rect in view points; left and top
// of rect stay as they were. A single line ignores right and is as high as the face size whatever
// its glyphs, while wrapped text uses the height of its laid-out box.
int32_t MeasureText(FTTextureFont* font, const std::wstring& text, LongRect& rect, int32_t flags, int32_t left,
                    int32_t right, int32_t top)
{
    float width = 0.0f;
    float height = static_cast<float>(font->FaceSize());
    if ((flags & kTextMultiLine) != 0) {
        const FTBBox box = MultiLineLayout(font, static_cast<float>(right - left)).BBox(text.c_str());
        width = BoxWidth(box);
        height = static_cast<float>(static_cast<int32_t>(BoxHeight(box) + 0.5f));
    } else {
        width = BoxWidth(font->BBox(text.c_str()));
    }
    // Rounded up: a rectangle of the measured width holds every character,
    // where drawing keeps only what fits.
    rect.right = static_cast<int32_t>(std::ceil((static_cast<float>(left) + width) / BackingScaleX));
    // Rounded to the nearest point: top 10 and height 13 at a scale of 2 give 11.5, which becomes
    // 12.
    rect.bottom = static_cast<int32_t>((top + height) / BackingScaleY + 0.5f);
    return rect.bottom;
}

// The number of leading characters that fit in the width: the text cut from
// its end; 0 when not even one character fits.
size_t FittingLength(FTTextureFont* font, const std::wstring& text, float width)
{
    // The length counts code points, so shortening by one never splits a surrogate pair.
    size_t length = text.size();
    while (length > 0 && LineWidth(font, text, length) > width) --length;
    return length;
}

// How far a glyph's texels may reach beyond its outline's box, pixels.
constexpr float kGlyphBoxMargin = 4.0f;

// Renders with the origin at the pen (x, y) and y growing upwards, as FTGL
// draws; the text's box is that of the glyphs' outlines from the pen.
template <typename Renderer>
void RenderFlipped(uint32_t argb, int32_t x, int32_t y, const FTBBox& box, Renderer render)
{
    SetColour(argb);
    glPushMatrix();
    // The flip applies to the glyphs before the move, so a glyph point (a, b) lands at (x + a, y -
    // b). Swapping the two calls would mirror the pen's own position as well.
    glTranslatef(static_cast<float>(x), static_cast<float>(y), 0.0f);
    glScalef(1.0f, -1.0f, 1.0f);
    // The box is given in the pen's coordinates set just above, widened on every side by the
    // margin.
    NoteRectDrawnOverFrameBase(box.Lower().Xf() - kGlyphBoxMargin, box.Lower().Yf() - kGlyphBoxMargin,
                               box.Upper().Xf() + kGlyphBoxMargin, box.Upper().Yf() + kGlyphBoxMargin);
    render();
    glPopMatrix();
}

}  // namespace

bool LoadTextureFonts()
{
    // Forgotten first, so that a main face that fails to load cannot leave the path of an earlier
    // load behind.
    MainFaceFile().clear();
    // All slots are emptied before any is filled, so a load that stops early leaves the remaining
    // slots null and not holding old fonts.
    for (const FontSlot& slot : kFontSlots) DeleteFont(*slot.font);
    for (const FontSlot& slot : kFontSlots) {
        *slot.font = CreateSlotFont(slot);
        if (*slot.font == nullptr) return false;
    }
    return true;
}

const std::string& MainFaceFontFile() { return MainFaceFile(); }

void DeleteFont(FTTextureFont*& font)
{
    delete font;
    // The slot is passed by reference and nulled, so a second call deletes nothing and drawing
    // with the slot answers 0.
    font = nullptr;
}

int32_t DrawTextureFontText(FTTextureFont* font, const Text16* text, LongRect& rect, int32_t flags, uint32_t argb)
{
    if (font == nullptr) return 0;
    const int32_t left = ToBackingPixelsX(rect.left);
    const int32_t right = ToBackingPixelsX(rect.right);
    const int32_t top = ToBackingPixelsY(rect.top);
    const int32_t bottom = ToBackingPixelsY(rect.bottom);
    const std::wstring points = CodePoints(text);
    // Measuring comes before the check for an empty rectangle, because single lines are measured
    // with a rectangle of width 0.
    if ((flags & kTextMeasureOnly) != 0) return MeasureText(font, points, rect, flags, left, right, top);

    if (rect.right <= rect.left) return rect.right;
    if (points.empty()) return 0;
    const auto faceSize = static_cast<int32_t>(font->FaceSize());
    const int32_t baseline = top + faceSize;

    // Keeps the caller's texture state from being changed by the glyph textures. The current
    // colour is not part of it and stays set after drawing.
    glPushAttrib(GL_TEXTURE_BIT);
    // Wrapped text starts at the top left; the alignment flags are not looked at and nothing is
    // cut at the bottom edge.
    if ((flags & kTextMultiLine) != 0) {
        FTSimpleLayout& layout = MultiLineLayout(font, static_cast<float>(right - left));
        RenderFlipped(argb, left, baseline, layout.BBox(points.c_str()),
                      [&] { layout.Render(points.c_str(), -1, FTPoint(), FTGL::RENDER_ALL); });
    } else if (const size_t length = FittingLength(font, points, static_cast<float>(right - left)); length > 0) {
        const auto width = static_cast<int32_t>(LineWidth(font, points, length) + 0.5f);
        int32_t x = (flags & kTextRightAligned) != 0 ? right - width : left;
        // Centring overrides right alignment when both are set. With edges 10 and 110 and a width
        // of 40 the text starts at 40, leaving 30 on either side.
        if ((flags & kTextCentred) != 0) x = static_cast<int32_t>((right + left - width) * 0.5f + 0.5f);
        const float descender = font->Descender();
        int32_t y = baseline;
        if ((flags & kTextMiddle) != 0) {
            // The descender is negative and lifts the baseline. For top 0, bottom 30, face size 13
            // and descender -3 this is 21.5 - 3 + 0.5 = 19.
            y = static_cast<int32_t>((top + bottom + faceSize) * 0.5f + descender + 0.5f);
        } else if ((flags & kTextBottom) != 0) {
            // Lifts the baseline off the bottom edge by the descender's depth, so that letters
            // reaching below it still fit.
            y = static_cast<int32_t>(descender + bottom);
        }
        // y grows downwards here: text is set one pixel lower and the large icon font one pixel
        // higher. IconFont10 moves with the text fonts.
        const int32_t pen = font == IconFont16 ? y - 1 : y + 1;
        RenderFlipped(argb, x, pen, font->BBox(points.c_str(), static_cast<int>(length)), [&] {
            font->Render(points.c_str(), static_cast<int>(length), FTPoint(), FTPoint(), FTGL::RENDER_ALL);
        });
    }
    glPopAttrib();
    return 0;
}
