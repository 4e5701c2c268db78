#pragma once
// The built-in module `sonabelle` through which RipScripts see the program:
// its 21 types and its module-level functions.
//
// The types are kept in one table, a row per kind, which each type's unit
// fills when it sets its type up: code that must test or make an object of
// another kind goes through the row, so it works with whatever the row
// holds (the placeholder until the type is built, a stand-in in tests).

#include <cstddef>
#include <cstdint>

struct _object;
using PyObject = _object;
struct _typeobject;
using PyTypeObject = _typeobject;
struct ScriptIteratorList;

inline constexpr size_t kScriptTypeCount = 21;

// The kinds in the order the module readies and adds their types.
enum class ScriptKind {
    Sonabelle,
    Rip,
    Note,
    Iterator,
    Slice,
    NoteGroup,
    TimeRange,
    Bar,
    IndexedRange,
    BarRange,
    View,
    Riplist,
    RipGroup,
    RipcutGroup,
    Harmonic,
    Layer,
    LayerSlice,
    SliceRange,
    HarmonicGroup,
    LayerGroup,
    LayerSliceGroup,
};

// One kind's row. Empty slots mean the kind has none.
struct ScriptKindRow {
    const char* name = nullptr;    // the name the module adds the type under
    PyTypeObject* type = nullptr;  // the type record
    // The kind's validity check: false, with the kind's not-found error
    // raised, when the object's item has gone.
    bool (*check)(PyObject* object) = nullptr;
    // Where the object's item lives: its track and its index there (a Rip:
    // its cached track, INT_MAX while not loaded, and index -1). Raises
    // nothing.
    void (*locate)(PyObject* object, int32_t* track, int32_t* index) = nullptr;
    // LayerSliceGroup only: the iterator list of the group and the slice
    // span it covers (false when it has none).
    ScriptIteratorList* (*iteratorList)(PyObject* object) = nullptr;
    bool (*span)(PyObject* object, int32_t* first, int32_t* last) = nullptr;
    // SliceRange only: the range's 48-byte harmonic mask (a set byte keeps
    // that harmonic index in the range's edits), writable.
    uint8_t* (*harmonicMask)(PyObject* object) = nullptr;
};

// The writable row of a kind.
ScriptKindRow& ScriptTypeRow(ScriptKind kind);

// True when the object is of the row's type (or a subtype).
bool IsScriptObjectOfKind(PyObject* object, ScriptKind kind);

// Sets up the type records and registers the built-in module "sonabelle"
// with ScriptModuleInit as its initialiser. Runs once per process (later
// calls return at once) and must run before the interpreter starts.
void RegisterScriptModule();

// The module's initialiser: readies the type of each row in order (the
// first failure fails the import), creates the module with the module-level
// functions and adds each type under its row's name. A new reference, or
// null with an error.
PyObject* ScriptModuleInit();
