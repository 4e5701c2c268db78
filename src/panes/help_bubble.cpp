/*
 * Lays out, places and draws the interactive help bubble and handles presses on its close button.
 * LayoutHelpBubble stores the base rectangles, which need the keyboard strip and play button to be
 * laid out first. PlaceHelpBubble derives from them a copy that keeps clear of the menus; drawing,
 * text and hit test go through that copy, so a press lands on what is seen. HelpBubbleMouseDown
 * records in HelpPointer what was hit, and the release and the close button's image read it.
 */
#include "panes/help_bubble.h"

#include <algorithm>

#include "audio/engine_activity.h"
#include "interaction/hover_pass.h"
#include "interaction/pointer_hit.h"
#include "interaction/view_layout.h"
#include "interaction/view_menu_layout.h"
#include "interaction/view_menus.h"
#include "panes/interactive_help.h"
#include "panes/mix_timeline.h"
#include "panes/pane_settings.h"
#include "view/frame_layout.h"
#include "view/interface_textures.h"
#include "view/keyboard_strip.h"
#include "view/png_texture.h"
#include "view/quad_batch.h"
#include "view/texture_fonts.h"

namespace {

constexpr int32_t kBubbleGap = 12;        // from the keyboard strip and the play button
constexpr int32_t kMenuClearance = 4;     // below the menu bar and the open menus
constexpr int32_t kStatusClearance = 4;   // above the status area
constexpr int32_t kCloseButtonInset = 4;  // from the bubble's top right corner
constexpr int32_t kTextInset = 8;
constexpr int32_t kCloseOnAlpha = 216;
constexpr int32_t kCloseAlpha = 127;

void Offset(LongRect& rect, int32_t dy)
{
  rect.top += dy;
  rect.bottom += dy;
}

}  // namespace

HelpPointerRecord HelpPointer;
LongRect HelpBubbleRect;
LongRect HelpCloseButtonRect;

HelpBubblePlace PlaceHelpBubble()
{
  // Works on copies, so the stored layout is untouched and the bubble returns to its place once a
  // menu closes.
  HelpBubblePlace place{HelpBubbleRect, HelpCloseButtonRect, false};
  int32_t lowestTop = MenuLayout.menuBar.bottom + kMenuClearance;
  for (const ViewMenu& menu : ViewMenus) {
    if (menu.IsOpen()) lowestTop = std::max(lowestTop, menu.panel.bottom + kMenuClearance);
  }
  if (place.bubble.top < lowestTop) {
    // Bubble and button move by the same amount: with a top at 180 and a menu ending at 200, the
    // lowest top is 204 and both go down 24. Trimming the bottom alone does not set moved.
    const int32_t shift = lowestTop - place.bubble.top;
    Offset(place.bubble, shift);
    Offset(place.closeButton, shift);
    place.moved = true;
  }
  // Never upside down, however little room the status area leaves.
  place.bubble.bottom =
      std::max(place.bubble.top, std::min(place.bubble.bottom, MenuLayout.statusArea.top - kStatusClearance));
  return place;
}

bool IsHelpOn() { return InteractiveHelpOn != 0; }

void ToggleInteractiveHelp()
{
  InteractiveHelpOn = IsHelpOn() ? 0 : 1;
  // Drops an old hit on the close button, which a later release would otherwise act on.
  ResetHelpBubbleMouse();
}

bool IsHelpBubbleVisible()
{
  // These conditions hide the bubble without clearing InteractiveHelpOn, so it comes back by
  // itself when they end.
  return IsHelpOn() && !InteractiveHelpEntries.empty() && !WholeRipPlaying() && !IsTimelineActive() &&
         !IsEngineBusy();
}

