/*
 * Defines the process-wide percentage, atomic because separate tasks write and read it.
 */
#include "notes/engine_progress.h"

std::atomic<uint8_t> EngineProgressPercent{0};
