/*
 * Checks the weighted line fit and the decision whether a phase continues between two
 * measurements. Each has a table of rows, and a parameterized test calls the function once per row
 * and compares the results. A separate test covers a span of 0, which takes the frame period from
 * the global track store, so it fills and clears that store itself.
 */
#include "engine/line_fit.h"

#include <gtest/gtest.h>

#include <vector>

#include "document/track_store.h"

namespace {

// x, y and w must have equal lengths, as the test passes only the size of x as the count. The
// slope and intercept are checked for refused fits too, where the rows expect 0.
struct LineCase {
  const char* name;
  std::vector<float> x;
  std::vector<float> y;
  std::vector<float> w;
  bool fitted;
  float slope;
  float intercept;
};

class WeightedLinearFitCases : public ::testing::TestWithParam<LineCase> {};

TEST_P(WeightedLinearFitCases, Fits)
{
  const LineCase& c = GetParam();
  // No row expects -7, so a refused fit that leaves its outputs unwritten fails as well.
  float slope = -7.0f;
  float intercept = -7.0f;
  const bool fitted = WeightedLinearFit(c.x.data(), c.y.data(), c.w.data(), static_cast<uint32_t>(c.x.size()),
                                        slope, intercept);
  EXPECT_EQ(fitted, c.fitted) << c.name;
  EXPECT_NEAR(slope, c.slope, 1e-5f) << c.name;
  EXPECT_NEAR(intercept, c.intercept, 1e-5f) << c.name;
}

// Weight 0 takes out the point (3, 30); the other three lie on y = x, which gives slope 1 and
// intercept 0.
INSTANTIATE_TEST_SUITE_P(
    EdgeCases, WeightedLinearFitCases,
    ::testing::Values(LineCase{"three points on a line", {0, 1, 2}, {1, 3, 5}, {1, 1, 1}, true, 2.0f, 1.0f},
                      LineCase{"weights pull the line", {0, 1, 2, 3}, {0, 1, 2, 30}, {1, 1, 1, 0}, true, 1.0f, 0.0f},
                      LineCase{"all x equal", {2, 2, 2}, {1, 5, 9}, {1, 1, 1}, false, 0.0f, 0.0f},
                      LineCase{"no points", {}, {}, {}, false, 0.0f, 0.0f}),
    [](const ::testing::TestParamInfo<LineCase>& info) { return std::to_string(info.index); });

// The rows around a limit differ by 0.01 in phase: 2 x 0.39 = 0.78 stays below 0.785, 2 x 0.40 =
// 0.80 exceeds it. A whole turn is not wrapped to 0 but measures 12.57.
struct PhaseCase {
  const char* name;
  float f1, f2, phase1, phase2;
  double a, b;
  float span;
  bool continues;
};

class PhaseContinuesCases : public ::testing::TestWithParam<PhaseCase> {};

TEST_P(PhaseContinuesCases, Decides)
{
  const PhaseCase& c = GetParam();
  EXPECT_EQ(WVPhaseContinues(c.f1, c.f2, c.phase1, c.phase2, c.a, c.b, c.span), c.continues) << c.name;
}

// With equal frequencies of 100 Hz over 0.01 s the measure is 2 x the phase
// step: the limit is pi / 4 = 0.785 for weights up to 128, pi / 8 = 0.393
// for 256.
INSTANTIATE_TEST_SUITE_P(
    EdgeCases, PhaseContinuesCases,
    ::testing::Values(PhaseCase{"equal frequencies and phases", 440, 440, 1.0f, 1.0f, 1e6, 1e6, 0.01f, true},
                      PhaseCase{"first frequency 0", 0, 440, 1.0f, 1.0f, 1, 1, 0.01f, false},
                      PhaseCase{"second frequency 0", 440, 0, 1.0f, 1.0f, 1, 1, 0.01f, false},
                      PhaseCase{"just inside pi / 4", 100, 100, 0.0f, 0.39f, 60, 68, 0.01f, true},
                      PhaseCase{"just outside pi / 4", 100, 100, 0.0f, 0.40f, 60, 68, 0.01f, false},
                      PhaseCase{"small weights keep pi / 4", 100, 100, 0.0f, 0.39f, 1, 2, 0.01f, true},
                      PhaseCase{"just inside pi / 8", 100, 100, 0.0f, 0.19f, 128, 128, 0.01f, true},
                      PhaseCase{"just outside pi / 8", 100, 100, 0.0f, 0.20f, 128, 128, 0.01f, false},
                      PhaseCase{"a whole turn is a break", 100, 100, 0.0f, 6.2831853f, 1, 1, 0.01f, false},
                      PhaseCase{"frequencies drifting apart", 100, 120, 0.0f, 0.0f, 1, 1, 0.01f, false}),
    [](const ::testing::TestParamInfo<PhaseCase>& info) { return std::to_string(info.index); });

TEST(WVPhaseContinues, SpanZeroIsTheCurrentTracksFramePeriod)
{
  TrackStore& store = trackStore();
  store.count = 1;
  store.current = 0;
  store.records[0].secondsPerFrame = 0.02;
  // Inside pi / 4 over 0.01 s, outside over 0.02 s.
  EXPECT_TRUE(WVPhaseContinues(100, 100, 0.0f, 0.39f, 1, 1, 0.01f));
  // The phases are the same as above, so only the period taken from the store can change the
  // answer.
  EXPECT_FALSE(WVPhaseContinues(100, 100, 0.0f, 0.39f, 1, 1, 0.0f));
  store.records[0].secondsPerFrame = 0.01;
  EXPECT_TRUE(WVPhaseContinues(100, 100, 0.0f, 0.39f, 1, 1, 0.0f));
  // The store outlives this test, so it is left without a current track. EXPECT failures do not
  // end the test, so these lines still run after one.
  store.records[0].secondsPerFrame = 0.0;
  store.current = -1;
  store.count = 0;
}

}  // namespace
