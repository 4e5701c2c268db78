/*
 * Sends each asset to the drawing function of its family and supplies the ink, glow, paths and
 * text those functions share. DrawAsset is the way in; a pictogram function then calls
 * BeginPictogram for its coordinates, pen and ink, adds shapes and strokes or fills them. The
 * helpers ending in Path only extend the current path, so nothing shows until the caller paints
 * it. All state lives in the Cairo context, and the helpers leave their changes to matrix, source,
 * pen and font in place, so a caller that needs the old values must save and restore them.
 */
#include "art.h"

#include <cairo-ft.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace view_assets {

// The switch has no default, so a compiler that checks enum switches can point out an Art value
// added without a case; such a value returns false. Of the families, only DrawPanel reports
// failure itself, and its answer is passed on.
bool DrawAsset(cairo_t* cr, const AssetSpec& asset) {
    switch (asset.art) {
    case Art::MenuPanel: case Art::Tooltip: case Art::ToolbarInactive: case Art::ToolbarActive:
    case Art::MenuItem: case Art::MenuEdge: case Art::WindowBorder: case Art::TitleBar:
    case Art::SelectionBand: case Art::ScrollHandleLeft: case Art::ScrollHandleMiddle:
    case Art::ScrollHandleRight: case Art::BusyProgress:
        DrawFrame(cr, asset);
        return true;
    case Art::Logo: case Art::Credits: case Art::BusyPanel: case Art::MixesPaneTab:
    case Art::InstrumentsPaneTab:
        return DrawPanel(cr, asset);
    case Art::MenuArrow: case Art::Home: case Art::Selection: case Art::Detail: case Art::Split:
    case Art::DedIdoMode: case Art::HarmonicEditMode: case Art::Copy: case Art::Delete:
    case Art::Undo: case Art::Redo: case Art::CreateRipCut: case Art::Minimize: case Art::Maximize:
    case Art::Restore: case Art::FullScreen: case Art::CloseWindow: case Art::WebLink:
    case Art::WebGlobe:
        DrawToolButton(cr, asset);
        return true;
    case Art::AddHarmony: case Art::AddVibrato: case Art::CorrectPitch: case Art::FlattenPitch:
    case Art::QuantizePitch: case Art::SlideDown: case Art::SlideUp: case Art::MakeQuieter:
    case Art::MakeLouder: case Art::StereoPosition: case Art::Reverb: case Art::Purify:
    case Art::ShiftFormant:
        DrawEffectButton(cr, asset);
        return true;
    case Art::MenuButton: case Art::MixPlay: case Art::MixStop: case Art::BarEdit:
    case Art::CancelRip: case Art::Reorder: case Art::DedIdo: case Art::PlayButton:
    case Art::StopButton: case Art::BusyStop: case Art::BarlineHandle:
        DrawPaneButton(cr, asset);
        return true;
    case Art::WhiteKey: case Art::BlackKey: case Art::Starburst:
        DrawKeyOrParticle(cr, asset);
        return true;
    case Art::DetailCursor: case Art::SplitCursor: case Art::SideArrowsCursor:
    case Art::SelectCursor: case Art::WestEastCursor: case Art::NorthSouthCursor:
    case Art::NorthWestSouthEastCursor: case Art::SouthWestNorthEastCursor:
    case Art::AdjustCursor: case Art::RipScriptCursor:
        DrawCursor(cr, asset);
        return true;
    case Art::AppIcon:
        DrawAppIcon(cr, asset);
        return true;
    case Art::OutlineLock:
        DrawOutlineLock(cr, asset);
        return true;
    }
    return false;
}

void SetInk(cairo_t* cr, Look look, double alpha) {
    if (look == Look::Lit || look == Look::Strong)
        cairo_set_source_rgba(cr, 1.0, 1.0, 1.0, alpha);
    else
        cairo_set_source_rgba(cr, 0.78, 0.79, 0.80, 0.9 * alpha);
}

// The white fades from 0.28 at the centre through 0.12 at six tenths of the radius to nothing at
// the rim, so the disc shows no edge. The glow stays the current source afterwards, so ink has to
// be set again. The path should be empty on entry, as the arc would join on to an open one.
void DrawGlow(cairo_t* cr, double cx, double cy, double radius) {
    cairo_pattern_t* glow = cairo_pattern_create_radial(cx, cy, 0, cx, cy, radius);
    cairo_pattern_add_color_stop_rgba(glow, 0.0, 1, 1, 1, 0.28);
    cairo_pattern_add_color_stop_rgba(glow, 0.6, 1, 1, 1, 0.12);
    cairo_pattern_add_color_stop_rgba(glow, 1.0, 1, 1, 1, 0.0);
    cairo_set_source(cr, glow);
    cairo_arc(cr, cx, cy, radius, 0, 2 * M_PI);
    cairo_fill(cr);
    cairo_pattern_destroy(glow);
}

