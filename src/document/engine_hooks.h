#pragma once
// Calls from the document layer up into the analysis engine (src/engine/).
// The engine installs its functions when the program starts; until then, and
// in tests, the do-nothing defaults answer.

#include <cstdint>

namespace document {

struct EngineHooks {
  // The engine's channel-buffer count: 1 for a mono analysis, 3 for a stereo
  // one (mix, left, right).
  int32_t (*ChannelBufferCount)() = []() -> int32_t { return 1; };
};

inline EngineHooks& engineHooks()
{
  static EngineHooks hooks;
  return hooks;
}

}  // namespace document
