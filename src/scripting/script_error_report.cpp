/*
 * Turns the pending Python exception into a report the user can read, and shows it in the
 * RipScript editor or, failing that, in a message. ReportScriptError takes the exception from the
 * interpreter, copies its type, message and places into an ErrorDetails, builds the text from that
 * and hands both to ShowScriptError. When the report itself can't be built, ReportScriptFailure
 * shows a plain text with a code instead. Both routes set ScriptErrorReported and mark the
 * RipScript failed before anything is shown.
 */
#include <Python.h>

#include "scripting/script_error_report.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

#include "platform/alerts.h"
#include "platform/folders.h"
#include "platform/messages.h"
#include "platform/tasks.h"
#include "scripting/ripscript_list.h"
#include "scripting/script_runtime.h"
#include "scripting/script_text.h"
#include "scripting/scripteditor_hooks.h"
#include "shell/support_address.h"

namespace {

// Frames of the traceback kept for the report, at most.
constexpr size_t kMaxReportedFrames = 256;
// Where the editor shows an error that names no file: the main file's
// first line of code below its metadata.
constexpr int32_t kMainFileErrorLine = 6;

// One place in a source file; the numbers keep Python's 1-based counting until ShowScriptError
// converts them for the editor.
struct SourceLocation {
    std::u16string file;
    long line = 0;           // 1-based, 0 for unknown
    long column = 0;         // 1-based, 0 for unknown
    std::u16string code;     // the source line, empty for unknown
};

// Plain copies of what the Python objects say, so building and showing the text needs no further
// interpreter calls here.
struct ErrorDetails {
    std::u16string typeName;
    std::u16string message;
    bool isSyntaxError = false;
    bool isIndentationError = false;
    std::optional<SourceLocation> ownLocation;  // a syntax error's own file
    std::vector<SourceLocation> frames;         // inside the RipScripts folder, innermost first
};

// Owned references to the fetched error, released at the end of the report.
struct FetchedError {
    // Null until PyErr_Fetch fills them; value and traceback can stay null even then, hence the
    // XDECREFs. The destructor covers the early returns of ReportScriptError too.
    PyObject* type = nullptr;
    PyObject* value = nullptr;
    PyObject* traceback = nullptr;
    ~FetchedError() {
        Py_XDECREF(type);
        Py_XDECREF(value);
        Py_XDECREF(traceback);
    }
};

// A null name gives the folder that holds the RipScripts. Callers add the "/" themselves before
// comparing prefixes, so that a sibling folder whose name merely starts the same doesn't match.
std::u16string RipScriptsFolder(const Text16* name) {
    Text16 path[kPathCapacity];
    return std::u16string(Text16View(RipScriptsFolderPath(path, name)));
}

std::u16string Text16String(const Text16* text) { return text ? std::u16string(Text16View(text)) : u""; }

// A missing attribute leaves an AttributeError pending, which is cleared before any further
// interpreter work.
std::u16string AttributeText(PyObject* object, const char* name) {
    PyObject* attribute = PyObject_GetAttrString(object, name);
    if (attribute == nullptr) PyErr_Clear();
    std::u16string text = TextOfScriptString(attribute);
    Py_XDECREF(attribute);
    return text;
}

// Gives 0, the "unknown" of SourceLocation, for a missing attribute or one that is no integer,
// such as None. A number too large for long comes back as -1 with an error set; the clear at the
// end covers that as well as a failed lookup.
long AttributeNumber(PyObject* object, const char* name) {
    PyObject* attribute = PyObject_GetAttrString(object, name);
    long number = attribute != nullptr && PyLong_Check(attribute) ? PyLong_AsLong(attribute) : 0;
    Py_XDECREF(attribute);
    PyErr_Clear();
    return number;
}

// "module.qualname", the qualified name alone for the built-in and main
// modules; none when the type does not say.
std::optional<std::u16string> TypeNameOf(PyObject* type) {
    PyObject* qualifiedName = PyObject_GetAttrString(type, "__qualname__");
    PyObject* module = PyObject_GetAttrString(type, "__module__");
    std::optional<std::u16string> name;
    // Both attributes must be strings, else the result stays empty and ReportScriptError falls
    // back to failure code 7. A ValueError reads "ValueError", while a class E in module m reads
    // "m.E".
    if (qualifiedName != nullptr && module != nullptr && PyUnicode_Check(qualifiedName) && PyUnicode_Check(module)) {
        const std::u16string moduleName = TextOfScriptString(module);
        name = moduleName == u"__main__" || moduleName == u"builtins"
                   ? TextOfScriptString(qualifiedName)
                   : moduleName + u"." + TextOfScriptString(qualifiedName);
    }
    Py_XDECREF(qualifiedName);
    Py_XDECREF(module);
    PyErr_Clear();
    return name;
}

// Python's source text for a syntax error usually carries its newline, which would break the
// one-line form of FrameLine and the marker of MarkedCodeLine.
std::u16string TrimLineEnd(std::u16string text) {
    while (!text.empty() && (text.back() == u'\n' || text.back() == u'\r')) text.pop_back();
    return text;
}

void ReadSyntaxError(PyObject* value, ErrorDetails& details) {
    details.message = AttributeText(value, "msg");
    SourceLocation location;
    location.file = AttributeText(value, "filename");
    location.line = AttributeNumber(value, "lineno");
    location.column = AttributeNumber(value, "offset");
    location.code = TrimLineEnd(AttributeText(value, "text"));
    // Without a file name the whole location is dropped, and PrimaryLocation falls back to the
    // innermost frame.
    if (!location.file.empty()) details.ownLocation = location;
}

// The frames of the traceback whose files lie in the RipScripts folder.
std::vector<SourceLocation> RipScriptFrames(PyObject* tracebackModule, PyObject* traceback) {
    std::vector<SourceLocation> frames;
    if (traceback == nullptr) return frames;
    PyObject* summary = PyObject_CallMethod(tracebackModule, "extract_tb", "O", traceback);
    // A copy as a true list, which the unchecked PyList_GET macros below require.
    PyObject* list = summary == nullptr ? nullptr : PySequence_List(summary);
    const std::u16string folder = RipScriptsFolder(nullptr) + u"/";
    // extract_tb lists the outermost call first, so walking backwards puts the innermost frame in
    // front and the cap drops the outermost ones. The cap counts kept frames, not visited ones. A
    // null list starts at 0 and skips the loop.
    for (Py_ssize_t i = list == nullptr ? 0 : PyList_GET_SIZE(list); i-- > 0 && frames.size() < kMaxReportedFrames;) {
        // A borrowed reference, so it isn't released; it stays valid because list is held until
        // after the loop.
        PyObject* frame = PyList_GET_ITEM(list, i);
        SourceLocation location{AttributeText(frame, "filename"), AttributeNumber(frame, "lineno"), 0,
                                AttributeText(frame, "line")};
        if (location.file.starts_with(folder)) frames.push_back(std::move(location));
    }
    Py_XDECREF(list);
    Py_XDECREF(summary);
    PyErr_Clear();
    return frames;
}

// Where the error happened: a syntax error's own place, else the innermost
// frame in the RipScripts folder; null when neither is known.
const SourceLocation* PrimaryLocation(const ErrorDetails& details) {
    // The pointer leads into details and holds only while details lives unchanged.
    if (details.ownLocation) return &*details.ownLocation;
    return details.frames.empty() ? nullptr : &details.frames.front();
}

std::u16string Number(long value) { return Utf8ToU16(std::to_string(value)); }

std::u16string WithoutLeadingBlanks(std::u16string_view text) {
    const size_t first = text.find_first_not_of(u" \t");
    return std::u16string(first == std::u16string_view::npos ? std::u16string_view() : text.substr(first));
}

// A syntax error's line shows "<<<" where the error was found.
std::u16string MarkedCodeLine(const SourceLocation& location, bool isSyntaxError) {
    if (!isSyntaxError || location.column < 1) return location.code;
    // In a line of blanks only, find_first_not_of gives npos; the min turns it into the line's
    // size, which keeps the lower bound of the clamp below from exceeding the upper.
    const size_t first = std::min(location.code.find_first_not_of(u" \t"), location.code.size());
    // The 1-based column becomes an index that never falls inside the indentation or past the end.
    // For "    x = (1" with column 9, first is 4 and the index 8, giving "x = <<<(1".
    const size_t column = std::clamp(static_cast<size_t>(location.column - 1), first, location.code.size());
    return location.code.substr(first, column - first) + u"<<<" + location.code.substr(column) + u"\n\n";
}

std::u16string FrameLine(const SourceLocation& location, const Text16* folderName, bool bracketed) {
    return (bracketed ? u"[" : u"") + ScriptRelativePath(location.file, folderName) + u", line " +
           Number(location.line) + u" : " + WithoutLeadingBlanks(location.code) + (bracketed ? u"]" : u"");
}

// An empty message counts as unfinished, so ReportText adds a period even then.
bool EndsSentence(std::u16string_view message) {
    return !message.empty() && std::u16string_view(u"!,-.:;?").find(message.back()) != std::u16string_view::npos;
}

std::u16string ReportText(const ErrorDetails& details, const Text16* folderName, bool ripScriptExists) {
    std::u16string text;
    if (folderName != nullptr) text += u"RipScript '" + Text16String(folderName) + u"' has terminated.\n\n";
    text += details.message;
    if (!EndsSentence(details.message)) text += u".";
    if (!details.typeName.empty()) text += u" (" + details.typeName + u")";

    const SourceLocation* location = PrimaryLocation(details);
    // Only for a RipScript that isn't in the list: for one that is, the editor receives the file
    // and line as arguments of its own.
    if (location != nullptr && !ripScriptExists) {
        const std::u16string file = ScriptRelativePath(location->file, folderName);
        text += location->line > 0 ? u"\n\nCheck line " + Number(location->line) + u" of '" + file + u"'"
                                   : u"\n\nCheck '" + file + u"'";
        text += u":";
        if (!location->code.empty()) text += u"\n\n" + MarkedCodeLine(*location, details.isSyntaxError);
    }

    std::vector<std::u16string> lines;
    // The extra newline, together with the one that joins the lines, leaves a blank line between
    // the syntax error's place and the calls that led there.
    if (details.ownLocation) lines.push_back(FrameLine(*details.ownLocation, folderName, false) + u"\n");
    for (const SourceLocation& frame : details.frames) lines.push_back(FrameLine(frame, folderName, true));
    // Pads up to exactly the blank line that is needed: a marked code line already ends in two
    // newlines and gets none, other text gets what it lacks.
    if (!lines.empty()) {
        while (!text.ends_with(u"\n\n")) text += u"\n";
        for (size_t i = 0; i < lines.size(); ++i) text += (i > 0 ? u"\n" : u"") + lines[i];
    }
    return text;
}

void ShowScriptMessage(const std::u16string& text, int32_t style) {
    // Off the main task no alert is run; the text goes to stderr as UTF-8 and style is unused.
    if (!IsMainTask()) {
        std::fprintf(stderr, "%s\n", U16ToUtf8(text).c_str());
        return;
    }
    Text16 title[kText16Small];
    LoadLocalizedString(nullptr, "MGS_SBmessage", title, kText16Small);
    RunAlert(text.c_str(), title, style);
}

// The editor when the RipScript exists, else a message box.
void ShowScriptError(const ErrorDetails& details, const std::u16string& text, const Text16* folderName,
                     int32_t style) {
    if (const SBRipScript* record = FindRipScriptByFolder(folderName)) {
        const SourceLocation* location = PrimaryLocation(details);
        std::u16string file = location ? location->file : u"";
        long line = location ? location->line : 0;
        const long column = location ? location->column : 0;
        // With no known place the editor is pointed at the main file; column stays 0 here, since
        // there was no file to have one.
        if (file.empty()) {
            file = RipScriptsFolder(folderName) + u"/run.py";
            line = kMainFileErrorLine;
        }
        // Opening the editor may itself change the flag, so its value for the error being reported
        // is put back afterwards.
        const bool saved = ScriptErrorReported;
        const bool shown = scriptingEditorHooks().OpenRipScriptInEditor(
            static_cast<int32_t>(record->id), file.c_str(), static_cast<int32_t>(line - 1),
            static_cast<int32_t>(column - 1), text.c_str(), details.isIndentationError);
        ScriptErrorReported = saved;
        if (shown) return;
    }
    ShowScriptMessage(text, style);
}

// PyObject_IsSubclass answers -1 on failure, so comparing with 1 counts a failed check as "no".
bool IsSubclassOf(PyObject* type, PyObject* base) {
    return PyType_Check(type) && PyObject_IsSubclass(type, base) == 1;
}

}  // namespace

