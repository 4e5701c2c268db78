/*
 * Surface input passes through HandleSurfaceEvent to one of the handlers, surface draws pass
 * through HandleSurfaceDraw to DrawRectContents, and the timer, idle and drop callbacks reach the
 * view through attachedView. A press records its kind and whether its release may play; motion can
 * raise that flag, and the release first settles the selection and then decides on playback. With
 * Command or Shift held, playback waits for FlagsChanged. AttachMainView connects surface, key
 * state and hooks before AwakeFromNib publishes the view and starts its timer; DetachMainView
 * resets the hooks before it destroys the view.
 */
#include "view/main_view.h"

#include <tcl.h>

#include <algorithm>
#include <cmath>
#include <thread>

#include "audio/engine_activity.h"
#include "audio/playback_commands.h"
#include "document/dropped_files.h"
#include "document/interaction_hooks.h"
#include "document/note_list.h"
#include "document/note_selection.h"
#include "document/panes_hooks.h"
#include "document/track_store.h"
#include "document/view_hooks.h"
#include "notes/interaction_hooks.h"
#include "os/gl_window_surface.h"
#include "os/tk_file_drops.h"
#include "os/tk_key_text.h"
#include "os/x_cursors.h"
#include "os/x_key_state.h"
#include "platform/input.h"
#include "platform/key_state.h"
#include "platform/panel_cursor.h"
#include "platform/scripting_hooks.h"
#include "platform/text16.h"
#include "platform/window_handle.h"
#include "view/backing_scale.h"
#include "view/frame_composition.h"
#include "view/frame_pacing.h"
#include "view/interaction_hooks.h"
#include "view/kept_frame.h"
#include "view/panes_hooks.h"
#include "view/scripteditor_hooks.h"
#include "view/scripting_hooks.h"
#include "view/smooth_scroll_zoom.h"
#include "view/time_axis.h"
#include "view/view_clock.h"
#include "view/view_window.h"

// Set afresh by a left press that is not a double click, raised by MouseMovedOrDragged and cleared
// by ReselectOnRelease. The second press of a double click keeps the value the first one left.
bool playOnButtonUp = false;
// Raised by PlayOnRelease when Command or Shift is still held, and lowered by FlagsChanged once it
// has started the playback.
bool playOnModifierUp = false;
ShortPoint LastPointerPosition;

namespace {

// Not an owner. The timer, idle and drop callbacks carry no view of their own, so they go through
// this pointer and do nothing while it is null.
SBOpenGLView* attachedView = nullptr;
// The thread that ran AwakeFromNib; RedrawManually compares the caller's thread with it.
std::thread::id viewThread;

// Every handler runs between these: the document goes to waiting scripts
// while the handler runs.
struct UiCommandFrame {
    // Ending the command in the destructor covers the handlers' many early returns. A copy would
    // end the same command twice, hence the deleted copy operations.
    UiCommandFrame() { view::scriptingHooks().BeginUiCommand(); }
    ~UiCommandFrame() { view::scriptingHooks().EndUiCommand(); }
    UiCommandFrame(const UiCommandFrame&) = delete;
    UiCommandFrame& operator=(const UiCommandFrame&) = delete;
};

bool CommandOrShiftHeld() { return IsKeyDown(kKeyCommand) || IsKeyDown(kKeyShift); }

bool SelectionIsEmpty() { return NoteSelection().count == 0; }

// Drag modes whose release never plays the selection.
bool DragModeCancelsPlay(int32_t mode)
{
    // The list has gaps: 14 and 20 are not in it, so a release in those modes keeps playOnButtonUp
    // as it was.
    switch (mode) {
        case 12: case 13: case 15: case 16: case 17: case 18: case 19: case 21: case 22:
            return true;
        default:
            return false;
    }
}

// Whether a playback state lets a release play: the selection's own
// playback, or none.
bool PlaybackAllowsPlayOnRelease()
{
    // Stays false unless the playback query sets it, so a playback not reported as the selection's
    // own blocks the release from playing.
    bool selectionOnly = false;
    if (!IsWavePlaybackActive(false, nullptr, &selectionOnly)) return true;
    return selectionOnly;
}

// The bit of the current Rip's flag byte that every playback start of the
// view hands on unchanged.
constexpr uint8_t kPlaybackFlagBit = 0x80;

bool CurrentRipPlayFlag()
{
    // Without a current Rip the flag counts as clear.
    const TrackRecord* track = TrackAt(-1);
    return track != nullptr && (track->flags & kPlaybackFlagBit) != 0;
}

void StartSelectionPlayback(bool withoutList)
{
    StartPlayback(false, withoutList ? nullptr : &NoteSelection(), false, true, CurrentRipPlayFlag(), false, -1.0f,
                  -1.0f);
}

// Whole pixels, fraction dropped. Added to a pointer x in the view it gives the position along the
// scrolled content: x 200 at scroll 1000.6 gives 1200.
int32_t HorizontalScrollOffset() { return static_cast<int32_t>(GetTimeAxis().scroll); }

void OnDroppedFiles(const std::vector<std::string>& paths)
{
    if (attachedView != nullptr) attachedView->PerformDragOperation(paths);
}

void OnRenderTimer()
{
    if (attachedView != nullptr) attachedView->TimerFired();
}

// Tcl may run this after the view that queued it is gone, so it takes the attached view at that
// moment and draws nothing if there is none.
void DrawWhenIdle(ClientData)
{
    if (attachedView != nullptr) attachedView->DrawRequested();
}

void RequestMainViewDisplay()
{
    if (attachedView != nullptr) attachedView->RequestDisplay();
}

}  // namespace

