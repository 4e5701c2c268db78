/*
 * Implements the script object of a Rip, which stores a key and a cached track index and turns
 * script calls into lookups and edits of the document. CheckRipObject tells whether the key still
 * stands and, when asked, finds the track; RecordOf may index the track store only after that. The
 * methods that add notes or insert bars and time refuse bad arguments first, then ask
 * EnsureEditable, then change the document and wrap the result in another script object. The
 * object also keeps weak lists of the notes, bars, groups and ranges registered with it.
 */
#include "scripting/script_rip.h"

#include <algorithm>
#include <climits>
#include <string>

#include "document/bar_grid.h"
#include "document/bar_lines.h"
#include "document/harmonic_record.h"
#include "document/note_harmonics.h"
#include "document/note_list.h"
#include "document/note_table.h"
#include "document/rip_cuts.h"
#include "document/rip_file.h"
#include "document/rip_list.h"
#include "document/track_store.h"
#include "document/undo_store.h"
#include "editing/note_list_edits.h"
#include "editing/range_grid.h"
#include "notes/note_rows.h"
#include "notes/note_split.h"
#include "panes/riplist_removal.h"
#include "platform/file_ops.h"
#include "scripting/current_ripscript.h"
#include "scripting/edit_guard.h"
#include "scripting/rip_wrappers.h"
#include "scripting/ripscript_list.h"
#include "scripting/ripscript_runs.h"
#include "scripting/script_argument_parsers.h"
#include "scripting/script_module.h"
#include "scripting/script_objects.h"
#include "scripting/script_rip_export.h"
#include "scripting/script_text.h"

