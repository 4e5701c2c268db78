#pragma once
// The records of the user's RipScripts: one per folder of the RipScripts
// folder that holds a run file ("run.py"), in the order they were first
// found. The runtime reads them on every event (run state, bindings,
// windows, undo suspensions); the RipScript store scans the folders and
// fills the metadata fields.
//
// Main thread only. A record pointer is for immediate use: anything that
// keeps a RipScript across a call into Python (which may stop scripts or
// rebuild the list) keeps its id and finds the record again with
// FindRipScriptById.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/text16.h"

struct _object;
using PyObject = _object;

enum class RipScriptRunState : int32_t {
    Idle = 0,
    Queued = 1,               // starts at the next outermost end of a document access
    Running = 2,              // its bindings, windows or view control keep it active
    ControlEndedPending = 3,  // running; its ControlEnded bindings run at the next outermost end
    Failed = 4,               // an error was reported; the end of that access stops it
};

// Event type codes of bindings that only the view's own button and key
// events deliver.
inline constexpr int32_t kBindButtonPress = 3;
inline constexpr int32_t kBindButtonRelease = 4;
inline constexpr int32_t kBindKeyPress = 18;
inline constexpr int32_t kBindKeyRelease = 19;

// One event binding of a RipScript (the binding behaviour lives with the
// View type's `bind`).
struct SBRipScript_BindEvent {
    int32_t type = 0;        // event type code
    int32_t modifiers = 0;   // 2 Command, 4 Shift, 1 Option; a Timer's last firing (ms)
    int32_t detail = 0;      // button, keysym or Timer interval; 0 any
    int32_t clickCount = 0;  // extra clicks (low byte)
    PyObject* view = nullptr;  // owned: the View the binding was made through
    PyObject* func = nullptr;  // owned: the bound callable
    int32_t bindId = 0;
};

// SBRipScript_Window::flags bits.
inline constexpr uint8_t kScriptWindowShown = 0x01;
inline constexpr uint8_t kScriptWindowNorth = 0x02;
inline constexpr uint8_t kScriptWindowSouth = 0x04;
inline constexpr uint8_t kScriptWindowEast = 0x08;
inline constexpr uint8_t kScriptWindowWest = 0x10;
inline constexpr uint8_t kScriptWindowHidden = 0x20;
inline constexpr uint8_t kScriptWindowHiddenByProgram = 0x40;
inline constexpr uint8_t kScriptWindowOption = 0x80;

// One Tk window of a RipScript.
struct SBRipScript_Window {
    uint64_t handle = 0;         // the Tk window id
    PyObject* window = nullptr;  // owned companion `Window`; null once the user closed it
    uint8_t flags = 0;
    struct {
        int32_t top = 0, left = 0, bottom = 0, right = 0;
    } frame;  // the outer frame, saved when first shown and when hidden
};

// A Rip (or RipCut) whose script edits store no undo step.
struct SBRipScript_UndoDisable {
    uint32_t ripKey = 0;
};

// The parsed "Shortcut" metadata; both 0 for none. As one 64-bit value:
// key << 32 | modifiers (Option 1, Command 2, Shift 4).
struct SBRipScript_Shortcut {
    int32_t modifiers = 0;
    int32_t key = 0;
};

// SBRipScript::flags bits.
inline constexpr uint8_t kRipScriptClashReported = 0x01;
inline constexpr uint8_t kRipScriptLocked = 0x02;
inline constexpr uint8_t kRipScriptErrorMarksShown = 0x04;

inline constexpr size_t kRipScriptVersionCapacity = 32;
inline constexpr size_t kRipScriptFolderNameCapacity = 128;

// One RipScript. Its lists hold references to script objects: they are
// dropped by StopRipScript or FreeRipScriptRecord, under the interpreter
// lock, never by the record's destruction.
struct SBRipScript {
    uint32_t id = 0;  // its command identifier is 1100 + id
    RipScriptRunState state = RipScriptRunState::Idle;
    std::u16string description;  // the metadata values; empty for none
    std::u16string levelText;    // "Programming Level: " and the level
    std::u16string category;     // at most 31 characters
    Text16 version[kRipScriptVersionCapacity] = {};
    std::vector<SBRipScript_Window> windows;         // in the order they were added
    std::vector<SBRipScript_BindEvent> bindings;     // in the order they were made
    std::vector<SBRipScript_UndoDisable> undoDisables;
    Text16 folderName[kRipScriptFolderNameCapacity] = {};  // the script's identity
    SBRipScript_Shortcut shortcut;
    uint64_t runFileTime = 0;  // FileModificationStamp of the run file when last recorded
    uint8_t flags = 0;
};

using RipScriptRecords = std::vector<std::unique_ptr<SBRipScript>>;

// The records of the RipScripts folder, in the order they were made.
RipScriptRecords& RipScriptList();

// The main id counter: the last id given (0 before the first record).
uint32_t& RipScriptIdCounter();

// A new idle record of the folder name (cut to 127 units) whose id is one
// more than the counter's last; the counter is the main one unless the
// caller keeps its own (the templates of the Create RipScript dialog).
std::unique_ptr<SBRipScript> NewRipScriptRecord(const Text16* folderName,
                                                uint32_t& idCounter = RipScriptIdCounter());

// Appends a record to a list (the main one by default); answers it.
SBRipScript* AppendRipScript(std::unique_ptr<SBRipScript> record, RipScriptRecords& list = RipScriptList());

// Takes a record out of its list; null when the list does not hold it.
std::unique_ptr<SBRipScript> UnlinkRipScript(const SBRipScript* record, RipScriptRecords& list = RipScriptList());

// Drops the references the record's windows and bindings hold (taking the
// interpreter lock when there are any) and frees it.
void FreeRipScriptRecord(std::unique_ptr<SBRipScript> record);

// Frees every record of the list.
void FreeRipScriptRecords(RipScriptRecords& list = RipScriptList());

// The record of an id, or of a folder name compared exactly (folders that
// differ only in case are two RipScripts); null for none.
SBRipScript* FindRipScriptById(int32_t id);
SBRipScript* FindRipScriptByFolder(const Text16* folderName);

// The stem of every RipScript's main file, "run" (its extension is ".py").
const Text16* RipScriptRunFileStem();

// The run file's path: the RipScripts folder, the folder name, "/run.py".
Text16* RipScriptRunFilePath(const SBRipScript& record, Text16* path);

// Marks the RipScript of the folder name failed; nothing for none or a name
// without a record.
void MarkRipScriptFailed(const Text16* folderName);

// Queues the RipScript of a folder name that a script typed: an idle one
// becomes Queued; one in any other state keeps it. A name that matches no
// folder exactly is compared without regard to case. False when no record
// has the name.
bool QueueRipScript(const Text16* folderName);

// The RipScript that holds the document access: its owner, or, while the
// interface holds it, the RipScript whose code is running; -1 for none.
int32_t CurrentRipScriptId();

// Records the run file's modification stamp of the RipScript (-1: the
// current one); true when it differs from the one recorded before.
bool UpdateRipScriptFileTime(int32_t scriptId);
