// Drawing the view's images and cursors with Cairo. Every function draws
// into a cleared ARGB surface of the asset's size; the art is light and
// neutral, because the view multiplies images by white or by its orange
// highlight and tints the starbursts with a note's colour.
#pragma once

#include <cairo.h>

#include "manifest.h"

namespace view_assets {

// Draws asset's art. False when the art needs a font that is not installed.
bool DrawAsset(cairo_t* cr, const AssetSpec& asset);

// One function per family of images.
void DrawFrame(cairo_t* cr, const AssetSpec& asset);       // stretched frames, bars, handles
bool DrawPanel(cairo_t* cr, const AssetSpec& asset);       // logo, credits, busy panel, pane tabs
void DrawToolButton(cairo_t* cr, const AssetSpec& asset);  // tool, window and link buttons
void DrawEffectButton(cairo_t* cr, const AssetSpec& asset);
void DrawPaneButton(cairo_t* cr, const AssetSpec& asset);  // mixes pane, play, stop, handles
void DrawKeyOrParticle(cairo_t* cr, const AssetSpec& asset);
void DrawCursor(cairo_t* cr, const AssetSpec& asset);
void DrawAppIcon(cairo_t* cr, const AssetSpec& asset);    // the program's icon
void DrawOutlineLock(cairo_t* cr, const AssetSpec& asset);  // the editor outline's lock

// Shared helpers.

// The pictogram colour: light grey at rest, white when lit.
void SetInk(cairo_t* cr, Look look, double alpha = 1.0);
// The soft white disc behind a lit button.
void DrawGlow(cairo_t* cr, double cx, double cy, double radius);
// Maps a 32 x 32 design box onto the middle of the surface, its lines
// drawn with round ends; Look::Lit adds the glow.
void BeginPictogram(cairo_t* cr, const AssetSpec& asset, double lineWidth = 2.0);
void LinePath(cairo_t* cr, double x0, double y0, double x1, double y1);
void RoundedRectPath(cairo_t* cr, double x, double y, double w, double h, double r);
// An open arrowhead whose tip lies at (x, y), pointing in direction angle
// (radians, y downwards), each side size long.
void ArrowheadPath(cairo_t* cr, double x, double y, double angle, double size);
// A sine wave from x0 to x1 around y.
void SineWavePath(cairo_t* cr, double x0, double x1, double y, double amplitude, double periods);
// A round button: a ring with a play triangle or a stop square inside.
enum class Symbol { Play, Stop };
void DrawRoundButton(cairo_t* cr, double cx, double cy, double radius, Symbol symbol, Look look,
                     double alpha = 1.0);
// Sets a DejaVu Sans face; false when fontconfig answers another family.
bool SelectInterfaceFont(cairo_t* cr, double size, bool bold);
// Fills text centred on (cx, cy) with the current source.
void FillCentredText(cairo_t* cr, const char* text, double cx, double cy);

}  // namespace view_assets
