#include "scripting/script_note_group.h"

// Until NoteGroup objects exist there is no group to find.
bool ResolveNoteGroupObject(PyObject*) { return false; }

void ShiftNoteGroupIterators(PyObject*, int32_t, bool) {}

void FinishNoteGroupIterators(PyObject*) {}