// The tests run from strongest to weakest: the right button wins over modifiers, Control over the
// click count, and a double click over a single one. Only a count of exactly 2 is a double click,
// so a third click is a single click again. Option with one click gives 256, but 1024 in harmonic
// edit mode; Option with a double click gives 1 in either mode.
int32_t PressKind(int32_t button, int32_t clickCount, uint32_t modifierFlags, bool harmonicEditMode)
{
    const bool option = (modifierFlags & kOptionKeyFlag) != 0;
    if (button == 1) return kRightClickKind;
    if ((modifierFlags & kControlKeyFlag) != 0) return kControlClickKind;
    if (clickCount == 2) return option ? kOptionDoubleClickKind : kDoubleClickKind;
    return option && !harmonicEditMode ? kOptionClickKind : kSingleClickKind;
}

SBOpenGLView* MainView() { return attachedView; }

SBOpenGLView::SBOpenGLView() = default;

SBOpenGLView::~SBOpenGLView()
{
    // The token is meaningful only after AwakeFromNib installed the timer. Clearing the pointer
    // only when it names this view keeps the destruction of one view from detaching another.
    if (timerInstalled_) CurrentEventLoopTimers().RemoveTimer(renderTimer_);
    if (attachedView == this) attachedView = nullptr;
}

void SBOpenGLView::RedrawManually(bool force)
{
    if (attachedView == nullptr || std::this_thread::get_id() != viewThread) return;
    // Both fields tell HandleSurfaceDraw to skip the UI command frame and to pass this force on.
    // They hold only while RedrawSurface runs, so later draws are framed again.
    attachedView->manualDraw_ = true;
    attachedView->manualForce_ = force;
    attachedView->RedrawSurface();
    attachedView->manualDraw_ = false;
}

void SBOpenGLView::AwakeFromNib()
{
    playOnButtonUp = false;
    playOnModifierUp = false;
    lastDblClicked = false;
    // View and thread are recorded before the timer is installed, so that its first tick already
    // finds a view.
    attachedView = this;
    viewThread = std::this_thread::get_id();
    // A second call must not install another timer, since only one token is kept for the
    // destructor to remove.
    if (!timerInstalled_) {
        renderTimer_ = CurrentEventLoopTimers().InstallRepeatingTimer(1, OnRenderTimer);
        timerInstalled_ = true;
    }
    // Linux has no setting that keeps scroll bars always shown.
    ScrollBarInset = 0.0f;
}

bool SBOpenGLView::DrawRect(float width, float height)
{
    UiCommandFrame frame;
    return DrawRectContents(false, width, height);
}

