/*
 * Turns times from the bar grid, the selection and the cue into x positions and draws lines,
 * rectangles, handle images and numbers there. PlaceOfTime does the horizontal mapping and the
 * inside test for all three entry points. FrameOf gives the vertical references for bar lines,
 * handles and bar numbers, while the time markers take their top and height from the caller. Lines
 * and rectangles are added to the quad batch through count; handles and numbers go through texture
 * calls that don't touch it.
 */
#include "view/bar_lines_markers.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "audio/engine_activity.h"
#include "document/bar_grid.h"
#include "document/interaction_hooks.h"
#include "document/note_list.h"
#include "document/rip_list.h"
#include "document/track_store.h"
#include "platform/text_format.h"
#include "platform/view_state.h"
#include "view/interaction_hooks.h"
#include "view/interface_textures.h"
#include "view/panes_hooks.h"
#include "view/png_texture.h"
#include "view/quad_batch.h"
#include "view/texture_fonts.h"
#include "view/time_axis.h"

namespace {

constexpr int32_t kLineVertices = 4;
// Three lines at kLineVertices each, which is what the insertion cursor and its two serifs take: 3
// x 4 = 12.
constexpr int32_t kMarkerVertices = 12;

// Colours without a top byte get their alpha from WithAlpha where they are used; the two cue
// colours already carry FF and go to the batch as they are.
constexpr uint32_t kWhite = 0x00FFFFFF;
constexpr uint32_t kMarkerColour = 0x455979;        // (69, 97, 121)
constexpr uint32_t kCueColour = 0xFF6FB353;         // (111, 179, 83)
constexpr uint32_t kHoveredCueColour = 0xFF37592A;  // (55, 89, 42)
constexpr uint32_t kBarNumberColour = 0xA3BDD0;

constexpr int32_t kTimeStripHeight = 32;
constexpr int32_t kSerifHalfWidth = 3;
constexpr int32_t kHandleAlpha = 160;

// Replaces any alpha that rgb carries: 0x455979 with 0x80 gives 0x80455979.
uint32_t WithAlpha(uint32_t rgb, uint32_t alpha) { return alpha << 24 | (rgb & 0xFFFFFF); }

int32_t FreeVertices(int32_t count) { return kQuadBatchCapacity - count; }

// Playing just the selection doesn't count, so the bar handles and numbers stay up during it.
bool WholeTrackPlays(bool playing, bool selectionOnly) { return playing && !selectionOnly; }

// The layers' vertical frame: heights measured upwards from the view's
// bottom edge, turned into view coordinates by ViewY.
struct UpwardFrame {
    float viewHeight = 0.0f;
    float top = 0.0f;   // T: the top of the note area
    float span = 0.0f;  // A: the note area's height less 4

