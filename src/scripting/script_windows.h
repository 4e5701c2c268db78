#pragma once
// The Tk windows of RipScripts: the companion `Window` registers each one
// with its RipScript and the sides of the main view it is anchored to. A
// window is shown and placed beside the main view when its script gives the
// document back, follows the main view when the main window moves or
// changes size, is hidden around dialogs, panels, menus and application
// switches, and is forgotten when the user closes it (a script left without
// windows and bindings then ends).
//
// Main thread only. Tk runs the scripts' own callbacks during these calls
// (idle tasks, mapping, geometry changes); they may close windows or stop
// scripts, so every walk keeps a reference to each window it visits and
// finds its record again, by script id and window, before each step.

#include <cstdint>

#include "shell/tk_window_rect.h"

struct _object;
using PyObject = _object;

// The main view's rectangle, its top lowered below the menu bar, as it was
// when the script windows were last placed.
extern TkWindowRect LastMainViewRect;

// Records a window of the current RipScript, not shown yet: its Tk window
// id, its anchor text (ScriptWindowAnchorFlags), the option flag (kept, not
// read) and its own reference to the window. Nothing without a current
// RipScript.
void AddScriptWindow(uint64_t handle, const char* anchors, bool option, PyObject* window);

// The user closed the window: the first record that holds it, of any
// RipScript, drops its reference inside a document access of that script,
// whose end stops the script when nothing else keeps it running.
void ForgetScriptWindow(PyObject* window);

// Shows and places every script window not shown yet (the windows a
// script made appear when it gives the document back). The flag makes no
// difference.
void ShowAllScriptWindows(bool flag);

// Moves every shown script window along with the main view, then records
// the main view as placed.
void PlaceAllScriptWindows();

// Hides or shows the shown windows of running RipScripts. `really` hides
// the Tk windows (saving their frames) and shows them again where they
// were; otherwise only the windows' hidden mark changes. A real hide drops
// the in-view menus' request to show the windows again; a show while a save
// or open panel is up is refused. True when any window changed.
bool SetScriptWindowsShown(bool show, bool really);