bool SBOpenGLView::DrawRectContents(bool force, float width, float height)
{
    // A minimised or collapsed frame would give an infinite scale.
    if (width < 1.0f || height < 1.0f) return false;
    // The scale is derived back from a whole number of backing pixels, so that points times scale
    // lands on the real pixel edge. A width of 101 at scale 1.5 gives 151.5, cut to 151, and so a
    // scale of about 1.495 rather than 1.5.
    BackingScaleX = static_cast<float>(static_cast<int32_t>(width * GlWindowSurface::BackingScale())) / width;
    BackingScaleY = static_cast<float>(static_cast<int32_t>(height * GlWindowSurface::BackingScale())) / height;
    // The rectangle lists its bottom before its right edge, so height comes before width.
    ViewBoundsRect = LongRect{0, 0, static_cast<int32_t>(height), static_cast<int32_t>(width)};
    boundsHeight_ = height;
    // Moving the last frame's time back by one interval makes the pacing see the interval as
    // already over: with 16 ms at time 1000 it becomes 984.
    if (repaintDue_) LastFrameDrawnMs = ViewClockMilliseconds() - RedrawIntervalMs();
    // The surface presents the frame itself once this answers that it drew.
    const bool drew = DrawViewContents(force, [] {});
    // A draw that was refused leaves the flag set, so the next attempt skips the pacing too.
    if (drew) repaintDue_ = false;
    return drew;
}

void SBOpenGLView::WindowDamaged(bool resized)
{
    repaintDue_ = true;
    if (!resized) return;
    ViewRecreateRequest = true;
    MarkUserActivity(false);
}

void SBOpenGLView::MouseDown(const ViewEvent& event)
{
    UiCommandFrame frame;
    EitherMouseDown(event, 0);
}

void SBOpenGLView::RightMouseDown(const ViewEvent& event)
{
    UiCommandFrame frame;
    EitherMouseDown(event, 1);
}

// Shared by both buttons, inside the caller's command frame. Positions are shifted by one and cut
// to whole pixels, so an event at 10.0 becomes 9, and the click carries the vertical one negated,
// here -9.
void SBOpenGLView::EitherMouseDown(const ViewEvent& event, int32_t button)
{
    const int32_t x = static_cast<int32_t>(event.x - 1.0f);
    const int32_t down = static_cast<int32_t>(event.y - 1.0f);
    const bool harmonicEdit = view::interactionHooks().HarmonicEditModeOn();
    const int32_t kind = PressKind(button, event.clickCount, event.modifierFlags, harmonicEdit);
    if (kind == kRightClickKind || kind == kControlClickKind) {
        // These presses end any tracking and leave lastDblClicked and playOnButtonUp untouched.
        CancelMouseTracking();
    } else {
        lastDblClicked = event.clickCount == 2;
        // Only a first press starts tracking and decides about playback. It does so before the
        // dispatch below, so the note view can still change the flag while it handles the press.
        if (!lastDblClicked) {
            playOnButtonUp = view::interactionHooks().PointerHit().note != -1 ||
                             view::interactionHooks().HarmonicEditItemUnderPointer() != -1;
            BeginMouseTracking(kMainWindowHandle, x, down, kMainViewPressKind);
        }
    }
    // Has to come before the dispatch, or it would wipe a reselect asked for while this very press
    // is handled.
    view::interactionHooks().ClearDeferredReselect();
    ViewClickEvent click;
    click.x = x;
    click.negatedY = -down;
    click.kind = kind;
    click.window = kMainWindowHandle;
    DispatchMainViewEvent(click);
}

// MouseUp and KeyUp call this first, so the request is served even when a menu or a binding then
// takes the release.
void SBOpenGLView::RunScriptWindowsRequest()
{
    if (view::interactionHooks().TakeScriptWindowsRequest()) platform::scriptingHooks().SetScriptWindowsShown(true, true);
}

bool SBOpenGLView::ReleaseTakenByMenus(const ViewEvent& event)
{
    const int32_t x = static_cast<int32_t>(event.x - 1.0f);
    const int32_t y = static_cast<int32_t>(event.y - 1.0f);
    // The popup menu is asked only when the menu bar did not take the release.
    return view::interactionHooks().MenuBarMouseDown(x, y, event.clickCount == 2, true) ||
           view::interactionHooks().PopupMenuTakesRelease();
}

