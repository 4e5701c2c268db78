#pragma once
// What the script types that edit a stretch of a Rip (NoteGroup,
// TimeRange, Bar) share: making the objects they hand out, the edit guard
// of their copy and move commands, and their limits.
//
// Main thread, inside the running RipScript's document access, with the
// interpreter lock held.

#include <Python.h>

#include <cstdint>

#include "scripting/script_module.h"
#include "scripting/script_objects.h"

// The longest a Rip may last, in seconds.
inline constexpr double kMaxScriptRipSeconds = 360000.0;

// A new object of the kind, made by calling its row's type; null with the
// error.
template <typename... Arguments>
PyObject* MakeScriptObjectOfKind(ScriptKind kind, const char* format, Arguments... arguments) {
    return PyObject_CallFunction(reinterpret_cast<PyObject*>(ScriptTypeRow(kind).type), format, arguments...);
}

// A new NoteGroup or TimeRange of the Rip owning a note list just made; the
// list is given back when the object cannot be made.
PyObject* NewNoteListOwner(ScriptKind kind, PyObject* rip, int32_t key);

// RuntimeError "The Rip duration cannot be longer than 360000 seconds";
// null.
PyObject* RaiseRipTooLong();

// The edit guard of `copy_to` and `move_to`: a copy guards the target Rip
// when one was given, else its own Rip with its notes settled; a move
// guards its own Rip with its notes settled and, into another Rip, the
// target too. False with the guard's error.
bool GuardCopyOrMove(uint32_t ownKey, uint32_t targetKey, bool targetGiven, bool otherTrack, bool copy);
