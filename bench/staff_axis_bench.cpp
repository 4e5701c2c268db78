// Placing 100,000 frequencies on the staff-step axis, as drawing the notes
// of a frame does, with the per-1/16-Hz cache and without it.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "view/pitch_axis.h"

namespace {

constexpr int32_t kFrequencies = 100000;

std::vector<float> Frequencies()
{
    std::mt19937 random(7);
    std::uniform_real_distribution<float> note(30.0f, 96.0f);
    std::vector<float> frequencies;
    for (int32_t i = 0; i < kFrequencies; ++i) {
        frequencies.push_back(440.0f * std::exp2((note(random) - 69.0f) / 12.0f));
    }
    return frequencies;
}

// The staff steps of notes 23 and 97 in C and a view of 727 pixels.
constexpr int32_t kSpan = 727;
constexpr int32_t kLowStep = 13;
constexpr int32_t kHighStep = 56;

void StaffAxis(benchmark::State& state)
{
    const bool noCache = state.range(0) != 0;
    const std::vector<float> frequencies = Frequencies();
    for (auto _ : state) {
        int64_t sum = 0;
        for (const float f : frequencies) sum += StaffAxisY(0, kSpan, kLowStep, kHighStep, noCache, f);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kFrequencies);
}

BENCHMARK(StaffAxis)->ArgName("noCache")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