void SBOpenGLView::ReselectOnRelease()
{
    const int32_t mode = document::interactionHooks().DragMode();
    const bool rubberBand = view::interactionHooks().RubberBand(nullptr);
    const view::ViewPointerHit hit = view::interactionHooks().PointerHit();
    // A deferred reselect narrows the selection to the note that was hit, and only if the press
    // turned into neither a drag nor a rubber band.
    if (view::interactionHooks().DeferredReselect() && mode == 0 && hit.note != -1 && !rubberBand) {
        ClearSelection(true);
        SelectNoteRow(static_cast<uint32_t>(hit.note), -1, true, nullptr, nullptr);
    } else if (mode == 0 && !rubberBand && hit.note != -1 && (hit.part == 2 || hit.part == 3)) {
        const auto note = static_cast<uint32_t>(hit.note);
        // With Command or Shift a selected note is toggled off; in the other cases the note is
        // selected without clearing the rest first.
        if (CommandOrShiftHeld() && IsNoteSelected(hit.note, nullptr)) {
            DeselectNote(note, true);
        } else {
            SelectNote(note, true, nullptr, nullptr);
        }
    }
    // Besides the listed drag modes, a plain release on empty space with nothing selected cancels
    // playback.
    if (DragModeCancelsPlay(mode) || (mode == 0 && !rubberBand && hit.note == -1 && SelectionIsEmpty()))
        playOnButtonUp = false;
}

void SBOpenGLView::PlayOnRelease()
{
    if (!playOnButtonUp || !PlaybackAllowsPlayOnRelease()) return;
    if (view::interactionHooks().PressTaken() || SelectionIsEmpty()) return;
    const bool harmonicEdit = view::interactionHooks().HarmonicEditModeOn();
    // Playback is put off until the modifiers are up, except in harmonic edit mode. This return
    // precedes the time selection test, which is why FlagsChanged makes that test itself.
    if (CommandOrShiftHeld() && !harmonicEdit) {
        playOnModifierUp = true;
        return;
    }
    if (notes::interactionHooks().HasTimeSelection()) return;
    const int32_t mode = document::interactionHooks().DragMode();
    // Mode 1 counts as plain only while the direction lock is not engaged.
    const bool plainDrag = mode == 0 || (mode == 1 && !view::interactionHooks().DragDirectionLockEngaged());
    // A harmonic edit item under the pointer keeps the selection list in any case. Otherwise a
    // double click or a drag that is not plain drops it: mode 0 after a single click passes the
    // list, mode 1 with the lock engaged passes null.
    const bool withoutList =
        view::interactionHooks().HarmonicEditItemUnderPointer() == -1 && (lastDblClicked || !plainDrag);
    StartSelectionPlayback(withoutList);
}

// The order decides who gets the release: menus first, then script bindings, and only then the
// selection, the tracking and playback. The selection is settled before PlayOnRelease, which tests
// and plays it.
void SBOpenGLView::MouseUp(const ViewEvent& event)
{
    UiCommandFrame frame;
    RunScriptWindowsRequest();
    if (ReleaseTakenByMenus(event)) return;
    // Bindings are skipped over a view control and in drag modes above 6. They count clicks from
    // zero, so a single click is passed as 0 and a double click as 1.
    if (!view::interactionHooks().HoverState().overViewControl && document::interactionHooks().DragMode() <= 6 &&
        view::scriptingHooks().DispatchMouseBinding(false, 1, event.clickCount - 1, GetModifierKeys()))
        return;
    ReselectOnRelease();
    HandleMouseUp(kMainWindowHandle);
    PlayOnRelease();
    // Cleared last because PlayOnRelease still reads it.
    view::interactionHooks().ClearPressTaken();
}

void SBOpenGLView::MouseMoved(const ViewEvent& event)
{
    UiCommandFrame frame;
    // The cursor and the mixes pane are updated here only, not while the button is held for a
    // drag.
    document::interactionHooks().CursorForPointer();
    view::panesHooks().MixesPaneMouseMoved();
    MouseMovedOrDragged(event);
}

void SBOpenGLView::MouseDragged(const ViewEvent& event)
{
    UiCommandFrame frame;
    MouseMovedOrDragged(event);
}

