#pragma once
// The note lists that script objects (NoteGroup, TimeRange) own and give
// back when they die.
//
// An object may die wherever the interpreter drops its last reference: in
// a script's document access, in garbage collection during a Tk callback,
// in a binding outside any access, at the interpreter's shut-down, or on a
// thread that holds only the interpreter lock. The list registry may be
// changed only under the DocumentLock, and no thread may wait for that lock
// while it holds the interpreter lock (shell/script_lock.h): a release
// therefore tries the lock once, and when another thread holds it, queues
// the key for the next chance.
//
// Any thread.

#include <cstdint>

struct _object;
using PyObject = _object;
struct NoteList;

// Gives back a dying object's note list: deleted at once when the
// DocumentLock can be had without waiting, else queued. A list that is a
// saved selection (of a loaded track, or kept by a RipList entry or RipCut
// for its Rip while unloaded) is never deleted. The keys -1 and
// 2147483647 name no list and are ignored.
void ReleaseScriptNoteList(int32_t key);

// Deletes the queued lists (keeping saved selections) when the
// DocumentLock can be had without waiting; nothing otherwise. Called at the
// outermost end of a document access and by every NoteGroup and TimeRange
// call.
void DeleteQueuedScriptNoteLists();

// The list a script object's key names; -1 and 2147483647 name none.
NoteList* ScriptNoteList(int32_t key);

// A script's assignment to the start (or end) of a list's span, whose
// objects are named typeName ("NoteGroup", "TimeRange"): deleting raises
// AttributeError, a value that is no number TypeError, a non-finite one
// ValueError. The value, raised to 0, becomes the start lowered to the end
// (or the end raised to the start); no note moves. 0, or -1 with the error.
// Main thread, with the interpreter lock held.
int SetScriptNoteListSpan(NoteList& list, PyObject* value, const char* typeName, bool start);
