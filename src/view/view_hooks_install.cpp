/*
 * Fills the function tables through which the document, platform, editing, notes and audio code
 * calls up into the view. Functions that already fit are stored directly, while small lambdas
 * adapt the others by fixing arguments, converting types or bundling several values. The lambdas
 * read the view's state when they are called, not when they are installed, and a second
 * installation stores equivalent entries again.
 */
#include "view/view_hooks_install.h"

#include "audio/interaction_hooks.h"
#include "audio/view_hooks.h"
#include "document/view_hooks.h"
#include "editing/view_hooks.h"
#include "notes/view_hooks.h"
#include "platform/view_hooks.h"
#include "view/frame_composition.h"
#include "view/frame_pacing.h"
#include "view/interaction_hooks.h"
#include "view/note_animations.h"
#include "view/note_image_cache.h"
#include "view/smooth_scroll_zoom.h"
#include "view/time_axis.h"
#include "view/view_window.h"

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
    documentHooks.ClearNoteImageCache = ClearNoteImageCache;
    documentHooks.ResetViewAnimations = InitViewAnimations;
    documentHooks.MarkNoteImageSelected = MarkNoteImageSelected;
    // Selecting a note marks its image first, so the marked images keep
    // their highlights.
    documentHooks.RemoveChordAnimations = [] { RemoveChordAnimations(true, true); };
    documentHooks.RemoveMarkerAnimations = [] { RemoveMarkerAnimations(true, true); };
    documentHooks.RequestRedraw = [] { InvalidateViewWindow(kMainWindowHandle); };
    // Gathered anew on each call, so the scale, scroll and rectangle belong to that moment. The
    // rectangle comes from the view's interaction hooks, whose entry must be set before this one
    // is first called.
    documentHooks.GetViewAxisGeometry = [] {
        const LongRect main = view::interactionHooks().GetMainViewRect();
        const TimeAxis axis = GetTimeAxis();
        return document::ViewAxisGeometry{PixelsPerSecond(), axis.scroll, main.left, axis.keyboardStrip, main.top};
    };

    // This hook deals in 16-bit rectangles. The view's function has already passed each coordinate
    // through 16 bits, so narrowing its answer loses nothing more.
    platform::viewHooks().WindowContentRect = [](WindowHandle window, ShortRect& rect) {
        LongRect wide;
        WindowContentRect(window, wide);
        NarrowRect(rect, wide);
    };

    editing::viewHooks().DisplayedBarTime = DisplayedBarTime;

    notes::ViewHooks& notesHooks = notes::viewHooks();
    notesHooks.RenderSelectedNoteImages = RenderSelectedNoteImages;
    notesHooks.AnimateNewNote = AnimateNewNote;

    audio::interactionHooks().VisibleTimeRange = [](float& start, float& end) {
        start = VisibleTimeStart;
        end = VisibleTimeEnd;
    };
    audio::viewHooks().RenderNoteImages = RenderNoteImages;
    // The anchor arrives as an integer; any value but 0 counts as true.
    audio::viewHooks().StartSmoothZoom = [](int32_t anchor, float factor) { StartSmoothZoom(anchor != 0, factor); };
}
