/*
 * Starts and stops the embedded Python interpreter and runs RipScripts in it. StartScriptRuntime
 * brings the interpreter up, takes the lock and then makes the module, the host object, tkinter
 * and the companion code ready in that order, giving up at the first that fails; StopScriptRuntime
 * takes them down again. RunRipScript works with the objects that a successful start leaves in the
 * static pointers here and does nothing while scriptModule is null. Failures go to the user, and
 * ScriptErrorReported, cleared at the start of each run, tells the caller about them.
 */
#include <Python.h>

#include "scripting/script_runtime.h"

#include <cstdio>

#include "platform/alerts.h"
#include "platform/folders.h"
#include "scripting/ripscript_list.h"
#include "scripting/ripscript_runs.h"
#include "scripting/script_autocomplete.h"
#include "scripting/script_error_report.h"
#include "scripting/script_host.h"
#include "scripting/script_module.h"
#include "scripting/script_module_names.h"
#include "scripting/script_text.h"
#include "shell/script_error_texts.h"
#include "shell/script_lock.h"
#include "shell/tk_host.h"

bool ScriptErrorReported = false;

namespace {

constexpr const char* kCompanionModule = "sonabelle_additions";

// Debian's interpreter, whatever other Python comes first on the PATH: the
// one whose library the program links and whose standard library it uses.
std::string InterpreterVersion() { return std::to_string(PY_MAJOR_VERSION) + "." + std::to_string(PY_MINOR_VERSION); }
std::string InterpreterExecutable() { return "/usr/bin/python" + InterpreterVersion(); }
std::string InterpreterLibrary() { return "/usr/lib/python" + InterpreterVersion(); }

// Filled during StartScriptRuntime and emptied together by ReleaseModuleObjects, so a failed start
// leaves none of the three behind.
PyObject* scriptModule = nullptr;             // owned
PyObject* scriptHost = nullptr;               // owned
PyObject* autoCompleteEnvironment = nullptr;  // owned
// The main thread's state while it does not hold the interpreter lock.
PyThreadState* mainThreadState = nullptr;

// Needs the interpreter lock. Py_CLEAR sets each pointer to null before it drops the reference, so
// code run by a destructor finds null here and not a dying object.
void ReleaseModuleObjects() {
    Py_CLEAR(scriptHost);
    Py_CLEAR(autoCompleteEnvironment);
    Py_CLEAR(scriptModule);
}

void ShowRuntimeMessage(const std::u16string& text) {
    ScriptErrorReported = true;
    ShowMessage(nullptr, text.c_str(), 0);
}

// A numbered start-up failure: the pending interpreter error when there is
// one, else the numbered message.
void ReportStartFailure(int number) {
    if (PyErr_Occurred()) {
        ReportScriptError(nullptr, 0);
    } else {
        ShowRuntimeMessage(InterpreterStartFailureText(number));
    }
}

// True when the pending error says that the module itself is missing (as
// opposed to an error inside it): the installation is incomplete.
bool PendingErrorIsMissingModule(const char* moduleName) {
    if (!PyErr_ExceptionMatches(PyExc_ModuleNotFoundError)) return false;
    PyObject *type, *value, *traceback;
    // Fetching takes the error out of the interpreter, so that the attribute read below runs with
    // none pending; PyErr_Restore puts it back for the caller, who may still report it.
    PyErr_Fetch(&type, &value, &traceback);
    PyErr_NormalizeException(&type, &value, &traceback);
    PyObject* name = value == nullptr ? nullptr : PyObject_GetAttrString(value, "name");
    const char* missing = name != nullptr && PyUnicode_Check(name) ? PyUnicode_AsUTF8(name) : nullptr;
    // Compared before `name` is released, because `missing` points into that string's own buffer.
    // When the companion itself fails to import some other module, the error carries that other
    // name and the answer is false.
    const bool itself = missing != nullptr && std::string(missing) == moduleName;
    Py_XDECREF(name);
    PyErr_Clear();
    PyErr_Restore(type, value, traceback);
    return itself;
}

// Py_DecodeLocale follows the UTF-8 mode, so this may run only after Py_PreInitialize. The list
// keeps its own copy of the text, hence the free; a path that cannot be decoded is left out.
void AppendSearchPath(PyConfig& config, const std::string& path) {
    wchar_t* wide = Py_DecodeLocale(path.c_str(), nullptr);
    if (wide == nullptr) return;
    PyWideStringList_Append(&config.module_search_paths, wide);
    PyMem_RawFree(wide);
}

void SetScriptSearchPath(PyConfig& config) {
    // With this flag set Python takes the list as it stands and works out no search path of its
    // own.
    config.module_search_paths_set = 1;
    for (const std::string& path : ScriptModuleSearchPath()) AppendSearchPath(config, path);
}

// Starts the interpreter in its isolated configuration, once per process,
// and gives the lock up; false after writing the reason to standard error.
bool StartInterpreter() {
    if (Py_IsInitialized()) return true;
    // UTF-8 mode: file names are UTF-8 whatever the locale says.
    PyPreConfig preConfig;
    PyPreConfig_InitIsolatedConfig(&preConfig);
    preConfig.utf8_mode = 1;
    PyStatus status = Py_PreInitialize(&preConfig);
    if (!PyStatus_Exception(status)) {
        PyConfig config;
        PyConfig_InitIsolatedConfig(&config);
        // Without the site module no site-packages folder joins the search path.
        config.site_import = 0;
        config.write_bytecode = 0;  // keeps the resources and RipScripts folders free of caches
        status = PyConfig_SetBytesString(&config, &config.executable, InterpreterExecutable().c_str());
        // A failed step keeps its status, which skips the later steps and is printed once below.
        // PyConfig_Clear runs either way, since the config may own memory by then.
        if (!PyStatus_Exception(status)) {
            SetScriptSearchPath(config);
            status = Py_InitializeFromConfig(&config);
        }
        PyConfig_Clear(&config);
    }
    if (PyStatus_Exception(status)) {
        std::fprintf(stderr, "Python: %s\n", status.err_msg != nullptr ? status.err_msg : "cannot start");
        return false;
    }
    // Initialising leaves the main thread holding the lock. This gives it up and keeps the thread
    // state, which StopScriptRuntime needs to take the lock back.
    mainThreadState = PyEval_SaveThread();
    return true;
}

bool ImportScriptModule() {
    scriptModule = PyImport_ImportModule("sonabelle");
    if (scriptModule != nullptr) return true;
    ReportStartFailure(1);
    return false;
}

bool MakeScriptHost() {
    PyObject* host = PyObject_CallMethod(scriptModule, "Sonabelle", nullptr);
    // A result of another type counts as a failure too: it is released and, with no Python error
    // pending, message 2 is shown.
    if (host != nullptr && PyObject_TypeCheck(host, SonabelleScriptType())) {
        scriptHost = host;
        return true;
    }
    Py_XDECREF(host);
    ReportStartFailure(2);
    return false;
}

bool InitialiseCompanionCode() {
    PyObject* companion = PyImport_ImportModule(kCompanionModule);
    if (companion == nullptr) {
        // Clearing the error lets ReportStartFailure show message 3; an error raised inside the
        // companion stays pending and is shown itself.
        if (PendingErrorIsMissingModule(kCompanionModule)) PyErr_Clear();
        ReportStartFailure(3);
        return false;
    }
    PyObject* result = PyObject_CallMethod(companion, "initialise", nullptr);
    Py_DECREF(companion);
    Py_XDECREF(result);
    // The result is already released and is only compared with null here: any returned value means
    // success.
    if (result != nullptr) return true;
    ReportScriptError(nullptr, 0);
    return false;
}

// Completion is optional: when the companion cannot make its environment,
// the reason goes to standard error and completion answers nothing.
void PrepareAutoCompletion() {
    autoCompleteEnvironment = PyObject_CallMethod(scriptModule, "_create_jedi_environment", nullptr);
    // PyErr_Print also clears the error, so the calls that follow start with none pending.
    if (autoCompleteEnvironment == nullptr) PyErr_Print();
    int32_t typedLength = 0;
    const char* details = nullptr;
    ScriptAutoComplete("impor", 1, 5, &typedLength, &details);
}

void ShowFailedToLoad(const Text16* folderName) {
    ShowRuntimeMessage(u"RipScript '" + std::u16string(Text16View(folderName)) +
                       u"' failed to load.\n\nPlease check the code and for any non-standard symbols in the filename.");
    MarkRipScriptFailed(folderName);
}

// Calls a companion function of the module `sonabelle` with the module;
// false with the error pending when it failed.
bool CallCompanion(const char* function, PyObject* module) {
    PyObject* result = PyObject_CallMethod(scriptModule, function, "(O)", module);
    Py_XDECREF(result);
    return result != nullptr;
}

// The RipScript's module, loaded afresh: a module of an earlier run is
// wiped and reloaded. A new reference, or null (reported).
PyObject* LoadRipScriptModule(const Text16* folderName, PyObject* moduleName) {
    // Null means either that the module is not loaded yet or that the lookup failed; the
    // PyErr_Occurred test below tells the two apart.
    PyObject* earlier = PyImport_GetModule(moduleName);
    PyObject* module = nullptr;
    if (earlier != nullptr) {
        UpdateRipScriptFileTime(RipScriptIdByFolder(folderName));
        // The wipe comes first because a reload runs the code in the module's existing dictionary,
        // where names since deleted from the script would live on.
        if (CallCompanion("_wipe_module", earlier)) module = PyImport_ReloadModule(earlier);
        Py_DECREF(earlier);
    } else if (!PyErr_Occurred()) {
        // PyImport_Import returns the module of the full dotted name, not the package in front of
        // the dot.
        module = PyImport_Import(moduleName);
        if (module == nullptr && !PyErr_Occurred()) {
            ShowFailedToLoad(folderName);
            return nullptr;
        }
    }
    // Py_CLEAR leaves the companion's error pending, so the one report below serves a failed wipe,
    // reload, import or insertion alike.
    if (module != nullptr && !CallCompanion("_insert_magic_into_module", module)) Py_CLEAR(module);
    if (module == nullptr) ReportScriptError(folderName, 0);
    return module;
}

}  // namespace

