// The status line at the bottom left of the view: what plays, what the
// pointer reads, the selection being made, or the time range on screen, and
// for some drags the pointer's note name and frequency beside it.
#pragma once

#include <array>
#include <cstdint>

#include "platform/rects.h"
#include "platform/text16.h"
#include "view/interaction_hooks.h"
#include "view/texture_fonts.h"

inline constexpr uint32_t kStatusLineColour = 0xFFA3BDD0;
// The note name field lies this far right of the line's left edge, and the
// frequency this far right of the name, at the least: further when the text
// before it is wider, with a gap between them.
inline constexpr int32_t kStatusNoteNameOffset = 208;
inline constexpr int32_t kStatusFrequencyOffset = 48;
inline constexpr int32_t kStatusFieldGap = 8;
// The line's text lies this far inside the status area, left of the scroll
// bar.
inline constexpr int32_t kStatusLineInset = 7;
inline constexpr int32_t kStatusLineScrollBarGap = 5;

// Draws one text of the line: DrawTextureFontText, or a recorder in tests.
extern int32_t (*StatusLineDrawText)(FTTextureFont* font, const Text16* text, LongRect& rect, int32_t flags,
                                     uint32_t argb);

// Everything the status line's text depends on.
struct StatusLineScene {
    bool wholeRipPlays = false;
    int32_t playPositionCs = -1;   // the displayed play position
    double ripDuration = 0.0;      // seconds
    view::ViewPointerTexts pointer;
    int32_t dragMode = 0;
    bool wheelScrolledRecently = false;  // within the last 500 ms
    bool opening = false;                // a file is being opened
    bool recording = false;
    float sectionProgress = 0.0f;        // 0..1
    bool rubberBand = false;
    int32_t hitPart = 0;                 // of the hovered note
    double firstShownTime = 0.0;         // seconds, of the frame range
    double visibleEnd = 0.0;             // seconds
};

// The line's text.
std::array<Text16, 256> StatusLineText(const StatusLineScene& scene);

// Whether the note name and frequency fields follow the text in the drag
// mode (none, a plain press, a selection drag).
bool StatusLineShowsPointerFields(int32_t dragMode);

// Draws the line and its fields into the status area, left of the scroll
// bar; the fields not while the whole Rip plays. Nothing without a current
// Rip with frames (the caller says).
void DrawStatusLine(const StatusLineScene& scene, const view::ViewLayoutRects& rects);

// Where the widest note name and frequency the fields show end, for a
// status area whose left edge is areaLeft: the scroll bar beside the line
// begins right of it. The fonts must be loaded (0 is measured otherwise).
int32_t StatusLineFieldsRight(int32_t areaLeft);
