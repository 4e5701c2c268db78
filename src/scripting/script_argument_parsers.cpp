/*
 * Turns the Python arguments of script methods into plain C++ targets and options: a track with a
 * bar or time, a note with a frame, a stretch span, or mix settings. Where values may come in any
 * order, PyArg_ParseTupleAndKeywords fills the keyword slots first, then the positional values are
 * sorted by type into the same slots, so a value given both ways is caught as a duplicate. Checks
 * of numbers and objects follow, and last the lookup of the track or note frame. The objects
 * stored are borrowed from the arguments or the caller.
 */
#include <Python.h>

#include "scripting/script_argument_parsers.h"

#include <climits>
#include <initializer_list>
#include <utility>

#include "document/track_store.h"
#include "notes/note_rows.h"

namespace {

// True and False pass too, since bool is a subclass of int. An object that only offers __float__
// does not, though the d conversion of a time given by keyword accepts it.
bool IsNumber(PyObject* value) { return PyFloat_Check(value) || PyLong_Check(value); }

bool IsKind(PyObject* value, ScriptKind kind) { return IsScriptObjectOfKind(value, kind); }

// The kind's check through its row; a kind without one passes.
bool PassesCheck(PyObject* object, ScriptKind kind) {
    // The parsers return false straight after a refusal without setting an error themselves, so
    // the row's check has to leave a Python exception behind.
    bool (*check)(PyObject*) = ScriptTypeRow(kind).check;
    return check == nullptr || check(object);
}

bool OnlyOne(const char* name) {
    PyErr_Format(PyExc_TypeError, "Only one '%s' can be supplied", name);
    return false;
}

// Stores a positional value into a slot that may already hold one.
bool TakeObject(PyObject* value, PyObject** slot, const char* name) {
    // The slot may have been filled by the keyword form or by an earlier positional value. No
    // reference is taken, so whoever keeps the object beyond the call must take their own.
    if (*slot != nullptr) return OnlyOne(name);
    *slot = value;
    return true;
}

bool TakeTime(PyObject* value, double* time) {
    if (*time != kNumberNotGiven) return OnlyOne("time");
    const double number = PyFloat_AsDouble(value);
    // -1.0 is both a legal number and the error result of PyFloat_AsDouble, so the pending
    // exception decides. An int too large for a double, such as 10**400, ends here with
    // OverflowError.
    if (number == -1.0 && PyErr_Occurred()) return false;
    *time = number;
    return true;
}

bool CheckFiniteNumbers(std::initializer_list<std::pair<double, const char*>> numbers) {
    for (const auto& [value, name] : numbers) {
        if (value != kNumberNotGiven && !CheckFiniteNumber(value, name)) return false;
    }
    return true;
}

PyObject* NoneAsAbsent(PyObject* value) { return value == Py_None ? nullptr : value; }

// An object given by keyword that must be of a kind (as the interpreter's
// own "O!" conversion words it).
bool CheckKeywordKind(PyObject* value, ScriptKind kind, const char* name) {
    if (value == nullptr || IsKind(value, kind)) return true;
    PyErr_Format(PyExc_TypeError, "argument '%s' must be sonabelle.%s, not %.100s", name, ScriptTypeRow(kind).name,
                 Py_TYPE(value)->tp_name);
    return false;
}

const TrackRecord* TrackOf(int32_t track) { return TrackAt(track); }

double LastBarLineTime(const TrackRecord& record) {
    if (record.barCount > 0 && record.barEnds != nullptr) return record.barEnds[record.barCount - 1];
    return record.gridOrigin;
}

// The note frame of a time in the Note's note (from its start, in double and
// limited to the int32 range), or its end frame without a time.
bool NoteFrameOf(PyObject* note, double time, int32_t* frame) {
    void (*locate)(PyObject*, int32_t*, int32_t*) = ScriptTypeRow(ScriptKind::Note).locate;
    // Starting from -1 makes a type row without a locate function, and a note that it leaves
    // unplaced, end in the same error below.
    int32_t track = -1;
    int32_t index = -1;
    if (locate != nullptr) locate(note, &track, &index);
    const TrackRecord* record = TrackOf(track);
    if (record == nullptr || index < 0 || index >= record->noteArrays[0].count) {
        RaiseInternalError(PyExc_RuntimeError, "Note not found (2)");
        return false;
    }
    const NoteRecord& noteRecord = record->noteArrays[0].notes[index];
    if (time != kNumberNotGiven) {
        *frame = SecondsToNoteFrames(noteRecord, track, time);
    } else {
        *frame = noteRecord.analysis != nullptr ? noteRecord.analysis->endFrame : 0;
    }
    return true;
}

// A positional value of the bar families: a number is the bar, a Rip the
// target.
bool ParseBarOrRipArg(PyObject* value, int* bar, PyObject** rip) {
    // Only ints count as a bar; a float such as 2.0 falls through to the TypeError.
    if (PyLong_Check(value)) {
        if (*bar != INT_MAX) return OnlyOne("bar");
        int overflow = 0;
        const long number = PyLong_AsLongAndOverflow(value, &overflow);
        // Where long has 64 bits, 3000000000 converts with overflow 0 yet does not fit an int, so
        // the int range is tested as well. Where long has 32 bits, the overflow flag catches it.
        if (overflow != 0 || number > INT_MAX || number < INT_MIN) {
            PyErr_SetString(PyExc_OverflowError, "'bar' is outside the range of an integer");
            return false;
        }
        *bar = static_cast<int>(number);
        return true;
    }
    if (IsKind(value, ScriptKind::Rip)) return TakeObject(value, rip, "rip");
    PyErr_SetString(PyExc_TypeError, "Argument must be a Rip or a number");
    return false;
}

bool ParseTimeOrRipArg(PyObject* value, double* time, PyObject** rip) {
    if (IsNumber(value)) return TakeTime(value, time);
    if (IsKind(value, ScriptKind::Rip)) return TakeObject(value, rip, "rip");
    PyErr_SetString(PyExc_TypeError, "Argument must be a Rip or a number");
    return false;
}

bool ParseNoteTimeEffectArg(PyObject* value, SliceTarget* target) {
    // The order of the tests decides what a value is: a number, then a Note, then anything
    // callable. None fits none of them and is refused here, while effect=None by keyword counts as
    // absent.
    if (IsNumber(value)) return TakeTime(value, &target->time);
    if (IsKind(value, ScriptKind::Note)) return TakeObject(value, &target->note, "note");
    if (PyCallable_Check(value)) return TakeObject(value, &target->effect, "effect");
    PyErr_SetString(PyExc_TypeError, "Argument must be a note, an effect function, or a time");
    return false;
}

bool ParseNoteOrTimeArg(PyObject* value, SliceTarget* target) {
    if (IsNumber(value)) return TakeTime(value, &target->time);
    if (IsKind(value, ScriptKind::Note)) return TakeObject(value, &target->note, "note");
    PyErr_SetString(PyExc_TypeError, "Argument must be a note or a time");
    return false;
}

bool ParseSliceRangeOrEffectArg(PyObject* value, SliceMixOptions* options) {
    if (IsKind(value, ScriptKind::SliceRange)) return TakeObject(value, &options->sliceRange, "slice_range");
    if (PyCallable_Check(value)) return TakeObject(value, &options->effect, "effect");
    return true;  // other values are ignored
}

// The target note of the slice parsers: the one given (which must still
// exist), else the caller's own; then the frame.
bool ResolveNoteTarget(PyObject* ownNote, SliceTarget* target) {
    if (!CheckFiniteNumbers({{target->time, "time"}})) return false;
    // A note the script named must pass its type's check. The caller's own note skips that, but
    // NoteFrameOf still refuses it when its track or index cannot be found.
    if (target->note != nullptr) {
        if (!PassesCheck(target->note, ScriptKind::Note)) return false;
    } else if (ownNote == nullptr) {
        PyErr_SetString(PyExc_TypeError, "Could not parse arguments");
        return false;
    } else {
        target->note = ownNote;
    }
    return NoteFrameOf(target->note, target->time, &target->frame);
}

PyObject* RipTypeObject() { return reinterpret_cast<PyObject*>(ScriptTypeRow(ScriptKind::Rip).type); }
PyObject* NoteTypeObject() { return reinterpret_cast<PyObject*>(ScriptTypeRow(ScriptKind::Note).type); }

}  // namespace

