// Whole-file operations by Text16 path: existence, delete, rename, load,
// copy, free disk space and folder listing, and the conversion of a Text16
// path into the file system's form.
#pragma once

#include <dirent.h>
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/buffered_file.h"
#include "platform/file_error.h"
#include "platform/text16.h"

// The file system's form of a path: UTF-8 as it stands, without any Unicode
// normalization, with the bytes of names that are not UTF-8 given back as
// they were listed (FileNameFromText16). A path that does not begin with '/'
// is taken to lie under "/volumes/".
std::string ToPosixPath(const Text16* path);

// True when the path can be opened for reading.
bool FileExists(const Text16* path);

// True only when nothing exists at the path ("no such file"); a file that
// exists but cannot be opened (permissions, a loop of links, an I/O error)
// is not missing.
bool PathIsMissing(const Text16* path);

// Removes the file; "ER_nodelete" on failure.
FileErrorPtr DeleteFile(const Text16* path);

// Renames (moves) a file; a record without text on failure.
FileErrorPtr RenameFile(const Text16* oldPath, const Text16* newPath);

// Moves a file to newPath, replacing a file there: a rename, or, when the
// two lie on different file systems, a copy (CopyFile, so a file at newPath
// is replaced only by the whole copy) after which the source is deleted.
// A record on failure, with the file at newPath as it was.
FileErrorPtr MoveFile(const Text16* oldPath, const Text16* newPath);

// The rename that MoveFile tries first: rename(2), unless a test puts
// another here (null restores it).
using RenameCall = int (*)(const char* oldPath, const char* newPath);
RenameCall& MoveFileRenameCall();

// Reads the whole file into buffer, which holds capacity bytes; the number
// of bytes read goes to length when given. "ER_noopen" when the file cannot
// be opened, "ER_noload" when its size cannot be had or exceeds capacity,
// "ER_noloadprop" when fewer bytes than its size could be read.
FileErrorPtr LoadWholeFile(const Text16* path, void* buffer, size_t capacity, size_t* length = nullptr);

// Copies the file to target (created or replaced; a target that is a
// symbolic link has the file it leads to replaced), reporting failed opens
// when report is set.
// The copy is written into a new file in the target's folder, synced and
// renamed over the target, which keeps its permission bits; whatever fails,
// an existing target is left as it was. "ER_nocopyprop" when any step fails,
// and when the target is the source itself, or exists and is no plain file.
FileErrorPtr CopyFile(const Text16* source, const Text16* target, bool report = true);

// The whole content of the regular file at a file-system path (the file's
// status goes to status when given); none when it cannot be opened or read,
// is no regular file, or holds more than maxBytes.
std::optional<std::string> ReadFileText(const std::string& posixPath, size_t maxBytes,
                                        struct stat* status = nullptr);

// Copies count bytes (a negative count: the source's whole size) from the
// source's position in pieces of at most chunkSize bytes; false when a read
// comes up short or a write fails.
bool FileCopyBytes(FileStream* target, FileStream* source, int64_t count, size_t chunkSize);

// Bytes available to the user on the volume of path (null: the shared
// working folder); none when the volume cannot be queried, which callers
// treat as a reason to warn or refuse, never as plenty of room.
std::optional<uint64_t> FreeDiskSpace(const Text16* path);

// Lists a folder one entry per call, skipping names that begin with '.'.
// handle is null before the first call. Answers true with the entry's name
// (at most kPathCapacity - 1 units; bytes that are not UTF-8 are kept as
// Text16FromFileName keeps them, so the name opens again) and whether it is
// a folder; false when
// the folder cannot be opened or has no more entries, having closed the
// handle and set it to null. A caller that stops early keeps calling until
// false so that the folder is closed.
bool ReadDirectoryEntry(const Text16* folder, DIR** handle, Text16* name, bool* isFolder);
