/*
 * Gives a RipScript its handle on the program's display: taking and ending control, binding
 * functions to events, setting the spotlight, and reading or changing the Rip on show. The object
 * holds nothing but a number, of which only 0 is valid; the rest is shared state such as
 * ViewControlOwner, ViewSpotlight and the visible time range, so View objects act on the same
 * display. Methods and attributes call CheckViewObject before they touch that state. Spotlight
 * settings are merely stored here, and the note pass picks them up when it draws.
 */
#include "scripting/script_view.h"

#include <algorithm>
#include <cctype>
#include <cfloat>
#include <climits>
#include <string_view>
#include <utility>

#include "document/harmonic_record.h"
#include "document/level_helpers.h"
#include "document/note_list.h"
#include "document/note_record.h"
#include "document/rip_list.h"
#include "document/track_store.h"
#include "panes/riplist_selection.h"
#include "scripting/rip_wrappers.h"
#include "scripting/ripscript_list.h"
#include "scripting/script_bindings.h"
#include "scripting/script_module.h"
#include "scripting/script_objects.h"
#include "scripting/script_rip.h"
#include "scripting/script_run_state.h"
#include "view/frame_composition.h"
#include "view/note_drawing_pass.h"

namespace {

// Marks a View whose __init__ has not run. Zero cannot serve for this, as it is the number of the
// one valid view.
constexpr uint32_t kViewNotSet = INT_MAX;

PyTypeObject viewScriptType;

// Set while end_control runs the ControlEnded bindings, so that a bound
// function ending the control again does nothing.
bool endingControl = false;

ViewScriptObject* ViewOf(PyObject* self) { return reinterpret_cast<ViewScriptObject*>(self); }

bool IsView(PyObject* object) { return object != nullptr && PyObject_TypeCheck(object, &viewScriptType); }

PyObject* NewView(PyTypeObject* type, PyObject*, PyObject*) {
    PyObject* self = type->tp_alloc(type, 0);
    if (self == nullptr) {
        PyErr_Clear();
        return RaiseInternalError(PyExc_MemoryError, "Failed to allocate a View object");
    }
    // tp_alloc leaves the number at 0, which would pass CheckViewObject, so an object made through
    // __new__ alone has to be marked as not set.
    ViewOf(self)->number = kViewNotSet;
    return self;
}

int InitView(PyObject* self, PyObject* args, PyObject* kwds) {
    if (ViewOf(self)->number != kViewNotSet) {
        PyErr_SetString(PyExc_TypeError, "Calling __init__() manually on a View is not supported");
        return -1;
    }
    // The empty name makes the number a positional-only argument.
    static const char* keywords[] = {"", nullptr};
    unsigned int number = 0;
    if (!PyArg_ParseTupleAndKeywords(args, kwds, "I:View", const_cast<char**>(keywords), &number)) return -1;
    ViewOf(self)->number = number;
    // The number is stored before it is checked, so a View started with 1 fails with "View not
    // found (3)", and a second __init__ on it is refused.
    return CheckViewObject(self) ? 0 : -1;
}

PyObject* CompareViews(PyObject* a, PyObject* b, int op) {
    if ((op != Py_EQ && op != Py_NE) || !IsView(a) || !IsView(b)) Py_RETURN_NOTIMPLEMENTED;
    const bool equal = ViewOf(a)->number == ViewOf(b)->number;
    // Covers both operators at once. For == the result is equal itself; for != the left side is
    // false, so the result is true exactly when the numbers differ.
    return PyBool_FromLong((op == Py_EQ) == equal ? 1 : 0);
}

// -1 means that nobody holds control, and it is ruled out first so that it can never match a
// script id of the same value.
bool HoldsControl() { return ViewControlOwner != -1 && ViewControlOwner == CurrentRipScriptId(); }

// --- Control and bindings ------------------------------------------------------

PyObject* TakeControl(PyObject* self, PyObject* args, PyObject* kwds) {
    if (!CheckViewObject(self)) return nullptr;
    static const char* keywords[] = {"pointer", nullptr};
    PyObject* pointer = nullptr;  // accepted for the callers that pass it; the view keeps its own pointer
    if (!PyArg_ParseTupleAndKeywords(args, kwds, "|O:take_control", const_cast<char**>(keywords), &pointer)) {
        return nullptr;
    }
    TakeViewControl();
    return Py_NewRef(self);
}

// Does nothing when the running script does not hold control, and still returns the view, so a
// script may call it at any time. The flag is raised around EndScriptControl because the functions
// bound to ControlEnded run inside that call and may come back here.
PyObject* EndControl(PyObject* self, PyObject*) {
    if (!CheckViewObject(self)) return nullptr;
    if (HoldsControl() && !endingControl) {
        endingControl = true;
        EndScriptControl(false, -1);
        endingControl = false;
    }
    return Py_NewRef(self);
}

// None after a success; otherwise the error of a BindScriptEvent result.
PyObject* RaiseBindResult(int32_t result) {
    switch (result) {
    case kBindDone: Py_RETURN_NONE;
    case kBindNoScript: return RaiseInternalError(PyExc_RuntimeError, "RipScript not found");
    case kBindNotRecognized: return RaisePlain(PyExc_RuntimeError, "Event type not recognized");
    case kBindAllWithFunction: return RaisePlain(PyExc_RuntimeError, "<All> event can only be used with unbind()");
    case kBindNothingRemoved: return RaisePlain(PyExc_RuntimeError, "Bind id not recognized for event type");
    default: return RaiseInternalError(PyExc_RuntimeError, "Could not bind");
    }
}

PyObject* Bind(PyObject* self, PyObject* args, PyObject* kwds) {
    if (!CheckViewObject(self)) return nullptr;
    static const char* keywords[] = {"sequence", "func", "add", nullptr};
    const char* sequence = nullptr;
    PyObject* function = nullptr;
    PyObject* add = nullptr;
    if (!PyArg_ParseTupleAndKeywords(args, kwds, "|sOO:bind", const_cast<char**>(keywords), &sequence, &function,
                                     &add)) {
        return nullptr;
    }
    // Only the string "+" asks for adding to the existing bindings; any other value, True
    // included, counts as not adding.
    const bool adds = add != nullptr && PyUnicode_Check(add) && PyUnicode_CompareWithASCIIString(add, "+") == 0;
    // A call without a sequence ends here with None, before the function is looked at.
    if (sequence == nullptr) Py_RETURN_NONE;
    // An explicit None is treated like an omitted function, so it skips the callable test and
    // reaches BindScriptEvent as null, the same value Unbind passes.
    if (function == Py_None) function = nullptr;
    if (function != nullptr && PyCallable_Check(function) == 0) {
        return RaisePlain(PyExc_TypeError, "It is necessary to bind to a valid function");
    }
    int32_t bindId = 0;
    const int32_t result = BindScriptEvent(self, sequence, function, adds, &bindId);
    if (result != kBindDone) return RaiseBindResult(result);
    return PyLong_FromLong(bindId);
}

PyObject* Unbind(PyObject* self, PyObject* args, PyObject* kwds) {
    if (!CheckViewObject(self)) return nullptr;
    static const char* keywords[] = {"sequence", "funcid", nullptr};
    const char* sequence = nullptr;
    unsigned int funcid = 0;
    if (!PyArg_ParseTupleAndKeywords(args, kwds, "s|I:unbind", const_cast<char**>(keywords), &sequence, &funcid)) {
        return nullptr;
    }
    // Stays 0 when no funcid was passed. For this call the id is an input, where in Bind the same
    // parameter brings the new id back.
    int32_t bindId = static_cast<int32_t>(funcid);
    return RaiseBindResult(BindScriptEvent(self, sequence, nullptr, false, &bindId));
}

// --- Spotlight -----------------------------------------------------------------

// The spotlight's arguments as parsed; a number counts as given only when
// its keyword was passed.
struct SpotlightArguments {
    double duration = 0.0;
    double fadeIn = 0.0;
    double fadeOut = 0.0;
    double volume = 0.0;
    // The parser writes 0 or 1 for a passed truth value, so -1 survives only when the argument was
    // left out.
    int selectedOnly = -1;  // -1 not given
    const char* noteType = nullptr;
    PyObject* sourceNote = nullptr;
    double sourceTime = 0.0;
};

// Tells a passed 0.0 from the default 0.0, which the parsed number alone cannot do. No keywords at
// all means nothing was given.
bool Given(PyObject* kwds, const char* name) { return kwds != nullptr && PyDict_GetItemString(kwds, name) != nullptr; }

// The note type of the text, compared without regard to case; -1 for none
// of the three.
int32_t SpotlightNoteType(std::string_view text) {
    const auto sameText = [text](std::string_view name) {
        // Compares letter by letter and requires equal lengths, so "Harmonic" matches and "harm"
        // does not. The cast to unsigned char is needed because tolower is undefined for negative
        // char values.
        return std::ranges::equal(text, name, [](char a, char b) {
            return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
        });
    };
    if (sameText("harmonic")) return kSpotlightHarmonic;
    if (sameText("percussion")) return kSpotlightPercussion;
    if (sameText("all")) return kSpotlightAllNotes;
    return -1;
}

// The time as the drawing state holds it: a 32-bit float, kept within its
// finite range.
float StoredTime(double seconds) { return static_cast<float>(std::clamp(seconds, -double{FLT_MAX}, double{FLT_MAX})); }

// The unique id of the note a Note object stands for; false with the
// Note's error when its note cannot be found.
bool FindSourceNoteId(PyObject* note, uint32_t* id) {
    const ScriptKindRow& row = ScriptTypeRow(ScriptKind::Note);
    // The Note's own check runs first, so that its more exact error is the one the script sees.
    // Only then is the object turned into a track and an index.
    if (row.check != nullptr && !row.check(note)) return false;
    int32_t track = kItemNotSet;
    int32_t index = kItemNotSet;
    if (row.locate != nullptr) row.locate(note, &track, &index);
    // Each step guards the next one: a track outside the store gives no note array, an index
    // outside the array is not read, and a note without analysis has no id to take. Each of these
    // cases ends in the same "Note not found".
    const NoteArray* notes = track >= 0 && track < trackStore().count ? &trackStore().records[track].noteArrays[0] : nullptr;
    if (notes == nullptr || index < 0 || index >= notes->count || notes->notes[index].analysis == nullptr) {
        RaiseInternalError(PyExc_RuntimeError, "Note not found");
        return false;
    }
    *id = notes->notes[index].analysis->noteId;
    return true;
}

// Changes only the settings that were passed, so successive calls build on one another and
// anything left out keeps its last value. The note type and the numbers are checked before the
// shared record is first written.
PyObject* Spotlight(PyObject* self, PyObject* args, PyObject* kwds) {
    if (!CheckViewObject(self)) return nullptr;
    static const char* keywords[] = {"duration",      "fade_in",   "fade_out",    "volume", "selected_only",
                                     "note_type",     "source_note", "source_time", nullptr};
    SpotlightArguments given;
    // The $ in the format makes the arguments keyword-only, which is why Given can rely on looking
    // in kwds alone.
    if (!PyArg_ParseTupleAndKeywords(args, kwds, "|$ddddpsOd:spotlight", const_cast<char**>(keywords), &given.duration,
                                     &given.fadeIn, &given.fadeOut, &given.volume, &given.selectedOnly,
                                     &given.noteType, &given.sourceNote, &given.sourceTime)) {
        return nullptr;
    }
    int32_t noteType = -1;
    if (given.noteType != nullptr) {
        noteType = SpotlightNoteType(given.noteType);
        if (noteType < 0) {
            return RaisePlain(PyExc_RuntimeError, "note_type must be either \"harmonic\", \"percussion\" or \"all\"");
        }
    }
    // The note pass reads the record every frame: a number it cannot draw
    // with never gets into it.
    const std::pair<const char*, double> numbers[] = {{"duration", given.duration},
                                                       {"fade_in", given.fadeIn},
                                                       {"fade_out", given.fadeOut},
                                                       {"volume", given.volume},
                                                       {"source_time", given.sourceTime}};
    for (const auto& [name, value] : numbers) {
        if (Given(kwds, name) && !CheckFiniteNumber(value, name)) return nullptr;
    }

    ViewSpotlightSettings& spotlight = ViewSpotlight;
    if (noteType >= 0) spotlight.noteType = noteType;
    if (Given(kwds, "duration")) spotlight.duration = StoredTime(given.duration);
    if (Given(kwds, "fade_in")) spotlight.fadeIn = StoredTime(given.fadeIn);
    if (Given(kwds, "fade_out")) spotlight.fadeOut = StoredTime(given.fadeOut);
    // Halves the amplitude and caps it at 1. A volume of 0 dB is an amplitude of 1 and is stored
    // as 0.5; an amplitude of 2 or more is stored as 1.
    if (Given(kwds, "volume")) spotlight.strength = static_cast<float>(std::min(0.5 * DbToAmplitude(given.volume), 1.0));
    if (given.selectedOnly >= 0) spotlight.selectedOnly = given.selectedOnly != 0;
    // None clears the source note by storing id 0, while leaving the argument out keeps the one
    // set earlier.
    if (given.sourceNote == Py_None) {
        spotlight.sourceNoteId = 0;
    } else if (given.sourceNote != nullptr) {
        if (!IsScriptObjectOfKind(given.sourceNote, ScriptKind::Note)) {
            return RaisePlain(PyExc_TypeError, "'source_note' must be a Note or None");
        }
        if (!FindSourceNoteId(given.sourceNote, &spotlight.sourceNoteId)) return nullptr;
    }
    if (Given(kwds, "source_time")) spotlight.sourceTime = StoredTime(given.sourceTime);
    return Py_NewRef(self);
}

// --- Attributes ----------------------------------------------------------------

PyObject* GetRip(PyObject* self, void*) {
    if (!CheckViewObject(self)) return nullptr;
    const uint32_t key = CurrentRipKey();
    if (key == kNoRipKey) Py_RETURN_NONE;
    PyObject* rip = GetOrCreateRipWrapper(key, trackStore().current, kProgressNotSet);
    // A missing wrapper without a pending error is answered with None. With an error pending, the
    // null goes on to the interpreter, which raises it.
    if (rip == nullptr && PyErr_Occurred() == nullptr) Py_RETURN_NONE;
    return rip;
}

int SetRip(PyObject* self, PyObject* value, void*) {
    if (!CheckViewObject(self)) return -1;
    // The interpreter calls the setter with a null value for "del view.rip", so this has to be
    // caught before the value is used.
    if (value == nullptr) {
        PyErr_SetString(PyExc_AttributeError, "A View's rip cannot be deleted");
        return -1;
    }
    RipScriptObject* rip = RipObjectOf(value);
    if (rip == nullptr) {
        PyErr_SetString(PyExc_TypeError, "A View's rip must be set to a rip");
        return -1;
    }
    // The Rip is checked before its key is looked up, so a stale object is reported with the Rip's
    // own error.
    if (!CheckRipObject(value, true, nullptr)) return -1;
    int32_t entry = -1;
    int32_t ripCut = -1;
    FindRipByKey(rip->ripKey, &entry, &ripCut);
    if (entry < 0) {
        RaiseInternalError(PyExc_RuntimeError, "Rip not found");
        return -1;
    }
    // The pane counts RipCuts from 1 and takes 0 for the Rip itself, so a
    // Rip never brings back one of its RipCuts.
    SelectMixesPaneItem(entry, ripCut < 0 ? 0 : ripCut + 1);
    // The pane refuses an entry that is still being ripped, and one whose
    // file has gone: the script must not take that for a change of Rip.
    if (CurrentRipKey() != rip->ripKey) {
        RaiseCommandFailure(PyExc_RuntimeError, "Rip could not be shown");
        return -1;
    }
    return 0;
}

PyObject* GetStart(PyObject* self, void*) {
    if (!CheckViewObject(self)) return nullptr;
    // The visible range may begin before the start of the Rip; a view starting at -1.5 s reports
    // 0. The end is reported as it stands.
    return PyFloat_FromDouble(std::max(VisibleTimeStart, 0.0f));
}

PyObject* GetEnd(PyObject* self, void*) {
    if (!CheckViewObject(self)) return nullptr;
    return PyFloat_FromDouble(VisibleTimeEnd);
}

PyObject* GetHasControl(PyObject* self, void*) {
    if (!CheckViewObject(self)) return nullptr;
    return PyBool_FromLong(HoldsControl() ? 1 : 0);
}

PyMethodDef viewMethods[] = {
    {"take_control", KeywordMethod(TakeControl), METH_VARARGS | METH_KEYWORDS, ":rtype: sonabelle.View"},
    {"end_control", EndControl, METH_NOARGS, ":rtype: sonabelle.View"},
    {"spotlight", KeywordMethod(Spotlight), METH_VARARGS | METH_KEYWORDS,
     ":param duration:\n:type: float or None\n:param fade_in:\n:type: float or None\n:param fade_out:\n"
     ":type: float or None\n:param volume:\n:type: float or None\n:param selected_only:\n:type: bool or None\n"
     ":param note_type:\n:type: str or None\n:param source_note:\n:type: sonabelle.Note or None\n"
     ":param source_time:\n:type: float or None\n:rtype: sonabelle.View"},
    {"bind", KeywordMethod(Bind), METH_VARARGS | METH_KEYWORDS,
     ":param sequence:\n:type: str or None\n:param func:\n:type: callable or None\n:param add:\n"
     ":type: str or None\n:rtype: int"},
    {"unbind", KeywordMethod(Unbind), METH_VARARGS | METH_KEYWORDS,
     ":param str event:\n:param id:\n:type: int or None\n:rtype: None"},
    {nullptr, nullptr, 0, nullptr},
};

PyGetSetDef viewAttributes[] = {
    {"rip", GetRip, SetRip, ":rtype: sonabelle.Rip", nullptr},
    {"start", GetStart, nullptr, ":rtype: float", nullptr},
    {"end", GetEnd, nullptr, ":rtype: float", nullptr},
    {"has_control", GetHasControl, nullptr, ":rtype: bool", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

}  // namespace

PyTypeObject* ViewScriptType() { return &viewScriptType; }

void FillViewScriptType() {
    PyTypeObject& type = viewScriptType;
    // Clearing the record wipes the object header too, so the reference count is set again right
    // after it. IsView compares against this record, so the setup has to come before any View is
    // checked.
    type = PyTypeObject{};
    Py_SET_REFCNT(reinterpret_cast<PyObject*>(&type), 1);
    type.tp_name = "sonabelle.View";
    type.tp_basicsize = sizeof(ViewScriptObject);
    type.tp_flags = Py_TPFLAGS_DEFAULT;
    type.tp_new = NewView;
    type.tp_init = InitView;
    type.tp_richcompare = CompareViews;
    type.tp_methods = viewMethods;
    type.tp_getset = viewAttributes;
    ScriptKindRow& row = ScriptTypeRow(ScriptKind::View);
    row.type = &type;
    row.check = CheckViewObject;
}

// Passes only for a View whose number is 0. Any other object gives (1), a View that was never
// started gives (2) and any other number, such as 1, gives (3). The type is tested first because
// the number can be read only from a real View.
bool CheckViewObject(PyObject* object) {
    if (!IsView(object)) {
        RaiseInternalError(PyExc_RuntimeError, "View not found (1)");
        return false;
    }
    const uint32_t number = ViewOf(object)->number;
    if (number != 0) {
        RaiseInternalError(PyExc_RuntimeError, number == kViewNotSet ? "View not found (2)" : "View not found (3)");
        return false;
    }
    return true;
}