// A Rip given by the script wins over the method's own. No object, no locate function, a location
// left unset and a track outside 0 to count - 1 all end in the same RuntimeError, so callers need
// only test for a negative result.
int32_t ResolveRipTrack(PyObject* rip, PyObject* ownRip) {
    PyObject* object = rip != nullptr ? rip : ownRip;
    void (*locate)(PyObject*, int32_t*, int32_t*) = ScriptTypeRow(ScriptKind::Rip).locate;
    int32_t track = kItemNotSet;
    int32_t index = -1;
    if (object != nullptr && locate != nullptr) locate(object, &track, &index);
    if (track == kItemNotSet || track < 0 || track >= trackStore().count) {
        RaiseInternalError(PyExc_RuntimeError, "Rip not found");
        return -1;
    }
    return track;
}

// The two unnamed keywords are positional-only and $ makes the rest keyword-only, so (3, rip),
// (rip, 3) and bar=3, rip=rip read alike. target->rip must be null on entry: an omitted argument
// leaves its slot untouched, and a leftover pointer would count as a second Rip.
bool ParseBarTarget(PyObject* args, PyObject* kwds, PyObject* ownRip, BarTarget* target) {
    static const char* keywords[] = {"", "", "bar", "rip", nullptr};
    PyObject* pieces[2] = {nullptr, nullptr};
    int bar = INT_MAX;
    if (!PyArg_ParseTupleAndKeywords(args, kwds, "|OO$iO!", const_cast<char**>(keywords), &pieces[0], &pieces[1],
                                     &bar, RipTypeObject(), &target->rip)) {
        return false;
    }
    for (PyObject* piece : pieces) {
        if (piece != nullptr && !ParseBarOrRipArg(piece, &bar, &target->rip)) return false;
    }
    if (target->rip != nullptr && !PassesCheck(target->rip, ScriptKind::Rip)) return false;
    if (bar != INT_MAX && bar < 1) {
        PyErr_SetString(PyExc_ValueError, "'bar' must be at least 1");
        return false;
    }
    target->track = ResolveRipTrack(target->rip, ownRip);
    if (target->track < 0) return false;
    // Scripts count bars from 1, the target from 0. In a Rip of 8 bars, bar=3 gives 2, and no bar
    // gives 8, the index just past the last one. No upper limit is applied here.
    target->bar = bar != INT_MAX ? bar - 1 : TrackOf(target->track)->barCount;
    return true;
}