bool LayoutHelpBubble()
{
  LongRect main;
  MainViewRect(main, true);
  // Half the main view's width, held between the two limits; the minimum is applied last. The
  // height below does the same with three quarters, the fraction cut off: 401 gives 300.
  HelpBubbleWidth = std::max(kHelpBubbleMinWidth, std::min(kHelpBubbleWidth, (main.right - main.left) / 2));
  const auto threeQuarters = static_cast<int32_t>(0.75 * (main.bottom - main.top));
  HelpBubbleHeight = std::max(kHelpBubbleMinHeight, std::min(kHelpBubbleHeight, threeQuarters));
  const int32_t left = KeyboardStripRect.right + kBubbleGap;
  const int32_t bottom = PlayButtonRect.top - kBubbleGap;
  // The bottom edge is fixed and the height grows upwards, so in a low window the top can reach
  // the menu bar; PlaceHelpBubble then moves it down.
  HelpBubbleRect = {bottom - HelpBubbleHeight, left, bottom, left + HelpBubbleWidth};
  const int32_t closeTop = HelpBubbleRect.top + kCloseButtonInset;
  const int32_t closeRight = HelpBubbleRect.right - kCloseButtonInset;
  HelpCloseButtonRect = {closeTop, closeRight - kHelpCloseButtonSize, closeTop + kHelpCloseButtonSize, closeRight};
  return true;
}

// Tests the stored rectangle against the menu bar alone, so opening a menu can move the bubble
// without making it compact.
bool IsHelpBubbleCompact() { return HelpBubbleRect.top < MenuLayout.menuBar.bottom + kMenuClearance; }

void ResetHelpBubbleMouse() { HelpPointer = {}; }

bool HelpBubbleMouseDown(int32_t x, int32_t y, int32_t)
{
  // Cleared before the tests, so a press beside the bubble, or while it is hidden, leaves no
  // earlier hit behind.
  ResetHelpBubbleMouse();
  if (!IsHelpBubbleVisible()) return false;
  const HelpBubblePlace place = PlaceHelpBubble();
  if (!PointInRect(place.bubble, x, y)) return false;
  HelpPointer.overBubble = true;
  HelpPointer.overCloseButton = PointInRect(place.closeButton, x, y);
  return true;
}

bool HelpBubbleMouseUp()
{
  // Relies on the hit recorded by the press, not on where the release happens.
  if (HelpPointer.overCloseButton) {
    InteractiveHelpOn = 0;
    ResetHelpBubbleMouse();
  }
  return true;
}

bool HelpCloseButtonImage(int32_t& image, int32_t& alpha)
{
  // On false, image and alpha are left as they were, so callers must check the result first.
  if (!IsHelpBubbleVisible() || !HelpPointer.overBubble) return false;
  image = HelpPointer.overCloseButton ? kCloseWindowOnImage : kCloseWindowImage;
  alpha = HelpPointer.overCloseButton ? kCloseOnAlpha : kCloseAlpha;
  return true;
}

void DrawHelpBubble(int32_t layer, int32_t& count)
{
  if (!IsHelpBubbleVisible()) return;
  const HelpBubblePlace place = PlaceHelpBubble();
  if (layer == 0) {
    BatchViewRect(count, place.bubble, kHelpBubbleFill);
    return;
  }
  int32_t image = 0;
  int32_t alpha = 0;
  if (!HelpCloseButtonImage(image, alpha)) return;
  DrawTexturedQuad(InterfaceTextures[image], alpha, false, 255, 255, 255, static_cast<float>(place.closeButton.left),
                   static_cast<float>(place.closeButton.top), static_cast<float>(kHelpCloseButtonSize),
                   static_cast<float>(kHelpCloseButtonSize));
}

const Text16* HelpBubbleText(LongRect& rect)
{
  if (!IsHelpBubbleVisible()) return nullptr;
  const HelpBubblePlace place = PlaceHelpBubble();
  // A bubble pushed down from its usual place shows no text while a note is hovered.
  if (place.moved && HoveredNote() >= 0) return nullptr;
  const Text16* text = HelpIdUnderPointer();
  if (text == nullptr) return nullptr;
  rect = {place.bubble.top + kTextInset, place.bubble.left + kTextInset, place.bubble.bottom - kTextInset,
          place.bubble.right - kTextInset};
  return text;
}

void DrawHelpBubbleText()
{
  LongRect rect;
  const Text16* text = HelpBubbleText(rect);
  // rect is filled in only when a text is returned, so it must not be read before this test.
  if (text != nullptr) DrawTextureFontText(MainFont13Shared, text, rect, kTextMultiLine, kHelpTextColour);
}
