// The fixture of the scripting tests that work on a document: the script
// runtime with the scripting hooks installed, on the undo fixture's RipList
// (tests/document/undo_fixture.h):
//   entry 0 "Song": loaded, the current track (five notes, four bars), with
//     one loaded RipCut "Cut";
//   entry 1 "Second": loaded, notes made from synthetic records whose frames,
//     harmonics and layers carry distinct values (levels, pitch curves, pan,
//     reference fundamental), a percussion note, instrument 0 in the track's
//     list, four bars;
//   entry 2 "Shelved": not loaded, its Rip file a copy of "Second".
// Every loaded Rip is saved with the real writer to the Rips folder, so
// that unloading and loading work.
//
// RipScripts are written into the runtime's RipScripts folder with their
// records (AddRipScript); RunAs runs Python inside a script's document
// access as a RipScript's code would run, with the module `document_calls`
// for edits through the landed document calls.
#pragma once

#include "script_test_runtime.h"

#include <string>
#include <vector>

#include "../document/undo_fixture.h"
#include "../support/synthetic_rip.h"
#include "document/rip_file.h"
#include "scripting/document_access.h"
#include "scripting/edit_guard.h"
#include "scripting/install_scripting_hooks.h"
#include "scripting/ripscript_list.h"
#include "scripting/ripscript_runs.h"
#include "scripting/script_error_report.h"
#include "scripting/script_run_state.h"
#include "scripting/script_runtime.h"
#include "scripting/ui_command_frame.h"
#include "scripting/script_window_keys.h"

