#pragma once
// The per-track working files in the shared folder: the raw audio files
// "fw", "fw1" and "fw2" and the "ssk" file of a track, named by the track
// index as "%04x" (indices above 0xffff written as ffff): track 3 has
// 0003.fw, 0003.fw1, 0003.fw2 and 0003.ssk. The files follow their track
// when it moves; they are deleted when the track is removed.

#include <cstdint>

#include "platform/file_error.h"
#include "platform/text16.h"

// A track id that names no track: the files of a track are renamed to it
// while tracks exchange places.
inline constexpr uint32_t kParkingTrackId = 0xFEEE;

// Units of a working-file name, the terminator included.
inline constexpr int32_t kTrackFileNameCapacity = 16;

// A working-file name, returned by value so that any thread may compose one.
struct TrackFileName {
  Text16 text[kTrackFileNameCapacity] = {};
};

// "%04x" of the index, capped at 0xffff, into a buffer of 5 units.
void FormatTrackIndexHex(Text16* buffer, uint32_t track);

// The file name of a track's working file: the index, ".", the extension and,
// for a number above 0, that decimal digit ("0003.fw1").
TrackFileName WVTrackTempFileName(uint32_t track, const Text16* extension, uint8_t number);

// Deletes the track's four working files that exist.
void WVDeleteTrackTempFiles(uint32_t track);

// Renames the four working files of track `from` to the names of track `to`;
// a missing file is skipped without a message. When a rename fails the files
// already renamed go back and the answer is false.
bool WVRenameTrackTempFiles(uint32_t from, uint32_t to);

// How a working file is renamed: RenameFile unless a test puts another here.
using WorkingFileRenamer = FileErrorPtr (*)(const Text16* oldPath, const Text16* newPath);
WorkingFileRenamer& TrackFileRenamer();
