#include "view/view_hooks_install.h"

#include "audio/view_hooks.h"
#include "document/view_hooks.h"
#include "editing/view_hooks.h"
#include "view/frame_pacing.h"
#include "view/smooth_scroll_zoom.h"
#include "view/time_axis.h"

void InstallViewHooks()
{
    document::ViewHooks& documentHooks = document::viewHooks();
    documentHooks.MarkUserActivity = MarkUserActivity;
    // The document steps to read the final position at once.
    documentHooks.StepSmoothScroll = [] { StepSmoothScroll(true); };
    documentHooks.ResetSmoothScroll = ResetSmoothScroll;
    documentHooks.GetTimeAxis = GetTimeAxisState;
    documentHooks.SetTimeAxis = SetTimeAxisState;
    documentHooks.SetHorizontalZoom = SetTimeAxisZoom;
    documentHooks.ZoomToFitRip = ZoomToFitRip;
    documentHooks.UpdateTimeScrollBar = UpdateTimeScrollBar;
    documentHooks.ResetZoomHandling = ResetZoomHandling;
    documentHooks.ResetScrollPositions = ResetScrollPositions;

    editing::viewHooks().DisplayedBarTime = DisplayedBarTime;

    audio::viewHooks().StartSmoothZoom = [](int32_t anchor, float factor) { StartSmoothZoom(anchor != 0, factor); };
}