namespace script_test {

// Python functions over the landed document calls, as the script types
// will make them.
namespace document_calls {

inline bool ParseKeyAndNote(PyObject* args, unsigned int* key, int* note) {
    *note = -1;
    return PyArg_ParseTuple(args, "I|i", key, note) != 0;
}

// edit(key, note): passes the edit guard and raises the note's pitch by a
// semitone.
inline PyObject* Edit(PyObject*, PyObject* args) {
    unsigned int key = 0;
    int note = -1;
    if (!ParseKeyAndNote(args, &key, &note) || !EnsureEditable(key, note, false, false)) return nullptr;
    const int32_t track = TrackOfRipKey(key);
    trackStore().records[track].noteArrays[0].notes[note].pitch += 1.0f;
    Py_RETURN_NONE;
}

// undo_begin(key): the guard with every note of the track, then the Rip's
// undo steps suspended for the current RipScript.
inline PyObject* UndoBegin(PyObject*, PyObject* args) {
    unsigned int key = 0;
    int note = -1;
    if (!ParseKeyAndNote(args, &key, &note) || !EnsureEditable(key, -1, false, true)) return nullptr;
    if (SBRipScript* script = CurrentRipScript()) script->undoDisables.push_back({key});
    Py_RETURN_NONE;
}

// nested(function): calls the function inside a nested access of the
// current RipScript.
inline PyObject* Nested(PyObject*, PyObject* function) {
    SBRipScript* script = CurrentRipScript();
    const int32_t id = script != nullptr ? static_cast<int32_t>(script->id) : -1;
    const DocumentAccessHold hold = BeginDocumentAccess(id, nullptr, false);
    PyObject* result = PyObject_CallNoArgs(function);
    EndDocumentAccess(id, hold, true, false);
    return result;
}

// move(key, note, start): passes the guard and moves the note to start.
inline PyObject* Move(PyObject*, PyObject* args) {
    unsigned int key = 0;
    int note = 0;
    double start = 0.0;
    if (!PyArg_ParseTuple(args, "Iid", &key, &note, &start) || !EnsureEditable(key, note, false, false)) return nullptr;
    NoteRecord& record = trackStore().records[TrackOfRipKey(key)].noteArrays[0].notes[note];
    record.end = static_cast<float>(start) + (record.end - record.start);
    record.start = static_cast<float>(start);
    Py_RETURN_NONE;
}

// starts(key): the start times of the Rip's notes in their order.
inline PyObject* Starts(PyObject*, PyObject* args) {
    unsigned int key = 0;
    if (!PyArg_ParseTuple(args, "I", &key)) return nullptr;
    const NoteArray& notes = trackStore().records[TrackOfRipKey(key)].noteArrays[0];
    PyObject* starts = PyList_New(0);
    for (int32_t i = 0; i < notes.count; ++i) {
        PyObject* start = PyFloat_FromDouble(notes.notes[i].start);
        PyList_Append(starts, start);
        Py_DECREF(start);
    }
    return starts;
}

// report(message): a RuntimeError reported for the current RipScript.
inline PyObject* Report(PyObject*, PyObject* args) {
    const char* message = nullptr;
    if (!PyArg_ParseTuple(args, "s", &message)) return nullptr;
    const SBRipScript* script = CurrentRipScript();
    PyErr_SetString(PyExc_RuntimeError, message);
    ReportScriptError(script != nullptr ? script->folderName : nullptr, 0);
    Py_RETURN_NONE;
}

// state(): the run state of the current RipScript, -1 for none.
inline PyObject* State(PyObject*, PyObject*) {
    const SBRipScript* script = CurrentRipScript();
    return PyLong_FromLong(script != nullptr ? static_cast<long>(script->state) : -1L);
}

// queue(folder): queues the RipScript of the folder name.
inline PyObject* Queue(PyObject*, PyObject* args) {
    const char* folder = nullptr;
    if (!PyArg_ParseTuple(args, "s", &folder)) return nullptr;
    return PyBool_FromLong(QueueRipScript(Utf8ToU16(folder).c_str()) ? 1 : 0);
}

// stop(id): stops the RipScript of the id, as a script's own callback may
// end another script's run.
inline PyObject* Stop(PyObject*, PyObject* id) {
    StopRipScript(static_cast<int32_t>(PyLong_AsLong(id)));
    Py_RETURN_NONE;
}

inline PyMethodDef functions[] = {
    {"edit", Edit, METH_VARARGS, nullptr},
    {"undo_begin", UndoBegin, METH_VARARGS, nullptr},
    {"nested", Nested, METH_O, nullptr},
    {"move", Move, METH_VARARGS, nullptr},
    {"starts", Starts, METH_VARARGS, nullptr},
    {"report", Report, METH_VARARGS, nullptr},
    {"state", State, METH_NOARGS, nullptr},
    {"queue", Queue, METH_VARARGS, nullptr},
    {"stop", Stop, METH_O, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

inline PyModuleDef definition = {PyModuleDef_HEAD_INIT, "document_calls", nullptr, -1, functions,
                                 nullptr, nullptr, nullptr, nullptr};

// The module, made once and put into sys.modules (a borrowed reference).
inline PyObject* Module() {
    static PyObject* module = nullptr;
    if (module == nullptr) {
        ScriptLock lock;
        module = PyModule_Create(&definition);
        PyDict_SetItemString(PyImport_GetModuleDict(), "document_calls", module);
    }
    return module;
}

}  // namespace document_calls

class ScriptDocumentTest : public UndoTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(EnsureRuntime());
        UndoTest::SetUp();
        // The RipScripts folder stays the one the runtime imports from.
        setenv("XDG_DOCUMENTS_DIR", (Home() / "documents").c_str(), 1);
        InitBaseFolders();
        std::filesystem::create_directories(RipsFolder());
        InstallScriptingHooks();
        document_calls::Module();

        song_ = track_;
        cut_ = AddLoadedRipCut(0, "Cut");
        AppendEntry("Second");
        second_ = LoadIntoNewTrack(1);
        FillSecondTrack(second_);
        ASSERT_TRUE(SaveRip(0, song_, "Song"));
        ASSERT_TRUE(SaveRip(1, second_, "Second"));
        const std::string shelved = (RipsFolder() / "Shelved.rip").string();
        std::filesystem::copy_file(RipsFolder() / "Second.rip", shelved, std::filesystem::copy_options::overwrite_existing);
        AppendEntry("Shelved", shelved);
    }

    void TearDown() override {
        FreeRipScriptRecords();
        DocumentAccessOwner = kAccessOwnerNone;
        LastDocumentAccessOwner = kAccessOwnerNone;
        ViewControlOwner = -1;
        QueuedViewKeys = {};
        ScriptErrorReported = false;
        EXPECT_EQ(DocumentAccessDepth, 0) << "every access was ended";
        DocumentAccessDepth = 0;
        UndoTest::TearDown();
        InitBaseFolders();  // the runtime's folders again
        std::filesystem::remove_all(RipsFolder());
    }

