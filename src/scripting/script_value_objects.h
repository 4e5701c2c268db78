#pragma once
// The live value objects (Pitch, Volume, Panning) that the note-level
// script types hand out for their `pitch`, `formant_pitch`, `volume` and
// `panning` attributes. The companion code makes them; they read their
// owner back through its `_internal_` methods and write by assigning
// themselves to its attribute. An owner caches one object per attribute
// and gives it up (its `_owner` set back to None) when it replaces or drops
// it, unless another owner has taken it over meanwhile.
//
// Main thread, with the interpreter lock held.

#include <Python.h>

#include <initializer_list>

enum class ValueKind { Pitch, FormantPitch, Volume, Panning };

// An owner's four cached value objects (owned references, or null), kept
// inside the owner's object memory.
struct ValueObjectCache {
    PyObject* pitch;
    PyObject* formantPitch;
    PyObject* volume;
    PyObject* panning;

    PyObject*& Of(ValueKind kind);
    // The garbage collector's visit and clearing.
    int Visit(visitproc visit, void* arg);
    void Clear();
    // Disowns and drops each in the order pitch, formant pitch, volume,
    // panning; false with the first error.
    bool Drop(PyObject* owner);
};

// The module `sonabelle`, borrowed; null with RuntimeError when it is not
// loaded.
PyObject* ScriptModuleOrError();

// The cached object of a resolved owner when it still answers for it, else
// a new one made and cached. A new reference, or null with an error.
PyObject* GetValueObject(PyObject* owner, PyObject*& cached, ValueKind kind);

// After a value was applied: the assigned object becomes the cached one.
// 0, or -1 with an error.
int CacheAssignedValue(PyObject* owner, PyObject*& cached, ValueKind kind, PyObject* value);

// Gives the object's `_owner` back to None when it is still this owner's.
bool DisownValueObject(PyObject* value, PyObject* owner);

// Disowns and drops each cached object in the order given. Every one is
// dropped; false with the first error.
bool DropValueObjects(PyObject* owner, std::initializer_list<PyObject**> cached);

// Whether the value is an instance of the module's class; otherwise
// TypeError "A <ownerType>'s <name> must be set to a <typeText> object".
bool IsValueOfClass(PyObject* value, const char* ownerType, const char* name, const char* className,
                    const char* typeText);

// A number attribute of a value object; false with its error, or with the
// finite-number error under the attribute's name.
bool ReadValueNumber(PyObject* value, const char* name, double* number);

// The angle of a Panning object, which must lie in -45..45 with a distance
// of 1 (TypeErrors otherwise).
bool ReadPanningAngle(PyObject* value, double* angle);
