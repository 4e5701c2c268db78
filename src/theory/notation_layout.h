#pragma once
// What notation elements and cursors ask of the score layout: how many steps
// are written as which note values and rests, how an element's span is
// placed into metrical pieces, and where beams may not cross.
//
// The elements reach the layout through CurrentNotationLayout(): the score
// layout unless a test installs another. Before any time signature is set
// up its tables are empty: every lookup gives no segments, placing appends
// an empty run with the element's whole span, and there are no beam groups
// (so CanBeam is always true).
//
// Concurrency: used by the score code under the DocumentLock.

#include <cstdint>
#include <vector>

#include "document/note_record.h"
#include "theory/notation_span.h"

class INote;
class IRest;

// The note values (or rests) that one duration is written as, in order. A
// run cut short at the capacity of a note record (a duration of many bars)
// makes the element it is appended to over-full.
struct NotationSegmentRun : std::vector<NotationSegment> {
  using std::vector<NotationSegment>::vector;
  bool cut = false;
};

class NotationLayout {
 public:
  virtual ~NotationLayout() = default;

  // The note values for a duration of steps.
  virtual NotationSegmentRun SegmentsForNote(uint32_t steps) = 0;
  // The rests for a duration of steps.
  virtual NotationSegmentRun SegmentsForRest(uint32_t steps) = 0;
  // The rests of a whole bar.
  virtual NotationSegmentRun WholeBarRestSegments() = 0;
  // Appends to the element the segments of its span, piece by metrical piece.
  virtual void PlaceNote(INote& note) = 0;
  virtual void PlaceRest(IRest& rest) = 0;
  // Whether the join of a and b crosses no beam-group boundary.
  virtual bool CanBeam(NotationSpan a, NotationSpan b) = 0;
};

// The layout the score code uses: the one installed, else the score layout.
NotationLayout& CurrentNotationLayout();

// Makes layout the current one (the caller keeps it alive); null goes back
// to the score layout. Tests install their fakes with it.
void InstallNotationLayout(NotationLayout* layout);
