#include "shell/tk_commands.h"

#include <tcl.h>

#include "os/shell_hooks.h"

namespace {

struct Command {
    TkCommandBody body;
};

// One call of a command on its way through the gate. The gate keeps the
// interpreter's state around the handler, so the body's result and return
// options are taken out inside it and set again once the gate is left.
struct Call {
    Command* command;
    Tcl_Interp* interp;
    int objc;
    Tcl_Obj* const* objv;
    int code = TCL_OK;
    Tcl_Obj* result = nullptr;   // owned reference
    Tcl_Obj* options = nullptr;  // owned reference, for codes other than TCL_OK
};

void RunBody(void* data) {
    Call& call = *static_cast<Call*>(data);
    Tcl_ResetResult(call.interp);
    call.code = call.command->body(call.interp, call.objc, call.objv);
    call.result = Tcl_GetObjResult(call.interp);
    Tcl_IncrRefCount(call.result);
    if (call.code != TCL_OK) {
        call.options = Tcl_GetReturnOptions(call.interp, call.code);
        Tcl_IncrRefCount(call.options);
    }
}

int RunCommand(ClientData clientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
    Tcl_Preserve(clientData);
    Call call{static_cast<Command*>(clientData), interp, objc, objv};
    DispatchTkHandler(RunBody, &call);
    Tcl_Release(clientData);
    Tcl_SetObjResult(interp, call.result);
    Tcl_DecrRefCount(call.result);
    int code = call.code;
    if (call.options != nullptr) {
        code = Tcl_SetReturnOptions(interp, call.options);
        Tcl_DecrRefCount(call.options);
    }
    return code;
}

void FreeCommand(char* clientData) { delete reinterpret_cast<Command*>(clientData); }

void DeleteCommand(ClientData clientData) { Tcl_EventuallyFree(clientData, FreeCommand); }

}  // namespace

void CreateTkCommand(Tcl_Interp* interp, const char* name, TkCommandBody body) {
    Tcl_CreateObjCommand(interp, name, RunCommand, new Command{std::move(body)}, DeleteCommand);
}

bool DeleteTkCommand(Tcl_Interp* interp, const char* name) { return Tcl_DeleteCommand(interp, name) == 0; }
