// Computed levels become 16-bit amplitudes rounded and held in range.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "document/saturated_amplitude.h"

namespace {

// Runs doubles through SaturatedAmplitude and compares the 16-bit results: NaN and negatives give
// 0, a half such as 1000.5 rounds up, and oversized values give 65535.
TEST(SaturatedAmplitudeTest, RoundsAndHoldsEveryValueInSixteenBits)
{
  const struct {
    double value;
    uint16_t stored;
  } cases[] = {
      {std::numeric_limits<double>::quiet_NaN(), 0},
      {std::numeric_limits<double>::infinity(), 65535},
      {-std::numeric_limits<double>::infinity(), 0},
      {-1.0, 0},
      {-0.4, 0},
      {1000.49, 1000},
      {1000.5, 1001},
      {65535.4, 65535},
      {65535.6, 65535},
      {1e30, 65535},
  };
  // The streamed value tells which row failed.
  for (const auto& c : cases) EXPECT_EQ(SaturatedAmplitude(c.value), c.stored) << c.value;
}

}  // namespace
