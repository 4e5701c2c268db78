/*
 * Turns a mouse press into a drag once it has moved or lasted long enough, and turns key events
 * into two sets of key codes. A press is armed by Begin, checked on movements by MovedOrDragged,
 * handed to the note view through the interaction hooks when it becomes a drag, and ended by Up or
 * Cancel. The callbacks run under MouseTrackingLock. Both key maps share one table searched by
 * virtual key; the command codes then also depend on the modifiers held.
 */
#include "platform/input.h"

#include <algorithm>
#include <cstdlib>

#include "platform/clocks.h"
#include "platform/interaction_hooks.h"
#include "platform/key_state.h"

std::atomic<bool> UiHoldsAccessFlag{false};
MutexHandle MouseTrackingLock;

void InitMouseLock()
{
    // CreateRecursiveMutex stores a new mutex without looking at the old one, so this test keeps a
    // second call from replacing a mutex that may be held.
    if (!MouseTrackingLock.mutex.load()) CreateRecursiveMutex(&MouseTrackingLock);
}

// ---- Mouse tracking ----

MouseTracker::MouseTracker(CentisecondClock clock) : clock_(clock) {}

void MouseTracker::SetCallbacks(MouseTrackCallback drag, MouseTrackCallback release)
{
    state_.drag = drag;
    state_.release = release;
}

// Replaces the press tracked before but leaves the callbacks alone, so they may be set before or
// after this call.
void MouseTracker::Begin(WindowHandle window, int32_t x, int32_t y, int32_t pressKind)
{
    state_.window = window;
    state_.armed = true;
    state_.dragStarted = false;
    state_.pressX = x;
    state_.pressY = y;
    state_.pressTime = clock_();
    state_.pressKind = pressKind;
}

void MouseTracker::Cancel()
{
    state_.armed = false;
    state_.dragStarted = false;
}

bool MouseTracker::PassedThreshold(int32_t x, int32_t y) const
{
    // The clock keeps 31 bits; the difference is taken the same way so that
    // a press just before the wrap still counts its time.
    const int32_t elapsed = (clock_() - state_.pressTime) & 0x7fffffff;
    // Distance must exceed its limit, while time need only reach it: 3 pixels on both axes is not
    // yet a drag, 4 on one axis is, and so is a press 20 centiseconds old.
    return std::abs(x - state_.pressX) > kDragThresholdPixels ||
           std::abs(y - state_.pressY) > kDragThresholdPixels || elapsed >= kDragThresholdCentiseconds;
}

void MouseTracker::StartDrag()
{
    // Set before the dispatch, with no state written after it, so a Cancel made by the press
    // handler stands.
    state_.dragStarted = true;
    ViewClickEvent press;
    press.x = state_.pressX;
    press.negatedY = -state_.pressY;
    press.window = state_.window;
    if (state_.pressKind == kMainViewPressKind) {
        press.kind = IsKeyDown(kKeyOption) ? kDragStartWithOptionKind : kDragStartKind;
    }
    DispatchMainViewEvent(press);
}

// The lock is taken even for a null callback, so a skipped drag step still waits for its holder.
// The mutex is recursive: a callback may take it again.
void MouseTracker::RunCallbackLocked(MouseTrackCallback callback)
{
    LockMutexTimed(&MouseTrackingLock, kWaitForever);
    if (callback) callback();
    UnlockMutex(&MouseTrackingLock);
}

bool MouseTracker::MovedOrDragged(WindowHandle window, int32_t x, int32_t y)
{
    if (window != state_.window) {
        Cancel();
        return false;
    }
    if (state_.dragStarted) {
        RunCallbackLocked(UiHoldsAccessFlag.load() ? nullptr : state_.drag);
        return false;
    }
    // Time is examined only when a movement arrives, so a pointer at rest starts no drag. The
    // movement that starts one runs no drag callback; the next one can.
    if (!state_.armed || !PassedThreshold(x, y)) return false;
    StartDrag();
    return true;
}

void MouseTracker::Up()
{
    state_.armed = false;
    if (state_.dragStarted) {
        // UiHoldsAccessFlag does not hold this back as it does a drag step. Clearing comes
        // afterwards, so callbacks installed by the release callback itself are dropped too.
        RunCallbackLocked(state_.release);
        state_.dragStarted = false;
        state_.drag = nullptr;
        state_.release = nullptr;
    }
    platform::interactionHooks().ResetDragMode();
}

MouseTracker& MainMouseTracker()
{
    static MouseTracker tracker([] { return static_cast<int32_t>(ClockCentiseconds()); });
    return tracker;
}

void SetMouseTrackCallbacks(MouseTrackCallback drag, MouseTrackCallback release)
{
    MainMouseTracker().SetCallbacks(drag, release);
}

void BeginMouseTracking(WindowHandle window, int32_t x, int32_t y, int32_t pressKind)
{
    MainMouseTracker().Begin(window, x, y, pressKind);
}

void CancelMouseTracking() { MainMouseTracker().Cancel(); }

bool HandleMouseMovedOrDragged(WindowHandle window, int32_t x, int32_t y)
{
    return MainMouseTracker().MovedOrDragged(window, x, y);
}

