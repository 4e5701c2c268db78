/*
 * Finds a script's folder from its record while the document access has no owner, and by a call
 * into Python while it has one.
 */
#include <Python.h>

#include "scripting/current_ripscript.h"

#include "platform/folders.h"
#include "scripting/ripscript_list.h"
#include "scripting/script_run_state.h"
#include "scripting/script_runtime.h"
#include "scripting/script_text.h"
#include "shell/script_lock.h"

namespace {

std::u16string FolderOfLastOwner() {
    const SBRipScript* record = FindRipScriptById(LastDocumentAccessOwner);
    // The last owner can also be the interface, or a script whose record was freed since.
    if (record == nullptr) return u"";
    Text16 path[kPathCapacity];
    return std::u16string(Text16View(RipScriptsFolderPath(path, record->folderName)));
}

std::u16string FolderOfRunningCode() {
    PyObject* module = ScriptModuleObject();
    if (module == nullptr) return u"";
    ScriptLock lock;
    // Any error already pending belongs to the caller: keep it aside.
    PyObject *type, *value, *traceback;
    PyErr_Fetch(&type, &value, &traceback);
    PyObject* folder = PyObject_CallMethod(module, "_ripscript_folder", nullptr);
    std::u16string text = TextOfScriptString(folder);
    // The call returns null when it raises, which Py_XDECREF accepts; that error is dropped before
    // the caller's is put back.
    Py_XDECREF(folder);
    PyErr_Clear();
    PyErr_Restore(type, value, traceback);
    return text;
}

}  // namespace

std::u16string CurrentRipScriptFolder() {
    if (DocumentAccessOwner == kAccessOwnerNone) return FolderOfLastOwner();
    return FolderOfRunningCode();
}

std::u16string CurrentRipScriptFolderName() {
    const std::u16string folder = CurrentRipScriptFolder();
    const size_t slash = folder.rfind(u'/');
    // "/a/b" gives "b"; text without a slash, the empty one included, comes back whole.
    return slash == std::u16string::npos ? folder : folder.substr(slash + 1);
}