void SBOpenGLView::MouseMovedOrDragged(const ViewEvent& event)
{
    const auto x = static_cast<int16_t>(event.x - 1.0f);
    const auto y = static_cast<int16_t>(event.y - 1.0f);
    // Both positions are stored before the handler runs, so code reached from it sees the current
    // pointer. ShortPoint takes the vertical coordinate first.
    SetScrollOrigin(ShortPoint{y, x});
    LastPointerPosition = ShortPoint{y, x};
    // A drag that ends up on a note or draws a rubber band may play on release even if its press
    // hit nothing.
    if (HandleMouseMovedOrDragged(kMainWindowHandle, x, y) &&
        (view::interactionHooks().PointerHit().note != -1 || view::interactionHooks().RubberBand(nullptr)))
        playOnButtonUp = true;
    view::interactionHooks().PointerStatusText(0, x + HorizontalScrollOffset(), y);
    view::scriptingHooks().DispatchMotionBindings();
}

void SBOpenGLView::ScrollWheel(const ViewEvent& event)
{
    UiCommandFrame frame;
    // Only the axis with the larger movement counts; on a tie it is the vertical one.
    const float delta = std::abs(event.scrollingDeltaX) > std::abs(event.scrollingDeltaY) ? event.scrollingDeltaX
                                                                                          : event.scrollingDeltaY;
    // One X wheel step is a delta of 4, so d is 1 here. That moves a pane by -1, zooms by a factor
    // of 1.1 or scrolls by -48.
    const float d = 0.25f * delta;
    MarkUserActivity(false);
    if (view::panesHooks().PointerOverMixesPane()) {
        document::panesHooks().ScrollMixesPane(static_cast<int32_t>(-d), true, true);
    } else if (view::panesHooks().PointerOverInstrumentPane()) {
        view::panesHooks().ScrollInstrumentPane(static_cast<int32_t>(-d), true, true);
    } else if ((event.modifierFlags & kCommandKeyFlag) != 0) {
        ZoomByWheel(d);
    } else {
        ScrollByWheel(d, event.modifierFlags);
    }
}

void SBOpenGLView::ZoomByWheel(float d)
{
    // Only the direction matters, not the size: d of 1 and d of 5 both zoom in by a tenth, and a d
    // between -1 and 1 leaves the factor at 1.
    const float factor = d >= 1.0f ? 1.1f : d <= -1.0f ? 1.0f / 1.1f : 1.0f;
    const float zoom = GetTimeAxis().zoom * factor;
    // A target outside the range is dropped, not clamped, and the zoom-to-fit state then stays as
    // it was.
    if (zoom < kSmallestZoom || zoom > kLargestZoom) return;
    ClearZoomToFit();
    StepSmoothZoom(true);
    StartSmoothZoom(true, zoom);
}

void SBOpenGLView::ScrollByWheel(float d, uint32_t flags)
{
    // Wheel up is positive and moves towards the start: d of 1 gives -48, or -480 with Option.
    int32_t step = static_cast<int32_t>(d * -48.0f);
    if ((flags & kOptionKeyFlag) != 0) step *= 10;
    if (IsEngineBusy()) return;
    bool selectionOnly = false;
    // Playback beyond the selection's own blocks the wheel only while the timeline is active.
    if (IsWavePlaybackActive(false, nullptr, &selectionOnly) && !selectionOnly &&
        document::panesHooks().IsTimelineActive())
        return;
    // Stops the running animation before the axis is read, so that the new target builds on the
    // position after the reset.
    ResetSmoothScroll();
    const TimeAxis axis = GetTimeAxis();
    const auto current = static_cast<int32_t>(axis.scroll + 0.5f);
    // Keeps the target between 0 and the maximum. From 30 a step of -48 becomes -30; from 980 with
    // a maximum of 1000 a step of 48 becomes 20.
    const int32_t delta = std::max(-current, std::min(step, axis.maximumScroll - current));
    if (delta != 0) {
        StepSmoothScroll(true);
        StartSmoothScroll(true, static_cast<float>(delta + current));
    }
    // Recorded even at the end of the range, where nothing moved, but not when one of the tests
    // above refused the scroll.
    LastWheelScrollMs = ViewClockMilliseconds();
}

