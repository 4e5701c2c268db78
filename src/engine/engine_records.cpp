/*
 * Rounds 0.2 s to whole frames: P = 0.01 gives 20.
 */
#include "engine/engine_records.h"

#include <cmath>

#include "engine/engine_params.h"

int32_t FrameHistoryCapacity() { return static_cast<int32_t>(std::trunc(0.2 / SecondsPerFrame + 0.5001)); }
