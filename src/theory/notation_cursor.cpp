/*
 * Maps note times onto a window's step grid and, inside a tuplet, turns the walk over its notes
 * into rests and endpoints. Advance takes a note's span from NoteSpan, compares it at a start with
 * the previous span to find a gap, and passes the pieces to the element set, which pairs endpoints
 * into notes. Finish fills what remains after the last span. The current span and tuplet position
 * travel with the cursor given to each new element, so both are set before the element is made.
 */
#include "theory/notation_cursor.h"

#include <algorithm>
#include <memory>

#include "document/note_record.h"
#include "platform/tolerant_float.h"
#include "theory/notation_elements.h"
#include "theory/notation_layout.h"
#include "theory/notation_refs.h"

namespace {

// (end - start) / steps, or 0 for a window without steps or whose times do
// not run forward.
double StepDurationOf(double start, double end, uint32_t steps)
{
  // The negated test also catches NaN times.
  if (steps == 0 || !(end > start)) return 0.0;
  return (end - start) / steps;
}

}  // namespace

NotationCursor::NotationCursor(uint32_t barIndex, TupletRatio ratio, double start, double end, uint32_t barSteps,
                               uint32_t ownSteps, bool finished)
    : ratio_(ratio),
      startTime_(start),
      endTime_(end),
      barSteps_(barSteps),
      ownSteps_(ownSteps),
      stepDuration_(StepDurationOf(start, end, ownSteps)),
      finished_(finished),
      elements_(ownSteps),
      barIndex_(barIndex)
{
  Refresh();
}

NotationCursor NotationCursor::ForBar(uint32_t barIndex) { return {barIndex, {}, 0.0, 0.0, 0, 0, true}; }

NotationCursor NotationCursor::ForWindow(uint32_t barIndex, double start, double end, uint32_t steps)
{
  return {barIndex, {}, start, end, steps, steps, true};
}

NotationCursor NotationCursor::ForTuplet(uint32_t barIndex, TupletRatio ratio, NotationSpan position, double start,
                                         double end, uint32_t barSteps, uint32_t ownSteps)
{
  // Only a tuplet window starts unfinished, which is what lets Finish close it later.
  NotationCursor cursor(barIndex, ratio, start, end, barSteps, ownSteps, false);
  cursor.position_ = position;
  return cursor;
}

NotationCursor::NotationCursor(const NotationCursor& other)
    : ratio_(other.ratio_),
      position_(other.position_),
      startTime_(other.startTime_),
      endTime_(other.endTime_),
      barSteps_(other.barSteps_),
      ownSteps_(other.ownSteps_),
      stepDuration_(other.stepDuration_),
      finished_(other.finished_),
      elements_(other.ownSteps_),
      currentSpan_(other.currentSpan_),
      previousSpan_(other.previousSpan_),
      barIndex_(other.barIndex_),
      noteIndex_(other.noteIndex_),
      tupletNormalByte_(other.tupletNormalByte_),
      tupletActualByte_(other.tupletActualByte_),
      tupletPosition_(other.tupletPosition_),
      tupletBase_(other.tupletBase_)
{
}

NotationCursor& NotationCursor::operator=(const NotationCursor& other)
{
  if (this != &other) *this = NotationCursor(other);
  return *this;
}

void NotationCursor::Refresh()
{
  tupletNormalByte_ = static_cast<uint8_t>(ratio_.normal);
  tupletActualByte_ = static_cast<uint8_t>(ratio_.actual);
  tupletBase_ = 0;
  if (IsTuplet() && ratio_.actual != 0) {
    // The base value is that of one tuplet note: 12 own steps at 2:3 make 4 steps a note, and the
    // first segment the layout gives for 4 steps supplies it. Without a segment the base stays 0.
    const uint32_t unitSteps = RoundToSteps(static_cast<double>(ownSteps_) / ratio_.actual);
    const NotationSegmentRun unit = CurrentNotationLayout().SegmentsForNote(unitSteps);
    if (!unit.empty()) tupletBase_ = unit.front().noteValue;
  }
  tupletPosition_ = kTupletBegins;
}

std::pair<double, uint32_t> NotationCursor::RatioFactor() const
{
  return {static_cast<double>(ratio_.actual) / ratio_.normal, ratio_.normal};
}

