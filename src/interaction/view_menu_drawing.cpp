/*
 * Draws the in-view menus from the state held in ViewMenu and the rectangles computed by the menu
 * layout. DrawMenuBar runs once per layer: the button backgrounds go into the frame's quad batch,
 * and the icons and titles are drawn in the other pass. DrawOpenMenus then handles each open panel
 * in turn, putting its quads on screen before its texts. Growth, delays and fades are worked out
 * from the clock and a stored start time, so no frame counter is kept; panel opening is timed in
 * 1/100 s, hovering in milliseconds.
 */
#include "interaction/view_menu_drawing.h"

#include <algorithm>

#include "interaction/scripteditor_hooks.h"
#include "interaction/scripting_hooks.h"
#include "interaction/view_menu_layout.h"
#include "view/frame_pacing.h"
#include "view/interface_textures.h"
#include "view/png_texture.h"
#include "view/quad_batch.h"
#include "view/text_fitting.h"
#include "view/texture_fonts.h"
#include "view/view_clock.h"

MenuTextDrawer MenuDrawText = DrawTextureFontText;

namespace {

constexpr int32_t kPanelGrowCs = 10;
constexpr int32_t kButtonLabelShowMs = 90;
constexpr int32_t kButtonLabelDrawMs = 200;
constexpr int32_t kBubbleDelayMs = 500;
constexpr int32_t kBubbleFadeMs = 100;
// The width the bubble's texts wrap to and the room around them.
constexpr int32_t kBubbleTextWidth = 320;
constexpr int32_t kBubbleSideInset = 10;
constexpr int32_t kBubbleEndInset = 8;
constexpr int32_t kBubbleTextGap = 2;

// Colours of six digits have no alpha and must go through WithAlpha; those of eight digits carry
// it in the top byte and go to the batch as they are.
constexpr uint32_t kButtonColour = 0x2A3038;
constexpr uint32_t kButtonHoverColour = 0x3C5A78;
constexpr uint32_t kPanelColour = 0xF0181C22;
constexpr uint32_t kPanelEdgeColour = 0xFF3C4450;
constexpr uint32_t kHighlightColour = 0x3C6EA0;
constexpr uint32_t kSeparatorColour = 0x40FFFFFF;
constexpr uint32_t kWhite = 0xFFFFFF;
constexpr uint32_t kRunningGreen = 0x50D060;
constexpr uint32_t kDisabledGrey = 0x808080;
constexpr uint32_t kHoveredColumnOrange = 0xFF7E00;
constexpr uint32_t kBubbleTitleColour = 0xA3BDD0;
constexpr uint32_t kBubbleTextColour = 0x5C63A6;

// These are private-use characters, which show as symbols only in an icon font; drawn with a text
// font they would not give the intended shapes.
constexpr Text16 kCheckGlyph[] = u"\uF00C";
constexpr Text16 kFolderArrowGlyph[] = u"\uF054";
constexpr Text16 kEditGlyph[] = u"\uF044";

// The two glyphs of an Effects item's icon columns: the effect, then its
// opposite.
struct GlyphPair {
    const Text16* effect;
    const Text16* opposite;
};

GlyphPair EffectGlyphs(int32_t command)
{
    switch (command) {
    case 51: case 52: case 53: return {u"\uF058", u"\uF057"};
    case 57: return {u"\uF138", u"\uF137"};
    case 59: case 60: case 62: return {u"\uF055", u"\uF056"};
    // Effects not listed above share this pair, so the function never returns null.
    default: return {u"\uF139", u"\uF13A"};
    }
}

// The glyph of icon column c (1 the rightmost) of an item; null for none.
const Text16* IconColumnGlyph(const ViewMenu& menu, const ViewMenuItem& item, int32_t column)
{
    if (menu.kind == kEffectsMenu) {
        const GlyphPair pair = EffectGlyphs(item.command);
        return column == 1 ? pair.effect : pair.opposite;
    }
    // Only items from kFirstRipScriptCommand upwards get the edit glyph; the fixed commands below
    // that number have no icon column.
    if (menu.kind == kRipScriptsMenu && column == 1 && item.command >= kFirstRipScriptCommand) return kEditGlyph;
    return nullptr;
}

// The rectangle is taken by value because the drawer wants a reference it may modify. Callers can
// thus pass temporaries, and use one rectangle for several texts.
void DrawText(FTTextureFont* font, const Text16* text, LongRect rect, int32_t flags, uint32_t argb)
{
    MenuDrawText(font, text, rect, flags, argb);
}

void DrawIcon(GLuint texture, int32_t alpha, float x, float y, float size)
{
    DrawTexturedQuad(texture, alpha, false, 255, 255, 255, x, y, size, size);
}

int32_t PanelOpenCs(const ViewMenu& menu, int32_t nowCs) { return ClockElapsed(nowCs, menu.openTimeCs); }

void AppendButtonQuads(int32_t& count, const ViewMenu& menu, bool dimmed)
{
    const int32_t alpha = dimmed ? 128 : 255;
    // A dimmed button never lights up, even under the pointer or with its menu open.
    const bool active = !dimmed && (menu.hoverPart != 0 || menu.IsOpen());
    if (menu.style != kMenuButtonSplit) {
        BatchViewRect(count, menu.button, WithAlpha(active ? kButtonHoverColour : kButtonColour, alpha));
        return;
    }
    LongRect main = menu.button;
    // Both parts share the edge at main.right, so they cover the button without a gap or an
    // overlap.
    main.right -= kMenuArrowPartWidth;
    LongRect arrow = menu.button;
    arrow.left = main.right;
    const bool mainLit = active && menu.hoverPart == kButtonMainPart;
    // An open menu keeps the arrow part lit wherever the pointer is; the main part lights only
    // while hovered itself.
    const bool arrowLit = active && (menu.hoverPart == kButtonArrowPart || menu.IsOpen());
    BatchViewRect(count, main, WithAlpha(mainLit ? kButtonHoverColour : kButtonColour, alpha));
    BatchViewRect(count, arrow, WithAlpha(arrowLit ? kButtonHoverColour : kButtonColour, alpha));
    // The dividing line stops 6 short of the top and bottom and has a quarter of the button's
    // alpha: 63 on a normal button, 32 on a dimmed one.
    BatchLine(count, WithAlpha(kWhite, alpha / 4), WithAlpha(kWhite, alpha / 4), static_cast<float>(main.right),
              static_cast<float>(main.top + 6), static_cast<float>(main.right), static_cast<float>(main.bottom - 6));
}

void DrawButtonLabel(ViewMenu& menu, int32_t nowMs)
{
    if (menu.style != kMenuButtonSplit || menu.hoverPart == 0) return;
    const int32_t held = ClockElapsed(nowMs, menu.hoverStartMs);
    // The flag goes up after 90 ms of hovering, but the label waits for 200 ms: at 150 ms the flag
    // is set and nothing is drawn yet.
    if (held > kButtonLabelShowMs) menu.labelShown = true;
    if (!menu.labelShown || held < kButtonLabelDrawMs) return;
    // LongRect is filled in the order top, left, bottom, right. The label is a strip 24 high, 4
    // below the button and as wide as it.
    const LongRect label{menu.button.bottom + 4, menu.button.left, menu.button.bottom + 28, menu.button.right};
    DrawTexturedQuad(InterfaceTextures[kTooltipImage], 230, false, 255, 255, 255, static_cast<float>(label.left),
                     static_cast<float>(label.top), static_cast<float>(label.right - label.left),
                     static_cast<float>(label.bottom - label.top));
    // Entry 0 names the menu. The label is needed because the button itself shows the title of the
    // selected item once there is one.
    DrawText(MainFont13Shared, menu.items[0].title, label, kTextCentred | kTextMiddle, WithAlpha(kWhite, 255));
}

void DrawButtonContent(ViewMenu& menu, bool dimmed, int32_t nowMs)
{
    const int32_t alpha = dimmed ? 128 : 255;
    const bool active = !dimmed && (menu.hoverPart != 0 || menu.IsOpen());
    // Index 0 is the title entry, so a selection of 0 counts as none and the button falls back to
    // the menu's title.
    const bool hasSelection = menu.selected > 0 && menu.selected < menu.count;
    if (menu.showsSelectedIcon && hasSelection) {
        DrawIcon(MenuItemIcon(menu, menu.selected, false), alpha, static_cast<float>(menu.button.left + 12),
                 static_cast<float>(menu.button.top + 4), 27.0f);
    }
    const Text16* title = menu.items[hasSelection ? menu.selected : 0].title;
    DrawText(MainFont13Shared, title, ButtonContentRect(menu), kTextMiddle, WithAlpha(kWhite, alpha));
    const GLuint arrow = InterfaceTextures[active ? kMenuArrowOnImage : kMenuArrowImage];
    // On a split button the arrow starts 11 inside the arrow part; otherwise it starts 14 from the
    // right edge and, being 12 wide, leaves 2 free.
    const int32_t arrowLeft = menu.button.right - (menu.style == kMenuButtonSplit ? kMenuArrowPartWidth - 11 : 14);
    DrawIcon(arrow, alpha, static_cast<float>(arrowLeft), static_cast<float>(menu.button.top + 12), 12.0f);
    // The glyphs need no null check here: the test lets in only the Effects menu, for which
    // IconColumnGlyph always finds one.
    if (active && hasSelection && menu.kind == kEffectsMenu && menu.hoverPart == kButtonMainPart) {
        for (int32_t c = 1; c <= menu.iconColumns; ++c) {
            const uint32_t colour = c == menu.hoveredSubButton ? kHoveredColumnOrange : kWhite;
            const Text16* glyph = IconColumnGlyph(menu, menu.items[menu.selected], c);
            DrawText(IconFont10, glyph, ButtonSubButtonRect(menu, c), kTextCentred | kTextMiddle,
                     WithAlpha(colour, alpha));
        }
    }
    if (!dimmed) DrawButtonLabel(menu, nowMs);
}

void DrawItemText(const ViewMenu& menu, int32_t index, const LongRect& rect, bool anyCheck, bool anyIcon)
{
    const ViewMenuItem& item = menu.items[index];
    FTTextureFont* font = menu.scale < 0.5f ? LucidaFont9 : LucidaFont13;
    int32_t x = rect.left;
    // The room is reserved on every row as soon as one item of the menu needs it, so that the
    // titles line up. With both checks and icons, each title starts 52 from the row's left edge.
    if (anyCheck) {
        if ((item.flags & kMenuItemChecked) != 0) {
            DrawText(IconFont10, kCheckGlyph, {rect.top, x, rect.bottom, x + 26}, kTextCentred | kTextMiddle,
                     WithAlpha(kWhite, 255));
        }
        x += 26;
    }
    if (anyIcon) {
        DrawIcon(MenuItemIcon(menu, index, false), 255, static_cast<float>(x), static_cast<float>(rect.top + 2),
                 22.0f);
        x += 26;
    }
    const int32_t textRight = ItemTextRight(menu, index, rect);
    uint32_t colour = kWhite;
    // Disabled wins over running, and the script hook is asked only about commands in the
    // RipScript range.
    if ((item.flags & kMenuItemDisabled) != 0) {
        colour = kDisabledGrey;
    } else if (item.command >= kFirstRipScriptCommand &&
               interaction::scriptingHooks().IsRipScriptCommandRunning(item.command)) {
        colour = kRunningGreen;
    }
    const LongRect titleRect{rect.top, x, rect.bottom, textRight};
    DrawText(font, item.title, titleRect, kTextMiddle, WithAlpha(colour, 255));
    // Bold is made by drawing the title a second time, shifted right by 1, so no bold font is
    // needed.
    if ((item.flags & kMenuItemBold) != 0) {
        DrawText(font, item.title, {rect.top, x + 1, rect.bottom, textRight + 1}, kTextMiddle, WithAlpha(colour, 255));
    }
    // The shortcut uses the title's box but is aligned to its right edge, where ItemTextRight ends
    // the text.
    if (item.shortcut[0] != 0) {
        DrawText(font, item.shortcut, titleRect, kTextRightAligned | kTextMiddle, WithAlpha(kDisabledGrey, 255));
    }
}

void DrawItemColumns(const ViewMenu& menu, int32_t index, const LongRect& rect)
{
    const ViewMenuItem& item = menu.items[index];
    // A folder's arrow takes the place of the rightmost icon column, and the return keeps the icon
    // glyphs off that row.
    if (item.submenu != nullptr) {
        const LongRect arrow{rect.top, rect.right - kIconColumnWidth, rect.bottom, rect.right};
        DrawText(IconFont10, kFolderArrowGlyph, arrow, kTextCentred | kTextMiddle, WithAlpha(kWhite, 255));
        return;
    }
    if (index != menu.hovered) return;
    for (int32_t c = 1; c <= menu.iconColumns; ++c) {
        const Text16* glyph = IconColumnGlyph(menu, item, c);
        // A menu may have more columns than an item has glyphs; such a column stays blank.
        if (glyph == nullptr) continue;
        const uint32_t colour = c == menu.hoveredColumn ? kHoveredColumnOrange : kWhite;
        DrawText(IconFont16, glyph, IconColumnRect(menu, index, c), kTextCentred | kTextMiddle, WithAlpha(colour, 255));
    }
}

struct TextExtent {
    int32_t width = 0;
    int32_t height = 0;
};

// A bubble text wrapped to the bubble's width; none for an empty text.
TextExtent BubbleTextExtent(const Text16* text)
{
    TextExtent extent;
    // An empty text keeps the zero extent, so it adds neither width nor height to the bubble.
    if (text[0] != 0) MeasureText(MainFont13Shared, text, &extent.width, &extent.height, kBubbleTextWidth, false);
    return extent;
}

void DrawInfoBubble(const ViewMenu& menu, int32_t nowMs)
{
    if (menu.kind != kRipScriptsMenu || menu.hovered <= 0) return;
    const int32_t held = ClockElapsed(nowMs, menu.hoverStartMs);
    if (held <= kBubbleDelayMs) return;
    // Both buffers start zeroed, so a text the hook does not write reads as empty.
    Text16 title[interaction::kTooltipTitleCapacity] = {};
    Text16 text[interaction::kTooltipTextCapacity] = {};
    const int32_t command = menu.items[menu.hovered].command;
    if (!interaction::scripteditorHooks().RipScriptTooltip(command, title, text, menu.hoveredColumn)) return;
    // Both texts wrap and the bubble grows to hold them: a long description
    // is shown whole.
    const TextExtent titleExtent = BubbleTextExtent(title);
    const TextExtent textExtent = BubbleTextExtent(text);
    // The fade starts when the delay ends: 550 ms of hovering give 50 * 255 / 100 = 127, and from
    // 600 ms on the result is held at 255.
    const int32_t alpha = std::min(255, (held - kBubbleDelayMs) * 255 / kBubbleFadeMs);
    const int32_t left = menu.panel.right + 4;
    const int32_t textLeft = left + kBubbleSideInset;
    const int32_t textRight = textLeft + std::max(titleExtent.width, textExtent.width);
    // The inset is taken off again for the bubble's top, which therefore lines up with the top of
    // the hovered row.
    const int32_t titleTop = MenuItemRect(menu, menu.hovered).top + kBubbleEndInset;
    const LongRect titleBox{titleTop, textLeft, titleTop + titleExtent.height, textRight};
    // The gap is added only when there is a second text. A title 16 high with a text 48 high gives
    // 8 + 16 + 2 + 48 + 8 = 82; the title alone gives 32.
    const int32_t textTop = titleBox.bottom + (text[0] != 0 ? kBubbleTextGap : 0);
    const LongRect textBox{textTop, textLeft, textTop + textExtent.height, textRight};
    const LongRect bubble{titleBox.top - kBubbleEndInset, left, textBox.bottom + kBubbleEndInset,
                          textRight + kBubbleSideInset};
    DrawTexturedQuad(InterfaceTextures[kTooltipImage], alpha, false, 255, 255, 255, static_cast<float>(bubble.left),
                     static_cast<float>(bubble.top), static_cast<float>(bubble.right - bubble.left),
                     static_cast<float>(bubble.bottom - bubble.top));
    DrawText(MainFont13Shared, title, titleBox, kTextMultiLine, WithAlpha(kBubbleTitleColour, alpha));
    if (text[0] != 0) DrawText(MainFont13Shared, text, textBox, kTextMultiLine, WithAlpha(kBubbleTextColour, alpha));
}

}  // namespace