void RunRipScript(const Text16* folderName) {
    // Cleared before the early returns, so that the caller does not read the outcome of an earlier
    // run.
    ScriptErrorReported = false;
    if (scriptModule == nullptr || TkinterModule() == nullptr) return;
    if (!IsUsableScriptModuleName(folderName)) {
        ShowFailedToLoad(folderName);
        return;
    }
    ScriptLock lock;
    const std::string name = Text16ToUtf8(folderName) + "." + Text16ToUtf8(RipScriptRunFileStem());
    PyObject* moduleName = PyUnicode_FromString(name.c_str());
    if (moduleName == nullptr) {
        ReportStartFailure(5);
        return;
    }
    PyObject* module = LoadRipScriptModule(folderName, moduleName);
    Py_DECREF(moduleName);
    if (module == nullptr) return;
    // Makes the host a global of the module, after its top-level code has run and before
    // `ripscript` is called. The module takes its own reference; scriptHost stays owned here.
    if (PyObject_SetAttrString(module, "sonabelle", scriptHost) < 0) {
        if (PyErr_Occurred()) {
            ReportScriptError(folderName, 0);
        } else {
            ScriptErrorReported = true;
            MarkRipScriptFailed(folderName);
        }
        Py_DECREF(module);
        return;
    }
    PyObject* result = PyObject_CallMethod(module, "ripscript", nullptr);
    Py_DECREF(module);
    if (result != nullptr) {
        Py_DECREF(result);
    } else if (PyErr_Occurred()) {
        ReportScriptError(folderName, 0);
    } else {
        ReportScriptFailure(6, folderName, 0);
    }
}

