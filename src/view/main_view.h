// The one OpenGL view of the main window. It turns window-system events into
// the view's own pixel coordinates and records, frames every handler with
// BeginUiCommand/EndUiCommand, and hands each event on in a fixed order: the
// in-view menus, the script bindings, the RipScript shortcuts, the side panes
// and the note view. It owns the 1 ms render timer and the draw entry points
// whose gate and pacing frame_pacing.h holds.
//
// On Linux the view sits on the GL surface of a Tk frame (AttachMainView);
// the handlers themselves take plain event records, so that they run without
// a window. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/timers.h"
#include "platform/view_state.h"

struct Tcl_Interp;
struct GlSurfaceEvent;
class GlWindowSurface;
class XKeyState;
enum class GlDrawCause;

// Modifier flags of a view event.
inline constexpr uint32_t kShiftKeyFlag = 0x20000;
inline constexpr uint32_t kControlKeyFlag = 0x40000;  // never set on Linux
inline constexpr uint32_t kOptionKeyFlag = 0x80000;
inline constexpr uint32_t kCommandKeyFlag = 0x100000;

// The press kinds the view sends to the note view (besides the drag kinds of
// platform/input.h).
inline constexpr int32_t kSingleClickKind = 1024;
inline constexpr int32_t kOptionClickKind = 256;
inline constexpr int32_t kDoubleClickKind = 4;
inline constexpr int32_t kOptionDoubleClickKind = 1;
inline constexpr int32_t kControlClickKind = 2;
inline constexpr int32_t kRightClickKind = -1;

// The virtual-key byte of a key whose keysym names no virtual key: no key
// table lists it, so such a key reaches the handlers by its character.
inline constexpr int32_t kNoVirtualKeyByte = 0xff;

// One window-system event as the handlers take it.
struct ViewEvent {
    float x = 0.0f;  // pointer, view points from the left edge
    float y = 0.0f;  // pointer, view points from the top edge
    int32_t clickCount = 0;
    uint32_t modifierFlags = 0;
    float scrollingDeltaX = 0.0f;  // wheel: positive to the left
    float scrollingDeltaY = 0.0f;  // wheel: positive upwards
    int32_t keyCode = 0;           // keys: the virtual key, or kNoVirtualKeyByte
    uint8_t character = 0;         // keys: low byte of the key's character, 0 for none
};

// The press kind of a press of button 0 (left) or 1 (right).
int32_t PressKind(int32_t button, int32_t clickCount, uint32_t modifierFlags, bool harmonicEditMode);

// The note view asks, by setting these, for the selection to be played when
// the left button is released, or when Command and Shift are released.
extern bool playOnButtonUp;
extern bool playOnModifierUp;
// The last pointer position, view pixels from the top-left corner; the
// pointer-follow drag reads it.
extern ShortPoint LastPointerPosition;

// A wheel step of X (buttons 4 to 7) as a scrolling delta: the smallest at
// which both the zoom and the scroll react.
inline constexpr float kWheelStepDelta = 4.0f;

class SBOpenGLView {
public:
    SBOpenGLView();
    ~SBOpenGLView();
    SBOpenGLView(const SBOpenGLView&) = delete;
    SBOpenGLView& operator=(const SBOpenGLView&) = delete;

    // A synchronous draw during long operations, into the attached view;
    // nothing off the main thread or without one.
    static void RedrawManually(bool force);

    // Start-up: clears the flags, installs the render timer and the drop
    // target, and sets the scroll-bar inset.
    void AwakeFromNib();
    // A framed paced draw of a width x height rectangle; whether it drew.
    bool DrawRect(float width, float height);
    bool AcceptsFirstMouse() const { return true; }
    bool AcceptsFirstResponder() const { return true; }

    void MouseDown(const ViewEvent& event);
    void RightMouseDown(const ViewEvent& event);
    void MouseUp(const ViewEvent& event);
    void MouseMoved(const ViewEvent& event);
    void MouseDragged(const ViewEvent& event);
    void ScrollWheel(const ViewEvent& event);
    void KeyDown(const ViewEvent& event);
    void KeyUp(const ViewEvent& event);
    // A modifier key went down or up; keyCode is its virtual key.
    void FlagsChanged(const ViewEvent& event);
    void MouseExited(const ViewEvent& event);
    void MouseEntered(const ViewEvent& event);

    // The paced draw: sets the backing scale and ViewBoundsRect from the
    // rectangle and draws. A rectangle under one point keeps the previous
    // scale and bounds and draws nothing.
    bool DrawRectContents(bool force, float width, float height);
    void EitherMouseDown(const ViewEvent& event, int32_t button);
    void MouseMovedOrDragged(const ViewEvent& event);
    // Whether a drag that offers file names may drop here (a copy).
    bool DraggingEntered(bool offersFileNames) const { return offersFileNames; }
    // Dropped local file paths (UTF-8) go to the pending-open list; always
    // true, even when none was accepted.
    bool PerformDragOperation(const std::vector<std::string>& paths);
    void PrepareOpenGL() {}
    void TimerFired();

    bool lastDblClicked = false;

    // X showed, mapped or resized the window: the next draws ignore the
    // pacing interval until one frame is drawn; a resize also asks for the
    // view's resources to be re-created.
    void WindowDamaged(bool resized);

    // The window host's part (AttachMainView).
    void Attach(std::unique_ptr<GlWindowSurface> surface, std::unique_ptr<XKeyState> keyState);
    void HandleSurfaceEvent(const GlSurfaceEvent& event);
    bool HandleSurfaceDraw(GlDrawCause cause);
    // The render timer's request for display: one framed draw when the loop
    // is next idle, however often it is asked before that.
    void RequestDisplay();
    void DrawRequested();

private:
    void RunScriptWindowsRequest();
    bool ReleaseTakenByMenus(const ViewEvent& event);
    void ReselectOnRelease();
    void PlayOnRelease();
    void ScrollByWheel(float d, uint32_t flags);
    void ZoomByWheel(float d);
    int16_t KeyCode(const ViewEvent& event) const;
    void RedrawSurface();
    void HandleKeyEvent(const GlSurfaceEvent& event);

    EventLoopTimers::TimerToken renderTimer_ = 0;
    bool timerInstalled_ = false;
    bool repaintDue_ = false;
    bool displayRequested_ = false;
    bool manualDraw_ = false;  // RedrawManually: no framing, its own force
    bool manualForce_ = false;
    float boundsWidth_ = 0.0f;
    float boundsHeight_ = 0.0f;
    std::unique_ptr<GlWindowSurface> surface_;
    std::unique_ptr<XKeyState> keyState_;
};

// Adds dropped local paths (UTF-8) to the pending-open list, refusing names
// of kPathCapacity units or more and stopping when the list is full; sets
// its several-files flag. The number of files pending.
int32_t AddDroppedPaths(const std::vector<std::string>& paths);

// The attached view, or null.
SBOpenGLView* MainView();

// Puts the main view on the Tk frame framePath (made as
// Frame(background='', bd=0, highlightthickness=0)): the GL surface, the
// cursors, the key state and the drop target, then AwakeFromNib. False, with
// the reason in *error, when no surface can be made.
bool AttachMainView(Tcl_Interp* interp, const char* framePath, std::string* error = nullptr);
// Takes the view off its frame (its timer removed, the hooks reset).
void DetachMainView();
