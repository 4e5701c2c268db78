#pragma once
// A window of a bar (the whole bar, or a tuplet inside it) seen as a grid of
// steps, which walks the current track's notes through the window: it turns
// note times into spans of steps and, inside a tuplet window, makes the
// rests before notes and the note endpoints that its element set pairs into
// INotes. Every notation endpoint carries a cursor of its bar, which gives
// the element its tuplet data.
//
// A tuplet ratio is (normal, actual): the count of ordinary notes replaced
// and the count of tuplet notes, 2:3 for a triplet in a simple metre and 3:2
// for a duplet in a compound metre; 1:1 outside tuplets. Inside a tuplet the
// cursor counts its own steps, bar steps x actual / normal.
//
// A copy carries every field but starts with an empty element set: the
// copies that endpoints keep are read for their tuplet data, bar and spans
// only, and copying the open starts into each of them would make every open
// start of a window hold copies of all the earlier ones. A move keeps the
// element set.
//
// A window whose times do not run forward (end not after start) or that has
// no steps has a step duration of 0 and gives every note the span {0, 0}.
//
// Concurrency: under the DocumentLock; reads the current track's notes.

#include <cstdint>
#include <utility>

#include "theory/notation_element_set.h"
#include "theory/notation_span.h"

struct NotationSegment;

// A piece's tuplet position: it begins the tuplet, lies inside it or
// reaches its end.
inline constexpr uint32_t kTupletBegins = 0;
inline constexpr uint32_t kTupletInside = 1;
inline constexpr uint32_t kTupletEnds = 2;

struct TupletRatio {
  uint32_t normal = 1;
  uint32_t actual = 1;
};

class NotationCursor {
 public:
  // The whole bar, with no times and no steps.
  static NotationCursor ForBar(uint32_t barIndex);
  // The whole bar from start to end seconds in steps.
  static NotationCursor ForWindow(uint32_t barIndex, double start, double end, uint32_t steps);
  // A tuplet window at position (in bar steps) of the bar.
  static NotationCursor ForTuplet(uint32_t barIndex, TupletRatio ratio, NotationSpan position, double start,
                                  double end, uint32_t barSteps, uint32_t ownSteps);

  NotationCursor(const NotationCursor& other);
  NotationCursor& operator=(const NotationCursor& other);
  NotationCursor(NotationCursor&&) noexcept = default;
  NotationCursor& operator=(NotationCursor&&) noexcept = default;
  ~NotationCursor() = default;

  bool IsTuplet() const { return ratio_.normal != ratio_.actual; }
  // actual / normal, and normal.
  std::pair<double, uint32_t> RatioFactor() const;

  // The note's piece inside the window in own steps (its times clipped to
  // the window). Inside a tuplet the current span becomes the previous one
  // and the result the current one; outside, the result becomes the
  // window's position and the current span.
  NotationSpan NoteSpan(uint32_t note);
  // Walks one end of a note into the window. Inside a tuplet a start after
  // a gap first makes a rest for the gap, then the end becomes an endpoint
  // of the element set; the answer is whether the window's end is not yet
  // reached. Outside a tuplet only the span is taken: the window counts as
  // finished and the answer is false.
  bool Advance(uint32_t note, bool isStart);
  // Closes an unfinished tuplet window from the current span's end to its
  // last step: with asRest a rest stored with note (when note exists),
  // otherwise an end endpoint of note that goes on after the window.
  void Finish(bool asRest, uint32_t note, float time);
  // The note lies inside the window's times (within 0.0001 s).
  bool ContainsNote(uint32_t note) const;
  // The tuplet position of a piece: 0 when it starts at step 0, else 2 when
  // it reaches the last own step, else 1.
  void SetPiecePosition(NotationSpan span);
  void SetTupletPosition(uint32_t position) { tupletPosition_ = position; }

  // Gives a segment this cursor's tuplet fields (ratio, base value, tuplet
  // position) and bar index.
  void StampSegment(NotationSegment& segment) const;

  TupletRatio Ratio() const { return ratio_; }
  NotationSpan Position() const { return position_; }
  double StartTime() const { return startTime_; }
  double EndTime() const { return endTime_; }
  uint32_t BarSteps() const { return barSteps_; }
  uint32_t OwnSteps() const { return ownSteps_; }
  double StepDuration() const { return stepDuration_; }
  bool IsFinished() const { return finished_; }
  NotationElementSet& Elements() { return elements_; }
  const NotationElementSet& Elements() const { return elements_; }
  NotationSpan CurrentSpan() const { return currentSpan_; }
  NotationSpan PreviousSpan() const { return previousSpan_; }
  uint32_t BarIndex() const { return barIndex_; }
  uint32_t NoteIndex() const { return noteIndex_; }
  uint8_t TupletNormalByte() const { return tupletNormalByte_; }
  uint8_t TupletActualByte() const { return tupletActualByte_; }
  uint32_t TupletPosition() const { return tupletPosition_; }
  uint8_t TupletBase() const { return tupletBase_; }

 private:
  NotationCursor(uint32_t barIndex, TupletRatio ratio, double start, double end, uint32_t barSteps,
                 uint32_t ownSteps, bool finished);
  // The ratio bytes, the tuplet base value (asked of the layout) and tuplet
  // position 0.
  void Refresh();

  TupletRatio ratio_;
  NotationSpan position_;
  double startTime_ = 0.0;
  double endTime_ = 0.0;
  uint32_t barSteps_ = 0;
  uint32_t ownSteps_ = 0;
  double stepDuration_ = 0.0;
  bool finished_ = true;
  NotationElementSet elements_;
  NotationSpan currentSpan_;
  NotationSpan previousSpan_;
  uint32_t barIndex_ = 0;
  uint32_t noteIndex_ = 0;
  uint8_t tupletNormalByte_ = 1;
  uint8_t tupletActualByte_ = 1;
  uint32_t tupletPosition_ = 0;
  uint8_t tupletBase_ = 0;
};
