#pragma once
// What a bound function is given: the tkinter Event objects of the view's
// events, and the Tk names of the view's key codes.
// Main thread, with the interpreter lock held (MakeBindingEvent).

#include <cstdint>
#include <string>
#include <string_view>

struct _object;
using PyObject = _object;

// The Tk form of a view key: keycode, the character text (UTF-8, empty for
// none), the keysym name (empty for none) and its code.
struct TkKeyFields {
    int32_t keycode = 0;
    std::string character;
    std::string_view keysym;
    int32_t keysymCode = 0;
};

// A view key code (the key-command handler's codes: 27, 36, keypad keys
// 65-92, function keys 112-123, special keys 5000 and up), its modifier
// bits and its character code (31 and below: none).
TkKeyFields MapMacKeyCode(int32_t code, int32_t modifiers, int32_t character);

// The Tk modifier state of binding bits: Shift 1, Command 8, Option 16.
int32_t TkModifierState(int32_t modifiers);

// The "type" number an Event of the binding type carries (ButtonPress 4,
// ButtonRelease 5, Motion 6, KeyPress 2, KeyRelease 3, Timer 255,
// ControlEnded 254, Undo 253).
int32_t TkEventTypeNumber(int32_t bindingType);

// What the view told about the event being delivered.
struct BindingEventFacts {
    int32_t type = 0;       // the binding type
    int32_t button = 0;     // ButtonPress, ButtonRelease
    int32_t keyCode = 0;    // KeyPress, KeyRelease: the view key code,
    int32_t modifiers = 0;  // its modifier bits
    int32_t character = 0;  // and its character code
};

// Counts the serials of Event objects; the next one given (from 1).
extern uint32_t EventSerialCounter;

// A new tkinter Event for a binding of the script made through the view
// object, filled for the event's kind; null with an error set when it
// cannot be made.
PyObject* MakeBindingEvent(const BindingEventFacts& facts, PyObject* view, int32_t scriptId);

// The sonabelle.Note under the pointer in the current Rip (a new
// reference), None when the pointer is on no note of it.
PyObject* NoteObjectForEvent();
