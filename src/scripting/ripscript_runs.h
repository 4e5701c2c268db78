#pragma once
// Running and stopping RipScripts: the run states of their records and the
// checks the rest of the program makes on them.
//
// A run (StartRipScript) calls the script's `ripscript` inside a document
// access owned by the script; the outermost end of that access stops the
// script unless its bindings, its control of the view or an open window
// keep it running. Main thread only; records are named by id.

#include <cstdint>

#include "platform/text16.h"

struct SBRipScript;

// The RipScript that owns the document access: none while nobody holds
// it; while the interface holds it, the RipScript whose code is running;
// otherwise the owner. Null for none. For immediate use.
SBRipScript* CurrentRipScript();

// The id of the RipScript of the folder name, or -1.
int32_t RipScriptIdByFolder(const Text16* folderName);

// Whether the command (1100 + id) names a running RipScript.
bool IsRipScriptCommandRunning(int32_t command);

// Whether a running RipScript has suspended the undo steps of the Rip or
// RipCut key (Rip `undo_begin`).
bool IsRipKeyHeldByRunningScript(uint32_t ripKey);

// Runs the RipScript: the Tk root made ready, the state Running, the
// editor's files saved and its error marks cleared, then `ripscript` called
// inside an access owned by the script, released with refresh. With
// rememberInMenu and no error reported, its RipScripts menu item becomes the
// one that Repeat runs. Nothing while script windows are being closed.
void StartRipScript(int32_t scriptId, bool rememberInMenu);

// Ends the run of the RipScript (-1: the current one): its control of the
// view released, its windows destroyed (an error of their `destroy`
// reported with the folder name), its bindings and undo suspensions
// dropped. Nothing while script windows are being closed.
void StopRipScript(int32_t scriptId);

// Stops the RipScript (-1: every RipScript that holds anything) unless
// something keeps it running: bindings of other kinds than button and key
// presses and releases, or any binding while it controls the view, or a
// live window. An error reported in the current access stops it.
void StopRipScriptIfIdle(int32_t scriptId);

// Stops every RipScript that is running (at shut-down), in list order.
void StopRipScripts();
