#pragma once
// The colour panel of the instruments: Tk's colour chooser, opened over the
// main window with an instrument's colour. The chooser is modal, so each
// opening gives at most one colour, applied as one undoable change.
//
// Main thread only.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/colours.h"

// The instrument (a catalogue index) whose colour the panel edits.
extern int32_t ColourPanelInstrument;
// True from the panel's opening until its first colour has been applied:
// that change stores the undo step.
extern bool ColourPanelFirstChange;

// Opens the panel for the instrument with its colour: records the two
// values above and returns at once; the chooser opens at the next turn of
// the loop, and a chosen colour reaches colorUpdate.
void OpenInstrumentColourPanel(uint16_t instrument, RGBColor colour);

// Whether the chooser is showing.
bool ColourPanelIsOpen();
// Closes the chooser when it shows, as a cancel: no colour is applied. Its
// modal wait then ends, so the event loop can return at quit.
void CloseColourPanel();

// Applies a colour chosen in the panel to ColourPanelInstrument, with an
// undo step for the first change since the panel opened; marks activity.
void colorUpdate(RGBColor colour);

// Tk's colour text "#rrggbb" of a colour of 16-bit components.
std::string TkColourText(RGBColor colour);
// A colour "#rrggbb" as the chooser answers it, each 8-bit component
// scaled to 16 bits (x 257); none for any other text (a cancel answers "").
std::optional<RGBColor> ColourFromTkText(std::string_view text);

// What the panel calls: the chooser, run modally over the parent window
// with the initial colour ("#rrggbb") and answering the choice ("" when
// cancelled), and the notes layer's colour change. Tk's chooser and
// SetInstrumentColour by default; tests stand scripted ones in.
struct ColourPanelCalls {
    std::string (*RunChooser)(const std::string& initial, const std::string& parent);
    void (*SetInstrumentColour)(uint16_t instrument, RGBColor colour, bool withUndo);
};
ColourPanelCalls& colourPanelCalls();

// Tk's colour chooser.
std::string TkColourChooser(const std::string& initial, const std::string& parent);
