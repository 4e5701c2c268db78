/*
 * Creates, caches and hands over the Python value objects behind the pitch, volume and panning
 * attributes. A cache slot holds a strong reference, while the object's _owner attribute says whom
 * it answers to; the two can disagree once another owner has taken the object, so _owner is
 * compared before a cached object is reused or disowned. The remaining helpers check and read
 * values that a script assigns.
 */
#include "scripting/script_value_objects.h"

#include "scripting/script_objects.h"
#include "scripting/script_runtime.h"

namespace {

constexpr double kWidestPanAngle = 45.0;

// The numbers are only starting arguments for the module's factory functions; the link to an owner
// is made separately by OwnValueObject.
PyObject* MakeValueObject(ValueKind kind) {
    PyObject* module = ScriptModuleOrError();
    if (module == nullptr) return nullptr;
    switch (kind) {
    case ValueKind::Pitch: return PyObject_CallMethod(module, "midi_number", "(d)", 0.0);
    case ValueKind::FormantPitch: return PyObject_CallMethod(module, "frequency", "(d)", 0.0);
    case ValueKind::Volume: return PyObject_CallMethod(module, "amplitude", "(d)", 0.0);
    case ValueKind::Panning: break;
    }
    return PyObject_CallMethod(module, "Panning", "(dd)", 0.0, 1.0);
}

// Volume and Panning take the owner as a plain attribute, while the two pitch kinds each have
// their own method, which tells the object which of the two attributes it serves.
bool OwnValueObject(PyObject* value, PyObject* owner, ValueKind kind) {
    if (kind == ValueKind::Volume || kind == ValueKind::Panning) return PyObject_SetAttrString(value, "_owner", owner) == 0;
    PyObject* done =
        PyObject_CallMethod(value, kind == ValueKind::Pitch ? "_add_owner" : "_add_formant_owner", "(O)", owner);
    Py_XDECREF(done);
    return done != nullptr;
}

// Whether the value object still answers for this owner: another object's
// setter may have taken it over since it was cached. -1 with an error.
int IsOwnedBy(PyObject* value, PyObject* owner) {
    PyObject* current = PyObject_GetAttrString(value, "_owner");
    if (current == nullptr) return -1;
    const int ours = current == owner ? 1 : 0;
    Py_DECREF(current);
    return ours;
}

}  // namespace

// Returns the slot itself and not a copy, so that GetValueObject and CacheAssignedValue can
// replace what it holds.
PyObject*& ValueObjectCache::Of(ValueKind kind) {
    switch (kind) {
    case ValueKind::Pitch: return pitch;
    case ValueKind::FormantPitch: return formantPitch;
    case ValueKind::Volume: return volume;
    case ValueKind::Panning: break;
    }
    return panning;
}

int ValueObjectCache::Visit(visitproc visit, void* arg) {
    Py_VISIT(pitch);
    Py_VISIT(formantPitch);
    Py_VISIT(volume);
    Py_VISIT(panning);
    return 0;
}

// Only drops the references and leaves each _owner as it is; Drop is the one that disowns as well.
void ValueObjectCache::Clear() {
    Py_CLEAR(pitch);
    Py_CLEAR(formantPitch);
    Py_CLEAR(volume);
    Py_CLEAR(panning);
}

bool ValueObjectCache::Drop(PyObject* owner) { return DropValueObjects(owner, {&pitch, &formantPitch, &volume, &panning}); }

PyObject* ScriptModuleOrError() {
    PyObject* module = ScriptModuleObject();
    if (module == nullptr) PyErr_SetString(PyExc_RuntimeError, "The sonabelle module is not loaded");
    return module;
}

PyObject* GetValueObject(PyObject* owner, PyObject*& cached, ValueKind kind) {
    if (cached != nullptr) {
        const int ours = IsOwnedBy(cached, owner);
        if (ours < 0) return nullptr;
        if (ours == 1) return Py_NewRef(cached);
    }
    PyObject* made = MakeValueObject(kind);
    if (made == nullptr) return nullptr;
    // The cache takes over the reference that the factory returned, so the caller gets an extra
    // one below. An object replaced here answers to someone else by now, and its _owner is left
    // alone.
    Py_XSETREF(cached, made);
    // An object whose owner step failed stays cached, as made.
    if (!OwnValueObject(made, owner, kind)) return nullptr;
    return Py_NewRef(made);
}

int CacheAssignedValue(PyObject* owner, PyObject*& cached, ValueKind kind, PyObject* value) {
    if (cached == value) return 0;
    // The old object is released before the slot changes; if that fails, the slot keeps it and the
    // new value is not taken.
    if (cached != nullptr && !DisownValueObject(cached, owner)) return -1;
    Py_XSETREF(cached, Py_NewRef(value));
    return OwnValueObject(value, owner, kind) ? 0 : -1;
}

bool DisownValueObject(PyObject* value, PyObject* owner) {
    const int ours = IsOwnedBy(value, owner);
    // Folds two outcomes together: 0, another owner's object, is a success with nothing to do, and
    // -1 is a failure with the error set.
    if (ours <= 0) return ours == 0;
    return PyObject_SetAttrString(value, "_owner", Py_None) == 0;
}

bool DropValueObjects(PyObject* owner, std::initializer_list<PyObject**> cached) {
    bool disowned = true;
    for (PyObject** slot : cached) {
        // After the first failure no further disowning is tried, so that error stays the one
        // reported, but each slot is still emptied.
        if (*slot != nullptr && disowned) disowned = DisownValueObject(*slot, owner);
        Py_CLEAR(*slot);
    }
    return disowned;
}

bool IsValueOfClass(PyObject* value, const char* ownerType, const char* name, const char* className,
                    const char* typeText) {
    PyObject* module = ScriptModuleOrError();
    PyObject* type = module != nullptr ? PyObject_GetAttrString(module, className) : nullptr;
    if (type == nullptr) return false;
    const int matches = PyObject_IsInstance(value, type);
    Py_DECREF(type);
    if (matches < 0) return false;
    if (matches == 0) {
        PyErr_Format(PyExc_TypeError, "A %s's %s must be set to a %s object", ownerType, name, typeText);
        return false;
    }
    return true;
}

bool ReadValueNumber(PyObject* value, const char* name, double* number) {
    PyObject* read = PyObject_GetAttrString(value, name);
    if (read == nullptr) return false;
    *number = PyFloat_AsDouble(read);
    Py_DECREF(read);
    // -1.0 is also a legitimate number, for instance an angle of -1, so only a pending error marks
    // a failed conversion.
    if (*number == -1.0 && PyErr_Occurred() != nullptr) return false;
    return CheckFiniteNumber(*number, name);
}

bool ReadPanningAngle(PyObject* value, double* angle) {
    double distance = 0.0;
    if (!ReadValueNumber(value, "angle", angle) || !ReadValueNumber(value, "distance", &distance)) return false;
    // Both ends are allowed: 45 passes and 45.5 does not. ReadValueNumber has already refused NaN,
    // which would slip through these two comparisons.
    if (*angle < -kWidestPanAngle || *angle > kWidestPanAngle) {
        PyErr_SetString(PyExc_TypeError, "Panning angle must currently be between -45 (left) and 45 degrees (right)");
        return false;
    }
    if (distance != 1.0) {
        PyErr_SetString(PyExc_TypeError, "Panning distance must currently be set to 1");
        return false;
    }
    return true;
}
