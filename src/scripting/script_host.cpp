#include <Python.h>

#include "scripting/script_host.h"

#include "scripting/script_attributes.h"

namespace {

constexpr const char* kAttributeWord = "sonabelle";

struct SonabelleScriptObject {
    PyObject_HEAD
    SonabelleScriptFields fields;
};

PyTypeObject sonabelleScriptType;

SonabelleScriptFields& FieldsOf(PyObject* self) { return reinterpret_cast<SonabelleScriptObject*>(self)->fields; }

PyObject* NewHost(PyTypeObject* type, PyObject*, PyObject*) {
    PyObject* self = type->tp_alloc(type, 0);  // clears the three fields
    if (self == nullptr) {
        PyErr_SetString(PyExc_MemoryError, "Failed to allocate a Sonabelle object");
    }
    return self;
}

int InitHost(PyObject* self, PyObject*, PyObject*) {
    SonabelleScriptFields& fields = FieldsOf(self);
    if (fields.ripWrappers != nullptr) {
        PyErr_SetString(PyExc_TypeError, "Calling __init__() manually on Sonabelle is not supported");
        return -1;
    }
    fields.attributes = PyDict_New();
    if (fields.attributes == nullptr) return -1;
    fields.ripWrappers = new std::map<uint32_t, PyObject*>;
    return 0;
}

int TraverseHost(PyObject* self, visitproc visit, void* arg) {
    SonabelleScriptFields& fields = FieldsOf(self);
    Py_VISIT(fields.riplist);
    Py_VISIT(fields.attributes);
    return 0;
}

int ClearHost(PyObject* self) {
    SonabelleScriptFields& fields = FieldsOf(self);
    Py_CLEAR(fields.riplist);
    Py_CLEAR(fields.attributes);
    return 0;
}

void DeallocHost(PyObject* self) {
    PyObject_GC_UnTrack(self);
    SonabelleScriptFields& fields = FieldsOf(self);
    if (fields.ripWrappers != nullptr) {
        for (auto& [key, weakReference] : *fields.ripWrappers) Py_XDECREF(weakReference);
        delete fields.ripWrappers;
        fields.ripWrappers = nullptr;
    }
    ClearHost(self);
    Py_TYPE(self)->tp_free(self);
}

PyObject* GetHostAttribute(PyObject* self, PyObject* name) {
    return ScriptGetAttr(self, name, FieldsOf(self).attributes, kAttributeWord);
}

int SetHostAttribute(PyObject* self, PyObject* name, PyObject* value) {
    return ScriptSetAttr(self, name, value, FieldsOf(self).attributes, kAttributeWord);
}

}  // namespace

PyTypeObject* SonabelleScriptType() { return &sonabelleScriptType; }

void FillSonabelleScriptType() {
    PyTypeObject& type = sonabelleScriptType;
    type = PyTypeObject{};
    Py_SET_REFCNT(reinterpret_cast<PyObject*>(&type), 1);
    type.tp_name = "sonabelle.Sonabelle";
    type.tp_basicsize = sizeof(SonabelleScriptObject);
    type.tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC;
    type.tp_new = NewHost;
    type.tp_init = InitHost;
    type.tp_dealloc = DeallocHost;
    type.tp_traverse = TraverseHost;
    type.tp_clear = ClearHost;
    type.tp_getattro = GetHostAttribute;
    type.tp_setattro = SetHostAttribute;
}
