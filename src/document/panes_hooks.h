#pragma once
// Calls from the document layer up into the side panes: the mixes pane, the
// instrument pane and the mix timeline (src/panes/). Installed when the
// program starts; until then, in the Ripper and in tests, the do-nothing
// defaults answer as panes that show nothing and a timeline that does not
// exist.

#include <cstdint>

namespace document {

// The pane settings that the status file keeps (sizes in pixels).
struct PaneSessionState {
  bool mixesPaneShown = true;
  bool instrumentPaneShown = true;
  bool repeat = true;
  bool shuffle = false;
  bool adjustPitchesInMixKeyChange = true;
  int32_t mixesPaneWidth = 0;
  int32_t mixesPaneHeight = 0;
  bool interactiveHelpOn = true;
  int32_t helpBubbleHeight = 0;
  int32_t helpBubbleWidth = 0;
  int32_t instrumentPaneHeight = 0;
};

struct PanesHooks {
  // The mix timeline: whether one exists (its lane count is not 0), its
  // duration in seconds and in analysis frames of a track.
  bool (*IsTimelineActive)() = []() -> bool { return false; };
  float (*GetTimelineDuration)() = []() -> float { return 0.0f; };
  int32_t (*GetTimelineDurationFrames)(int32_t track) = [](int32_t) -> int32_t { return 0; };
  // Appends one timeline record to a bar block of a lane (RipCut 0: the
  // whole Rip).
  void (*AddTimelineRecord)(int32_t entry, int32_t ripCut, int32_t bar, int32_t counterSlot, float fromBar,
                            float toBar, float offset, uint8_t mark) =
      [](int32_t, int32_t, int32_t, int32_t, float, float, float, uint8_t) {};
  // Releases all lanes and resets the play position.
  void (*ClearTimeline)() = [] {};
  // The loop builder's lane: one empty block per bar with the bar's
  // duration in seconds (replacing any lanes), and the totals recomputed
  // after its records were added.
  void (*PrepareLoopTimelineBars)(const float* barDurations, int32_t count) = [](const float*, int32_t) {};
  void (*SumTimelineLanes)() = [] {};
  // The TimelineLock, always taken after the DocumentLock.
  void (*LockTimeline)() = [] {};
  void (*UnlockTimeline)() = [] {};

  // RipList rows as the mixes pane shows them.
  // Selects an entry and RipCut (-1, -1: the stored selection) and makes its
  // track current.
  void (*SelectMixesPaneItem)(int32_t entry, int32_t ripCut) = [](int32_t, int32_t) {};
  void (*ScrollMixesPaneToEntry)(int32_t entry, int32_t ripCut) = [](int32_t, int32_t) {};
  // Scrolls by amount (inRows: rows, else pixels): relative to the offset,
  // or a thumb drag from where the drag began. (0, true, false) re-clamps.
  void (*ScrollMixesPane)(int32_t amount, bool relative, bool inRows) = [](int32_t, bool, bool) {};
  void (*LayoutMixesPane)() = [] {};
  // Copies the saved-selection key of the selected item's track into its
  // RipList record.
  void (*SyncRipListItemFromTrack)(int32_t entry, int32_t ripCut) = [](int32_t, int32_t) {};
  // Stores the view's horizontal position into the selected entry or RipCut.
  void (*SaveEntryPosition)() = [] {};
  // The RipCut index (0-based, -1 none) that the mixes pane remembers.
  int32_t (*RememberedRipCutIndex)() = []() -> int32_t { return -1; };
  void (*SetRememberedRipCutIndex)(int32_t index) = [](int32_t) {};
  // The pane's and the timeline's references into the RipList (playing
  // entry, pending play, selected row and RipCut, saved indices, dragged
  // entries): reset when the list is cleared, shifted when an entry goes.
  void (*ResetRipListReferences)() = [] {};
  void (*RipListEntryRemoved)(int32_t entry) = [](int32_t) {};
  // Ends the mix player's wait for an entry that finished ripping.
  void (*EndMixPlayerWait)(int32_t entry) = [](int32_t) {};

  // Whether a timeline record uses the entry (with orLater: the entry or a
  // later one); such entries are not moved.
  bool (*IsEntryInTimeline)(int32_t entry, bool orLater) = [](int32_t, bool) -> bool { return false; };
  // The entry where the mixes pane's reorder drag started.
  int32_t (*ReorderDragStartEntry)() = []() -> int32_t { return -1; };
  // An entry moved from one position to another: the pane's remembered
  // entries (previous, pointed, drop target) follow it and a reorder drag
  // continues from the new position.
  void (*RipListEntryMoved)(int32_t from, int32_t to) = [](int32_t, int32_t) {};
  // Hands the mixes pane the selected row and RipCut (1-based, 0 the Rip)
  // that a RipList file stored.
  void (*SetMixesPaneSelection)(int32_t entry, int32_t ripCut) = [](int32_t, int32_t) {};
  // Whether a loaded entry must stay loaded when room is made for another:
  // a record of keepBlock (a timeline block, or null) uses it, it is a bar
  // reference of the current Rip in bar-edit mode, it is playing, or it is
  // the drop area's target.
  bool (*MustStayLoaded)(int32_t entry, const void* keepBlock) = [](int32_t, const void*) -> bool { return false; };

  // Rebuilds the instrument pane's rows (after an undo restore).
  void (*BuildInstrumentRowTable)() = [] {};
  // Whether a mouse press is being tracked in the instrument pane.
  bool (*IsInstrumentPaneTracking)() = []() -> bool { return false; };

  // The pane settings of the status file.
  PaneSessionState (*GetPaneSessionState)() = [] { return PaneSessionState{}; };
  void (*SetPaneSessionState)(const PaneSessionState& state) = [](const PaneSessionState&) {};
};

inline PanesHooks& panesHooks()
{
  static PanesHooks hooks;
  return hooks;
}

}  // namespace document