NotationSpan NotationCursor::NoteSpan(uint32_t note)
{
  NotationSpan span;
  const NoteRecord* record = ScoreNote(note);
  if (record != nullptr && stepDuration_ > 0.0) {
    const float windowStart = static_cast<float>(startTime_);
    const float windowEnd = static_cast<float>(endTime_);
    const float clippedStart = std::max(windowStart, record->firstStart);
    const float clippedEnd = std::min(windowEnd, record->firstEnd);
    // Start and length are rounded separately, so the end can differ from the rounded end time: a
    // note from step 2.6 to 9.2 gets start 3 and length 7 and ends at 10, not 9.
    span.Set(RoundToSteps((clippedStart - windowStart) / stepDuration_),
             RoundToSteps((clippedEnd - clippedStart) / stepDuration_));
  }
  if (IsTuplet()) {
    // Advance measures the gap before a start from this saved span; the window's first note is
    // measured from {0, 0}.
    previousSpan_ = currentSpan_;
  } else {
    position_ = span;
  }
  currentSpan_ = span;
  return span;
}

bool NotationCursor::Advance(uint32_t note, bool isStart)
{
  noteIndex_ = note;
  NoteSpan(note);
  if (!IsTuplet()) {
    finished_ = true;
    return false;
  }
  const NoteRecord* record = ScoreNote(note);
  const float time = record == nullptr ? 0.0f : (isStart ? record->firstStart : record->firstEnd);
  if (isStart) {
    const NotationSpan gap = currentSpan_.GapAfter(previousSpan_);
    if (gap.length != 0) {
      const NotationSpan noteSpan = currentSpan_;
      // The rest is built from this cursor, so the gap stands in as the current span meanwhile;
      // the note's own span must be back before its endpoint is made.
      currentSpan_ = gap;
      SetPiecePosition(gap);
      elements_.AddFinished(std::make_unique<IRest>(*this, note, time));
      currentSpan_ = noteSpan;
    }
  }
  SetPiecePosition(currentSpan_);
  const NotationEndpoint endpoint(isStart ? kNotationStart : kNotationEnd, barIndex_, note, currentSpan_, *this,
                                  currentSpan_.length == 0 ? 1 : 0, time);
  elements_.AddEndpoint(endpoint, *this);
  // The two results differ for a start: with 12 own steps, a note at {8, 4} already answers false
  // on its start, but only its end finishes the window.
  finished_ = !isStart && currentSpan_.End() == ownSteps_;
  return currentSpan_.End() != ownSteps_;
}

void NotationCursor::Finish(bool asRest, uint32_t note, float time)
{
  if (!IsTuplet() || finished_) return;
  // A span rounded past the last step leaves nothing to close (and must not
  // wrap into a huge length).
  const uint32_t from = currentSpan_.End();
  // With 12 own steps and a current span of {4, 4} the closing piece is {8, 4}; before any note it
  // is the whole window.
  currentSpan_.Set(from, from < ownSteps_ ? ownSteps_ - from : 0);
  SetPiecePosition(currentSpan_);
  if (asRest) {
    if (note < ScoreNoteCount()) elements_.AddFinished(std::make_unique<IRest>(*this, note, time));
  } else {
    elements_.AddEndpoint(NotationEndpoint(kNotationEnd, barIndex_, note, currentSpan_, *this, 1, time), *this);
  }
  SetPiecePosition(currentSpan_);
}

bool NotationCursor::ContainsNote(uint32_t note) const
{
  const NoteRecord* record = ScoreNote(note);
  if (record == nullptr) return false;
  // Both ends must lie inside, so a note that merely overlaps the window, which NoteSpan would
  // clip, is not contained.
  return TolerantFloat(record->firstStart).GreaterOrNearlyEqual(static_cast<float>(startTime_)) &&
         TolerantFloat(record->firstEnd).LessOrNearlyEqual(static_cast<float>(endTime_));
}

void NotationCursor::SetPiecePosition(NotationSpan span)
{
  // Step 0 is tested first, so a piece that fills the whole window counts as beginning it, not as
  // ending it.
  if (span.start == 0) {
    tupletPosition_ = kTupletBegins;
  } else {
    tupletPosition_ = span.End() == ownSteps_ ? kTupletEnds : kTupletInside;
  }
}

void NotationCursor::StampSegment(NotationSegment& segment) const
{
  segment.tupletNormal = tupletNormalByte_;
  segment.tupletActual = tupletActualByte_;
  segment.tupletBase = tupletBase_;
  segment.tupletPosition = tupletPosition_;
  segment.barIndex = barIndex_;
}
