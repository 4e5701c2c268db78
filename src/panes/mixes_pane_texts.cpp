/*
 * Builds the pane's texts as records first and draws them afterwards through DrawPaneTexts.
 * MixesPaneTexts takes a hold on the RipList, adds the list's name, then wraps each visible row in
 * a RowContext and passes it to AddRipRowTexts or AddRipCutRowTexts. These read the pointer
 * record, the current entry and the play mode to choose text, font, colour and alpha. The pass
 * also writes to the list: AddKeyText stores the key-text width that the same row's name then
 * needs for its right edge. Dimming under a pop-up menu comes last, over the finished records.
 */
#include "panes/mixes_pane_texts.h"

#include "document/bar_grid.h"
#include "document/loop_markers.h"
#include "document/rip_cuts.h"
#include "document/rip_list.h"
#include "document/ripper_queue_file.h"
#include "interaction/popup_menu_commands.h"
#include "interaction/popup_menus.h"
#include "panes/key_names.h"
#include "panes/key_transitions.h"
#include "panes/mix_timeline.h"
#include "panes/mixes_pane_drawing.h"
#include "panes/mixes_pane_layout.h"
#include "panes/mixes_pane_pointer.h"
#include "panes/pane_settings.h"
#include "platform/colours.h"
#include "platform/folders.h"
#include "platform/text_format.h"
#include "view/text_fitting.h"
#include "view/texture_fonts.h"

namespace {

// Bounds the shift of 1u in FormatRipCutLabel: a shift by 32 or more would be undefined for a
// 32-bit mask.
constexpr int32_t kLabelBits = 32;

// The name of label k: its item's text in the RipCut menu, empty where the
// menu holds no such item.
std::u16string_view LabelName(int32_t k)
{
  // Bit k belongs to the k-th item from kFirstRipCutLabelItem, so reordering the menu's label
  // items would rename the labels of existing masks.
  const int32_t item = kFirstRipCutLabelItem + k;
  if (item >= PopupItemCount(kRipCutPopupMenu)) return {};
  return Text16View(PopupMenus[kRipCutPopupMenu].items[static_cast<size_t>(item)].text);
}

}  // namespace

std::u16string FormatRipCutLabel(const RipCutEntry& ripCut)
{
  std::u16string label(Text16View(ripCut.name));
  if (ripCut.tagMask == 0) return label;
  label += u" [";
  bool first = true;
  for (int32_t k = 0; k < kLabelBits; ++k) {
    if ((ripCut.tagMask & (1u << k)) == 0) continue;
    const std::u16string_view name = LabelName(k);
    // With a 180-unit name, " [" makes 182. A first label of 6 units reaches 188 and is kept; a
    // second of one unit would need 190 with its comma, so the loop ends and "]" makes 189.
    const size_t separator = first ? 0 : 1;
    // The separator counts too, so that the label and its "]" always fit
    // the stored label's buffer.
    if (label.size() + separator + name.size() > kRipCutLabelUnits) break;
    if (!first) label += u',';
    label += name;
    first = false;
  }
  return label + u']';
}

std::u16string FormatRowSeconds(double seconds)
{
  // The negated comparison also catches NaN, which "seconds <= 0" would let through.
  if (!(seconds > 0)) return {};
  Text16 text[kSecondsTextCapacity] = {};
  FormatSeconds(text, false, false, seconds);
  return text;
}

