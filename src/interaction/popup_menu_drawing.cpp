/*
 * Draws the open menu in two passes: the panel, separators and highlight go through the quad
 * batch, then the texts and check marks are drawn on top. One alpha, taken from the time since the
 * menu opened, scales all the colours, so the menu fades in as a whole. Positions and flags are
 * only read here, so the menu must already be laid out and placed.
 */
#include "interaction/popup_menu_drawing.h"

#include "interaction/popup_menus.h"
#include "interaction/view_menu_drawing.h"
#include "view/quad_batch.h"
#include "view/texture_fonts.h"
#include "view/view_clock.h"

namespace {

constexpr int32_t kFadeCs = 20;
constexpr float kHighlightShare = 0.85f;
constexpr int32_t kHighlightWidening = 3;

constexpr uint32_t kPanelColour = 0x181C22;
constexpr uint32_t kHighlightColour = 0x3C6EA0;
constexpr uint32_t kSeparatorColour = 0xFFFFFF;
constexpr uint32_t kEnabledTextColour = 0xFFFFFF;
constexpr uint32_t kDisabledTextColour = 0x7F7F7F;

constexpr Text16 kCheckGlyph[] = u"\uF00C";

const PopupMenuItem& OpenItem(int32_t item) { return PopupMenus[PopupState.menu].items[static_cast<size_t>(item)]; }

void DrawItemText(int32_t item, bool checkColumn, int32_t alpha)
{
    const PopupMenuItem& record = OpenItem(item);
    LongRect rect = PopupItemRect(item);
    // Both check bits are compared: an unmarked check item holds 1 and gets no glyph, yet its text
    // still moves right by the column, keeping the menu's texts aligned.
    if ((record.flags & kPopupItemCheckBits) == kPopupItemChecked) {
        LongRect mark{rect.top, rect.left, rect.bottom, rect.left + kPopupCheckColumnWidth};
        MenuDrawText(IconFont16, kCheckGlyph, mark, kTextCentred | kTextMiddle, WithAlpha(kEnabledTextColour, alpha));
    }
    if (checkColumn) rect.left += kPopupCheckColumnWidth;
    const bool disabled = (record.flags & kPopupItemDisabled) != 0;
    MenuDrawText(SecondFont13, record.text, rect, kTextMiddle,
                 WithAlpha(disabled ? kDisabledTextColour : kEnabledTextColour, alpha));
}

}  // namespace

int32_t PopupMenuAlpha(int32_t nowCs)
{
    const int32_t elapsed = ClockElapsed(nowCs, PopupState.openedCs);
    // Integer division rounds down: 5/100 s after opening gives 255 * 5 / 20 = 63, and a frame at
    // elapsed 0 is fully transparent.
    return elapsed < kFadeCs ? 255 * elapsed / kFadeCs : 255;
}

void AppendPopupMenuQuads(int32_t& count, int32_t alpha)
{
    BatchViewRect(count, PopupState.rect, WithAlpha(kPanelColour, alpha));
    for (int32_t i = 0; i < PopupItemCount(PopupState.menu); ++i) {
        if ((OpenItem(i).flags & kPopupItemSeparator) == 0) continue;
        const LongRect rect = PopupItemRect(i);
        const auto middle = static_cast<float>((rect.top + rect.bottom) / 2);
        BatchLine(count, WithAlpha(kSeparatorColour, alpha / 4), WithAlpha(kSeparatorColour, alpha / 4),
                  static_cast<float>(rect.left), middle, static_cast<float>(rect.right), middle);
    }
    const int32_t hovered = PopupState.hovered;
    // The test for -1 must come before the lookup, which uses hovered as an index. The flags are
    // tested again because an item can be disabled after the pointer reached it.
    if (hovered < 0 || (OpenItem(hovered).flags & (kPopupItemDisabled | kPopupItemSeparator)) != 0) return;
    LongRect highlight = PopupItemRect(hovered);
    highlight.left -= kHighlightWidening;
    highlight.right += kHighlightWidening;
    BatchViewRect(count, highlight,
                  WithAlpha(kHighlightColour, static_cast<int32_t>(static_cast<float>(alpha) * kHighlightShare)));
}

void DrawPopupMenu()
{
    if (!IsPopupMenuOpen()) return;
    const int32_t alpha = PopupMenuAlpha(ViewClockCentiseconds());
    int32_t count = 0;
    AppendPopupMenuQuads(count, alpha);
    // When the upload fails only the quads are skipped; the texts below are still drawn.
    if (UploadQuadBatch(count)) DrawQuadBatch(count);
    const bool checkColumn = PopupMenuHasCheckItem(PopupState.menu);
    for (int32_t i = 0; i < PopupItemCount(PopupState.menu); ++i) {
        if ((OpenItem(i).flags & kPopupItemSeparator) == 0) DrawItemText(i, checkColumn, alpha);
    }
}
