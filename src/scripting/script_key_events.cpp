/*
 * Turns what the view reports about an event into a tkinter Event object for a bound script
 * function. MakeBindingEvent makes the instance, and FillEvent sets the attributes common to all
 * types and then those of its own type. Key events pass through MapMacKeyCode for their Tk names
 * and codes, while button, motion and timer events read the pointer and the note under it. The
 * setters are chained so that the first failure stops the filling with its Python error set, and
 * the unfinished Event is dropped. The serial counter is the one piece of state kept here between
 * events.
 */
#include "scripting/script_key_events.h"

#include <Python.h>

#include "document/rip_list.h"
#include "document/track_store.h"
#include "interaction/pointer_hit.h"
#include "platform/view_state.h"
#include "scripting/event_specs.h"
#include "scripting/rip_wrappers.h"
#include "scripting/ripscript_list.h"
#include "scripting/script_run_state.h"
#include "scripting/script_module.h"
#include "scripting/script_objects.h"
#include "scripting/script_runtime.h"
#include "shell/main_window.h"
#include "shell/tk_host.h"
#include "view/view_clock.h"

uint32_t EventSerialCounter = 1;

namespace {

// The view's special keys as Tk names them. Kept as the keys were first
// mapped: Alt_R shares keycode 64 with Alt_L, 5009 is a second Alt_L with
// keycode 113, Cancel and Execute give their keysym values as keycodes, and
// L1 shares 77 with Num_Lock.
struct ViewKeyRow {
    int32_t code;
    int32_t keycode;
    std::string_view keysym;
};

// Each code has one row, though keycodes and names repeat: 5001 and 5004 both give 50 and Shift_L.
// Codes without a row, such as 5019, make FindViewKey answer null, and MapMacKeyCode then passes
// the code on as the keycode.
constexpr ViewKeyRow kViewKeys[] = {
    {27, 9, "Escape"},        {36, 36, "Return"},       {65, 91, "KP_Decimal"},   {67, 63, "KP_Multiply"},
    {69, 86, "KP_Add"},       {71, 77, "Num_Lock"},     {75, 112, "KP_Divide"},   {78, 82, "KP_Subtract"},
    {82, 90, "KP_0"},         {83, 87, "KP_1"},         {84, 88, "KP_2"},         {85, 89, "KP_3"},
    {86, 83, "KP_4"},         {87, 84, "KP_5"},         {88, 85, "KP_6"},         {89, 79, "KP_7"},
    {91, 80, "KP_8"},         {92, 81, "KP_9"},         {112, 67, "F1"},          {113, 68, "F2"},
    {114, 69, "F3"},          {115, 70, "F4"},          {116, 71, "F5"},          {117, 72, "F6"},
    {118, 73, "F7"},          {119, 74, "F8"},          {120, 75, "F9"},          {121, 76, "F10"},
    {122, 77, "L1"},          {123, 96, "L2"},          {5000, 107, "Delete"},    {5001, 50, "Shift_L"},
    {5002, 37, "Control_L"},  {5003, 64, "Alt_L"},      {5004, 50, "Shift_L"},    {5005, 37, "Control_L"},
    {5006, 64, "Alt_R"},      {5007, 62, "Shift_R"},    {5008, 109, "Control_R"}, {5009, 113, "Alt_L"},
    {5010, 22, "BackSpace"},  {5011, 65385, "Cancel"},  {5012, 66, "Caps_Lock"},  {5013, 104, "Down"},
    {5014, 103, "End"},       {5015, 65378, "Execute"}, {5016, 97, "Home"},       {5017, 106, "Insert"},
    {5018, 100, "Left"},      {5022, 105, "Next"},      {5023, 110, "Pause"},     {5024, 111, "Print"},
    {5025, 99, "Prior"},      {5026, 102, "Right"},     {5027, 78, "Scroll_Lock"}, {5028, 98, "Up"},
    {5029, 23, "Tab"},
};

constexpr int32_t kReturnKey = 36;
constexpr int32_t kBackSpaceKey = 5010;
constexpr int32_t kTabKey = 5029;

const ViewKeyRow* FindViewKey(int32_t code) {
    for (const ViewKeyRow& row : kViewKeys) {
        if (row.code == code) return &row;
    }
    return nullptr;
}

// ASCII letters only: 81 (Q) becomes 113 (q), while accented capitals, digits and signs come back
// unchanged.
constexpr int32_t LowerLetter(int32_t c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }

// The character itself as UTF-8, whatever its code; the key-command
// handler's BackSpace and Tab, which come as their key codes, as the
// control characters Tk gives for them.
std::string CharacterText(int32_t character) {
    // Mapped before the range checks and the encoding; otherwise 5010 would come out as the
    // character U+1392.
    if (character == kBackSpaceKey) character = '\b';
    if (character == kTabKey) character = '\t';
    if (character <= 31 && character != '\b' && character != '\t') return {};
    // Surrogates and values above U+10FFFF have no valid UTF-8 form. Python would refuse to decode
    // them, and the whole Event would fail over its text.
    if (character > 0x10ffff || (character >= 0xd800 && character <= 0xdfff)) return {};
    const auto c = static_cast<uint32_t>(character);
    std::string text;
    if (c < 0x80) {
        text += static_cast<char>(c);
    } else if (c < 0x800) {
        // Two bytes, the upper bits first: 0xE9 gives 0xC3 0xA9. The longer forms below cut off
        // six bits at a time in the same way, so 0x20AC gives 0xE2 0x82 0xAC.
        text += static_cast<char>(0xc0 | (c >> 6));
        text += static_cast<char>(0x80 | (c & 0x3f));
    } else if (c < 0x10000) {
        text += static_cast<char>(0xe0 | (c >> 12));
        text += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
        text += static_cast<char>(0x80 | (c & 0x3f));
    } else {
        text += static_cast<char>(0xf0 | (c >> 18));
        text += static_cast<char>(0x80 | ((c >> 12) & 0x3f));
        text += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
        text += static_cast<char>(0x80 | (c & 0x3f));
    }
    return text;
}

int32_t KeysymCodeOfCharacter(int32_t code, int32_t modifiers, int32_t character) {
    // With Command held the view code decides and the character is ignored: code 81 gives 113
    // whatever the character is.
    if ((modifiers & kBindCommandBit) != 0) return LowerLetter(code);
    switch (character) {
    case kReturnKey: return KeysymCode("Return");
    case kBackSpaceKey: return KeysymCode("BackSpace");
    case kTabKey: return KeysymCode("Tab");
    // Shift lowers only the keysym code: for a shifted A it is 97, while the text from
    // CharacterText stays "A".
    default: return (modifiers & kBindShiftBit) != 0 ? LowerLetter(character) : character;
    }
}

// Sets the attribute to a new reference it takes over; false with an error
// set when either failed.
bool SetOwned(PyObject* event, const char* name, PyObject* value) {
    // Taking null here lets callers pass a constructor's result straight in; the constructor's
    // error stays set.
    if (value == nullptr) return false;
    const int failed = PyObject_SetAttrString(event, name, value);
    // The attribute holds its own reference, so this one is dropped whether or not the setting
    // worked.
    Py_DECREF(value);
    return failed == 0;
}

bool SetNumber(PyObject* event, const char* name, long value) {
    return SetOwned(event, name, PyLong_FromLong(value));
}

bool SetCommonAttributes(PyObject* event, int32_t type, PyObject* view) {
    // As stored, y growing downwards as Tk's does (GetScrollOrigin negates it
    // for the press code).
    const LongPoint pointer = GetScrollOriginPacked();
    // x and y are the root position less the window's corner: x_root 500 with the window's left at
    // 120 gives x 380. The counter moves on once "view" is set, so an Event that fails later still
    // uses up its serial.
    return PyObject_SetAttrString(event, "view", view) == 0 && SetNumber(event, "serial", EventSerialCounter++) &&
           SetNumber(event, "time", ViewClockMilliseconds()) && SetNumber(event, "x_root", pointer.x) &&
           SetNumber(event, "y_root", pointer.y) && SetNumber(event, "x", pointer.x - MainWindowRect.left) &&
           SetNumber(event, "y", pointer.y - MainWindowRect.top) && SetNumber(event, "type", TkEventTypeNumber(type));
}

// "note", "pointer_time" and "pointer_pitch", all from the pointer's read-out.
bool SetPointerAttributes(PyObject* event) {
    const PointerHit& hit = pointerHit();
    if (!SetOwned(event, "note", NoteObjectForEvent())) return false;
    if (!SetOwned(event, "pointer_time", PyFloat_FromDouble(hit.time))) return false;
    PyObject* module = ScriptModuleObject();
    if (module == nullptr) {
        // Raised here because a false result must come with an error set, and the null module
        // pointer brings none of its own.
        PyErr_SetString(PyExc_RuntimeError, "The sonabelle module is not loaded");
        return false;
    }
    // The pitch goes through the module's own Python function; the parentheses in the format make
    // a tuple of one argument.
    return SetOwned(event, "pointer_pitch", PyObject_CallMethod(module, "midi_number", "(d)", double{hit.pitch}));
}

bool SetKeyAttributes(PyObject* event, const BindingEventFacts& facts) {
    const TkKeyFields key = MapMacKeyCode(facts.keyCode, facts.modifiers, facts.character);
    // Text and keysym go in with explicit lengths, since a string_view need not end in a null
    // byte. A key without text gets an empty string, not None.
    return SetNumber(event, "state", TkModifierState(facts.modifiers)) &&
           SetOwned(event, "char", PyUnicode_FromStringAndSize(key.character.data(), std::ssize(key.character))) &&
           SetNumber(event, "keycode", key.keycode) &&
           SetOwned(event, "keysym", PyUnicode_FromStringAndSize(key.keysym.data(), std::ssize(key.keysym))) &&
           SetNumber(event, "keysym_num", key.keysymCode);
}

bool FillEvent(PyObject* event, const BindingEventFacts& facts, PyObject* view, int32_t scriptId) {
    if (!SetCommonAttributes(event, facts.type, view)) return false;
    switch (facts.type) {
    case kBindButtonPress:
    case kBindButtonRelease: return SetNumber(event, "num", facts.button) && SetPointerAttributes(event);
    case kBindMotion:
        // has_control is True only for the script whose id owns the view control at this moment,
        // so one motion can give different values to different scripts.
        return SetPointerAttributes(event) &&
               SetOwned(event, "has_control", PyBool_FromLong(ViewControlOwner == scriptId ? 1 : 0));
    case kBindKeyPress:
    case kBindKeyRelease: return SetKeyAttributes(event, facts);
    case kBindTimer: return SetPointerAttributes(event);
    // Other types, among them ControlEnded and Undo, carry the common attributes alone.
    default: return true;
    }
}

}  // namespace

