#pragma once
// Spreads a pass's independent per-note work over the processors.
#include <cstdint>
#include <functional>

// Runs visit(i) once for every i in 0 .. count - 1 on up to the engine's
// processor count of threads, the calling one among them, and returns when
// every visit has ended. The visits run in no set order: each may read what
// all of them share but write only what belongs to its own i and take no
// lock that the caller holds. A visit that throws drops the visits not yet
// begun, and the first exception is thrown again here once every thread has
// ended. Threads that cannot be started leave their share to the others.
void VisitInParallel(int32_t count, const std::function<void(int32_t)>& visit);
