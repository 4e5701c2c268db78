// A scene for whole frames of the main view, shared by the frame tests and
// the frame benchmark, so it needs no test framework: recording fakes of
// the interaction and panes entries a frame calls, laid out for a view of
// any size, and a current Rip of 10 s (frames of 0.01 s) whose RipList
// entry is current. The track store must hold track 0.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "../support/synthetic_rip.h"
#include "audio/playback_commands.h"
#include "document/interaction_hooks.h"
#include "document/panes_hooks.h"
#include "document/rip_list.h"
#include "document/track_store.h"
#include "document/track_timing.h"
#include "platform/text16.h"
#include "platform/view_state.h"
#include "view/frame_composition.h"
#include "view/frame_pacing.h"
#include "view/interaction_hooks.h"
#include "view/note_image_cache.h"
#include "view/panes_hooks.h"
#include "view/pitch_axis.h"
#include "view/quad_batch.h"
#include "view/smooth_scroll_zoom.h"
#include "view/time_axis.h"

// The rectangles the fakes answer for a width x height view: the menu bar
// on top, the note area down to the time strip, the status area of 30
// points at the bottom with the scroll bar in its right half.
struct FrameSceneLayout {
    LongRect mainRect;
    view::ViewLayoutRects rects;
};

constexpr FrameSceneLayout FrameSceneLayoutFor(int32_t width, int32_t height)
{
    FrameSceneLayout layout;
    layout.mainRect = {24, 0, height - 32, width};
    layout.rects.statusArea = {height - 30, 0, height, width};
    layout.rects.scrollBar = {height - 24, width / 2, height - 8, width - 10};
    layout.rects.progressBox = {height / 2 - 30, width / 4, height / 2 - 10, width * 3 / 4};
    layout.rects.logoArea = {0, 0, 10, 512};  // the logo lies left of the view
    layout.rects.menuBar = {0, 0, 20, width};
    return layout;
}

// The quads the fakes of the panes and the menu bar add to the batch.
constexpr LongRect kInstrumentRowQuad{40, 300, 50, 310};
constexpr LongRect kHelpBubbleQuad{40, 320, 50, 330};
constexpr LongRect kMixesQuad{40, 340, 50, 350};

// What the fakes answer, and the calls they recorded.
struct FrameFakes {
    std::vector<std::string> calls;
    FrameSceneLayout layout = FrameSceneLayoutFor(400, 300);
    document::ViewToggles toggles;
    view::ViewProgressState progress;
    view::ViewPointerHit pointer;
    bool dropArea = true;
    bool timeline = false;
    int32_t nestedRedraws = 0;  // DrawOpenMenus asks for a forced frame this often
    // Called with each recorded call and the batch's vertex count where the
    // call has one (else -1); the benchmark times the frame's steps by it.
    void (*observer)(const std::string& call, int32_t count) = nullptr;
};

inline FrameFakes& fakes()
{
    static FrameFakes instance;
    return instance;
}

inline void Record(const std::string& call, int32_t count = -1)
{
    fakes().calls.push_back(call);
    if (fakes().observer != nullptr) fakes().observer(call, count);
}

inline bool Called(const std::string& call)
{
    return std::find(fakes().calls.begin(), fakes().calls.end(), call) != fakes().calls.end();
}

// Layer 0 of a fake appends a quad of its own colour.
inline void FakeLayer(const std::string& name, int32_t layer, int32_t& count, const LongRect& rect, uint32_t argb)
{
    if (layer == 0) BatchViewRect(count, rect, argb);
    Record(name + " " + std::to_string(layer), count);
}

