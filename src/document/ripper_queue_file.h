// The Ripper queue file "RipperFiles.dat": the only thing the main
// application shares with the Ripper processes. Each process reads the whole
// queue, changes its copy and writes the whole queue back while it holds an
// exclusive lock.
//
// Locking and writing:
//  - The lock is an exclusive flock on "RipperFiles.lock" beside the queue, a
//    file that is created once and never rewritten, so a lock is never taken
//    on a file that a writer is about to replace.
//  - A write goes to "RipperFiles.dat.tmp" and is renamed over the queue once
//    it is complete and on the disk (platform/file_replacement.h): a reader
//    sees the previous queue or the new one, never half of one, whatever
//    kills the writer.
//  - A read that is followed by a write keeps the lock in between, so the
//    read-modify-write is atomic with respect to the other processes.
//
// The file, little-endian; a string is its UTF-16LE units followed by CR LF:
//   offset 0   uint32  commit marker 0x01234567
//          4   uint16  version (2; version 1 files are read)
//          6   uint32  heartbeat: Unix seconds (low 32 bits) when the main
//                      application wrote the queue
//         10   uint16  reserved, written 0
//         12   uint16  entry count
//         14   entries: audio path (string), Rip path (string), state (uint8),
//              flags (uint8), owner (int32), then from version 2 start and
//              end (int32 whole seconds, truncated toward zero)
//
// Any thread may use these functions; each call opens its own lock, so two
// threads of one process exclude each other like two processes do.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/text16.h"

// ---- RipState: the ripping state of queue and RipList entries ---------------

inline constexpr uint8_t kRipStatePending = 255;  // queued, no Ripper has claimed it
inline constexpr uint8_t kRipStateFailed = 254;   // the Ripper could not rip or save it
inline constexpr uint8_t kRipStateRipped = 100;   // the Rip file is saved
inline constexpr uint8_t kRipStateRippedToo = 101;  // counts as ripped wherever ripped is tested
inline constexpr uint8_t kRipStateLastProgress = 99;  // 0-99: percent done by the claiming Ripper

constexpr bool IsRippedState(uint8_t state) { return (state & 0xFEu) == kRipStateRipped; }
constexpr bool IsProgressState(uint8_t state) { return state <= kRipStateLastProgress; }
// Ripped or failed: nothing more will happen to the entry by itself.
constexpr bool IsSettledRipState(uint8_t state) { return IsRippedState(state) || state == kRipStateFailed; }

// ---- Entry flags ------------------------------------------------------------

inline constexpr uint8_t kRipperFlagMono = 0x01;         // analyse as mono
inline constexpr uint8_t kRipperFlagFinishEarly = 0x02;  // the owning Ripper finishes it early
inline constexpr uint8_t kRipperFlagManyRippers = 0x04;  // several Rippers were asked for
// Bits 3 and 7 are the Ripper's own; the main application writes them back
// as it read them.
inline constexpr uint8_t kRipperFlagSiblingMode = 0x08;
inline constexpr uint8_t kRipperFlagCapMaxNotes = 0x80;
// Bits 4-6: the row of the maximum-notes choice, rows above 3 counting as 3.
inline constexpr int kRipperMaxNotesShift = 4;
inline constexpr uint8_t kRipperMaxNotesMask = 0x70;
inline constexpr int32_t kRipperLastMaxNotesRow = 3;

constexpr int32_t RipperMaxNotesRow(uint8_t flags)
{
  const int32_t row = (flags & kRipperMaxNotesMask) >> kRipperMaxNotesShift;
  return row > kRipperLastMaxNotesRow ? kRipperLastMaxNotesRow : row;
}

// The flags the main application sets on a new entry.
constexpr uint8_t MakeRipperFlags(bool mono, bool manyRippers, int32_t maxNotesRow)
{
  const int32_t row = maxNotesRow < 0 ? 0 : (maxNotesRow > kRipperLastMaxNotesRow ? kRipperLastMaxNotesRow : maxNotesRow);
  return static_cast<uint8_t>((mono ? kRipperFlagMono : 0) | (manyRippers ? kRipperFlagManyRippers : 0) |
                              (row << kRipperMaxNotesShift));
}

// ---- Records ----------------------------------------------------------------

