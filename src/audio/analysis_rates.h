// The sample rates the analysis engine reads: files at other rates are
// refused when they are opened, and the engine refuses to start on them.
#pragma once

#include <cstdint>

inline constexpr uint32_t kLowestAnalysisRate = 8000;
inline constexpr uint32_t kHighestAnalysisRate = 192000;

constexpr bool IsAnalysableSampleRate(uint32_t rate) {
    return rate >= kLowestAnalysisRate && rate <= kHighestAnalysisRate;
}
