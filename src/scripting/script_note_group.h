#pragma once
// The script type `sonabelle.NoteGroup`: a set of notes of one Rip. The
// object holds no notes: it holds its Rip object (the owner) and the key of
// a note list of the document, which it owns and gives back when it dies
// (script_note_lists.h), unless the list is a saved selection.
//
// The Rip's note notifications reach its live NoteGroups through
// ShiftNoteGroupIterators and FinishNoteGroupIterators, so that their loops
// stay on their notes.
//
// Main thread (a notification also the editing thread), with the
// interpreter lock held.

#include <cstdint>

struct _object;
using PyObject = _object;

// Sets the type record up and fills the NoteGroup row of the type table
// (check ResolveNoteGroupObject, locate the list's track).
void InitNoteGroupType();

// Finds the group's note list again; false (with the group's error raised)
// when it has gone.
bool ResolveNoteGroupObject(PyObject* group);
// The key of a resolved group's note list.
int32_t NoteGroupListKey(PyObject* group);
// The note at index leaves the group's list (leaving) or joins it: the
// group's live iterators keep to the notes they stand on.
void ShiftNoteGroupIterators(PyObject* group, int32_t index, bool leaving);
// Every live iterator of the group goes to the end of its list.
void FinishNoteGroupIterators(PyObject* group);
