/*
 * Draws the bottom strip in three passes: quads for the fill, blocks and insertion marks, then the
 * hint image, then the texts. Each pass works out its geometry afresh from the drop area's
 * globals, chiefly DropStripRect, DropDestBar, DropInsertGap and CopyCount, and from the mode of
 * the note drag. Nothing is cached here, so these values must hold still between the passes of a
 * frame, or the numbers would part from their blocks. DrawnBlocks and HintLeft are shared by the
 * passes to keep texts, blocks and image aligned.
 */
#include "panes/drop_area_drawing.h"

#include <algorithm>
#include <string>

#include "interaction/note_drag.h"
#include "panes/drop_area.h"
#include "panes/mixes_pane_layout.h"
#include "panes/mixes_pane_pointer.h"
#include "view/interface_textures.h"
#include "view/png_texture.h"
#include "view/quad_batch.h"
#include "view/texture_fonts.h"
#include "view/view_clock.h"

namespace {

constexpr int32_t kDropGrowth = 8;
constexpr int32_t kInsertShift = 8;
constexpr int32_t kTickRestMs = 500;
constexpr uint32_t kDropWhite = 0xffffff;
constexpr uint32_t kOpaqueWhite = 0xffffffff;
constexpr int32_t kDroppingTextAlpha = 0xc0;
constexpr int32_t kHintSpacing = 24;
constexpr int32_t kNameGap = 16;

// Expects rgb with a clear top byte and alpha in 0 to 255: 0x5c63a6 with 192 gives 0xc05c63a6.
uint32_t WithAlpha(uint32_t rgb, int32_t alpha) { return (static_cast<uint32_t>(alpha) << 24) | rgb; }

// Widens char by char, which is right for 7-bit text such as the numbers and the copy count built
// here.
std::u16string Ascii(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// The pointer has rested on a tick box of the mixes pane long enough.
bool RestingOnTickBox()
{
  return MixesPointer.rowParts[kRowTickBox] && ViewClockMilliseconds() - MixesBoxHoverStartMs > kTickRestMs;
}

// DropActive alone is not enough: it is also set when the pointer merely is on the strip, without
// notes being dragged.
bool Dropping() { return DropActive && noteDrag().mode == kDragMoveNotes; }

bool Inserting() { return Dropping() && DropInsertGap >= 0 && DropDestBar < 0; }

// A selection without bars counts as one, as in CopyCountForOffset; 3 copies of a 2-bar selection
// fill 6 bars.
int32_t CopiedBars() { return CopyCount * std::max(1, draggedNotes().barCount); }

// The blocks as drawn: the target's bars, then while dropping onto a bar
// the bars the copies fill beyond the last one (as long as the last), each
// moved aside of an insertion gap.
struct DrawnBlock {
  LongRect rect;
  bool destination = false;
};

std::vector<DrawnBlock> DrawnBlocks()
{
  std::vector<DropBlock> blocks = DropStripBlocks();
  const int32_t barCount = static_cast<int32_t>(blocks.size());
  const bool dropping = Dropping();
  // One past the last bar filled. With 4 bars in the target, a drop onto bar 3 and 3 copies of one
  // bar, this is 6: blocks 4 and 5 are appended, and 3, 4 and 5 are marked as destination.
  const int32_t destEnd = DropDestBar >= 0 ? DropDestBar + CopiedBars() : -1;
  if (dropping && DropDestBar >= 0 && !blocks.empty()) {
    // Copied by value, since push_back may move the vector's storage and leave a reference
    // dangling.
    const DropBlock last = blocks.back();
    for (int32_t k = barCount; k < destEnd; ++k) {
      const DropBlock& previous = blocks.back();
      blocks.push_back({previous.x + previous.width + kDropBlockGap, last.width});
    }
  }
  const bool inserting = Inserting();
  const LongRect& strip = DropStripRect;
  std::vector<DrawnBlock> drawn;
  for (int32_t k = 0; k < static_cast<int32_t>(blocks.size()); ++k) {
    const DropBlock& block = blocks[static_cast<size_t>(k)];
    // Blocks before the gap go 8 left and the others 8 right, so the 20-pixel gap opens to 36.
    const int32_t shift = inserting ? (k < DropInsertGap ? -kInsertShift : kInsertShift) : 0;
    const bool destination = dropping && DropDestBar >= 0 && k >= DropDestBar && k < destEnd;
    const int32_t x = block.x + shift;
    drawn.push_back({{strip.top, x, strip.bottom, x + block.width}, destination});
  }
  return drawn;
}

// The middle of gap k between the drawn blocks.
int32_t GapCentre(int32_t k)
{
  // Uses the unshifted blocks: the neighbours of an open gap move apart equally, so its centre
  // stays put. Gap 0 lies 10 pixels before the first block, and k equal to the bar count 10 pixels
  // after the last.
  const std::vector<DropBlock> blocks = DropStripBlocks();
  if (blocks.empty()) return DropStripOrigin();
  if (k < static_cast<int32_t>(blocks.size())) return blocks[static_cast<size_t>(k)].x - kDropBlockGap / 2;
  return blocks.back().x + blocks.back().width + kDropBlockGap / 2;
}

void DrawFill(int32_t& count, int32_t alpha, bool hasTarget)
{
  LongRect fill = DropStripRect;
  if (Dropping()) {
    fill.top -= kDropGrowth;
    fill.bottom += kDropGrowth;
  }
  // The resting fill carries its own alpha and so ignores the strip's. Without a target, a drop or
  // a rest on a tick box, no fill is drawn.
  if (RestingOnTickBox() || (Dropping() && !hasTarget)) {
    BatchViewRect(count, fill, kDropStripRestingFill);
  } else if (hasTarget) {
    BatchViewRect(count, fill, WithAlpha(kDropStripColour, alpha));
  }
}

void DrawBlocks(int32_t& count, int32_t alpha)
{
  for (const DrawnBlock& block : DrawnBlocks()) {
    LongRect r = block.rect;
    if (block.destination) {
      // A destination block is widened by 4 and heightened by 2 on both sides, against 2 and 0 for
      // the others; the rectangles from DrawnBlocks stay unwidened for the texts.
      r = {r.top - 2, r.left - 4, r.bottom + 2, r.right + 4};
      BatchViewRect(count, r, WithAlpha(kDropBlockColour, kDropDestinationAlpha));
    } else {
      r = {r.top, r.left - 2, r.bottom, r.right + 2};
      BatchViewRect(count, r, WithAlpha(kDropBlockColour, alpha));
    }
  }
}

// The insertion's gap bar and the line where appended bars would begin.
void DrawInsertMarks(int32_t& count)
{
  if (!Inserting()) return;
  const LongRect& strip = DropStripRect;
  const int32_t gap = GapCentre(DropInsertGap);
  BatchViewRect(count, {strip.top - 4, gap - 1, strip.bottom + 4, gap + 2}, kDropGapBarColour);
  // The shift matches the one DrawnBlocks gives to blocks behind the gap, so the line stays 10
  // pixels clear of a last block that moved right.
  const int32_t end = GapCentre(static_cast<int32_t>(DropStripBlocks().size())) + kInsertShift;
  BatchViewRect(count, {strip.top, end, strip.bottom, end + 1}, kDropGapBarColour);
}

// Where the first hint text starts: the two texts and the image centred.
int32_t HintLeft()
{
  const LongRect& strip = DropStripRect;
  // kHintSpacing equals the image size, so the image exactly fills the space between the texts. In
  // a strip from 0 to 1000 with texts of 500 and 76, the first text starts at 200, the image at
  // 700 and the second text at 724.
  const int32_t width = DropHintWidth + kHintSpacing + DropHintTailWidth;
  return (strip.left + strip.right - width) / 2;
}

void AddBlockTexts(std::vector<DropAreaText>& texts, int32_t alpha)
{
  // Taken from DrawnBlocks rather than DropStripBlocks, so the numbers follow the insertion shift
  // and the appended blocks are numbered too.
  const std::vector<DrawnBlock> blocks = DrawnBlocks();
  for (size_t k = 0; k < blocks.size(); ++k) {
    const uint32_t argb = WithAlpha(kDropWhite, blocks[k].destination ? kDropDestinationAlpha : alpha);
    texts.push_back({Ascii(std::to_string(k + 1)), blocks[k].rect, kTextCentred | kTextMiddle, argb});
  }
  const std::u16string name = DropTargetName();
  if (name.empty()) return;
  const LongRect& strip = DropStripRect;
  const int32_t width = PaneTextWidth(LucidaFont13, name.c_str());
  const int32_t firstBlock = blocks.empty() ? DropStripOrigin() : blocks.front().rect.left;
  const int32_t right = firstBlock - kNameGap;
  // The name ends 16 pixels before the first block if that leaves 4 pixels at the strip's left.
  // With the strip at 0 and a name 100 wide, a first block at 120 just fits; at 119 the name is
  // pinned to the left edge and may run over the blocks.
  if (right - width >= strip.left + 4) {
    texts.push_back({name, {strip.top, right - width, strip.bottom, right}, kTextRightAligned | kTextMiddle,
                     WithAlpha(kDropWhite, alpha)});
  } else {
    texts.push_back({name, {strip.top, strip.left + 4, strip.bottom, strip.right}, kTextMiddle,
                     WithAlpha(kDropWhite, alpha)});
  }
}

void AddHintTexts(std::vector<DropAreaText>& texts, int32_t alpha)
{
  const LongRect& strip = DropStripRect;
  const uint32_t argb = WithAlpha(kDropWhite, Dropping() ? kDroppingTextAlpha : alpha);
  const int32_t left = HintLeft();
  const int32_t tail = left + DropHintWidth + kHintSpacing;
  texts.push_back({kDropHintText, {strip.top, left, strip.bottom, left + DropHintWidth}, kTextMiddle, argb});
  texts.push_back({kDropHintTailText, {strip.top, tail, strip.bottom, tail + DropHintTailWidth}, kTextMiddle, argb});
}

}  // namespace

std::vector<DropAreaText> CollectDropAreaTexts()
{
  std::vector<DropAreaText> texts;
  if (!DropAreaEnabled) return texts;
  const int32_t alpha = DropStripAlpha();
  const bool hasTarget = DropTargetTrack() >= 0;
  // A single copy without a target keeps the hint texts; a second copy replaces them with the
  // count.
  const bool counting = Dropping() && (hasTarget || CopyCount > 1);
  if (hasTarget) AddBlockTexts(texts, alpha);
  if (counting) {
    const std::u16string text = CopyCount > 1 ? Ascii("Copy to " + std::to_string(CopiedBars()) + " bars")
                                              : std::u16string(u"Copy to multiple bars by going right");
    texts.push_back({text, DropStripRect, kTextCentred | kTextMiddle, kOpaqueWhite});
  }
  if (!hasTarget && !counting) AddHintTexts(texts, alpha);
  return texts;
}

DropHintImagePlace DropHintImage()
{
  // The default place has image -1, which DrawRipListDropArea takes as nothing to draw.
  if (!DropAreaEnabled || DropTargetTrack() >= 0) return {};
  const LongRect& strip = DropStripRect;
  const int32_t image = RestingOnTickBox() ? kMixesPaneBarEditButtonOnImage : kMixesPaneBarEditButtonImage;
  return {image, HintLeft() + DropHintWidth, (strip.top + strip.bottom - kDropHintImageSize) / 2};
}

void DrawRipListDropArea(int32_t layer, int32_t& count)
{
  if (!DropAreaEnabled) return;
  const int32_t alpha = DropStripAlpha();
  if (layer == 0) {
    const bool hasTarget = DropTargetTrack() >= 0;
    // The fill goes into the batch before the blocks, and these before the marks, so that the
    // later ones lie on top.
    DrawFill(count, alpha, hasTarget);
    if (hasTarget) {
      DrawBlocks(count, alpha);
      DrawInsertMarks(count);
    }
    return;
  }
  const DropHintImagePlace place = DropHintImage();
  if (place.image < 0) return;
  DrawTextureSized(InterfaceTextures[place.image], alpha, false, static_cast<float>(place.x),
                   static_cast<float>(place.y));
}

void DrawRipListDropText()
{
  // The loop keeps the returned vector alive until it ends, so the c_str pointers stay valid
  // during the calls.
  for (DropAreaText& text : CollectDropAreaTexts()) {
    DrawTextureFontText(LucidaFont13, text.text.c_str(), text.rect, text.flags, text.argb);
  }
}
