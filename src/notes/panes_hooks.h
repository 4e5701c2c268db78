#pragma once
// Calls from the notes layer up into the side panes (src/panes/). The
// instrument pane's row rebuild is the document's entry
// (document/panes_hooks.h). Installed when the program starts; until then,
// in the Ripper and in tests, the defaults do nothing.

#include <cstdint>

namespace notes {

struct PanesHooks {
  // Scrolls the instrument pane so that the instrument's row is visible.
  void (*ScrollInstrumentPaneToInstrument)(uint16_t instrument) = [](uint16_t) {};
};

inline PanesHooks& panesHooks()
{
  static PanesHooks hooks;
  return hooks;
}

}  // namespace notes
