#pragma once
// Calls from the editing layer (and the folders above it that reach the
// same functions) up into the main view's interaction (src/interaction/).
// Installed when the program starts; until then, in the Ripper and in
// tests, the defaults answer as a view that lets no note operation begin.

#include <cstdint>

struct NoteRecord;

namespace editing {

struct InteractionHooks {
  // Opens the frame of a note edit: stores its undo step and takes the
  // DocumentLock. nameId is the message identifier of the progress text
  // (null: no progress); wholeRip works on every note of the current Rip
  // instead of the selection; allTracksNotes makes the undo step hold every
  // note of the current track; storeUndo stores one. False when the edit
  // may not go on (nothing was changed, nothing is held).
  bool (*BeginNoteOperation)(const char* nameId, bool wholeRip, bool allTracksNotes, bool storeUndo) =
      [](const char*, bool, bool, bool) { return false; };
  // Closes the frame that a successful BeginNoteOperation opened.
  void (*EndNoteOperation)(bool wholeRip) = [](bool) {};

  // Resets the view's mark of a pending click, which the cursor choice
  // reads.
  void (*ClearPendingClick)() = [] {};
  // Makes a track the current Rip (atPointer: keep the view at the
  // pointer); false when it cannot be shown.
  bool (*SwitchToRip)(int32_t track, bool atPointer) = [](int32_t, bool) { return false; };

  // The pointer drag: clears the drag's started mark, sets DragMode and
  // records the origin parts that are asked for.
  void (*SetDragState)(int32_t dragMode, int32_t x, int32_t y, bool recordX, bool recordY) =
      [](int32_t, int32_t, int32_t, bool, bool) {};
  // The drag's step and end, handed to the view's mouse tracking.
  void (*DragTrackCallback)() = [] {};
  void (*EndNoteDrag)() = [] {};

  // Makes the view's copies of the selected notes again (forTransfer: only
  // in a transfer mode, shifted to the partner pitch in harmonic transfer),
  // storing an undo step of the selected notes; false while a drag is in
  // progress.
  bool (*SnapshotSelectedNotes)(bool forTransfer) = [](bool) { return true; };
  // Copies each layer of a note of the current Rip into the drag buffer,
  // its frames shifted by the note's start frame, before a pitch or volume
  // edit changes it.
  void (*CopyNoteLayersForDrag)(const NoteRecord& note) = [](const NoteRecord&) {};
  // The view's stored end marker in seconds; below 0 when none is stored.
  float (*StoredEndMarker)() = []() -> float { return -1.0f; };
};

InteractionHooks& interactionHooks();

}  // namespace editing
