/*
 * Draws the instrument pane in three passes from its layout and the pointer record. For a frame,
 * DrawInstrumentRow comes first: layer 0 batches the fills, sliders and scroll bar, layer 1 draws
 * the images, and both note the alpha and the place where the pane is drawn. DrawInstrumentPane
 * must follow, as its text pass takes its alpha and shift from those. The passes pick their rows
 * through VisibleRows and move resting rectangles by the same kind of shift, so that they line up.
 */
#include "panes/instrument_pane_drawing.h"

#include <algorithm>

#include "document/track_store.h"
#include "notes/instrument_catalogue.h"
#include "notes/track_instruments.h"
#include "panes/instrument_pane.h"
#include "panes/mixes_pane_layout.h"
#include "panes/pane_settings.h"
#include "view/frame_pacing.h"
#include "view/interface_textures.h"
#include "view/quad_batch.h"
#include "view/text_fitting.h"
#include "view/texture_fonts.h"

namespace {

constexpr uint32_t kWhite = 0xffffff;
constexpr uint32_t kBlack = 0x000000;
constexpr uint32_t kRed = 0xff0000;
constexpr uint32_t kCyan = 0x00ffff;
constexpr Text16 kAddInstrumentText[] = u"Add Instrument";

// The alpha of the last row pass, which the text pass draws with.
int32_t lastPaneAlpha = 255;

// Where the pane is drawn now, relative to where it rests open.
struct PanePosition {
  // Added to x coordinates laid out for the pane resting open; it has a meaning only while shown
  // is true.
  int32_t dx = 0;
  bool shown = false;
};

PanePosition CurrentPosition()
{
  int32_t left = 0;
  const bool shown = InstrumentPaneEdge(&left);
  return {left - InstrumentRects.open.left, shown};
}

LongRect Shifted(LongRect rect, int32_t dx) { return {rect.top, rect.left + dx, rect.bottom, rect.right + dx}; }

InstrumentRowRects ShiftedRow(int32_t top, int32_t dx)
{
  InstrumentRowRects r = InstrumentRowRectsAt(top);
  // A rectangle added to InstrumentRowRects must join this list, or it would stay behind at its
  // resting place while the pane slides.
  for (LongRect* rect : {&r.row, &r.muteButton, &r.lockButton, &r.name, &r.slider, &r.menuButton, &r.reorderHandle}) {
    *rect = Shifted(*rect, dx);
  }
  return r;
}

// The rows lying wholly inside the pane, first and end.
std::pair<int32_t, int32_t> VisibleRows()
{
  const LongRect& i = InstrumentRects.open;
  const int32_t rows = InstrumentRowCount();
  // At scroll offset 20 row 0 starts 8 pixels above the pane's top (12 - 20) and is left out, so
  // first is 1. In a pane 153 pixels high at offset 0, row 5 ends at 144 and row 6 would end at
  // 166, so end is 6.
  int32_t first = 0;
  while (first < rows && InstrumentRowTop(first) < i.top) ++first;
  int32_t end = first;
  while (end < rows && InstrumentRowTop(end) + kInstrumentRowHeight <= i.bottom) ++end;
  return {first, end};
}

uint32_t InstrumentRgb(int32_t id) { return PaneRgb(TrackInstrumentColour(static_cast<uint32_t>(id))); }

bool IsRowPointed(int32_t row) { return InstrumentPointer.row == row && InstrumentPointer.instrument >= 0; }

// --- Panel pass --------------------------------------------------------------------

void BatchSlider(int32_t& count, const InstrumentRowRects& r, int32_t row, int32_t dx, int32_t a)
{
  const auto id = static_cast<uint16_t>(RowInstrument(row));
  const bool pointed = IsRowPointed(row) && InstrumentPointer.slider;
  const bool locked = IsTrackInstrumentLocked(id, -1);
  // The lock wins over the pointer: with a at 255 a locked slider gets 63 even when pointed, a
  // pointed one 255 and another 127. The line and the zero mark take half of that.
  const int32_t knobAlpha = locked ? a / 4 : (pointed ? a : a / 2);
  const uint32_t rgb = pointed ? kWhite : InstrumentRgb(id);
  const LongRect& s = r.slider;
  const int32_t d = s.right - s.left;
  const auto mid = static_cast<float>(r.row.top + kInstrumentRowHeight / 2);
  const uint32_t lineArgb = PaneArgb(knobAlpha / 2, rgb);
  BatchRect(count, lineArgb, static_cast<float>(s.left), mid, static_cast<float>(d), 1.0f);
  // Level 0 lies 60 steps into the 120 from -60 to +60, and the 0.5 rounds: left 200 and width 101
  // give 251. The slider rectangle is shifted already, so dx is not added here.
  const auto zero = static_cast<int32_t>(d * 60 / 120.0 + s.left + 0.5);
  BatchRect(count, lineArgb, static_cast<float>(zero), static_cast<float>(r.row.top + 6), 1.0f, 10.0f);
  // LevelToX answers for the resting pane, so the shift has to be added.
  const int32_t knob = LevelToX(row) + dx;
  BatchRect(count, PaneArgb(knobAlpha, rgb), static_cast<float>(knob), static_cast<float>(r.row.top + 1),
            locked ? 1.0f : 2.0f, 20.0f);
}

void BatchRipRow(int32_t& count, int32_t row, int32_t dx, int32_t a)
{
  const InstrumentRowRects r = ShiftedRow(InstrumentRowTop(row), dx);
  const bool pointed = IsRowPointed(row);
  if (pointed) BatchViewRect(count, r.row, PaneArgb(a / 2, kPointedRowColour));
  BatchSlider(count, r, row, dx, a);
  if (pointed && InstrumentPointer.name) {
    // A pointed name takes over the slider's room. The black covers the slider, so these fills
    // must come after BatchSlider; the tint then brings back the look of the pointed row.
    // AddNameText widens the text to the same right edge.
    const LongRect behindName{r.name.top, r.name.left, r.name.bottom, r.slider.right};
    BatchViewRect(count, behindName, PaneArgb(a, kBlack));
    BatchViewRect(count, behindName, PaneArgb(a / 2, kPointedRowColour));
  }
}

void BatchScrollBar(int32_t& count, int32_t dx, int32_t a)
{
  // Full strength while the pointer is on the scroll track, otherwise the fade counted from the
  // last scroll.
  const float factor = InstrumentPointer.scrollPart != kInstrumentScrollNone
                           ? 1.0f
                           : FadeValue(InstrumentLastScrollMs, 0.0f, 1.0f).value;
  BatchViewRect(count, Shifted(InstrumentRects.scrollTrack, dx),
                PaneArgb(static_cast<int32_t>(a * 0.2f * factor), kPaneScrollBarColour));
  BatchViewRect(count, Shifted(InstrumentRects.thumb, dx),
                PaneArgb(static_cast<int32_t>(a * factor), kPaneScrollBarColour));
}

// --- Text pass ---------------------------------------------------------------------

PaneTextRecord GlyphRecord(char16_t glyph, const LongRect& rect, uint32_t rgb, int32_t alpha)
{
  return {std::u16string(1, glyph), rect, IconFont16, PaneArgb(alpha, rgb), kTextCentred | kTextMiddle};
}

std::u16string RowName(int32_t row, int32_t id)
{
  if (id == kAddInstrumentRow) return kAddInstrumentText;
  Text16 name[kCatalogueNameCapacity] = {};
  if (IsRipInstrumentRow(row)) {
    GetTrackInstrumentName(row, -1, name, kCatalogueNameCapacity);
    return name;
  }
  const Text16* catalogueName = CatalogueInstrumentName(static_cast<uint32_t>(id));
  // A std::u16string must not be built from a null pointer, so an instrument without a name gives
  // an empty text.
  return catalogueName != nullptr ? catalogueName : u"";
}

void AddNameText(std::vector<PaneTextRecord>& texts, const InstrumentRowRects& r, int32_t row, int32_t id, int32_t a,
                 int32_t emphasised)
{
  const bool pointed = IsRowPointed(row);
  const bool namePointed = pointed && InstrumentPointer.name;
  // A catalogue name rests at a quarter of the pane's alpha, 63 for 255. Pointing lifts it to
  // twice the pane's alpha, cut off at 255, and the emphasised instrument ignores the pane's alpha
  // altogether.
  int32_t alpha = IsRipInstrumentRow(row) || pointed ? a : a / 4;
  if (pointed) alpha = std::min(255, alpha * 2);
  if (id == emphasised) alpha = 255;
  const uint32_t rgb = namePointed || id == kAddInstrumentRow ? kWhite : InstrumentRgb(id);
  LongRect rect = r.name;
  if (namePointed) rect.right = r.slider.right;
  std::u16string text = RowName(row, id);
  // The fitting shortens the text in place, so it needs a writable copy with a closing zero; the
  // record then takes the text up to the first zero.
  std::vector<Text16> fitted(text.begin(), text.end());
  fitted.push_back(0);
  FitTextWithEllipsis(SecondFont13, fitted.data(), rect);
  texts.push_back({fitted.data(), rect, SecondFont13, PaneArgb(alpha, rgb), kTextMiddle});
}

void AddRipGlyphs(std::vector<PaneTextRecord>& texts, const InstrumentRowRects& r, int32_t row, uint16_t id, int32_t a)
{
  const bool pointed = IsRowPointed(row);
  const bool mutePointed = pointed && InstrumentPointer.muteButton;
  const bool lockPointed = pointed && InstrumentPointer.lockButton;
  const bool muted = IsTrackInstrumentMuted(id, -1);
  // This asks for the instrument's own lock bit, while BatchSlider goes by
  // IsTrackInstrumentLocked, so a slider can look locked beside an open lock glyph.
  const bool locked = IsInstrumentLockedItself(id);
  texts.push_back(GlyphRecord(muted ? kMutedGlyph : kUnmutedGlyph, r.muteButton, muted && !mutePointed ? kRed : kWhite,
                              muted || mutePointed ? a : a / 2));
  texts.push_back(GlyphRecord(locked ? kLockedGlyph : kUnlockedGlyph, r.lockButton,
                              locked && !muted && lockPointed ? kCyan : kWhite, locked || lockPointed ? a : a / 2));
}

void AddCatalogueGlyphs(std::vector<PaneTextRecord>& texts, const InstrumentRowRects& r, int32_t id, int32_t a)
{
  const InstrumentPointerRecord& p = InstrumentPointer;
  texts.push_back(GlyphRecord(kAddGlyph, r.lockButton, kWhite, p.lockButton ? a : a / 2));
  if (IsUserInstrument(id)) {
    texts.push_back(GlyphRecord(kDeleteGlyph, r.menuButton, kWhite, p.menuButton ? a : a / 2));
  }
}

}  // namespace

