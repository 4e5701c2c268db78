#pragma once
// The container parts of a Rip file around its track sections: the header
// (magic, product, version, track count, note coding word), the track
// directory and the document trailer.

#include <cstdint>
#include <vector>

#include "document/document_state.h"
#include "document/rip_format.h"
#include "document/rip_input.h"
#include "document/track_store.h"
#include "platform/buffered_file.h"
#include "platform/text16.h"

struct RipFileHeader {
  bool backup = false;  // magic "Backup": an undo snapshot with slot-only notes
  int32_t version = kRipFileVersion;
  int32_t trackCount = 0;
  NoteCodingFlags flags = kNoteCodingFlagsWritten;
};

enum class RipHeaderStatus {
  kGood,
  kDamaged,       // not a Rip file, a version below 40, or cut short
  kTooNew,        // written by a newer program
};

// The length that a directory without entries (files before version 59)
// gives its tracks.
inline constexpr float kUnknownTrackLength = -1.0f;

// One track of the directory: what a RipList item shows without loading.
struct RipDirectoryEntry {
  float length = 0.0f;  // seconds
  int32_t startKey = 0;
  int32_t endKey = 0;
  int32_t tagMask = 0;
  Text16 name[kTrackNameCapacity] = {};
};

void WriteRipFileHeader(FileStream* file, bool backup, int32_t trackCount);
// Reads the header through the note coding word (the track count is
// checked against the store's capacity and the bytes left).
RipHeaderStatus ReadRipFileHeader(RipInput& in, RipFileHeader& header);

void WriteRipDirectoryEntry(FileStream* file, const RipDirectoryEntry& entry);
// Reads the header's track count of entries; a file without entries gives
// each track an unknown length and no keys, name or tag mask.
bool ReadRipDirectory(RipInput& in, const RipFileHeader& header, std::vector<RipDirectoryEntry>& directory);

// The trailer of a file of trackCount tracks.
void WriteRipTrailer(FileStream* file, const DocumentState& state, int32_t trackCount);
// Reads the values the trailer of a file of the version restores; the view
// values are read and dropped. False when the trailer is damaged.
bool ReadRipTrailer(RipInput& in, DocumentFileValues& values, int32_t trackCount, int32_t version);