void ReportScriptError(const Text16* folderName, int32_t style) {
    // An empty name is treated like none from here on, so the later code tests only for null.
    if (folderName != nullptr && folderName[0] == 0) folderName = nullptr;
    FetchedError error;
    // Fetching clears the interpreter's error and hands over the references, which leaves the
    // interpreter free for the calls below.
    PyErr_Fetch(&error.type, &error.value, &error.traceback);
    if (error.type == nullptr) return;
    // The fetched value may be a bare argument or null instead of an exception object; normalizing
    // makes the instance whose attributes and text are read below.
    PyErr_NormalizeException(&error.type, &error.value, &error.traceback);
    // Set before the steps that can fail, so the error counts as reported on every path from here.
    ScriptErrorReported = true;
    MarkRipScriptFailed(folderName);

    PyObject* moduleName = PyUnicode_FromString("traceback");
    if (moduleName == nullptr) {
        PyErr_Clear();
        // The codes tell the failing steps apart: 1 for the module name, 2 for the import of
        // traceback, 7 for the type's name. The interpreter error is cleared first, as
        // ReportScriptFailure doesn't touch it.
        ReportScriptFailure(1, folderName, style);
        return;
    }
    PyObject* tracebackModule = PyImport_Import(moduleName);
    Py_DECREF(moduleName);
    if (tracebackModule == nullptr) {
        PyErr_Clear();
        ReportScriptFailure(2, folderName, style);
        return;
    }
    ErrorDetails details;
    const std::optional<std::u16string> typeName = TypeNameOf(error.type);
    if (!typeName) {
        Py_DECREF(tracebackModule);
        ReportScriptFailure(7, folderName, style);
        return;
    }
    details.typeName = *typeName;
    details.isSyntaxError = IsSubclassOf(error.type, PyExc_SyntaxError);
    details.isIndentationError =
        IsSubclassOf(error.type, PyExc_IndentationError) || IsSubclassOf(error.type, PyExc_TabError);
    if (details.isSyntaxError) {
        // str() of a syntax error would add the file and line to the message, which the report
        // gives separately; its parts are read one by one instead.
        ReadSyntaxError(error.value, details);
    } else {
        PyObject* text = PyObject_Str(error.value);
        details.message = TextOfScriptString(text);
        Py_XDECREF(text);
        PyErr_Clear();
    }
    // Syntax errors have frames too when a running script's import met the bad file; a null
    // traceback gives none.
    details.frames = RipScriptFrames(tracebackModule, error.traceback);
    Py_DECREF(tracebackModule);
    const bool ripScriptExists = FindRipScriptByFolder(folderName) != nullptr;
    ShowScriptError(details, ReportText(details, folderName, ripScriptExists), folderName, style);
}

