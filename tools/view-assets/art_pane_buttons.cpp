// Buttons drawn at the size of the box the view gives them: the mixes
// pane's buttons, the view's play and stop buttons, the busy panel's stop
// button and the bar-line handle.
#include <cmath>

#include "art.h"

namespace view_assets {

namespace {

void Begin(cairo_t* cr, const AssetSpec& asset, double lineWidth) {
    if (asset.look == Look::Lit)
        DrawGlow(cr, asset.width / 2.0, asset.height / 2.0, std::min(asset.width, asset.height) / 2.0);
    cairo_set_line_width(cr, lineWidth);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    SetInk(cr, asset.look);
}

// A pop-up menu button: three dots in a ring.
void MenuButton(cairo_t* cr, const AssetSpec& asset) {
    Begin(cr, asset, 1.5);
    const double cx = asset.width / 2.0, cy = asset.height / 2.0;
    cairo_arc(cr, cx, cy, 9, 0, 2 * M_PI);
    cairo_stroke(cr);
    for (double dx : {-4.5, 0.0, 4.5}) {
        cairo_new_sub_path(cr);
        cairo_arc(cr, cx + dx, cy, 1.5, 0, 2 * M_PI);
    }
    cairo_fill(cr);
}

// The mix play and stop buttons: the symbol in a rounded frame.
void MixTransport(cairo_t* cr, const AssetSpec& asset, Symbol symbol) {
    Begin(cr, asset, 1.5);
    RoundedRectPath(cr, 3.5, 2.5, asset.width - 7, asset.height - 5, 5);
    cairo_stroke(cr);
    const double cx = asset.width / 2.0, cy = asset.height / 2.0;
    if (symbol == Symbol::Play) {
        cairo_move_to(cr, cx - 4, cy - 6);
        cairo_line_to(cr, cx + 6, cy);
        cairo_line_to(cr, cx - 4, cy + 6);
        cairo_close_path(cr);
    } else {
        cairo_rectangle(cr, cx - 5, cy - 5, 10, 10);
    }
    cairo_fill(cr);
}

// Bar editing: bar lines with the span between them marked.
void BarEdit(cairo_t* cr, const AssetSpec& asset) {
    Begin(cr, asset, 1.6);
    for (double x : {5.0, 12.0, 19.0})
        LinePath(cr, x, 4, x, 20);
    cairo_stroke(cr);
    SetInk(cr, asset.look, 0.45);
    cairo_rectangle(cr, 6, 9, 12, 6);
    cairo_fill(cr);
}

// Cancel ripping: a cross in a rounded frame.
void CancelRip(cairo_t* cr, const AssetSpec& asset) {
    Begin(cr, asset, 1.5);
    RoundedRectPath(cr, 4.5, 2.5, asset.width - 9, asset.height - 5, 4);
    cairo_stroke(cr);
    const double cx = asset.width / 2.0, cy = asset.height / 2.0;
    LinePath(cr, cx - 4, cy - 4, cx + 4, cy + 4);
    LinePath(cr, cx + 4, cy - 4, cx - 4, cy + 4);
    cairo_stroke(cr);
}

// The reorder handle: a grip between an up and a down chevron.
void Reorder(cairo_t* cr, const AssetSpec& asset) {
    Begin(cr, asset, 1.5);
    const double cx = asset.width / 2.0;
    ArrowheadPath(cr, cx, 2.5, -M_PI / 2, 4);
    ArrowheadPath(cr, cx, asset.height - 2.5, M_PI / 2, 4);
    for (double y : {8.5, 11.0, 13.5})
        LinePath(cr, cx - 4.5, y, cx + 4.5, y);
    cairo_stroke(cr);
}

// The mix: one Rip fading out as the next fades in.
void DedIdo(cairo_t* cr, const AssetSpec& asset) {
    Begin(cr, asset, 1.6);
    const double w = asset.width, h = asset.height;
    cairo_move_to(cr, 4, 6);
    cairo_line_to(cr, 22, 6);
    cairo_line_to(cr, w - 22, h - 6);
    cairo_line_to(cr, w - 4, h - 6);
    cairo_move_to(cr, 4, h - 6);
    cairo_line_to(cr, 22, h - 6);
    cairo_line_to(cr, w - 22, 6);
    cairo_line_to(cr, w - 4, 6);
    cairo_stroke(cr);
}

// The bar-line handle: a grip that hangs from the bar line's top.
void BarlineHandle(cairo_t* cr, const AssetSpec& asset) {
    const bool lit = asset.look == Look::Lit;
    RoundedRectPath(cr, 1.5, 1.5, asset.width - 3, asset.height - 3, 4);
    cairo_set_source_rgba(cr, lit ? 1.0 : 0.80, lit ? 1.0 : 0.81, lit ? 1.0 : 0.82, lit ? 0.55 : 0.35);
    cairo_fill_preserve(cr);
    SetInk(cr, asset.look);
    cairo_set_line_width(cr, 1.2);
    cairo_stroke(cr);
    for (double y : {9.5, 13.0, 16.5})
        LinePath(cr, 4, y, asset.width - 4, y);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
}

}  // namespace

void DrawRoundButton(cairo_t* cr, double cx, double cy, double radius, Symbol symbol, Look look,
                     double alpha) {
    if (look == Look::Lit)
        DrawGlow(cr, cx, cy, radius + 6);
    SetInk(cr, look, alpha);
    cairo_set_line_width(cr, radius / 10);
    cairo_new_sub_path(cr);
    cairo_arc(cr, cx, cy, radius - radius / 20, 0, 2 * M_PI);
    cairo_stroke(cr);
    const double s = radius * 0.42;
    if (symbol == Symbol::Play) {
        cairo_move_to(cr, cx - s * 0.75, cy - s);
        cairo_line_to(cr, cx + s * 1.1, cy);
        cairo_line_to(cr, cx - s * 0.75, cy + s);
        cairo_close_path(cr);
    } else {
        RoundedRectPath(cr, cx - s * 0.85, cy - s * 0.85, s * 1.7, s * 1.7, s * 0.15);
    }
    cairo_fill(cr);
}

void DrawPaneButton(cairo_t* cr, const AssetSpec& asset) {
    switch (asset.art) {
    case Art::MenuButton: MenuButton(cr, asset); break;
    case Art::MixPlay: MixTransport(cr, asset, Symbol::Play); break;
    case Art::MixStop: MixTransport(cr, asset, Symbol::Stop); break;
    case Art::BarEdit: BarEdit(cr, asset); break;
    case Art::CancelRip: CancelRip(cr, asset); break;
    case Art::Reorder: Reorder(cr, asset); break;
    case Art::DedIdo: DedIdo(cr, asset); break;
    case Art::PlayButton:
        DrawRoundButton(cr, asset.width / 2.0, asset.height / 2.0, 30, Symbol::Play, asset.look);
        break;
    case Art::StopButton:
        DrawRoundButton(cr, asset.width / 2.0, asset.height / 2.0, 30, Symbol::Stop, asset.look);
        break;
    case Art::BusyStop:
        DrawRoundButton(cr, asset.width / 2.0, asset.height / 2.0, 14, Symbol::Stop, asset.look);
        break;
    case Art::BarlineHandle: BarlineHandle(cr, asset); break;
    default: break;
    }
}

}  // namespace view_assets
