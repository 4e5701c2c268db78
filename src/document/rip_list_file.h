#pragma once
// The RipList file (default "RipList.riplist" in the RipLists folder): the
// entries of the RipList with their RipCuts, written whenever the list
// changes and read at every start.
//
// Little-endian, field by field. A string is its UTF-16LE units followed by
// CR LF; the reader keeps at most the field's capacity less one unit.
//
//   offset 0   uint32  commit marker: 0 while writing, 0x01234567 once complete
//          4   uint16  version (3; versions 1 and 2 are read)
//          6   uint16  entry count
//          8   int32   current entry index, -1 none
//         12   entries, in list order:
//              name (string, 128), view position (float), path (string, 1024),
//              flags (uint16), mix-play code (uint8), RipCut count n (uint8,
//              at most 127), current RipCut (uint8), length (float), start
//              key and end key (uint32 each, low half first), state (uint8),
//              from version 3 a reserved text (string, written empty) and a
//              reserved value (int32, written 0), then n RipCut records:
//              name (string, 128), view position (float), length (float),
//              musical key (uint32), from version 2 the tag mask (uint32).
//
// Not in the file: tracks, keys (new ones are handed out on reading),
// selection keys, cue times and undo data.
//
// Saving never damages the previous file: the list is written to
// "<path>.tmp", every write is checked, the copy is read back, synced to the
// disk and renamed over the file. A file that cannot be read is never
// thrown away: a damaged or uncommitted one is kept beside the new one as
// "<path>.unreadable" (or "<path>.unreadable <n>") by the save that replaces
// it, and the user is told; one that cannot even be opened (permissions, an
// I/O error) is left where it is, and the list is saved elsewhere only when
// the user agrees.

#include <cstdint>
#include <vector>

#include "document/rip_list.h"
#include "platform/text16.h"

inline constexpr uint32_t kRipListCommitMarker = 0x01234567;
inline constexpr uint16_t kRipListVersion = 3;
inline constexpr uint16_t kRipListTagMaskVersion = 2;   // first version with the RipCut tag mask
inline constexpr uint16_t kRipListReservedVersion = 3;  // first version with the reserved fields
inline constexpr const Text16* kDefaultRipListName = u"RipList.riplist";

// The texts of the reading failures.
inline constexpr const Text16* kRipListNotSavedText =
    u"Sorry, the RipList was not saved properly and cannot be opened.";
inline constexpr const Text16* kRipListMemoryText =
    u"Sorry, there was a problem allocating memory for the RipList and it cannot be opened.";

// What a RipList file holds, as read: the entries (without keys and
// tracks) and the stored current entry.
struct RipListFileContents {
  std::vector<RipListEntry> entries;
  int32_t current = -1;
  int openError = 0;  // errno of a file that is there but could not be opened
};

enum class RipListReadResult {
  Read,          // the file was read (an empty file is an empty list)
  Missing,       // no such file (a folder counts as none)
  Unreadable,    // a file is there but could not be opened (permissions, an I/O error)
  NotCommitted,  // a write of it was interrupted: its marker is still 0
  Damaged,       // an unknown version, a count beyond the limits or a file that ends early
  NoMemory,      // the entries could not be held
};

// Reads a RipList file without touching the RipList.
RipListReadResult ReadRipListFile(const Text16* path, RipListFileContents& contents);

// The default RipList file, "RipList.riplist" in the RipLists folder.
Text16* DefaultRipListPath(Text16* path);

// Saves the RipList to path; null saves to the RipList path, or to the
// default file while the RipList has no path (a RipList path whose file has
// gone is created again, its folder too). The current entry's saved
// selection is brought up to date first. When a file there cannot be opened
// the user is asked whether to save the list as a new file in the RipLists
// folder instead (which then becomes the RipList path); declined, or asked
// off the main thread, nothing is written. False, with a message, when the
// file could not be written; the previous file is then unchanged.
bool SaveRipList(const Text16* path);

// Replaces the RipList with the file's (null: the RipList path when it is set
// and a file is there, else the default file), under both RipList locks. The path
// becomes the RipList path, so later saves go there. A file that cannot be
// read gives an empty list and a message; ripped entries whose Rip file is
// gone are dropped, the others refreshed from their Rip files. The mixes
// pane is handed the stored selection. True when the file was read.
bool LoadRipList(const Text16* path);
