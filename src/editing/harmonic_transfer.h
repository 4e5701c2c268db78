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
#include <vector>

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
  // The note ids of the partners pasted since the transfer began: those
  // left without sound are deleted when the mode ends keeping its result.
  std::vector<uint32_t> pastedPartners;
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

// Negative enters percussion transfer, positive harmonic transfer (amount
// 0, the view's copies made again); 0 only forgets the last preview.
void EnterTransferMode(int32_t direction);

struct TransferStepResult {
  bool ok = false;
  float amount = 0.0f;
};

// Steps the amount (-1, 0 or +1: the visited values are ..., -2, -1, -0.5,
// 0, 0.5, 1, 2, ...) and has the view draw the selected notes at the new
// partner pitch. Fails, leaving the mode, when the view cannot make its
// copies (a drag in progress).
TransferStepResult StepHarmonicTransfer(int32_t step);

// Leaves either mode; with undo, takes back every undo step stored since
// the first preview stored its own, so that the Rip is as before it.
// Without undo the result stays, less the pasted partners left without
// sound.
void LeaveTransferMode(bool undo);

// Moves a copy of a note (with its record) to the partner pitch: the
// fundamental times the factor within the pitch band, and unless pitchOnly
// the harmonics that coincide with the source's, with the source's
// frequencies and phases and no level. Nothing (true) outside harmonic
// transfer; false when memory runs out.
bool ShiftNoteHarmonics(NoteRecord& note, HarmonicRecord& record, bool pitchOnly, float secondsPerFrame);

// Moves level between each selected note and its partners by the increment
// (+-TransferLevelStep, +-(1 + TransferLevelStep)), making the partner notes
// first when needed and storing one undo step of the whole Rip at the first
// preview; then plays the selection.
void PreviewHarmonicTransfer(float increment);

// Makes the partner notes of the selected notes: lengthens partners that
// exist, pastes shifted copies for the rest. finish stores the undo step
// (of undoSet, null: the selection and the notes that overlap it) when none
// is stored yet and plays the selection afterwards. Mode 2 also moves every
// coinciding harmonic to the partner pitch, deletes the pasted partners
// left without sound and leaves the mode. False when the undo step could
// not be stored (nothing changed), the partners could not be made (a
// message was shown either way; the mode stays on) or Escape stopped the
// work: the delete command then keeps the notes.
bool TransferHarmonics(int32_t mode, bool finish, const NoteIdSet* undoSet);

// On a playback copy (copyMode 0) while a positive amount is being chosen:
// lowers by 20 dB the harmonics that would move to the partner (every
// (amount + 1)-th).
void AttenuateTransferredHarmonics(HarmonicRecord* record, int32_t copyMode);
