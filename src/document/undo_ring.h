#pragma once
// The undo history of one Rip or RipCut: a ring of 34 step slots of which at
// most 33 hold steps. The steps before `current` are undo steps (the one to
// undo is the slot before it); an Undo leaves the state it replaced as a
// redo step in the slot it came from. Each slot keeps in memory the view and
// selection state of its step; the notes themselves live in the slot's files
// (undo_step_files.h).
//
// A ring belongs to its RipListEntry or RipCutEntry (as an UndoRingPtr) and
// is allocated on the first step stored, so that the Rips and RipCuts that
// nobody edits cost nothing.
//
// Concurrency: changed on the main task, or the task of a script edit, under
// the DocumentLock.

#include <array>
#include <cstdint>
#include <vector>

#include "document/view_hooks.h"

inline constexpr int32_t kUndoSlotCount = 34;
inline constexpr int32_t kMaxUndoSteps = kUndoSlotCount - 1;

// The in-memory part of one step.
struct UndoSlot {
  // The step's track was the current track; only then is the view and
  // selection state below filled.
  bool heldCurrentTrack = false;
  std::vector<uint32_t> selection;  // the selection's note indices
  std::vector<int32_t> selectedBars;
  float selectionStart = -1.0f;     // the selection's time range, seconds
  float selectionEnd = -1.0f;
  std::array<uint8_t, 4> selectionBytes{};
  document::TimeAxisState timeAxis;  // zoom, horizontal scroll and the two view values
  int32_t frameCount = 0;           // the Rip's frame count
  int32_t loadedLength = 0;         // the length value of the audio being recorded or loaded
  int32_t currentTrack = -1;
  int32_t playbackMode = 0;
  int32_t viewMode = 0;
  float buildValue = 0.0f;
  // Always filled: the track's saved-selection key.
  int32_t savedSelectionKey = 0;
};

struct UndoRing {
  int32_t stepCount = 0;  // 0..33, redo steps included
  int32_t oldest = 0;     // slot of the oldest step
  int32_t current = 0;    // slot the next step is written to
  std::array<UndoSlot, kUndoSlotCount> slots;
  int32_t scaleChangeFlag = 0;  // 1 when the last edit was a scale change; every stored step clears it
  // The state of a step whose note files a script edit keeps open; it goes
  // into its slot when the files are closed whole (undo_step_files.h).
  UndoSlot pendingSlot;
};

constexpr int32_t NextUndoSlot(int32_t slot) { return slot + 1 == kUndoSlotCount ? 0 : slot + 1; }
constexpr int32_t PreviousUndoSlot(int32_t slot) { return slot == 0 ? kUndoSlotCount - 1 : slot - 1; }

// Records the step just written at the current slot: current moves on and,
// when it catches up with the oldest step, that step is dropped. The count
// is the distance from the oldest step to current; a redo step never lowers
// it, since the redo steps beyond it stay.
void AdvanceUndoRing(UndoRing& ring, bool asRedo);

// Forgets the redo steps beyond current (after an undo whose redo step
// could not be stored): the ring keeps only the steps before current.
void DropRedoSteps(UndoRing& ring);

// Whether the ring holds a step to undo / to redo from where it stands.
bool RingHasUndoStep(const UndoRing& ring);
bool RingHasRedoStep(const UndoRing& ring);

// Empties the ring: its slots' state freed, count, oldest, current and the
// scale-change flag 0.
void EmptyUndoRing(UndoRing& ring);

// The ring of the Rip or RipCut a track holds (-1: the current track):
// FindTrackUndoRing answers null when there is none yet; EnsureTrackUndoRing
// allocates it then. Both answer null when no RipList item holds the track
// (Ensure also when memory runs out).
UndoRing* FindTrackUndoRing(int32_t track);
UndoRing* EnsureTrackUndoRing(int32_t track);

// Frees a ring (the RipList's records call it through UndoRingDeleter).
void DeleteUndoRing(UndoRing* ring);

// The scale-change flag of the ring of the track (-1: the current track);
// a track that no RipList item holds answers a flag of its own that nothing
// else reads.
int32_t& TrackScaleChangeFlag(int32_t track);

// Clears the current Rip's scale-change flag, so that the next scale choice
// adds a step of its own instead of replacing the last one (a Rip or a wave
// file was opened).
void ClearScaleChangeFlag();
