#pragma once
// The event bindings of RipScripts: a running script binds its functions to
// events of the main view; the view, the interaction code and the undo
// store deliver the events through the dispatchers here. Pointer presses
// and releases and key presses and releases reach only the script that
// controls the view, before the editor sees them; timer ticks, pointer
// moves and undo and redo reach every running script.
//
// Each bound function is called inside a document access of its own
// script with the interpreter lock, with a tkinter Event. A function may
// unbind, bind, end the control or stop scripts: every walk goes over a
// snapshot of script ids and bind ids and finds each again before a call.
// Main thread only.

#include <cstdint>
#include <string>

struct _object;
using PyObject = _object;

// The id the next binding gets (from 1, shared by all scripts).
extern uint32_t BindIdCounter;
// The id of the binding whose function runs, -1 none.
extern int32_t RunningBindId;

// What BindScriptEvent answers.
enum BindResult : int32_t {
    kBindDone = 0,
    kBindNoScript = 1,
    kBindNotRecognized = 2,
    kBindAllWithFunction = 3,
    kBindNothingRemoved = 4,
};

// Binds the callable to the event text for the current RipScript through
// the view object (the id of the new binding written to *bindId), or, with
// no callable, removes the bindings that match (*bindId 0 any, else that
// binding only). Without `add` a binding replaces those of the same event
// and view. "<All>" only removes: every binding made through the view, and
// it ends the script's view control without its ControlEnded bindings.
// With the interpreter lock held.
int32_t BindScriptEvent(PyObject* view, const std::string& text, PyObject* callable, bool add, int32_t* bindId);

// Gives the current RipScript the control of the view; the holder before
// it gets its ControlEnded bindings at the end of the access. False when
// it already held it.
bool TakeViewControl();

// Ends a script's control of the view (id -1: the holder's) and runs its
// ControlEnded bindings, or defers them to the next end of a document
// access; false when there was nothing to end.
bool EndScriptControl(bool deferred, int32_t scriptId);

// A pointer press (clickIndex: the click count - 1) or a release of the
// button, offered to the bindings of the script that controls the view;
// true when a bound function took it.
bool DispatchMouseBinding(bool press, int32_t button, int32_t clickIndex, int32_t modifiers);

// Offers a key press or release (a view key code, modifier bits, the
// character) to the key bindings of the script that controls the view;
// true when a bound function took it.
bool DispatchKeyBinding(bool press, int32_t keyCode, int32_t modifiers, int32_t character);

// Every tick of the view's timer: the Timer bindings whose interval has
// passed.
void DispatchTimerBindings();

// After every pointer move: the Motion bindings of all running scripts.
void DispatchMotionBindings();

// After an undo or redo changed the document: the Undo bindings of all
// running scripts.
void DispatchUndoBindings();

// Whether a bound function is running.
bool IsBindingRunning();
