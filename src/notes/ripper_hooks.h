#pragma once
// Calls from the notes layer up into the Ripper program (src/ripper/). The
// Ripper installs its functions when it starts; in the main application,
// which rips nothing in the background, and in tests the defaults stand.

namespace notes {

struct RipperHooks {
  // True once the rip being analysed has been given up: the whole-Rip
  // refresh then leaves its notes alone.
  bool (*RipAbandoned)() = [] { return false; };
};

inline RipperHooks& ripperHooks()
{
  static RipperHooks hooks;
  return hooks;
}

}  // namespace notes
