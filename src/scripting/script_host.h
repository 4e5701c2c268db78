#pragma once
// The host type `sonabelle.Sonabelle`: its one instance is the attribute
// `sonabelle` of every RipScript module, through which scripts reach the
// program. Scripts may store attributes of their own on it.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

struct _object;
using PyObject = _object;
struct _typeobject;
using PyTypeObject = _typeobject;

// The record of the host object, after the interpreter's object head.
struct SonabelleScriptFields {
    PyObject* riplist;                          // owned: the cached sonabelle.Riplist, or null
    std::map<uint32_t, PyObject*>* ripWrappers; // Rip key -> owned weak reference to its live sonabelle.Rip
    PyObject* attributes;                       // owned dictionary of the user's attributes
};

// The type record; filled by FillSonabelleScriptType before the module is
// first imported. Not subclassable.
PyTypeObject* SonabelleScriptType();
void FillSonabelleScriptType();

// The fields of a host object, or null for anything else (null included).
// A host whose initialisation never ran has no `ripWrappers` map.
SonabelleScriptFields* HostFields(PyObject* host);

// The address of the RipScript store page of a script: the maker's site,
// "/ripscripts/" and "?ripscript_id=<id>".
std::u16string RipScriptStoreAddress(std::u16string_view site, uint32_t ripscriptId);
