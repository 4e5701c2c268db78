#pragma once
// An interpreter for the Tk host's tests, without the script runtime: the
// isolated configuration with Debian's standard library, and a stand-in
// for the module `sonabelle` with the two functions the Tk host calls,
// installed through the shell's hooks. Started on first use, finalised at
// the end of the process.

#include <Python.h>

#include <gtest/gtest.h>

#include "python_eval.h"

#include <string>
#include <vector>

#include "shell/script_lock.h"
#include "shell/scripting_hooks.h"
#include "view/scripting_hooks.h"

#include "leak_suppressions.h"

namespace tk_test {

struct Records {
    std::vector<std::string> callbackErrors;  // type names reported through the root
    std::vector<std::string> reportedErrors;  // type names reported through the hook
    int styleInitialisations = 0;
    std::vector<std::string> uiFrames;        // "begin" and "end" in order
};

inline Records& Recorded() {
    static Records records;
    return records;
}

inline PyObject*& StandInModule() {
    static PyObject* module = nullptr;
    return module;
}

inline PyObject* ReportCallbackException(PyObject*, PyObject* args) {
    PyObject* type = PyTuple_GetItem(args, 0);
    if (type == nullptr) return nullptr;
    Recorded().callbackErrors.push_back(reinterpret_cast<PyTypeObject*>(type)->tp_name);
    Py_RETURN_NONE;
}

inline PyObject* StyleInit(PyObject*, PyObject*) {
    ++Recorded().styleInitialisations;
    Py_RETURN_NONE;
}

inline PyMethodDef kStandInFunctions[] = {
    {"_report_callback_exception", ReportCallbackException, METH_VARARGS, nullptr},
    {"_ttk_style_init", StyleInit, METH_NOARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

inline PyThreadState*& MainThreadState() {
    static PyThreadState* state = nullptr;
    return state;
}

inline void InstallHooks() {
    ShellScriptingHooks& hooks = shellScriptingHooks();
    hooks.ScriptModule = [] { return StandInModule(); };
    hooks.ReportScriptError = [](const Text16*, int32_t) {
        PyObject *type, *value, *traceback;
        PyErr_Fetch(&type, &value, &traceback);
        Recorded().reportedErrors.push_back(type ? reinterpret_cast<PyTypeObject*>(type)->tp_name : "?");
        Py_XDECREF(type);
        Py_XDECREF(value);
        Py_XDECREF(traceback);
    };
    view::scriptingHooks().BeginUiCommand = [] { Recorded().uiFrames.push_back("begin"); };
    view::scriptingHooks().EndUiCommand = [] { Recorded().uiFrames.push_back("end"); };
}

// Starts the interpreter once and gives the lock up, as the runtime does.
inline void EnsureInterpreter() {
    if (Py_IsInitialized()) return;
    PyConfig config;
    PyConfig_InitIsolatedConfig(&config);
    config.site_import = 0;
    config.write_bytecode = 0;
    config.module_search_paths_set = 1;
    const std::wstring library = L"/usr/lib/python" + std::to_wstring(PY_MAJOR_VERSION) + L"." +
                                 std::to_wstring(PY_MINOR_VERSION);
    PyWideStringList_Append(&config.module_search_paths, (library + L"/lib-dynload").c_str());
    PyWideStringList_Append(&config.module_search_paths, library.c_str());
    const PyStatus status = Py_InitializeFromConfig(&config);
    PyConfig_Clear(&config);
    ASSERT_FALSE(PyStatus_Exception(status));
    PyObject* module = PyModule_New("sonabelle");
    ASSERT_NE(module, nullptr);
    ASSERT_EQ(PyModule_AddFunctions(module, kStandInFunctions), 0);
    StandInModule() = module;
    InstallHooks();
    MainThreadState() = PyEval_SaveThread();
}

class InterpreterEnvironment : public ::testing::Environment {
public:
    void TearDown() override {
        if (MainThreadState() == nullptr) return;
        PyEval_RestoreThread(MainThreadState());
        Py_CLEAR(StandInModule());
        EXPECT_EQ(Py_FinalizeEx(), 0);
    }
};

inline const bool kEnvironmentAdded = (::testing::AddGlobalTestEnvironment(new InterpreterEnvironment), true);

// Runs Python code with the root as `root`; answers the repr of `result`
// or "TypeName: message" for an error.
inline std::string RunPython(const std::string& code, PyObject* root) {
    ScriptLock lock;
    return EvaluatePython(code, {{"root", root}});
}

}  // namespace tk_test
