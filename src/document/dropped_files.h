// Files handed to the main application: dropped on the main view, chosen in
// the open panel, or given on the command line. All of them are collected in
// one pending-open list and then opened by type: audio goes to the Ripper
// queue (or, with the Option key held, is analysed in the application
// itself), Rips join the RipList, a RipList replaces the open one and
// RipScript packages are imported. Also the recent Rip files and the sniffing
// of a file's type from its first bytes.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/text16.h"

inline constexpr int32_t kMaxPendingFiles = 400;
// Units of a file type: an extension with its dot, the terminator included.
inline constexpr int32_t kFileTypeUnits = 16;
// Units of a recent-file label, the terminator included.
inline constexpr int32_t kRecentFileLabelUnits = 1027;

// Type codes of the file types the program knows.
inline constexpr int32_t kFileTypeBmp = 1692;
inline constexpr int32_t kFileTypeWav = 1694;
inline constexpr int32_t kFileTypeTif = 1695;
inline constexpr int32_t kFileTypePdf = 1698;
inline constexpr int32_t kFileTypeRip = 1699;
inline constexpr int32_t kFileTypeMp3 = 1700;
inline constexpr int32_t kFileTypeCda = 1701;
inline constexpr int32_t kFileTypeAiff = 1702;
inline constexpr int32_t kFileTypeJpg = 1703;
inline constexpr int32_t kFileTypeRipList = 1704;
inline constexpr int32_t kFileTypeFlac = 1705;
inline constexpr int32_t kFileTypeOgg = 1706;
inline constexpr int32_t kFileTypeOga = 1707;
inline constexpr int32_t kFileTypeRipScript = 1708;
inline constexpr int32_t kFileTypeMid = 4052;

struct PendingFile {
  Text16 path[kPathCapacity] = {};
  // A type recorded for the path: empty when it was added, ".wav" once the
  // path was replaced by a WAVE copy.
  Text16 type[kFileTypeUnits] = {};
};

struct PendingFileList {
  std::vector<PendingFile> files;  // in arrival order; sorted before opening
  bool multiFile = false;          // set by the callers when more than one file is pending
};

// The process's pending-open list.
extern PendingFileList PendingFiles;

// The code of a type (an extension with its dot, compared without case);
// 0 for a type the program does not know.
int32_t FileTypeCode(const Text16* type);

// The type of a file from its first bytes: ".jpg" (FF D8 FF E0), ".tif"
// ("II*\0" or "MM\0*"), ".pdf" ("%PDF"), ".wav" (RIFF WAVE), ".aiff" (FORM
// AIFF or AIFC), ".flac" ("fLaC"), ".oga" (an Ogg stream of FLAC), ".ogg"
// (any other Ogg stream), ".mp3" (an ID3 tag). Empty when the file cannot be
// read, is too short or is none of these. type holds kFileTypeUnits.
void SniffFileType(const Text16* path, Text16* type);

// The type of a pending file: its path's extension, else its recorded type,
// else the sniffed one. type holds kFileTypeUnits.
void PendingFileType(const PendingFile& file, Text16* type);

// Adds a path to the list when its type (the extension, or the sniffed type
// without one) is one the program opens: ".wav", ".rip", ".mp3", ".cda",
// ".flac", ".ogg", ".aif", ".aiff", ".oga", ".riplist", ".ripscript".
// added tells whether it was stored; full (optional) is set once the list
// holds kMaxPendingFiles paths, after which nothing more is stored.
void AddPendingFile(const Text16* path, bool* added, bool* full);

// Empties the list.
void ClearPendingFiles();

// Opens the pending files: the RipList files first, then all others.
void OpenPendingFilesRipListsFirst();

// One pass: the list is sorted by path (without case); in the second pass
// (ripListPass false) the audio is first handed to the Ripper queue unless
// the Option key is held. The files of the pass are then opened in order
// and taken off the list; the user's abort (Escape, Command-.) empties it.
// After the second pass the list is empty.
void OpenQueuedFiles(bool ripListPass);

// The recent Rip files (kept with the settings), most recent first: the path
// moves to the front (an equal entry, compared without case, is taken out;
// the oldest falls off a full list).
void AddRecentFile(const Text16* path);

// "%d %s%s" of index + 1, the file's name and its extension into label
// (kRecentFileLabelUnits units); empty for an index beyond the list.
void RecentFileLabel(int32_t index, Text16* label);