void HandleMouseUp(WindowHandle) { MainMouseTracker().Up(); }

int32_t DispatchMainViewEvent(const ViewClickEvent& event) { return platform::interactionHooks().NoteViewMouseDown(event); }

// ---- Key codes ----

namespace {

// The keys both key maps translate by their virtual key; any other key goes
// by its character.
struct KeyCodes {
    int32_t virtualKey;
    int32_t commandCode;
    int32_t charCode;
};

// Digits go by key so that Shift does not hide them: Shift with 1 may bring the character '!', yet
// virtual key 18 still gives '1'.
constexpr KeyCodes kKeyCodeTable[] = {
    {kKey1, '1', '1'},
    {kKey2, '2', '2'},
    {kKey3, '3', '3'},
    {kKey4, '4', '4'},
    {kKey6, '6', '6'},
    {kKey5, '5', '5'},
    {kKeyEqual, 141, 69},
    {kKey9, '9', '9'},
    {kKey7, '7', '7'},
    {kKey8, '8', '8'},
    {kKey0, '0', '0'},
    {kKeyReturn, 13, 36},
    {kKeyTab, 394, 5029},
    {kKeySpace, 32, 32},
    {kKeyDelete, 8, 5010},
    {kKeyEscape, 27, 27},
    {kKeyPadEnter, 13, 36},
    {kKeyF5, 389, 116},
    {kKeyF6, 390, 117},
    {kKeyF7, 391, 118},
    {kKeyF3, 387, 114},
    {kKeyF8, 392, 119},
    {kKeyF9, 393, 120},
    {kKeyF11, 459, 122},
    {kKeyF10, 458, 121},
    {kKeyF12, 460, 123},
    {kKeyHelp, 461, 5017},
    {kKeyHome, 30, 5016},
    {kKeyPageUp, 415, 116},
    {kKeyForwardDelete, 127, 5000},
    {kKeyF4, 388, 115},
    {kKeyEnd, 395, 5017},
    {kKeyF2, 386, 113},
    {kKeyPageDown, 414, 121},
    {kKeyF1, 385, 112},
    {kKeyLeftArrow, 396, 5018},
    {kKeyRightArrow, 397, 5026},
    {kKeyDownArrow, 398, 5013},
    {kKeyUpArrow, 399, 5028},
};

const KeyCodes* FindKeyCodes(int32_t keyEvent)
{
    const int32_t virtualKey = (keyEvent >> 8) & 0xff;
    const auto found = std::ranges::find(kKeyCodeTable, virtualKey, &KeyCodes::virtualKey);
    return found == std::end(kKeyCodeTable) ? nullptr : found;
}

int32_t CharacterOf(int32_t keyEvent) { return keyEvent & 0xff; }

bool IsDigit(int32_t code) { return code >= '0' && code <= '9'; }
bool IsLowerLetter(int32_t code) { return code >= 'a' && code <= 'z'; }
bool IsUpperLetter(int32_t code) { return code >= 'A' && code <= 'Z'; }

// The modifiers as the key-command codes see them. The Control test reads
// the Command key, so "control" and "command" always agree.
struct CommandModifiers {
    // Read when the object is built, so the codes follow the keyboard at mapping time, not at the
    // time of the event.
    bool command = IsKeyDown(kKeyCommand);
    bool control = IsKeyDown(kKeyControl);
    bool shift = IsKeyDown(kKeyShift);
};

int32_t ApplyCommandModifiers(int32_t code, const CommandModifiers& held)
{
    // '1' is 49: 129 with Command, 181 with Shift, 261 with both.
    if (IsDigit(code)) return code + (held.command ? 80 : 0) + (held.shift ? 132 : 0);
    // Goes on to the upper-case test: 'a' becomes 65, and with Command 65 - 64 - 64 = -63, because
    // control is then set as well.
    if (IsLowerLetter(code)) code -= 'a' - 'A';
    if (IsUpperLetter(code)) return code - (held.control ? 64 : 0) - (held.command ? 64 : 0);
    if (code == 32 || code == 127) return code + (held.command ? 16 : 0) + (held.shift ? 32 : 0);
    if (code == 141) return code - (held.command ? 1 : 0) + (held.shift ? 3 : 0);
    if (code == 13) return code + (held.command ? 16 : 0) + (held.shift ? 32 : 0);
    // F5 is 389: 405 with Shift, 421 with Command, 437 with both.
    if (code >= 385 && code <= 461) return code + (held.shift ? 16 : 0) + (held.control ? 32 : 0);
    if (code == 30) return code + (held.control ? 32 : 0);
    return code;
}

}  // namespace

int32_t MapKeyToCommandCode(int32_t keyEvent)
{
    const KeyCodes* codes = FindKeyCodes(keyEvent);
    const int32_t code = codes ? codes->commandCode : CharacterOf(keyEvent);
    return ApplyCommandModifiers(code, CommandModifiers{});
}

int32_t MapKeyToCharCode(int32_t keyEvent)
{
    if (const KeyCodes* codes = FindKeyCodes(keyEvent)) return codes->charCode;
    const int32_t character = CharacterOf(keyEvent);
    return IsLowerLetter(character) ? character - ('a' - 'A') : character;
}
