/*
 * Moves the indices of a ring of undo slots and finds, allocates or frees the ring of a track.
 * Undo steps run from oldest up to current and redo steps lie beyond, so stepCount, measured from
 * oldest, covers both. AdvanceUndoRing runs once a step is written; the two queries only compare
 * indices.
 */
#include "document/undo_ring.h"

#include <new>

#include "document/rip_list.h"
#include "document/undo_ring_ptr.h"

namespace {

// The steps from the oldest one up to current.
int32_t StepsBeforeCurrent(const UndoRing& ring)
{
  const int32_t count = ring.current - ring.oldest;
  return count < 0 ? count + kUndoSlotCount : count;
}

}  // namespace

void AdvanceUndoRing(UndoRing& ring, bool asRedo)
{
  ring.current = NextUndoSlot(ring.current);
  if (ring.current == ring.oldest) ring.oldest = NextUndoSlot(ring.oldest);
  const int32_t count = StepsBeforeCurrent(ring);
  // With oldest 0 and 4 steps counted, a redo step written at slot 2 gives a distance of 3, yet
  // the count stays 4.
  ring.stepCount = asRedo && ring.stepCount > count ? ring.stepCount : count;
}

void DropRedoSteps(UndoRing& ring) { ring.stepCount = StepsBeforeCurrent(ring); }

bool RingHasUndoStep(const UndoRing& ring) { return ring.stepCount != 0 && ring.current != ring.oldest; }

bool RingHasRedoStep(const UndoRing& ring)
{
  if (ring.stepCount == 0) return false;
  const int32_t next = NextUndoSlot(ring.current);
  int32_t distance = next - ring.oldest;
  if (distance < 0) distance += kUndoSlotCount;
  // In a full ring with oldest 1 and current 0, next is 1 at distance 0, below the 33 steps; only
  // the comparison with oldest rules it out.
  return distance < ring.stepCount && next != ring.oldest;
}

void EmptyUndoRing(UndoRing& ring)
{
  for (UndoSlot& slot : ring.slots) slot = UndoSlot{};
  ring.pendingSlot = UndoSlot{};
  ring.stepCount = 0;
  ring.oldest = 0;
  ring.current = 0;
  ring.scaleChangeFlag = 0;
}

UndoRing* FindTrackUndoRing(int32_t track)
{
  UndoRingPtr* ring = TrackUndoRing(track);
  return ring != nullptr ? ring->get() : nullptr;
}

UndoRing* EnsureTrackUndoRing(int32_t track)
{
  UndoRingPtr* ring = TrackUndoRing(track);
  if (ring == nullptr) return nullptr;
  if (!*ring) ring->reset(new (std::nothrow) UndoRing);
  return ring->get();
}

void DeleteUndoRing(UndoRing* ring) { delete ring; }

void UndoRingDeleter::operator()(UndoRing* ring) const noexcept { DeleteUndoRing(ring); }

void ClearScaleChangeFlag()
{
  UndoRing* ring = FindTrackUndoRing(-1);
  if (ring != nullptr) ring->scaleChangeFlag = 0;
}

int32_t& TrackScaleChangeFlag(int32_t track)
{
  thread_local int32_t unheld = 0;
  UndoRing* ring = EnsureTrackUndoRing(track);
  if (ring != nullptr) return ring->scaleChangeFlag;
  // Drops what an earlier caller wrote.
  unheld = 0;
  return unheld;
}
