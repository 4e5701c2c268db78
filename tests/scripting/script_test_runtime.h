#pragma once
// The one interpreter of a scripting test process. It starts on first use
// (not when the process starts, so that a death test's child can start its
// own with other folders) from a temporary home: a resources folder holding
// a copy of the companion code, and a documents folder whose RipScripts
// folder the tests write scripts into. A GoogleTest environment stops it at
// the end of the process.
//
// Python code runs through RunPython with the interpreter lock taken; the
// names `sonabelle` and `host` are predefined.

#include <Python.h>

#include <gtest/gtest.h>

#include "../support/python_eval.h"
#include "../support/recorded_editor_calls.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/alerts.h"
#include "platform/folders.h"
#include "scripting/install_scripting_hooks.h"
#include "scripting/script_runtime.h"
#include "scripting/scripteditor_hooks.h"
#include "shell/script_lock.h"

#include "../support/leak_suppressions.h"

namespace script_test {

namespace fs = std::filesystem;

// A fresh temporary home with the environment pointed at it. The
// completion engine's links are left out unless asked for: loading it takes
// a second that only the completion tests need.
inline fs::path MakeTemporaryHome(bool withCompanionCode, bool withCompletion = false) {
    std::string pattern = (fs::temp_directory_path() / "sonabelle-scripting-XXXXXX").string();
    const fs::path home = mkdtemp(pattern.data());
    const fs::path sources = fs::path(SONABELLE_SOURCE_DIR) / "resources";
    fs::create_directories(home / "resources" / "python");
    if (withCompanionCode) {
        fs::copy_file(sources / "python" / "sonabelle_additions.py",
                      home / "resources" / "python" / "sonabelle_additions.py");
    }
    if (withCompletion) fs::copy(sources / "completion", home / "resources" / "completion", fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    fs::create_directories(home / "documents" / "Sonabelle" / "RipScripts");
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    setenv("XDG_DOCUMENTS_DIR", (home / "documents").c_str(), 1);
    setenv("SONABELLE_RESOURCES", (home / "resources").c_str(), 1);
    InitBaseFolders();
    return home;
}

inline fs::path& Home() {
    static fs::path home;
    return home;
}

inline fs::path RipScriptsFolder() { return Home() / "documents" / "Sonabelle" / "RipScripts"; }

inline void WriteFile(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

struct StartRecord {
    bool attempted = false;
    bool started = false;
};

inline StartRecord& Start() {
    static StartRecord record;
    return record;
}

// Starts the runtime once per process; true when it is running. The
// environment variables that would leak into an interpreter that is not
// isolated are set to places the tests check are not used.
inline bool EnsureRuntime() {
    StartRecord& record = Start();
    if (!record.attempted) {
        record.attempted = true;
        Home() = MakeTemporaryHome(true);
        // The interpreter must ignore these and the customisation module.
        setenv("PYTHONPATH", (Home() / "leaked-path").c_str(), 1);
        setenv("PYTHONHOME", (Home() / "leaked-home").c_str(), 1);
        WriteFile(RipScriptsFolder() / "sitecustomize.py",
                  "open(" + std::string("'") + (Home() / "sitecustomize-ran").string() + "', 'w').close()\n");
        InstallScriptingHooks();
        record.started = StartScriptRuntime();
    }
    return record.started;
}

// Starts the runtime once per process with the completion engine and the
// shipped reference table beside the companion code; true when it runs. A
// test that needs completion calls it before anything starts the runtime.
inline bool EnsureRuntimeWithCompletion() {
    StartRecord& record = Start();
    if (!record.attempted) {
        record.attempted = true;
        Home() = MakeTemporaryHome(true, true);
        fs::copy_file(fs::path(SONABELLE_SOURCE_DIR) / "resources" / "RipScript Reference.csv",
                      Home() / "resources" / "RipScript Reference.csv");
        InstallScriptingHooks();
        record.started = StartScriptRuntime();
    }
    return record.started;
}

class RuntimeEnvironment : public ::testing::Environment {
public:
    void TearDown() override {
        if (Start().started) {
            EXPECT_TRUE(StopScriptRuntime());
        }
        if (!Home().empty()) fs::remove_all(Home());
    }
};

inline const bool kEnvironmentAdded = (::testing::AddGlobalTestEnvironment(new RuntimeEnvironment), true);

// The result of running Python code: the repr of the value of `result`
// when the code sets it, or the error as "TypeName: message".
inline std::string RunPython(const std::string& code) {
    ScriptLock lock;
    return EvaluatePython(code, {{"sonabelle", ScriptModuleObject()}, {"host", ScriptHostObject()}});
}

// Records the alerts shown while it lives.
class RecordedAlerts {
public:
    RecordedAlerts() { InstallAlertBackend(&backend_); }
    ~RecordedAlerts() { InstallAlertBackend(nullptr); }
    const std::vector<AlertRequest>& Requests() const { return backend_.Requests(); }
    // The button index the next alert answers (the first once these are used up).
    void ScriptAnswer(int buttonIndex) { backend_.ScriptAnswer(buttonIndex); }
    int Bells() const { return backend_.Bells(); }

private:
    ScriptedAlertBackend backend_;
};

// The interpreter's pending error as "<type>: <message>", cleared.
inline std::string PendingErrorText() {
    PyObject* type = nullptr;
    PyObject* value = nullptr;
    PyObject* trace = nullptr;
    PyErr_Fetch(&type, &value, &trace);
    PyErr_NormalizeException(&type, &value, &trace);
    std::string text = type != nullptr ? reinterpret_cast<PyTypeObject*>(type)->tp_name : "none";
    if (PyObject* message = value != nullptr ? PyObject_Str(value) : nullptr) {
        text += std::string(": ") + PyUnicode_AsUTF8(message);
        Py_DECREF(message);
    }
    Py_XDECREF(type);
    Py_XDECREF(value);
    Py_XDECREF(trace);
    return text;
}

}  // namespace script_test