PyObject* ScriptModuleObject() { return scriptModule; }
PyObject* ScriptHostObject() { return scriptHost; }
PyObject* AutoCompleteEnvironment() { return autoCompleteEnvironment; }

std::vector<std::string> ScriptModuleSearchPath() {
    // One buffer serves all three folder calls, because each result is turned into a std::string
    // before the next call.
    Text16 path[kPathCapacity];
    std::vector<std::string> paths;
    paths.push_back(Text16ToUtf8(ResourcePath(path, u"python")));
    paths.push_back(InterpreterLibrary() + "/lib-dynload");
    paths.push_back(InterpreterLibrary());
    paths.push_back(Text16ToUtf8(ResourcePath(path, u"completion")));
    paths.push_back(Text16ToUtf8(RipScriptsFolderPath(path, nullptr)));
    return paths;
}

bool StartScriptRuntime() {
    RegisterScriptModule();
    if (!StartInterpreter()) {
        ShowRuntimeMessage(InterpreterStartFailureText(1));
        return false;
    }
    ScriptLock lock;
    // A repeated start drops the objects of the earlier one first.
    ReleaseModuleObjects();
    bool ready = ImportScriptModule() && MakeScriptHost();
    if (ready && !ImportTkinter()) {
        if (PyErr_Occurred()) ReportScriptError(nullptr, 0);
        ready = false;
    }
    ready = ready && InitialiseCompanionCode();
    if (!ready) {
        ReleaseModuleObjects();
        return false;
    }
    PrepareAutoCompletion();
    // The error raised by AddScriptSearchPath is still pending, so it is shown in place of message
    // 4. The runtime counts as started all the same.
    if (!AddScriptSearchPath(u"")) ReportStartFailure(4);
    return true;
}

