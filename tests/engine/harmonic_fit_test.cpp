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

// The fit spelled out harmonic by harmonic in its plainest form: every
// harmonic capped, every harmonic of every sub-series examined, every sum
// taken over all harmonics. The fit must answer it to the bit.
class PlainFit {
 public:
  PlainFit(const HarmonicFitRequest& request, bool withBounds) : request_(request), withBounds_(withBounds) {}

  // Writes the fitted levels and the bounds (0 without them); answers the sum.
  double Fit(Levels& fitted, Levels& bounds) {
    fitted.assign(kSetHarmonics, 0.0);
    bounds.assign(kSetHarmonics, 0.0);
    if (withBounds_) bounds[0] = kFirstBoundMark;
    const double* alternative = request_.alternative != nullptr ? request_.alternative : request_.levels;
    int32_t n = std::clamp(request_.count, 0, kSetHarmonics);
    while (n > 0 && !(request_.levels[n - 1] > 0.0) && alternative[n - 1] == 0.0) --n;
    if (n == 0) return 0.0;
    v_ = PaddedTo(request_.levels, n);
    a_ = PaddedTo(alternative, n);
    fitted[0] = v_[0];
    const int32_t reach = withBounds_ ? std::min(n + 2, kSetHarmonics) : n;
    for (int32_t h = 1; h < reach; ++h) {
      if (!withBounds_ && v_[h] == 0.0) continue;
      const double s = LocalSupport(h, reach, fitted[0]);
      if (h < n) fitted[h] = std::min(v_[h], s);
      if (withBounds_) bounds[h] = s;
    }
    if (request_.smallestStride > 0) {
      int32_t largest = std::min({request_.largestStride, 5, n});
      if (MaxNotesRipOption == 1) largest = std::min(largest, 2);
      for (int32_t r = largest; r >= std::max(2, request_.smallestStride); --r) {
        Raise(n, r, Budget(fitted, n, r), fitted, bounds);
      }
    }
    double total = 0.0;
    for (int32_t h = 0; h < n; ++h) total += fitted[h];
    return total;
  }

 private:
  static Levels PaddedTo(const double* values, int32_t n) {
    Levels padded(kSetHarmonics + 2, 0.0);
    std::copy_n(values, n, padded.begin());
    return padded;
  }

  double LocalSupport(int32_t h, int32_t n, double first) const {
    const Levels& a = a_;
    double s;
    if (h % 2 == 1) {
      s = a[h - 1];
      if (h > 1) s = a[h - 1] > a[h - 2] ? a[h - 1] + a[h - 2] : 2.0 * a[h - 1];
      if (h < n - 1) s += a[h + 1];
      if (h < n - 2) s += std::min(a[h + 1], a[h + 2]);
      if (h == 11) s += std::min(first, a[8]);
    } else {
      s = std::min(a[h - 1], a[h]) + a[h - 2];
      if (h < n - 1) s += std::min(a[h + 1], a[h]);
      if (h < n - 2) s += a[h + 2];
      if (n >= 12 && h == 8) s += std::min(first, a[11]);
    }
    return s;
  }

  double Budget(const Levels& capped, int32_t n, int32_t r) const {
    if (r == 4) return 0.0;
    double series = 0.0;
    for (int32_t h = r - 1; h < n; h += r) series += capped[h];
    if (r == 2) {
      const bool followedHigh = request_.candidate != nullptr && request_.fundamental > 600.0f &&
                                request_.candidate->age >= LookAheadFrames;
      const double factor = request_.fundamental < 60.0f || followedHigh ? 5.623413251903491 : 4.466835922;
      double odd = 0.0;
      for (int32_t h = 0; h < n; h += 2) odd += capped[h];
      return odd * factor - series;
    }
    double low = 0.0;
    for (int32_t h = 0; h < std::min(n, 2 * (7 - r)); ++h) low += capped[h];
    return low - 2.0 * series;
  }

