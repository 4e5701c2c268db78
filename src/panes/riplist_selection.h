#pragma once
// Selecting a RipList entry or RipCut in the mixes pane: making its track
// current (loading the Rip on demand), remembering where the view was for
// each item and putting it back, and the previous selection that "reselect"
// returns to. Also the pane's references into the RipList, which follow the
// entries when they are removed or moved.
//
// Main thread; the selection holds the DocumentLock while it changes the
// current track.

#include <cstdint>

// The playback the RipList operations see, replaceable by tests: whether a
// playback runs, stopping it, and the playing track (-1 none).
struct RipListPlaybackCalls {
  bool (*IsPlaybackActive)();
  void (*StopPlayback)();
  int32_t (*PlayingTrack)();
};
RipListPlaybackCalls& ripListPlaybackCalls();

// The selection before the last change: entry (-1 none) and its RipCut
// (1-based, 0 the Rip).
extern int32_t PreviousRipListEntry;
extern uint8_t PreviousRipCut;

// The selection a RipList file stored, handed over when the file is read and
// selected by SelectMixesPaneItem(-1, -1): entry (-1 none), RipCut 1-based.
struct StoredPaneSelection {
  int32_t entry = -1;
  int32_t ripCut = 0;
};
StoredPaneSelection& storedPaneSelection();
void SetMixesPaneSelection(int32_t entry, int32_t ripCut);
// The stored RipCut as a 0-based index (-1: the Rip itself).
int32_t RememberedRipCutIndex();
void SetRememberedRipCutIndex(int32_t index);

// Selects an entry and its RipCut (1-based, 0 the Rip, -1 the entry's
// current RipCut; (-1, -1) the stored selection) and makes its track
// current, loading the Rip when needed. Refused for an entry outside the
// list, a RipCut past its count or an entry not fully ripped. When the
// entry's file is missing the user is asked whether to drop the entries
// whose files are missing.
void SelectMixesPaneItem(int32_t entry, int32_t ripCut);
// Selects the previous selection, when there is one.
void ReselectPreviousItem();

// The text of the question asked when a selected Rip's file is missing.
inline constexpr const char16_t* kMissingRipFileQuestion =
    u"The Rip file of %s cannot be found. Remove the Rips whose files are missing from the RipList?";

// --- Saved view positions and selections -------------------------------------
// The three writers do nothing while the current item's track is not the
// current track (a load that failed leaves the entry selected but unloaded).

// Stores the current track's selection key and the view's horizontal scroll
// (as seconds) into the current item, under the DocumentLock.
void SaveEntryPosition();
// Stores a horizontal scroll offset (pixels) as the current item's saved
// position; nothing while a timeline exists.
void SetEntryViewPosition(float x);
// Seconds as pixels at the view's time zoom.
float ScaleByViewZoom(float seconds);
// Copies the item track's selection key into the item ((-1, -1) the current
// item; ripCut 1-based, 0 the Rip); nothing while a timeline exists.
void SyncRipListItemFromTrack(int32_t entry, int32_t ripCut);
// The track and the saved position (seconds) of an item ((-1, -1) the
// current item; ripCut 1-based, 0 the Rip); -1 for an invalid item.
int32_t TrackOfItem(int32_t entry, int32_t ripCut);
float SavedPositionOfItem(int32_t entry, int32_t ripCut);

// --- Loading -----------------------------------------------------------------

// Whether a loaded entry must stay loaded while room is made for another: a
// record of keepBlock (a TimelineBlock, or null) uses it, in bar-edit mode it
// is a bar reference of the current Rip, its track is playing, or it is the
// drop area's target.
bool MustStayLoaded(int32_t entry, const void* keepBlock);

// --- References into the RipList ---------------------------------------------

// The list was emptied: no previous or stored selection, no timeline.
void ResetRipListReferences();
// An entry went: the references to it are dropped, those after it shift
// down, and a timeline naming it or a later entry is cleared.
void RipListEntryRemoved(int32_t index);
// An entry moved: the references follow their entries.
void RipListEntryMoved(int32_t from, int32_t to);