struct RipperEntry {
  Text16 audioPath[kPathCapacity] = {};  // the WAVE file to rip
  Text16 ripPath[kPathCapacity] = {};    // where the Ripper saves the Rip file
  uint8_t state = kRipStatePending;      // RipState
  uint8_t flags = 0;
  float start = -1.0f;  // seconds; 0 or less rips from the beginning, -1 when no range was set
  float end = -1.0f;    // seconds; below 0 rips to the end, -1 when no range was set
  int32_t owner = 0;    // process id of the claiming Ripper; 0 while pending
};

inline constexpr uint32_t kRipperQueueMarker = 0x01234567;
inline constexpr uint16_t kRipperQueueVersion = 2;
inline constexpr uint16_t kRipperQueueRangeVersion = 2;  // first version with start and end
inline constexpr size_t kRipperQueueMaxEntries = 0xFFFF;

// One process's copy of the queue.
struct RipperQueue {
  uint16_t version = kRipperQueueVersion;  // as read
  uint32_t heartbeat = 0;                  // as read, or as the main application writes it
  std::vector<RipperEntry> entries;
};

// The queue file and its lock file.
Text16* RipperQueuePath(Text16* path);
Text16* RipperQueueLockPath(Text16* path);

// The main application's heartbeat for now: Unix seconds, low 32 bits.
uint32_t CurrentRipperHeartbeat();
// Seconds from the heartbeat to now, modulo 2^32, so the wrap of the 32-bit
// field in 2106 does not make a fresh heartbeat look ancient.
uint32_t RipperHeartbeatAge(uint32_t heartbeat, int64_t nowSeconds);

// True for a Rip path that a Ripper may write: terminated within the field,
// a file directly in the Rips folder, ending in ".rip". Entries of the file
// whose Rip path is not acceptable are refused on reading.
bool IsAcceptableRipPath(const Text16* path);

// ---- Lock ---------------------------------------------------------------------

// How often and how patiently a lock is tried: the default is 50 attempts
// with pauses of 100-199 ms. Tests set shorter pauses.
struct RipperQueueRetryRule {
  int32_t attempts = 50;
  uint32_t minimumPauseMs = 100;
  uint32_t pauseSpreadMs = 100;  // the pause is minimum + a random 0..spread-1
};
void SetRipperQueueRetryRule(const RipperQueueRetryRule& rule);
RipperQueueRetryRule CurrentRipperQueueRetryRule();

// An exclusive hold on the queue; released when the object goes.
class RipperQueueLock {
 public:
  RipperQueueLock() = default;
  ~RipperQueueLock() { Release(); }
  RipperQueueLock(const RipperQueueLock&) = delete;
  RipperQueueLock& operator=(const RipperQueueLock&) = delete;

  // One attempt that does not wait; true when the lock is held.
  bool TryAcquire();
  // Attempts by the retry rule; false when every attempt was refused.
  bool Acquire();
  void Release();
  bool Held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// ---- Reading and writing ----------------------------------------------------------

// Reads the queue into the copy. Takes the lock by the retry rule, or uses
// keep when that already holds it. With keep the lock is handed back held
// (the caller ends with WriteRipperQueue or releases it); without it the lock
// is released before returning. False, with the copy emptied, when the lock
// could not be had or the file could not be read.
//
// A missing or empty file is an empty queue. A file left without its commit
// marker, of an unknown version or damaged (counts or strings running past
// its end, a string without its CR LF) is replaced by an empty queue. Entries
// whose audio path is empty or whose Rip path is not acceptable are refused:
// they are left out of the copy.
bool ReadRipperQueue(RipperQueue& queue, RipperQueueLock* keep = nullptr);

// How WriteRipperQueue fills the heartbeat: the main application stamps the
// current time, a Ripper puts back the value it read.
enum class RipperHeartbeatWrite { Stamp, AsRead };

// Writes the copy as the whole queue (the temporary file, then a rename) and
// releases the lock. With a held lock it writes at once; otherwise it takes
// the lock by the retry rule first. False when the lock could not be had or
// the file could not be written; the previous queue is then left as it was.
bool WriteRipperQueue(RipperQueue& queue, RipperQueueLock* held, RipperHeartbeatWrite heartbeat);