namespace {

// The value that marks an index as gone also serves, as an unsigned key, for a Rip that has been
// removed.
constexpr uint32_t kMissingKey = static_cast<uint32_t>(kItemNotSet);
// The longest time a note or a Rip may reach, in seconds, and the longest
// note: beyond them frame counts and note times stop being meaningful.
constexpr double kMaxRipSeconds = 360000.0;
constexpr double kMaxNoteSeconds = 30.0;
// Compared with >= before a note is added, so a Rip holding 100000 notes refuses the next one.
constexpr int32_t kMaxRipNotes = 100000;
constexpr uint32_t kNoteListCapacity = 1024;

PyTypeObject ripScriptType;

RipScriptObject* RipOf(PyObject* self) { return reinterpret_cast<RipScriptObject*>(self); }
// Indexes without a check: the caller must have had a true answer from CheckRipObject with
// needLoaded set, since the track is otherwise possibly kItemNotSet.
TrackRecord& RecordOf(const RipScriptObject* rip) { return trackStore().records[rip->track]; }

PyObject* MakeOfKind(ScriptKind kind, const char* format, auto... arguments) {
    return PyObject_CallFunction(reinterpret_cast<PyObject*>(ScriptTypeRow(kind).type), format, arguments...);
}

PyObject* RaiseLimit(PyObject* type, const char* format, int limit) {
    PyErr_Format(type, format, limit);
    return nullptr;
}

// The time of the last bar line; the origin without bars.
double LastBarLine(const TrackRecord& record) {
    return record.barCount > 0 ? BarLineOf(record, record.barCount) : record.gridOrigin;
}

// The same for the note ranges, which count from 0 without bars.
double LastBarLineOrZero(const TrackRecord& record) {
    // Differs from LastBarLine only in a Rip without bars: with a grid origin of 0.5 that one
    // answers 0.5 and this one 0.
    return record.barCount > 0 ? BarLineOf(record, record.barCount) : 0.0;
}

// --- Object life ---------------------------------------------------------

bool HasAnyPart(const RipScriptObject* rip) {
    // Tells an object that has been through __init__ from a fresh one. After a removal the track
    // is kItemNotSet again, but the registries still exist, so such an object is still recognised
    // as used.
    return rip->track != kItemNotSet || rip->selectedNotes != nullptr || rip->bars != nullptr ||
           rip->noteObjects != nullptr || rip->barObjects != nullptr || rip->noteGroups != nullptr ||
           rip->barRanges != nullptr || rip->ripcutGroups != nullptr;
}

// tp_alloc hands out zeroed memory, which leaves the pointers null. The track and the progress
// need explicit marks because 0 is a valid value for both.
PyObject* NewRip(PyTypeObject* type, PyObject*, PyObject*) {
    PyObject* self = type->tp_alloc(type, 0);
    if (self == nullptr) return RaiseInternalError(PyExc_MemoryError, "Failed to allocate a Rip object");
    RipScriptObject* rip = RipOf(self);
    rip->track = kItemNotSet;
    rip->progress = kProgressNotSet;
    return self;
}

// Runs once per object: a second call would overwrite the registries that live notes and bars are
// entered in. The Rip is checked before anything is allocated, and the object is entered among the
// wrappers last, when its lists exist.
int InitRip(PyObject* self, PyObject* args, PyObject* kwds) {
    RipScriptObject* rip = RipOf(self);
    if (HasAnyPart(rip)) {
        PyErr_SetString(PyExc_TypeError, "Calling __init__() manually on a Rip is not supported");
        return -1;
    }
    static const char* keywords[] = {"key", "track", "progress", nullptr};
    unsigned int key = 0;
    int track = 0;
    double progress = kProgressNotSet;
    if (!PyArg_ParseTupleAndKeywords(args, kwds, "Ii|d:Rip", const_cast<char**>(keywords), &key, &track, &progress)) {
        return -1;
    }
    rip->ripKey = key;
    // A negative track stands for a Rip whose track is not known yet; CheckRipObject looks it up
    // when a loaded Rip is first needed.
    rip->track = track < 0 ? kItemNotSet : track;
    rip->progress = progress;
    // On failure the lists stay null, which DeallocRip accepts.
    if (!CheckRipObject(self, false, nullptr)) return -1;
    rip->noteObjects = new ScriptObjectRegistry;
    rip->barObjects = new ScriptObjectRegistry;
    rip->noteGroups = new std::vector<PyObject*>;
    rip->barRanges = new RangeObjectList;
    rip->ripcutGroups = new std::vector<PyObject*>;
    return EnterRipWrapper(key, self) ? 0 : -1;
}

// Reports the two strong references. The selected NoteGroup holds this Rip as its owner while the
// Rip holds the group, a cycle that only the garbage collector can break. The registries contain
// weak references, which keep nothing alive and so are not reported.
int TraverseRip(PyObject* self, visitproc visit, void* arg) {
    Py_VISIT(RipOf(self)->selectedNotes);
    Py_VISIT(RipOf(self)->bars);
    return 0;
}

int ClearRip(PyObject* self) {
    // Py_CLEAR empties the field before it drops the reference, so code run by the group's release
    // finds null instead of a dying object.
    Py_CLEAR(RipOf(self)->selectedNotes);
    Py_CLEAR(RipOf(self)->bars);
    return 0;
}

// Takes the pointer by reference in order to null the owner's field, which makes a second call
// harmless.
void ReleaseWeakList(std::vector<PyObject*>*& list) {
    if (list == nullptr) return;
    for (PyObject* weakRef : *list) Py_DECREF(weakRef);
    delete list;
    list = nullptr;
}

void DeallocRip(PyObject* self) {
    // The collector must stop tracking the object before its fields are taken apart, as it could
    // otherwise traverse a half-released Rip.
    PyObject_GC_UnTrack(self);
    RipScriptObject* rip = RipOf(self);
    if (rip->weakList != nullptr) PyObject_ClearWeakRefs(self);
    delete rip->noteObjects;
    delete rip->barObjects;
    delete rip->barRanges;
    // Nulled before ClearRip drops the selected notes and the bars: if their release calls back to
    // leave this Rip's lists, RemoveWeak and RemoveRipBarRange find null and do nothing.
    rip->noteObjects = rip->barObjects = nullptr;
    rip->barRanges = nullptr;
    ReleaseWeakList(rip->noteGroups);
    ReleaseWeakList(rip->ripcutGroups);
    ClearRip(self);
    Py_TYPE(self)->tp_free(self);
}

// Equality goes by Rip key, so two objects for the same Rip are equal whatever their progress.
// Other operators and other types answer NotImplemented, which leaves the decision to the
// interpreter. Comparing a Rip that is gone or not loaded raises instead of answering unequal.
PyObject* CompareRips(PyObject* a, PyObject* b, int op) {
    if ((op != Py_EQ && op != Py_NE) || RipObjectOf(a) == nullptr || RipObjectOf(b) == nullptr) {
        Py_RETURN_NOTIMPLEMENTED;
    }
    if (!CheckRipObject(a, true, nullptr) || !CheckRipObject(b, true, nullptr)) return nullptr;
    const bool equal = RipOf(a)->ripKey == RipOf(b)->ripKey;
    return PyBool_FromLong((op == Py_EQ) == equal ? 1 : 0);
}

// Lets a script write "if rip:" to ask whether the Rip can be used. The check raises on a missing
// Rip, and that error is cleared because the answer here is plain false. As a side effect a track
// not known before may be filled in.
int RipTruth(PyObject* self) {
    const bool found = CheckRipObject(self, true, nullptr);
    PyErr_Clear();
    return found ? 1 : 0;
}

bool CheckRipRow(PyObject* object) { return CheckRipObject(object, true, nullptr); }

// Hands out the cached track as it stands, so it is current only after the row's check has run.
// Another type of object gives kItemNotSet.
void LocateRip(PyObject* object, int32_t* track, int32_t* index) {
    RipScriptObject* rip = RipObjectOf(object);
    *track = rip != nullptr ? rip->track : kItemNotSet;
    *index = -1;
}

// --- Weak lists -------------------------------------------------------------

bool AppendWeak(std::vector<PyObject*>* list, PyObject* object) {
    // A Rip without the list has nothing to register in, which counts as success. False is kept
    // for a failed weak reference, whose error the caller passes on.
    if (list == nullptr) return true;
    PyObject* weakRef = PyWeakref_NewRef(object, nullptr);
    if (weakRef == nullptr) return false;
    list->push_back(weakRef);
    return true;
}

void RemoveWeak(std::vector<PyObject*>* list, PyObject* object) {
    if (list == nullptr) return;
    // An entry whose object has died answers None and so matches no group; it stays in the list
    // until the Rip is released.
    const auto found = std::find_if(list->begin(), list->end(),
                                    [object](PyObject* weakRef) { return PyWeakref_GetObject(weakRef) == object; });
    if (found == list->end()) return;
    PyObject* weakRef = *found;
    // The entry leaves the list before its reference is released, so the list never holds a
    // released pointer.
    list->erase(found);
    Py_DECREF(weakRef);
}

// --- Methods ------------------------------------------------------------------

PyObject* TestFunction(PyObject* self, PyObject*) {
    if (!CheckRipObject(self, true, nullptr)) return nullptr;
    // Holding every live object and letting it go touches each entry.
    { HeldScriptObjects notes = LiveScriptObjects(*RipOf(self)->noteObjects); }
    { HeldScriptObjects bars = LiveScriptObjects(*RipOf(self)->barObjects); }
    Py_RETURN_NONE;
}

// Parses the optional start and end of note_group and time_range; both
// must be finite when given.
bool ParseTimeBounds(PyObject* args, PyObject* kwds, const char* format, double* start, double* end) {
    static const char* keywords[] = {"start", "end", nullptr};
    *start = *end = kNumberNotGiven;
    if (!PyArg_ParseTupleAndKeywords(args, kwds, format, const_cast<char**>(keywords), start, end)) return false;
    // The mark for an omitted bound is itself finite, so it passes here. A script that passes
    // exactly 2147483647.0 is treated as having left the bound out.
    return CheckFiniteNumber(*start, "start") && CheckFiniteNumber(*end, "end");
}

// A NoteGroup (the notes) or TimeRange (the time only) over [start, end]
// of the Rip's track.
PyObject* TimeListObject(PyObject* self, ScriptKind kind, double start, double end) {
    const bool timeOnly = kind == ScriptKind::TimeRange;
    // Only the end is compared, because the callers have already put the two bounds in order. A
    // span that ends exactly at 360000 seconds is accepted.
    if (end > kMaxRipSeconds) {
        PyErr_Format(PyExc_RuntimeError, "%s 'end' time must not be greater than %d seconds", ScriptTypeRow(kind).name,
                     static_cast<int>(kMaxRipSeconds));
        return nullptr;
    }
    const int32_t key =
        NoteListFromTimeRange(RipOf(self)->track, timeOnly, static_cast<float>(start), static_cast<float>(end));
    if (key == -1) {
        return RaiseInternalError(PyExc_RuntimeError,
                                  timeOnly ? "TimeRange could not be created" : "NoteGroup could not be created (2)");
    }
    // The list now belongs to the new object, which gives it back when it dies.
    return MakeOfKind(kind, "OI", self, static_cast<unsigned int>(key));
}

// Three cases: with no bound the group gets a newly appended list, with one bound the other is
// filled in, and with both the span is raised to 0 where it is negative. The last two gather the
// notes through TimeListObject.
PyObject* NoteGroupMethod(PyObject* self, PyObject* args, PyObject* kwds) {
    if (!CheckRipObject(self, true, nullptr)) return nullptr;
    double start = 0.0;
    double end = 0.0;
    if (!ParseTimeBounds(args, kwds, "|dd:note_group", &start, &end)) return nullptr;
    const RipScriptObject* rip = RipOf(self);
    const bool startGiven = start != kNumberNotGiven;
    const bool endGiven = end != kNumberNotGiven;
    if (!startGiven && !endGiven) {
        // Appended directly instead of being gathered from a time span, so the script can start
        // from a group of its own.
        NoteList* list = AppendNewNoteList(static_cast<int16_t>(rip->track), kNoteListCapacity, 0);
        if (list == nullptr) return RaiseInternalError(PyExc_RuntimeError, "NoteGroup could not be created (1)");
        if (list->key == kNoRipKey) return RaiseInternalError(PyExc_RuntimeError, "NoteGroup could not be created (2)");
        return MakeOfKind(ScriptKind::NoteGroup, "OI", self, list->key);
    }
    if (!endGiven) {
        end = LastBarLineOrZero(RecordOf(rip));
    } else if (!startGiven) {
        start = 0.0;
    } else {
        start = std::max(start, 0.0);
        end = std::max(end, 0.0);
    }
    // A start past the last bar line is turned round instead of refused: start 50 with the last
    // line at 40 gives the span 40 to 50.
    if (start > end) std::swap(start, end);
    return TimeListObject(self, ScriptKind::NoteGroup, start, end);
}

PyObject* TimeRangeMethod(PyObject* self, PyObject* args, PyObject* kwds) {
    if (!CheckRipObject(self, true, nullptr)) return nullptr;
    double start = 0.0;
    double end = 0.0;
    if (!ParseTimeBounds(args, kwds, "|dd:time_range", &start, &end)) return nullptr;
    const RipScriptObject* rip = RipOf(self);
    // Unlike note_group, a range without any bound has no meaning here and is refused.
    if (start == kNumberNotGiven && end == kNumberNotGiven) {
        return RaisePlain(PyExc_RuntimeError, "At least one of 'start' or 'end' must be supplied");
    }
    if (start == kNumberNotGiven) start = 0.0;
    if (end == kNumberNotGiven) end = LastBarLineOrZero(RecordOf(rip));
    // The clamp comes after the defaults and before the swap. The bounds -2 and 5 become 0 and 5;
    // a start of 90 in a Rip whose last line is at 60 becomes 60 to 90.
    start = std::max(start, 0.0);
    end = std::max(end, 0.0);
    if (start > end) std::swap(start, end);
    return TimeListObject(self, ScriptKind::TimeRange, start, end);
}

PyObject* BarMethod(PyObject* self, PyObject* args, PyObject* kwds) {
    if (!CheckRipObject(self, true, nullptr)) return nullptr;
    return MakeOneBasedItem(self, args, kwds, ScriptKind::Bar);
}

PyObject* BarRangeMethod(PyObject* self, PyObject* args, PyObject* kwds) {
    if (!CheckRipObject(self, true, nullptr)) return nullptr;
    static const char* keywords[] = {"first", "last", nullptr};
    // INT_MIN marks a number left out; no real bar number comes near it.
    int first = INT_MIN;
    int last = INT_MIN;
    if (!PyArg_ParseTupleAndKeywords(args, kwds, "|ii:bar_range", const_cast<char**>(keywords), &first, &last)) {
        return nullptr;
    }
    if (first == INT_MIN && last == INT_MIN) {
        return RaisePlain(PyExc_RuntimeError, "At least one of 'first' or 'last' must be supplied");
    }
    if (first == INT_MIN) first = 1;
    if (last == INT_MIN) last = RecordOf(RipOf(self)).barCount;
    // Answers an empty range, its last index below its first, instead of raising. A Rip without
    // bars ends here too when only first is given, since last then defaults to a bar count of 0.
    if (first < 1 || last < 1) return MakeOfKind(ScriptKind::BarRange, "Oii", self, -1, -2);
    if (first > last) std::swap(first, last);
    // Tested after the swap, so the larger number is the one compared. A number beyond the Rip's
    // present bars but within the limit is passed on.
    if (last > kMaxBars) {
        return RaiseLimit(PyExc_RuntimeError, "BarRange 'last' bar number must not be greater than %d", kMaxBars);
    }
    // Scripts count bars from 1 and the range from 0, both ends inclusive: bars 2 to 5 become 1 to
    // 4.
    return MakeOfKind(ScriptKind::BarRange, "Oii", self, first - 1, last - 1);
}

// The RipList entry of the Rip object's track; -1 with "Rip not found".
int32_t EntryOfRipObject(const RipScriptObject* rip) {
    // Searches by track and drops the RipCut index, so the object of a RipCut answers the entry
    // that contains it. A cut made from a cut therefore becomes its sibling.
    int32_t entry = -1;
    int32_t ripCut = -1;
    FindRipListItemOfTrack(rip->track, &entry, &ripCut);
    if (entry < 0) RaiseInternalError(PyExc_RuntimeError, "Rip not found");
    return entry;
}

// The Rip object of the entry's newest RipCut, made in a track.
PyObject* NewestRipCutObject(int32_t entry, int32_t track) {
    // Counts on new cuts being added at the back, so it has to be called before anything else
    // changes the entry's cuts.
    const RipListEntry& record = ripList().entries[static_cast<size_t>(entry)];
    return GetOrCreateRipWrapper(record.ripCuts.back().key, track, kProgressNotSet);
}

// The U in the callers' formats admits only str and gives a borrowed reference, which the argument
// tuple or the keywords keep alive while the text is copied out.
bool ParseText(PyObject* args, PyObject* kwds, const char* format, const char* keyword, std::u16string* text) {
    const char* keywords[] = {keyword, nullptr};
    PyObject* value = nullptr;
    if (!PyArg_ParseTupleAndKeywords(args, kwds, format, const_cast<char**>(keywords), &value)) return false;
    *text = TextOfScriptString(value);
    return true;
}

PyObject* NewRipcutMethod(PyObject* self, PyObject* args, PyObject* kwds) {
    if (!CheckRipObject(self, true, nullptr)) return nullptr;
    std::u16string name;
    if (!ParseText(args, kwds, "U:new_ripcut", "name", &name)) return nullptr;
    const int32_t entry = EntryOfRipObject(RipOf(self));
    if (entry < 0) return nullptr;
    Text16 text[kRipNameCapacity];
    // The name is shortened to one unit less than the field, which leaves room for the terminator
    // and cuts no surrogate pair in half.
    Text16CopyView(text, kRipNameCapacity, CutRipName(name, kRipNameCapacity - 1));
    const int32_t track = NewRipCut(entry, text, false);
    if (track < 0) return RaiseInternalError(PyExc_RuntimeError, "Ripcut could not be created");
    WVClearInstrumentMarks(track);
    // Marked only after the cut exists, so a failed creation leaves the entry's state as it was.
    SetRipListEntryModified(entry, 1);
    return NewestRipCutObject(entry, track);
}

// The file is read into a track, so an empty RipCut has to be created first and filled afterwards.
// Tests that need no track come before that; a read that fails later is undone by removing the cut
// again.
PyObject* AddRipcutMethod(PyObject* self, PyObject* args, PyObject* kwds) {
    if (!CheckRipObject(self, true, nullptr)) return nullptr;
    std::u16string file;
    if (!ParseText(args, kwds, "U:add_ripcut", "file", &file)) return nullptr;
    const int32_t entry = EntryOfRipObject(RipOf(self));
    if (entry < 0) return nullptr;
    const std::u16string name = SplitScriptPath(file).name;
    if (name.empty()) return RaisePlain(PyExc_RuntimeError, "A valid file name must be specified.");
    // A path without a leading slash is taken relative to the folder of the RipScript that is
    // running.
    const std::u16string path = file.starts_with(u'/') ? file : CurrentRipScriptFolder() + u"/" + file;
    Text16 pathText[kPathCapacity];
    Text16CopyView(pathText, kPathCapacity, path);
    // Tested before the cut is created, so a mistyped name changes nothing in the document.
    if (!FileExists(pathText)) return RaisePlain(PyExc_FileNotFoundError, "Ripcut could not be added - file does not exist");
    Text16 cutName[kRipNameCapacity];
    Text16CopyView(cutName, kRipNameCapacity, CutRipName(name, kRipNameCapacity - 1));
    const int32_t track = NewRipCut(entry, cutName, false);
    if (track < 0) return RaiseInternalError(PyExc_RuntimeError, "Ripcut could not be created");
    // The key is kept rather than the cut's position, since it is what names the cut in the
    // removal and for the wrapper after the load.
    const uint32_t cutKey = ripList().entries[static_cast<size_t>(entry)].ripCuts.back().key;
    bool loaded = false;
    {
        // The reader takes the document lock itself: the RipList locks must
        // be taken around it in their order, never inside the script's hold.
        RipListDocumentHold hold;
        loaded = OpenRipFile(pathText, false, false, false, false, -1, track, false) >= 0;
        if (loaded) {
            // Ties the cut's track to the track of the entry it belongs to, while the hold still
            // covers both the list and the store.
            trackStore().records[track].ripTrack = ripList().entries[static_cast<size_t>(entry)].track;
            SetRipListEntryModified(entry, 1);
        }
    }
    if (!loaded) {
        // A failed read leaves no empty RipCut behind.
        RemoveScriptItemFromRipList(cutKey, false);
        return RaisePlain(PyExc_RuntimeError, "Rip could not be loaded");
    }
    return GetOrCreateRipWrapper(cutKey, track, kProgressNotSet);
}

// Sets the key of the entry or RipCut that holds `key` to the missing key.
void MarkRipKeyMissing(int32_t entry, int32_t ripCut) {
    RipListEntry& record = ripList().entries[static_cast<size_t>(entry)];
    // A negative RipCut index means that the entry itself carries the key.
    if (ripCut < 0) {
        record.key = kMissingKey;
    } else {
        record.ripCuts[static_cast<size_t>(ripCut)].key = kMissingKey;
    }
}

// A Rip that is not loaded can be removed as well, so the first check does not ask for a track; a
// RipCut, by contrast, must be loaded. Whether playback is using the track decides between
// removing the item now and only hiding it from scripts.
PyObject* RemoveItem(PyObject* self, bool deleteFile) {
    if (!CheckRipObject(self, false, nullptr)) return nullptr;
    RipScriptObject* rip = RipOf(self);
    int32_t entry = -1;
    int32_t ripCut = -1;
    FindRipByKey(rip->ripKey, &entry, &ripCut);
    if (entry < 0) return RaisePlain(PyExc_RuntimeError, "Rip not found");
    // The lookup has to come first, because only it tells whether the key belongs to a RipCut.
    if (ripCut >= 0 && !CheckRipObject(self, true, nullptr)) return nullptr;
    const uint32_t key = rip->ripKey;
    // Without a track nothing can be playing, and the test for kItemNotSet keeps that mark from
    // being passed on as a track number.
    const bool playing = rip->track != kItemNotSet && StopPlayingRemovedTrack(rip->track, deleteFile ? 1 : 0);
    if (playing) {
        // The end of playback removes it; until then no script may reach it.
        CloseUndoFiles(key);
        RipListLockHold hold;
        // Looked up again under the list lock, since positions found before playback was stopped
        // may no longer hold.
        FindRipByKey(key, &entry, &ripCut);
        if (entry >= 0) MarkRipKeyMissing(entry, ripCut);
    } else {
        RemoveScriptItemFromRipList(key, deleteFile);
    }
    // The script may still hold this object. With the missing key its later calls raise "Rip not
    // found" instead of reaching whatever takes over the track.
    rip->ripKey = kMissingKey;
    rip->track = kItemNotSet;
    Py_RETURN_NONE;
}

PyObject* RemoveMethod(PyObject* self, PyObject*) { return RemoveItem(self, false); }
PyObject* DeleteMethod(PyObject* self, PyObject*) { return RemoveItem(self, true); }

PyObject* PlayMethod(PyObject* self, PyObject*) {
    if (!CheckRipObject(self, true, nullptr)) return nullptr;
    const RipScriptObject* rip = RipOf(self);
    const int32_t bars = RecordOf(rip).barCount;
    // A Rip without bars plays nothing and raises nothing. The last bar is inclusive and counted
    // from 0, so 8 bars play as 0 to 7.
    if (bars > 0) PlayBars(rip->track, 0, bars - 1);
    return Py_NewRef(self);
}

// The position plus `by`, limited to the list of `count` places.
int32_t MoveTarget(int32_t position, int by, int32_t count) {
    // In a list of 6, position 3 moved by 10 ends at 5 and moved by -10 at 0. The sum is made in
    // 64 bits so that an extreme step cannot wrap, and the inner max keeps the upper limit from
    // falling below 0 for an empty list.
    return static_cast<int32_t>(std::clamp<int64_t>(int64_t{position} + by, 0, std::max(count - 1, 0)));
}

// Moves an entry within the RipList, or a RipCut among the cuts of its own entry; a cut cannot
// leave its entry this way. The Rip need not be loaded, since only list positions change.
PyObject* MoveMethod(PyObject* self, PyObject* args, PyObject* kwds) {
    if (!CheckRipObject(self, false, nullptr)) return nullptr;
    static const char* keywords[] = {"by", nullptr};
    int by = 0;
    if (!PyArg_ParseTupleAndKeywords(args, kwds, "i:move", const_cast<char**>(keywords), &by)) return nullptr;
    int32_t entry = -1;
    int32_t ripCut = -1;
    FindRipByKey(RipOf(self)->ripKey, &entry, &ripCut);
    if (entry < 0) return RaiseInternalError(PyExc_RuntimeError, "Rip not found");
    if (ripCut < 0) {
        const int32_t target = MoveTarget(entry, by, ripList().Count());
        // A target equal to the present position is skipped, so a move already stopped at the end
        // of the list touches nothing.
        if (target != entry) MoveRipListEntry(0, target, entry, false);
    } else {
        const int32_t target = MoveTarget(ripCut, by, ripList().entries[static_cast<size_t>(entry)].RipCutCount());
        if (target != ripCut) MoveRipCut(entry, target, ripCut, false);
    }
    return Py_NewRef(self);
}

// Everything add_note and insert_time refuse before changing anything.
bool CheckNoteSpan(double at, double duration, const char* atName, const char* durationName) {
    return CheckFiniteNumber(at, atName) && CheckFiniteNumber(duration, durationName);
}

PyObject* RaiseRipTooLong() {
    return RaiseLimit(PyExc_RuntimeError, "The Rip duration cannot be longer than %d seconds",
                      static_cast<int>(kMaxRipSeconds));
}

// Builds a note in steps: append a blank row, place it with no length at the start time, give it a
// harmonic layout, then extend it to its duration. The refusals that need only the arguments and
// the note count come before EnsureEditable, so a rejected call makes no change.
PyObject* AddNoteMethod(PyObject* self, PyObject* args, PyObject* kwds) {
    if (!CheckRipObject(self, true, nullptr)) return nullptr;
    static const char* keywords[] = {"at", "duration", "percussion", nullptr};
    double at = 0.0;
    double duration = 0.0;
    int percussion = 0;
    if (!PyArg_ParseTupleAndKeywords(args, kwds, "d|dp:add_note", const_cast<char**>(keywords), &at, &duration,
                                     &percussion) ||
        !CheckNoteSpan(at, duration, "at", "duration")) {
        return nullptr;
    }
    if (at < 0.0) return RaisePlain(PyExc_ValueError, "'at' must not be less than 0");
    if (duration < 0.0) return RaisePlain(PyExc_ValueError, "'duration' must not be less than 0");
    if (duration > kMaxNoteSeconds) {
        return RaiseLimit(PyExc_RuntimeError, "Notes cannot be longer than %d seconds", static_cast<int>(kMaxNoteSeconds));
    }
    // Each value may be allowed by itself and the sum not: a start of 359990 with a duration of 20
    // would end at 360010 and is refused.
    if (at + duration > kMaxRipSeconds) return RaiseRipTooLong();
    RipScriptObject* rip = RipOf(self);
    if (RecordOf(rip).noteArrays[0].count >= kMaxRipNotes) {
        return RaiseLimit(PyExc_ValueError, "It is not possible to have more than %d notes in a Rip", kMaxRipNotes);
    }
    // Last before the first change; the track is read from the object only after it.
    if (!EnsureEditable(rip->ripKey, -1, false, false)) return nullptr;
    const int32_t track = rip->track;
    if (!WVAddNote(static_cast<uint32_t>(track), 0)) return RaiseInternalError(PyExc_RuntimeError, "Could not create note (1)");
    // Fetched after the append, because adding a row may move the array. The new note is the last
    // row.
    NoteArray& notes = trackStore().records[track].noteArrays[0];
    const int32_t index = notes.count - 1;
    NoteRecord& note = notes.notes[index];
    InitNote(note, 1);
    const auto time = static_cast<float>(at);
    // All the time fields start at the same point, so the note has no length until ExtendNote
    // below stretches it.
    note.firstStart = note.firstEnd = note.unstretchedStart = note.unstretchedEnd = note.start = note.end = time;
    // Pitch and frequency have to agree. By the equal-tempered scale with 69 at 440 Hz, 60 lies at
    // 261.6256 Hz and 28 at 41.2034 Hz.
    note.pitch = percussion ? 28.0f : 60.0f;
    note.frequency = percussion ? 41.2034f : 261.6256f;
    HarmonicRecord layout;
    // A pitched note starts with a single harmonic and percussion with as many as a record can
    // hold, each with one layer. The fill on the next line depends on this count, so it must be
    // set first.
    layout.harmonicCount = percussion ? kMaxHarmonics : 1;
    std::fill_n(layout.layerCounts, layout.harmonicCount, uint8_t{1});
    if (percussion) layout.flags = kHarmonicPercussion;
    if (!CreateNoteRowHarmonics(note, 0, &layout, track)) {
        return RaiseInternalError(PyExc_RuntimeError, "Could not create note (2)");
    }
    if (ExtendNote(note, false, track, 0.0, duration, note.frequency) < 0) {
        return RaiseInternalError(PyExc_RuntimeError, "Could not create note (3)");
    }
    // A note may end past the last bar line; the grid is extended to reach its end.
    ExtendBarLines(track, note.end);
    return MakeOfKind(ScriptKind::Note, "Oi", self, index);
}

// Lists the Rip's key in the running script's undo disables. EnsureEditable comes before the key
// is listed, so a refused Rip does not enter the list.
PyObject* UndoBeginMethod(PyObject* self, PyObject*) {
    if (!CheckRipObject(self, true, nullptr)) return nullptr;
    const uint32_t key = RipOf(self)->ripKey;
    int32_t entry = -1;
    int32_t ripCut = -1;
    FindRipByKey(key, &entry, &ripCut);
    if (entry < 0) return RaiseInternalError(PyExc_RuntimeError, "Rip not found");
    if (!EnsureEditable(key, -1, false, true)) return nullptr;
    // Without a running RipScript there is no list to enter the key in, and the call still
    // succeeds.
    if (SBRipScript* script = CurrentRipScript()) {
        auto& disables = script->undoDisables;
        // A key is listed once however often undo_begin is called, so calls do not nest: after two
        // begins a single undo_end takes the key out.
        const bool listed = std::any_of(disables.begin(), disables.end(), [key](const auto& d) { return d.ripKey == key; });
        if (!listed) disables.push_back({key});
    }
    return Py_NewRef(self);
}

// Does not require the Rip to be loaded, so a script can end what it began after the Rip's track
// has gone. The key still has to be found in the RipList.
PyObject* UndoEndMethod(PyObject* self, PyObject*) {
    if (!CheckRipObject(self, false, nullptr)) return nullptr;
    const uint32_t key = RipOf(self)->ripKey;
    int32_t entry = -1;
    int32_t ripCut = -1;
    FindRipByKey(key, &entry, &ripCut);
    if (entry < 0) return RaiseInternalError(PyExc_RuntimeError, "Rip not found");
    if (SBRipScript* script = CurrentRipScript()) {
        auto& disables = script->undoDisables;
        const auto found = std::find_if(disables.begin(), disables.end(), [key](const auto& d) { return d.ripKey == key; });
        // An undo_end without a matching undo_begin finds nothing and succeeds all the same.
        if (found != disables.end()) disables.erase(found);
    }
    return Py_NewRef(self);
}

PyObject* InsertBarsMethod(PyObject* self, PyObject* args, PyObject* kwds) {
    if (!CheckRipObject(self, true, nullptr)) return nullptr;
    static const char* keywords[] = {"at", "number", nullptr};
    int at = 0;
    int number = 0;
    if (!PyArg_ParseTupleAndKeywords(args, kwds, "ii:insert_bars", const_cast<char**>(keywords), &at, &number)) {
        return nullptr;
    }
    if (at <= 0) return RaisePlain(PyExc_ValueError, "'at' must be at least 1");
    if (number <= 0) return RaisePlain(PyExc_ValueError, "'number' must be at least 1");
    const RipScriptObject* rip = RipOf(self);
    if (!EnsureEditable(rip->ripKey, -1, false, false)) return nullptr;
    // Past the grid's limit the insertion fails; the sum must not wrap first.
    const int64_t last = int64_t{at} + number - 2;
    if (last >= kMaxBars || !InsertBars(rip->track, at - 1, static_cast<int32_t>(last))) {
        return RaiseCommandFailure(PyExc_RuntimeError, "BarRange could not be inserted");
    }
    return MakeOfKind(ScriptKind::BarRange, "Oii", self, at - 1, static_cast<int>(last));
}

// The end of the track's content: its last bar line or its latest note end.
double RipContentEnd(const TrackRecord& record) {
    // Notes can sound past the last bar line, and their order says nothing about their ends, so
    // the whole array is scanned.
    double end = LastBarLine(record);
    const NoteArray& notes = record.noteArrays[0];
    for (int32_t i = 0; i < notes.count; ++i) end = std::max(end, double{notes.notes[i].end});
    return end;
}

PyObject* InsertTimeMethod(PyObject* self, PyObject* args, PyObject* kwds) {
    if (!CheckRipObject(self, true, nullptr)) return nullptr;
    static const char* keywords[] = {"at", "duration", nullptr};
    double at = 0.0;
    double duration = 0.0;
    if (!PyArg_ParseTupleAndKeywords(args, kwds, "dd:insert_time", const_cast<char**>(keywords), &at, &duration) ||
        !CheckNoteSpan(at, duration, "at", "duration")) {
        return nullptr;
    }
    if (at < 0.0) return RaisePlain(PyExc_ValueError, "'at' must be at least 0");
    if (duration <= 0.0) return RaisePlain(PyExc_ValueError, "'duration' must be greater than 0");
    const RipScriptObject* rip = RipOf(self);
    // Content after the insertion point moves later by the duration, so the later of the content's
    // end and the point itself decides. With content up to 359000, inserting 1000 seconds at
    // 359500 would reach 360500 and is refused.
    if (std::max(RipContentEnd(RecordOf(rip)), at) + duration > kMaxRipSeconds) return RaiseRipTooLong();
    if (!EnsureEditable(rip->ripKey, -1, false, false)) return nullptr;
    // A temporary time-only list describes the gap to InsertTimeAtNoteList. It is deleted right
    // after the call, whether or not that succeeded, and the key that the call answers is the one
    // given to the TimeRange.
    const int32_t range =
        NoteListFromTimeRange(rip->track, true, static_cast<float>(at), static_cast<float>(at + duration));
    if (range == -1) return RaiseInternalError(PyExc_RuntimeError, "TimeRange could not be created");
    const int32_t inserted = InsertTimeAtNoteList(range, false);
    DeleteNoteList(range);
    if (inserted == -1) return RaiseCommandFailure(PyExc_RuntimeError, "TimeRange could not be inserted");
    return MakeOfKind(ScriptKind::TimeRange, "OI", self, static_cast<unsigned int>(inserted));
}

// The flags must match the handler's signature: one wrapped in KeywordMethod needs METH_KEYWORDS,
// or it would be called without its third argument. The empty row at the end tells the interpreter
// where the table stops.
PyMethodDef ripMethods[] = {
    {"_test_function", TestFunction, METH_NOARGS, nullptr},
    {"note_group", KeywordMethod(NoteGroupMethod), METH_VARARGS | METH_KEYWORDS,
     ":param start:\n:type: float or None\n:param end:\n:type: float or None\n:rtype: sonabelle.NoteGroup"},
    {"time_range", KeywordMethod(TimeRangeMethod), METH_VARARGS | METH_KEYWORDS,
     ":param start:\n:type: float or None\n:param end:\n:type: float or None\n:rtype: sonabelle.TimeRange"},
    {"bar", KeywordMethod(BarMethod), METH_VARARGS | METH_KEYWORDS, ":param int number:\n:rtype: sonabelle.Bar"},
    {"bar_range", KeywordMethod(BarRangeMethod), METH_VARARGS | METH_KEYWORDS,
     ":param first:\n:type: int or None\n:param last:\n:type: int or None\n:rtype: sonabelle.BarRange"},
    {"new_ripcut", KeywordMethod(NewRipcutMethod), METH_VARARGS | METH_KEYWORDS,
     ":param str name:\n:rtype: sonabelle.Rip"},
    {"add_ripcut", KeywordMethod(AddRipcutMethod), METH_VARARGS | METH_KEYWORDS,
     ":param str file:\n:rtype: sonabelle.Rip"},
    {"remove", RemoveMethod, METH_NOARGS, ":rtype: None"},
    {"delete", DeleteMethod, METH_NOARGS, ":rtype: None"},
    {"play", PlayMethod, METH_NOARGS, ":rtype: sonabelle.Rip"},
    {"move", KeywordMethod(MoveMethod), METH_VARARGS | METH_KEYWORDS, ":rtype: sonabelle.Rip"},
    {"add_note", KeywordMethod(AddNoteMethod), METH_VARARGS | METH_KEYWORDS,
     ":param float at:\n:param duration:\n:type: float or None\n:param percussion:\n:type: bool or None\n"
     ":rtype: sonabelle.Note"},
    {"undo_begin", UndoBeginMethod, METH_NOARGS, ":rtype: sonabelle.Rip"},
    {"undo_end", UndoEndMethod, METH_NOARGS, ":rtype: sonabelle.Rip"},
    {"insert_bars", KeywordMethod(InsertBarsMethod), METH_VARARGS | METH_KEYWORDS,
     ":param int at:\n:param int number:\n:rtype: sonabelle.BarRange"},
    {"insert_time", KeywordMethod(InsertTimeMethod), METH_VARARGS | METH_KEYWORDS,
     ":param float at:\n:param float duration:\n:rtype: sonabelle.TimeRange"},
    {"export", KeywordMethod(ExportRipObject), METH_VARARGS | METH_KEYWORDS,
     ":param file:\n:type: str or None\n:param type:\n:type: int or None\n:param sample_rate:\n"
     ":type: int or None\n:param channels:\n:type: int or None\n:rtype: int"},
    {nullptr, nullptr, 0, nullptr},
};

// --- Attributes -----------------------------------------------------------------

PyObject* GetSelectedNotes(PyObject* self, void*) {
    if (!CheckRipObject(self, true, nullptr)) return nullptr;
    RipScriptObject* rip = RipOf(self);
    // Made on first use and then kept, so a script gets the same object each time. Its list is the
    // track's saved selection, which ReleaseScriptNoteList spares when the group dies.
    if (rip->selectedNotes == nullptr) {
        const uint32_t key = TrackSelectionListKey(rip->track, true);
        rip->selectedNotes = MakeOfKind(ScriptKind::NoteGroup, "OI", self, key);
        if (rip->selectedNotes == nullptr) return nullptr;
    }
    return Py_NewRef(rip->selectedNotes);
}

PyObject* GetSelectedTimeRange(PyObject* self, void*) {
    if (!CheckRipObject(self, true, nullptr)) return nullptr;
    // Unlike selected_notes, a new object each time over the same selection list. Being a saved
    // selection, that list outlives the TimeRange.
    return MakeOfKind(ScriptKind::TimeRange, "OI", self, TrackSelectionListKey(RipOf(self)->track, true));
}

PyObject* GetSelectedBarRange(PyObject* self, void*) {
    if (!CheckRipObject(self, true, nullptr)) return nullptr;
    // Key 0 is the editor's own selection, not a list of this track; its times are translated
    // below into bars of this Rip's grid.
    const NoteList* selection = FindNoteList(0);
    if (selection == nullptr) return RaiseInternalError(PyExc_RuntimeError, "Selected BarRange could not be accessed");
    // A negative end means that no time is selected, which a script sees as None.
    if (selection->end < 0.0f) Py_RETURN_NONE;
    int32_t first = 0;
    int32_t last = 0;
    SelectedBarRange(RipOf(self)->track, first, last, selection->start, selection->end);
    return MakeOfKind(ScriptKind::BarRange, "Oii", self, first, last);
}

PyObject* GetBars(PyObject* self, void*) {
    if (!CheckRipObject(self, true, nullptr)) return nullptr;
    RipScriptObject* rip = RipOf(self);
    const int32_t count = RecordOf(rip).barCount;
    // Tested before the kept object, so a Rip that has lost its bars answers None even if a range
    // was made earlier.
    if (count <= 0) Py_RETURN_NONE;
    // Made on first use and reused afterwards. The indices are inclusive, so a Rip with 8 bars
    // gives 0 to 7.
    if (rip->bars == nullptr) {
        rip->bars = MakeOfKind(ScriptKind::BarRange, "OIIO", self, 0u, static_cast<unsigned int>(count - 1), Py_True);
        if (rip->bars == nullptr) return nullptr;
    }
    return Py_NewRef(rip->bars);
}

PyObject* GetNotes(PyObject* self, void*) {
    if (!CheckRipObject(self, true, nullptr)) return nullptr;
    const TrackRecord& record = RecordOf(RipOf(self));
    // Gathers a new list on each access, from the grid origin to the last bar line, so the result
    // is a snapshot that the script may change without touching the selection. Without bars both
    // ends fall on the origin.
    const int32_t key =
        NoteListFromTimeRange(RipOf(self)->track, false, record.gridOrigin, static_cast<float>(LastBarLine(record)));
    if (key == -1) return RaiseInternalError(PyExc_RuntimeError, "Notes could not be accessed");
    return MakeOfKind(ScriptKind::NoteGroup, "OI", self, static_cast<unsigned int>(key));
}

PyObject* GetStart(PyObject* self, void*) {
    if (!CheckRipObject(self, true, nullptr)) return nullptr;
    return PyFloat_FromDouble(RecordOf(RipOf(self)).gridOrigin);
}

PyObject* GetEnd(PyObject* self, void*) {
    if (!CheckRipObject(self, true, nullptr)) return nullptr;
    return PyFloat_FromDouble(LastBarLine(RecordOf(RipOf(self))));
}

PyObject* TextOrRaise(const Text16* text, const char* missing) {
    // An empty text is treated like a missing one, so a script never receives an empty name or
    // path. The message carries a number that tells the two callers apart.
    if (text == nullptr || text[0] == 0) return RaiseInternalError(PyExc_RuntimeError, missing);
    return ScriptStringOfText(Text16View(text));
}

PyObject* GetName(PyObject* self, void*) {
    // The name is found by key, so it can be read without the Rip being loaded.
    if (!CheckRipObject(self, false, nullptr)) return nullptr;
    return TextOrRaise(RipNameOfKey(RipOf(self)->ripKey), "Rip not found (1)");
}

PyObject* GetFileName(PyObject* self, void*) {
    if (!CheckRipObject(self, false, nullptr)) return nullptr;
    return TextOrRaise(RipPathOfKey(RipOf(self)->ripKey), "Rip not found (2)");
}

PyObject* GetNumberOfBars(PyObject* self, void*) {
    if (!CheckRipObject(self, true, nullptr)) return nullptr;
    return PyLong_FromLong(RecordOf(RipOf(self)).barCount);
}

PyObject* GetRipcuts(PyObject* self, void*) {
    if (!CheckRipObject(self, true, nullptr)) return nullptr;
    int32_t entry = -1;
    int32_t ripCut = -1;
    FindRipByKey(RipOf(self)->ripKey, &entry, &ripCut);
    // A RipCut has no cuts of its own, so its group is made without a Rip. The parentheses in both
    // formats make the argument tuple explicit.
    if (ripCut >= 0) return MakeOfKind(ScriptKind::RipcutGroup, "()");
    return MakeOfKind(ScriptKind::RipcutGroup, "(O)", self);
}

PyObject* GetProgress(PyObject* self, void*) {
    if (!CheckRipObject(self, false, nullptr)) return nullptr;
    const double progress = RipOf(self)->progress;
    // The mark is stored and compared unchanged, so the exact comparison of doubles is reliable
    // here.
    if (progress == kProgressNotSet) return RaisePlain(PyExc_RuntimeError, "Progress of Rip through a loop not available");
    return PyFloat_FromDouble(progress);
}

PyObject* GetShowRipcuts(PyObject* self, void*) {
    if (!CheckRipObject(self, false, nullptr)) return nullptr;
    RipListLockHold hold;
    int32_t entry = -1;
    int32_t ripCut = -1;
    // For a RipCut this finds the enclosing entry, so the answer is that entry's flag. A Rip that
    // is not in the list reads as false.
    FindRipByKey(RipOf(self)->ripKey, &entry, &ripCut);
    const bool shown = entry >= 0 && (ripList().entries[static_cast<size_t>(entry)].flags & kRipEntryRipCutsShown) != 0;
    return PyBool_FromLong(shown ? 1 : 0);
}

PyObject* GetSourceChannels(PyObject* self, void*) {
    if (!CheckRipObject(self, true, nullptr)) return nullptr;
    return PyLong_FromLong(RecordOf(RipOf(self)).waveFormat.channels);
}

PyObject* GetSourceSampleRate(PyObject* self, void*) {
    if (!CheckRipObject(self, true, nullptr)) return nullptr;
    return PyLong_FromUnsignedLong(RecordOf(RipOf(self)).waveFormat.sampleRate);
}

// The type of the value is settled first, then the Rip, then the text; the field is written only
// after the whole name is ready. An over-long name is shortened instead of refused.
int SetName(PyObject* self, PyObject* value, void*) {
    if (value == nullptr) {
        PyErr_SetString(PyExc_AttributeError, "A Rip's name cannot be deleted");
        return -1;
    }
    if (!PyUnicode_Check(value)) {
        PyErr_SetString(PyExc_TypeError, "A Rip's name must be a string");
        return -1;
    }
    if (!CheckRipObject(self, false, nullptr)) return -1;
    const std::u16string name = CutRipName(TextOfScriptString(value), kRipNameCapacity - 1);
    // The conversion reports failure through the interpreter's error state, not its result, so
    // this must be tested before the text is used. The error is replaced by one that names the
    // Rip.
    if (PyErr_Occurred() != nullptr) {
        PyErr_Clear();
        RaiseInternalError(PyExc_RuntimeError, "Rip name could not be set");
        return -1;
    }
    if (name.empty()) {
        PyErr_SetString(PyExc_RuntimeError, "Rip name cannot be empty");
        return -1;
    }
    // Taken only now, so no text conversion runs under the lock. It covers both the lookup and the
    // write, as the field's place depends on the positions just found.
    RipListLockHold hold;
    int32_t entry = -1;
    int32_t ripCut = -1;
    FindRipByKey(RipOf(self)->ripKey, &entry, &ripCut);
    if (entry < 0) {
        PyErr_SetString(PyExc_RuntimeError, "Rip not found");
        return -1;
    }
    RipListEntry& record = ripList().entries[static_cast<size_t>(entry)];
    Text16* field = ripCut < 0 ? record.name : record.ripCuts[static_cast<size_t>(ripCut)].name;
    Text16CopyView(field, kRipNameCapacity, name);
    return 0;
}

int SetShowRipcuts(PyObject* self, PyObject* value, void*) {
    if (value == nullptr) {
        PyErr_SetString(PyExc_AttributeError, "A Rip's show_ripcuts status cannot be deleted");
        return -1;
    }
    // Any object with a truth value is accepted. Asking for it may run Python code of the script,
    // so it happens before the lock is taken.
    const int shown = PyObject_IsTrue(value);
    if (shown < 0) {
        PyErr_Clear();
        PyErr_SetString(PyExc_TypeError, "'show_ripcuts' must be set to True or False");
        return -1;
    }
    if (!CheckRipObject(self, false, nullptr)) return -1;
    RipListLockHold hold;
    int32_t entry = -1;
    int32_t ripCut = -1;
    FindRipByKey(RipOf(self)->ripKey, &entry, &ripCut);
    // Unlike a name, the flag of a Rip that is no longer in the list is dropped without an error.
    if (entry < 0) return 0;
    uint16_t& flags = ripList().entries[static_cast<size_t>(entry)].flags;
    flags = shown ? (flags | kRipEntryRipCutsShown) : (flags & ~kRipEntryRipCutsShown);
    return 0;
}

// A null setter makes an attribute read-only: the interpreter then raises AttributeError on
// assignment. Only name and show_ripcuts can be set.
PyGetSetDef ripAttributes[] = {
    {"selected_notes", GetSelectedNotes, nullptr, ":rtype: sonabelle.NoteGroup", nullptr},
    {"selected_time_range", GetSelectedTimeRange, nullptr, ":rtype: sonabelle.TimeRange", nullptr},
    {"selected_bar_range", GetSelectedBarRange, nullptr, ":rtype: sonabelle.BarRange", nullptr},
    {"bars", GetBars, nullptr, ":rtype: sonabelle.BarRange", nullptr},
    {"notes", GetNotes, nullptr, ":rtype: sonabelle.NoteGroup", nullptr},
    {"start", GetStart, nullptr, ":rtype: float", nullptr},
    {"end", GetEnd, nullptr, ":rtype: float", nullptr},
    {"name", GetName, SetName, ":rtype: str", nullptr},
    {"file_name", GetFileName, nullptr, ":rtype: str", nullptr},
    {"number_of_bars", GetNumberOfBars, nullptr, ":rtype: int", nullptr},
    {"ripcuts", GetRipcuts, nullptr, ":rtype: sonabelle.RipcutGroup", nullptr},
    {"progress", GetProgress, nullptr, ":rtype: float", nullptr},
    {"show_ripcuts", GetShowRipcuts, SetShowRipcuts, ":rtype: bool", nullptr},
    {"source_channels", GetSourceChannels, nullptr, ":rtype: int", nullptr},
    {"source_sample_rate", GetSourceSampleRate, nullptr, ":rtype: int", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// Static because the type record keeps a pointer to it for as long as the type is in use.
PyNumberMethods ripNumberMethods{};

}  // namespace

PyTypeObject* RipScriptType() { return &ripScriptType; }

// Rebuilds the record in place, so pointers from RipScriptType stay good, and enters it in the
// type table. The garbage collection flag obliges the type to supply the traverse and clear
// functions and to untrack itself in DeallocRip. The record is filled but not made ready here.
void FillRipScriptType() {
    PyTypeObject& type = ripScriptType;
    type = PyTypeObject{};
    // The wipe above set the count to zero.
    Py_SET_REFCNT(reinterpret_cast<PyObject*>(&type), 1);
    ripNumberMethods.nb_bool = RipTruth;
    type.tp_name = "sonabelle.Rip";
    type.tp_basicsize = sizeof(RipScriptObject);
    type.tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC;
    type.tp_new = NewRip;
    type.tp_init = InitRip;
    type.tp_dealloc = DeallocRip;
    type.tp_traverse = TraverseRip;
    type.tp_clear = ClearRip;
    type.tp_richcompare = CompareRips;
    type.tp_as_number = &ripNumberMethods;
    type.tp_weaklistoffset = offsetof(RipScriptObject, weakList);
    type.tp_methods = ripMethods;
    type.tp_getset = ripAttributes;
    ScriptKindRow& row = ScriptTypeRow(ScriptKind::Rip);
    row.type = &type;
    row.check = CheckRipRow;
    row.locate = LocateRip;
}

// Answers null for a null pointer or another type without raising, so callers can use it as a
// test. The result is borrowed.
RipScriptObject* RipObjectOf(PyObject* object) {
    if (object == nullptr || !PyObject_TypeCheck(object, &ripScriptType)) return nullptr;
    return RipOf(object);
}

// Decides whether the object can be used and sets the error when it cannot. A given typeName words
// the error for an object that belongs to the Rip; null words it for the Rip itself. The numbers 1
// to 3 in the texts tell the failing checks apart.
bool CheckRipObject(PyObject* object, bool needLoaded, const char* typeName) {
    auto fail = [typeName](const char* number) {
        std::string text = typeName != nullptr ? std::string(typeName) + " is from a missing Rip" : "Rip not found";
        if (number == nullptr) {
            PyErr_SetString(PyExc_RuntimeError, text.c_str());
        } else {
            RaiseInternalError(PyExc_RuntimeError, text + " (" + number + ")");
        }
        return false;
    };
    RipScriptObject* rip = RipObjectOf(object);
    if (rip == nullptr) return fail("1");
    // A removed Rip is something a script can bring about itself, so its error is plain, without
    // number or support suffix.
    if (rip->ripKey == kMissingKey) return fail(nullptr);
    // The unsigned comparison rejects negative tracks as well: -1 becomes 4294967295, which is no
    // less than the count.
    const auto inUse = [](int32_t track) { return static_cast<uint32_t>(track) < static_cast<uint32_t>(trackStore().count); };
    if (needLoaded) {
        // The track is looked up only while it is not set, and the result is kept in the object.
        // If the lookup leaves it unset, the mark fails the range test below.
        if (rip->track == kItemNotSet) ResolveRipKeyTrack(rip->ripKey, &rip->track);
        return inUse(rip->track) || fail("2");
    }
    // An object without a track passes here, because the caller asked only for a Rip that is
    // known, not for a loaded one.
    return rip->track == kItemNotSet || inUse(rip->track) || fail("3");
}

// The quiet counterpart of CheckRipObject: it answers -1 and sets no error of its own. A cached
// track beyond the store's count is looked up again by key, and a failed lookup leaves the cached
// value unchanged.
int32_t LoadedTrackOfRipObject(RipScriptObject* rip) {
    if (rip->ripKey == kMissingKey) return -1;
    if (rip->track != kItemNotSet && rip->track < trackStore().count) return rip->track;
    const int32_t track = TrackOfRipKey(rip->ripKey);
    if (track >= 0) rip->track = track;
    return track;
}

// The note's index must be set before this call, since it becomes the registry key. An owner that
// is not a Rip, or has no registry, needs no entry and counts as success; false comes only with
// the error of a failed weak reference.
bool RegisterRipNoteObject(PyObject* rip, PyObject* note) {
    RipScriptObject* owner = RipObjectOf(rip);
    return owner == nullptr || owner->noteObjects == nullptr ||
           RegisterScriptObject(*owner->noteObjects, HeadOf(note)->index, note);
}

bool RegisterRipBarObject(PyObject* rip, PyObject* bar) {
    RipScriptObject* owner = RipObjectOf(rip);
    return owner == nullptr || owner->barObjects == nullptr ||
           RegisterScriptObject(*owner->barObjects, HeadOf(bar)->index, bar);
}

// A group is entered without an index, since AppendWeak keeps a plain list in order of arrival.
bool AddRipNoteGroup(PyObject* rip, PyObject* group) {
    RipScriptObject* owner = RipObjectOf(rip);
    return owner == nullptr || AppendWeak(owner->noteGroups, group);
}

bool AddRipBarRange(PyObject* rip, PyObject* range) {
    RipScriptObject* owner = RipObjectOf(rip);
    return owner == nullptr || owner->barRanges == nullptr || AddRangeObject(*owner->barRanges, range);
}

bool AddRipRipcutGroup(PyObject* rip, PyObject* group) {
    RipScriptObject* owner = RipObjectOf(rip);
    return owner == nullptr || AppendWeak(owner->ripcutGroups, group);
}

void RemoveRipNoteGroup(PyObject* rip, PyObject* group) {
    if (RipScriptObject* owner = RipObjectOf(rip)) RemoveWeak(owner->noteGroups, group);
}

void RemoveRipBarRange(PyObject* rip, PyObject* range) {
    RipScriptObject* owner = RipObjectOf(rip);
    if (owner != nullptr && owner->barRanges != nullptr) RemoveRangeObject(*owner->barRanges, range);
}

// The limit counts UTF-16 units, not characters. With limit 4, three letters followed by a
// character of two units are cut to the three letters, because the fourth unit is the first half
// of a pair.
std::u16string CutRipName(std::u16string name, size_t limit) {
    if (name.size() <= limit) return name;
    // A high surrogate at the cut would lose its partner.
    const bool splitsPair = limit > 0 && name[limit - 1] >= 0xD800 && name[limit - 1] <= 0xDBFF;
    name.resize(splitsPair ? limit - 1 : limit);
    return name;
}
