/*
 * Starts the main view's GL, remembers in one flag whether that worked, and copies the view's
 * modes and time-axis position into a document's view state before a save.
 */
#include "interaction/view_start.h"

#include "document/document_state.h"
#include "document/undo_modes.h"
#include "interaction/view_layout.h"
#include "platform/alerts.h"
#include "view/gl_setup.h"
#include "view/time_axis.h"
#include "view/view_resources.h"

namespace {

// True from the start, so IsViewUsable answers false only after StartViewGraphics has run and
// failed.
bool viewUsable = true;

}  // namespace

void StartViewGraphics()
{
    // The view's window handles are the constant kMainWindowHandle here.
    if (InitOpenGL()) {
        viewUsable = true;
        SetPlaybackMode(PlaybackMode(), false);
        SetViewMode(ViewMode);
        return;
    }
    viewUsable = false;
    ReleaseViewGraphics();
    ShowMessageById(0, "ER_SBopenglfailed");
}

bool IsViewUsable() { return viewUsable; }

void CaptureViewState(DocumentViewState& state)
{
    state.viewMode = ViewMode;
    state.playbackMode = PlaybackMode();
    state.scaleMode = ScaleMode();
    const document::TimeAxisState axis = GetTimeAxisState();
    state.zoom = axis.zoom;
    state.horizontalPosition = static_cast<int32_t>(axis.horizontalScroll);
    state.viewValue = axis.viewValues[0];
}
