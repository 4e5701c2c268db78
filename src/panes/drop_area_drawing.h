#pragma once
// Drawing the RipList drop area: the strip's fill, the target's bar blocks
// with the destination and gap forms of a drop in progress, the hint image
// (layer 1) and the texts (bar numbers, the target's name, the copy count
// and the hints), collected as records before they are drawn.
//
// Main thread, inside the frame.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/rects.h"

inline constexpr uint32_t kDropStripColour = 0x1f2877;
inline constexpr uint32_t kDropStripRestingFill = 0x801f2877;
inline constexpr uint32_t kDropBlockColour = 0x5c63a6;
inline constexpr uint32_t kDropGapBarColour = 0xc05c63a6;
inline constexpr int32_t kDropDestinationAlpha = 192;
inline constexpr int32_t kDropHintImageSize = 24;

// One text of the text pass: drawn in the 13-point interface font.
struct DropAreaText {
  std::u16string text;
  LongRect rect;
  int32_t flags = 0;
  uint32_t argb = 0;
};

// The texts the text pass draws, in order.
std::vector<DropAreaText> CollectDropAreaTexts();

// The hint image and its top-left corner; image -1 when none shows.
struct DropHintImagePlace {
  int32_t image = -1;
  int32_t x = 0;
  int32_t y = 0;
};
DropHintImagePlace DropHintImage();

// Layer 0: the fill and the blocks into the quad batch; layer 1: the hint
// image.
void DrawRipListDropArea(int32_t layer, int32_t& count);
void DrawRipListDropText();