    float ViewY(float upward) const { return viewHeight - upward; }
    // The bar lines run from T down to T - A + 10.
    float LineTop() const { return ViewY(top); }
    // With a view 600 high and a note area of 504, T is 568 and A is 500, so the lines run from y
    // = 600 - 568 = 32 to y = 600 - 78 = 522.
    float LineBottom() const { return ViewY(top - span + 10.0f); }
};

// A height of 0 is fine for a caller that reads only top and viewHeight; span is then -4 and means
// nothing.
UpwardFrame FrameOf(int32_t noteAreaHeight)
{
    LongRect bounds;
    GetViewBoundsRect(kMainWindowHandle, &bounds);
    const auto viewHeight = static_cast<float>(bounds.bottom - bounds.top);
    return {viewHeight, viewHeight - kTimeStripHeight, static_cast<float>(noteAreaHeight - 4)};
}

// Where a time falls against the note area: x is from its left edge.
struct AreaPlace {
    float x = 0.0f;
    bool left = false;   // before the area
    bool right = false;  // at or past its right edge
    bool Inside() const { return !left && !right; }
};

// At 100 pixels per second, with a margin of 20 and a scroll of 250, 3 seconds gives x = 300 + 20
// - 250 = 70. The left edge counts as inside and the right edge as outside, so an area 800 wide
// holds x from 0 up to, but not including, 800. Callers add the area's own left edge before
// drawing.
AreaPlace PlaceOfTime(const LongRect& area, float seconds, float pixelsPerSecond)
{
    const float x = seconds * pixelsPerSecond + static_cast<float>(TimeAxisLeftMargin()) - GetTimeAxis().scroll;
    return {x, x < 0.0f, x >= static_cast<float>(area.right - area.left)};
}

// Weight 0 is the bar line itself. With bar lines switched off it is still drawn as one of the
// beat markers, fainter and without a hover change; the other weights ignore hovering altogether.
uint32_t DivisionColour(int32_t weight, bool barLinesShown, bool hovered)
{
    switch (weight) {
        case 0:
            if (!barLinesShown) return WithAlpha(kWhite, 0x20);
            return WithAlpha(kWhite, hovered ? 0x80 : 0x40);
        case 2:
            return 0x20808080;
        case 255:
            return 0x20C0E0C0;
        default:
            return 0x20C0C0C0;
    }
}

// A one-pixel vertical line from top to bottom.
void VerticalLine(int32_t& count, uint32_t argb, float x, float top, float bottom)
{
    BatchLine(count, argb, argb, x, top, x, bottom);
}

// The bar-line handle in the time strip below the note area, its box from
// x - 15 to x - 3.
void DrawBarHandle(const UpwardFrame& frame, float x, bool hovered)
{
    // The handle's top lies 12 below the lines' lower end (T - A - 2 against T - A + 10). Flooring
    // x first leaves a whole number for the cast, which would otherwise round negative values
    // towards zero: x = 10.7 gives -5, not -4.
    const ShortPoint topLeft{static_cast<int16_t>(frame.ViewY(frame.top - frame.span - 2.0f)),
                             static_cast<int16_t>(std::floor(x) - 15.0f)};
    const GLuint texture = InterfaceTextures[hovered ? kBarlineHandleOnImage : kBarlineHandleImage];
    DrawTextureAtPoint(texture, topLeft, hovered ? 255 : kHandleAlpha, false);
}

// The grid origin's line and the shaded band from time 0 to it.
void DrawGridOrigin(int32_t& count, const LongRect& area, const UpwardFrame& frame, float pixelsPerSecond,
                    float origin, bool hovered)
{
    const AreaPlace place = PlaceOfTime(area, origin, pixelsPerSecond);
    if (!place.Inside()) return;
    const float x = static_cast<float>(area.left) + place.x;
    VerticalLine(count, WithAlpha(kWhite, hovered ? 0xFF : 0x40), x, frame.LineTop(), frame.LineBottom());
    // Held at the area's left edge once time 0 has scrolled out: with time 0 at x = -30 and the
    // origin at x = 50, the band covers 0 to 50. An origin at time 0 leaves no width and so no
    // band.
    const float bandLeft = static_cast<float>(area.left) + std::max(PlaceOfTime(area, 0.0f, pixelsPerSecond).x, 0.0f);
    if (bandLeft < x) {
        BatchRect(count, WithAlpha(kWhite, 0x20), bandLeft, frame.LineTop(), x - bandLeft,
                  frame.LineBottom() - frame.LineTop());
    }
}

}  // namespace