inline void InstallFrameFakes()
{
    document::interactionHooks().GetViewToggles = [] { return fakes().toggles; };
    document::panesHooks().IsTimelineActive = [] { return fakes().timeline; };
    view::InteractionHooks& interaction = view::interactionHooks();
    interaction.GetMainViewRect = [] { return fakes().layout.mainRect; };
    interaction.ResetViewLayout = [] {
        Record("ResetViewLayout");
        return true;
    };
    interaction.LayoutRects = [] { return fakes().layout.rects; };
    interaction.IsAnyMenuOpen = [](bool orHovered) {
        if (!orHovered) Record("IsAnyMenuOpen");
        return false;
    };
    interaction.ProgressState = [] {
        Record("ProgressState");
        return fakes().progress;
    };
    interaction.PointerHit = [] { return fakes().pointer; };
    interaction.ClampPointerHit = [](int32_t, int32_t) { Record("ClampPointerHit"); };
    interaction.DrawHarmonicEditOverlay = [](int32_t& count) { Record("DrawHarmonicEditOverlay", count); };
    interaction.RefreshMenus = [](int32_t, int32_t) { Record("RefreshMenus"); };
    interaction.RectOverlapsOpenMenu = [](const LongRect&) {
        Record("RectOverlapsOpenMenu");
        return false;
    };
    interaction.DrawMenuBar = [](int32_t layer, int32_t& count, bool) {
        FakeLayer("DrawMenuBar", layer, count, fakes().layout.rects.menuBar, 0xFF404040);
    };
    interaction.WindowFrame = [] {
        Record("WindowFrame");
        return view::ViewWindowFrame{};
    };
    interaction.DrawOpenMenus = [] {
        Record("DrawOpenMenus");
        if (fakes().nestedRedraws > 0) {
            --fakes().nestedRedraws;
            RedrawView(true);
        }
    };
    interaction.DrawPopupMenu = [] { Record("DrawPopupMenu"); };
    interaction.PointerTexts = [] {
        Record("PointerTexts");
        return view::ViewPointerTexts{};
    };

    view::PanesHooks& panes = view::panesHooks();
    panes.IsDropAreaShown = [] { return fakes().dropArea; };
    panes.DrawRipListDropArea = [](int32_t layer, int32_t&) { Record("DrawRipListDropArea " + std::to_string(layer)); };
    panes.DrawRipListDropText = [] { Record("DrawRipListDropText"); };
    panes.DrawInstrumentRow = [](int32_t layer, int32_t& count, const view::InstrumentRowFrame&,
                                 view::InstrumentPanePlace&) {
        FakeLayer("DrawInstrumentRow", layer, count, kInstrumentRowQuad, 0xFFFF0000);
    };
    panes.DrawInstrumentPane = [](const view::InstrumentPanePlace&, int32_t) { Record("DrawInstrumentPane"); };
    panes.DrawHelpBubble = [](int32_t layer, int32_t& count) {
        FakeLayer("DrawHelpBubble", layer, count, kHelpBubbleQuad, 0xFF00FF00);
    };
    panes.DrawHelpBubbleText = [] { Record("DrawHelpBubbleText"); };
    panes.DrawMixesPanePanels = [](int32_t layer, int32_t& count, int32_t, bool, bool) {
        FakeLayer("DrawMixesPanePanels", layer, count, kMixesQuad, 0xFF0000FF);
    };
    panes.DrawMixesPane = [] { Record("DrawMixesPane"); };
}

// The time axis at its start: no scroll, zoom 4, nothing moving.
inline void ResetFrameSceneTimeAxis()
{
    ResetSmoothScroll();
    ResetSmoothZoom();
    MainWindowScroll = {};
    SetTimeAxisZoom(4.0f);
}

// Saves the hook tables and globals the scene changes when made; SetUp
// builds the scene, TearDown puts everything back.
class FrameScene {
public:
    // The Rip of 10 s current in a width x height view, the fakes installed
    // and the quad batch allocated; false when the batch cannot be had.
    bool SetUp(int32_t width, int32_t height)
    {
        ViewBoundsRect = {0, 0, height, width};
        ResetFrameSceneTimeAxis();
        fakes() = {};
        fakes().layout = FrameSceneLayoutFor(width, height);
        fakes().toggles.playButton = true;
        InstallFrameFakes();
        if (!AllocateQuadBatch()) return false;
        RipList& list = ripList();
        list.entries.clear();
        RipListEntry& entry = list.entries.emplace_back();
        entry.key = 1;
        entry.track = 0;
        Text16Copy(entry.path, kRipPathCapacity, u"/rips/Main.rip");
        list.current = 0;
        SetSyntheticTiming(0, 44100, 441);
        TrackAt(0)->frameCount = 1000;
        fakes().calls.clear();
        ReducedPacingFlag = false;
        return true;
    }

    void TearDown()
    {
        ClearNoteImageCache(-1);
        AnalysisTiming = savedTiming_;
        VerticalZoom = savedVerticalZoom_;
        FreeQuadBatch();
        view::interactionHooks() = savedInteraction_;
        view::panesHooks() = savedPanes_;
        document::interactionHooks() = savedDocumentInteraction_;
        document::panesHooks() = savedDocumentPanes_;
        ViewRecreateRequest = false;
        TempPlaybackPosition = -1.0f;
        SelectionOnlyPlayback = false;
        PlaybackPosition = {};
        ResetFrameSceneTimeAxis();
        ProgressPassedHalfCs = -1;
        ViewBoundsRect = {};
    }

private:
    const view::InteractionHooks savedInteraction_ = view::interactionHooks();
    const view::PanesHooks savedPanes_ = view::panesHooks();
    const document::InteractionHooks savedDocumentInteraction_ = document::interactionHooks();
    const document::PanesHooks savedDocumentPanes_ = document::panesHooks();
    const AnalysisTimingValues savedTiming_ = AnalysisTiming;
    const float savedVerticalZoom_ = VerticalZoom;
};
