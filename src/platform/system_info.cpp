/*
 * Fills three process-wide processor figures from Linux's scheduler and its /proc and /sys text
 * files, and works out the physical memory from sysconf. ReadCpuInfo first restores the defaults,
 * then lets a source overwrite a figure only when it yielded a positive number, so the helpers can
 * report failure simply as 0. The logical count has to be settled before the physical one, which
 * is capped by it.
 */
#include "platform/system_info.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <sstream>
#include <string>
#include <utility>

#include "platform/file_ops.h"

int32_t PhysicalProcessorCount = 1;
int32_t LogicalProcessorCount = 1;
uint32_t ProcessorFrequencyMHz = 2500;

namespace {

constexpr int32_t kDefaultProcessorCount = 1;
constexpr uint32_t kDefaultFrequencyMHz = 2500;
constexpr size_t kMaxSystemFileBytes = 4 << 20;

// One "key : value" line of /proc/cpuinfo; false for a line without a colon.
bool SplitCpuInfoLine(const std::string& line, std::string& key, std::string& value) {
  const size_t colon = line.find(':');
  if (colon == std::string::npos) return false;
  // The padding before the colon is cut too: "cpu MHz\t\t: 2400.000" gives the key "cpu MHz" and
  // the value "2400.000".
  key = line.substr(0, line.find_last_not_of(" \t", colon - 1) + 1);
  const size_t valueStart = line.find_first_not_of(" \t", colon + 1);
  value = valueStart == std::string::npos ? std::string() : line.substr(valueStart);
  return true;
}

struct CpuInfoFigures {
  int32_t coreCount = 0;  // distinct (package, core) pairs; 0 when not listed
  uint32_t clockMHz = 0;  // the first processor's clock; 0 when not listed
};

CpuInfoFigures ReadProcCpuInfo() {
  CpuInfoFigures figures;
  std::istringstream file(ReadFileText("/proc/cpuinfo", kMaxSystemFileBytes).value_or(std::string()));
  // Core ids repeat from package to package, and hyper-threads list the same core again, so
  // distinct pairs are counted: 2 packages of 4 cores with 2 threads each list 16 processors but
  // leave 8 pairs.
  std::set<std::pair<std::string, std::string>> cores;
  std::string package;
  std::string line, key, value;
  while (std::getline(file, line)) {
    if (!SplitCpuInfoLine(line, key, value)) continue;
    // Relies on the kernel listing "physical id" before "core id" within each processor's block.
    if (key == "physical id")
      package = value;
    else if (key == "core id")
      cores.emplace(package, value);
    else if (key == "cpu MHz" && figures.clockMHz == 0)
      figures.clockMHz =
          static_cast<uint32_t>(std::max(std::strtod(value.c_str(), nullptr), 0.0) + 0.5);
  }
  figures.coreCount = static_cast<int32_t>(cores.size());
  return figures;
}

// The rated maximum clock, when the kernel's frequency driver lists it.
uint32_t ReadRatedClockMHz() {
  std::istringstream file(ReadFileText("/sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq",
                                       kMaxSystemFileBytes).value_or(std::string()));
  unsigned long kiloHertz = 0;
  return file >> kiloHertz ? static_cast<uint32_t>(kiloHertz / 1000) : 0;
}

int32_t UsableProcessorCount() {
  cpu_set_t usable;
  if (sched_getaffinity(0, sizeof usable, &usable) != 0) return 0;
  return CPU_COUNT(&usable);
}

}  // namespace

int32_t ReadCpuInfo() {
  PhysicalProcessorCount = kDefaultProcessorCount;
  LogicalProcessorCount = kDefaultProcessorCount;
  ProcessorFrequencyMHz = kDefaultFrequencyMHz;

  if (const int32_t usable = UsableProcessorCount(); usable > 0) LogicalProcessorCount = usable;
  const CpuInfoFigures figures = ReadProcCpuInfo();
  if (figures.coreCount > 0)
    PhysicalProcessorCount = std::min(figures.coreCount, LogicalProcessorCount);
  // The clock in cpuinfo can be a momentary one, lowered by power saving, so it serves only when
  // no rated maximum is listed.
  if (const uint32_t rated = ReadRatedClockMHz(); rated > 0)
    ProcessorFrequencyMHz = rated;
  else if (figures.clockMHz > 0)
    ProcessorFrequencyMHz = figures.clockMHz;
  return PhysicalProcessorCount;
}

uint32_t PhysicalMemoryMB() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long pageBytes = sysconf(_SC_PAGESIZE);
  if (pages <= 0 || pageBytes <= 0) return 0;
  // Widened before multiplying, so that a 32-bit long cannot overflow: 4194304 pages of 4096 bytes
  // give 16384 MB.
  const unsigned long long bytes =
      static_cast<unsigned long long>(pages) * static_cast<unsigned long long>(pageBytes);
  return static_cast<uint32_t>(bytes / 1048576u);
}
