#pragma once
// Where the notes of the timeline's records sound: each record's source span
// is stretched onto its block, and every note of the span that can sound is
// placed at its timeline time. The renderer and the drawing share this walk.
//
// A note held across a block edge is placed once: with the block in which
// it starts, or, when it starts late in its span and sounds mostly in the
// next block, with that block's record of the same source, so that the
// tempo it sounds at is the one it mostly plays in. A walk that starts
// inside such a note finds the earlier record that placed it.
//
// Callers hold TimelineLock (the lanes) and the DocumentLock or the
// playback's render lock (the notes) for the whole walk. The walk also runs
// on the audio thread, through the renderer: it allocates nothing and takes
// no lock.

#include <cstdint>

struct NoteRecord;
struct TimelineRecord;

// The shortest source span that is mapped, seconds; shorter spans stay
// silent.
inline constexpr float kShortestTimelineSpan = 0.05f;

// A record of the timeline with the block it lies in and that block's
// start time.
struct TimelineRecordPlace {
  int32_t lane = -1;
  int32_t block = -1;
  int32_t index = -1;       // in the block
  float blockStart = 0.0f;  // timeline seconds
};

// The source side of a record: its track and the span's source times.
struct TimelineSpan {
  int32_t track = -1;
  float start = 0.0f;
  float end = 0.0f;
};

// The record's source track and span times; false when its source is not
// loaded, the span starts beyond the source's bars or lasts less than
// kShortestTimelineSpan.
bool TimelineRecordSpan(const TimelineRecord& record, TimelineSpan& span);

// The record at the place (null when the place names none).
const TimelineRecord* TimelineRecordAt(const TimelineRecordPlace& place);

// The record of the same source (entry and RipCut) as the one at `from`, in
// an earlier block, whose span holds the source time. Searched back block
// by block and lane by lane while the blocks hold a record of that source
// (an earlier one cannot have been playing the note). False when none.
bool PreviousEntryRecord(const TimelineRecordPlace& from, float sourceTime, TimelineRecordPlace& found);

// The record of the same source as the one at `from` in the block after
// it (the next lane's first block after a lane's last). False when none.
bool NextEntryRecord(const TimelineRecordPlace& from, TimelineRecordPlace& found);

// One note placed into the timeline.
struct TimelineNotePlace {
  int32_t track = -1;
  uint32_t index = 0;   // in the track's first note list
  NoteRecord* note = nullptr;
  const TimelineRecord* blockRecord = nullptr;  // the record of the block being walked
  int32_t blockRecordIndex = 0;                 // its index in that block
  const TimelineRecord* record = nullptr;       // the record that times the note
  TimelineRecordPlace recordPlace;
  TimelineSpan span;    // of `record`
  float scale = 1.0f;   // timeline seconds per source second
  float start = 0.0f;   // the note's timeline times
  float end = 0.0f;

  // The timeline time of a source time.
  float Map(float sourceTime) const;
};

// What the walk does after a note.
enum class TimelineWalkStep { Next, EndRecord, Stop };

class TimelineNoteVisitor {
 public:
  virtual TimelineWalkStep Visit(const TimelineNotePlace& place) = 0;

 protected:
  ~TimelineNoteVisitor() = default;
};

// The blocks from the first lane and block to the end lane and block as
// FindTimelineSpan gives them, the first starting at timeline time start.
struct TimelineBlockRange {
  int32_t firstLane = -1;
  int32_t firstBlock = -1;
  int32_t endLane = -1;
  int32_t endBlock = -1;
  float start = 0.0f;
};

// Hands the visitor every note that the range's records play, block by
// block and record by record, in the order of the source's first note list:
// from the record's note cursor while the note starts inside the span, when
// its instrument is enabled, it has an analysis and it ends after the span's
// start. A note begun before its span is taken only in the range's first
// block (it was placed with its earlier block otherwise).
void WalkTimelineNotes(const TimelineBlockRange& range, TimelineNoteVisitor& visitor);
