// What the rest of the program asks of the main window: its title, its
// recording caption and its key events. Main thread only.
#pragma once

#include <cstdint>

#include "platform/text16.h"
#include "platform/window_handle.h"

// The title of the current Rip, handed to the main window: the current
// track's name (the name of the RipList item that holds it, or the store's
// default name, when it has none), marked " *" while it has changes not
// saved; "Sonabelle" while no Rip is current.
void UpdateWindowTitle();

// The caption while recording (capacity units at most): the input being
// read, or the sound level's label and the recording device.
void RecordingCaption(Text16* out, int32_t capacity);
// The main window shows no caption: this builds it and drops it.
void UpdateRecordingCaption();

// The recording device's name (capacity units at most): the chosen input
// device, or the default device's label when none is found; empty while a
// MIDI recording device is chosen.
void RecordingDeviceText(Text16* out, int32_t capacity);

// A key event of a window, forwarded to the view's key commands only when
// it comes from the main view's own window handle of 11 or more, which the
// view's constant handle never is. The key command's answer, else 0.
struct WindowKeyEvent {
    WindowHandle window = kNoWindow;
    int32_t keyCode = 0;
};
int32_t ForwardWindowKeyEvent(const WindowKeyEvent& event);
