#pragma once
// Pending note changes of scripts. Before a script grows a note (more
// harmonics, more layers, more frames) the size the note had is recorded;
// when the script hands the document back (or the Rip is unloaded) the
// growth that stayed silent is taken back, and layers that slice mixing
// added and that continue an earlier layer's phase are folded into it.
//
// Main task, inside a script's document access (the DocumentLock held).

#include <cstdint>

#include "document/harmonic_record.h"

struct NoteRecord;

// What a record holds (PendingNoteChange::recorded bits).
inline constexpr uint32_t kPendingHarmonicCount = 1;
inline constexpr uint32_t kPendingLayerCounts = 2;
inline constexpr uint32_t kPendingFrameCount = 4;

// The key that names every Rip and RipCut.
inline constexpr uint32_t kEveryRipKey = 0xffffffffu;

struct PendingNoteChange {
  uint8_t harmonicCount = 0;                // when first recorded
  uint8_t layerCounts[kMaxHarmonics] = {};  // when first recorded
  uint8_t mergeLayers = 0;                  // bit 0: added layers may be folded back by phase
  int32_t frameCount = 0;                   // when first recorded
  uint32_t recorded = 0;                    // kPending... bits
  uint32_t noteId = 0;
  uint32_t ripKey = 0;
};

// Records the sizes named by `what` (kPending... bits) of a note's record,
// each only the first time: later calls for a kind already recorded change
// nothing. mergeLayers marks the note's added layers for folding (slice
// mixing). Answers the note's record, which lives until it is settled.
PendingNoteChange& RecordPendingNoteChange(uint32_t ripKey, const HarmonicRecord& record, uint32_t what,
                                           bool mergeLayers);

// Settles the records of a key (kEveryRipKey: all), and of one note when
// given: each note that still exists and is not in the note edit scope is
// trimmed (TrimNoteAfterScriptChange), and when that changed it, its live
// slice objects become gone. Records of the scope's note are kept for a
// later call; the others are freed.
void ApplyPendingNoteChanges(uint32_t ripKey, const HarmonicRecord* note);

// Takes back what a script added to a note beyond the recorded sizes and
// left silent: with mergeLayers, first folds each added layer into an
// earlier layer of its harmonic wherever the two continue each other's
// phase at a frame; then removes the added layers that are silent in every
// frame, lowers the harmonic count to the recorded one or just past the
// last harmonic with layers, and drops trailing silent frames down to the
// recorded frame count, moving the note's end times earlier in proportion.
// True when the note changed. track holds the note.
bool TrimNoteAfterScriptChange(HarmonicRecord& record, const PendingNoteChange& pending, NoteRecord& note,
                               int32_t track);

// The number of records not yet settled.
int32_t PendingNoteChangeCount();
