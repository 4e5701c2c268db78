/*
 * Gives scripts their host object: it fills the type record and implements the members that open
 * or create RipLists, show progress and messages, queue another script and open windows or a store
 * page. A host is made in two steps, allocation and then initialisation, and every member first
 * asks IsHostReady whether the second step ran. Loading, creating and reading the riplist all
 * store their result through CacheNewRiplist, so the host holds one cached Riplist at a time, and
 * GetRiplist replaces it once its check fails. Interact and PopUp share one argument parser that
 * accepts text and number in either order.
 */
#include <Python.h>

#include "scripting/script_host.h"

#include <optional>
#include <string>

#include "document/rip_list.h"
#include "document/rip_list_commands.h"
#include "interaction/help_links.h"
#include "interaction/progress_message.h"
#include "panes/riplist_naming.h"
#include "platform/buffered_file.h"
#include "platform/file_ops.h"
#include "platform/folders.h"
#include "platform/key_state.h"
#include "platform/open_url.h"
#include "platform/text_convert.h"
#include "scripting/current_ripscript.h"
#include "scripting/ripscript_list.h"
#include "scripting/script_attributes.h"
#include "scripting/script_module.h"
#include "scripting/script_objects.h"
#include "scripting/script_run_state.h"
#include "scripting/script_runtime.h"
#include "scripting/script_text.h"
#include "shell/tk_host.h"
#include "view/frame_pacing.h"