TkKeyFields MapMacKeyCode(int32_t code, int32_t modifiers, int32_t character) {
    TkKeyFields fields;
    const ViewKeyRow* row = FindViewKey(code);
    // The keycode comes from the view code alone, whatever the character. Code 5000 becomes 107,
    // and code 81, which has no row, stays 81.
    fields.keycode = row != nullptr ? row->keycode : code;
    // A character outranks the table's name: code 83 with character 49 keeps keycode 87 but takes
    // its keysym from "1", not KP_1. The row names the key only when there is no character, as for
    // Delete; with neither, the keysym code stays 0.
    if (character > 31) {
        fields.character = CharacterText(character);
        fields.keysymCode = KeysymCodeOfCharacter(code, modifiers, character);
    } else if (row != nullptr) {
        fields.keysymCode = KeysymCode(row->keysym);
    }
    fields.keysym = KeysymName(fields.keysymCode);
    return fields;
}

int32_t TkModifierState(int32_t modifiers) {
    // The bits add up, so Shift with Option gives 17; other modifier bits are left out.
    return ((modifiers & kBindShiftBit) != 0 ? 1 : 0) + ((modifiers & kBindCommandBit) != 0 ? 8 : 0) +
           ((modifiers & kBindOptionBit) != 0 ? 16 : 0);
}

