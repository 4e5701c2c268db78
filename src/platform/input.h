// Input helpers in front of the main view's own handlers: a press that only
// becomes a drag once the pointer has moved a few pixels or a moment has
// passed, with the drag steps and the release routed to callbacks under the
// mouse-tracking lock; and the two translations of key events into the
// program's key codes. Main thread only, except the lock.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/locks.h"
#include "platform/window_handle.h"

// One pointer press as the note view's press handler takes it.
struct ViewClickEvent {
    int32_t x = 0;         // pixels from the left edge
    int32_t negatedY = 0;  // minus the pixels from the top edge
    int32_t kind = 0;      // the press kind (kDragStartKind... and the view's own kinds)
    WindowHandle window = kNoWindow;
};

// The press kind of a left press in the main view, and the kinds of the press
// record that starts its drag (with and without the Option key).
inline constexpr int32_t kMainViewPressKind = 104;
inline constexpr int32_t kDragStartKind = 64;
inline constexpr int32_t kDragStartWithOptionKind = 16;

// A press becomes a drag when the pointer moves more than this many pixels
// from the press on either axis, or when this many centiseconds have passed.
inline constexpr int32_t kDragThresholdPixels = 3;
inline constexpr int32_t kDragThresholdCentiseconds = 20;

// Set while the interface holds the document between its event handlers:
// cleared by BeginUiCommand at the start of every handler and set again by
// EndUiCommand at its end. While it is set no drag step runs.
extern std::atomic<bool> UiHoldsAccessFlag;

// Guards the drag and release callbacks; the drag code's own tasks take it
// too.
extern MutexHandle MouseTrackingLock;

// Creates the mouse-tracking lock unless it exists (at start-up).
void InitMouseLock();

using MouseTrackCallback = void (*)();

struct MouseTrackingState {
    WindowHandle window = kNoWindow;
    bool armed = false;        // a press is being watched
    bool dragStarted = false;  // the press has become a drag
    int32_t pressX = 0;
    int32_t pressY = 0;
    int32_t pressTime = 0;     // centiseconds, 31-bit clock
    int32_t pressKind = 0;
    MouseTrackCallback drag = nullptr;
    MouseTrackCallback release = nullptr;
};

// The tracking of one press. The program uses one, MainMouseTracker(); the
// free functions below work on it.
class MouseTracker {
public:
    using CentisecondClock = int32_t (*)();
    explicit MouseTracker(CentisecondClock clock);

    void SetCallbacks(MouseTrackCallback drag, MouseTrackCallback release);
    void Begin(WindowHandle window, int32_t x, int32_t y, int32_t pressKind);
    void Cancel();
    bool MovedOrDragged(WindowHandle window, int32_t x, int32_t y);
    void Up();
    const MouseTrackingState& State() const { return state_; }

private:
    bool PassedThreshold(int32_t x, int32_t y) const;
    void StartDrag();
    void RunCallbackLocked(MouseTrackCallback callback);

    CentisecondClock clock_;
    MouseTrackingState state_;
};

MouseTracker& MainMouseTracker();

// Stores the callbacks of the press being tracked.
void SetMouseTrackCallbacks(MouseTrackCallback drag, MouseTrackCallback release);

// Arms the tracking of a press at (x, y) in the window, from now.
void BeginMouseTracking(WindowHandle window, int32_t x, int32_t y, int32_t pressKind);

// Disarms the tracking; a drag in progress is forgotten without its release.
void CancelMouseTracking();

// A pointer movement. In another window than the tracked one: disarms and
// answers false. During a drag: runs the drag callback under the lock
// (unless UiHoldsAccessFlag is set) and answers false. While armed: once the
// pointer has passed the threshold, starts the drag by handing the press, at
// its first position, to the note view (DispatchMainViewEvent) and answers
// true; before that, false.
bool HandleMouseMovedOrDragged(WindowHandle window, int32_t x, int32_t y);

// The button's release: disarms; after a drag runs the release callback
// under the lock and clears both callbacks; always clears the view's drag
// mode. The window is not read.
void HandleMouseUp(WindowHandle window);

// Hands a press record to the note view's press handler; its answer.
int32_t DispatchMainViewEvent(const ViewClickEvent& event);

// The key code for the key-command handler of a key event (virtual key in
// bits 8-15, character in bits 0-7), with the modifiers held now: the digit
// row, Return, Tab, Space, the deleting, function, navigation and arrow keys
// by their virtual key, any other key by its character; then Command and
// Shift change digits, letters (upper case, 128 less with Command), Space,
// Forward Delete, Return, '=' and the function and navigation codes.
int32_t MapKeyToCommandCode(int32_t keyEvent);

// The character code the script key bindings use for a key event: the same
// keys by their virtual key (codes of their own, such as 112-123 for F1-F12
// and 5028 for the Up arrow), any other key by its character with lower-case
// letters upper-cased. Modifiers do not change it.
int32_t MapKeyToCharCode(int32_t keyEvent);
