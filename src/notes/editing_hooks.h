#pragma once
// Calls from the notes layer up into the editing commands (src/editing/).
// Installed when the program starts; until then, in the Ripper and in tests,
// the defaults change nothing.

namespace notes {

struct EditingHooks {
  // Makes the selection a time range that covers its notes (with reset,
  // starting from no range).
  void (*FitSelectionTimeRange)(bool reset) = [](bool) {};
};

inline EditingHooks& editingHooks()
{
  static EditingHooks hooks;
  return hooks;
}

}  // namespace notes
