// The frame of a note edit: BeginNoteOperation checks that there is
// something to edit, stores the undo step, takes the DocumentLock, cuts the
// selection at its time span and shows a progress message for longer runs;
// the command then changes notes; EndNoteOperation gives the document back,
// renders the note images again, ends the progress message and refreshes.
//
// Main thread only. Lock order: the undo step is stored before the
// DocumentLock is taken, so that an edit stopped half-way is undone whole;
// the end releases the DocumentLock before it takes the NoteImageLock.
#pragma once

#include <cstdint>

#include "document/note_id_set.h"
#include "platform/locks.h"

// What the frame and the note snapshot call to store undo steps and to take
// and release locks. The tests record the order through them.
struct NoteOperationSteps {
    bool (*StoreEditUndoStep)(const NoteIdSet* set, int32_t track, bool notifyScripts);
    uint32_t (*Lock)(MutexHandle* handle, int32_t timeoutMs);
    bool (*Unlock)(MutexHandle* handle);
};
NoteOperationSteps& noteOperationSteps();

// nameId: the message identifier of the progress text, or null for none.
// wholeRip works on every note of the current Rip rather than on the
// selection; allTracksNotes makes the undo step hold every note of the
// current track; storeUndo stores one. False, with nothing changed and
// nothing held, while the engine reads, records or finishes, when the
// current Rip has no frames or no notes, for an empty selection without
// wholeRip, and when the undo step cannot be stored (the user is told). True leaves the DocumentLock held for EndNoteOperation, which
// the caller must call on every path.
bool BeginNoteOperation(const char* nameId, bool wholeRip, bool allTracksNotes, bool storeUndo);
void EndNoteOperation(bool wholeRip);