// Visits each bar and, within it, each beat subdivision, whose position is a fraction of the bar's
// length: in a bar from 4 to 6 seconds, position 0.5 falls at 5 seconds. BarLineTime gives the
// bar's start and BarTime its end.
void DrawBarLines(int32_t& count, const LongRect& noteArea, int32_t noteAreaHeight, float pixelsPerSecond,
                  bool handles, bool playing, bool selectionOnly)
{
    const document::ViewToggles toggles = document::interactionHooks().GetViewToggles();
    if (!toggles.barlines && !toggles.beatMarkers) return;
    if (handles) {
        // Handles belong to the bar lines alone, so beat markers on their own bring up none.
        if (!toggles.barlines || WholeTrackPlays(playing, selectionOnly)) return;
        if (FreeVertices(count) < kMarkerVertices) return;
    } else if (FreeVertices(count) < kLineVertices) {
        return;
    }
    const TrackRecord* track = TrackAt(-1);
    if (track == nullptr) return;

    const UpwardFrame frame = FrameOf(noteAreaHeight);
    const std::vector<BeatSubdivision> divisions = BeatSubdivisions();
    const view::ViewPointerHit hit = view::interactionHooks().PointerHit();
    for (int32_t bar = 0; bar < track->barCount; ++bar) {
        const float start = BarLineTime(static_cast<uint32_t>(bar));
        const float length = BarTime(static_cast<uint32_t>(bar)) - start;
        const bool hovered = hit.barLine == bar;
        for (const BeatSubdivision& division : divisions) {
            const bool barLine = division.weight == 0;
            // Handles sit on bar lines only, and with beat markers off the lines mode keeps to bar
            // lines too.
            if (!barLine && (handles || !toggles.beatMarkers)) continue;
            const AreaPlace place = PlaceOfTime(noteArea, start + length * division.position, pixelsPerSecond);
            if (place.left) continue;
            // Relies on the positions rising within a bar. This ends the current bar's divisions
            // only; the outer loop goes on.
            if (place.right) break;
            const float x = static_cast<float>(noteArea.left) + place.x;
            if (handles) {
                DrawBarHandle(frame, x, hovered);
            } else {
                VerticalLine(count, DivisionColour(division.weight, toggles.barlines, hovered), x, frame.LineTop(),
                             frame.LineBottom());
            }
        }
    }
    if (!handles && toggles.barlines) {
        DrawGridOrigin(count, noteArea, frame, pixelsPerSecond, track->gridOrigin, hit.overOrigin);
    }
}

void DrawBarNumbers(const LongRect& noteArea, float pixelsPerSecond, bool playing, bool selectionOnly,
                    float opacity)
{
    if (WholeTrackPlays(playing, selectionOnly)) return;
    const TrackRecord* track = TrackAt(-1);
    // The first number shown is 2, so a track of one bar has nothing to label.
    if (track == nullptr || track->barCount <= 1) return;

    const UpwardFrame frame = FrameOf(0);  // the numbers hang from T alone
    // T is the view height less 32, so the height cancels out: the box runs from y = 32 + 40 = 72
    // down to y = 32 + 72 = 104.
    const auto boxTop = static_cast<int32_t>(frame.ViewY(frame.top - 40.0f));
    const auto boxBottom = static_cast<int32_t>(frame.ViewY(frame.top - 72.0f));
    // Full opacity stops at 224 and 0.5 gives 112. The clamp keeps the result within the one byte
    // that WithAlpha shifts into place.
    const auto alpha = static_cast<uint32_t>(std::lround(224.0f * std::clamp(opacity, 0.0f, 1.0f)));
    int32_t paneLeft = 0;
    const bool paneShown = view::panesHooks().InstrumentPaneEdge(&paneLeft);
    // The end of a bar is where the next one starts, hence the label bar + 2. Four bars get the
    // labels 2, 3 and 4, and the end of the last bar gets none.
    for (int32_t bar = 0; bar + 1 < track->barCount; ++bar) {
        const AreaPlace place = PlaceOfTime(noteArea, BarTime(static_cast<uint32_t>(bar)), pixelsPerSecond);
        if (place.left) continue;
        if (place.right) break;
        const int32_t left = noteArea.left + static_cast<int32_t>(place.x) + 5;
        // The fields go in as top, left, bottom, right.
        LongRect box{boxTop, left, boxBottom, left + 32};
        if (view::interactionHooks().RectOverlapsOpenMenu(box)) continue;
        // A number whose 32-wide box would reach the instrument pane is dropped whole rather than
        // cut off.
        if (paneShown && box.right >= paneLeft) continue;
        Text16 label[kText16Small];
        fb_swprintf(label, kText16Small, u"%d", bar + 2);
        DrawTextureFontText(MainFont13Shared, label, box, 0, WithAlpha(kBarNumberColour, alpha));
    }
}

