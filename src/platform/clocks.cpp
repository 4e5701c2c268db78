/*
 * Cuts the monotonic clock's microseconds down to 31-bit tick counts, which suit durations and not
 * dates; calendar seconds come from the real-time clock, which can jump when it is set.
 */
#include "platform/clocks.h"

#include <ctime>

namespace {

constexpr int64_t kLow31Bits = 0x7fffffff;

int64_t MonotonicMicroseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1'000'000 + now.tv_nsec / 1'000;
}

}  // namespace

int32_t ClockCentiseconds() { return static_cast<int32_t>((MonotonicMicroseconds() / 10'000) & kLow31Bits); }

int32_t ClockMilliseconds() { return static_cast<int32_t>((MonotonicMicroseconds() / 1'000) & kLow31Bits); }

int64_t UnixTimeNow() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<int64_t>(now.tv_sec);
}
