#pragma once
// The percentage of the engine's work after a load that the view's status
// overlay draws: bar finding writes it as its bars cover the notes,
// instrument matching advances it, and the audio layer resets it when a new
// read starts. Written by the task doing the work, read by the drawing.

#include <atomic>
#include <cstdint>

extern std::atomic<uint8_t> EngineProgressPercent;
