/*
 * Holds static type records that carry only a name, a size and default flags. A record is filled
 * in place, so the pointer that the lookup by short name gives out stays the same before and after
 * filling.
 */
#include <Python.h>

#include "scripting/script_placeholder_types.h"

#include <array>
#include <cstring>

namespace {

struct Placeholder {
    const char* name;
    const char* fullName;
    PyTypeObject record;
};

std::array<Placeholder, 3> placeholders{{
    {"HarmonicGroup", "sonabelle.HarmonicGroup", {}},
    {"LayerGroup", "sonabelle.LayerGroup", {}},
    {"LayerSliceGroup", "sonabelle.LayerSliceGroup", {}},
}};

}  // namespace

PyTypeObject* PlaceholderScriptType(const char* name) {
    for (Placeholder& placeholder : placeholders) {
        if (std::strcmp(placeholder.name, name) == 0) return &placeholder.record;
    }
    return nullptr;
}

void FillPlaceholderScriptTypes() {
    for (Placeholder& placeholder : placeholders) {
        PyTypeObject& record = placeholder.record;
        record = PyTypeObject{};
        // The assignment above has wiped the count to zero; a static type object must start with a
        // reference.
        Py_SET_REFCNT(reinterpret_cast<PyObject*>(&record), 1);
        record.tp_name = placeholder.fullName;
        record.tp_basicsize = sizeof(PyObject);
        record.tp_flags = Py_TPFLAGS_DEFAULT;
    }
}
