/*
 * Answers whether a key is down from two sources: the state fed by key and focus events, and the X
 * server's keymap. The keymap is asked only on the thread that constructed the object, while the
 * application is in front and the events do not already report the key as down.
 */
#include "os/x_key_state.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <tk.h>

XKeyState::XKeyState(Tcl_Interp* interp)
{
    if (interp == nullptr) return;
    Tk_Window main = Tk_MainWindow(interp);
    if (main != nullptr) display_ = Tk_Display(main);
}

bool XKeyState::IsVirtualKeyDown(int32_t virtualKey) const
{
    if (events_.IsVirtualKeyDown(virtualKey)) return true;
    return std::this_thread::get_id() == mainThread_ && events_.IsFrontProcess() && KeymapHolds(virtualKey);
}

bool XKeyState::IsFrontProcess() const { return events_.IsFrontProcess(); }

void XKeyState::SetKeysymDown(uint32_t keysym, bool down) { events_.SetKeysymDown(keysym, down); }

void XKeyState::FocusChanged(bool gained)
{
    // Releases that happen while another window has the focus do not arrive here, so held keys
    // would otherwise stay down.
    if (!gained) events_.ReleaseAllKeys();
    events_.SetFrontProcess(gained);
}

bool XKeyState::KeymapHolds(int32_t virtualKey) const
{
    if (display_ == nullptr) return false;
    auto* display = static_cast<Display*>(display_);
    char keys[32] = {};
    XQueryKeymap(display, keys);
    // The keymap has one bit for each keycode, and X keycodes start at 8; keycode 38 is bit 6 of
    // byte 4.
    for (int keycode = 8; keycode < 256; ++keycode) {
        if ((keys[keycode / 8] & (1 << (keycode % 8))) == 0) continue;
        // Group 0 and level 0 give the key's unshifted symbol, whatever modifiers are held.
        const KeySym keysym = XkbKeycodeToKeysym(display, static_cast<KeyCode>(keycode), 0, 0);
        if (VirtualKeyFromKeysym(static_cast<uint32_t>(keysym)) == virtualKey) return true;
    }
    return false;
}

void MakeKeyRepeatDetectable(Tcl_Interp* interp)
{
    Tk_Window main = Tk_MainWindow(interp);
    if (main != nullptr) XkbSetDetectableAutoRepeat(Tk_Display(main), True, nullptr);
}
