// The Ripper's file and text primitives: every file the Ripper opens,
// deletes, renames, creates or copies goes through these, by Text16 path,
// over the platform file layer (UTF-8 paths of any length the system
// takes). They keep the Ripper's own limits: a path of kRipperPathLimit
// units or more, or a mode of kRipperModeLimit units or more, is refused.
// Refusals and failures are reported by the answers only: nothing is shown
// and no error record is made.
#pragma once

#include <cstdint>

#include "platform/buffered_file.h"
#include "platform/text16.h"

inline constexpr size_t kRipperPathLimit = 1024;
inline constexpr size_t kRipperModeLimit = 16;

// Opens path with a stdio mode ("rb", "wb", ...); null when refused or when
// the open fails.
FileStream* OpenWidePathFile(const Text16* path, const Text16* mode);

// Deletes the file; 0 when done, -1 when refused or when it failed.
int RemoveWidePath(const Text16* path);

// Renames (moves) the file; 0 when done, -1 when refused or when it failed.
int RenameWidePath(const Text16* oldPath, const Text16* newPath);

// Creates the folder with permissions 0777 less the process's umask; 0 when
// done, -1 when refused or when it failed (also when it exists).
int MakeWidePathFolder(const Text16* path);

// Copies source to destination. With failIfExists an existing destination
// (one that can be opened for reading) is left alone and the copy answers
// false. The source is opened first, a copy onto the source itself is
// refused, and the copy is written whole beside the destination and renamed
// over it, so a failed copy leaves the destination as it was. True when the
// destination holds the copy.
bool CopyWidePathFile(const Text16* source, const Text16* destination, bool failIfExists);

// snprintf into an 8-bit buffer of capacity bytes (at most capacity - 1
// bytes and a terminator; nothing with capacity 0). Answers the length of
// the text written, or -1 for a negative capacity (refused: there is no
// unbounded form) or a format the C library could not print.
int FormatNarrowString(char* buffer, int32_t capacity, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