  void Raise(int32_t n, int32_t r, double budget, Levels& fitted, Levels& bounds) const {
    const auto support = [&](int32_t h) {
      double s = 0.0;
      for (int32_t j = std::max(0, h - 2); j <= std::min(n - 1, h + 2); ++j) {
        if (j != h) s += std::max(fitted[j], a_[j]);
      }
      return s;
    };
    for (int32_t h = r - 1; h < n && budget > 0.001; h += r) {
      const double target = std::min({v_[h], fitted[h] + budget, support(h)});
      if (target > fitted[h]) {
        budget -= target - fitted[h];
        fitted[h] = target;
      }
      if (withBounds_) bounds[h] = std::max(bounds[h], fitted[h]);
    }
    if (!withBounds_) return;
    for (int32_t h = r - 1; h < n && budget > 0.001; h += r) {
      const double room = support(h) - bounds[h];
      if (room <= 0.0) continue;
      const double share = std::min(room, budget);
      bounds[h] += share;
      budget -= share;
    }
  }

  HarmonicFitRequest request_;
  bool withBounds_;
  Levels v_;
  Levels a_;
};

// Runs the body once with each register width the processor has, the
// plain ones first; the fit takes its widest again after.
template <class Body>
void WithEachFitRegisters(Body body) {
  for (const FitRegisters registers : {FitRegisters::kNarrow, FitRegisters::kWide}) {
    if (ChooseFitRegisters(registers) != registers) continue;
    SCOPED_TRACE(registers == FitRegisters::kNarrow ? "plain registers" : "wide registers");
    body();
  }
  ChooseFitRegisters(FitRegisters::kWide);
}

std::vector<uint64_t> BitsOf(const Levels& values) {
  std::vector<uint64_t> out;
  for (const double v : values) out.push_back(std::bit_cast<uint64_t>(v));
  return out;
}

// Random requests of every kind the callers make: sparse levels with zeros
// of either sign, alternative levels or none, bounds or none, every range
// of strides, a followed candidate or none, fundamentals about the budget's
// limits, and both options.
void FitRandomRequestsAsThePlainForm() {
  std::mt19937 random(20261218);
  std::uniform_int_distribution<int32_t> counts(0, kSetHarmonics);
  std::uniform_int_distribution<int32_t> strides(0, 6);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  const std::vector<float> fundamentals = {40.0f, 59.9f, 60.0f, 220.0f, 600.0f, 600.1f, 1200.0f};
  std::uniform_int_distribution<size_t> pickFundamental(0, fundamentals.size() - 1);
  int32_t raisedBounds = 0;
  for (int32_t trial = 0; trial < 4000; ++trial) {
    SCOPED_TRACE(trial);
    MaxNotesRipOption = trial % 5 == 0 ? 1 : 8;
    const int32_t count = counts(random);
    const double density = unit(random);
    Levels levels(kSetHarmonics, 0.0);
    Levels alternative(kSetHarmonics, 0.0);
    for (int32_t h = 0; h < kSetHarmonics; ++h) {
      const double draw = unit(random);
      levels[h] = draw < density ? 1000.0 * unit(random) * unit(random) : draw < 0.5 + density / 2 ? 0.0 : -0.0;
      alternative[h] = unit(random) < density ? levels[h] * (0.5 + unit(random)) : 0.0;
    }
    HarmonicCandidate candidate{};
    candidate.age = static_cast<uint8_t>(trial % 40);
    HarmonicFitRequest request{.levels = levels.data(),
                               .count = count,
                               .fundamental = fundamentals[pickFundamental(random)],
                               .alternative = trial % 3 == 1 ? alternative.data() : nullptr,
                               .candidate = trial % 2 == 0 ? &candidate : nullptr};
    if (trial % 4 == 3) {
      request.smallestStride = strides(random);
      request.largestStride = strides(random);
    }
    for (const bool withBounds : {false, true}) {
      SCOPED_TRACE(withBounds ? "with bounds" : "without bounds");
      Levels expected;
      Levels expectedBounds;
      const double expectedTotal = PlainFit(request, withBounds).Fit(expected, expectedBounds);
      Levels fitted(kSetHarmonics, -1.0);
      Levels bounds(kSetHarmonics, -1.0);
      const double total = FitHarmonicLevels(request, fitted.data(), withBounds ? bounds.data() : nullptr);
      ASSERT_EQ(BitsOf(fitted), BitsOf(expected));
      ASSERT_EQ(std::bit_cast<uint64_t>(total), std::bit_cast<uint64_t>(expectedTotal));
      Levels withoutSum(kSetHarmonics, -1.0);
      Levels boundsWithoutSum(kSetHarmonics, -1.0);
      FitHarmonicLevelsWithoutSum(request, withoutSum.data(), withBounds ? boundsWithoutSum.data() : nullptr);
      ASSERT_EQ(BitsOf(withoutSum), BitsOf(expected));
      if (!withBounds) continue;
      ASSERT_EQ(BitsOf(bounds), BitsOf(expectedBounds));
      ASSERT_EQ(BitsOf(boundsWithoutSum), BitsOf(expectedBounds));
      HarmonicFitRequest capOnly = request;
      capOnly.smallestStride = 0;
      Levels capBounds;
      PlainFit(capOnly, true).Fit(expected, capBounds);
      raisedBounds += bounds != capBounds ? 1 : 0;
    }
  }
  // The raise moved bounds often enough for the comparison to mean something.
  EXPECT_GT(raisedBounds, 200);
}