void ReportScriptFailure(int32_t code, const Text16* folderName, int32_t style) {
    std::u16string text;
    if (folderName != nullptr) {
        text = u"RipScript '" + Text16String(folderName) + u"' has terminated due to an unknown error (code " +
               Number(code) + u").";
    }
    text += u"\n\nPlease contact " + Utf8ToU16(kSupportAddress) + u" if this continues to occur.";
    // Repeated here although ReportScriptError has done it, because this function can also be
    // called directly, without an interpreter error.
    ScriptErrorReported = true;
    MarkRipScriptFailed(folderName);
    ShowScriptMessage(text, style);
}

std::u16string ScriptRelativePath(std::u16string_view path, const Text16* folderName) {
    if (folderName != nullptr) {
        // The RipScript's own folder is tried first, since the shorter prefix would match its
        // files as well. With A's folder at R/A, the path R/A/run.py becomes "run.py" in a report
        // for A, but "A/run.py" in one for another RipScript or for none.
        const std::u16string own = RipScriptsFolder(folderName) + u"/";
        if (path.starts_with(own)) return std::u16string(path.substr(own.size()));
    }
    const std::u16string all = RipScriptsFolder(nullptr) + u"/";
    if (path.starts_with(all)) return std::u16string(path.substr(all.size()));
    return std::u16string(path);
}
