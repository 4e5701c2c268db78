#pragma once
// Read access to the RipList for the document units that the RipList builds
// on (note lists, loop markers): the entries' keys, tracks and paths and
// their RipCuts' keys, tracks and tag masks. The RipList installs its
// functions when it is created; until then the list is empty and no track
// holds a Rip.

#include <cstdint>

#include "platform/text16.h"

namespace document {

struct RipListEntryInfo {
  uint32_t key = 0;
  int32_t track = -1;            // loaded track, -1 none
  const Text16* path = nullptr;  // the Rip file path
  int32_t ripCutCount = 0;
};

struct RipCutInfo {
  uint32_t key = 0;
  int32_t track = -1;  // loaded track, -1 none
  int32_t tagMask = 0;
};

struct RipListAccess {
  int32_t (*EntryCount)() = []() -> int32_t { return 0; };
  // False for an entry that does not exist.
  bool (*Entry)(int32_t entry, RipListEntryInfo& info) = [](int32_t, RipListEntryInfo&) -> bool { return false; };
  // False for a RipCut that does not exist.
  bool (*RipCut)(int32_t entry, int32_t ripCut, RipCutInfo& info) =
      [](int32_t, int32_t, RipCutInfo&) -> bool { return false; };
  // The current entry, -1 none.
  int32_t (*CurrentEntry)() = []() -> int32_t { return -1; };
  // The key of the Rip or RipCut loaded in a track; 0xffffffff when none.
  uint32_t (*TrackRipKey)(int32_t track) = [](int32_t) -> uint32_t { return 0xffffffffu; };
};

inline RipListAccess& ripListAccess()
{
  static RipListAccess access;
  return access;
}

}  // namespace document
