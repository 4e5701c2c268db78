/*
 * Checks the processor and memory figures against each other and against wide bounds, since exact
 * values depend on the machine that runs the tests.
 */
#include "platform/system_info.h"

#include <gtest/gtest.h>

namespace {

TEST(SystemInfo, ProcessorFiguresAreConsistent) {
  const int32_t physical = ReadCpuInfo();
  EXPECT_EQ(physical, PhysicalProcessorCount);
  EXPECT_GE(PhysicalProcessorCount, 1);
  EXPECT_LE(PhysicalProcessorCount, LogicalProcessorCount);
  EXPECT_GT(ProcessorFrequencyMHz, 0u);
}

TEST(SystemInfo, PhysicalMemoryIsPlausible) {
  const uint32_t megabytes = PhysicalMemoryMB();
  EXPECT_GE(megabytes, 64u);
  EXPECT_LT(megabytes, 64u * 1024 * 1024);  // below 64 TiB
}

}  // namespace