void DrawTimeMarkers(int32_t& count, const LongRect& noteArea, int32_t noteAreaTop, int32_t noteAreaHeight,
                     float pixelsPerSecond, bool playing)
{
    if (FreeVertices(count) < kMarkerVertices) return;
    const auto top = static_cast<float>(noteAreaTop);
    const auto bottom = static_cast<float>(noteAreaTop + noteAreaHeight);
    const auto viewX = [&](const AreaPlace& place) { return static_cast<float>(noteArea.left) + place.x; };
    const bool busy = IsEngineBusy();
    const NoteList& selection = NoteSelection();

    // A selection whose start equals its end is a point in time and shows as the insertion cursor;
    // a negative start shows nothing.
    if (!playing && !busy && selection.start >= 0.0f && selection.end == selection.start) {
        const AreaPlace place = PlaceOfTime(noteArea, selection.start, pixelsPerSecond);
        if (place.Inside()) {
            const float x = viewX(place);
            const uint32_t colour = WithAlpha(kMarkerColour, 0xFF);
            VerticalLine(count, colour, x, top, bottom);
            BatchLine(count, colour, colour, x - kSerifHalfWidth, top, x + kSerifHalfWidth, top);
            // Raised by one so that the lower serif stays within the area's height.
            BatchLine(count, colour, colour, x - kSerifHalfWidth, bottom - 1.0f, x + kSerifHalfWidth, bottom - 1.0f);
        }
    }

    // Only a time range with no notes selected makes a band. Unlike the cursor, it stays visible
    // during playback.
    const bool band = !busy && selection.start >= 0.0f && selection.start < selection.end && selection.count == 0;
    if (band) {
        const AreaPlace from = PlaceOfTime(noteArea, selection.start, pixelsPerSecond);
        const AreaPlace to = PlaceOfTime(noteArea, selection.end, pixelsPerSecond);
        // Cuts the band to the area: in an area 800 wide, ends at -50 and 900 leave 0 to 800. A
        // range wholly to one side gives left >= right and no rectangle.
        const float left = std::max(from.x, 0.0f);
        const float right = std::min(to.x, static_cast<float>(noteArea.right - noteArea.left));
        if (left < right) {
            BatchRect(count, WithAlpha(kMarkerColour, 0x80), static_cast<float>(noteArea.left) + left, top,
                      right - left, bottom - top);
        }
        for (const AreaPlace& edge : {from, to}) {
            // An end that was cut off gets no edge line, so a line marks a true end of the range.
            if (edge.Inside()) VerticalLine(count, WithAlpha(kMarkerColour, 0xFF), viewX(edge), top, bottom);
        }
    } else if (LongRect rubberBand; view::interactionHooks().RubberBand(&rubberBand)) {
        // Reached only without a time band, so the two never show together.
        BatchViewRect(count, rubberBand, WithAlpha(kMarkerColour, 0x80));
    }

    const float cue = CurrentRipCueTime();
    // A negative cue time draws no line. The cue depends on neither playback nor the selection.
    if (cue >= 0.0f) {
        const AreaPlace place = PlaceOfTime(noteArea, cue, pixelsPerSecond);
        if (place.Inside()) {
            const uint32_t colour = view::interactionHooks().PointerHit().overCue ? kHoveredCueColour : kCueColour;
            VerticalLine(count, colour, viewX(place), top, bottom);
        }
    }
}
