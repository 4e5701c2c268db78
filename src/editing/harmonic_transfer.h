#pragma once
// The harmonic transfer: hands the harmonics of the lower of two notes that
// coincide with harmonics of the higher one over to the other note. The
// user enters the mode, steps the pitch interval (the amount) with two
// keys, sees the selected notes drawn at the partner pitch, moves level
// between each selected note and its partners in previews, and keeps or
// undoes the result. A second mode of the same state, percussion transfer,
// only routes the view's arrow keys to the percussion buffer.
//
// Concurrency: main task. Every change of the notes runs under the
// DocumentLock, taken here (recursively when a caller already holds it).

#include <cstdint>

#include "editing/note_clipboard.h"

class NoteIdSet;
struct HarmonicRecord;

enum HarmonicTransferMode : int32_t {
  kTransferOff = 0,
  kHarmonicTransfer = 1,
  kPercussionTransfer = 2,
};

// The level step of one preview key; preview levels stay within
// -TransferLevelStep .. 1 + TransferLevelStep.
inline constexpr float TransferLevelStep = 0.2f;

// One set of program-wide values.
struct HarmonicTransferState {
  int32_t mode = kTransferOff;
  // The pitch interval: ..., -2, -1, -0.5, 0, 0.5, 1, 2, ...; positive puts
  // the partners above the selected notes, negative below.
  float amount = 0.0f;
  // The increment of the last preview since the mode was entered or the
  // amount stepped; 0: the partner notes have not been made yet.
  float lastPreviewIncrement = 0.0f;
  // The undo step of the transfer in progress is stored.
  bool undoStored = false;
  // Playback lowers the harmonics that would move to the partner: set when
  // the amount is stepped to a positive value, cleared by a preview or a
  // finished transfer.
  bool attenuate = false;
  // The undo steps stored since the first preview's, that one included:
  // leaving with undo takes back all of them.
  int32_t undoStepsStored = 0;
  // Copies of the selected notes, each owning its record, shifted to the
  // partner pitch; they become the partner notes when pasted. The count is
  // notes.size().
  NoteArrayCopy notes;
};

HarmonicTransferState& harmonicTransferState();

// The amount in harmonic-transfer mode; in any other mode the amount is set
// to 0 and 0 returned.
float HarmonicTransferAmount();
bool IsHarmonicTransferMode();
bool IsPercussionTransferMode();

// The pitch of the partner over the pitch of the selected note: amount + 1
// above 0, 1 / (1 - amount) below, 1 at 0.
float TransferFactor();