namespace {

const RGBColor kMixText = MakeRGBColor(0, 0, 0);
const RGBColor kNormalText = MakeRGBColor(255, 255, 255);
const RGBColor kPaletteText = MakeRGBColor(138, 194, 242);
const RGBColor kRipCutLabelText = MakeRGBColor(255, 255, 255);
const RGBColor kCloseKeyOnMixText = MakeRGBColor(0, 120, 0);
const RGBColor kCloseKeyText = MakeRGBColor(80, 255, 80);
// Space a pointed RipCut's name gives up at its right, on top of the duration's width.
constexpr int32_t kPointedNameGap = 76;

// What the text pass needs of one row.
struct RowContext {
  // Refers into the RipList's entries, so a RowContext is valid only while the hold lasts and the
  // entries stay in place.
  const RipListEntry& entry;
  MixesRowRects rects;  // shifted by the slide
  int32_t index;
  int32_t dx;
  int32_t alpha;
  bool mixPlay;
};

// Works on a copy. A rectangle missing from the list below would stay at its resting place while
// the pane slides.
MixesRowRects ShiftedRow(int32_t top, int32_t dx)
{
  MixesRowRects r = MixesRowRectsAt(top);
  for (LongRect* rect : {&r.row, &r.tickBox, &r.barReferenceA, &r.barReferenceB, &r.ripName, &r.ripCutName,
                         &r.keyColumn, &r.duration, &r.transitionButton, &r.menuButton, &r.reorderHandle}) {
    *rect = ShiftedRect(*rect, dx);
  }
  return r;
}

LongRect TextRect(const LongRect& row, int32_t left, int32_t right) { return {row.top, left, row.bottom, right}; }

void AddFittedText(std::vector<PaneTextRecord>& texts, const std::u16string& text, const LongRect& rect,
                   FTTextureFont* font, uint32_t argb)
{
  // The fitting shortens a null-terminated buffer in place, so the text is copied and terminated
  // first; the record then takes the characters up to the terminator.
  std::vector<Text16> fitted(text.begin(), text.end());
  fitted.push_back(0);
  FitTextWithEllipsis(font, fitted.data(), rect);
  texts.push_back({fitted.data(), rect, font, argb, kTextMiddle});
}

std::u16string RipRowText(const RipListEntry& entry, int32_t index)
{
  std::u16string text;
  // An entry with hidden RipCuts that is also hash-named reads "[+] [Palette] name"; one without
  // RipCuts gets no bracket marker for them.
  if (entry.RipCutCount() > 0) text = (entry.flags & kRipEntryRipCutsShown) != 0 ? u"[-] " : u"[+] ";
  if (IsHashNamedEntry(index)) text += u"[Palette] ";
  return text + std::u16string(Text16View(entry.name));
}

// The key range of the pointed row where the key column has width; the
// entry's key-text width is the range's measure, else 0.
void AddKeyText(std::vector<PaneTextRecord>& texts, const RowContext& c, uint32_t durationRgb, int32_t durationAlpha,
                bool mixRow)
{
  // Fetched again from the list because the context's entry is const and keyTextWidth is written
  // here.
  RipListEntry& entry = ripList().entries[static_cast<size_t>(c.index)];
  const LongRect& column = c.rects.keyColumn;
  // The width is zeroed so that the name is not laid out around a key text that is no longer
  // shown.
  if (column.right <= column.left) {
    entry.keyTextWidth = 0;
    return;
  }
  const std::u16string text = KeyRangeText(entry.startKey, entry.endKey);
  // The first entry has no predecessor and counts as close; that test must stay first, since it
  // keeps index - 1 from being -1.
  const bool closeKey =
      c.index == 0 ||
      KeyTransitionPath(ripList().entries[static_cast<size_t>(c.index - 1)].endKey, entry.startKey, nullptr) == 0;
  const uint32_t rgb = closeKey ? PaneRgb(mixRow ? kCloseKeyOnMixText : kCloseKeyText) : durationRgb;
  // Measured in the font the record is drawn with; the two must change together.
  entry.keyTextWidth = PaneTextWidth(MainFont13Shared, text.c_str());
  texts.push_back({text, column, MainFont13Shared, PaneArgb(durationAlpha, rgb), kTextMiddle | kTextRightAligned});
}

void AddBarReferenceLetters(std::vector<PaneTextRecord>& texts, const RowContext& c)
{
  const auto& parts = MixesPointer.rowParts;
  auto letter = [&](const char16_t* text, const LongRect& rect, bool pointed, uint32_t rgb) {
    texts.push_back({text, rect, pointed ? SecondFont13 : MainFont13Shared,
                     PaneArgb(pointed ? c.alpha : ScaledAlpha(c.alpha, 0.7), rgb), kTextCentred | kTextMiddle});
  };
  letter(u"A", c.rects.barReferenceA, parts[kRowBarReferenceA], kBarReferenceAFill);
  letter(u"B", c.rects.barReferenceB, parts[kRowBarReferenceB], kBarReferenceBFill);
}

void AddPointedRipTexts(std::vector<PaneTextRecord>& texts, const RowContext& c, FTTextureFont* font, bool mixRow)
{
  const bool currentWhole = IsCurrentWholeRip(c.index, c.mixPlay);
  const uint32_t rgb = PaneRgb(mixRow ? kMixText : kNormalText);
  const int32_t alpha = currentWhole ? c.alpha : ScaledAlpha(c.alpha, 0.7);
  texts.push_back({FormatRowSeconds(c.entry.length), c.rects.duration, font, PaneArgb(alpha, rgb),
                   kTextMiddle | kTextRightAligned});
  AddKeyText(texts, c, rgb, alpha, mixRow);
  // The current entry gets no letters, even in bar-grid mode.
  if (IsBarGridMode() && c.index != ripList().current) AddBarReferenceLetters(texts, c);
}

void AddTickGlyph(std::vector<PaneTextRecord>& texts, const RowContext& c, bool pointed, bool mixRow)
{
  const bool selected = (c.entry.flags & kRipEntryTransientMark) != 0;
  // A selected row keeps its glyph when the pointer leaves it; an unselected one shows it only
  // while pointed.
  if (c.mixPlay || IsBarGridMode() || !(pointed || selected)) return;
  const bool boxPointed = pointed && MixesPointer.rowParts[kRowTickBox];
  const int32_t alpha = boxPointed ? c.alpha : ScaledAlpha(c.alpha, selected ? 0.75 : 0.5);
  texts.push_back({std::u16string(1, selected ? kTickedGlyph : kUntickedGlyph), c.rects.tickBox, IconFont16,
                   PaneArgb(alpha, PaneRgb(mixRow ? kMixText : kNormalText)), kTextCentred | kTextMiddle});
}

void AddRipRowTexts(std::vector<PaneTextRecord>& texts, const RowContext& c)
{
  const bool ripped = IsRippedState(c.entry.state);
  const bool palette = IsHashNamedEntry(c.index);
  // The state test comes first, so EntryMixState is asked only about ripped entries.
  const bool mixRow = ripped && EntryMixState(c.index) > 2;
  const bool pointed = IsPointedMixesRow(c.index, -1);
  FTTextureFont* font = ripped && palette ? MainFont13 : MainFont13Shared;
  const RGBColor colour = mixRow ? kMixText : (palette ? kPaletteText : kNormalText);
  int32_t alpha = pointed || IsCurrentWholeRip(c.index, c.mixPlay) ? c.alpha : ScaledAlpha(c.alpha, 0.7);
  // Halved after the dimming, so pointing at such a row brightens it only to half the pane's
  // alpha: 255 gives 127.
  if (c.entry.state != kRipStateRipped) alpha /= 2;
  // The pointed row's texts first: they set the key-text width the
  // widened name reads.
  std::vector<PaneTextRecord> pointedTexts;
  if (pointed && ripped) AddPointedRipTexts(pointedTexts, c, font, mixRow);
  const LongRect& p = MixesRects.open;
  // The widened rectangle comes from rows already shifted by the slide, while MixesRects.open is
  // unshifted and needs dx added.
  const int32_t right = pointed && c.entry.state == kRipStateRipped
                            ? WidenedRipNameRect(c.rects, c.entry.keyTextWidth).right
                            : p.right - kMixesRowRightGap + c.dx;
  AddFittedText(texts, RipRowText(c.entry, c.index), TextRect(c.rects.row, p.left + kMixesRowTextInset + c.dx, right), font,
                PaneArgb(alpha, PaneRgb(colour)));
  // Added behind the name, so the name is drawn first although its width depended on these.
  texts.insert(texts.end(), pointedTexts.begin(), pointedTexts.end());
  if (ripped) AddTickGlyph(texts, c, pointed, mixRow);
}

void AddRipCutRowTexts(std::vector<PaneTextRecord>& texts, const RowContext& c, int32_t ripCut)
{
  if (!IsRippedState(c.entry.state)) return;
  const RipCutEntry& cut = c.entry.ripCuts[static_cast<size_t>(ripCut)];
  const bool pointed = IsPointedMixesRow(c.index, ripCut);
  // currentRipCut counts from 1 and ripCut from 0: ripCut 2 is current when currentRipCut is 3.
  const bool current = c.index == ripList().current && c.entry.currentRipCut == ripCut + 1;
  const LongRect& p = MixesRects.open;
  // Still without the slide; dx is added once, where the text rectangle is built.
  const int32_t right = pointed ? p.right - MixesRects.durationWidth - kPointedNameGap : p.right - kMixesRowRightGap;
  const RGBColor colour = IsHashNamedEntry(c.index) ? kPaletteText : kRipCutLabelText;
  const int32_t alpha = current || (pointed && MixesPointer.ripCutName) ? c.alpha : ScaledAlpha(c.alpha, 0.7);
  AddFittedText(texts, FormatRipCutLabel(cut), TextRect(c.rects.row, p.left + kMixesRowTextInset + c.dx, right + c.dx),
                MainFont13, PaneArgb(alpha, PaneRgb(colour)));
  if (pointed) {
    texts.push_back({FormatRowSeconds(cut.length), c.rects.duration, MainFont13,
                     PaneArgb(current ? c.alpha : ScaledAlpha(c.alpha, 0.7), PaneRgb(kNormalText)),
                     kTextMiddle | kTextRightAligned});
  }
}

void DimUnderPopupMenu(std::vector<PaneTextRecord>& texts)
{
  for (PaneTextRecord& record : texts) {
    // Replaces the alpha instead of scaling it and keeps the colour: 0xFF50FF50 becomes
    // 0x3050FF50.
    if (PointInPopupMenu(record.rect)) record.argb = PaneArgb(kUnderPopupAlpha, record.argb & 0xffffff);
  }
}

}  // namespace

