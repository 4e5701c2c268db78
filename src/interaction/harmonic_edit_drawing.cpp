/*
 * Draws the edit note's levels as rows of bars over its time span. DrawHarmonicEditOverlay checks
 * the batch, the mode and the row height, places the panel's sides, adds a dark backing and then
 * goes through the rows; DrawRow picks the alphas and DrawCurve turns levels into quads.
 * Everything is read from the shared edit state under the NoteImageLock, and count moves on
 * through the calls as the batch position.
 */
#include "interaction/harmonic_edit_drawing.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "document/note_harmonics.h"
#include "interaction/harmonic_edit_mode.h"
#include "interaction/view_layout.h"
#include "platform/engine_locks.h"
#include "view/quad_batch.h"
#include "view/time_axis.h"

namespace {

constexpr uint32_t kPanelAlphaActive = 0xE0;
constexpr uint32_t kPanelAlphaShown = 0x60;
constexpr int32_t kQuadVertices = 4;

// The summed curve and layer 0 white, then cyan, magenta, yellow, blue and
// green; layers 6 and above red.
constexpr std::array<uint32_t, 7> kLayerColours = {0xFFFFFF, 0x00FFFF, 0xFF00FF, 0xFFFF00,
                                                   0x0000FF, 0x00FF00, 0xFF0000};

uint32_t WithAlpha(uint32_t rgb, uint32_t alpha) { return (alpha << 24) | rgb; }

// The view x of frame j of the edit note.
float FrameX(const HarmonicEditState& state, int32_t frame)
{
    // Frames are counted from the copy's first frame, and stretching widens them: 10 frames of
    // 0.01 s at ratio 2 lie 0.2 s after the note's start.
    const double offset = (frame - state.copy->firstFrame) * state.secondsPerFrame * state.stretchRatio;
    return ViewXOfTime(state.start + static_cast<float>(offset));
}

// The panel's sides from the note's start and end, within the note area.
void PlacePanelSides(HarmonicEditState& state)
{
    const LongRect main = viewLayout().main;
    const auto areaLeft = static_cast<float>(main.left + TimeAxisLeftMargin());
    const auto areaRight = static_cast<float>(std::min(main.right, main.left + PanesLeftEdge()));
    // Clamping keeps the panel inside the note area when the note runs out of view; DrawCurve uses
    // these sides to pass over frames that lie outside.
    state.panel.left = static_cast<int32_t>(std::clamp(ViewXOfTime(state.start), areaLeft, areaRight));
    state.panel.right = static_cast<int32_t>(std::clamp(ViewXOfTime(state.end), areaLeft, areaRight));
}

// One curve of row d: a quad per frame from the band's bottom up to the
// level. layer -1 is the sum over the row's layers.
void DrawCurve(int32_t& count, const HarmonicEditState& state, int32_t row, int32_t layer, float rowHeight,
               uint32_t argb)
{
    const HarmonicRecord& copy = *state.copy;
    const auto bottom = static_cast<float>(state.panel.bottom);
    const float bandBottom = bottom - std::trunc(static_cast<float>(row) * rowHeight + 0.5f);
    const auto left = static_cast<float>(state.panel.left);
    const auto right = static_cast<float>(state.panel.right);
    for (int32_t frame = copy.firstFrame; frame < copy.endFrame; ++frame) {
        const float x = FrameX(state, frame);
        const float nextX = FrameX(state, frame + 1);
        if (nextX < left || x > right) continue;
        // Row 0 is the lowest band. The 1.5 below, against 0.5 for the band's bottom, makes a
        // level of 0 still show as a line one point high.
        const float level = WVGetHarmonicLevel(&copy, static_cast<uint32_t>(row), frame, layer);
        const float top =
            bottom - std::trunc(level * rowHeight / state.rowScale + static_cast<float>(row) * rowHeight + 1.5f);
        BatchRect(count, argb, x, top, nextX - x, bandBottom - top);
    }
}

void DrawRow(int32_t& count, const HarmonicEditState& state, int32_t row, float rowHeight)
{
    uint32_t alpha = state.active ? 224 : 96;
    // A picked or hovered row keeps the full alpha. In an active overlay another row drops from
    // 224 to 112, and its layers to 56 when on or 28 when off.
    if (state.rowPicked[static_cast<size_t>(row)] == 0 && row != state.hoveredRow) alpha /= 2;
    DrawCurve(count, state, row, -1, rowHeight, WithAlpha(HarmonicLayerColour(-1), alpha));
    for (int32_t layer = 0; layer < state.copy->layerCounts[row]; ++layer) {
        const uint32_t layerAlpha = state.layerOn[static_cast<size_t>(layer)] != 0 ? alpha / 2 : alpha / 4;
        DrawCurve(count, state, row, layer, rowHeight, WithAlpha(HarmonicLayerColour(layer), layerAlpha));
    }
}

}  // namespace

uint32_t HarmonicLayerColour(int32_t layer)
{
    // Clamping sends -1 to entry 0 and layers past the table to its last entry.
    const auto index = static_cast<size_t>(std::clamp<int32_t>(layer, 0, kLayerColours.size() - 1));
    return kLayerColours[index];
}

void DrawHarmonicEditOverlay(int32_t& count)
{
    if (kQuadBatchCapacity - count < kQuadVertices || !IsHarmonicEditMode()) return;
    // Held to the end, because the copy could otherwise be replaced while its frames are being
    // read.
    const MutexHold images(&NoteImageLock);
    HarmonicEditState& state = harmonicEdit();
    if (state.copy == nullptr) return;
    const float rowHeight = HarmonicRowHeight(state);
    // DrawCurve would have no band to draw in, and a null copy also gives 0.
    if (rowHeight == 0.0f) return;
    // Done at each draw, since scrolling or zooming moves the note while top and bottom stay as
    // they were loaded.
    PlacePanelSides(state);
    const LongRect widened{state.panel.top - 1, state.panel.left - 1, state.panel.bottom + 1, state.panel.right + 1};
    BatchViewRect(count, widened, WithAlpha(0, state.active ? kPanelAlphaActive : kPanelAlphaShown));
    // rowPicked has kMaxHarmonics entries, so rows past that are not drawn.
    const int32_t rows = std::min<int32_t>(state.copy->harmonicCount, kMaxHarmonics);
    for (int32_t row = 0; row < rows; ++row) DrawRow(count, state, row, rowHeight);
}
