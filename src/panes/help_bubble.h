#pragma once
// The interactive help's bubble: a translucent panel at the lower left of
// the main view showing the help text for whatever lies under the pointer
// (interactive_help.h), with a close button that turns the help off. The
// Help menu turns it on and off too; the on/off byte is InteractiveHelpOn
// (pane_settings.h), kept in the status file.
//
// The bubble is laid out with the view and, before every drawing and hit
// test, moved down clear of the in-view menu bar and the open in-view menus
// and kept above the status area. Main thread only; drawn under the drawing
// lock.

#include <cstdint>

#include "platform/rects.h"
#include "platform/text16.h"

// The bubble's size bounds and colours.
inline constexpr int32_t kHelpBubbleWidth = 424;
inline constexpr int32_t kHelpBubbleMinWidth = 200;
inline constexpr int32_t kHelpBubbleHeight = 440;
inline constexpr int32_t kHelpBubbleMinHeight = 96;
inline constexpr int32_t kHelpCloseButtonSize = 24;
inline constexpr uint32_t kHelpBubbleFill = 0xBF000000;
inline constexpr uint32_t kHelpTextColour = 0xD8FFFFFF;

// What the last pointer movement found on the bubble.
struct HelpPointerRecord {
  bool overBubble = false;
  bool overCloseButton = false;
};
extern HelpPointerRecord HelpPointer;

// The bubble and its close button as laid out.
extern LongRect HelpBubbleRect;
extern LongRect HelpCloseButtonRect;

// Where the bubble is drawn and hit-tested now.
struct HelpBubblePlace {
  LongRect bubble;
  LongRect closeButton;
  bool moved = false;  // pushed down clear of the menu bar or a menu
};
HelpBubblePlace PlaceHelpBubble();

bool IsHelpOn();
// The Help menu's command: help on or off.
void ToggleInteractiveHelp();

// Help is on, the table has entries, nothing plays but the selection, no
// mix timeline exists and the engine is not busy.
bool IsHelpBubbleVisible();

// From the main rectangle: 424 x 440 clamped to at least 200 x 96 and at
// most half its width and three quarters of its height (the lower bounds
// win); its left 12 right of the keyboard strip, its bottom 12 above the
// play button; the close button 24 x 24, 4 in from its top right corner.
// Always true.
bool LayoutHelpBubble();

// Whether the bubble as laid out reaches within 4 pixels of the menu bar's
// bottom; its text then takes the tighter line spacing.
bool IsHelpBubbleCompact();

// Clears the pointer record (with the panes' other pointer records, before
// every hover pass).
void ResetHelpBubbleMouse();

// The hover test: while the bubble shows and the point lies in it, marks
// the pointer as over the bubble (and over the close button when it lies
// there) and takes it. flags: the modifier keys, not used.
bool HelpBubbleMouseDown(int32_t x, int32_t y, int32_t flags);

// The press on what the last hover test found: on the close button it
// turns help off. Always true.
bool HelpBubbleMouseUp();

// Layer 0: the bubble's fill into the quad batch (count is its vertex
// count). Layer 1: the close button while the pointer is over the bubble.
void DrawHelpBubble(int32_t layer, int32_t& count);

// The close button's image and alpha: the highlighted image at 216 while
// the pointer is on it, else the plain one at 127. False while the bubble
// is hidden or the pointer is not over it.
bool HelpCloseButtonImage(int32_t& image, int32_t& alpha);

// The help text and where it goes (the bubble inset by 8); null while the
// bubble is hidden, when no text applies, and while the bubble had to move
// clear of a menu with the pointer over a note.
const Text16* HelpBubbleText(LongRect& rect);

// Draws that text in the help font, several lines.
void DrawHelpBubbleText();
