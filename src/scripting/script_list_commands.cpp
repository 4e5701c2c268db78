/*
 * Creates the objects that own note lists, raises the length error and decides which Rips a copy
 * or move must be allowed to edit.
 */
#include "scripting/script_list_commands.h"

#include "scripting/edit_guard.h"
#include "scripting/script_note_lists.h"

PyObject* NewNoteListOwner(ScriptKind kind, PyObject* rip, int32_t key) {
    PyObject* made = MakeScriptObjectOfKind(kind, "OI", rip, static_cast<unsigned int>(key));
    if (made == nullptr) ReleaseScriptNoteList(key);
    return made;
}

PyObject* RaiseRipTooLong() {
    PyErr_Format(PyExc_RuntimeError, "The Rip duration cannot be longer than %d seconds",
                 static_cast<int>(kMaxScriptRipSeconds));
    return nullptr;
}

bool GuardCopyOrMove(uint32_t ownKey, uint32_t targetKey, bool targetGiven, bool otherTrack, bool copy) {
    if (copy) return EnsureEditable(targetGiven ? targetKey : ownKey, -1, !targetGiven, false);
    // The target is asked only after the own Rip has passed, and only when the move leaves its
    // track.
    return EnsureEditable(ownKey, -1, true, false) && (!otherTrack || EnsureEditable(targetKey, -1, false, false));
}
