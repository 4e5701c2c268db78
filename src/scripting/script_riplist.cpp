/*
 * Gives scripts the open RipList as an object that can create Rips, add Rip files and hand out
 * groups of its entries. The object holds no entries itself: its methods read the shared RipList
 * under its lock and pass items on by unique key, because an index can go stale once the lock is
 * released. Its path serves as the sign of life, and emptying it makes the object and the groups
 * built on it fail their checks while scripts may still hold them. It also keeps the weak list of
 * RipGroups through which the groups' Iterators are reached when entries move.
 */
#include "scripting/script_riplist.h"

#include <string>

#include "document/note_id_set.h"
#include "document/rip_entry_loading.h"
#include "document/rip_list.h"
#include "document/rip_paths.h"
#include "document/track_store.h"
#include "document/undo_store.h"
#include "panes/riplist_naming.h"
#include "platform/file_ops.h"
#include "platform/text_compare.h"
#include "scripting/current_ripscript.h"
#include "scripting/rip_wrappers.h"
#include "scripting/script_host.h"
#include "scripting/script_module.h"
#include "scripting/script_objects.h"
#include "scripting/script_rip_export.h"
#include "scripting/script_runtime.h"
#include "scripting/script_text.h"

namespace {

PyTypeObject riplistScriptType;

RiplistScriptObject* RiplistOf(PyObject* self) { return reinterpret_cast<RiplistScriptObject*>(self); }

PyObject* NewRiplist(PyTypeObject* type, PyObject*, PyObject*) {
    PyObject* self = type->tp_alloc(type, 0);
    if (self == nullptr) {
        PyErr_Clear();
        return RaiseInternalError(PyExc_MemoryError, "Failed to allocate a Riplist object");
    }
    RiplistScriptObject* riplist = RiplistOf(self);
    // An empty path means not initialised or detached, so CheckRiplistObject refuses the object
    // until InitRiplist has stored a path.
    riplist->path[0] = 0;
    riplist->ripGroups = nullptr;
    riplist->selectedRips = nullptr;
    return self;
}

int InitRiplist(PyObject* self, PyObject* args, PyObject* kwds) {
    RiplistScriptObject* riplist = RiplistOf(self);
    // The group list stays set after the first call, so a Riplist that was detached by emptying
    // its path cannot be revived by calling __init__() again.
    if (riplist->path[0] != 0 || riplist->ripGroups != nullptr || riplist->selectedRips != nullptr) {
        PyErr_SetString(PyExc_TypeError, "Calling __init__() manually on a Riplist is not supported");
        return -1;
    }
    static const char* keywords[] = {"", nullptr};
    PyObject* path = nullptr;
    if (!PyArg_ParseTupleAndKeywords(args, kwds, "U", const_cast<char**>(keywords), &path)) return -1;
    // Only the path's emptiness is ever read, so a longer one is cut.
    Text16CopyView(riplist->path, kRiplistPathUnits, TextOfScriptString(path));
    riplist->ripGroups = new std::vector<PyObject*>;
    return 0;
}

int TraverseRiplist(PyObject* self, visitproc visit, void* arg) {
    // Only the selected group is reported: it is the one group owned strongly, and it refers back
    // to this object. The entries of ripGroups are weak references and keep no group alive.
    Py_VISIT(RiplistOf(self)->selectedRips);
    return 0;
}

int ClearRiplist(PyObject* self) {
    // Letting go of the cached group breaks that cycle.
    Py_CLEAR(RiplistOf(self)->selectedRips);
    return 0;
}

void DeallocRiplist(PyObject* self) {
    PyObject_GC_UnTrack(self);
    RiplistScriptObject* riplist = RiplistOf(self);
    Py_CLEAR(riplist->selectedRips);
    if (riplist->ripGroups != nullptr) {
        // Each weak reference in the list is owned by it and has to be released before the vector
        // goes.
        for (PyObject* ref : *riplist->ripGroups) Py_DECREF(ref);
        delete riplist->ripGroups;
        riplist->ripGroups = nullptr;
    }
    Py_TYPE(self)->tp_free(self);
}

bool ParseFile(PyObject* args, PyObject* kwds, const char* format, std::u16string* file) {
    static const char* keywords[] = {"file", nullptr};
    PyObject* value = nullptr;
    // The format ends in a colon and the method's name, which Python puts into its messages about
    // wrong arguments.
    if (!PyArg_ParseTupleAndKeywords(args, kwds, format, const_cast<char**>(keywords), &value)) return false;
    *file = TextOfScriptString(value);
    return true;
}

// Whether an entry of the open RipList bears the name (without case).
bool EntryNameTaken(std::u16string_view name) {
    Text16 text[kRipNameCapacity];
    // The name is cut to the capacity of a Rip name before comparing. It comes without folder and
    // extension, as SplitScriptPath gives it.
    Text16CopyView(text, kRipNameCapacity, name);
    RipListLockHold hold;
    for (const RipListEntry& entry : ripList().entries) {
        if (CompareTextNoCase(entry.name, text) == 0) return true;
    }
    return false;
}

// A track of -1 with found set means that the entry is listed but not loaded; found tells this
// apart from an entry that is gone.
struct EntryItem {
    uint32_t key = 0;
    int32_t track = -1;
    bool found = false;
};

// The key and track of the entry that holds the key, read under the
// RipList lock: the polling task may move entries meanwhile.
EntryItem EntryItemOfKey(uint32_t key) {
    // The values are copied out while the lock is held, so no reference into the entries outlives
    // it.
    RipListLockHold hold;
    EntryItem item;
    for (const RipListEntry& entry : ripList().entries) {
        if (entry.key != key) continue;
        item = {entry.key, entry.track, true};
        break;
    }
    return item;
}

// Called straight after an entry was made or found, to swap its index for a key that stays good
// when entries move. An invalid index gives 0.
uint32_t KeyOfEntry(int32_t index) {
    RipListLockHold hold;
    return ripList().IsValid(index) ? ripList().entries[static_cast<size_t>(index)].key : 0;
}

bool IsValidTrack(int32_t track) { return track >= 0 && track < trackStore().count; }

PyObject* NewRipMethod(PyObject* self, PyObject* args, PyObject* kwds) {
    if (!CheckRiplistObject(self, nullptr)) return nullptr;
    std::u16string file;
    if (!ParseFile(args, kwds, "U:new_rip", &file)) return nullptr;
    // Without a name the creation would ask the user for one.
    if (SplitScriptPath(file).name.empty()) {
        return RaisePlain(PyExc_RuntimeError, "A valid file name must be specified.");
    }
    // The creation makes the path unique in the Rips folder: no file is
    // ever replaced, whoever it belongs to.
    Text16 path[kPathCapacity];
    Text16CopyView(path, kPathCapacity, file);
    const int32_t index = CreateRip(path, false, true);
    if (index < 0) return RaisePlain(PyExc_RuntimeError, "Rip could not be created");
    // The entry is looked up afresh by key rather than through the index, as it may have moved or
    // gone since CreateRip returned.
    const EntryItem item = EntryItemOfKey(KeyOfEntry(index));
    if (!item.found || !IsValidTrack(item.track)) return RaisePlain(PyExc_RuntimeError, "Rip was not created");
    // Progress describes a place within a loop, and a Rip made here comes from none.
    return GetOrCreateRipWrapper(item.key, item.track, kProgressNotSet);
}

// The file a relative add_rip text names: the file in the running
// RipScript's folder, copied into the Rips folder under a name no file
// there has (so nothing is replaced) unless an entry already bears its
// name. Empty when the copy fails.
std::u16string FileInScriptFolder(const std::u16string& text, const std::u16string& name) {
    const std::u16string inFolder = CurrentRipScriptFolder() + u"/" + text;
    Text16 source[kPathCapacity];
    Text16CopyView(source, kPathCapacity, inFolder);
    // A file that does not exist is returned as named, so that AddRipMethod reports it as not
    // found. When the name is already taken, the path in the script's folder is used without
    // making another copy.
    if (!FileExists(source) || EntryNameTaken(name)) return inFolder;
    Text16 target[kPathCapacity];
    UniqueRipPath(source, target);
    // CopyFile answers null on success; anything else is turned into the empty text that the
    // caller reports as a failure.
    if (CopyFile(source, target, false) != nullptr) return {};
    return std::u16string(Text16View(target));
}

PyObject* AddRipMethod(PyObject* self, PyObject* args, PyObject* kwds) {
    if (!CheckRiplistObject(self, nullptr)) return nullptr;
    std::u16string file;
    if (!ParseFile(args, kwds, "U:add_rip", &file)) return nullptr;
    const std::u16string name = SplitScriptPath(file).name;
    if (name.empty()) return RaisePlain(PyExc_RuntimeError, "A valid file name must be specified.");
    // An absolute path is used where it lies; only a relative one goes through the script's folder
    // and may be copied.
    const std::u16string chosen = file.starts_with(u'/') ? file : FileInScriptFolder(file, name);
    if (chosen.empty()) return RaisePlain(PyExc_RuntimeError, "Rip could not be added");
    Text16 path[kPathCapacity];
    Text16CopyView(path, kPathCapacity, chosen);
    if (!FileExists(path)) return RaisePlain(PyExc_FileNotFoundError, "Rip could not be added - file does not exist");
    const int32_t index = AddRipListEntry(path, false, false, true);
    if (index < 0) return RaisePlain(PyExc_RuntimeError, "Rip could not be added");
    const uint32_t key = KeyOfEntry(index);
    EntryItem item = EntryItemOfKey(key);
    // The entry exists but has no track yet. Loading works by index, so the index is found again
    // from the key just before the call, and the item is read once more afterwards to pick up its
    // new track.
    if (item.found && item.track == -1) {
        int32_t entry = -1;
        int32_t ripCut = -1;
        FindRipByKey(key, &entry, &ripCut);
        if (entry < 0 || !LoadRipListEntry(entry, true)) return RaisePlain(PyExc_RuntimeError, "Rip could not be loaded");
        item = EntryItemOfKey(key);
    }
    // This covers both an entry that vanished meanwhile and one whose loading left no usable
    // track, before the track is used for the undo step.
    if (!item.found || !IsValidTrack(item.track)) return RaisePlain(PyExc_RuntimeError, "Rip was not loaded");
    // The added notes come back out with one undo.
    NoteIdSet set = NoteIdSetFromTrack(item.track);
    StoreUndoStep(&set, false, item.track, false, true);
    return GetOrCreateRipWrapper(item.key, item.track, kProgressNotSet);
}

PyObject* MakeRipGroup(PyObject* riplist, bool selectedOnly) {
    // The group is made by calling its type, so that InitRipGroup checks the Riplist and registers
    // the group as it would for any caller.
    PyObject* type = reinterpret_cast<PyObject*>(ScriptTypeRow(ScriptKind::RipGroup).type);
    // InitRipGroup goes by the presence of the second argument, so a group of all Rips has to
    // leave it out.
    return selectedOnly ? PyObject_CallFunction(type, "(OO)", riplist, Py_True)
                        : PyObject_CallFunction(type, "(O)", riplist);
}

PyObject* GetRips(PyObject* self, void*) {
    if (!CheckRiplistObject(self, nullptr)) return nullptr;
    // Each read makes a new group; unlike the selected one, it is not kept here and lives as long
    // as the script holds it.
    return MakeRipGroup(self, false);
}

PyObject* GetSelectedRips(PyObject* self, void*) {
    if (!CheckRiplistObject(self, nullptr)) return nullptr;
    RiplistScriptObject* riplist = RiplistOf(self);
    // Made on first read and then kept, so repeated reads give the same object. The group reads
    // the selection flags at every step, so it needs no renewal when the selection changes.
    if (riplist->selectedRips == nullptr) {
        riplist->selectedRips = MakeRipGroup(self, true);
        if (riplist->selectedRips == nullptr) return nullptr;
    }
    // The caller gets its own reference, and the cached one stays with the Riplist.
    return Py_NewRef(riplist->selectedRips);
}

PyMethodDef riplistMethods[] = {
    {"new_rip", KeywordMethod(NewRipMethod), METH_VARARGS | METH_KEYWORDS, ":param str file:\n:rtype: sonabelle.Rip"},
    {"add_rip", KeywordMethod(AddRipMethod), METH_VARARGS | METH_KEYWORDS, ":param str file:\n:rtype: sonabelle.Rip"},
    {nullptr, nullptr, 0, nullptr},
};

// The null after each getter leaves out the setter, which makes both attributes read-only for
// scripts.
PyGetSetDef riplistAttributes[] = {
    {"rips", GetRips, nullptr, ":rtype: sonabelle.RipGroup", nullptr},
    {"selected_rips", GetSelectedRips, nullptr, ":rtype: sonabelle.RipGroup", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// Fits the check to the type table, whose checks take just the object.
bool CheckRiplistRow(PyObject* object) { return CheckRiplistObject(object, nullptr); }

}  // namespace

PyTypeObject* RiplistScriptType() { return &riplistScriptType; }

void FillRiplistScriptType() {
    PyTypeObject& type = riplistScriptType;
    // Resets the whole record first, so the slots have to be filled after this line.
    type = PyTypeObject{};
    Py_SET_REFCNT(reinterpret_cast<PyObject*>(&type), 1);
    type.tp_name = "sonabelle.Riplist";
    type.tp_basicsize = sizeof(RiplistScriptObject);
    type.tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC;
    type.tp_new = NewRiplist;
    type.tp_init = InitRiplist;
    type.tp_dealloc = DeallocRiplist;
    type.tp_traverse = TraverseRiplist;
    type.tp_clear = ClearRiplist;
    type.tp_methods = riplistMethods;
    type.tp_getset = riplistAttributes;
    ScriptKindRow& row = ScriptTypeRow(ScriptKind::Riplist);
    row.type = &type;
    row.check = CheckRiplistRow;
}

RiplistScriptObject* RiplistObjectOf(PyObject* object) {
    if (object == nullptr || !PyObject_TypeCheck(object, &riplistScriptType)) return nullptr;
    return RiplistOf(object);
}

bool CheckRiplistObject(PyObject* object, const char* typeName) {
    const std::string prefix = typeName != nullptr ? std::string(typeName) + " is from a missing Riplist" : "";
    const RiplistScriptObject* riplist = RiplistObjectOf(object);
    // Two failures are told apart: an object that is no Riplist at all, marked (1), and a real one
    // whose path was emptied when it was detached. With a type name, the message speaks for the
    // object that depends on the Riplist, such as "RipGroup is from a missing Riplist (1)".
    if (riplist == nullptr) {
        RaiseInternalError(PyExc_RuntimeError, typeName != nullptr ? prefix + " (1)" : "Riplist not found (1)");
        return false;
    }
    if (riplist->path[0] == 0) {
        const std::string text = typeName != nullptr ? prefix + " - has another Riplist been loaded?"
                                                     : "Riplist not found - a new riplist may have been created or loaded";
        PyErr_SetString(PyExc_RuntimeError, text.c_str());
        return false;
    }
    return true;
}

bool RegisterRipGroup(PyObject* riplist, PyObject* group) {
    RiplistScriptObject* owner = RiplistObjectOf(riplist);
    // Having no list to register with is not an error: the group is simply left without shifts.
    if (owner == nullptr || owner->ripGroups == nullptr) return true;
    // Made before the list is touched, so a failure leaves the list as it was.
    PyObject* ref = PyWeakref_NewRef(group, nullptr);
    if (ref == nullptr) return false;
    // Dead references of groups that scripts dropped go as new ones come.
    std::erase_if(*owner->ripGroups, [](PyObject* old) {
        if (PyWeakref_GetObject(old) != Py_None) return false;
        Py_DECREF(old);
        return true;
    });
    owner->ripGroups->push_back(ref);
    return true;
}

void DetachCurrentRiplist() {
    const SonabelleScriptFields* fields = HostFields(ScriptHostObject());
    if (fields == nullptr) return;
    // One empty unit is enough: later checks of this Riplist fail, and so do those of its groups,
    // which ask their Riplist. The object itself is not released here, as scripts may still refer
    // to it.
    if (RiplistScriptObject* riplist = RiplistObjectOf(fields->riplist)) riplist->path[0] = 0;
}
