#pragma once
// Calls from the editing layer (and the folders above it that reach the
// same functions) up into the main view's interaction (src/interaction/).
// Installed when the program starts; until then, in the Ripper and in
// tests, the defaults answer as a view that lets no note operation begin.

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
};

InteractionHooks& interactionHooks();

}  // namespace editing
