#include "engine/harmonic_fit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "../support/engine_driver.h"
#include "engine/engine_params.h"

namespace {

using Levels = std::vector<double>;

Levels Padded(Levels values) {
  values.resize(kSetHarmonics, 0.0);
  return values;
}

struct FitCase {
  std::string name;
  Levels levels;
  int32_t count;
  Levels expected;
};

class HarmonicFitTest : public enginetest::EngineTest {};

TEST_F(HarmonicFitTest, EdgeCasesOfTheFit) {
  const std::vector<FitCase> cases = {
      {"a single harmonic keeps its level", {7.0}, 1, {7.0}},
      {"harmonic 2 alone is cut to 0", {0.0, 50.0, 0.0, 0.0}, 4, {0.0, 0.0, 0.0, 0.0}},
      {"harmonic 1 alone is never cut", {50.0, 0.0, 0.0}, 3, {50.0}},
      {"zeros give zeros", {0.0, 0.0, 0.0, 0.0, 0.0}, 5, {}},
      {"no harmonics give zeros", {3.0, 3.0}, 0, {}},
      {"levels past the count are not read", {10.0, 10.0, 500.0}, 2, {10.0, 10.0}},
  };
  for (const FitCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Levels levels = Padded(c.levels);
    Levels fitted(kSetHarmonics, -1.0);
    Levels bounds(kSetHarmonics, -1.0);
    const double total = FitHarmonicLevels({.levels = levels.data(), .count = c.count, .fundamental = 220.0f},
                                           fitted.data(), bounds.data());
    EXPECT_EQ(fitted, Padded(c.expected));
    double sum = 0.0;
    for (const double v : c.expected) sum += v;
    EXPECT_DOUBLE_EQ(total, sum);
    EXPECT_EQ(bounds[0], kFirstBoundMark);
  }
}

// The two-level fit answers what the full fit answers for every pair of
// levels a seed holds (0 for an empty slot, else 1 or more), whatever the
// fundamental and the option.
TEST_F(HarmonicFitTest, TheTwoLevelFitIsTheFullFitOfTwoHarmonics) {
  const std::vector<Levels> pairs = {{0, 0}, {0, 5}, {5, 0}, {5, 5}, {5, 9}, {9, 5}, {1, 1000}, {1000, 1}};
  for (const int32_t option : {1, 8}) {
    MaxNotesRipOption = option;
    for (const float fundamental : {40.0f, 220.0f, 900.0f}) {
      for (const Levels& pair : pairs) {
        SCOPED_TRACE(testing::Message() << "option " << option << ", " << fundamental << " Hz, levels " << pair[0]
                                        << ", " << pair[1]);
        Levels full(kSetHarmonics);
        FitHarmonicLevels({.levels = pair.data(), .count = 2, .fundamental = fundamental}, full.data());
        Levels two(2);
        FitTwoHarmonicLevels(pair.data(), two.data());
        EXPECT_EQ(two[0], full[0]);
        EXPECT_EQ(two[1], full[1]);
      }
    }
  }
}

// Twelve harmonics where the harmonic-9 and harmonic-12 extras decide.
TEST_F(HarmonicFitTest, TheLocalSupportOfTwelveHarmonics) {
  const Levels v = Padded({100, 10, 40, 200, 30, 20, 8, 6, 50, 4, 3, 60});
  Levels capped(kSetHarmonics);
  CapHarmonicLevels(v.data(), v.data(), 12, capped.data());
  // Harmonic 4 is held to 100 by its neighbours; harmonic 9 keeps 50 only
  // through the share of harmonic 1 (21 without it); harmonic 12 gets 56,
  // 50 of it from harmonic 9 (6 without).
  EXPECT_EQ(capped, Padded({100, 10, 40, 100, 30, 20, 8, 6, 50, 4, 3, 56}));
}

TEST_F(HarmonicFitTest, BoundsReachTwoHarmonicsPastTheCountWithoutTheZeroTest) {
  const Levels v = Padded({10, 10, 10});
  Levels capped(kSetHarmonics);
  Levels bounds(kSetHarmonics, 0.0);
  CapHarmonicLevels(v.data(), v.data(), 3, capped.data(), bounds.data());
  EXPECT_EQ(capped, Padded({10, 10, 10}));
  EXPECT_EQ(bounds, Padded({0, 20, 20, 20, 10}));
}

// Random level vectors: the fit cuts and raises only within its limits,
// and its levels, capped or raised, do not depend on whether it keeps the
// bounds.
TEST_F(HarmonicFitTest, TheFitStaysWithinItsLimitsOnRandomLevels) {
  std::mt19937 random(20261213);
  std::uniform_int_distribution<int32_t> counts(1, kSetHarmonics);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::uniform_real_distribution<float> fundamentals(40.0f, 1200.0f);
  int32_t raised = 0;
  int32_t differByStrides = 0;
  for (int32_t trial = 0; trial < 3000; ++trial) {
    SCOPED_TRACE(trial);
    MaxNotesRipOption = 8;
    Levels levels(kSetHarmonics, 0.0);
    const int32_t count = counts(random);
    for (int32_t h = 0; h < count; ++h) levels[h] = unit(random) < 0.3 ? 0.0 : 1000.0 * unit(random) * unit(random);
    HarmonicFitRequest request{.levels = levels.data(), .count = count, .fundamental = fundamentals(random)};
    // Every other trial the neighbours' support comes from other levels.
    Levels alternative(kSetHarmonics, 0.0);
    for (int32_t h = 0; h < count; ++h) alternative[h] = levels[h] * (0.5 + unit(random));
    if (trial % 2 == 1) request.alternative = alternative.data();

    Levels capped(kSetHarmonics);
    HarmonicFitRequest capOnly = request;
    capOnly.smallestStride = 0;
    FitHarmonicLevels(capOnly, capped.data());
    // Without bounds the cap visits only the harmonics that hold a level;
    // with them it visits every one.
    Levels cappedWithBounds(kSetHarmonics);
    Levels capBounds(kSetHarmonics);
    FitHarmonicLevels(capOnly, cappedWithBounds.data(), capBounds.data());
    EXPECT_EQ(capped, cappedWithBounds);
    Levels fitted(kSetHarmonics);
    Levels bounds(kSetHarmonics);
    FitHarmonicLevels(request, fitted.data(), bounds.data());
    Levels withoutBounds(kSetHarmonics);
    FitHarmonicLevels(request, withoutBounds.data());
    EXPECT_EQ(fitted, withoutBounds);
    EXPECT_EQ(fitted[0], levels[0]);
    for (int32_t h = 0; h < kSetHarmonics; ++h) {
      EXPECT_GE(fitted[h], 0.0);
      EXPECT_LE(fitted[h], levels[h]) << "harmonic " << h + 1;
      EXPECT_GE(fitted[h], capped[h]) << "harmonic " << h + 1;
      if (h > 0 && h < count) {
        EXPECT_GE(bounds[h], fitted[h]) << "harmonic " << h + 1;
      }
      if (fitted[h] > capped[h]) ++raised;
    }

    // The every-second-harmonic sub-series alone spends at most its budget:
    // the odd harmonics at +13 dB less the even ones.
    HarmonicFitRequest second = request;
    second.largestStride = 2;
    Levels secondOnly(kSetHarmonics);
    FitHarmonicLevels(second, secondOnly.data());
    double odd = 0.0;
    double even = 0.0;
    double raise = 0.0;
    for (int32_t h = 0; h < kSetHarmonics; ++h) {
      (h % 2 == 0 ? odd : even) += capped[h];
      raise += secondOnly[h] - capped[h];
    }
    const double factor = request.fundamental < 60.0f ? 5.623413251903491 : 4.466835922;
    EXPECT_LE(raise, std::max(0.0, odd * factor - even) + 1e-9);

    // With the option 1 only that sub-series is examined.
    if (secondOnly != fitted) ++differByStrides;
    MaxNotesRipOption = 1;
    Levels single(kSetHarmonics);
    FitHarmonicLevels(request, single.data());
    EXPECT_EQ(single, secondOnly);
  }
  // The properties above were not met by doing nothing.
  EXPECT_GT(raised, 100);
  EXPECT_GT(differByStrides, 10);
}

// A refit that works out again only the cap around the levels that
// changed must give the full fit to the bit, along runs of levels that
// change a few harmonics at a time: harmonic 1 (which harmonics 9 and 12
// read), levels that fall to 0, the highest ones too (the count of levels
// then shrinks), and the option that bounds the strides.
TEST_F(HarmonicFitTest, ARefitOfAFewChangedLevelsIsTheFullFit) {
  std::mt19937 random(20261217);
  std::uniform_int_distribution<int32_t> counts(1, kSetHarmonics);
  std::uniform_int_distribution<int32_t> harmonics(0, kSetHarmonics - 1);
  std::uniform_int_distribution<int32_t> changes(1, 3);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::uniform_real_distribution<float> fundamentals(40.0f, 1200.0f);
  const auto bits = [](const Levels& values) {
    std::vector<uint64_t> out;
    for (const double v : values) out.push_back(std::bit_cast<uint64_t>(v));
    return out;
  };
  const auto level = [&] { return unit(random) < 0.3 ? 0.0 : 1000.0 * unit(random) * unit(random); };
  int32_t shrunk = 0;
  for (int32_t run = 0; run < 300; ++run) {
    MaxNotesRipOption = run % 3 == 0 ? 1 : 8;
    HarmonicCandidate candidate{};
    candidate.age = static_cast<uint8_t>(run % 40);
    const int32_t count = counts(random);
    Levels levels(kSetHarmonics, 0.0);
    for (int32_t h = 0; h < count; ++h) levels[h] = level();
    const HarmonicFitRequest request{.levels = levels.data(),
                                     .count = count,
                                     .fundamental = fundamentals(random),
                                     .candidate = run % 2 == 0 ? &candidate : nullptr};
    KeptCap kept;
    uint64_t changed = 0;
    for (int32_t step = 0; step < 30; ++step) {
      SCOPED_TRACE(testing::Message() << "run " << run << ", step " << step);
      Levels full(kSetHarmonics);
      Levels refit(kSetHarmonics);
      const double fullTotal = FitHarmonicLevels(request, full.data());
      const double refitTotal = RefitHarmonicLevels(request, changed, kept, refit.data());
      ASSERT_EQ(bits(refit), bits(full));
      ASSERT_EQ(std::bit_cast<uint64_t>(refitTotal), std::bit_cast<uint64_t>(fullTotal));
      changed = 0;
      for (int32_t c = changes(random); c > 0; --c) {
        const int32_t pick = harmonics(random);
        const int32_t h = pick % 4 == 0 ? 0 : pick % 4 == 1 ? std::max(0, count - 1 - pick / 16) : pick % count;
        const bool highest = h == count - 1 && levels[h] != 0.0;
        levels[h] = unit(random) < 0.25 ? 0.0 : level();
        shrunk += highest && levels[h] == 0.0 ? 1 : 0;
        changed |= uint64_t{1} << h;
      }
    }
  }
  EXPECT_GT(shrunk, 20);
}

}  // namespace
