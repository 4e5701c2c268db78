#pragma once
// One track section of a Rip file: the note arrays, loop markers and
// reference paths, bar grid, name, key and time signature, analysis timing,
// wave format, flags, instrument entries and note groups of one track.
//
// Writing (rip_track_section_writer.cpp) goes straight from the track
// store. Reading (rip_track_section_reader.cpp) fills a RipTrackSection
// that holds everything the section says without touching the store;
// InstallRipTrackSection moves it into a track once the whole file has been
// read, so that a damaged file changes nothing.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "document/note_group_record.h"
#include "document/rip_format.h"
#include "document/rip_input.h"
#include "document/staged_working_file.h"
#include "document/track_store.h"
#include "platform/buffered_file.h"
#include "platform/colours.h"
#include "platform/text16.h"

inline constexpr int32_t kInstrumentNameCapacity = 256;
// Bytes of the section that both sides know: the count of loop reference
// paths, and the owner and embedded-block bytes of a section without
// embedded audio.
inline constexpr uint8_t kReferencePathCount = 2;
inline constexpr uint8_t kOwnerNone = 255;
inline constexpr uint8_t kNoEmbeddedBlocks = 255;

// Reports progress through the notes: note j of n in array a of L; called
// for every 16th note.
using NoteProgress = std::function<void(int32_t array, int32_t arrays, int32_t note, int32_t notes)>;

// The percentage of a save or open at note j of n of array a of L of track
// i of N.
int32_t NoteProgressPercent(int32_t track, int32_t tracks, int32_t array, int32_t arrays, int32_t note,
                            int32_t notes);

// One instrument entry as the file stores it; the reader matches it with
// the instrument catalogue by name when the track is installed.
struct RipInstrumentEntry {
  int16_t mark = 0;
  uint32_t state = 0;
  RGBColor colour;
  Text16 name[kInstrumentNameCapacity] = {};
  std::optional<uint16_t> index;  // the catalogue index it had when written (files of version 75)
  int32_t size = 0;
  int32_t flags = 0;
};

// What a section holds, read but not yet installed.
struct RipTrackSection {
  uint8_t noteArrayCount = 1;
  NoteArray noteArrays[kMaxNoteArrays];
  std::vector<LoopMarker> markers;
  std::vector<Text16> referencePaths[2];  // each terminated
  std::vector<float> barEnds;
  std::vector<double> barValues;
  float gridOrigin = 0.0f;
  Text16 name[kTrackNameCapacity] = {};
  int8_t key = 0;
  uint16_t timeSignatureNumerator = 0;
  uint16_t timeSignatureDenominator = 0;
  uint8_t timeSignatureType = 0;
  uint16_t ripFileValue = 0;
  double secondsPerFrame = 0.0;
  int32_t frameLength = 0;
  int32_t frameCount = 0;
  float frequencyOffset = 0.0f;
  float frequencyStep = 0.0f;
  float lowerBandLimit = 0.0f;
  float upperBandLimit = 0.0f;
  int32_t frameLengthCopy = 0;
  PcmWaveFormat waveFormat;
  std::vector<RipInstrumentEntry> instruments;
  std::unique_ptr<NoteGroupRecord> noteGroups;
  std::vector<StagedWorkingFile> workingFiles;  // audio embedded by old writers
  uint8_t owner = 255;  // the file's track whose audio is embedded; the Rip track in old files
};

// How a section is read.
struct RipSectionReading {
  int32_t version = kRipFileVersion;
  NoteCodingFlags flags = kNoteCodingFlagsWritten;
  bool slotOnlyNotes = false;   // the file is an undo snapshot
  bool keepIds = false;
  bool takeEmbeddedAudio = false;  // neither a snapshot nor read slot-only
  int32_t fileTrack = 0;        // the section's place among the file's tracks
  NoteProgress progress;
};

// Whether a note is stored: it has its analysis row and, unless slot-only,
// no record or a record with harmonics.
bool IsNoteStored(const NoteRecord& note, bool slotOnly);

// Answers whether the track's note groups had to be repaired to be written
// (WriteNoteGroups).
bool WriteRipTrackSection(FileStream* file, int32_t track, bool slotOnly, NoteCodingFlags flags,
                          const NoteProgress& progress);
// False when the section is damaged (the input is marked) or memory runs out.
bool ReadRipTrackSection(RipInput& in, RipTrackSection& section, const RipSectionReading& reading);

// Moves a section into a track that WVAddTrack made (or a target track):
// its notes, tables and fields, the instruments matched with the catalogue
// (the first instrument candidate of each note of the first array follows
// its instrument's new index) and the embedded working files. The track is
// marked new.
void InstallRipTrackSection(RipTrackSection&& section, int32_t track);

// The note groups of a track, with the note items renumbered through
// noteMap (the stored position of each note of the first array, -1 for a
// note not stored; items of such notes are left out). Of a structure that
// is not sound the sound part is written (RepairNoteGroups); the answer
// says whether that was needed. The track itself is not changed.
bool WriteNoteGroups(FileStream* file, const TrackRecord& track, const std::vector<int32_t>& noteMap);
// Reads a group list, refusing one that is not sound for noteCount notes
// (ids, parents, nesting, cycles, note items).
bool ReadNoteGroups(RipInput& in, std::unique_ptr<NoteGroupRecord>& groups, int32_t noteCount);
