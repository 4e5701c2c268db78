// The key state on X11: fed by the main view's key and focus events, and on
// the main thread also read from the X keymap of Tk's display, so that long
// operations that poll Escape see it while the event loop does not run.
// Other threads get the event-fed state.
#pragma once

#include <cstdint>
#include <thread>

#include "platform/key_state.h"

struct Tcl_Interp;

class XKeyState : public KeyStateSource {
public:
    // Reads the keymap of the display of interp's Tk application; without
    // an interpreter (tests) only the events count.
    explicit XKeyState(Tcl_Interp* interp);

    bool IsVirtualKeyDown(int32_t virtualKey) const override;
    bool IsFrontProcess() const override;

    void SetKeysymDown(uint32_t keysym, bool down);
    // The frame gained or lost the keyboard focus; losing it lets every key
    // go up.
    void FocusChanged(bool gained);

private:
    bool KeymapHolds(int32_t virtualKey) const;

    KeyMapState events_;
    void* display_ = nullptr;  // Display*, kept out of includers
    std::thread::id mainThread_ = std::this_thread::get_id();
};

// Makes X's key auto-repeat detectable on Tk's display, so that a held key
// repeats presses without the releases in between that would reach the
// scripts' release bindings.
void MakeKeyRepeatDetectable(Tcl_Interp* interp);