GLuint MenuItemIcon(const ViewMenu& menu, int32_t item, bool alternate)
{
    const int32_t image = MenuItemIconImage(menu.items[item].command, alternate);
    // A command without an image has a negative index, which must not reach the array.
    return image < 0 ? 0 : InterfaceTextures[image];
}

void DrawMenuBar(int32_t layer, int32_t& count, bool busyOrPlaying)
{
    // The clock is read once, so that all buttons of a pass are judged at the same moment.
    const int32_t nowMs = ViewClockMilliseconds();
    for (ViewMenu& menu : ViewMenus) {
        const bool dimmed = busyOrPlaying || !menu.buttonEnabled;
        // Only this layer changes count; in the other pass the caller's value is left alone.
        if (layer == 0) {
            AppendButtonQuads(count, menu, dimmed);
        } else {
            DrawButtonContent(menu, dimmed, nowMs);
        }
    }
    if (IsAnyMenuOpen(true)) LastUserActivityMs = nowMs;
}

void AppendOpenMenuQuads(int32_t& count, const ViewMenu& menu, int32_t nowCs)
{
    const int32_t openCs = PanelOpenCs(menu, nowCs);
    const int32_t fullHeight = menu.panel.bottom - menu.panel.top;
    LongRect panel = menu.panel;
    // The bottom edge moves in proportion to the time open: a panel 200 high is drawn 200 * 4 / 10
    // = 80 high after 4/100 s. The menu's own rectangle stays at full size, as only the copy is
    // cut.
    if (openCs < kPanelGrowCs) panel.bottom = panel.top + fullHeight * openCs / kPanelGrowCs;
    BatchViewRect(count, panel, kPanelColour);
    BatchLine(count, kPanelEdgeColour, kPanelEdgeColour, static_cast<float>(panel.left),
              static_cast<float>(panel.top), static_cast<float>(panel.right), static_cast<float>(panel.top));
    // The rows are placed for the full panel and would stick out below a partly grown one, so they
    // wait until the growth is over.
    if (openCs < kPanelGrowCs) return;
    // Item 0 is the title, which has no row in the panel.
    for (int32_t i = 1; i < menu.count; ++i) {
        const ViewMenuItem& item = menu.items[i];
        const LongRect rect = MenuItemRect(menu, i);
        if (item.command == kMenuSeparator) {
            const float middle = static_cast<float>((rect.top + rect.bottom) / 2);
            BatchLine(count, kSeparatorColour, kSeparatorColour, static_cast<float>(rect.left), middle,
                      static_cast<float>(rect.right), middle);
        } else if (i == menu.hovered) {
            BatchViewRect(count, rect, WithAlpha(kHighlightColour, 216));
        } else if ((item.flags & kMenuItemBold) != 0) {
            // A bold item is marked at half the strength of the hover bar, and the hover bar
            // replaces this mark instead of adding to it.
            BatchViewRect(count, rect, WithAlpha(kHighlightColour, 108));
        }
    }
}

