// The Ripper's side of the queue: releasing the entries of Rippers that are
// gone, claiming the next pending entry, and reporting progress, completion
// or failure of the claimed one.
//
// A claimed entry is known by its audio path, its Rip path and its owner
// together, so a second entry for the same audio never receives this rip's
// progress or result. Progress is written only when the percentage changes;
// the final state (ripped or failed) stays pending in the claim until it is
// written, and is tried again at each poll when the queue was busy.
#pragma once

#include <cstdint>

#include "document/ripper_queue_file.h"
#include "platform/text16.h"

// The entry this Ripper works on.
struct RipperClaim {
  bool active = false;
  Text16 audioPath[kPathCapacity] = {};
  Text16 ripPath[kPathCapacity] = {};
  int32_t owner = 0;
  uint8_t flags = 0;
  float start = -1.0f;
  float end = -1.0f;
  int32_t writtenPercent = -1;  // the progress last written, -1 none
  uint8_t finalState = 0;       // kRipStateRipped or kRipStateFailed once the rip ended
  bool finalPending = false;    // finalState is still to be written
};

// On a copy read with the lock kept:

// Every entry in progress (0-99) whose owner is not a live Ripper becomes
// pending again, without owner. True when an entry changed.
bool ReleaseDeadOwners(RipperQueue& queue);

// The first pending entry whose audio file exists, or -1. Pending entries
// whose audio is missing are passed over and left in the queue: their wave
// may still be being written, or their volume be briefly away.
int32_t FindClaimableEntry(const RipperQueue& queue);

// Claims the entry for the owner: state 0, owner set, and the claim filled.
void ClaimRipperEntry(RipperQueue& queue, int32_t index, int32_t owner, RipperClaim& claim);

// The index of the claimed entry (same audio path, Rip path and owner, still
// in progress), or -1 when it was withdrawn or given to another Ripper.
int32_t FindClaimedEntry(const RipperQueue& queue, const RipperClaim& claim);

// With the queue file:

enum class ClaimOutcome { Claimed, NothingToClaim, QueueUnavailable };

// Reads the queue with its lock, releases the entries of dead owners, claims
// the first claimable entry for this process and writes the queue back with
// the heartbeat as read.
ClaimOutcome ClaimNextRipperEntry(RipperClaim& claim);

enum class ClaimUpdate {
  Written,    // the queue holds the state (or already held it)
  Withdrawn,  // the entry is no longer ours: the rip is to end unsaved
  Busy,       // the queue could not be read or written this time
};

// Writes the percentage (limited to 0-99) when it differs from the last one
// written.
ClaimUpdate SetClaimProgress(RipperClaim& claim, int32_t percent);

// Ends the claim as ripped (the Rip file was saved) or failed, and tries to
// write that final state at once.
ClaimUpdate FinishClaim(RipperClaim& claim, bool saved);

// Writes a final state that is still pending (the Ripper's poll calls it
// every time). Written or Withdrawn end the claim; Busy keeps it pending.
// Written when nothing is pending.
ClaimUpdate FlushClaimCompletion(RipperClaim& claim);
