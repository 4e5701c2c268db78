#pragma once
// The track store: the one in-memory document. A fixed array of 384 track
// records, one per loaded Rip or RipCut, with the count of slots in use and
// the current track. Each track owns up to two note arrays (editing uses the
// first); a note owns its analysis, notation segments and script reference.
//
// Tracks and notes are named by their positions: adding or removing a track
// moves records and renames their working files and keeps the Rip-track links
// of the records in step, but the current-track index, RipList entries, note
// lists and script objects are renumbered by the callers. A track argument of
// -1 means the current track.
//
// A record owns what it points to (RAII): moving a record leaves the vacated
// slot without any owned pointer, and re-initialising a slot frees what it
// held. A record's large tables (bar grid, instrument list, loop markers,
// loop reference paths) are allocated when the slot is made a track and
// freed when all tracks are removed (or move with the record), so that the
// empty slots of the store cost little.
//
// Concurrency: every caller that adds, removes or resizes tracks or notes
// holds the DocumentLock; only WVFreeTrackNotes takes it itself. The one
// exception is note building: while the engine analyses a track, the
// workers add, merge and delete that track's notes (its first note array,
// which moves when it grows) under NoteBuildLock and NoteImageLock, never
// under the DocumentLock. So code that reads the notes of a track under
// analysis holds NoteImageLock. The engine reads the timing fields without
// a lock while it runs.

#include <cstdint>
#include <memory>
#include <utility>

#include "document/note_group_record.h"
#include "document/note_record.h"
#include "document/pcm_wave_format.h"
#include "platform/colours.h"
#include "platform/text16.h"

inline constexpr int32_t kMaxTracks = 384;
inline constexpr int32_t kMaxNoteArrays = 2;
inline constexpr int32_t kMaxNotesPerArray = 100000;
inline constexpr int32_t kNoteArrayStep = 128;      // the first capacity of a note array
inline constexpr int32_t kMaxBars = 3072;
inline constexpr int32_t kMaxTrackInstruments = 512;
inline constexpr int32_t kMaxLoopMarkers = 2048;
inline constexpr int32_t kTrackNameCapacity = 128;
inline constexpr int32_t kLoopReferencePathCapacity = 1024;
inline constexpr int32_t kNoRipTrack = -1;  // a Rip-track link that names no track

// TrackRecord::flags bits.
inline constexpr uint8_t kTrackInUse = 0x40;
inline constexpr uint8_t kTrackNew = 0x80;
inline constexpr uint8_t kTrackRecording = 0x02;  // set while a recording fills the track
inline constexpr uint8_t kTrackWaveDisabled = 0x04;  // the track takes no wave audio; cleared when a recording starts
inline constexpr uint8_t kTrackTuningRecheck = 0x10;  // note building re-checks the tuning of note numbers

// One instrument of a track's instrument list.
struct TrackInstrumentEntry {
  uint16_t instrument = 0;  // catalogue slot, 0xffff none
  int16_t mark = 0;         // level in 1/128 dB (-7680 .. 7680)
  uint32_t state = 0;       // 0x2 muted, 0x4 locked, 0x8 muted by others, 0x10 locked by others
  RGBColor colour;
  int32_t size = 0;         // note width
  int32_t flags = 0;        // 0x1 playback visuals
};

// Instrument state bits that mute an instrument.
inline constexpr uint32_t kInstrumentMuteBits = 0x2 | 0x8;

// A marker of bar-edit mode.
struct LoopMarker {
  int32_t tagBits = 0;
  float barPosition = 0.0f;
  uint8_t row = 0;        // 0-3
  uint8_t reference = 0;  // loop reference Rip A (0) or B (1)
};

// One note list of a track: a heap array of `capacity` note slots of which
// the first `count` are in use. Slots at or above the count are always
// empty (all zero).
struct NoteArray {
  std::unique_ptr<NoteRecord[]> notes;
  int32_t count = 0;
  int32_t capacity = 0;      // 0: no array
  int32_t ripFileValue = 0;  // stored with the list in Rip files

  NoteArray() = default;
  // Moving takes the notes and leaves the source without any.
  NoteArray(NoteArray&& other) noexcept { *this = std::move(other); }
  NoteArray& operator=(NoteArray&& other) noexcept
  {
    if (this != &other) {
      notes = std::move(other.notes);
      count = std::exchange(other.count, 0);
      capacity = std::exchange(other.capacity, 0);
      ripFileValue = std::exchange(other.ripFileValue, 0);
    }
    return *this;
  }
};

