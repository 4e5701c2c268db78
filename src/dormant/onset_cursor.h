#pragma once
// Walking the onsets of the current track (OnsetList) from a bar start: the
// cursor, where a target time falls among the notes (NoteSpan), and the
// matcher that proposes bar ends at onsets, note ends and beat-sized
// subdivisions and picks the one closest to the blended bar length. Times
// are compared with a tolerance of 0.0001 s.
//
// Threads: single-threaded; the caller holds the DocumentLock for a whole search.

#include <cstdint>
#include <vector>

#include "dormant/tempo_finder_state.h"

namespace dormant {

class BarEstimate;

struct NoteSpan {
  double target = 0.0;
  double spanStart = 0.0;
  double spanEnd = 0.0;
  uint32_t beforeIndex = 0;  // positions in the onset list
  uint32_t afterIndex = 0;
  int32_t hasBefore = 1;
  int32_t hasAfter = 1;
  int32_t inGap = 0;
  int32_t none = 0;
  double origin = 0.0;

  void Init(double origin, double target);
};

// The onset cursor, which is also the bar-end matcher.
class OnsetCursor {
 public:
  // Positions on the first onset clearly after the origin; without one, at
  // the end (the last onset, or the origin when there is none).
  void Init(double origin);
  // Whether an onset starts clearly after t; moves to the first such.
  bool Seek(double t);
  void SeekTo(double t);
  void Next();
  double LastGap() const { return current - previous; }
  double Elapsed() const { return current - origin; }
  bool PreviousEndsAfter(double t) const;
  bool AtLastOnset() const;

  // The bar from the origin whose end matches the onsets near target.
  void MatchAt(double target, double beat);
  void MatchForEstimate(const BarEstimate& estimate, double target);
  void ExtendBack(const BarEstimate& estimate, double fraction);
  void Extrapolate(const BarEstimate& estimate, double factor);

  uint32_t index = 0;
  double current = 0.0;
  uint32_t previousIndex = 0;
  double previous = 0.0;
  int32_t atEnd = 0;
  double origin = 0.0;
  std::vector<BeatInterval> candidates;
  BeatInterval result;

 private:
  void AddRange(double t0, double t1, double beat, double smallestGap);
  void AddCandidate(const BeatInterval& candidate);
  void Choose();
};

// Whether the interval holds more notes of the current track than the
// tempo allows.
bool TooManyNotes(const BeatInterval& interval);
int32_t SubdivisionForTempo(double tempo);
int64_t NoteLimitForBar(double length);

}  // namespace dormant
