#pragma once
// What the note notifications of a Rip ask of its live NoteGroups: their
// iterators follow notes that leave the group, and finish when an undo
// restore rebuilds the notes under them.
//
// Main thread or the editing thread, with the interpreter lock held.

#include <cstdint>

struct _object;
using PyObject = _object;

// Finds the group's note list again; false (with the group's error raised)
// when it has gone.
bool ResolveNoteGroupObject(PyObject* group);
// The note at index leaves the group's track (leaving) or arrives there:
// the group's live iterators step over it.
void ShiftNoteGroupIterators(PyObject* group, int32_t index, bool leaving);
// Every live iterator of the group goes to the end of its list.
void FinishNoteGroupIterators(PyObject* group);