int32_t TkEventTypeNumber(int32_t bindingType) {
    // 2 to 6 are the X event numbers that Tk uses. The timer, control and undo events have no
    // counterpart there, and an unknown type gives 0.
    switch (bindingType) {
    case kBindButtonPress: return 4;
    case kBindButtonRelease: return 5;
    case kBindMotion: return 6;
    case kBindKeyPress: return 2;
    case kBindKeyRelease: return 3;
    case kBindTimer: return 255;
    case kBindControlEnded: return 254;
    case kBindUndo: return 253;
    default: return 0;
    }
}

PyObject* MakeBindingEvent(const BindingEventFacts& facts, PyObject* view, int32_t scriptId) {
    PyObject* tkinter = TkinterModule();
    if (tkinter == nullptr) {
        PyErr_SetString(PyExc_RuntimeError, "tkinter is not initialized");
        return nullptr;
    }
    PyObject* eventClass = PyObject_GetAttrString(tkinter, "Event");
    if (eventClass == nullptr) return nullptr;
    PyObject* event = PyObject_CallNoArgs(eventClass);
    Py_DECREF(eventClass);
    // Py_CLEAR leaves `event` null, so the caller gets null together with the error that stopped
    // the filling.
    if (event != nullptr && !FillEvent(event, facts, view, scriptId)) Py_CLEAR(event);
    return event;
}

PyObject* NoteObjectForEvent() {
    const uint32_t ripKey = CurrentRipKey();
    if (ripKey == kNoRipKey) Py_RETURN_NONE;
    int32_t track = trackStore().current;
    // With no current track, the track is looked up from the Rip's key.
    if (track < 0) track = TrackOfRipKey(ripKey);
    const int32_t note = HoveredNote();
    // The track is tested before it indexes the records, and the note against the present count:
    // with 12 notes, 0 to 11 pass and a stale 12 gives None.
    if (track < 0 || note < 0 || note >= trackStore().records[track].noteArrays[0].count) Py_RETURN_NONE;
    // The Note is made from the Rip's one live object, so that it follows
    // the note as the Rip's other objects do.
    PyObject* rip = GetOrCreateRipWrapper(ripKey, track, kProgressNotSet);
    if (rip == nullptr) {
        // Null without an error means there is no Rip object to build on, which counts as no note;
        // a real error is passed on.
        if (PyErr_Occurred() != nullptr) return nullptr;
        Py_RETURN_NONE;
    }
    PyObject* made = PyObject_CallFunction(reinterpret_cast<PyObject*>(ScriptTypeRow(ScriptKind::Note).type), "Oi", rip, note);
    // The Rip reference is needed only for the call. A null `made` goes back with the
    // constructor's error.
    Py_DECREF(rip);
    return made;
}