void DrawOpenMenu(const ViewMenu& menu)
{
    // The same time serves the quads and the check below, so the highlight bars and the texts
    // appear in the same frame.
    const int32_t nowCs = ViewClockCentiseconds();
    // Each panel counts its quads from 0 and draws them before its texts, so a panel drawn later
    // covers an earlier one completely, texts included.
    int32_t count = 0;
    AppendOpenMenuQuads(count, menu, nowCs);
    if (UploadQuadBatch(count)) DrawQuadBatch(count);
    if (PanelOpenCs(menu, nowCs) < kPanelGrowCs) return;
    // Both answers are worked out once over the whole menu, because each row needs them to place
    // its title.
    const bool anyCheck = MenuHasCheckColumn(menu, menu.count);
    const bool anyIcon = MenuHasIcons(menu, menu.count);
    for (int32_t i = 1; i < menu.count; ++i) {
        if (menu.items[i].command == kMenuSeparator) continue;
        const LongRect rect = MenuItemRect(menu, i);
        DrawItemText(menu, i, rect, anyCheck, anyIcon);
        DrawItemColumns(menu, i, rect);
    }
    DrawInfoBubble(menu, ViewClockMilliseconds());
}

void DrawOpenMenus()
{
    for (const ViewMenu& menu : ViewMenus) {
        if (menu.IsOpen()) DrawOpenMenu(menu);
    }
    // The submenu comes last so that it lies over the menu it was opened from.
    if (OpenSubmenuMenu != nullptr && OpenSubmenuMenu->IsOpen()) DrawOpenMenu(*OpenSubmenuMenu);
}
