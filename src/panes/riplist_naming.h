#pragma once
// Creating and naming Rips, RipLists and RipCuts. Names typed for Rips and
// RipLists become file names, so they may hold no '/' or control
// character and may not begin with '.'.
//
// Main thread; scripts create Rips too.

#include <cstdint>

#include "platform/text16.h"

inline constexpr const char16_t* kShortNameLengthText = u"Please enter a name between 1 and 63 characters long";
inline constexpr const char16_t* kLongNameLengthText = u"Please enter a name between 1 and 127 characters long";
inline constexpr const char16_t* kBadFileNameText =
    u"A name cannot contain '/' or control characters, or begin with '.'";
inline constexpr const char16_t* kRipCreateMemoryText =
    u"There is a problem allocating memory for the Rip and it cannot be created.";

// The append of a new entry at the list's end, replaceable by tests: false,
// with the list as it was, when memory ran out.
struct RipCreationCalls {
  bool (*AppendEntry)();
};
RipCreationCalls& ripCreationCalls();

// Creates a new empty Rip and answers its entry, or -1. With a path the Rip
// is saved there (made unique); without one the user names it and it goes
// into the Rips folder. With select it becomes the current item; fromScript
// puts it after the current entry and stays quiet.
int32_t CreateRip(const Text16* path, bool select, bool fromScript);

// Closes the RipList and starts a new, empty one: at path (made unique and
// written back into path, which holds kPathCapacity units) or, without one,
// named by the user in the RipLists folder. False when cancelled or when
// the RipList could not be closed.
bool CreateRipList(Text16* path);

// Renames the RipList file, a Rip (-1: the current entry) or RipCut k
// (0-based; entry -1 the current entry, k -1 its current RipCut) after
// asking for the new name. The files stay in their folders. False when
// cancelled or when the file could not be renamed; nothing changes then.
bool RenameRipList();
bool RenameRip(int32_t entry);
bool RenameRipCut(int32_t entry, int32_t k);

// With a text, the current track's name becomes the text without '%' and
// '\' (at most 127 units); then the current entry takes the track's name.
// Answers the current entry's track, -1 without a current entry.
int32_t SetCurrentRipName(const Text16* text);
