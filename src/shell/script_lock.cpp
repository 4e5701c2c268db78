#include <Python.h>

#include "shell/script_lock.h"

ScriptLockState ScriptGILEnsure() { return ScriptLockState{static_cast<int>(PyGILState_Ensure())}; }

void ScriptGILRelease(ScriptLockState state) {
    PyGILState_Release(static_cast<PyGILState_STATE>(state.state));
}
