// Writes the scripting API's reference table "RipScript Reference.csv" and
// the object tree "Sonabelle RipScript Object Tree.pdf": starts the
// program's interpreter with the module and the companion code, walks the
// API (walk_api.py) and gives each member its remark from remarks.txt. A
// member without a remark, or a line of the table over 4,095 bytes, is an
// error: nothing is written.
//
//   ripscript_reference [--out FOLDER] [--remarks FILE] [--walker FILE]
//
// The folder defaults to the source tree's resources/.

#include <Python.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../../tests/support/leak_suppressions.h"
#include "object_tree_pdf.h"
#include "platform/folders.h"
#include "scripting/install_scripting_hooks.h"
#include "scripting/script_runtime.h"
#include "shell/script_lock.h"

namespace fs = std::filesystem;

namespace {

// The limit counts a line's bytes without its line end; LinesFit allows for the CR separately.
constexpr size_t kLineLimit = 4095;

// What RunWalk brings back from the interpreter, copied into plain strings so that main can still
// use it after StopScriptRuntime. A non-empty error means that the script raised and the other
// fields are empty.
struct Walk {
    std::string table;
    std::string tree;
    std::vector<std::string> missing;
    std::string error;
};

std::string ReadWhole(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The text PyUnicode_AsUTF8 returns belongs to the Python object, so it is copied here before the
// caller lets the object go. Null or a value that is not a string gives an empty string, which
// lets RunWalk pass lookups on unchecked.
std::string Utf8Of(PyObject* value) {
    const char* text = value && PyUnicode_Check(value) ? PyUnicode_AsUTF8(value) : nullptr;
    return text ? text : "";
}

// PyErr_Fetch clears the pending exception and hands over its three references, hence the releases
// below. An exception without text, such as a bare ValueError(), gets the fallback message,
// because main recognises a failed walk only by a non-empty error.
std::string PythonError() {
    PyObject *type, *value, *traceback;
    PyErr_Fetch(&type, &value, &traceback);
    PyErr_NormalizeException(&type, &value, &traceback);
    PyObject* text = value ? PyObject_Str(value) : nullptr;
    std::string message = Utf8Of(text);
    Py_XDECREF(text);
    Py_XDECREF(type);
    Py_XDECREF(value);
    Py_XDECREF(traceback);
    return message.empty() ? "the walk failed" : message;
}

// Runs the walker's source with its inputs set as globals and reads its results from the same
// dictionary: table, tree and the list missing. The lock is taken before the first Python call and
// held until the return, so it is gone when main stops the runtime.
Walk RunWalk(const std::string& walker, const std::string& remarks) {
    Walk walk;
    ScriptLock lock;
    PyObject* globals = PyDict_New();
    PyDict_SetItemString(globals, "__builtins__", PyEval_GetBuiltins());
    PyDict_SetItemString(globals, "module", ScriptModuleObject());
    PyDict_SetItemString(globals, "host_type", reinterpret_cast<PyObject*>(Py_TYPE(ScriptHostObject())));
    PyObject* remarksText = PyUnicode_FromString(remarks.c_str());
    PyDict_SetItemString(globals, "remarks_text", remarksText);
    // The dictionary holds its own reference to the text, so this one is given up.
    Py_XDECREF(remarksText);
    // One dictionary serves as globals and locals, so that functions defined in the walker can see
    // its top-level names.
    PyObject* ran = PyRun_String(walker.c_str(), Py_file_input, globals, globals);
    if (!ran) {
        walk.error = PythonError();
    } else {
        // PyDict_GetItemString and PyList_GetItem lend their references: nothing is released here,
        // and the copies must be made before globals goes.
        walk.table = Utf8Of(PyDict_GetItemString(globals, "table"));
        walk.tree = Utf8Of(PyDict_GetItemString(globals, "tree"));
        PyObject* missing = PyDict_GetItemString(globals, "missing");
        for (Py_ssize_t i = 0; missing && i < PyList_Size(missing); ++i) {
            walk.missing.push_back(Utf8Of(PyList_GetItem(missing, i)));
        }
    }
    Py_XDECREF(ran);
    Py_DECREF(globals);
    return walk;
}

// The interpreter's home: a temporary one, so that no user's RipScripts
// or settings take part; the resources are the source tree's.
fs::path MakeHome() {
    std::string pattern = (fs::temp_directory_path() / "ripscript-reference-XXXXXX").string();
    // mkdtemp writes the folder's unique name over the six X's, so it needs the string's own
    // writable buffer.
    const fs::path home = mkdtemp(pattern.data());
    fs::create_directories(home / "documents" / "Sonabelle" / "RipScripts");
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    setenv("XDG_DOCUMENTS_DIR", (home / "documents").c_str(), 1);
    setenv("SONABELLE_RESOURCES", (fs::path(SONABELLE_SOURCE_DIR) / "resources").c_str(), 1);
    InitBaseFolders();
    return home;
}

bool LinesFit(const std::string& table) {
    std::istringstream in(table);
    std::string line;
    bool fit = true;
    while (std::getline(in, line)) {
        // getline drops only the LF: a line of 4,095 bytes arrives as 4,096 with its CR and
        // passes, 4,097 fails. The loop goes on after a long line so that one run reports them
        // all.
        if (line.size() > kLineLimit + 1) {  // the CR stays on the line here
            std::fprintf(stderr, "ripscript_reference: line over %zu bytes: %.60s...\n", kLineLimit, line.c_str());
            fit = false;
        }
    }
    return fit;
}

}  // namespace

int main(int argc, char** argv) {
    const fs::path source = fs::path(SONABELLE_SOURCE_DIR);
    fs::path out = source / "resources";
    fs::path remarks = source / "tools" / "ripscript-reference" / "remarks.txt";
    fs::path walker = source / "tools" / "ripscript-reference" / "walk_api.py";
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--out") {
            out = argv[i + 1];
        } else if (option == "--remarks") {
            remarks = argv[i + 1];
        } else if (option == "--walker") {
            walker = argv[i + 1];
        } else {
            std::fprintf(stderr, "usage: ripscript_reference [--out FOLDER] [--remarks FILE] [--walker FILE]\n");
            return 2;
        }
    }

    // The temporary home must be in place before the interpreter starts; from here on, both ways
    // out remove it.
    const fs::path home = MakeHome();
    InstallScriptingHooks();
    if (!StartScriptRuntime()) {
        std::fprintf(stderr, "ripscript_reference: the interpreter did not start\n");
        fs::remove_all(home);
        return 1;
    }
    const Walk walk = RunWalk(ReadWhole(walker), ReadWhole(remarks));
    StopScriptRuntime();
    fs::remove_all(home);

    if (!walk.error.empty()) {
        std::fprintf(stderr, "ripscript_reference: %s\n", walk.error.c_str());
        return 1;
    }
    for (const std::string& member : walk.missing) {
        std::fprintf(stderr, "ripscript_reference: no remark for %s\n", member.c_str());
    }
    // Lengths are checked only once no remark is missing, and both checks come before the first
    // output file is opened.
    if (!walk.missing.empty() || !LinesFit(walk.table)) return 1;

    std::ofstream(out / "RipScript Reference.csv", std::ios::binary) << walk.table;
    if (!DrawObjectTreePdf(ParseObjectTree(walk.tree), (out / "Sonabelle RipScript Object Tree.pdf").string())) {
        std::fprintf(stderr, "ripscript_reference: the object tree could not be written\n");
        return 1;
    }
    return 0;
}