void BatchInstrumentPanel(int32_t& count, const view::InstrumentRowFrame& frame)
{
  const PanePosition at = CurrentPosition();
  if (!at.shown) return;
  const int32_t a = frame.alpha;
  const InstrumentPaneRects& m = InstrumentRects;
  const LongRect& i = m.open;
  BatchViewRect(count, Shifted({i.top, i.left + kMixesTabStripWidth, i.bottom, i.right}, at.dx), PaneArgb(a, kBlack));
  BatchViewRect(count, Shifted(m.topSplitter, at.dx), PaneArgb(a, kBlack));
  BatchViewRect(count, Shifted(m.widthSplitter, at.dx), PaneArgb(a, kBlack));
  const auto [first, end] = VisibleRows();
  // The Rip's rows come first, so the loop can end at the first catalogue row; catalogue rows get
  // nothing but text, from InstrumentPaneTexts.
  for (int32_t row = first; row < end && IsRipInstrumentRow(row); ++row) BatchRipRow(count, row, at.dx, a);
  BatchScrollBar(count, at.dx, a);
}

std::vector<PaneImageRecord> InstrumentPaneImages(const view::InstrumentRowFrame& frame)
{
  std::vector<PaneImageRecord> images;
  const PanePosition at = CurrentPosition();
  if (!at.shown) return images;
  const int32_t a = frame.alpha;
  images.push_back({kInstrumentsPaneImage, Shifted(InstrumentRects.tabImage, at.dx), a});
  const InstrumentPointerRecord& p = InstrumentPointer;
  const auto [first, end] = VisibleRows();
  if (p.instrument < 0 || !IsRipInstrumentRow(p.row) || p.row < first || p.row >= end) return images;
  const InstrumentRowRects r = ShiftedRow(InstrumentRowTop(p.row), at.dx);
  images.push_back({p.menuButton ? kMixesPaneMenuButtonOnImage : kMixesPaneMenuButtonImage, r.menuButton,
                    p.menuButton ? a : a / 2});
  images.push_back({p.reorderHandle ? kMixesPaneReorderButtonOnImage : kMixesPaneReorderButtonImage, r.reorderHandle,
                    p.reorderHandle ? a : a / 2});
  return images;
}

