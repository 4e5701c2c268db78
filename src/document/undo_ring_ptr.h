#pragma once
// The undo ring of a Rip or RipCut as its RipList record owns it. The undo
// store allocates the ring (lazily, on the first step stored) and alone
// knows what it holds (undo_ring.h).

#include <memory>

struct UndoRing;

// Frees a ring the undo store allocated.
struct UndoRingDeleter {
  void operator()(UndoRing* ring) const noexcept;
};

// Null until the undo store allocates the ring.
using UndoRingPtr = std::unique_ptr<UndoRing, UndoRingDeleter>;
