#pragma once
// The score layout: for the time signature of the bars being written, how a
// bar divides into grid steps and how any duration of steps is written as
// note values with dots (the note table) and as rests (the rest table, whose
// entry for 0 is the whole-bar rest), with the metrical levels and beam
// groups of the grouping. Notation elements take their segments from it
// through NotationLayout, bars take their step counts from it.
//
// The tables are filled only by a set-up for a time signature; until then
// the layout has depth 4, no steps and empty tables, and a lookup of an
// absent duration inserts and answers an empty list. A 0 numerator or
// denominator reads as 4, as bar finding reads it; a signature the score
// does not support sets up an empty layout (no steps, only the empty 0
// entries, no levels, no beam groups). The depth never exceeds 15.
//
// Concurrency: a singleton without a lock of its own, touched only by code
// that holds the DocumentLock (the score rebuild).

#include <cstdint>
#include <map>

#include "document/time_signature_value.h"
#include "theory/metrical_grouping.h"
#include "theory/notation_layout.h"
#include "theory/segment_lists.h"

class ScoreLayout final : public NotationLayout {
 public:
  static constexpr int32_t kDefaultDepth = 4;
  static constexpr int32_t kDeepest = 15;

  // Clears the grouping and both tables, then fills them for ts at the
  // current depth. True when ts is supported (the tables were filled).
  bool SetUp(const TimeSignatureValue& ts);
  // Sets the depth back to 4 and sets up.
  bool SetTimeSignature(const TimeSignatureValue& ts);
  // Raises the depth to depth (at most 15) and sets up when it grew, when
  // the layout is dirty or when ts is not the signature last set up; clears
  // the dirty flag. Answers the set-up's answer, false when nothing changed.
  bool Require(const TimeSignatureValue& ts, int32_t depth);

  uint32_t StepsPerWhole() const { return stepsPerWhole_; }
  uint32_t StepsPerBar() const { return stepsPerBar_; }
  int32_t Depth() const { return depth_; }
  const MetricalGrouping& Grouping() const { return grouping_; }

  // The note values for a duration. A duration above a bar is one
  // whole-bar list per bar and the list of what remains, cut at the
  // capacity.
  NoteSegmentList NoteSegments(uint32_t duration);
  // The same with rests.
  RestSegmentList RestSegments(uint32_t duration);
  // The notes of a whole bar (the entry for the steps per bar).
  NoteSegmentList WholeBarNotes();
  // The rest that fills a bar whatever its length (the entry for 0).
  RestSegmentList WholeBarRest();

  // Whether a list is written for duration steps: a rest list of the steps
  // per bar lasts one whole note, any other list duration / steps per whole
  // note.
  bool IsDurationOf(uint32_t duration, const NoteSegmentList& list) const;
  bool IsDurationOf(uint32_t duration, const RestSegmentList& list) const;

  // Beams first's last segment to second's first: directly in a tuplet,
  // otherwise when their spans' join crosses no beam group.
  void BeamElements(INote& first, INote& second);

  // NotationLayout. Placing splits the element's span into metrical pieces
  // (joining halving runs, and for notes doubling runs and one equal pair)
  // and appends each piece's list with the piece as its span; a span that
  // does not split gets the list of its whole length.
  NotationSegmentRun SegmentsForNote(uint32_t steps) override { return NoteSegments(steps).Run(); }
  NotationSegmentRun SegmentsForRest(uint32_t steps) override { return RestSegments(steps).Run(); }
  NotationSegmentRun WholeBarRestSegments() override { return WholeBarRest().Run(); }
  void PlaceNote(INote& note) override;
  void PlaceRest(IRest& rest) override;
  bool CanBeam(NotationSpan a, NotationSpan b) override { return grouping_.CanBeam(a, b); }

 private:
  void SetUpGrid(const TimeSignatureValue& ts);
  void BuildNoteTable();
  void BuildSimpleRestTable();
  void BuildCompoundRestTable();
  void BuildWholeBarRest();
  template <class List>
  void FillByValues(std::map<uint32_t, List>& table);
  template <class List>
  void FillAboveWhole(std::map<uint32_t, List>& table, bool wholeBarAsOne);
  // Appends the one value that writes a; false when none does.
  template <class List>
  bool AppendValue(List& list, uint32_t a) const;
  // a is written as one plain value.
  bool IsPlain(uint32_t a) const;
  // The dots (1 to 3) that write a as one value of at most a bar, 0 when
  // none do.
  uint32_t DotsFor(uint32_t a) const;
  bool IsOneValue(uint32_t a) const { return IsPlain(a) || DotsFor(a) != 0; }

  std::map<uint32_t, NoteSegmentList> notes_;
  std::map<uint32_t, RestSegmentList> rests_;
  MetricalGrouping grouping_;
  uint32_t stepsPerWhole_ = 0;
  uint32_t stepsPerBar_ = 0;
  int32_t depth_ = kDefaultDepth;
  uint32_t dirty_ = 1;
  TimeSignatureValue signature_;  // the signature last set up (0 as 4)
};

// The layout, made on first use.
ScoreLayout& GetScoreLayout();
// Deletes the layout; the next GetScoreLayout makes a fresh one.
void DestroyScoreLayout();
