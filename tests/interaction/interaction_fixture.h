// The fixture of the interaction tests: the note-track fixture with the
// interaction hooks installed, a 1200 x 800 view, a scripted key state, the
// view's clock set to a test clock, and recording fakes of the interaction
// layer's hook tables that write, in order, which entry was asked.
#pragma once

#include <string>
#include <vector>

#include "../support/note_track_fixture.h"
#include "../view/fake_view_clock.h"
#include "document/interaction_hooks.h"
#include "document/view_hooks.h"
#include "interaction/install_interaction_hooks.h"
#include "interaction/panes_hooks.h"
#include "interaction/scripteditor_hooks.h"
#include "interaction/scripting_hooks.h"
#include "interaction/shell_hooks.h"
#include "interaction/view_layout.h"
#include "platform/key_state.h"
#include "platform/view_state.h"
#include "view/interaction_hooks.h"
#include "view/panes_hooks.h"
#include "view/scripting_hooks.h"

class InteractionTest : public NoteTrackTest {
protected:
    void SetUp() override
    {
        NoteTrackTest::SetUp();
        savedBounds_ = ViewBoundsRect;
        ViewBoundsRect = {0, 0, kViewHeight, kViewWidth};
        keys_.SetFrontProcess(true);
        SetKeyStateSource(&keys_);
        InstallInteractionHooks();
        calls().clear();
    }

    void TearDown() override
    {
        interaction::panesHooks() = {};
        interaction::shellHooks() = {};
        interaction::scriptingHooks() = {};
        interaction::scripteditorHooks() = {};
        view::interactionHooks() = {};
        view::panesHooks() = {};
        view::scriptingHooks() = {};
        document::interactionHooks() = {};
        viewLayout() = {};
        ViewMode = kViewModeMoveResize;
        SetKeyStateSource(nullptr);
        ViewBoundsRect = savedBounds_;
        NoteTrackTest::TearDown();
    }

    static constexpr int32_t kViewWidth = 1200;
    static constexpr int32_t kViewHeight = 800;

    // What the recording fakes were asked, in order.
    static std::vector<std::string>& calls()
    {
        static std::vector<std::string> recorded;
        return recorded;
    }

    // The layout as at start-up: the window state applied, then the view's
    // resources created.
    static void LayOutView()
    {
        ApplyWindowState();
        ResetViewLayout();
    }

    KeyMapState keys_;
    FakeViewClock clock_;

private:
    LongRect savedBounds_;
};
