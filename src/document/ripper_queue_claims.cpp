/*
 * Carries one queue entry through a rip: claim, progress, final state. The queue is not held
 * between calls; each update takes the file lock, rereads the queue, finds the entry again by the
 * claim's paths and owner, and writes the whole queue back. Only RipperClaim lives on, so the same
 * one must be passed from ClaimNextRipperEntry to SetClaimProgress and FinishClaim, then to
 * FlushClaimCompletion for as long as the answer is Busy.
 */
#include "document/ripper_queue_claims.h"

#include <unistd.h>

#include "document/ripper_queue_owner.h"
#include "platform/file_ops.h"

namespace {

bool IsClaimedEntry(const RipperEntry& entry, const RipperClaim& claim)
{
  return IsProgressState(entry.state) && entry.owner == claim.owner &&
         Text16Equal(entry.audioPath, claim.audioPath) && Text16Equal(entry.ripPath, claim.ripPath);
}

// Reads the queue with its lock and writes state into the claimed entry.
ClaimUpdate WriteClaimState(const RipperClaim& claim, uint8_t state)
{
  RipperQueue queue;
  // Passed to both the read and the write, so that no other holder of the lock can change the
  // queue in between.
  RipperQueueLock lock;
  if (!ReadRipperQueue(queue, &lock)) return ClaimUpdate::Busy;
  const int32_t index = FindClaimedEntry(queue, claim);
  if (index < 0) return ClaimUpdate::Withdrawn;
  if (queue.entries[static_cast<size_t>(index)].state == state) return ClaimUpdate::Written;
  queue.entries[static_cast<size_t>(index)].state = state;
  // The heartbeat shows that the main application lives; stamping it from here would make an
  // application that has ended seem alive.
  return WriteRipperQueue(queue, &lock, RipperHeartbeatWrite::AsRead) ? ClaimUpdate::Written : ClaimUpdate::Busy;
}

}  // namespace

bool ReleaseDeadOwners(RipperQueue& queue)
{
  bool changed = false;
  for (RipperEntry& entry : queue.entries) {
    if (!IsProgressState(entry.state) || IsRipperOwnerAlive(entry.owner)) continue;
    entry.state = kRipStatePending;
    entry.owner = 0;
    changed = true;
  }
  return changed;
}

int32_t FindClaimableEntry(const RipperQueue& queue)
{
  for (size_t i = 0; i < queue.entries.size(); ++i) {
    const RipperEntry& entry = queue.entries[i];
    if (entry.state == kRipStatePending && FileExists(entry.audioPath)) return static_cast<int32_t>(i);
  }
  return -1;
}

void ClaimRipperEntry(RipperQueue& queue, int32_t index, int32_t owner, RipperClaim& claim)
{
  RipperEntry& entry = queue.entries[static_cast<size_t>(index)];
  // State 0 already counts as progress, so other Rippers pass the entry over from the first write
  // on.
  entry.state = 0;
  entry.owner = owner;
  claim = RipperClaim{};
  claim.active = true;
  Text16Copy(claim.audioPath, kPathCapacity, entry.audioPath);
  Text16Copy(claim.ripPath, kPathCapacity, entry.ripPath);
  claim.owner = owner;
  claim.flags = entry.flags;
  claim.start = entry.start;
  claim.end = entry.end;
  claim.writtenPercent = 0;
}

int32_t FindClaimedEntry(const RipperQueue& queue, const RipperClaim& claim)
{
  for (size_t i = 0; i < queue.entries.size(); ++i) {
    if (IsClaimedEntry(queue.entries[i], claim)) return static_cast<int32_t>(i);
  }
  return -1;
}

ClaimOutcome ClaimNextRipperEntry(RipperClaim& claim)
{
  RipperQueue queue;
  RipperQueueLock lock;
  if (!ReadRipperQueue(queue, &lock)) return ClaimOutcome::QueueUnavailable;
  const bool released = ReleaseDeadOwners(queue);
  const int32_t index = FindClaimableEntry(queue);
  if (index < 0) {
    // Without this write the released entries would keep their dead owners in the file. A failure
    // needs no handling, since the next call releases them again.
    if (released) WriteRipperQueue(queue, &lock, RipperHeartbeatWrite::AsRead);
    return ClaimOutcome::NothingToClaim;
  }
  // The caller's claim stays untouched unless the queue was written.
  RipperClaim candidate;
  ClaimRipperEntry(queue, index, static_cast<int32_t>(getpid()), candidate);
  if (!WriteRipperQueue(queue, &lock, RipperHeartbeatWrite::AsRead)) return ClaimOutcome::QueueUnavailable;
  claim = candidate;
  return ClaimOutcome::Claimed;
}

ClaimUpdate SetClaimProgress(RipperClaim& claim, int32_t percent)
{
  if (!claim.active || claim.finalPending) return ClaimUpdate::Written;
  // A value beyond the progress range would stop IsClaimedEntry from matching: 120 is written as
  // 99, -5 as 0.
  const int32_t limited = percent < 0 ? 0 : (percent > kRipStateLastProgress ? kRipStateLastProgress : percent);
  if (limited == claim.writtenPercent) return ClaimUpdate::Written;
  const ClaimUpdate update = WriteClaimState(claim, static_cast<uint8_t>(limited));
  // After Busy the old percentage stays, so a call with the same value tries again.
  if (update == ClaimUpdate::Written) claim.writtenPercent = limited;
  if (update == ClaimUpdate::Withdrawn) claim.active = false;
  return update;
}

ClaimUpdate FinishClaim(RipperClaim& claim, bool saved)
{
  if (!claim.active) return ClaimUpdate::Withdrawn;
  // Recorded before the write, so that a Busy result leaves FlushClaimCompletion everything it
  // needs.
  claim.finalState = saved ? kRipStateRipped : kRipStateFailed;
  claim.finalPending = true;
  return FlushClaimCompletion(claim);
}

ClaimUpdate FlushClaimCompletion(RipperClaim& claim)
{
  if (!claim.active || !claim.finalPending) return ClaimUpdate::Written;
  const ClaimUpdate update = WriteClaimState(claim, claim.finalState);
  if (update != ClaimUpdate::Busy) {
    claim.finalPending = false;
    claim.active = false;
  }
  return update;
}