// The time field is reset here, but target->rip must be null on entry. When no time is given and
// the mode is not LastBarLine, kNumberNotGiven stays in target->time for the caller to handle.
bool ParseTimeTarget(PyObject* args, PyObject* kwds, PyObject* ownRip, AbsentTime absent, TimeTarget* target) {
    static const char* keywords[] = {"", "", "time", "rip", nullptr};
    PyObject* pieces[2] = {nullptr, nullptr};
    target->time = kNumberNotGiven;
    if (!PyArg_ParseTupleAndKeywords(args, kwds, "|OO$dO!", const_cast<char**>(keywords), &pieces[0], &pieces[1],
                                     &target->time, RipTypeObject(), &target->rip)) {
        return false;
    }
    for (PyObject* piece : pieces) {
        if (piece != nullptr && !ParseTimeOrRipArg(piece, &target->time, &target->rip)) return false;
    }
    if (!CheckFiniteNumbers({{target->time, "time"}})) return false;
    if (target->rip != nullptr && !PassesCheck(target->rip, ScriptKind::Rip)) return false;
    target->track = ResolveRipTrack(target->rip, ownRip);
    if (target->track < 0) return false;
    const TrackRecord& record = *TrackOf(target->track);
    // Absence is tested before the sign, so the mark for it cannot be taken for a negative time. A
    // time of -2.0 is moved to the grid origin instead of being refused.
    if (target->time == kNumberNotGiven) {
        if (absent == AbsentTime::LastBarLine) target->time = LastBarLineTime(record);
    } else if (target->time < 0.0) {
        target->time = record.gridOrigin;
    }
    return true;
}

