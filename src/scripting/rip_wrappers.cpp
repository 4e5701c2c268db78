/*
 * Looks up, makes and enters the script objects of Rips in a map reached through the host object's
 * fields. Creation tries the lookup first and enters what it makes through EnterRipWrapper. The
 * map owns its weak reference objects but not the Rips, so each path that erases or replaces an
 * entry must release the old weak reference.
 */
#include <Python.h>

#include "scripting/rip_wrappers.h"

#include <map>
#include <vector>

#include "scripting/script_host.h"
#include "scripting/script_module.h"
#include "scripting/script_runtime.h"

namespace {

using RipWrapperMap = std::map<uint32_t, PyObject*>;

RipWrapperMap* Wrappers() {
    SonabelleScriptFields* fields = HostFields(ScriptHostObject());
    return fields != nullptr ? fields->ripWrappers : nullptr;
}

}  // namespace

PyObject* RipWrapperFor(uint32_t key) {
    RipWrapperMap* wrappers = Wrappers();
    if (wrappers == nullptr) return nullptr;
    const auto entry = wrappers->find(key);
    if (entry == wrappers->end()) return nullptr;
    PyObject* rip = PyWeakref_GetObject(entry->second);
    // The weak reference yields a borrowed pointer, so the caller gets its own reference before
    // anything can drop the object.
    if (rip != nullptr && rip != Py_None) return Py_NewRef(rip);
    PyErr_Clear();
    PyObject* dead = entry->second;
    wrappers->erase(entry);
    Py_DECREF(dead);
    return nullptr;
}

PyObject* GetOrCreateRipWrapper(uint32_t key, int32_t track, double progress) {
    if (Wrappers() == nullptr) return nullptr;
    if (PyObject* live = RipWrapperFor(key)) return live;
    PyTypeObject* ripType = ScriptTypeRow(ScriptKind::Rip).type;
    PyObject* rip = PyObject_CallFunction(reinterpret_cast<PyObject*>(ripType), "Iid", key, track, progress);
    if (rip == nullptr) return nullptr;
    // The Rip's initialisation enters it already; entering it here as well
    // keeps the one-object promise whatever type the row holds.
    if (!EnterRipWrapper(key, rip)) Py_CLEAR(rip);
    return rip;
}

bool EnterRipWrapper(uint32_t key, PyObject* rip) {
    RipWrapperMap* wrappers = Wrappers();
    if (wrappers == nullptr) return true;
    // Without a callback, a dead entry stays in the map until a lookup removes it or a new object
    // replaces it. Entering the same Rip twice may yield the same weak reference again; the
    // release below then only balances the count.
    PyObject* weakReference = PyWeakref_NewRef(rip, nullptr);
    if (weakReference == nullptr) return false;
    auto [entry, added] = wrappers->try_emplace(key, weakReference);
    if (!added) {
        // The map owns the new reference before the old one goes: releasing
        // the old one may run Python.
        PyObject* earlier = entry->second;
        entry->second = weakReference;
        Py_DECREF(earlier);
    }
    return true;
}

void VisitLiveRipWrappers(const std::function<void(uint32_t key, PyObject* rip)>& visit) {
    std::vector<uint32_t> keys;
    if (RipWrapperMap* wrappers = Wrappers()) {
        for (const auto& entry : *wrappers) keys.push_back(entry.first);
    }
    for (const uint32_t key : keys) {
        PyObject* rip = RipWrapperFor(key);
        if (rip == nullptr) continue;
        visit(key, rip);
        Py_DECREF(rip);
    }
}
