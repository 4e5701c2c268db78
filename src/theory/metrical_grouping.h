#pragma once
// Written rhythm follows the metre: a note that crosses a beat is cut where
// the beat begins, pieces that together make one metrical unit are written
// as one value, and beams join eighths and shorter values only inside one
// beam group. The grouping keeps, for the time signature the score layout
// was set up for, the metrical units of each level in bar steps and the
// beam groups; it splits a span into metrical pieces and joins pieces that
// one value can write.
//
// Concurrency: held by the score layout and used with it, under the
// DocumentLock.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "document/time_signature_value.h"
#include "theory/notation_elements.h"
#include "theory/notation_element_set.h"
#include "theory/notation_span.h"

// The units of one metrical level, in bar steps and in order. A length L
// lies in the level's range when lower <= L < upper.
struct GroupLevel {
  std::vector<NotationSpan> units;
  uint32_t lower = 0;
  uint32_t upper = 0;
  uint32_t unitLength = 0;

  bool InRange(uint32_t length) const { return lower <= length && length < upper; }
  // span begins inside one of the units and runs past its end.
  bool IsCrossedBy(const NotationSpan& span) const;
};

// The pieces a span is written in, in order.
using SpanPieces = std::vector<NotationSpan>;

class MetricalGrouping {
 public:
  static constexpr uint32_t kMostLevels = 16;

  // Drops every level and the beam groups.
  void Clear();
  // The levels of a bar of stepsPerBar steps, from the bar down depth
  // levels (at most kMostLevels in all), and the beam groups, for ts.
  void Build(const TimeSignatureValue& ts, uint32_t stepsPerBar, uint32_t stepsPerWhole, int32_t depth);

  // The span cut at the boundaries of the levels, coarse to fine, into
  // pieces that are units or lie between them; pieces left over below the
  // finest level are dropped. Answers whether the span fell into two or
  // more pieces (sorted by their ends); pieces is empty otherwise.
  bool Split(const NotationSpan& span, SpanPieces& pieces) const;
  // Joins the widest part of the first run of pieces whose lengths halve
  // (for notes, or double) from one to the next that lies in a level's
  // range and crosses no boundary of that level.
  void MergeRun(SpanPieces& pieces, bool forRests) const;
  // Joins the first pair of equal neighbouring pieces whose join crosses no
  // beam group (when shorter than a group) or no boundary of the level
  // that holds its length + 1.
  void MergeEqualPair(SpanPieces& pieces) const;

  // The join of a and b crosses no beam-group boundary.
  bool CanBeam(const NotationSpan& a, const NotationSpan& b) const;

  uint32_t LevelCount() const { return levelCount_; }
  const GroupLevel& Level(uint32_t index) const { return levels_[index]; }
  const GroupLevel& BeamGroups() const { return beamGroups_; }

 private:
  // The first level (coarse to fine) whose range holds length; null when
  // none does.
  const GroupLevel* LevelHolding(uint32_t length) const;

  std::array<GroupLevel, kMostLevels> levels_;
  uint32_t levelCount_ = 0;
  GroupLevel beamGroups_;
};

// Beams the notes of the voices of one bar's elements: each note inside
// itself, then each note to the next note of its staff and voice that
// starts where it ends, when both values are eighths or shorter and alike in
// tuplet-ness (outside tuplets only inside one beam group of the score
// layout). The staff and voice come from the notes' records; elements of
// other voices in between do not stop the search. The last note element's
// dangling forward link is closed.
void BeamBarNotes(NotationList& elements);

// "<start,length>" for every span, with nothing between.
std::string SpanListText(const std::vector<NotationSpan>& spans);
