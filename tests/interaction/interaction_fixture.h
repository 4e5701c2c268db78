// The fixture of the interaction tests: the note-track fixture with the
// interaction hooks installed, a 1200 x 800 view laid out as at start-up, a
// scripted key state, the view's clock set to a test clock, and recording
// fakes of the interaction layer's hook tables that write, in order, which
// entry was asked; the entries named in takes() answer "taken".
#pragma once

#include <set>
#include <string>
#include <vector>

#include "../support/memory_playback.h"
#include "../support/note_track_fixture.h"
#include "../view/fake_view_clock.h"
#include "audio/interaction_hooks.h"
#include "audio/playback_commands.h"
#include "document/document_state.h"
#include "document/interaction_hooks.h"
#include "document/track_timing.h"
#include "document/undo_modes.h"
#include "document/view_hooks.h"
#include "editing/interaction_hooks.h"
#include "interaction/hover_pass.h"
#include "interaction/install_interaction_hooks.h"
#include "interaction/panes_hooks.h"
#include "interaction/press_dispatch.h"
#include "interaction/scripteditor_hooks.h"
#include "interaction/scripting_hooks.h"
#include "interaction/shell_hooks.h"
#include "interaction/view_cursor.h"
#include "interaction/view_layout.h"
#include "platform/input.h"
#include "platform/key_state.h"
#include "platform/view_state.h"
#include "view/frame_layout.h"
#include "view/interaction_hooks.h"
#include "view/keyboard_strip.h"
#include "view/panes_hooks.h"
#include "view/scripting_hooks.h"

// The hook tables that the installer and the interaction fakes fill, back
// to their defaults.
inline void ResetInteractionHookTables()
{
    editing::interactionHooks() = {};
    audio::interactionHooks() = {};
    interaction::panesHooks() = {};
    interaction::shellHooks() = {};
    interaction::scriptingHooks() = {};
    interaction::scripteditorHooks() = {};
    view::interactionHooks() = {};
    view::panesHooks() = {};
    view::scriptingHooks() = {};
    document::interactionHooks() = {};
}

class InteractionTest : public NoteTrackTest {
protected:
    static constexpr int32_t kViewWidth = 1200;
    static constexpr int32_t kViewHeight = 800;
    // The layout of the 1200 x 800 view with the keyboard strip: the
    // keyboard, the play button and the busy panel as the frame lays them
    // out, the scroll bar in the bottom strip with its thumb.
    static constexpr LongRect kKeyboard{60, 0, 700, 80};
    static constexpr LongRect kPlayButton{653, 92, 728, 172};
    static constexpr LongRect kBusyPanel{163, 384, 369, 816};
    static constexpr LongRect kStopButton{191, 759, 225, 792};
    static constexpr LongRect kScrollBar{774, 360, 792, 1196};
    static constexpr LongRect kThumb{776, 500, 790, 600};

    void SetUp() override
    {
        NoteTrackTest::SetUp();
        savedBounds_ = ViewBoundsRect;
        ViewBoundsRect = {0, 0, kViewHeight, kViewWidth};
        keys_.SetFrontProcess(true);
        SetKeyStateSource(&keys_);
        InstallInteractionHooks();
        InstallRecordingFakes();
        KeyboardStripRect = kKeyboard;
        PlayButtonRect = kPlayButton;
        BusyPanelRect = kBusyPanel;
        BusyStopButtonRect = kStopButton;
        ScrollThumbRect = kThumb;
        ApplyWindowState();
        ResetViewLayout();
    }

    void TearDown() override
    {
        StopPlayback();
        // A press on the play button starts a playback of its own: none
        // may outlive the test.
        DestroyWavePlayback();
        RunPostedWork();
        CancelMouseTracking();
        ResetInteractionHookTables();
        viewLayout() = {};
        hoverRecord() = {};
        ViewMode = kViewModeMoveResize;
        CreditsOpenedCs = -1;
        PendingPasteKind = 0;
        ViewRedrawRequested = false;
        PressTakenFlag = false;
        KeyboardStripRect = {};
        PlayButtonRect = BusyPanelRect = BusyStopButtonRect = ScrollThumbRect = {};
        SetKeyStateSource(nullptr);
        ViewBoundsRect = savedBounds_;
        NoteTrackTest::TearDown();
    }

