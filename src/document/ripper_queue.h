// The main application's side of the Ripper queue: queueing dropped audio,
// starting Rippers, following their progress into the RipList (the poll,
// which is also the heartbeat by which Rippers know the application lives),
// cancelling and finishing.
//
// An unfinished entry is one that is neither ripped nor failed.
//
// Lock order: a RipList lock is always taken before the queue's file lock,
// never after it, as RemoveRipListEntry does when it removes a queue item.
#pragma once

#include <cstdint>

#include "document/ripper_queue_file.h"
#include "platform/text16.h"

// Set when several Rippers are to run side by side: the Command key was held
// when files were queued, or the start-up scan found an unfinished entry
// queued so.
extern bool SequentialRipping;

// The time range of the Rip Options dialog copied into new entries: seconds,
// -1 each when none.
extern float RipTimeRangeStart;
extern float RipTimeRangeEnd;

// False at once while the Rip Options dialog is showing; otherwise runs it
// (it sets the mono option, the maximum-notes row and the time range used
// for queueing) and answers true for OK.
bool ShowRipOptionsOnce();

// Starts Rippers for `queued` unfinished entries: the logical processors,
// halved with SequentialRipping, at most processors - 1, at least 1, and at
// most `queued` with SequentialRipping or exactly 1 without it; minus the
// Rippers already running. False when a launch failed (no more are tried).
bool StartRippers(int32_t queued);

// At start-up: takes up the queue left by the previous run, stamps a fresh
// heartbeat and starts the Rippers its unfinished entries need.
void StartRippersForQueue();

// Queues the audio files of the pending-open list (dropped_files.h) for the
// Ripper: compressed files become WAVE copies first; after the Rip Options
// each WAVE file gets a queue entry and a RipList entry in state 255, and
// Rippers are started. Other files stay pending. False, with the list
// emptied, when the options were declined, or when the queue stayed busy or
// could not be read or written: the user is then told, the RipList is left
// as it was and no Ripper is started.
bool QueueDroppedAudio();

// Makes the WAVE copy of a compressed audio file in the RipWaves folder:
// "<name>.<16 hex digits>.wav", the digits a hash of the whole source path,
// so files of one name in different folders get different copies. False
// when that copy exists already (the source is queued: CleanRipWavesFolder
// keeps only the copies of unfinished entries), when the extension has no
// decoder, or when the conversion failed. wavePath holds kPathCapacity.
bool MakeWavCopy(const Text16* audioPath, const Text16* extension, Text16* wavePath);

// True when an unfinished entry of the copy has this audio path; with byName
// also when the name of an unfinished entry's audio file without its
// extension equals the name of path without one or two extensions (the
// 16-bit copies "<name>.<n>.wav" of queued waves).
bool IsQueuedAudio(const RipperQueue& queue, const Text16* path, bool byName);

// Deletes every file of the RipWaves folder that IsQueuedAudio (by name)
// does not claim for the copy.
void CleanRipWavesFolder(const RipperQueue& queue);

// At most once a second: a first call, and calls less than a second after
// the last accepted one, are refused. Times are ClockCentiseconds values,
// whose 31-bit wrap is taken into account.
class RipperPollPacer {
 public:
  bool Accept(int32_t nowCentiseconds);

 private:
  bool started_ = false;
  int32_t last_ = 0;
};

// The polling task's call, every 500 ms: at most once a second, and only
// while a RipList entry is unsettled (neither ripped nor failed),
// SyncRipListWithQueue.
bool PollRipperProgress();

// Under both RipList locks, with the queue read and kept locked: each
// unsettled RipList entry takes the state of the first queue entry with its
// Rip path. An entry without one is dropped from the RipList. A ripped one
// ends its queue entry and is refreshed from its new Rip file; a failed one
// (254) ends its queue entry, keeps its RipList entry in the failed state and
// its message is shown. The queue is written back with a fresh heartbeat.
// False when every entry is settled or the queue could not be read.
bool SyncRipListWithQueue();

// Removes the first queue entry with the Rip path of RipList entry index;
// with -1 one such queue entry for every RipList entry. Nothing for a ripped
// entry.
void RemoveQueueItemOfEntry(int32_t index);

// Cancels ripping of one RipList entry (after asking, with ask): the entry
// and its queue item are removed. Nothing for a ripped entry.
void CancelRipping(int32_t index, bool ask);

// Asks when a Ripper runs, then removes every entry that is not ripped and
// ends the Rippers. False when the user declined.
bool CancelAllRipping();

// Asks, then marks every queue entry to be finished early by its Ripper.
void FinishAllRipping();

// An entry is still being ripped, or a Ripper runs.
bool IsRippingActive();