// The span must arrive with kNumberNotGiven in its three fields, because an omitted argument
// leaves its field as it was. Start may stand alone or go with end or duration, but end and
// duration exclude each other.
bool ParseStretchSpan(PyObject* args, PyObject* kwds, StretchSpan* span) {
    static const char* keywords[] = {"start", "end", "duration", nullptr};
    if (!PyArg_ParseTupleAndKeywords(args, kwds, "|ddd", const_cast<char**>(keywords), &span->start, &span->end,
                                     &span->duration)) {
        return false;
    }
    if (!CheckFiniteNumbers({{span->start, "start"}, {span->end, "end"}, {span->duration, "duration"}})) return false;
    const bool hasStart = span->start != kNumberNotGiven;
    const bool hasEnd = span->end != kNumberNotGiven;
    const bool hasDuration = span->duration != kNumberNotGiven;
    if (!hasStart && !hasEnd && !hasDuration) {
        PyErr_SetString(PyExc_TypeError, "Either 'start', 'end' or 'duration' must be supplied");
        return false;
    }
    if (hasEnd && hasDuration) {
        PyErr_SetString(PyExc_TypeError, "Only one of 'end' or 'duration' may be supplied");
        return false;
    }
    // Clamping comes before the swap: start=1 and end=-3 become 1 and 0, then 0 and 1. When both
    // are given, start ends up no later than end, though the two may be equal.
    for (double* value : {&span->start, &span->end, &span->duration}) {
        if (*value < 0.0) *value = 0.0;
    }
    if (hasStart && hasEnd && span->start > span->end) std::swap(span->start, span->end);
    return true;
}

// The output is written only on success. The caller gets the bare object and has to tell a Note
// from a NoteGroup itself.
bool ParseNotesArg(PyObject* args, PyObject* kwds, PyObject** notes) {
    static const char* keywords[] = {"notes", nullptr};
    PyObject* value = nullptr;
    if (!PyArg_ParseTupleAndKeywords(args, kwds, "O", const_cast<char**>(keywords), &value)) return false;
    if (IsKind(value, ScriptKind::NoteGroup)) {
        if (!PassesCheck(value, ScriptKind::NoteGroup)) return false;
    } else if (IsKind(value, ScriptKind::Note)) {
        if (!PassesCheck(value, ScriptKind::Note)) return false;
    } else {
        PyErr_SetString(PyExc_TypeError, "'notes' must be a Note or a NoteGroup");
        return false;
    }
    *notes = value;
    return true;
}

bool ParseSliceTarget(PyObject* args, PyObject* kwds, PyObject* ownNote, SliceTarget* target) {
    static const char* keywords[] = {"", "", "", "note", "time", "effect", nullptr};
    PyObject* pieces[3] = {nullptr, nullptr, nullptr};
    target->time = kNumberNotGiven;
    if (!PyArg_ParseTupleAndKeywords(args, kwds, "|OOO$O!dO", const_cast<char**>(keywords), &pieces[0], &pieces[1],
                                     &pieces[2], NoteTypeObject(), &target->note, &target->time, &target->effect)) {
        return false;
    }
    // Cleared before the positional values are sorted: a None left in the slot would make a
    // positional effect look like a second one. Both the note and effect slots must be null on
    // entry.
    target->effect = NoneAsAbsent(target->effect);
    for (PyObject* piece : pieces) {
        if (piece != nullptr && !ParseNoteTimeEffectArg(piece, target)) return false;
    }
    return ResolveNoteTarget(ownNote, target);
}

