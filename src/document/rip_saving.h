#pragma once
// Saving the Rips of the RipList: one entry, every modified one (at quit,
// before another RipList and when the user is idle), and a Rip under a new
// path or in an export format.
//
// Each save holds the RipListStateLock, the DocumentLock and RipListLock
// (RipListDocumentHold) throughout: its progress waits for the
// RipListStateLock, the first in the one order of the locks, so it takes
// that first rather than wait for it while holding the others. A caller
// must not hold the DocumentLock or RipListLock without it.

#include <cstdint>

#include "platform/text16.h"

// Writes a loaded entry (-1: the current one) to its path with its RipCuts
// and clears its modified bit. False when it is not loaded or the save
// failed (the Rip file writer told the user).
bool SaveEntryRip(int32_t index);

// Stores the view position of the selected item, saves every loaded,
// modified entry whose state is exactly ripped (100), then the RipList file
// and the status file. False when any of these saves failed.
bool SaveAllRips();

// With an export format (not 0) writes the entry's Rip (-1: the current
// entry) in that format and changes nothing else. Without one the track's
// and the entry's name become the file name of path (at most 127 units), the
// RipList file is saved, the Rip is saved to path and, when that succeeded,
// its modified bit is cleared. False when the Rip was not saved.
bool SaveRipAs(const Text16* path, int32_t index, int32_t exportFormat);

// The panel kind of the save panel that saves or exports a RipList entry.
inline constexpr int32_t kSaveRipPanelKind = 25305;

// Runs the save panel for an entry (-1: the current one): for its current
// RipCut when forRipCut is set and one is current, else for the Rip; nothing
// for an item that is not loaded. The name offered is the Rip's path when it
// has one and no RipCut is meant; otherwise the Rip's name, or "RipCut
// [Rip]", with the extension of the export format chosen last (SaveFilter).
// The panel is given the entry's index as the item to save, and exporting
// when a RipCut is meant: a Rip file chosen for it is an export that leaves
// the entry as it is.
void ShowSaveRipPanel(int32_t index, bool forRipCut);

// --- Idle automatic save -----------------------------------------------------

// ClockCentiseconds of the last automatic save.
extern int32_t LastAutoSaveTime;

// What the idle automatic save needs to know of the rest of the program.
struct IdleActivity {
  bool playing = false;                // a playback runs
  bool engineBusy = false;             // recording, loading a wave file or finishing
  bool dragging = false;               // a drag of the view is active
  int32_t idleMilliseconds = 0;        // since the later of the last user and playback activity
};

inline constexpr int32_t kAutoSaveIdleMilliseconds = 180000;

// Due when "Auto save period" minutes (at least 1) passed since the last
// automatic save, nothing plays, the engine is idle, no drag runs and the
// user has been idle for 180 s.
bool IsAutoSaveDue(const IdleActivity& activity, int32_t nowCentiseconds);

// When due: SaveAllRips and the mark becomes now. True when it saved.
bool AutoSaveIfDue(const IdleActivity& activity);

// Sets the mark so that an automatic save falls due one second from now
// (after a wave file finished loading).
void DeferAutoSaveAfterLoad();
