#pragma once
// RipCuts: cuts of a Rip. A RipCut is a track of its own in the track store
// whose Rip track byte names the track of its Rip, listed as a RipCutEntry in
// the Rip's RipListEntry (rip_list.h). A Rip has at most 127 RipCuts; they
// are saved inside their Rip's file, after the Rip's own track, and each has
// its own undo history.
//
// The entry's current RipCut is 1-based (0: the Rip itself is selected);
// RipCut indices elsewhere are 0-based positions in the entry's array.
//
// Concurrency: NewRipCut and MoveRipCut hold the RipListLock for their whole
// run; the tracks themselves are guarded by the DocumentLock, which the
// interface holds between events.

#include <cstdint>
#include <vector>

#include "document/undo_ring_ptr.h"
#include "platform/buffered_file.h"
#include "platform/text16.h"

struct RipListEntry;
struct TrackRecord;

inline constexpr int32_t kMaxRipCuts = 127;
inline constexpr int32_t kRipNameCapacity = 128;   // units of a Rip or RipCut name, terminator included

// RipCutEntry::flags bits.
inline constexpr uint16_t kRipCutTouchedByScript = 0x01;

struct RipCutEntry {
  int32_t track = -1;                  // the track that holds the RipCut; -1 when not loaded
  Text16 name[kRipNameCapacity] = {};  // at most 127 units
  float viewPosition = 0.0f;           // saved horizontal view position
  uint32_t selectionKey = 0;           // key of the track's saved-selection note list, 0 none
  uint32_t key = 0;                    // unique, from the counter that Rips share
  float length = 0.0f;                 // seconds, as its Rip file's directory gives it
  uint32_t musicalKey = 0;             // the key at its start: two 16-bit halves, low half first
  uint32_t tagMask = 0;                // bits that add tags to the displayed name
  float cueTime = -1.0f;               // seconds, -1 none
  uint16_t flags = 0;                  // kRipCutTouchedByScript
  int32_t rememberedBarCount = -1;     // bar count before a script's first bar change, -1 none
  UndoRingPtr undoRing;                // allocated by the undo store
  int32_t undoFileSlot = -1;
  FileStream* undoNoteFile = nullptr;  // the open note data and note id files of a step being written
  FileStream* undoIdFile = nullptr;
};

// The texts of the RipCut failures.
inline constexpr const Text16* kRipCutLimitText = u"The maximum number of RipCuts per Rip has been reached.";
inline constexpr const Text16* kRipCutMemoryText =
    u"There is a problem allocating memory for the RipCut and it cannot be added.";

// Makes the record a fresh RipCut: everything zero, a key from the shared
// counter, track -1, cue time -1, no undo ring (the undo store allocates it
// on first use), undo-file slot -1.
void InitRipCutEntry(RipCutEntry& record);

// Makes the entry's RipCut array hold exactly count records: records beyond
// it are freed, new ones are blank (not yet initialised). False, leaving the
// array as it was, when the memory cannot be had or count is beyond
// kMaxRipCuts.
bool ResizeRipCutArray(RipListEntry& entry, int32_t count);

// The name a new RipCut of the entry gets: with a name, the name itself or
// "%s %d" of it with 2, 3, ... 255; without one, "RipCut %d" with 1, 2, ...
// 255; the first that no RipCut of the entry has (compared without case),
// else the last one tried.
void ChooseRipCutName(const RipListEntry& entry, const Text16* name, Text16* out);

// What a new RipCut track takes over from its Rip's track: the time
// signature, the link to the Rip, the frame timing and length, the band
// limits and the wave format.
void CopyRipTrackSettings(const TrackRecord& rip, TrackRecord& cut);

// Creates an empty RipCut of the entry's Rip (-1: the current entry) with a
// name as ChooseRipCutName gives it and answers its track: -1 for an invalid
// or unloaded entry (silently), at the RipCut limit or when memory runs out
// (with a message; the new track is then removed again), or the negative
// result of WVAddTrack. With select the RipCut is selected in the mixes pane.
int32_t NewRipCut(int32_t entry, const Text16* name, bool select);

// The edit-menu command: a RipCut of the current Rip holding the selected
// notes (or those of the selected time range) with their bars; one bar when
// nothing is selected.
void CreateRipCutFromSelection();

// The in-use tracks, other than the Rip's own, whose Rip track is the Rip's
// track, in track order: the tracks of its RipCuts.
std::vector<int32_t> RipCutTracksOf(int32_t ripTrack);

// After a Rip and its RipCuts were loaded: makes the entry's RipCut list
// (-1: the current entry) match the in-use tracks other than the Rip's own
// whose Rip track is the Rip's track, in track order.
void SyncRipCutsWithTracks(int32_t entry);

// Moves RipCut `from` (-1: the current one) of the entry to position `to`
// (clamped to the list). The entry's current RipCut and the mixes pane's
// remembered RipCut follow the records they name; with scroll the mixes pane
// shows the target.
void MoveRipCut(int32_t entry, int32_t to, int32_t from, bool scroll);

// Sets the entry's RipCuts-shown bit (-1: the current entry) and, for a
// ripCut of 0 or more (1-based, 0 the Rip), selects that item in the mixes
// pane. MarkRipCutsHidden clears the bit.
void MarkRipCutsShown(int32_t entry, int32_t ripCut);
void MarkRipCutsHidden(int32_t entry);

// The current RipCut's tag mask: toggled (and the entry marked modified),
// read (0 when no RipCut is current) and set (replaced with clearFirst,
// else ORed).
void ToggleCurrentRipCutFlags(uint32_t bits);
uint32_t CurrentRipCutFlags();
void SetCurrentRipCutFlags(uint32_t bits, bool clearFirst);

// The current RipCut's track; -1 when no RipCut is current or its number is
// out of range.
int32_t CurrentRipCutTrack();
