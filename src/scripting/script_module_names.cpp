/*
 * Decides whether a folder name can be a package name without hiding another module. The taken
 * names are gathered once, from two lists in `sys`, two program folders and a few fixed names, and
 * later calls only look a name up.
 */
#include <Python.h>

#include "scripting/script_module_names.h"

#include <filesystem>
#include <set>
#include <string>

#include "platform/folders.h"
#include "scripting/script_runtime.h"
#include "shell/script_lock.h"

namespace {

// Modules that the interpreter looks for by itself.
constexpr const char* kCustomisationModules[] = {"sitecustomize", "usercustomize", "__main__"};

// A missing attribute leaves the iterator null, so the loop is not entered and the set stays as it
// was.
void AddNamesOf(PyObject* sys, const char* attribute, std::set<std::string>& names) {
    PyObject* collection = PyObject_GetAttrString(sys, attribute);
    PyObject* iterator = collection == nullptr ? nullptr : PyObject_GetIter(collection);
    while (PyObject* item = iterator == nullptr ? nullptr : PyIter_Next(iterator)) {
        if (const char* name = PyUnicode_AsUTF8(item)) names.insert(name);
        Py_DECREF(item);
    }
    Py_XDECREF(iterator);
    Py_XDECREF(collection);
    PyErr_Clear();
}

// The top-level module names that a folder of the module path provides:
// its modules and packages.
void AddFolderModuleNames(const std::filesystem::path& folder, std::set<std::string>& names) {
    // With an error code supplied, a folder that cannot be opened gives an empty loop instead of
    // an exception.
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const std::filesystem::path& path = entry.path();
        if (entry.is_directory(error)) {
            names.insert(path.filename().string());
        } else if (path.extension() == ".py" || path.extension() == ".so") {
            // "name.cpython-311-x86_64-linux-gnu.so" provides "name".
            const std::string file = path.filename().string();
            // Cut at the first dot: removing only the last extension would leave the platform tag
            // in the name.
            names.insert(file.substr(0, file.find('.')));
        }
    }
}

std::set<std::string> ReservedModuleNames() {
    std::set<std::string> names(std::begin(kCustomisationModules), std::end(kCustomisationModules));
    PyObject* sys = PyImport_ImportModule("sys");
    if (sys != nullptr) {
        AddNamesOf(sys, "stdlib_module_names", names);
        AddNamesOf(sys, "builtin_module_names", names);
        Py_DECREF(sys);
    }
    PyErr_Clear();
    // The companion code's folder and the completion engine's (jedi,
    // parso) come before the RipScripts folder on the module path.
    AddFolderModuleNames(ScriptModuleSearchPath().front(), names);
    Text16 completion[kPathCapacity];
    AddFolderModuleNames(Text16ToUtf8(ResourcePath(completion, u"completion")), names);
    return names;
}

}  // namespace

bool IsUsableScriptModuleName(const Text16* folderName) {
    const std::string name = Text16ToUtf8(folderName);
    // The interpreter is tested before the lock and the set: the set is built only once, so it
    // must not be built without a running `sys`.
    if (name.empty() || name.find('.') != std::string::npos || !Py_IsInitialized()) return false;
    ScriptLock lock;
    // Built under the lock by the first call that gets here and kept for the process.
    static const std::set<std::string> reserved = ReservedModuleNames();
    return reserved.count(name) == 0;
}
