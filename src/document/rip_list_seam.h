#pragma once
// What the RipList needs of the document units that build on it: the undo
// store, the status file and the Ripper queue. Those units fill this table
// when the program starts; until then, and in tests, nothing has an undo
// history, there is no status file to write and no queue to change.
//
// The undo store keeps one UndoRing per Rip and per RipCut, owned by its
// RipList record but allocated (lazily) and understood only by the undo
// store.

#include <cstdint>
#include <memory>

struct UndoRing;

namespace document {

struct RipListSeam {
  // Frees a ring that the undo store allocated.
  void (*DeleteUndoRing)(UndoRing* ring) = [](UndoRing*) {};
  // Empties the undo history of the Rip or RipCut held by the track (its
  // ring and its step folder).
  void (*ClearUndoFolder)(int32_t track) = [](int32_t) {};
  // Closes the note files of a step being written for the Rip or RipCut key.
  void (*CloseUndoFiles)(uint32_t ripKey) = [](uint32_t) {};

  // Writes the status file.
  void (*WriteSessionState)() = [] {};
  // Removes the Ripper queue item of an entry that is not ripped yet.
  void (*RemoveQueueItemOfEntry)(int32_t entry) = [](int32_t) {};
};

inline RipListSeam& ripListSeam()
{
  static RipListSeam seam;
  return seam;
}

}  // namespace document

// Frees a ring through the undo store.
struct UndoRingDeleter {
  void operator()(UndoRing* ring) const noexcept { document::ripListSeam().DeleteUndoRing(ring); }
};

// The undo ring of a Rip or RipCut: null until the undo store allocates it.
using UndoRingPtr = std::unique_ptr<UndoRing, UndoRingDeleter>;
