// Processor and memory figures of the machine, read once at start-up.
#pragma once

#include <cstdint>

// Filled by ReadCpuInfo; each keeps its default when it cannot be read.
extern int32_t PhysicalProcessorCount;  // default 1
extern int32_t LogicalProcessorCount;   // default 1
extern uint32_t ProcessorFrequencyMHz;  // default 2500

// Resets the three figures to their defaults and reads them: the processors
// this process may run on, the distinct cores among all processors (never
// more than the logical count) and the processor's rated clock. Answers the
// physical count.
int32_t ReadCpuInfo();

// The machine's physical memory in MB; 0 when it cannot be read.
uint32_t PhysicalMemoryMB();
