// The large images: the logo and the about panel's background, which carry
// the program's name and nothing else, the busy panel and the pane tabs.
#include <cmath>

#include "art.h"

namespace view_assets {

namespace {

constexpr const char* kProgramName = "Sonabelle";

// Fills the word centred on (cx, cy) at the size that makes it maxWidth wide.
bool FillWordToWidth(cairo_t* cr, const char* word, bool bold, double maxWidth, double cx,
                     double cy) {
    if (!SelectInterfaceFont(cr, 100, bold))
        return false;
    cairo_text_extents_t extents;
    cairo_text_extents(cr, word, &extents);
    SelectInterfaceFont(cr, 100 * maxWidth / extents.width, bold);
    FillCentredText(cr, word, cx, cy);
    return true;
}

bool Logo(cairo_t* cr, const AssetSpec& asset) {
    cairo_set_source_rgba(cr, 1, 1, 1, 1);
    return FillWordToWidth(cr, kProgramName, false, asset.width - 40, asset.width / 2.0,
                           asset.height / 2.0);
}

// A dark rounded panel with a light rim, shaded from top to bottom.
void DarkPanel(cairo_t* cr, double x, double y, double w, double h, double radius, double alpha) {
    cairo_pattern_t* shade = cairo_pattern_create_linear(0, y, 0, y + h);
    cairo_pattern_add_color_stop_rgba(shade, 0, 0.17, 0.18, 0.20, alpha);
    cairo_pattern_add_color_stop_rgba(shade, 1, 0.09, 0.10, 0.11, alpha);
    RoundedRectPath(cr, x, y, w, h, radius);
    cairo_set_source(cr, shade);
    cairo_fill_preserve(cr);
    cairo_pattern_destroy(shade);
    cairo_set_source_rgba(cr, 1, 1, 1, 0.30);
    cairo_set_line_width(cr, 1.5);
    cairo_stroke(cr);
}

bool Credits(cairo_t* cr, const AssetSpec& asset) {
    DarkPanel(cr, 1, 1, asset.width - 2, asset.height - 2, 18, 1.0);
    cairo_set_source_rgba(cr, 1, 1, 1, 1);
    return FillWordToWidth(cr, kProgramName, true, 360, 48 + 180, 72);
}

// The busy panel at its natural size, its parts where the view lays them
// out: the progress trough at (16, 102) 400 x 50, the stop button at
// (375, 28) 33 x 34 (shown brighter under the pointer by its own image),
// the text between them at (32, 60).
void BusyPanel(cairo_t* cr, const AssetSpec& asset) {
    DarkPanel(cr, 1, 1, asset.width - 2, asset.height - 2, 14, 0.94);
    RoundedRectPath(cr, 16, 102, 400, 50, 6);
    cairo_set_source_rgba(cr, 0.04, 0.04, 0.05, 0.9);
    cairo_fill_preserve(cr);
    cairo_set_source_rgba(cr, 1, 1, 1, 0.25);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
    DrawRoundButton(cr, 375 + 16.5, 28 + 17, 14, Symbol::Stop, Look::Rest, 0.45);
}

// A pane's tab: a rounded tab down the pane's left edge (the first 32
// columns, rows 6 to 137, where the view takes presses on it) with the
// pane's name written upwards; the rest lies over the pane and is clear.
bool PaneTab(cairo_t* cr, const char* label) {
    cairo_save(cr);
    cairo_rectangle(cr, 0, 0, 32, 256);
    cairo_clip(cr);
    RoundedRectPath(cr, 1, 6, 48, 131, 7);
    cairo_set_source_rgba(cr, 0.27, 0.28, 0.30, 0.92);
    cairo_fill_preserve(cr);
    cairo_set_source_rgba(cr, 1, 1, 1, 0.35);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
    cairo_restore(cr);

    cairo_save(cr);
    cairo_translate(cr, 17, 71.5);
    cairo_rotate(cr, -M_PI / 2);
    cairo_set_source_rgba(cr, 1, 1, 1, 0.95);
    const bool found = SelectInterfaceFont(cr, 13, true);
    if (found)
        FillCentredText(cr, label, 0, 0);
    cairo_restore(cr);
    return found;
}

}  // namespace

bool DrawPanel(cairo_t* cr, const AssetSpec& asset) {
    switch (asset.art) {
    case Art::Logo:
        return Logo(cr, asset);
    case Art::Credits:
        return Credits(cr, asset);
    case Art::BusyPanel:
        BusyPanel(cr, asset);
        return true;
    case Art::MixesPaneTab:
        return PaneTab(cr, "RipList");
    case Art::InstrumentsPaneTab:
        return PaneTab(cr, "Instruments");
    default:
        return true;
    }
}

}  // namespace view_assets
