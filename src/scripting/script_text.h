#pragma once
// Text between the interpreter's strings and the program's UTF-16 text.

#include <string>
#include <string_view>

struct _object;
using PyObject = _object;

// The string's text as UTF-16 (lone surrogates pass through unchanged); an
// empty text for anything that is not a string (its error cleared).
std::u16string TextOfScriptString(PyObject* string);

// A new string of the text, or null with an error.
PyObject* ScriptStringOfText(std::u16string_view text);