struct TrackRecord {
  NoteArray noteArrays[kMaxNoteArrays];
  uint8_t noteArrayCount = 0;  // 1, or 2 from a file
  int32_t barCount = 0;
  std::unique_ptr<float[]> barEnds;     // kMaxBars bar end times, seconds
  std::unique_ptr<double[]> barValues;  // kMaxBars values kept with the bar times
  float gridOrigin = 0.0f;              // time of bar line 0
  int32_t barEndFrame = 0;              // analysis frame of the last bar line (UpdateBarLineEnd); not stored
  Text16 name[kTrackNameCapacity] = {};
  uint16_t timeSignatureNumerator = 0;
  uint16_t timeSignatureDenominator = 0;
  int8_t key = 0;                 // semitone offset of the Rip's key
  uint8_t timeSignatureType = 0;  // option byte of the time-signature dialog
  uint8_t flags = 0;              // kTrackInUse, kTrackNew and state flags; Rip files store the byte
  // A Rip's own index; a RipCut's the index of its Rip's track; kNoRipTrack
  // none. The full index: tracks above 254 are Rips and RipCuts too (files
  // store no link, only the order of their tracks).
  int32_t ripTrack = kNoRipTrack;
  int32_t frameTableBase = 0;     // a frame's slot in the engine's frame table is
  int32_t frameTableOffset = 0;   // frame + offset - base; both 0 while idle
  double secondsPerFrame = 0.0;
  int32_t frameLength = 0;        // samples per analysis frame, a power of two
  int32_t frameCount = 0;
  float frequencyOffset = 0.0f;
  float frequencyStep = 0.0f;
  float lowerBandLimit = 0.0f;    // Hz
  float upperBandLimit = 0.0f;    // Hz
  int32_t frameLengthCopy = 0;
  PcmWaveFormat waveFormat;
  std::unique_ptr<TrackInstrumentEntry[]> instruments;  // kMaxTrackInstruments
  uint16_t instrumentCount = 0;
  uint16_t ripFileValue = 0;      // stored and restored by Rip files
  int32_t savedSelectionKey = 0;  // key of the note list of the saved selection, 0 none
  std::unique_ptr<NoteGroupRecord> noteGroups;  // head of the group list
  std::unique_ptr<LoopMarker[]> loopMarkers;    // kMaxLoopMarkers
  uint16_t markerCount = 0;
  std::unique_ptr<Text16[]> loopReferencePaths[2];  // kLoopReferencePathCapacity units each: Rips A and B
};

struct TrackStore {
  TrackRecord records[kMaxTracks];
  int32_t count = 0;           // slots 0..count-1 are in the store
  int32_t current = -1;        // current track index, -1 none
  Text16 defaultTrackName[kTrackNameCapacity] = {};
  uint8_t marks[kMaxTracks] = {};  // per-slot mark; rendering takes the marked tracks when any is
};

// The store. Created on first use and never destroyed, so that no note is
// released (and no script reference dropped) during program exit.
TrackStore& trackStore();

// The document's saved flag: set by a save, cleared by every edit of the
// current track.
extern bool DocumentSavedFlag;

// The track index for an argument (negative: the current track), or -1 when
// that is not a track below the count.
int32_t ResolveTrack(int32_t track);

// The record of a track (negative: the current one), or null when it does
// not exist.
TrackRecord* TrackAt(int32_t track);

// --- Tracks ------------------------------------------------------------------

// Creates a track at position and returns the position, or -1 with a
// message. position == count appends; below the count, shift inserts (later
// records move up) and no shift re-initialises the slot in place (freeing
// what it held). isRipCut 0 makes the record its own Rip track. The new
// track has no frames and, unless keepWorkingFiles, no working files; with
// resetAudio it also gets the engine's fresh wave format (the editing
// hook's ResetTrackAudio).
int32_t WVAddTrack(uint32_t position, uint8_t noteArrayCount, uint8_t resetAudio, uint8_t keepWorkingFiles,
                   uint8_t shift, uint8_t isRipCut);

// Releases a track; with compact the later records move down and the count
// drops, without it the slot stays as a free slot.
void WVRemoveTrack(uint32_t track, uint8_t compact);

// Releases every track, with its tables, and sets the count to 0. The
// slots keep their other fields (a time signature set while no track exists
// lives in slot 0).
void WVRemoveAllTracks(uint8_t keepWorkingFiles, uint8_t keepHarmonics);

// Frees the track's notes (harmonics included) and clears its instrument
// list.
void WVReleaseTrackContents(TrackRecord& track);

// Under the DocumentLock: frees the track's note groups and every note of
// both note arrays with what it owns (with keepHarmonics the notes'
// harmonic records are handed over, not freed: the note builder's table owns
// them), and the arrays themselves.
void WVFreeTrackNotes(TrackRecord& track, uint8_t keepHarmonics);

// Deletes every note group of the track.
void WVFreeNoteGroups(TrackRecord& track);

// Sets the instrument count to 0.
void WVClearTrackInstruments(TrackRecord& track);

// Sets the flags of a slot below the count to kTrackInUse | kTrackNew.
void WVMarkNewTrack(int32_t track);

// The lowest index below the count whose in-use flag is clear, else the
// count (where a new Rip or RipCut goes).
int32_t FirstFreeTrackSlot();

// --- Notes -------------------------------------------------------------------

// Appends one empty note to the array (its staff byte the array index);
// false without a message when the track does not exist, the array holds
// kMaxNotesPerArray notes or memory runs out.
bool WVAddNote(uint32_t track, uint32_t noteArray);

// Drops the last note slot (the caller has moved the notes it keeps down);
// what the slot still owns is freed with it.
bool WVRemoveNote(uint32_t track, uint32_t noteArray);

// Makes the array hold exactly count notes: new notes are empty, dropped
// notes are freed with what they own; 0 frees the storage. Refused (false,
// with a message) above kMaxNotesPerArray; false when memory runs out (the
// array is then unchanged).
bool WVSetNumNotes(uint32_t track, uint32_t noteArray, uint32_t count);

// --- Saved mark --------------------------------------------------------------

// Marks a track saved (1) or modified (0); track < 0 is the current track.
// Nothing while a recording runs. For the current track it sets the
// document's saved flag and refreshes the window title; for any track it
// sets the modified bit of the RipList row that holds it to !saved.
void WVSetTrackSaved(uint8_t saved, int32_t track);