void DrawInstrumentRow(int32_t layer, int32_t& count, const view::InstrumentRowFrame& frame,
                       view::InstrumentPanePlace& place)
{
  const PanePosition at = CurrentPosition();
  place.rect = Shifted(InstrumentRects.open, at.dx);
  place.shown = at.shown;
  // The text pass gets no frame, so the alpha is handed to it here.
  lastPaneAlpha = frame.alpha;
  if (layer == 0) {
    BatchInstrumentPanel(count, frame);
  } else {
    DrawPaneImages(InstrumentPaneImages(frame));
  }
}

std::vector<PaneTextRecord> InstrumentPaneTexts(const view::InstrumentPanePlace& place, int32_t emphasised)
{
  std::vector<PaneTextRecord> texts;
  if (!place.shown) return texts;
  // The shift comes from the place that DrawInstrumentRow reported. Asking CurrentPosition again
  // could give a later step of the slide and put the names beside their rows.
  const int32_t dx = place.rect.left - InstrumentRects.open.left;
  const int32_t a = lastPaneAlpha;
  const auto [first, end] = VisibleRows();
  for (int32_t row = first; row < end; ++row) {
    const int32_t id = RowInstrument(row);
    const InstrumentRowRects r = ShiftedRow(InstrumentRowTop(row), dx);
    AddNameText(texts, r, row, id, a, emphasised);
    if (IsRipInstrumentRow(row)) {
      AddRipGlyphs(texts, r, row, static_cast<uint16_t>(id), a);
    } else if (IsRowPointed(row)) {
      AddCatalogueGlyphs(texts, r, id, a);
    }
  }
  return texts;
}

void DrawInstrumentPane(const view::InstrumentPanePlace& place, int32_t emphasised)
{
  DrawPaneTexts(InstrumentPaneTexts(place, emphasised));
}
