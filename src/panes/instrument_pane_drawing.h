#pragma once
// The instrument pane in the frame: the panel pass into the quad batch
// (fills, the pointed row, the level sliders, the scroll bar), the texture
// pass (the tab image, the pointed row's menu button and reorder handle)
// and the text pass (names and glyphs). The texture and text passes collect
// records first (pane_drawing.h), which tests read without GL. Drawn only
// while the pane is open or sliding. Main thread, under the drawing lock.

#include <cstdint>
#include <vector>

#include "panes/pane_drawing.h"
#include "view/panes_hooks.h"

// The glyphs of the icon font the rows show.
inline constexpr char16_t kMutedGlyph = u'\uF6A9';
inline constexpr char16_t kUnmutedGlyph = u'\uF6A8';
inline constexpr char16_t kLockedGlyph = u'\uF023';
inline constexpr char16_t kUnlockedGlyph = u'\uF3C1';
inline constexpr char16_t kAddGlyph = u'\uF067';
inline constexpr char16_t kDeleteGlyph = u'\uF2ED';

inline constexpr uint32_t kPointedRowColour = 0x456179;
inline constexpr uint32_t kPaneScrollBarColour = 0xd0d0d0;

// Layer 0 appends the panel quads at count; layer 1 draws the images.
// Both report the pane's rectangle (where it is drawn now) and whether it
// shows, for the logo and the text pass.
void DrawInstrumentRow(int32_t layer, int32_t& count, const view::InstrumentRowFrame& frame,
                       view::InstrumentPanePlace& place);
// The panel pass alone.
void BatchInstrumentPanel(int32_t& count, const view::InstrumentRowFrame& frame);
// The texture pass's images.
std::vector<PaneImageRecord> InstrumentPaneImages(const view::InstrumentRowFrame& frame);

// The text pass: the names and glyphs of the visible rows, at the alpha of
// the last row pass; emphasised (-1 none) is drawn opaque.
std::vector<PaneTextRecord> InstrumentPaneTexts(const view::InstrumentPanePlace& place, int32_t emphasised);
void DrawInstrumentPane(const view::InstrumentPanePlace& place, int32_t emphasised);
