/*
 * Draws the loop-marker overlay in three passes over one shared snapshot. Layer 0 builds the
 * snapshot for the span between the main view's left and right edges and batches its rectangles;
 * any other layer draws the delete handles, and the text pass draws the labels. Layer 0 has to run
 * first in a frame, because the later passes draw whatever snapshot was taken last.
 */
#include "view/bar_grid_overlay.h"

#include <array>

#include "document/loop_markers.h"
#include "platform/text_format.h"
#include "view/interaction_hooks.h"
#include "view/interface_textures.h"
#include "view/png_texture.h"
#include "view/quad_batch.h"
#include "view/texture_fonts.h"

namespace {

LoopMarkerOverlay& TakenOverlay()
{
    static LoopMarkerOverlay overlay;
    return overlay;
}

void DrawDeleteHandles()
{
    for (const OverlayHandle& handle : TakenOverlay().handles) {
        const LongRect& r = handle.rect;
        DrawTexturedQuad(InterfaceTextures[handle.pressed ? kDeleteOnImage : kDeleteImage], handle.opacity, false, 255,
                         255, 255, static_cast<float>(r.left), static_cast<float>(r.top),
                         static_cast<float>(r.right - r.left), static_cast<float>(r.bottom - r.top));
    }
}

}  // namespace

void DrawBarGridOverlay(int32_t& count, int32_t layer)
{
    if (layer != 0) {
        DrawDeleteHandles();
        return;
    }
    const LongRect view = view::interactionHooks().GetMainViewRect();
    TakenOverlay() = BuildLoopMarkerOverlay(view.left, view.right);
    for (const OverlayRect& row : TakenOverlay().rows) BatchViewRect(count, row.rect, row.argb);
    for (const OverlayRect& box : TakenOverlay().boxes) BatchViewRect(count, box.rect, box.argb);
}

void DrawBarGridOverlayText()
{
    for (const OverlayLabel& label : TakenOverlay().labels) {
        std::array<Text16, 16> text{};
        if (label.tagLabel) {
            // Lanes count from 0 but are shown from 1, so lane 0 reads "1".
            fb_swprintf(text.data(), text.size(), u"%d", MarkerLane(label.tagBits) + 1);
        } else {
            // The array starts zeroed, so the single letter is already terminated.
            text[0] = label.reference == 0 ? u'A' : u'B';
        }
        LongRect rect = label.rect;
        DrawTextureFontText(label.large ? MainFont17 : MainFont13Shared, text.data(), rect, kTextCentred | kTextMiddle,
                            label.argb);
    }
}

void ForgetBarGridOverlay() { TakenOverlay() = LoopMarkerOverlay{}; }
