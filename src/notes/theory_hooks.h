#pragma once
// Calls from note building, bar finding and instrument matching up into the
// score model and the chord tables (src/theory/). Installed when the program starts; until then, in the
// Ripper (which keeps no score) and in tests, the do-nothing defaults answer.

#include <cstdint>

namespace notes {

struct TheoryHooks {
  // Clears the score and builds one bar per bar of the current Rip's bar
  // table; the number of bars in the score.
  int32_t (*RebuildFromBars)() = []() -> int32_t { return 0; };
  // Rebuilds one bar of the score from the current Rip's notes, with the
  // Rip's time signature; 0.
  int32_t (*RebuildBar)(int32_t barIndex) = [](int32_t) -> int32_t { return 0; };
  // The notification that notes changed (sent with no notes named).
  void (*ChordSlotsNotesChanged)() = [] {};
};

inline TheoryHooks& theoryHooks()
{
  static TheoryHooks hooks;
  return hooks;
}

}  // namespace notes
