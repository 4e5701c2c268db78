/*
 * Wraps Python's GIL calls and counts each thread's holds beside them. Ensure and Release must
 * pair up on one thread, whereas GiveUp and TakeBack suspend the lock without changing the count.
 */
#include <Python.h>

#include "shell/script_lock.h"

namespace {

// How many ScriptLock holds the calling thread has taken and not given back.
thread_local int scriptLockDepth = 0;

}  // namespace

ScriptLockState ScriptGILEnsure() {
    const ScriptLockState state{static_cast<int>(PyGILState_Ensure())};
    ++scriptLockDepth;
    return state;
}

void ScriptGILRelease(ScriptLockState state) {
    --scriptLockDepth;
    PyGILState_Release(static_cast<PyGILState_STATE>(state.state));
}

void* ScriptGILGiveUp() {
    // PyEval_SaveThread is a fatal error in a thread without the lock, hence the test first.
    if (!Py_IsInitialized() || PyGILState_Check() == 0) return nullptr;
    return PyEval_SaveThread();
}

void ScriptGILTakeBack(void* held) {
    if (held != nullptr) PyEval_RestoreThread(static_cast<PyThreadState*>(held));
}

int ScriptLockDepth() { return scriptLockDepth; }
