/*
 * Converts text between interpreter strings and UTF-16 through little-endian bytes, with
 * surrogatepass both ways so that lone surrogates survive.
 */
#include <Python.h>

#include "scripting/script_text.h"

#include <cstring>

std::u16string TextOfScriptString(PyObject* string) {
    if (string == nullptr || !PyUnicode_Check(string)) return {};
    PyObject* bytes = PyUnicode_AsEncodedString(string, "utf-16-le", "surrogatepass");
    if (bytes == nullptr) {
        PyErr_Clear();
        return {};
    }
    const auto size = static_cast<size_t>(PyBytes_GET_SIZE(bytes)) / sizeof(char16_t);
    std::u16string text(size, u'\0');
    std::memcpy(text.data(), PyBytes_AS_STRING(bytes), size * sizeof(char16_t));
    Py_DECREF(bytes);
    return text;
}

PyObject* ScriptStringOfText(std::u16string_view text) {
    // With -1 the decoder reads little-endian and keeps a leading U+FEFF as text; 0 would make it
    // consume that as a byte order mark.
    int littleEndian = -1;
    return PyUnicode_DecodeUTF16(reinterpret_cast<const char*>(text.data()),
                                 static_cast<Py_ssize_t>(text.size() * sizeof(char16_t)), "surrogatepass",
                                 &littleEndian);
}