bool ParseNoteTimeTarget(PyObject* args, PyObject* kwds, PyObject* ownNote, SliceTarget* target) {
    static const char* keywords[] = {"", "", "note", "time", nullptr};
    PyObject* pieces[2] = {nullptr, nullptr};
    target->time = kNumberNotGiven;
    if (!PyArg_ParseTupleAndKeywords(args, kwds, "|OO$O!d", const_cast<char**>(keywords), &pieces[0], &pieces[1],
                                     NoteTypeObject(), &target->note, &target->time)) {
        return false;
    }
    for (PyObject* piece : pieces) {
        if (piece != nullptr && !ParseNoteOrTimeArg(piece, target)) return false;
    }
    return ResolveNoteTarget(ownNote, target);
}

bool ParseByArg(PyObject* args, PyObject* kwds, double* by) {
    static const char* keywords[] = {"by", nullptr};
    *by = kNumberNotGiven;
    if (!PyArg_ParseTupleAndKeywords(args, kwds, "|d", const_cast<char**>(keywords), by)) return false;
    // The format makes the argument optional, so leaving it out arrives here and gets this
    // message. A negative number is accepted.
    if (*by == kNumberNotGiven) {
        PyErr_SetString(PyExc_TypeError, "'by' must be supplied");
        return false;
    }
    return CheckFiniteNumber(*by, "by");
}

bool ParseSliceMixArgs(PyObject* args, PyObject* kwds, SliceMixOptions* options) {
    static const char* keywords[] = {"",        "",         "",          "slice_range", "this_volume", "volume",
                                     "fade_in", "fade_out", "transpose_by", "mix",      "effect",      "remove_to",
                                     nullptr};
    // slice_range and remove_to are read with a plain O because O! would refuse None. None is
    // turned into absent first, and only then is the kind checked by hand.
    PyObject* pieces[3] = {nullptr, nullptr, nullptr};
    double numbers[5] = {kNumberNotGiven, kNumberNotGiven, kNumberNotGiven, kNumberNotGiven, kNumberNotGiven};
    unsigned int mix = INT_MAX;
    if (!PyArg_ParseTupleAndKeywords(args, kwds, "|OOO$OdddddIOO", const_cast<char**>(keywords), &pieces[0],
                                     &pieces[1], &pieces[2], &options->sliceRange, &numbers[0], &numbers[1],
                                     &numbers[2], &numbers[3], &numbers[4], &mix, &options->effect,
                                     &options->removeTo)) {
        return false;
    }
    options->sliceRange = NoneAsAbsent(options->sliceRange);
    options->effect = NoneAsAbsent(options->effect);
    options->removeTo = NoneAsAbsent(options->removeTo);
    if (!CheckKeywordKind(options->sliceRange, ScriptKind::SliceRange, "slice_range")) return false;
    for (PyObject* piece : pieces) {
        if (piece != nullptr && !ParseSliceRangeOrEffectArg(piece, options)) return false;
    }
    if (!CheckFiniteNumbers({{numbers[0], "this_volume"},
                             {numbers[1], "volume"},
                             {numbers[2], "fade_in"},
                             {numbers[3], "fade_out"},
                             {numbers[4], "transpose_by"}})) {
        return false;
    }
    // Done after the sorting so that it covers a slice range given by position as well as by
    // keyword.
    if (options->sliceRange != nullptr && !PassesCheck(options->sliceRange, ScriptKind::SliceRange)) return false;
    if (!CheckKeywordKind(options->removeTo, ScriptKind::SliceRange, "remove_to")) return false;
    if (options->removeTo != nullptr && !PassesCheck(options->removeTo, ScriptKind::SliceRange)) return false;
    // The order must match that of numbers and of the keywords: numbers[3] is fade_out in both.
    // Absent numbers become 0.0, so the receiver cannot tell volume=0 from no volume.
    double* targets[5] = {&options->thisVolume, &options->volume, &options->fadeIn, &options->fadeOut,
                          &options->transposeBy};
    for (int i = 0; i < 5; ++i) *targets[i] = numbers[i] == kNumberNotGiven ? 0.0 : numbers[i];
    // A mix of 0 is replaced by 31, an omitted one goes on as INT_MAX, and other values pass
    // unchanged.
    options->mix = mix == 0 ? 31u : mix;
    return true;
}