    // Notes with distinct values: levels, pitch curves and pan per frame,
    // several harmonics and layers, a percussion note and instrument 0,
    // which the track lists.
    static void FillSecondTrack(int32_t t) {
        SetSyntheticTiming(t, 44100, 1024);
        TrackRecord& track = trackStore().records[t];
        track.frameCount = 640;
        track.waveFormat = {1, 1, 44100, 88200, 2, 16, 0, 0};
        track.barCount = 4;
        for (int32_t i = 0; i < 4; ++i) track.barEnds[i] = 2.0f * static_cast<float>(i + 1);
        track.instruments[track.instrumentCount++] = {0, 0, 0, {}, 6, 0};
        for (int32_t n = 0; n < 3; ++n) {
            std::vector<float> pitch, level;
            std::vector<int16_t> pan;
            for (int32_t f = 0; f < 8; ++f) {
                pitch.push_back(220.0f + 10.0f * n + f);
                level.push_back(500.0f + 100.0f * n + 7.0f * f);
                pan.push_back(static_cast<int16_t>(-3000 + 1000 * n + 100 * f));
            }
            const float start = 0.5f * static_cast<float>(n);
            ASSERT_GE(AddSyntheticNote(t, SyntheticNote{}
                                              .Times(start, start + 0.4f)
                                              .Pitch(pitch)
                                              .Levels(level)
                                              .Pan(pan)
                                              .Harmonics(3)
                                              .Layers(2)
                                              .Instrument(0)),
                      0);
            trackStore().records[t].noteArrays[0].notes[n].analysis->referenceFundamental[0] = 200.0f + n;
        }
        ASSERT_GE(AddSyntheticNote(t, SyntheticNote{}.Times(2.0f, 2.2f).Pitch(std::vector<float>(4, 90.0f)).Percussion()),
                  0);
    }

    // Saves the track's Rip to the Rips folder as the entry's file.
    static bool SaveRip(int32_t entry, int32_t track, const std::string& name) {
        const std::string path = (RipsFolder() / (name + ".rip")).string();
        Text16 text[kPathCapacity];
        Text16FromUtf8(text, kPathCapacity, path);
        if (!SaveRipFile(text, true, false, false, track, false)) return false;
        Text16FromUtf8(ripList().entries[static_cast<size_t>(entry)].path, kRipPathCapacity, path);
        return true;
    }

    // A RipScript folder with its run file, and its record.
    static SBRipScript* AddRipScript(const std::string& folder, const std::string& code) {
        WriteFile(RipScriptsFolder() / folder / "run.py", code);
        Text16 name[kRipScriptFolderNameCapacity];
        Text16FromUtf8(name, kRipScriptFolderNameCapacity, folder);
        return AppendRipScript(NewRipScriptRecord(name));
    }

    // Runs Python inside the script's own document access (released with
    // the view's refresh, as a run's is; without a script, an access of the
    // interface's); the repr of `result` or the error as RunPython answers.
    // The names `sonabelle`, `host` and `calls` (the document calls) are
    // defined.
    static std::string RunAs(const SBRipScript* script, const std::string& code) {
        const int32_t id = script != nullptr ? static_cast<int32_t>(script->id) : -1;
        const DocumentAccessHold hold = BeginDocumentAccess(id, nullptr, true);
        const std::string answer = EvaluatePython(
            code, {{"sonabelle", ScriptModuleObject()}, {"host", ScriptHostObject()}, {"calls", document_calls::Module()}});
        EndDocumentAccess(id, hold, true, id < 0);
        return answer;
    }

    // The object that Python code names `made`, a new reference.
    static PyObject* Made(const std::string& code) {
        ScriptLock lock;
        PyObject* globals = PyDict_New();
        PyDict_SetItemString(globals, "__builtins__", PyEval_GetBuiltins());
        PyObject* ran = PyRun_String(code.c_str(), Py_file_input, globals, globals);
        if (ran == nullptr) PyErr_Print();
        Py_XDECREF(ran);
        PyObject* made = Py_XNewRef(PyDict_GetItemString(globals, "made"));
        Py_DECREF(globals);
        return made;
    }

    // The steps of a track's undo history.
    static int32_t UndoSteps(int32_t t) {
        const UndoRing* ring = FindTrackUndoRing(t);
        return ring != nullptr ? ring->stepCount : 0;
    }

    int32_t song_ = -1;
    int32_t cut_ = -1;
    int32_t second_ = -1;
};

}  // namespace script_test