    // What the recording fakes were asked, in order, and which of them
    // answer "taken".
    static std::vector<std::string>& calls()
    {
        static std::vector<std::string> recorded;
        return recorded;
    }
    static std::set<std::string>& takes()
    {
        static std::set<std::string> names;
        return names;
    }
    static bool Record(const std::string& name)
    {
        calls().push_back(name);
        return takes().contains(name);
    }

    // A loaded Rip on track 0, selected in the RipList.
    static void LoadRip() { SetRipList({{1, 0, u"a.rip", {}}}, 0); }

    // The view toggles of the View menu.
    static document::ViewToggles& toggles()
    {
        static document::ViewToggles shown;
        return shown;
    }

    // The pointer moves to (x, y) as the view's handler moves it: the last
    // pointer position, the press tracking (which may step or start a
    // drag), then the hover pass.
    static bool MovePointer(int32_t x, int32_t y)
    {
        SetScrollOrigin({static_cast<int16_t>(y), static_cast<int16_t>(x)});
        HandleMouseMovedOrDragged(kMainWindowHandle, x, y);
        return ViewMouseMoved(x, y, GetModifierKeys());
    }

    // A single (or double) press after the pointer moved there; calls()
    // then holds only what the press asked.
    static bool PressAt(int32_t x, int32_t y, bool doublePress = false)
    {
        MovePointer(x, y);
        calls().clear();
        return ViewMouseDown(x, y, doublePress);
    }

    // A whole-track playback of the current track that keeps playing.
    void StartPlayingCurrentTrack()
    {
        GiveTracksFrames();
        ASSERT_NO_FATAL_FAILURE(playback_.Start());
    }

    void StopPlayback() { playback_.Stop(); }

    KeyMapState keys_;
    FakeViewClock clock_;

private:
    static void InstallRecordingFakes()
    {
        calls().clear();
        takes().clear();
        toggles() = {.playButton = true, .keyboard = true};
        document::interactionHooks().GetViewToggles = [] { return toggles(); };

        interaction::PanesHooks& panes = interaction::panesHooks();
        panes.MixesPaneMouseDown = [](int32_t, int32_t, bool) { return Record("MixesPaneMouseDown"); };
        panes.MixesPaneMouseUp = [] { return Record("MixesPaneMouseUp"); };
        panes.InstrumentPaneMouseDown = [](int32_t, int32_t, bool) { return Record("InstrumentPaneMouseDown"); };
        panes.InstrumentPaneMouseUp = [] { return Record("InstrumentPaneMouseUp"); };
        panes.IsInstrumentPaneButtonHovered = [] { return takes().contains("InstrumentPaneButton"); };
        panes.ToggleInstrumentPane = [] { Record("ToggleInstrumentPane"); };
        panes.HelpBubbleMouseDown = [](int32_t, int32_t, int32_t) { return Record("HelpBubbleMouseDown"); };
        panes.HelpBubbleMouseUp = [] { return Record("HelpBubbleMouseUp"); };
        panes.IsHelpOn = [] { return takes().contains("IsHelpOn"); };
        panes.UpdateCopyToBarsCount = [](int32_t, int32_t) { return Record("UpdateCopyToBarsCount"); };
        panes.DropActive = [] { return takes().contains("DropActive"); };
        panes.DropAreaPress = [](int32_t, int32_t, bool) { Record("DropAreaPress"); };
        panes.ResetPanePointerState = [] { Record("ResetPanePointerState"); };
        panes.IsPointerOverSplitter = [](int32_t mode) { return takes().contains("Splitter" + std::to_string(mode)); };
        interaction::scriptingHooks().PlaceAllScriptWindows = [] { Record("PlaceAllScriptWindows"); };
        document::panesHooks().ClearTimeline = [] { Record("ClearTimeline"); };
        editing::interactionHooks().SetDragState = [](int32_t mode, int32_t, int32_t, bool, bool) {
            Record("SetDragState " + std::to_string(mode));
        };
        document::panesHooks().IsTimelineActive = [] { return takes().contains("IsTimelineActive"); };
        view::interactionHooks().LayoutRects = [] {
            view::ViewLayoutRects rects;
            rects.scrollBar = kScrollBar;
            return rects;
        };
    }

    LongRect savedBounds_;
    MemoryPlayback playback_;
};
