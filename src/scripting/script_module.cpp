/*
 * Sets up the built-in Python module and the table that links each ScriptKind to its name and type
 * object. RegisterScriptModule fills the types and hands the interpreter ScriptModuleInit, which
 * runs at the first import, readies the types and publishes them under their names. Registration
 * must come before the interpreter starts, because the list of built-in modules is fixed from then
 * on.
 */
#include <Python.h>

#include "scripting/script_module.h"

#include <array>

#include "scripting/script_bar.h"
#include "scripting/script_bar_range.h"
#include "scripting/script_harmonics.h"
#include "scripting/script_host.h"
#include "scripting/script_indexed_range.h"
#include "scripting/script_iterator.h"
#include "scripting/script_module_functions.h"
#include "scripting/script_note.h"
#include "scripting/script_note_group.h"
#include "scripting/script_placeholder_types.h"
#include "scripting/script_rip.h"
#include "scripting/script_rip_groups.h"
#include "scripting/script_time_range.h"
#include "scripting/script_riplist.h"
#include "scripting/script_view.h"
#include "scripting/script_slice.h"
#include "scripting/script_slice_range.h"

namespace {

// The interpreter API version the module is built for.
constexpr int kModuleApiVersion = 1013;

// The size of -1 tells Python that the module keeps its state in globals and can't be set up
// separately for each sub-interpreter.
PyModuleDef moduleDefinition = {
    PyModuleDef_HEAD_INIT, "sonabelle", nullptr, -1, nullptr, nullptr, nullptr, nullptr, nullptr,
};

std::array<ScriptKindRow, kScriptTypeCount> MakeRows() {
    // The order must match the values of ScriptKind, since ScriptTypeRow uses the kind as the
    // index. A name out of place would publish a type under another's name.
    constexpr std::array<const char*, kScriptTypeCount> kNames{
        "Sonabelle",  "Rip",        "Note",        "Iterator",    "Slice",         "NoteGroup",  "TimeRange",
        "Bar",        "IndexedRange", "BarRange",  "View",        "Riplist",       "RipGroup",   "RipcutGroup",
        "Harmonic",   "Layer",      "LayerSlice",  "SliceRange",  "HarmonicGroup", "LayerGroup", "LayerSliceGroup"};
    std::array<ScriptKindRow, kScriptTypeCount> rows{};
    for (size_t i = 0; i < kNames.size(); ++i) {
        rows[i].name = kNames[i];
        rows[i].type = PlaceholderScriptType(kNames[i]);
    }
    return rows;
}

std::array<ScriptKindRow, kScriptTypeCount>& Rows() {
    // Built at the first call, so it doesn't depend on the order in which static objects are set
    // up.
    static std::array<ScriptKindRow, kScriptTypeCount> rows = MakeRows();
    return rows;
}

}  // namespace

ScriptKindRow& ScriptTypeRow(ScriptKind kind) { return Rows()[static_cast<size_t>(kind)]; }

bool IsScriptObjectOfKind(PyObject* object, ScriptKind kind) {
    PyTypeObject* type = ScriptTypeRow(kind).type;
    // Instances of subclasses pass too; a null object answers false.
    return object != nullptr && type != nullptr && PyObject_TypeCheck(object, type);
}

void RegisterScriptModule() {
    static bool registered = false;
    // A second run would refill type objects already in use and list the module twice.
    if (registered) return;
    registered = true;
    FillPlaceholderScriptTypes();
    FillSonabelleScriptType();
    ScriptTypeRow(ScriptKind::Sonabelle).type = SonabelleScriptType();
    FillRipScriptType();
    InitNoteType();
    InitNoteGroupType();
    InitTimeRangeType();
    InitBarType();
    FillRiplistScriptType();
    FillRipGroupScriptTypes();
    FillViewScriptType();
    InitIteratorType();
    InitIndexedRangeType();
    InitSliceRangeType();
    InitSliceType();
    InitBarRangeType();
    InitHarmonicType();
    InitLayerType();
    InitLayerSliceType();
    PyImport_AppendInittab("sonabelle", ScriptModuleInit);
}

PyObject* ScriptModuleInit() {
    for (const ScriptKindRow& row : Rows()) {
        // Readied before the module exists, so a failure here has nothing to release.
        if (PyType_Ready(row.type) < 0) return nullptr;
    }
    moduleDefinition.m_methods = ScriptModuleFunctions();
    PyObject* module = PyModule_Create2(&moduleDefinition, kModuleApiVersion);
    if (module == nullptr) return nullptr;
    for (const ScriptKindRow& row : Rows()) {
        // Adds a reference of its own and leaves the table's alone, so a failure has only the
        // module to drop.
        if (PyModule_AddObjectRef(module, row.name, reinterpret_cast<PyObject*>(row.type)) < 0) {
            Py_DECREF(module);
            return nullptr;
        }
    }
    return module;
}