int16_t SBOpenGLView::KeyCode(const ViewEvent& event) const
{
    // Virtual key in the high byte, character in the low one: key 0x24 with character 0x0d gives
    // 0x240d. A key byte of 0x80 or more makes the value negative, and widening it extends the
    // sign.
    return static_cast<int16_t>(((event.keyCode & 0xff) << 8) | event.character);
}

// The first taker ends the handling: menu shortcuts, then RipScript shortcuts, then script
// bindings, and last the note view.
void SBOpenGLView::KeyDown(const ViewEvent& event)
{
    UiCommandFrame frame;
    const int32_t code = KeyCode(event);
    const int32_t modifiers = GetModifierKeys();
    if (view::interactionHooks().RunMenuKeyEquivalent(code, modifiers)) return;
    // By the key's code, as the shortcut parser gives it: F1-F12 and Tab
    // have no character of their own.
    if (view::scripteditorHooks().FindRipScriptByShortcut(MapKeyToCharCode(code), modifiers, true)) return;
    if (view::scriptingHooks().DispatchKeyBinding(true, MapKeyToCharCode(code), modifiers, event.character)) return;
    notes::interactionHooks().HandleViewKey(MapKeyToCommandCode(code), true);
}

void SBOpenGLView::KeyUp(const ViewEvent& event)
{
    UiCommandFrame frame;
    RunScriptWindowsRequest();
    // A release goes to the script bindings alone, so whether one took it makes no difference.
    view::scriptingHooks().DispatchKeyBinding(false, MapKeyToCharCode(KeyCode(event)), GetModifierKeys(),
                                              event.character);
}

void SBOpenGLView::FlagsChanged(const ViewEvent& event)
{
    UiCommandFrame frame;
    // Other modifiers change neither the status text nor the rubber band, so they go straight to
    // the waiting playback below.
    if (event.keyCode == kKeyOption || event.keyCode == kKeyRightOption) {
        if (PointerPositionKnown()) {
            const LongPoint pointer = GetScrollOriginPacked();
            view::interactionHooks().PointerStatusText(kMainWindowHandle, pointer.x + HorizontalScrollOffset(),
                                                       pointer.y);
        }
        InvalidateViewWindow(kMainWindowHandle);
        // A key change brings no pointer motion, so the rubber band is stepped from here.
        if (view::interactionHooks().RubberBand(nullptr)) {
            view::interactionHooks().NudgeRubberBandCorner();
            view::interactionHooks().StepRubberBand();
        }
    }
    // Runs on presses and releases of modifiers alike. With both Command and Shift down, letting
    // go of one returns below with the flag still set, and letting go of the other starts
    // playback.
    if (!playOnModifierUp || !PlaybackAllowsPlayOnRelease()) return;
    if (CommandOrShiftHeld() || view::interactionHooks().PressTaken() || SelectionIsEmpty() ||
        notes::interactionHooks().HasTimeSelection())
        return;
    StartSelectionPlayback(lastDblClicked);
    playOnModifierUp = false;
}

void SBOpenGLView::MouseExited(const ViewEvent&)
{
    UiCommandFrame frame;
    SetArrowCursor();
    // What the pointer pointed at in the view it no longer does; a menu
    // left pointed at would keep the frames coming.
    ForgetPointerPosition();
    view::interactionHooks().ClearMenuHovers();
}

void SBOpenGLView::MouseEntered(const ViewEvent&)
{
    // Tk delivers pointer motion without being asked.
}

int32_t AddDroppedPaths(const std::vector<std::string>& paths)
{
    for (const std::string& path : paths) {
        const std::u16string name = FileNameToU16(path);
        // The pending list would cut a longer name, which could then open
        // another file.
        if (name.empty() || name.size() >= static_cast<size_t>(kPathCapacity)) continue;
        bool added = false;
        bool full = false;
        AddPendingFile(name.c_str(), &added, &full);
        if (full) break;
    }
    // Flag and result describe the whole pending list, including files that were waiting before
    // this drop, not just the paths added here.
    PendingFiles.multiFile = PendingFiles.files.size() > 1;
    return static_cast<int32_t>(PendingFiles.files.size());
}

