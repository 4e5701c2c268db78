#pragma once
// One note of a track: its times, its one optional analysis row (cached
// frequency and pitch, render word and the analysed content), its notation
// segments, the values that Rip files keep, and its live script object.
//
// A note owns what it points to: its HarmonicRecord, its notation segments
// with their attachments and its script reference die with it. Notes are
// moved, never copied (DuplicateNote copies an analysis); a fresh note is all
// zero. Notes live in the note arrays of the track store (track_store.h) and
// are changed under the DocumentLock.

#include <cstdint>
#include <memory>
#include <vector>

#include "document/harmonic_record.h"

// Notation segment capacities of a note.
inline constexpr int32_t kNotationSegmentCapacity = 64;
inline constexpr int32_t kExtraNotationSegmentCapacity = 16;

// Bits of NoteRecord::flags that the track store and undo read.
inline constexpr uint32_t kNoteChangeStateMask = 0x30;  // bits 4-5: change state read by undo
inline constexpr uint32_t kNoteChanged = 0x20;

// One attachment record of a notation segment: seven int32 values that the
// score model copies with the segment and never reads.
struct NotationSegmentRecord {
  int32_t values[7] = {};
};

// One written note value of the score (the score model gives the fields
// their meaning). Rip files store the fields in this order.
struct NotationSegment {
  uint8_t noteValue = 0;      // 0..7: 1/128 .. whole note
  uint8_t dots = 0;
  uint32_t barIndex = 0;      // the key by which segments are found
  uint32_t beam = 0;
  uint32_t segmentCode = 0;
  uint8_t tupletNormal = 0;
  uint8_t tupletActual = 0;
  uint32_t tupletPosition = 0;
  uint8_t tupletBase = 0;
  std::vector<uint8_t> block;                    // owned byte block (its length is the block's size)
  std::vector<NotationSegmentRecord> records;    // owned attachment records
  uint8_t lastByte = 0;
};

// A note's set of notation segments. The segment array is allocated on
// first use (Ensure), so that notes without notation cost little; count is
// the number in use (-1: the note takes no part in the score; 0 in a fresh
// note).
template <int32_t Capacity>
struct NotationSegmentSet {
  static constexpr int32_t kCapacity = Capacity;
  std::unique_ptr<NotationSegment[]> segments;
  int32_t count = 0;

  // The Capacity segments, allocated (empty) when missing.
  NotationSegment* Ensure()
  {
    if (!segments) segments = std::make_unique<NotationSegment[]>(Capacity);
    return segments.get();
  }
  // Frees the attachments of the segments in use and forgets them.
  void ReleaseAttachments();
  // A copy with segments and attachments of its own. Throws std::bad_alloc
  // when memory runs out.
  NotationSegmentSet Clone() const;
};

// The live script object of a note: a counted reference that the note owns.
// Dropping it goes through the scripting hooks, which hold the interpreter
// lock while they release the reference.
class ScriptObjectRef {
 public:
  ScriptObjectRef() = default;
  explicit ScriptObjectRef(void* object) : object_(object) {}
  ScriptObjectRef(ScriptObjectRef&& other) noexcept : object_(other.object_) { other.object_ = nullptr; }
  ScriptObjectRef& operator=(ScriptObjectRef&& other) noexcept;
  ScriptObjectRef(const ScriptObjectRef&) = delete;
  ScriptObjectRef& operator=(const ScriptObjectRef&) = delete;
  ~ScriptObjectRef() { Reset(); }

  void* Get() const { return object_; }
  // Takes over a reference (dropping the one held).
  void Reset(void* object = nullptr);

 private:
  void* object_ = nullptr;
};

struct NoteRecord {
  float firstStart = 0.0f;        // seconds; the extent when the note was made, moved with it
  float firstEnd = 0.0f;
  float unstretchedStart = 0.0f;  // the extent before any time stretch
  float unstretchedEnd = 0.0f;
  float start = 0.0f;             // the current extent
  float end = 0.0f;
  float frequency = 0.0f;         // Hz
  float pitch = 0.0f;             // fractional MIDI note number
  uint32_t renderWord = 0;        // bit 31: already rendered during a synthesis pass
  std::unique_ptr<HarmonicRecord> analysis;  // the analysed content, null when absent
  uint8_t analysisCount = 0;      // 1 when the note has its analysis row, else 0
  int32_t ripFileInt = 0;         // kept by Rip files
  uint8_t ripFileByte = 0;        // kept by Rip files
  NotationSegmentSet<kNotationSegmentCapacity> notationSegments;
  NotationSegmentSet<kExtraNotationSegmentCapacity> extraNotationSegments;
  float ripFileFloats[3] = {};    // kept by Rip files
  float level = 0.0f;             // kept by the score and drawing code
  // Note masking: bytes 0 and 1 cleared, byte 2 the masking amount 0..255,
  // bit 0 of byte 3 marks the amount as computed.
  uint8_t maskingBytes[4] = {};
  uint32_t flags = 0;             // bits 4-5: change state (kNoteChanged); editing defines the rest
  uint8_t staff = 0;              // the note-array index when added; later the score model's
  uint8_t voice = 0;
  // The transcription's step on its grid of the bar lines, -1 none. Lives for
  // one transcription run: Rip files and undo snapshots do not keep it.
  int32_t stepPosition = 0;
  int32_t groupId = 0;            // innermost NoteGroupRecord holding the note, 0 none
  const void* clipboardLink = nullptr;  // not owned; cleared when a note is placed from the clipboard
  int32_t undoValue = 0;          // handed to undo when the note is recorded
  // Note id of the analysis read from an undo snapshot (which stores only
  // the id); the undo store re-links the record by it. 0 none.
  uint32_t analysisLinkId = 0;
  ScriptObjectRef scriptObject;
};

// Frees the note's HarmonicRecord and clears the pointer; nothing for an
// analysis count of 0. row -1 means every row; the note has one row (0).
void WVFreeNoteHarmonics(NoteRecord& note, int32_t row);

// Copies the note's own values (times, pitch, levels, flags, groups, links
// and the values Rip files keep) into copy; the analysis, the notation
// segments and the script object of each stay with it.
void CopyNoteFields(const NoteRecord& source, NoteRecord& copy);

// Makes copy a deep copy of the note: every field, notation segments and
// analysis of its own (DuplicateNote, with a new note id when asked), and no
// script object. False, with copy untouched, when memory runs out.
bool CopyNoteRecord(const NoteRecord& source, NoteRecord& copy, bool newId);

// Frees the attachments of both notation-segment sets (their byte blocks
// and records), then drops the note's script reference.
void WVReleaseNoteAttachments(NoteRecord& note);
