#include <Python.h>

#include "shell/tk_handler_gate.h"

#include <tcl.h>

#include <vector>

#include "os/shell_hooks.h"
#include "shell/script_lock.h"

namespace {

constexpr const char* kGateCommand = "_sonabelle_run_tk_handler";

struct PendingHandler {
    TkHandler handler = nullptr;
    void* data = nullptr;
};

// Main thread only. The command takes the handler from here as it starts,
// so a handler that runs another one through the gate finds the slot free.
PendingHandler pendingHandler;
Tcl_Interp* gateInterp = nullptr;
Tcl_Obj* gateCommandName = nullptr;
// The way os/ handlers ran before the gate was installed.
void (*ungatedRunner)(TkHandler, void*) = nullptr;
// The ScriptLock depth at the start of each gated handler that is running,
// innermost last.
std::vector<int> gatedHandlerLockDepths;

PyObject* RunPendingHandler(PyObject*, PyObject*) {
    const PendingHandler pending = pendingHandler;
    pendingHandler = {};
    if (pending.handler != nullptr) {
        gatedHandlerLockDepths.push_back(ScriptLockDepth());
        PyThreadState* saved = PyEval_SaveThread();
        pending.handler(pending.data);
        PyEval_RestoreThread(saved);
        gatedHandlerLockDepths.pop_back();
    }
    Py_RETURN_NONE;
}

PyMethodDef gateMethod = {"run_tk_handler", RunPendingHandler, METH_VARARGS, nullptr};

// True while Tcl runs inside a tkinter call made under a ScriptLock taken
// since the innermost gated handler started: tkinter then holds the thread
// state that its command needs. (A ScriptLock whose lock is given up can
// only be inside tkinter: C++ never gives the lock up to run Tcl.)
bool InsideTkinterCall() {
    const int enclosing = gatedHandlerLockDepths.empty() ? 0 : gatedHandlerLockDepths.back();
    return ScriptLockDepth() > enclosing && !PyGILState_Check();
}

void RunThroughTkinter(TkHandler handler, void* data) {
    if (gateInterp == nullptr || !InsideTkinterCall()) {
        handler(data);
        return;
    }
    pendingHandler = {handler, data};
    Tcl_Preserve(gateInterp);
    Tcl_InterpState outerState = Tcl_SaveInterpState(gateInterp, TCL_OK);
    Tcl_EvalObjv(gateInterp, 1, &gateCommandName, TCL_EVAL_GLOBAL);
    Tcl_RestoreInterpState(gateInterp, outerState);
    Tcl_Release(gateInterp);
    if (pendingHandler.handler != nullptr) {
        // The command did not run (the interpreter is being deleted).
        pendingHandler = {};
        handler(data);
    }
}

}  // namespace

bool InstallTkHandlerGate(PyObject* root, Tcl_Interp* interp) {
    PyObject* function = PyCFunction_New(&gateMethod, nullptr);
    if (function == nullptr) return false;
    PyObject* created = PyObject_CallMethod(root, "createcommand", "sO", kGateCommand, function);
    Py_DECREF(function);
    if (created == nullptr) return false;
    Py_DECREF(created);
    gateInterp = interp;
    if (gateCommandName == nullptr) {
        gateCommandName = Tcl_NewStringObj(kGateCommand, -1);
        Tcl_IncrRefCount(gateCommandName);
    }
    if (osShellHooks().RunTkHandler != RunThroughTkinter) ungatedRunner = osShellHooks().RunTkHandler;
    osShellHooks().RunTkHandler = RunThroughTkinter;
    return true;
}

void RemoveTkHandlerGate(PyObject* root) {
    if (gateInterp == nullptr) return;
    osShellHooks().RunTkHandler = ungatedRunner;
    gateInterp = nullptr;
    PyObject* deleted = PyObject_CallMethod(root, "deletecommand", "s", kGateCommand);
    if (deleted == nullptr) PyErr_Clear();
    Py_XDECREF(deleted);
}
