#pragma once
// The text of a key press as Tk's own key translation gave it. Tk looks each
// press up once, through its X input method when it has one (compose
// sequences, input method servers), before any event handler of the window
// runs, and keeps the UTF-8 text and the keysym in its record of the event:
// every character that the keyboard layout or an input method produces
// arrives as text. (A second input context of our own on the same window
// would take the input method's results away from Tk's.) Where Tk looked
// the key up without an input method (none could be opened), its text holds
// Latin-1 only: the keysym's own character is used instead, and compose
// sequences are not available.
//
// Main thread only, inside a Tk event handler.

#include <cstdint>
#include <string>
#include <string_view>

union _XEvent;

// The UTF-8 text of a KeyPress event that Tk handed to an event handler
// (empty for keys that type nothing) and, in *keysym, its keysym after the
// modifiers and the input method (0 for text an input method sent).
std::string TkKeyPressText(const _XEvent& press, unsigned long* keysym);

// The low byte of a key's character, as the program's key events carry it:
// the keysym's own when it is Latin-1, else the first character the key
// typed; 0 for a key that types nothing.
uint8_t KeyEventCharacter(unsigned long keysym, std::string_view typedText);
