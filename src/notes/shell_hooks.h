#pragma once
// Calls from the notes layer up into the application shell (src/shell/).
// Installed when the program starts; until then, in the Ripper and in
// tests, the defaults open nothing.

#include <cstdint>

#include "platform/colours.h"

namespace notes {

struct ShellHooks {
  // Opens the shared colour panel for an instrument with a start colour;
  // each colour chosen comes back through SetInstrumentColour.
  void (*OpenInstrumentColourPanel)(uint16_t instrument, RGBColor colour) = [](uint16_t, RGBColor) {};
};

inline ShellHooks& shellHooks()
{
  static ShellHooks hooks;
  return hooks;
}

}  // namespace notes