bool SBOpenGLView::PerformDragOperation(const std::vector<std::string>& paths)
{
    UiCommandFrame frame;
    if (AddDroppedPaths(paths) > 0) OpenPendingFilesRipListsFirst();
    return true;
}

void SBOpenGLView::TimerFired() { RenderTimerTick(); }

void SBOpenGLView::RequestDisplay()
{
    // Many timer ticks can ask before Tcl is idle; the flag folds them into a single queued draw.
    if (displayRequested_) return;
    displayRequested_ = true;
    Tcl_DoWhenIdle(DrawWhenIdle, nullptr);
}

void SBOpenGLView::DrawRequested()
{
    // Cleared before drawing, so that a request made during the draw queues another one.
    displayRequested_ = false;
    RedrawSurface();
}

void SBOpenGLView::RedrawSurface()
{
    // The view can exist without a surface, as when its handlers run without a window.
    if (surface_ != nullptr && surface_->IsAlive()) surface_->Redraw();
}

bool SBOpenGLView::HandleSurfaceDraw(GlDrawCause cause)
{
    // A draw nobody requested comes from the window system, so it must bypass the pacing.
    if (cause != GlDrawCause::Requested) WindowDamaged(cause == GlDrawCause::Resized);
    FrameBufferKeepsPixels = surface_->CanKeepPixels();
    // Runs before drawing: once the surface has lost its pixels, nothing may count on the previous
    // frame still being there.
    if (!surface_->KeptPixels()) ForgetFrameBufferPixels();
    const auto width = static_cast<float>(surface_->Width());
    const auto height = static_cast<float>(surface_->Height());
    // Skips DrawRect and with it the UI command frame.
    if (manualDraw_) return DrawRectContents(manualForce_, width, height);
    return DrawRect(width, height);
}

namespace {

// X's modifier masks in the state of an event.
constexpr unsigned kXShiftMask = 1;
constexpr unsigned kXControlMask = 4;
constexpr unsigned kXMod1Mask = 8;  // Alt
constexpr unsigned kXButton1Mask = 0x100;

// Control stands for Command and Alt for Option, so Control with the wheel zooms. kControlKeyFlag
// is not produced here, and other state bits are ignored.
uint32_t ModifierFlags(unsigned xState)
{
    uint32_t flags = 0;
    if ((xState & kXShiftMask) != 0) flags |= kShiftKeyFlag;
    if ((xState & kXControlMask) != 0) flags |= kCommandKeyFlag;
    if ((xState & kXMod1Mask) != 0) flags |= kOptionKeyFlag;
    return flags;
}

// Shift, Control, Caps Lock, Meta, Alt and Super keysyms (Shift_L..Super_R).
bool IsModifierKeysym(unsigned long keysym) { return keysym >= 0xffe1 && keysym <= 0xffec; }

ViewEvent PointerEvent(const GlSurfaceEvent& event)
{
    ViewEvent out;
    out.x = static_cast<float>(event.x);
    out.y = static_cast<float>(event.y);
    out.clickCount = event.clickCount;
    out.modifierFlags = ModifierFlags(event.modifiers);
    return out;
}

}  // namespace

void SBOpenGLView::HandleKeyEvent(const GlSurfaceEvent& event)
{
    const bool down = event.kind == GlSurfaceEvent::Kind::KeyDown;
    // Updated before any handler runs, because FlagsChanged asks IsKeyDown whether Command or
    // Shift is still held.
    if (keyState_ != nullptr) keyState_->SetKeysymDown(static_cast<uint32_t>(event.keysym), down);
    ViewEvent key;
    key.modifierFlags = ModifierFlags(event.modifiers);
    const int32_t virtualKey = VirtualKeyFromKeysym(static_cast<uint32_t>(event.keysym));
    if (IsModifierKeysym(event.keysym)) {
        // FlagsChanged tells modifiers apart by virtual key, so one without it has nothing to
        // report.
        if (virtualKey < 0) return;
        key.keyCode = virtualKey;
        FlagsChanged(key);
        return;
    }
    key.character = KeyEventCharacter(event.keysym, event.text);
    key.keyCode = virtualKey >= 0 ? virtualKey : kNoVirtualKeyByte;
    // One of the two is enough to identify a key; with neither there is nothing to dispatch.
    if (virtualKey < 0 && key.character == 0) return;
    if (down) {
        KeyDown(key);
    } else {
        KeyUp(key);
    }
}

