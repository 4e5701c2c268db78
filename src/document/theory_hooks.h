#pragma once
// Calls from the document layer up into music theory and the score model
// (src/theory/). Installed when the program starts; until then, in the Ripper
// without a score and in tests, the do-nothing defaults answer.

#include <cstdint>

namespace document {

struct TheoryHooks {
  // The musical keys at the start and at the end of a track, each an int32
  // of two 16-bit halves (0 when nothing detects them).
  void (*DetectStartAndEndKeys)(int32_t track, int32_t& startKey, int32_t& endKey) =
      [](int32_t, int32_t& startKey, int32_t& endKey) {
        startKey = 0;
        endKey = 0;
      };

  // Deletes the score model (the next use makes an empty one).
  void (*DestroyScoreModel)() = [] {};
};

inline TheoryHooks& theoryHooks()
{
  static TheoryHooks hooks;
  return hooks;
}

}  // namespace document
