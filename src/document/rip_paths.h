#pragma once
// Names and paths of Rips and RipLists: unique default names for new Rip and
// RipList files, the Rip path of an imported audio file, and opening the
// folders they live in.

#include <cstdint>

#include "platform/text16.h"

// A Rip path in the Rips folder that no file has and whose name no entry
// uses (compared without case): for n = 1, 2, ... the path's file name (its
// extension kept when it is not ".rip") for n = 1 and "%s %d" of it and n
// after that, or without a path "Rip %d" of n; plus ".rip". Whatever folder
// the given path names, the result lies in the Rips folder. Writes
// kPathCapacity units into out and answers it.
Text16* UniqueRipPath(const Text16* path, Text16* out);

// The same for RipList files without the name check: the path's file name,
// then "%s %d" from 2, or "RipList %d" from 1 without a path, plus
// ".riplist", in the RipLists folder.
Text16* UniqueRipListPath(const Text16* path, Text16* out);

// The same in a given folder (ending with '/'), for a rename that keeps a
// file where it is: the name, then "%s %d" of it from 2, plus the extension.
// For ".rip" files no entry other than ignoredEntry (-1 none) may have the
// name, and ignoredEntry's own file counts as free.
Text16* UniqueRipPathIn(const Text16* folder, const Text16* name, const Text16* extension, int32_t ignoredEntry,
                        Text16* out);

// "%s.rip" of the audio file's name in the Rips folder, made unique by
// UniqueRipPath.
Text16* MakeRipPathForAudio(const Text16* audioPath, Text16* out);

// When no other loaded entry has the path, the entry (-1: the current one)
// takes it (the Rip file writer saving under a new path).
void SetRipPathIfUnused(const Text16* path, int32_t index);

// Opens the folder of the RipList file (the RipLists folder without one) or
// of an entry's Rip file (the Rips folder without one) in its default
// application.
void OpenRipListFolder();
void OpenRipFolder(int32_t index);
