#pragma once
// The links between the current track's notes and the score: the notes the
// score reads, the reference to one notation segment that a note keeps in
// its record (the road from the stored segments to the score's bars), and
// the endpoint that marks where a notated note starts or ends in a bar.
//
// References and endpoints keep pointers into the note records or note
// indices only: they are valid while the note list is unchanged.
//
// Concurrency: the callers hold the DocumentLock.

#include <cstdint>
#include <vector>

#include "theory/notation_cursor.h"
#include "theory/notation_span.h"

struct NoteRecord;
struct NotationSegment;

// The notes the score is made of: the current track's first note list.
// Null (and a count of 0) without a current track or beyond the notes.
NoteRecord* ScoreNote(uint32_t index);
uint32_t ScoreNoteCount();

inline constexpr int32_t kNotationStart = 1;
inline constexpr int32_t kNotationEnd = 0;

// A note's start or end time where the record keeps it, the kind
// (kNotationStart or kNotationEnd) and the continuation flag: the piece
// continues one begun in an earlier bar (for a start) or goes on into a
// later bar (for an end).
class TimeReference {
 public:
  TimeReference(const float* time, int32_t kind, int32_t continues) : time_(time), kind_(kind), continues_(continues) {}

  float Time() const { return *time_; }
  int32_t Kind() const { return kind_; }
  int32_t Continues() const { return continues_; }

 private:
  const float* time_;
  int32_t kind_;
  int32_t continues_;
};

// One stored notation segment of a note: segment j of its note segments or
// of its rest segments.
class NotationSegmentRef {
 public:
  // Note segment j of note n: the start continues unless j is the first,
  // the end goes on unless j is the note's last.
  static NotationSegmentRef ForNoteSegment(NoteRecord& record, uint32_t note, int32_t segment);
  // Rest segment j of note n: neither end continues.
  static NotationSegmentRef ForRestSegment(NoteRecord& record, uint32_t note, int32_t segment);

  const TimeReference& Start() const { return start_; }
  const TimeReference& End() const { return end_; }
  bool IsNote() const { return isNote_ != 0; }
  uint32_t BarIndex() const { return barIndex_; }
  uint32_t NoteIndex() const { return noteIndex_; }
  uint32_t SegmentCount() const { return 1; }
  const NotationSegment& Segment() const { return *segment_; }

 private:
  NotationSegmentRef(TimeReference start, TimeReference end, const NotationSegment* segment, uint32_t note,
                     uint32_t isNote);

  TimeReference start_;
  TimeReference end_;
  const NotationSegment* segment_;
  uint32_t barIndex_;
  uint32_t noteIndex_;
  uint32_t isNote_;
};

// Appends a reference for every stored segment of the current track in the
// bar: for each note whose instrument is enabled, in note order, first its
// rest segments of the bar, then its note segments of the bar, each in
// stored order. A count of -1 or 0 contributes nothing.
void CollectBarSegmentRefs(uint32_t bar, std::vector<NotationSegmentRef>& refs);

// One end of a notated note: where in the bar it lies (a span in grid
// steps), its bar and note, the note's time there, the kind
// (kNotationStart or kNotationEnd), the continuation flag and a cursor of
// the bar. A copy copies every field but clears the no-time mark.
class NotationEndpoint {
 public:
  // From a stored segment's time reference: no position, a cursor for the
  // bar.
  NotationEndpoint(const TimeReference& reference, uint32_t barIndex, uint32_t note);
  NotationEndpoint(int32_t kind, uint32_t barIndex, uint32_t note, NotationSpan position,
                   const NotationCursor& cursor, uint32_t continues, float time);
  NotationEndpoint(const NotationEndpoint& other);
  NotationEndpoint& operator=(const NotationEndpoint& other);
  NotationEndpoint(NotationEndpoint&&) noexcept = default;
  NotationEndpoint& operator=(NotationEndpoint&&) noexcept = default;
  ~NotationEndpoint() = default;

  // The time; -1 while the endpoint is marked as having none.
  float Time() const { return noTime_ ? -1.0f : time_; }
  void MarkNoTime() { noTime_ = true; }
  bool HasNoTime() const { return noTime_; }
  uint32_t Continues() const { return continues_; }
  uint32_t NoteIndex() const { return noteIndex_; }
  uint32_t BarIndex() const { return barIndex_; }
  const NotationCursor& Cursor() const { return cursor_; }
  int32_t Kind() const { return kind_; }
  NotationSpan Position() const { return position_; }

 private:
  NotationSpan position_;
  uint32_t barIndex_ = 0;
  uint32_t noteIndex_ = 0;
  float time_ = 0.0f;
  int32_t kind_ = kNotationEnd;
  uint32_t continues_ = 0;
  bool noTime_ = false;
  NotationCursor cursor_;
};
