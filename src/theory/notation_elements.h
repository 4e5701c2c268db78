#pragma once
// The elements of the score: the piece of one note of the current track
// that falls into one bar, written as a short run of note values with dots,
// beams and tuplet marks (INote), or the rest written before a note (IRest).
// Elements come from the segments the notes keep in their records (one
// stored segment each), or from a start and end endpoint that a cursor or a
// voice produced, with the note values the score layout gives.
//
// An element holds at most as many segments as a note record keeps (64 for
// a note, 16 for a rest). An append that does not fit stops at the capacity
// and marks the element over-full, as does a run that was itself cut at the
// capacity; an over-full element is never written back into a note.
//
// Elements keep note indices only, so an element is valid until the notes
// change; the score is rebuilt after every such change. Concurrency: the
// callers hold the DocumentLock.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "document/note_record.h"
#include "theory/notation_layout.h"
#include "theory/notation_refs.h"
#include "theory/notation_span.h"

// The length of a segment in whole notes: 2^(noteValue - 7) times 1, 1.5,
// 1.75 or 1.875 for 0 to 3 dots; 0 for a value above 7 or more than 3 dots.
double SegmentWholeNotes(const NotationSegment& segment);
// The sum over a run.
double RunWholeNotes(const NotationSegmentRun& run);

// A segment's tuplet ratio fields differ.
bool IsTupletSegment(const NotationSegment& segment);
// An eighth or shorter: the value may carry a beam.
bool IsBeamableValue(const NotationSegment& segment);
// Beams a to b: a links forward, b backward (a beam value above 3 is left
// alone).
void LinkBeam(NotationSegment& a, NotationSegment& b);

class INotation {
 public:
  INotation(const INotation&) = delete;
  INotation& operator=(const INotation&) = delete;
  virtual ~INotation() = default;

  // The index of the element's note in the current track's notes.
  virtual bool GetNoteIndex(int32_t& index) const = 0;
  // Writes the element's segments into its note's record; the high 32 bits
  // of limit are the last bar whose segments are written. False (the note
  // unchanged) when the note is gone or the segments do not fit.
  virtual bool WriteSegments(uint64_t limit) = 0;
  virtual NotationSpan Position() const { return span_; }
  virtual bool IsNote() const = 0;
  // The element continues a note begun in an earlier bar.
  virtual bool StartFlag() const = 0;
  // The element's note goes on into a later bar.
  virtual bool EndFlag() const = 0;
  virtual bool IsCompleteNote() const = 0;
  // The element's text form.
  virtual std::string Describe() const = 0;

  void SetPosition(NotationSpan span) { span_ = span; }

 protected:
  INotation() = default;

 private:
  NotationSpan span_;
};

class INote final : public INotation {
 public:
  static constexpr size_t kCapacity = kNotationSegmentCapacity;

  // The one stored note segment of the reference, complete.
  explicit INote(const NotationSegmentRef& reference);
  // The piece from start to end, written with the layout's note values:
  // tuplet runs for the ends that lie in tuplet windows, placed runs for
  // the others, one run for the joined span when both lie in one tuplet or
  // neither lies in one.
  INote(const NotationEndpoint& start, const NotationEndpoint& end);

  bool GetNoteIndex(int32_t& index) const override;
  bool WriteSegments(uint64_t limit) override;
  bool IsNote() const override { return true; }
  bool StartFlag() const override { return start_.Continues() != 0; }
  bool EndFlag() const override { return end_.Continues() != 0; }
  bool IsCompleteNote() const override;
  std::string Describe() const override;

  // Appends a run over span. The run's segments get one span each: a run of
  // fewer than two segments adds span whole; otherwise segment i gets the
  // length floor(d_i / D x L + 0.5) of span's length L (d_i its length in
  // whole notes, D the run's), the first starting at span's start and each
  // next at the end of the one before. A run of length 0 gives span to its
  // first segment.
  void AppendSegments(const NotationSegmentRun& run, NotationSpan span);
  // Appends the segments and spans of the piece of the same note in the
  // next bar; the note is then complete.
  void ContinueFrom(const INote& other);

  // Beams neighbouring eighths and shorter values alike in tuplet-ness;
  // outside tuplets only where their spans cross no beam group of the
  // layout.
  void BeamSegments();
  // The last segment's forward link is removed: 2 becomes 3, 1 becomes 0.
  void CloseLastSegment();
  bool FirstSegmentBeamable() const;
  bool LastSegmentBeamable() const;
  bool FirstSegmentIsTuplet() const;
  bool LastSegmentIsTuplet() const;

  size_t SegmentCount() const { return segments_.size(); }
  NotationSegment& Segment(size_t index) { return segments_[index]; }
  const NotationSegment& Segment(size_t index) const { return segments_[index]; }
  // Where segment index lies in the bar; {0, 0} for a segment without a
  // span (a stored segment).
  NotationSpan SegmentSpan(size_t index) const;
  const std::vector<NotationSpan>& SegmentSpans() const { return spans_; }
  bool IsOverFull() const { return overFull_; }
  const NotationEndpoint& StartEndpoint() const { return start_; }
  const NotationEndpoint& EndEndpoint() const { return end_; }

 private:
  void AppendTupletRun(NotationSpan span, const NotationCursor& cursor);
  void AppendPlacedRun(NotationSpan span, const NotationCursor& cursor);
  bool AppendSegment(const NotationSegment& segment);
  void CopyToGroupFollowers(NoteRecord& record) const;

  NotationEndpoint start_;
  NotationEndpoint end_;
  uint32_t complete_ = 0;
  std::vector<NotationSegment> segments_;
  std::vector<NotationSpan> spans_;
  uint32_t noteIndex_ = 0;
  bool overFull_ = false;
};

class IRest final : public INotation {
 public:
  static constexpr size_t kCapacity = kExtraNotationSegmentCapacity;

  // The one stored rest segment of the reference, at its note's start.
  explicit IRest(const NotationSegmentRef& reference);
  // The cursor's current span in its bar, stored with note.
  IRest(const NotationCursor& cursor, uint32_t note, float time);
  // A rest over span of the bar, stored with note; wholeBar makes it the
  // layout's whole-bar rest.
  IRest(NotationSpan span, uint32_t barIndex, uint32_t note, bool wholeBar, float time);

  bool GetNoteIndex(int32_t& index) const override;
  bool WriteSegments(uint64_t limit) override;
  bool IsNote() const override { return false; }
  bool StartFlag() const override { return false; }
  bool EndFlag() const override { return false; }
  bool IsCompleteNote() const override { return true; }
  std::string Describe() const override;

  // Appends a run (rests keep no per-segment spans).
  void AppendSegments(const NotationSegmentRun& run);

  float Time() const { return time_; }
  uint32_t BarIndex() const { return barIndex_; }
  bool IsWholeBar() const { return wholeBar_ != 0; }
  size_t SegmentCount() const { return segments_.size(); }
  const NotationSegment& Segment(size_t index) const { return segments_[index]; }
  bool IsOverFull() const { return overFull_; }

 private:
  float time_ = 0.0f;
  uint32_t barIndex_ = 0;
  uint32_t noteIndex_ = 0;
  std::vector<NotationSegment> segments_;
  uint32_t wholeBar_ = 0;
  bool overFull_ = false;
};
