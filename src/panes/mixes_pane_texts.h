#pragma once
// The mixes pane's text pass and the texts of its rows: a RipCut's label
// and a row's length. The pass collects its texts as records
// (pane_drawing.h), which tests read without GL. Main thread only.

#include <string>
#include <vector>

#include "panes/pane_drawing.h"

struct RipCutEntry;

// Units a RipCut's label keeps before its closing "]".
inline constexpr size_t kRipCutLabelUnits = 188;

// The RipCut's name; with label bits "name [a,b]", the names of its labels
// (the texts of the RipCut menu's label items, empty where it holds none)
// in rising bit order, stopping before the name that would take the label
// past kRipCutLabelUnits.
std::u16string FormatRipCutLabel(const RipCutEntry& ripCut);

// The length of a row, minutes and whole seconds; empty for 0 or less.
std::u16string FormatRowSeconds(double seconds);

// The glyphs of a Rip row's tick box.
inline constexpr char16_t kTickedGlyph = u'\uF058';
inline constexpr char16_t kUntickedGlyph = u'\uF111';
// The alpha of a text under the open pop-up menu.
inline constexpr int32_t kUnderPopupAlpha = 0x30;

// The text pass's records at the pane alpha: the RipList's name, the rows'
// names, the pointed row's length, bar-reference letters and tick glyphs,
// the RipCut labels. None while the pane rests closed or RipListLock is
// busy. Writes the key-text width of the pointed, ripped entry.
std::vector<PaneTextRecord> MixesPaneTexts(int32_t alpha);
// The text pass at the alpha of the last panel pass.
void DrawMixesPane();