TEST_F(HarmonicFitTest, TheFitIsItsPlainFormToTheBit) {
  WithEachFitRegisters([] { FitRandomRequestsAsThePlainForm(); });
}

// The support reads two levels past the last one that is not 0: in place
// when the caller's levels there are zeros of the plain sign, else from a
// padded copy. Either way the fit, with its sum or without, answers the
// plain form to the bit.
TEST_F(HarmonicFitTest, TheFitReadsPastItsLevelsAsPaddedWithZeros) {
  const Levels twelve = {100, 10, 40, 200, 30, 20, 8, 6, 50, 4, 3, 60};
  Levels all(kSetHarmonics);
  for (int32_t h = 0; h < kSetHarmonics; ++h) all[h] = 10.0 + (h * 37 % 11) * (h % 3 == 0 ? 9.0 : 1.0);
  const auto then = [](Levels levels, const Levels& more) {
    levels.insert(levels.end(), more.begin(), more.end());
    return Padded(levels);
  };
  struct Case {
    std::string name;
    Levels levels;
    int32_t count;
    Levels alternative;  // none when empty
  };
  const std::vector<Case> cases = {
      {"zeros", Padded({}), kSetHarmonics, {}},
      {"one harmonic", Padded({7.0}), kSetHarmonics, {}},
      {"one harmonic, counted alone", Padded({7.0}), 1, {}},
      {"all harmonics", all, kSetHarmonics, {}},
      {"harmonics 9 and 12 share harmonic 1", Padded(twelve), 12, {}},
      {"... and zeros past them", Padded(twelve), kSetHarmonics, {}},
      {"... and a negative zero past them", then(twelve, {0.0, -0.0}), kSetHarmonics, {}},
      {"... and negative zeros past them", then(twelve, {-0.0, -0.0, 5.0}), 14, {}},
      {"alternative levels ending in negative zeros", then(twelve, {0.0, 0.0}), kSetHarmonics,
       then({80, 20, 30, 150, 30, 25, 9, 5, 40, 4, 2, 0.0}, {-0.0, -0.0})},
  };
  for (const Case& c : cases) {
    WithEachFitRegisters([&] {
      SCOPED_TRACE(c.name);
      HarmonicFitRequest request{.levels = c.levels.data(), .count = c.count, .fundamental = 220.0f};
      if (!c.alternative.empty()) request.alternative = c.alternative.data();
      Levels expected;
      Levels expectedBounds;
      PlainFit(request, true).Fit(expected, expectedBounds);
      Levels fitted(kSetHarmonics, -1.0);
      Levels bounds(kSetHarmonics, -1.0);
      FitHarmonicLevels(request, fitted.data(), bounds.data());
      EXPECT_EQ(BitsOf(fitted), BitsOf(expected));
      EXPECT_EQ(BitsOf(bounds), BitsOf(expectedBounds));
      FitHarmonicLevelsWithoutSum(request, fitted.data(), bounds.data());
      EXPECT_EQ(BitsOf(fitted), BitsOf(expected));
      EXPECT_EQ(BitsOf(bounds), BitsOf(expectedBounds));
    });
  }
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
      FitHarmonicLevels(request, full.data());
      RefitHarmonicLevels(request, changed, kept);
      ASSERT_EQ(bits(Levels(kept.fitted, kept.fitted + kSetHarmonics)), bits(full));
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
