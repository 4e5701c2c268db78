/*
 * Turns the pointer images into one table of cursor handles and empties that table again. A load
 * first releases what the table holds, then decodes each listed file, premultiplies its pixels and
 * stores the resulting cursor under the file's slot; the two system cursors go in last. A file
 * that fails to decode costs only its own slot.
 */
#include "view/view_cursors.h"

#include <optional>
#include <vector>

#include "platform/folders.h"
#include "view/png_texture.h"

CursorHandle ViewCursors[kViewCursorSlotCount] = {};

namespace {

// Cursor images are small; anything larger is not a cursor.
constexpr uint32_t kLargestCursorSide = 256;

struct CursorImageFile {
    ViewCursorSlot slot;
    const Text16* name;
    float hotSpotX;
    float hotSpotY;
};

// Each row names its slot, so the rows need not follow the enum's order. The two system cursors
// have no row.
constexpr CursorImageFile kCursorImages[] = {
    {kDetailCursorSlot, u"ptr_snbdetail.png", 4, 24},
    {kSplitCursorSlot, u"ptr_snbsplit.png", 3, 25},
    {kSideArrowsCursorSlot, u"ptr_snbsidearrows.png", 15, 15},
    {kSelectCursorSlot, u"ptr_snbselect.png", 7, 3},
    {kWestEastCursorSlot, u"ptr_snbosxwearrows.png", 15, 15},
    {kNorthSouthCursorSlot, u"ptr_snbosxnsarrows.png", 15, 15},
    {kNorthWestSouthEastCursorSlot, u"ptr_snbosxnwsearrows.png", 15, 15},
    {kSouthWestNorthEastCursorSlot, u"ptr_snbosxswnearrows.png", 15, 15},
    {kAdjustCursorSlot, u"ptr_adjust_osx.png", 16, 1},
    {kRipScriptCursorSlot, u"ptr_ripscript_osx.png", 12, 1},
};

// Adding 127 rounds to nearest: colour 150 at alpha 200 gives 30127 / 255 = 118, where plain
// division would give 117.
uint32_t Premultiplied(uint32_t colour, uint32_t alpha) { return (colour * alpha + 127) / 255; }

// The image's pixels as premultiplied 0xAARRGGBB, rows from the top.
std::vector<uint32_t> PremultipliedArgb(const DecodedPng& image)
{
    std::vector<uint32_t> argb(size_t{image.width} * image.height);
    const uint8_t* source = image.pixels.data();
    for (uint32_t& pixel : argb) {
        // An image without a fourth channel counts as opaque.
        const uint32_t alpha = image.channels == 4 ? source[3] : 255;
        pixel = alpha << 24 | Premultiplied(source[0], alpha) << 16 | Premultiplied(source[1], alpha) << 8 |
                Premultiplied(source[2], alpha);
        source += image.channels;
    }
    return argb;
}

CursorHandle CursorFromFile(const CursorImageFile& file)
{
    Text16 name[kPathCapacity];
    Text16Copy(name, kPathCapacity, u"cursors/");
    Text16Append(name, kPathCapacity, file.name);
    Text16 path[kPathCapacity];
    const auto image = DecodePngFile(ResourcePath(path, name), kLargestCursorSide, PngRowOrder::TopDown);
    if (!image) return kNoCursor;
    // The cursor image only points at these pixels, so they must outlive the CursorFromImage call.
    const std::vector<uint32_t> pixels = PremultipliedArgb(*image);
    const CursorImage cursorImage{static_cast<int32_t>(image->width), static_cast<int32_t>(image->height),
                                  pixels.data()};
    return CursorFromImage(cursorImage, file.hotSpotX, file.hotSpotY);
}

}  // namespace

bool LoadCursorImages()
{
    ReleaseCursorImages();
    for (const CursorImageFile& file : kCursorImages) ViewCursors[file.slot] = CursorFromFile(file);
    ViewCursors[kPointingHandCursorSlot] = kPointingHandCursor;
    ViewCursors[kIBeamCursorSlot] = kIBeamCursor;
    return true;
}

void ReleaseCursorImages()
{
    for (CursorHandle& cursor : ViewCursors) {
        ReleaseCursor(cursor);
        // Emptying the slot keeps a second release from handing the same cursor back twice.
        cursor = kNoCursor;
    }
}
