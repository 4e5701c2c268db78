// Tool, window-control, link and effect buttons: a light pictogram of what
// the button does in a 32 x 32 design box, on a clear ground.
#include <cmath>

#include "art.h"

namespace view_assets {

namespace {

void Dot(cairo_t* cr, double x, double y, double r) {
    cairo_new_sub_path(cr);
    cairo_arc(cr, x, y, r, 0, 2 * M_PI);
    cairo_fill(cr);
}

// A shaft from (x0, y0) to (x1, y1) with an arrowhead at the far end.
void Arrow(cairo_t* cr, double x0, double y0, double x1, double y1, double head = 5) {
    LinePath(cr, x0, y0, x1, y1);
    ArrowheadPath(cr, x1, y1, std::atan2(y1 - y0, x1 - x0), head);
}

// The menu title's arrow, drawn about its middle (the view turns the lit
// one about that point).
void MenuArrow(cairo_t* cr, const AssetSpec& asset) {
    cairo_set_line_width(cr, 2);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    SetInk(cr, asset.look);
    cairo_move_to(cr, 3.5, 4.5);
    cairo_line_to(cr, 7, 8);
    cairo_line_to(cr, 10.5, 4.5);
    cairo_stroke(cr);
}

void Home(cairo_t* cr) {
    cairo_move_to(cr, 5, 16);
    cairo_line_to(cr, 16, 6);
    cairo_line_to(cr, 27, 16);
    cairo_move_to(cr, 8.5, 13.5);
    cairo_line_to(cr, 8.5, 26);
    cairo_line_to(cr, 23.5, 26);
    cairo_line_to(cr, 23.5, 13.5);
    cairo_move_to(cr, 13.5, 26);
    cairo_line_to(cr, 13.5, 19);
    cairo_line_to(cr, 18.5, 19);
    cairo_line_to(cr, 18.5, 26);
    cairo_stroke(cr);
}

// The pointer arrow of the selection tool.
void Selection(cairo_t* cr, const AssetSpec& asset) {
    cairo_move_to(cr, 10, 5);
    cairo_line_to(cr, 10, 25);
    cairo_line_to(cr, 14.8, 20.4);
    cairo_line_to(cr, 18.4, 28);
    cairo_line_to(cr, 21.6, 26.5);
    cairo_line_to(cr, 18, 19);
    cairo_line_to(cr, 24.5, 19);
    cairo_close_path(cr);
    cairo_save(cr);
    SetInk(cr, asset.look, 0.35);
    cairo_fill_preserve(cr);
    cairo_restore(cr);
    cairo_stroke(cr);
}

// The detail tool: a magnifier.
void Detail(cairo_t* cr) {
    cairo_arc(cr, 13.5, 13.5, 7.5, 0, 2 * M_PI);
    cairo_stroke(cr);
    cairo_save(cr);
    cairo_set_line_width(cr, 3.5);
    LinePath(cr, 19.2, 19.2, 26.5, 26.5);
    cairo_stroke(cr);
    cairo_restore(cr);
}

void Scissors(cairo_t* cr) {
    cairo_new_sub_path(cr);
    cairo_arc(cr, 10, 23, 3.6, 0, 2 * M_PI);
    cairo_new_sub_path(cr);
    cairo_arc(cr, 22, 23, 3.6, 0, 2 * M_PI);
    LinePath(cr, 12.3, 20.2, 22.5, 5.5);
    LinePath(cr, 19.7, 20.2, 9.5, 5.5);
    cairo_stroke(cr);
}

// The mix mode: two waves, one over the other.
void Waves(cairo_t* cr) {
    SineWavePath(cr, 5, 27, 11.5, 3, 1.5);
    SineWavePath(cr, 5, 27, 20.5, 3, 1.5);
    cairo_stroke(cr);
}

// Harmonic editing: the rows of a note's harmonics, closer together and
// fainter as they rise.
void HarmonicRows(cairo_t* cr, const AssetSpec& asset) {
    const double rows[] = {26, 19, 14.5, 11.2, 8.6, 6.5};
    for (int i = 0; i < 6; ++i) {
        SetInk(cr, asset.look, 1.0 - i * 0.12);
        cairo_set_line_width(cr, 2.4 - i * 0.25);
        LinePath(cr, 6, rows[i], 26, rows[i]);
        cairo_stroke(cr);
    }
}

// Copy: two sheets, the front one hiding the back one.
void Copy(cairo_t* cr) {
    cairo_save(cr);
    cairo_rectangle(cr, 0, 0, 32, 32);
    RoundedRectPath(cr, 11, 10, 16, 18, 3);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
    cairo_clip(cr);
    RoundedRectPath(cr, 6, 6, 14, 16, 2);
    cairo_stroke(cr);
    cairo_restore(cr);
    RoundedRectPath(cr, 12, 11, 14, 16, 2);
    cairo_stroke(cr);
}

void Bin(cairo_t* cr) {
    LinePath(cr, 6.5, 9, 25.5, 9);
    cairo_move_to(cr, 12.5, 9);
    cairo_line_to(cr, 13.5, 5.5);
    cairo_line_to(cr, 18.5, 5.5);
    cairo_line_to(cr, 19.5, 9);
    cairo_move_to(cr, 9, 9);
    cairo_line_to(cr, 10.5, 27);
    cairo_line_to(cr, 21.5, 27);
    cairo_line_to(cr, 23, 9);
    LinePath(cr, 13.3, 13, 13.7, 23);
    LinePath(cr, 18.7, 13, 18.3, 23);
    cairo_stroke(cr);
}

// An arrow that turns back to the left; redo is its mirror image.
void TurnBack(cairo_t* cr, bool mirrored) {
    if (mirrored) {
        cairo_translate(cr, 32, 0);
        cairo_scale(cr, -1, 1);
    }
    cairo_move_to(cr, 8, 11);
    cairo_line_to(cr, 19, 11);
    cairo_arc(cr, 19, 17.5, 6.5, -M_PI / 2, M_PI / 2);
    cairo_line_to(cr, 11, 24);
    ArrowheadPath(cr, 7, 11, M_PI, 5);
    cairo_stroke(cr);
}

// A RipCut is made from a span of the Rip: two bar lines around a marked
// span, and a plus.
void CreateRipCut(cairo_t* cr, const AssetSpec& asset) {
    LinePath(cr, 6, 7, 6, 27);
    LinePath(cr, 20, 7, 20, 27);
    cairo_stroke(cr);
    cairo_save(cr);
    SetInk(cr, asset.look, 0.35);
    cairo_rectangle(cr, 7.5, 13, 11, 8);
    cairo_fill(cr);
    cairo_restore(cr);
    LinePath(cr, 26, 5, 26, 13);
    LinePath(cr, 22, 9, 30, 9);
    cairo_stroke(cr);
}

void Minimize(cairo_t* cr) {
    LinePath(cr, 9, 22, 23, 22);
    cairo_stroke(cr);
}

void Maximize(cairo_t* cr) {
    cairo_rectangle(cr, 9, 9, 14, 14);
    cairo_stroke(cr);
}

void Restore(cairo_t* cr) {
    cairo_rectangle(cr, 8, 12, 12, 12);
    cairo_move_to(cr, 12, 12);
    cairo_line_to(cr, 12, 8);
    cairo_line_to(cr, 24, 8);
    cairo_line_to(cr, 24, 20);
    cairo_line_to(cr, 20, 20);
    cairo_stroke(cr);
}

// Full screen: four corners pointing outwards.
void FullScreen(cairo_t* cr) {
    const double in = 7, out = 25, arm = 6;
    cairo_move_to(cr, in, in + arm);
    cairo_line_to(cr, in, in);
    cairo_line_to(cr, in + arm, in);
    cairo_move_to(cr, out - arm, in);
    cairo_line_to(cr, out, in);
    cairo_line_to(cr, out, in + arm);
    cairo_move_to(cr, out, out - arm);
    cairo_line_to(cr, out, out);
    cairo_line_to(cr, out - arm, out);
    cairo_move_to(cr, in + arm, out);
    cairo_line_to(cr, in, out);
    cairo_line_to(cr, in, out - arm);
    cairo_stroke(cr);
}

void Cross(cairo_t* cr) {
    LinePath(cr, 9.5, 9.5, 22.5, 22.5);
    LinePath(cr, 22.5, 9.5, 9.5, 22.5);
    cairo_stroke(cr);
}

// A web link: two chain links.
void ChainLink(cairo_t* cr) {
    cairo_save(cr);
    cairo_translate(cr, 16, 16);
    cairo_rotate(cr, -M_PI / 4);
    RoundedRectPath(cr, -13, -4.5, 15, 9, 4.5);
    RoundedRectPath(cr, -2, -4.5, 15, 9, 4.5);
    cairo_restore(cr);
    cairo_stroke(cr);
}

// A web page: a globe.
void Globe(cairo_t* cr) {
    cairo_arc(cr, 16, 16, 10, 0, 2 * M_PI);
    cairo_stroke(cr);
    cairo_save(cr);
    cairo_translate(cr, 16, 16);
    cairo_scale(cr, 0.45, 1);
    cairo_arc(cr, 0, 0, 10, 0, 2 * M_PI);
    cairo_restore(cr);
    LinePath(cr, 6, 16, 26, 16);
    LinePath(cr, 16, 6, 16, 26);
    cairo_stroke(cr);
    cairo_save(cr);
    cairo_set_line_width(cr, 1.4);
    LinePath(cr, 8, 11, 24, 11);
    LinePath(cr, 8, 21, 24, 21);
    cairo_stroke(cr);
    cairo_restore(cr);
}

// Effects ----------------------------------------------------------------

// Harmony: a chord of three note heads on one stem, and a plus.
void Harmony(cairo_t* cr) {
    for (double y : {25.0, 17.5, 10.0}) {
        cairo_save(cr);
        cairo_translate(cr, 11, y);
        cairo_rotate(cr, -0.35);
        cairo_scale(cr, 1.4, 1);
        cairo_arc(cr, 0, 0, 2.3, 0, 2 * M_PI);
        cairo_restore(cr);
        cairo_fill(cr);
    }
    LinePath(cr, 14.2, 24, 14.2, 4);
    LinePath(cr, 25, 7, 25, 15);
    LinePath(cr, 21, 11, 29, 11);
    cairo_stroke(cr);
}

void Vibrato(cairo_t* cr) {
    SineWavePath(cr, 4, 28, 16, 6, 3);
    cairo_stroke(cr);
}

// Correct pitch: a wavering line that settles on a steady one.
void CorrectPitch(cairo_t* cr) {
    SineWavePath(cr, 4, 16, 16, 6, 1.5);
    cairo_line_to(cr, 28, 16);
    cairo_stroke(cr);
    Dot(cr, 28, 16, 2);
}

// Flatten pitch: a wave pressed down into a flat line.
void FlattenPitch(cairo_t* cr) {
    SineWavePath(cr, 6, 26, 8.5, 3, 1.5);
    cairo_stroke(cr);
    Arrow(cr, 16, 13, 16, 20, 4);
    LinePath(cr, 6, 25, 26, 25);
    cairo_stroke(cr);
}

// Quantize pitch: steps.
void Steps(cairo_t* cr) {
    cairo_move_to(cr, 5, 25);
    cairo_line_to(cr, 12, 25);
    cairo_line_to(cr, 12, 18);
    cairo_line_to(cr, 19, 18);
    cairo_line_to(cr, 19, 11);
    cairo_line_to(cr, 27, 11);
    cairo_stroke(cr);
}

// Slides: a glide that bends towards its arrow.
void Slide(cairo_t* cr, bool up) {
    const double y0 = up ? 25 : 7, y1 = up ? 7 : 25;
    cairo_move_to(cr, 5, y0);
    cairo_curve_to(cr, 14, y0, 18, y1, 26, y1);
    ArrowheadPath(cr, 27, y1, 0, 5);
    cairo_stroke(cr);
}

// Loudness: a wedge that opens towards the louder side.
void Wedge(cairo_t* cr, bool louder) {
    const double narrow = louder ? 5 : 27, wide = louder ? 27 : 5;
    cairo_move_to(cr, wide, 8);
    cairo_line_to(cr, narrow, 16);
    cairo_line_to(cr, wide, 24);
    cairo_stroke(cr);
}

// Stereo position: arrows to both sides from a centre mark.
void StereoArrows(cairo_t* cr) {
    Arrow(cr, 16, 16, 4.5, 16);
    Arrow(cr, 16, 16, 27.5, 16);
    LinePath(cr, 16, 10, 16, 22);
    cairo_stroke(cr);
}

// Reverb: arcs that spread from a source and fade.
void ReverbArcs(cairo_t* cr, const AssetSpec& asset) {
    Dot(cr, 7, 16, 2.5);
    const double radii[] = {7, 13, 19};
    for (int i = 0; i < 3; ++i) {
        SetInk(cr, asset.look, 1.0 - i * 0.25);
        cairo_new_sub_path(cr);
        cairo_arc(cr, 7, 16, radii[i], -0.8, 0.8);
        cairo_stroke(cr);
    }
}

// A four-pointed sparkle centred on (x, y).
void Sparkle(cairo_t* cr, double x, double y, double r) {
    const double w = r * 0.22;
    cairo_move_to(cr, x, y - r);
    cairo_curve_to(cr, x + w, y - w, x + w, y - w, x + r, y);
    cairo_curve_to(cr, x + w, y + w, x + w, y + w, x, y + r);
    cairo_curve_to(cr, x - w, y + w, x - w, y + w, x - r, y);
    cairo_curve_to(cr, x - w, y - w, x - w, y - w, x, y - r);
    cairo_close_path(cr);
    cairo_fill(cr);
}

void Purify(cairo_t* cr) {
    Sparkle(cr, 13, 18, 10);
    Sparkle(cr, 24.5, 7.5, 4.5);
}

// Shift formant: a spectral envelope with an arrow under it.
void ShiftFormant(cairo_t* cr) {
    cairo_move_to(cr, 4, 22);
    cairo_curve_to(cr, 9, 22, 10, 6, 14.5, 6);
    cairo_curve_to(cr, 19, 6, 20, 22, 26, 22);
    cairo_stroke(cr);
    Arrow(cr, 9, 27.5, 26, 27.5, 4);
    cairo_stroke(cr);
}

}  // namespace

void DrawToolButton(cairo_t* cr, const AssetSpec& asset) {
    if (asset.art == Art::MenuArrow) {
        MenuArrow(cr, asset);
        return;
    }
    BeginPictogram(cr, asset);
    switch (asset.art) {
    case Art::Home: Home(cr); break;
    case Art::Selection: Selection(cr, asset); break;
    case Art::Detail: Detail(cr); break;
    case Art::Split: Scissors(cr); break;
    case Art::DedIdoMode: Waves(cr); break;
    case Art::HarmonicEditMode: HarmonicRows(cr, asset); break;
    case Art::Copy: Copy(cr); break;
    case Art::Delete: Bin(cr); break;
    case Art::Undo: TurnBack(cr, false); break;
    case Art::Redo: TurnBack(cr, true); break;
    case Art::CreateRipCut: CreateRipCut(cr, asset); break;
    case Art::Minimize: Minimize(cr); break;
    case Art::Maximize: Maximize(cr); break;
    case Art::Restore: Restore(cr); break;
    case Art::FullScreen: FullScreen(cr); break;
    case Art::CloseWindow: Cross(cr); break;
    case Art::WebLink: ChainLink(cr); break;
    case Art::WebGlobe: Globe(cr); break;
    default: break;
    }
}

void DrawEffectButton(cairo_t* cr, const AssetSpec& asset) {
    BeginPictogram(cr, asset);
    switch (asset.art) {
    case Art::AddHarmony: Harmony(cr); break;
    case Art::AddVibrato: Vibrato(cr); break;
    case Art::CorrectPitch: CorrectPitch(cr); break;
    case Art::FlattenPitch: FlattenPitch(cr); break;
    case Art::QuantizePitch: Steps(cr); break;
    case Art::SlideDown: Slide(cr, false); break;
    case Art::SlideUp: Slide(cr, true); break;
    case Art::MakeQuieter: Wedge(cr, false); break;
    case Art::MakeLouder: Wedge(cr, true); break;
    case Art::StereoPosition: StereoArrows(cr); break;
    case Art::Reverb: ReverbArcs(cr, asset); break;
    case Art::Purify: Purify(cr); break;
    case Art::ShiftFormant: ShiftFormant(cr); break;
    default: break;
    }
}

// A closed padlock in dark grey, for a tree row on a light background.
void DrawOutlineLock(cairo_t* cr, const AssetSpec& asset) {
    const double w = asset.width;
    const double h = asset.height;
    cairo_set_source_rgb(cr, 0.30, 0.31, 0.33);
    cairo_set_line_width(cr, 1.6);
    cairo_new_path(cr);
    cairo_arc(cr, w / 2, h * 0.42, w * 0.24, M_PI, 2 * M_PI);
    cairo_line_to(cr, w / 2 + w * 0.24, h * 0.5);
    cairo_move_to(cr, w / 2 - w * 0.24, h * 0.42);
    cairo_line_to(cr, w / 2 - w * 0.24, h * 0.5);
    cairo_stroke(cr);
    RoundedRectPath(cr, w * 0.14, h * 0.47, w * 0.72, h * 0.46, 1.5);
    cairo_fill(cr);
}

}  // namespace view_assets