bool StopScriptRuntime() {
    if (!Py_IsInitialized()) return true;
    // Py_FinalizeEx must run with the lock held, here on the main thread's own state. The pointer
    // is then emptied, so that the state is not restored twice.
    if (mainThreadState != nullptr) PyEval_RestoreThread(mainThreadState);
    mainThreadState = nullptr;
    StopRipScripts();
    // The references go before finalising, since dropping them afterwards would touch an
    // interpreter that is gone.
    ReleaseModuleObjects();
    ReleaseTkinter();
    if (Py_FinalizeEx() < 0) {
        ShowRuntimeMessage(InterpreterStopFailureText());
        return false;
    }
    return true;
}

bool AddScriptSearchPath(const Text16* name) {
    Text16 folder[kPathCapacity];
    auto fail = [](int number) {
        PyErr_SetString(PyExc_RuntimeError, InterpreterStartFailureError(number).c_str());
        return false;
    };
    PyObject* path = ScriptStringOfText(Text16View(RipScriptsFolderPath(folder, name)));
    if (path == nullptr) return fail(6);
    PyObject* sys = PyImport_ImportModule("sys");
    // Each step gives null or -1 when the one before it failed, so the references are released in
    // one place for every outcome. Only then does the first failed step pick its number.
    PyObject* pathList = sys == nullptr ? nullptr : PyObject_GetAttrString(sys, "path");
    const int present = pathList == nullptr ? -1 : PySequence_Contains(pathList, path);
    const bool added = present == 1 || (present == 0 && PyList_Append(pathList, path) == 0);
    Py_XDECREF(pathList);
    Py_XDECREF(sys);
    Py_DECREF(path);
    if (sys == nullptr) return fail(7);
    if (pathList == nullptr) return fail(8);
    if (present < 0) return fail(9);
    return added;
}