namespace {

constexpr const char* kAttributeWord = "sonabelle";

// The object head must stay first: the interpreter sees only a PyObject pointer, and FieldsOf
// casts that same pointer back to this record.
struct SonabelleScriptObject {
    PyObject_HEAD
    SonabelleScriptFields fields;
};

PyTypeObject sonabelleScriptType;

// The cast is unchecked, so callers must already know that self is a host. HostFields is the way
// in for an arbitrary object.
SonabelleScriptFields& FieldsOf(PyObject* self) { return reinterpret_cast<SonabelleScriptObject*>(self)->fields; }

// Leaves every field null. The null ripWrappers is what later tells InitHost and IsHostReady that
// the object has not been initialised.
PyObject* NewHost(PyTypeObject* type, PyObject*, PyObject*) {
    PyObject* self = type->tp_alloc(type, 0);  // clears the three fields
    if (self == nullptr) {
        PyErr_SetString(PyExc_MemoryError, "Failed to allocate a Sonabelle object");
    }
    return self;
}

// The map is made last, after the dictionary, so a map that exists proves that the whole
// initialisation succeeded. If the dictionary cannot be made, the map stays null and the members
// keep refusing the object. A second call is turned away, because it would replace the map and the
// dictionary without releasing the first ones.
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

// Shows the cycle collector the two strong references, so that a cycle can be found, for example a
// script attribute that refers back to the host. The weak references in ripWrappers are not
// reported; DeallocHost releases them.
int TraverseHost(PyObject* self, visitproc visit, void* arg) {
    SonabelleScriptFields& fields = FieldsOf(self);
    Py_VISIT(fields.riplist);
    Py_VISIT(fields.attributes);
    return 0;
}

// Py_CLEAR nulls each field before it drops the reference, so code run by a dying object finds
// null there and not a dangling pointer. It also makes a second run harmless, as when the
// collector has cleared the host before DeallocHost does.
int ClearHost(PyObject* self) {
    SonabelleScriptFields& fields = FieldsOf(self);
    Py_CLEAR(fields.riplist);
    Py_CLEAR(fields.attributes);
    return 0;
}

void DeallocHost(PyObject* self) {
    // Untracking comes first: releasing the members below can run other code and start a
    // collection, which must not traverse a half dismantled host.
    PyObject_GC_UnTrack(self);
    SonabelleScriptFields& fields = FieldsOf(self);
    if (fields.ripWrappers != nullptr) {
        // This drops the weak reference objects themselves; the Rips they point to are not owned
        // here and keep their counts.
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

// Python also calls this for a del statement, with a null value, which is handed on unchanged.
int SetHostAttribute(PyObject* self, PyObject* name, PyObject* value) {
    return ScriptSetAttr(self, name, value, FieldsOf(self).attributes, kAttributeWord);
}

// --- The members ------------------------------------------------------------

// A host made without its initialisation has no map and no dictionary:
// nothing of it may be used.
bool IsHostReady(PyObject* self) {
    if (FieldsOf(self).ripWrappers != nullptr) return true;
    RaiseInternalError(PyExc_RuntimeError, "Sonabelle object not found");
    return false;
}

// The null result lets a caller raise and return in one statement.
PyObject* RaiseType(const char* text) {
    PyErr_SetString(PyExc_TypeError, text);
    return nullptr;
}

// The arguments pass through C varargs, so each must have exactly the type its format letter
// expects. The parentheses in a format such as "(O)" build the argument tuple explicitly; with a
// bare "O", an argument that is itself a tuple would be spread out as the whole argument list.
PyObject* MakeOfKind(ScriptKind kind, const char* format, auto... arguments) {
    return PyObject_CallFunction(reinterpret_cast<PyObject*>(ScriptTypeRow(kind).type), format, arguments...);
}

// Makes the host's cached Riplist a new one of the path and answers it (a
// new reference); the cache stays as it was when making it fails.
PyObject* CacheNewRiplist(PyObject* self, PyObject* path) {
    PyObject* riplist = MakeOfKind(ScriptKind::Riplist, "(O)", path);
    if (riplist == nullptr) return nullptr;
    // Two references exist from here on, one for the cache and one for the caller. Py_XSETREF
    // stores the new object before it releases the old one, so code run by that release already
    // sees the new cache.
    Py_XSETREF(FieldsOf(self).riplist, Py_NewRef(riplist));
    return riplist;
}

// The name of the script that calls: "Sonabelle" outside any access, the
// running code's RipScript while the interface holds it, else the owner's.
std::optional<std::u16string> CallingScriptName() {
    if (DocumentAccessOwner == kAccessOwnerNone) return u"Sonabelle";
    if (DocumentAccessOwner == kAccessOwnerInterface) return CurrentRipScriptFolderName();
    const SBRipScript* owner = FindRipScriptById(static_cast<uint32_t>(DocumentAccessOwner));
    // The owner's id may no longer be in the list. AddTkWindow turns the missing name into its
    // failure (5).
    if (owner == nullptr) return std::nullopt;
    return std::u16string(Text16View(owner->folderName));
}

// Adds the keyword to the dictionary; false with the window failure of the
// step raised when it could not be given.
bool AddWindowKeyword(PyObject* keywords, const char* name, PyObject* value, const char* failure) {
    // A null value stands for a step of the caller that failed, so it is reported like a failed
    // insertion. The dictionary takes its own reference, and the caller still has to release the
    // value.
    if (value != nullptr && PyDict_SetItemString(keywords, name, value) == 0) return true;
    PyErr_Clear();
    RaiseInternalError(PyExc_RuntimeError, failure);
    return false;
}

// Calls the Window class found in the script module with the script's own arguments plus two
// keywords, the Tk root and the name of the calling script. The number in each message tells which
// step failed, since the underlying Python error is cleared.
PyObject* AddTkWindow(PyObject* self, PyObject* args, PyObject* kwargs) {
    if (!IsHostReady(self) || PyErr_Occurred() || !InitTkRoot()) return nullptr;
    PyObject* windowClass = PyObject_GetAttrString(ScriptModuleObject(), "Window");
    if (windowClass == nullptr || !PyCallable_Check(windowClass)) {
        Py_XDECREF(windowClass);
        PyErr_Clear();
        return RaiseInternalError(PyExc_RuntimeError, "Could not add window (3)");
    }
    // Without keywords in the call, kwargs is null and a dictionary has to be made. Either way one
    // reference is held here and dropped at the end. A keyword of the script that has one of the
    // two added names is overwritten.
    PyObject* keywords = kwargs != nullptr ? Py_NewRef(kwargs) : PyDict_New();
    PyObject* window = nullptr;
    if (keywords != nullptr && AddWindowKeyword(keywords, "sonabelle_tk", TkRoot(), "Could not add window (4)")) {
        const std::optional<std::u16string> name = CallingScriptName();
        PyObject* nameObject = name ? ScriptStringOfText(*name) : nullptr;
        if (AddWindowKeyword(keywords, "sonabelle_script_name", nameObject, "Could not add window (5)")) {
            window = PyObject_Call(windowClass, args, keywords);
            if (window == nullptr) {
                PyErr_Clear();
                RaiseInternalError(PyExc_RuntimeError, "Could not add window (6)");
            }
        }
        Py_XDECREF(nameObject);
    }
    Py_XDECREF(keywords);
    Py_DECREF(windowClass);
    return window;
}

// Text too long for a path buffer names no file the program can open.
constexpr size_t kMaxScriptPathUnits = kPathCapacity - 1;

PyObject* RaiseRiplistNotLoaded(const char* why) {
    PyErr_Format(PyExc_FileNotFoundError, "Riplist could not be loaded - %s", why);
    return nullptr;
}

// All tests of the name and the file come before the switch, so a bad path is reported while the
// open RipList is still untouched.
PyObject* LoadRiplist(PyObject* self, PyObject* args, PyObject* kwargs) {
    static const char* keywords[] = {"file", nullptr};
    PyObject* file = nullptr;
    if (!IsHostReady(self) ||
        !PyArg_ParseTupleAndKeywords(args, kwargs, "U:load_riplist", const_cast<char**>(keywords), &file)) {
        return nullptr;
    }
    const std::u16string text = TextOfScriptString(file);
    Text16 name[kPathNameCapacity] = {};
    // The name buffer starts zeroed, so a text that is too long, and therefore never split, ends
    // in the same error as a text without a file name.
    if (text.size() <= kMaxScriptPathUnits) SplitPath(text.c_str(), nullptr, nullptr, name, nullptr);
    if (name[0] == 0) {
        PyErr_SetString(PyExc_RuntimeError, "A valid file name must be specified.");
        return nullptr;
    }
    Text16 path[kPathCapacity];
    // A path that starts with a slash is used as given; any other text is looked up below the
    // RipLists folder.
    if (text.front() == u'/') {
        Text16Copy(path, kPathCapacity, text.c_str());
    } else {
        RipListsFolderPath(path, text.c_str());
        // A cut path could name another file.
        if (Text16Length(path) >= kMaxScriptPathUnits) return RaiseRiplistNotLoaded("file does not exist");
    }
    if (PathIsMissing(path)) return RaiseRiplistNotLoaded("file does not exist");
    // The file is opened only to learn whether it can be read and is closed again at once; the
    // switch is given the path, not this stream.
    FileStream* stream = OpenFileByMode(path, kFileModeRead, false, 0);
    if (stream == nullptr) return RaiseRiplistNotLoaded("file cannot be opened");
    CloseFile(stream);
    // A refused switch (a modified Rip that could not be saved, the user
    // told) leaves the open RipList, so the cached object still stands for it.
    if (!SaveAndSwitchRipList(path)) {
        PyErr_SetString(PyExc_RuntimeError, "Riplist could not be loaded");
        return nullptr;
    }
    // The cached object is made from the script's own text, not from the resolved path.
    return CacheNewRiplist(self, file);
}

PyObject* NewRiplist(PyObject* self, PyObject* args, PyObject* kwargs) {
    static const char* keywords[] = {"file", nullptr};
    PyObject* file = nullptr;
    if (!IsHostReady(self) ||
        !PyArg_ParseTupleAndKeywords(args, kwargs, "U:new_riplist", const_cast<char**>(keywords), &file)) {
        return nullptr;
    }
    Text16 path[kPathCapacity];
    Text16CopyView(path, kPathCapacity, TextOfScriptString(file));
    // As for a load: a refused close leaves the open RipList and the cache.
    if (!CreateRipList(path)) {
        PyErr_SetString(PyExc_RuntimeError, "Riplist could not be created");
        return nullptr;
    }
    // The object is made from the buffer as it stands after CreateRipList, not from the text the
    // script passed.
    PyObject* created = ScriptStringOfText(Text16View(path));
    if (created == nullptr) return nullptr;
    PyObject* riplist = CacheNewRiplist(self, created);
    Py_DECREF(created);
    return riplist;
}

// A positional number of interact and pop_up, or nothing with an error.
std::optional<double> NumberOf(PyObject* value) {
    const double number = PyFloat_AsDouble(value);
    // -1.0 is both a legal number and the error result of PyFloat_AsDouble; only a pending
    // exception tells them apart.
    if (number == -1.0 && PyErr_Occurred()) return std::nullopt;
    return number;
}

// Sorts the two optional positional values of interact and pop_up: a
// string is the message, a number the numeric argument (its keyword name
// given), each at most once counting the keyword's value. False with the
// error raised.
bool SortPositionalArguments(PyObject* first, PyObject* second, const char* numberName, PyObject*& message,
                             std::optional<double>& number) {
    // The order is free: ("Loading", 0.5) and (0.5, "Loading") give the same result. An argument
    // that was not passed is null and skipped, while an explicit None reaches the last branch and
    // raises.
    for (PyObject* value : {first, second}) {
        if (value == nullptr) continue;
        if (PyUnicode_Check(value)) {
            if (message != nullptr) {
                RaiseType("Only one 'message' can be supplied");
                return false;
            }
            message = value;
        } else if (PyFloat_Check(value) || PyLong_Check(value)) {
            // A Python bool is an int, so True arrives here and counts as 1.
            if (number) {
                PyErr_Format(PyExc_TypeError, "Only one '%s' can be supplied", numberName);
                return false;
            }
            number = NumberOf(value);
            if (!number) return false;
        } else {
            RaiseType("Argument must be a string or a number");
            return false;
        }
    }
    return true;
}

// The arguments of interact and pop_up: a message (borrowed) and a number,
// each given by keyword or as a positional value.
struct MessageAndNumber {
    // Borrowed from the call's arguments, so it must not be released and is valid only while they
    // live.
    PyObject* message = nullptr;
    std::optional<double> number;
};

// Parses them with the format "|OO$?O:name" (the message keyword's
// conversion in place of '?'), the keyword number converted as "d" would;
// nothing with the error raised.
std::optional<MessageAndNumber> ParseMessageAndNumber(PyObject* args, PyObject* kwargs, const char* format,
                                                      const char* numberName) {
    // The two empty names make the first two arguments positional only, and the $ in the format
    // makes the other two keyword only.
    const char* keywords[] = {"", "", "message", numberName, nullptr};
    PyObject* first = nullptr;
    PyObject* second = nullptr;
    PyObject* numberValue = nullptr;
    MessageAndNumber parsed;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, format, const_cast<char**>(keywords), &first, &second,
                                     &parsed.message, &numberValue)) {
        return std::nullopt;
    }
    // The number is parsed as a plain object so that an absent keyword stays null and leaves the
    // optional empty, with no special default value needed.
    if (numberValue != nullptr) {
        parsed.number = NumberOf(numberValue);
        if (!parsed.number) return std::nullopt;
    }
    // The keyword values are already in place when the positional ones are sorted, which is how a
    // message given both ways is caught.
    if (!SortPositionalArguments(first, second, numberName, parsed.message, parsed.number)) return std::nullopt;
    return parsed;
}

// From 1.0 up the progress ends and the view is redrawn; from 0 to below 1 it is shown or updated;
// a negative value does nothing. The percentage is rounded by adding a half: 0.426 gives 43.1 and
// so 43, and 0.999 gives 100.4, which shows 100 without ending the progress.
void ShowProgress(double progress, const Text16* message) {
    if (progress >= 1.0) {
        ProgressEnd();
        RedrawView(true);
    } else if (progress >= 0.0) {
        // A negative percent is taken to mean that no progress is showing yet, so the first update
        // begins it and later ones do not.
        if (ProgressState().percent < 0) ProgressBegin(message, true);
        ProgressUpdate(static_cast<int32_t>(progress * 100.0 + 0.5), message, true);
    }
}

// Answers False while Escape is held down, so a script can poll it in a loop and stop. Without a
// number nothing is displayed, even when a message is given, and the call only reads the key.
PyObject* Interact(PyObject* self, PyObject* args, PyObject* kwargs) {
    if (!IsHostReady(self)) return nullptr;
    const std::optional<MessageAndNumber> parsed = ParseMessageAndNumber(args, kwargs, "|OO$UO:interact", "progress");
    if (!parsed) return nullptr;
    const std::optional<double> progress = parsed->number;
    if (progress) {
        if (!CheckFiniteNumber(*progress, "progress")) return nullptr;
        std::u16string text;
        if (parsed->message != nullptr) {
            // The bytes belong to the Python string. The result is null, with an error raised,
            // when the string has no UTF-8 form, as with a lone surrogate.
            const char* bytes = PyUnicode_AsUTF8(parsed->message);
            if (bytes == nullptr) return nullptr;
            text = Text16View(TextToWide(bytes, false, 0));
        }
        // text is declared outside the branch that fills it because the pointer passed here refers
        // to its storage.
        ShowProgress(*progress, parsed->message != nullptr ? text.c_str() : nullptr);
    }
    return PyBool_FromLong(IsKeyDown(kKeyEscape) ? 0 : 1);
}

constexpr double kDefaultPopUpSeconds = 2.0;

PyObject* PopUp(PyObject* self, PyObject* args, PyObject* kwargs) {
    if (!IsHostReady(self)) return nullptr;
    const std::optional<MessageAndNumber> parsed = ParseMessageAndNumber(args, kwargs, "|OO$OO:pop_up", "duration");
    if (!parsed) return nullptr;
    if (parsed->message == nullptr) return RaiseType("'message' must be supplied");
    const double seconds = parsed->number.value_or(kDefaultPopUpSeconds);
    if (!CheckFiniteNumber(seconds, "duration")) return nullptr;
    // The display itself is left to _pop_up in the script module, which receives the host, the
    // seconds and the message in this order. An exception it raises reaches the script unchanged.
    PyObject* shown = PyObject_CallMethod(ScriptModuleObject(), "_pop_up", "OdO", self, seconds, parsed->message);
    if (shown == nullptr) return nullptr;
    Py_DECREF(shown);
    Py_RETURN_NONE;
}

PyObject* RunRipScriptMember(PyObject* self, PyObject* args, PyObject* kwargs) {
    static const char* keywords[] = {"name", nullptr};
    const char* name = nullptr;
    if (!IsHostReady(self) ||
        !PyArg_ParseTupleAndKeywords(args, kwargs, "s:run_ripscript", const_cast<char**>(keywords), &name)) {
        return nullptr;
    }
    const std::u16string folderName(Text16View(TextToWide(name, false, 0)));
    // The answer is QueueRipScript's own result for the name and says nothing about how the script
    // ends.
    return PyBool_FromLong(QueueRipScript(folderName.c_str()) ? 1 : 0);
}

PyObject* OpenRipScriptStore(PyObject* self, PyObject* args, PyObject* kwargs) {
    static const char* keywords[] = {"ripscript_id", nullptr};
    unsigned int id = 0;
    if (!IsHostReady(self) ||
        !PyArg_ParseTupleAndKeywords(args, kwargs, "I:open_ripscript_store", const_cast<char**>(keywords), &id)) {
        return nullptr;
    }
    // Without a site there is no store to open, as the Help items without
    // an address are disabled.
    if (!kMakerSite.empty()) OpenUrlOrPath(RipScriptStoreAddress(kMakerSite, id).c_str());
    Py_RETURN_NONE;
}

// Hands out the cached Riplist while its check passes, so repeated reads give the same object.
// Otherwise the cache is dropped and a new object is made for the path of the RipList now open.
PyObject* GetRiplist(PyObject* self, void*) {
    if (!IsHostReady(self)) return nullptr;
    SonabelleScriptFields& fields = FieldsOf(self);
    if (fields.riplist != nullptr) {
        const auto check = ScriptTypeRow(ScriptKind::Riplist).check;
        if (check == nullptr || check(fields.riplist)) return Py_NewRef(fields.riplist);
        // The error left by the failed check must go, because a getter may not return an object
        // while an exception is pending.
        PyErr_Clear();
        Py_CLEAR(fields.riplist);
    }
    std::u16string openPath;
    {
        // The path is copied inside this block, so the lock is released again before any Python
        // object is made.
        RipListLockHold hold;
        openPath = Text16View(ripList().path);
    }
    PyObject* path = ScriptStringOfText(openPath);
    if (path == nullptr) return nullptr;
    PyObject* riplist = CacheNewRiplist(self, path);
    Py_DECREF(path);
    return riplist;
}

PyObject* GetCurrentView(PyObject* self, void*) {
    if (!IsHostReady(self)) return nullptr;
    return MakeOfKind(ScriptKind::View, "(I)", 0u);
}

// The flags must match the three-parameter form of these functions, and the row of nulls ends the
// table.
PyMethodDef hostMethods[] = {
    {"add_tk_window", KeywordMethod(AddTkWindow),
     METH_VARARGS | METH_KEYWORDS, ":rtype: sonabelle.Window"},
    {"load_riplist", KeywordMethod(LoadRiplist),
     METH_VARARGS | METH_KEYWORDS, ":param str file:\n:rtype: sonabelle.Riplist"},
    {"new_riplist", KeywordMethod(NewRiplist),
     METH_VARARGS | METH_KEYWORDS, ":param str file:\n:rtype: sonabelle.Riplist"},
    {"interact", KeywordMethod(Interact), METH_VARARGS | METH_KEYWORDS,
     ":param message:\n:type: str or None\n:param progress:\n:type: float or None\n:rtype: bool"},
    {"pop_up", KeywordMethod(PopUp), METH_VARARGS | METH_KEYWORDS,
     ":param str message:\n:param duration:\n:type: float or None\n:rtype: None"},
    {"run_ripscript", KeywordMethod(RunRipScriptMember),
     METH_VARARGS | METH_KEYWORDS, ":param str name:\n:rtype: bool"},
    {"open_ripscript_store", KeywordMethod(OpenRipScriptStore),
     METH_VARARGS | METH_KEYWORDS, ":param int ripscript_id:\n:rtype: None"},
    {nullptr, nullptr, 0, nullptr},
};

PyGetSetDef hostAttributes[] = {
    {"riplist", GetRiplist, nullptr, ":rtype: sonabelle.Riplist", nullptr},
    {"current_view", GetCurrentView, nullptr, ":rtype: sonabelle.View", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

}  // namespace

SonabelleScriptFields* HostFields(PyObject* host) {
    // The type is tested before the cast, so an object of some other type is never read as a host.
    if (host == nullptr || !PyObject_TypeCheck(host, &sonabelleScriptType)) return nullptr;
    return &FieldsOf(host);
}

std::u16string RipScriptStoreAddress(std::u16string_view site, uint32_t ripscriptId) {
    std::u16string address(site);
    address += u"/ripscripts/?ripscript_id=";
    // Decimal digits are ASCII, so each can be widened singly. Site "S" with id 42 gives
    // "S/ripscripts/?ripscript_id=42"; a site that ends in a slash would yield two in a row.
    for (const char digit : std::to_string(ripscriptId)) address += static_cast<char16_t>(digit);
    return address;
}

PyTypeObject* SonabelleScriptType() { return &sonabelleScriptType; }

void FillSonabelleScriptType() {
    PyTypeObject& type = sonabelleScriptType;
    type = PyTypeObject{};
    // The reset above also zeroes the object head, so the static type gets its one reference back
    // here.
    Py_SET_REFCNT(reinterpret_cast<PyObject*>(&type), 1);
    type.tp_name = "sonabelle.Sonabelle";
    type.tp_basicsize = sizeof(SonabelleScriptObject);
    // The collector flag belongs together with the traverse and clear functions and the untracking
    // in DeallocHost. Leaving out the base type flag is what forbids subclasses. The allocation
    // and free slots that NewHost and DeallocHost call are not set here; PyType_Ready inherits
    // them, so it has to run before a host is made.
    type.tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC;
    type.tp_new = NewHost;
    type.tp_init = InitHost;
    type.tp_dealloc = DeallocHost;
    type.tp_traverse = TraverseHost;
    type.tp_clear = ClearHost;
    type.tp_getattro = GetHostAttribute;
    type.tp_setattro = SetHostAttribute;
    type.tp_methods = hostMethods;
    type.tp_getset = hostAttributes;
}
