// The fixture of the bar-line, bar-number and time-marker tests: the note
// track fixture's current track with a bar grid, an allocated quad batch, a
// 1000 x 600 view whose note area runs from x 20 to 820 and from y 32 to
// 568, above the 32-pixel time strip, the time axis at 100 pixels per second with the keyboard strip's
// 80-pixel margin, and fakes for the View-menu toggles, the pointer, the
// rubber band, the open menus and the instrument pane.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <vector>

#include "../support/note_track_fixture.h"
#include "audio/engine_activity.h"
#include "document/interaction_hooks.h"
#include "platform/view_state.h"
#include "view/interaction_hooks.h"
#include "view/panes_hooks.h"
#include "view/quad_batch.h"

// What the fakes answer and what they were asked.
struct BarLayerScene {
    document::ViewToggles toggles;
    view::ViewPointerHit pointer;
    bool rubberBandRuns = false;
    LongRect rubberBand;
    LongRect openMenu;  // empty: no menu open
    int32_t instrumentPaneLeft = -1;  // -1: the pane is hidden
    std::vector<LongRect> numberBoxes;  // the boxes tested against the open menu
};

// One quad of the batch: its bounds and the colour of its first corner.
struct BatchQuad {
    float left;
    float top;
    float right;
    float bottom;
    uint32_t argb;

    friend bool operator==(const BatchQuad&, const BatchQuad&) = default;
};

inline void PrintTo(const BatchQuad& quad, std::ostream* out)
{
    *out << "{" << quad.left << ", " << quad.top << ", " << quad.right << ", " << quad.bottom << ", 0x" << std::hex
         << quad.argb << std::dec << "}";
}

class BarLayersTest : public NoteTrackTest {
protected:
    static constexpr LongRect kNoteArea{32, 20, 568, 820};
    static constexpr int32_t kNoteAreaTop = 32;
    static constexpr int32_t kNoteAreaHeight = 536;
    static constexpr float kPixelsPerSecond = 100.0f;

    void SetUp() override
    {
        NoteTrackTest::SetUp();
        ASSERT_TRUE(AllocateQuadBatch());
        ViewBoundsRect = {0, 0, 600, 1000};
        MainWindowScroll = {};
        Scene() = {};
        Scene().toggles.barlines = true;
        Scene().toggles.keyboard = true;
        document::interactionHooks().GetViewToggles = [] { return Scene().toggles; };
        view::InteractionHooks& interaction = view::interactionHooks();
        interaction.PointerHit = [] { return Scene().pointer; };
        interaction.RubberBand = [](LongRect* rect) {
            if (rect != nullptr) *rect = Scene().rubberBand;
            return Scene().rubberBandRuns;
        };
        interaction.RectOverlapsOpenMenu = [](const LongRect& box) {
            Scene().numberBoxes.push_back(box);
            const LongRect& menu = Scene().openMenu;
            return menu.right > menu.left && box.left < menu.right && menu.left < box.right &&
                   box.top < menu.bottom && menu.top < box.bottom;
        };
        view::panesHooks().InstrumentPaneEdge = [](int32_t* left) {
            *left = Scene().instrumentPaneLeft;
            return Scene().instrumentPaneLeft >= 0;
        };
        TrackAt(0)->timeSignatureNumerator = 4;
    }

    void TearDown() override
    {
        WaveLoadActive = 0;
        view::interactionHooks() = {};
        view::panesHooks() = {};
        MainWindowScroll = {};
        ViewBoundsRect = {};
        FreeQuadBatch();
        NoteTrackTest::TearDown();
    }

    static BarLayerScene& Scene()
    {
        static BarLayerScene scene;
        return scene;
    }

    static std::vector<BatchQuad> Quads(int32_t count)
    {
        std::vector<BatchQuad> quads;
        for (int32_t i = 0; i + 4 <= count; i += 4) {
            BatchQuad quad{QuadBatch[i].x, QuadBatch[i].y, QuadBatch[i].x, QuadBatch[i].y, 0};
            for (int32_t k = i; k < i + 4; ++k) {
                quad.left = std::min(quad.left, QuadBatch[k].x);
                quad.top = std::min(quad.top, QuadBatch[k].y);
                quad.right = std::max(quad.right, QuadBatch[k].x);
                quad.bottom = std::max(quad.bottom, QuadBatch[k].y);
            }
            const BatchVertex& corner = QuadBatch[i];
            quad.argb = static_cast<uint32_t>(corner.alpha) << 24 | static_cast<uint32_t>(corner.red) << 16 |
                        static_cast<uint32_t>(corner.green) << 8 | corner.blue;
            quads.push_back(quad);
        }
        return quads;
    }
};