// Without a $ in the format, the options can also be given by position in the listed order.
// slice_range is required and cannot be None, while remove_to=None counts as absent.
bool ParseRemoveTimbreArgs(PyObject* args, PyObject* kwds, RemoveTimbreOptions* options) {
    static const char* keywords[] = {"slice_range", "volume", "fade_in", "fade_out", "remove_other", "remove_to",
                                     nullptr};
    double numbers[3] = {kNumberNotGiven, kNumberNotGiven, kNumberNotGiven};
    // An int because the p conversion stores a whole int, which a bool field could not take.
    int removeOther = 0;
    PyObject* sliceRangeType = reinterpret_cast<PyObject*>(ScriptTypeRow(ScriptKind::SliceRange).type);
    if (!PyArg_ParseTupleAndKeywords(args, kwds, "O!|dddpO", const_cast<char**>(keywords), sliceRangeType,
                                     &options->sliceRange, &numbers[0], &numbers[1], &numbers[2], &removeOther,
                                     &options->removeTo)) {
        return false;
    }
    options->removeTo = NoneAsAbsent(options->removeTo);
    if (!CheckFiniteNumbers({{numbers[0], "volume"}, {numbers[1], "fade_in"}, {numbers[2], "fade_out"}})) return false;
    if (!PassesCheck(options->sliceRange, ScriptKind::SliceRange)) return false;
    if (!CheckKeywordKind(options->removeTo, ScriptKind::SliceRange, "remove_to")) return false;
    if (options->removeTo != nullptr && !PassesCheck(options->removeTo, ScriptKind::SliceRange)) return false;
    options->volume = numbers[0] == kNumberNotGiven ? 0.0 : numbers[0];
    options->fadeIn = numbers[1] == kNumberNotGiven ? 0.0 : numbers[1];
    options->fadeOut = numbers[2] == kNumberNotGiven ? 0.0 : numbers[2];
    options->removeOther = removeOther != 0;
    return true;
}

// Turns a 1-based number into the index the item type's constructor takes: 1 gives 0, 5 gives 4,
// and -2 becomes -3, passed as 4294967293. The subtraction is done in 64 bits because INT_MIN - 1
// does not fit an int. The result is a new reference, or null with the constructor's error set.
PyObject* MakeOneBasedItem(PyObject* owner, PyObject* args, PyObject* kwds, ScriptKind itemKind) {
    static const char* keywords[] = {"number", nullptr};
    int number = 0;
    if (!PyArg_ParseTupleAndKeywords(args, kwds, "i", const_cast<char**>(keywords), &number)) return nullptr;
    if (number == 0) {
        PyErr_Format(PyExc_ValueError, "'%s' must be at least 1", "number");
        return nullptr;
    }
    PyObject* type = reinterpret_cast<PyObject*>(ScriptTypeRow(itemKind).type);
    // The index goes on as the item type's unsigned argument, so that a
    // negative number reaches the type's own refusal.
    const unsigned int index = static_cast<unsigned int>(static_cast<int64_t>(number) - 1);
    return PyObject_CallFunction(type, "OI", owner, index);
}