std::vector<PaneTextRecord> MixesPaneTexts(int32_t alpha)
{
  std::vector<PaneTextRecord> texts;
  // While sliding, the texts are still collected even if MixesPaneOpen is already false.
  if (!MixesPaneOpen && !IsMixesPaneSliding()) return texts;
  // Must outlive the row loop, whose contexts refer into the list. If the hold fails, the pass
  // gives no texts at all, not even the list's name.
  const TimedRipListHold hold;
  if (!hold.held()) return texts;
  // Read once, so that all texts of one pass share the same offset.
  const int32_t dx = MixesPaneSlideOffset();
  Text16 name[kPathNameCapacity] = {};
  MixesRipListName(name);
  texts.push_back({name, ShiftedRect(MixesRects.ripListName, dx), SecondFont13, PaneArgb(alpha, PaneRgb(kNormalText)),
                   kTextMiddle});
  const bool mixPlay = IsMixPlay();
  for (const MixesVisibleRow& row : VisibleMixesRows()) {
    const RowContext c{ripList().entries[static_cast<size_t>(row.entry)], ShiftedRow(row.top, dx), row.entry, dx,
                       alpha, mixPlay};
    // A negative ripCut marks the Rip's own row.
    if (row.ripCut < 0) {
      AddRipRowTexts(texts, c);
    } else {
      AddRipCutRowTexts(texts, c, row.ripCut);
    }
  }
  DimUnderPopupMenu(texts);
  return texts;
}

void DrawMixesPane() { DrawPaneTexts(MixesPaneTexts(MixesPaneAlpha)); }
