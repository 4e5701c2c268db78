#pragma once
// The note values (or rests) that one duration of grid steps is written as:
// the entries of the score layout's tables. A note list holds up to 64
// segments, as many as a note record keeps, and a rest list 16.
//
// Every append stops at the capacity. A concatenation that does not fit
// marks the list cut: the element it is placed into becomes over-full and
// is never written back into a note.

#include <array>
#include <cstddef>
#include <cstdint>

#include "document/note_record.h"
#include "theory/notation_layout.h"

template <size_t Capacity, uint32_t FreshCode>
class SegmentList {
 public:
  static constexpr size_t kCapacity = Capacity;

  SegmentList()
  {
    for (NotationSegment& segment : segments_) segment.segmentCode = FreshCode;
  }

  // The value for a whole note divided by denominator (1, 2, 4 .. 128);
  // false, appending nothing, for any other denominator.
  bool AppendPlain(uint32_t denominator);
  // The value with dots (1 to 3) whose dotted length is a steps of
  // stepsPerWhole: its base length is (a + a / (2^(dots+1) - 1)) / 2 steps.
  bool AppendDotted(uint32_t a, uint32_t dots, uint32_t stepsPerWhole);
  // Copies other's segments behind these; what does not fit is left off
  // and the list is marked cut.
  void Concatenate(const SegmentList& other);
  // The sum of the segments' lengths in whole notes.
  double Duration() const;

  size_t Count() const { return count_; }
  bool IsCut() const { return cut_; }
  const NotationSegment& Segment(size_t index) const { return segments_[index]; }
  // The segments in use, as the elements take them.
  NotationSegmentRun Run() const;

 private:
  NotationSegment* Append();

  std::array<NotationSegment, Capacity> segments_;
  size_t count_ = 0;
  bool cut_ = false;
};

// Fresh note segments carry segment code 2, rest segments 0.
using NoteSegmentList = SegmentList<kNotationSegmentCapacity, 2>;
using RestSegmentList = SegmentList<kExtraNotationSegmentCapacity, 0>;

extern template class SegmentList<kNotationSegmentCapacity, 2>;
extern template class SegmentList<kExtraNotationSegmentCapacity, 0>;
