// Calls from the audio layer up into music theory and the score model
// (src/theory/): the score follows the bars found after wave reading. The
// theory layer installs its functions when the program starts; until then,
// in the Ripper and in tests, the defaults change nothing.
#pragma once

#include <cstdint>

namespace audio {

struct TheoryHooks {
    // Rebuilds the score (the one GetScoreModel answers) with one bar per bar
    // of the current Rip's bar table; answers the bar count.
    int32_t (*RebuildScoreFromBars)() = []() -> int32_t { return 0; };
};

inline TheoryHooks& theoryHooks() {
    static TheoryHooks hooks;
    return hooks;
}

}  // namespace audio