void BeginPictogram(cairo_t* cr, const AssetSpec& asset, double lineWidth) {
    const double side = std::min(asset.width, asset.height);
    // The shift is in surface pixels, so it comes before the scaling. An asset of 64 x 40 has a
    // side of 40: it moves 12 to the right and scales by 1.25, which makes a line width of 2 come
    // out 2.5 pixels wide.
    cairo_translate(cr, (asset.width - side) / 2, (asset.height - side) / 2);
    cairo_scale(cr, side / 32.0, side / 32.0);
    if (asset.look == Look::Lit)
        DrawGlow(cr, 16, 16, 16);
    cairo_set_line_width(cr, lineWidth);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    // Ink is set last because DrawGlow leaves its gradient as the source.
    SetInk(cr, asset.look);
}

void LinePath(cairo_t* cr, double x0, double y0, double x1, double y1) {
    cairo_move_to(cr, x0, y0);
    cairo_line_to(cr, x1, y1);
}

// Only the corners are drawn: cairo_arc links each arc to the one before with a straight line,
// which makes the sides. The new sub-path keeps the first arc from being tied to an earlier shape.
// A radius above half the shorter side would make the corners overlap.
void RoundedRectPath(cairo_t* cr, double x, double y, double w, double h, double r) {
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
    cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
    cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
}

// Both sides run through the tip as one line, so the pen's join shapes the point. With the tip at
// (27, 7), angle 0 and size 5, the sides start and end near (23.3, 10.4) and (23.3, 3.6).
void ArrowheadPath(cairo_t* cr, double x, double y, double angle, double size) {
    const double spread = 0.75;  // radians either side of the shaft
    cairo_move_to(cr, x - size * std::cos(angle - spread), y - size * std::sin(angle - spread));
    cairo_line_to(cr, x, y);
    cairo_line_to(cr, x - size * std::cos(angle + spread), y - size * std::sin(angle + spread));
}

// The wave is 64 straight pieces. Its first swing goes up, since y grows downwards and the sine is
// subtracted. It ends back on y when periods is a multiple of one half, so a caller can carry on
// from there with a level line.
void SineWavePath(cairo_t* cr, double x0, double x1, double y, double amplitude, double periods) {
    const int steps = 64;
    for (int i = 0; i <= steps; ++i) {
        const double t = double(i) / steps;
        const double px = x0 + (x1 - x0) * t;
        const double py = y - amplitude * std::sin(2 * M_PI * periods * t);
        if (i == 0)
            cairo_move_to(cr, px, py);
        else
            cairo_line_to(cr, px, py);
    }
}

bool SelectInterfaceFont(cairo_t* cr, double size, bool bold) {
    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL,
                           bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, size);
    // Outlines without hinting, so that the words come out the same
    // whatever the user's font settings say.
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_set_font_options(cr, options);
    cairo_font_options_destroy(options);

    // Fontconfig substitutes another font without an error, so the face that was really loaded is
    // asked for its name. The scaled font belongs to the context and is not destroyed here.
    cairo_scaled_font_t* font = cairo_get_scaled_font(cr);
    if (cairo_scaled_font_get_type(font) != CAIRO_FONT_TYPE_FT)
        return false;
    // Each lock needs its unlock, and the name is compared in between because it belongs to the
    // face.
    FT_Face face = cairo_ft_scaled_font_lock_face(font);
    const bool found = face && face->family_name && std::strcmp(face->family_name, "DejaVu Sans") == 0;
    cairo_ft_scaled_font_unlock_face(font);
    return found;
}

void FillCentredText(cairo_t* cr, const char* text, double cx, double cy) {
    cairo_text_extents_t extents;
    cairo_text_extents(cr, text, &extents);
    // The ink box is centred, not the baseline. With a width of 20, a left bearing of 2 and cx 50,
    // the text starts at 38 and its ink covers 40 to 60. Words with and without descenders
    // therefore sit on different baselines for the same cy.
    cairo_move_to(cr, cx - extents.width / 2 - extents.x_bearing,
                  cy - extents.height / 2 - extents.y_bearing);
    cairo_text_path(cr, text);
    cairo_fill(cr);
}

}  // namespace view_assets