void SBOpenGLView::HandleSurfaceEvent(const GlSurfaceEvent& event)
{
    using Kind = GlSurfaceEvent::Kind;
    ViewEvent pointer = PointerEvent(event);
    switch (event.kind) {
        case Kind::Press:
            // Button 1 is the left and 3 the right one. Presses of other buttons are ignored, and
            // only the left button's release is handled.
            if (event.button == 1) MouseDown(pointer);
            if (event.button == 3) RightMouseDown(pointer);
            break;
        case Kind::Release:
            if (event.button == 1) MouseUp(pointer);
            break;
        case Kind::Motion:
            // The button state carried by the motion event itself tells a drag from a plain move.
            if ((event.modifiers & kXButton1Mask) != 0) {
                MouseDragged(pointer);
            } else {
                MouseMoved(pointer);
            }
            break;
        case Kind::Wheel:
            pointer.scrollingDeltaX = kWheelStepDelta * static_cast<float>(event.wheelX);
            pointer.scrollingDeltaY = kWheelStepDelta * static_cast<float>(event.wheelY);
            ScrollWheel(pointer);
            break;
        case Kind::KeyDown:
        case Kind::KeyUp:
            HandleKeyEvent(event);
            break;
        case Kind::Enter:
            MouseEntered(pointer);
            break;
        case Kind::Leave:
            MouseExited(pointer);
            break;
        case Kind::FocusGained:
        case Kind::FocusLost:
            if (keyState_ != nullptr) keyState_->FocusChanged(event.kind == Kind::FocusGained);
            break;
    }
}

void SBOpenGLView::Attach(std::unique_ptr<GlWindowSurface> surface, std::unique_ptr<XKeyState> keyState)
{
    surface_ = std::move(surface);
    keyState_ = std::move(keyState);
    // The global source is a plain pointer to an object this view owns, so DetachMainView has to
    // clear it before the view is destroyed.
    SetKeyStateSource(keyState_.get());
    // The handlers capture this view, which owns the surface, so the surface must not outlive it
    // elsewhere.
    surface_->SetDrawHandler([this](GlWindowSurface&, GlDrawCause cause) { return HandleSurfaceDraw(cause); });
    surface_->SetInputHandler([this](const GlSurfaceEvent& event) { HandleSurfaceEvent(event); });
    ViewNeedsDisplay = RequestMainViewDisplay;
}

namespace {

// Owns the view made by AttachMainView, whereas attachedView only points at whichever view ran
// AwakeFromNib last.
std::unique_ptr<SBOpenGLView> ownedView;

bool MainViewCreated() { return attachedView != nullptr; }

}  // namespace

bool AttachMainView(Tcl_Interp* interp, const char* framePath, std::string* error)
{
    // Made before the old view is detached, so a failure leaves that view in place and working.
    auto surface = GlWindowSurface::Create(interp, framePath, GlBufferRequest{}, error);
    if (surface == nullptr) return false;
    // Read now, because the surface is moved into the view before the cursors need its window.
    const unsigned long window = surface->XWindowId();
    DetachMainView();
    ownedView = std::make_unique<SBOpenGLView>();
    ownedView->Attach(std::move(surface), std::make_unique<XKeyState>(interp));
    InstallXCursors(interp, window);
    MakeKeyRepeatDetectable(interp);
    RegisterFileDrops(interp, framePath, OnDroppedFiles);
    document::viewHooks().MainViewCreated = MainViewCreated;
    // Comes last: it publishes the view and starts the timer, which should find everything above
    // in place.
    ownedView->AwakeFromNib();
    return true;
}

void DetachMainView()
{
    if (ownedView == nullptr) return;
    // An empty function rather than null, so that callers can go on calling it without a view.
    ViewNeedsDisplay = [] {};
    FrameBufferKeepsPixels = false;
    SetKeyStateSource(nullptr);
    // The destructor removes the timer and clears attachedView, after which MainViewCreated
    // answers false.
    ownedView.reset();
}
