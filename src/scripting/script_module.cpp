#include <Python.h>

#include "scripting/script_module.h"

#include "scripting/script_host.h"
#include "scripting/script_module_functions.h"
#include "scripting/script_placeholder_types.h"

namespace {

// The interpreter API version the module is built for.
constexpr int kModuleApiVersion = 1013;

PyModuleDef moduleDefinition = {
    PyModuleDef_HEAD_INIT, "sonabelle", nullptr, -1, nullptr, nullptr, nullptr, nullptr, nullptr,
};

std::array<ScriptTypeEntry, kScriptTypeCount> MakeTypeTable() {
    constexpr std::array<const char*, kScriptTypeCount - 1> kDocumentTypes{
        "Rip",        "Note",     "Iterator",   "Slice",       "NoteGroup",     "TimeRange",  "Bar",
        "IndexedRange", "BarRange", "View",     "Riplist",     "RipGroup",      "RipcutGroup", "Harmonic",
        "Layer",      "LayerSlice", "SliceRange", "HarmonicGroup", "LayerGroup", "LayerSliceGroup"};
    std::array<ScriptTypeEntry, kScriptTypeCount> table{};
    table[0] = {"Sonabelle", SonabelleScriptType()};
    for (size_t i = 0; i < kDocumentTypes.size(); ++i) {
        table[i + 1] = {kDocumentTypes[i], PlaceholderScriptType(kDocumentTypes[i])};
    }
    return table;
}

}  // namespace

const std::array<ScriptTypeEntry, kScriptTypeCount>& ScriptTypeTable() {
    static const std::array<ScriptTypeEntry, kScriptTypeCount> table = MakeTypeTable();
    return table;
}

void RegisterScriptModule() {
    static bool registered = false;
    if (registered) return;
    registered = true;
    FillSonabelleScriptType();
    FillPlaceholderScriptTypes();
    PyImport_AppendInittab("sonabelle", ScriptModuleInit);
}

PyObject* ScriptModuleInit() {
    for (const ScriptTypeEntry& entry : ScriptTypeTable()) {
        if (PyType_Ready(entry.type) < 0) return nullptr;
    }
    moduleDefinition.m_methods = ScriptModuleFunctions();
    PyObject* module = PyModule_Create2(&moduleDefinition, kModuleApiVersion);
    if (module == nullptr) return nullptr;
    for (const ScriptTypeEntry& entry : ScriptTypeTable()) {
        PyObject* type = reinterpret_cast<PyObject*>(entry.type);
        if (PyModule_AddObjectRef(module, entry.name, type) < 0) {
            Py_DECREF(module);
            return nullptr;
        }
    }
    return module;
}
