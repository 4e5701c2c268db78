#pragma once
// The note lists of script objects (NoteGroup, TimeRange) whose deletion
// had to wait for the document lock.

// Deletes the note lists queued for deletion; called with the document
// held, at the outermost end of a document access.
void DeleteQueuedScriptNoteLists();
