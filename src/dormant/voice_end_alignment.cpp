/*
 * Moves note ends onto a step grid, voice by voice. A run gathers the enabled notes of voices 0 to
 * 3 into one start-ordered set and aligns each note of the bar range by itself. Only then does it
 * even out regularly spaced runs, because that pass reads the ends the first one wrote. A bar
 * cursor per staff and voice moves only forwards, so the first pass must visit the notes in start
 * order.
 */
#include "dormant/voice_end_alignment.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>
#include <vector>

#include "document/bar_grid.h"
#include "document/note_accessors.h"
#include "document/track_store.h"
#include "dormant/chord_set.h"
#include "dormant/grid_lookups.h"
#include "dormant/overlap_trimming.h"
#include "dormant/step_grid.h"
#include "dormant/transcription_notes.h"
#include "notes/bar_finding.h"

namespace dormant {

namespace {

// One bar of a voice's walk: inside the grid the grid's bar, beyond it bars
// as long as the last (2 s without bars).
struct VoiceBar {
  int64_t bar = 0;
  double start = 0.0;
  double length = kFallbackBarLength;
};

// A negative index is read as bar 0. Past the end the last bar repeats: with 10 bars, bar 12
// starts three last-bar lengths after the line of bar 9.
VoiceBar BarAt(const TrackRecord& track, int64_t bar)
{
  const int32_t count = TrackBarCount(track);
  bar = std::max<int64_t>(bar, 0);
  if (count == 0) return {bar, track.gridOrigin + static_cast<double>(bar) * kFallbackBarLength, kFallbackBarLength};
  if (bar < count) return {bar, BarLineOf(track, static_cast<int32_t>(bar)), BarLengthAt(track, static_cast<int32_t>(bar))};
  const double last = BarLengthAt(track, count - 1);
  return {bar, BarLineOf(track, count - 1) + static_cast<double>(bar - (count - 1)) * last, last};
}

// Moves the bar on until it holds `time`.
void AdvanceTo(const TrackRecord& track, VoiceBar& bar, double time)
{
  const int32_t count = TrackBarCount(track);
  while (time >= bar.start + bar.length && bar.bar + 1 < count) bar = BarAt(track, bar.bar + 1);
  // Bars past the grid share one length, so a division replaces the walk: from start 10 with
  // length 2, time 15 gives floor(2.5), two bars on. A count that is not finite or reaches 1e9 is
  // dropped, which keeps the integer cast valid.
  if (time >= bar.start + bar.length) {
    const double bars = std::floor((time - bar.start) / bar.length);
    if (std::isfinite(bars) && bars >= 1.0 && bars < 1e9) bar = BarAt(track, bar.bar + static_cast<int64_t>(bars));
  }
}

// Steps counted from the start of `from`: K for every bar on, plus the step
// within the bar holding the time; kNoStep when not representable.
int32_t StepFrom(const TrackRecord& track, const VoiceBar& from, float time, int32_t stepsPerBar)
{
  VoiceBar bar = from;
  AdvanceTo(track, bar, time);
  const int32_t within = TimeToStep(stepsPerBar, time, static_cast<float>(bar.start), static_cast<float>(bar.length));
  if (within == kNoStep) return kNoStep;
  return CheckedStep(static_cast<double>(bar.bar - from.bar) * stepsPerBar + within - 0.5);
}

// Inverse of StepFrom for a non-negative step: with 16 steps per bar, step 18 is step 2 of the bar
// after `from`, scaled by that bar's own length.
float TimeFrom(const TrackRecord& track, const VoiceBar& from, int32_t step, int32_t stepsPerBar)
{
  const VoiceBar bar = BarAt(track, from.bar + step / stepsPerBar);
  return static_cast<float>(bar.start + static_cast<double>(step % stepsPerBar) / stepsPerBar * bar.length);
}

bool IsPlaced(const NoteRecord& note) { return (note.maskingBytes[3] & kTripletPlaced) != 0; }

class EndAligner {
 public:
  EndAligner(const TrackRecord& track, const StepGrid& grid)
      : track_(track), grid_(grid), metre_(TimeSignatureValue::Create(grid.numerator, grid.denominator))
  {
  }

  void Run(const int32_t (&barRange)[2])
  {
    NoteArray& notes = *TranscriptionNotes();
    for (int32_t i = 0; i < notes.count; ++i) {
      NoteRecord& note = notes.notes[i];
      if (note.voice <= 3 && IsNoteInstrumentEnabled(note, -1)) ordered_.insert(static_cast<uint32_t>(i));
    }
    // The set also holds notes outside the range, so the last note inside it still finds its
    // successor.
    const auto [first, last] = NotesOfBars(barRange[0], barRange[1], ordered_);
    for (auto it = first; it != last; ++it) {
      if (!IsPlaced(TranscriptionNote(*it))) AlignNote(it, barRange[0]);
    }
    EvenRuns(first, last);
  }

 private:
  // The levels of the grid from the beat down to one step.
  int32_t FinerLevel(int32_t level) const
  {
    // A compound beat splits in three first and in two after that: 12 steps give 4, 2, 1. Below 1
    // the answer is 0, so callers must stop or clamp there.
    return grid_.compound && level == grid_.stepsPerBeat ? level / 3 : level / 2;
  }

  // The next note of N's staff and voice that is not in N's chord.
  StartOrder::const_iterator NextOutsideChord(StartOrder::const_iterator it) const
  {
    const NoteRecord& note = TranscriptionNote(*it);
    const int32_t index = static_cast<int32_t>(*it);
    const int32_t head = ChordHead(note);
    for (auto next = std::next(it); next != ordered_.end(); ++next) {
      const NoteRecord& other = TranscriptionNote(*next);
      if (other.staff != note.staff || other.voice != note.voice) continue;
      const int32_t otherHead = ChordHead(other);
      // Two notes share a chord if one is the other's head or both name the same head. The test
      // against -1 keeps two notes without a head from matching.
      const bool inChord = otherHead == index || (head != -1 && otherHead == head) || head == static_cast<int32_t>(*next);
      if (!inChord) return next;
    }
    return ordered_.end();
  }

  int32_t EndTolerance(const VoiceBar& endBar) const
  {
    // Rounding comes first, so 119.6 counts as 120 and gets the wide tolerance of 4 steps.
    const double tempo = std::round(BarDurationAtTempoValue(metre_, endBar.length).barSeconds);
    return std::isfinite(tempo) && tempo < 120.0 ? 2 : 4;
  }

  // Step 3's rounding of an end o of a note at m to the grid levels.
  int32_t LevelEnd(int32_t m, int32_t o) const
  {
    // Finds the coarsest level that the start m lies on: with 4 steps per beat, m = 6 is off the
    // beat but on level 2.
    int32_t level = std::max(grid_.stepsPerBeat, 1);
    while (level > 1 && m % level != 0) level = std::max(FinerLevel(level), 1);
    const int32_t d = o - m;
    if (d == level) return o;
    if (d < level) {
      const int32_t smallest = std::max(1, grid_.compound ? (16 / grid_.denominator) * 2 : 16 / grid_.denominator);
      if (FinerLevel(level) < smallest) return m + level;
      // In a simple metre with 16 steps per beat, denominator 4 and m = 0, an end at 6 is weighed
      // against 16, 8 and 4. Since 8 and 4 are equally near, the strict comparison keeps 8, the
      // longer one met first.
      std::vector<int32_t> candidates{level};
      for (int32_t finer = FinerLevel(level); finer >= smallest && finer >= 1; finer = FinerLevel(finer)) {
        // A compound beat goes straight to its third, so two thirds of the beat is offered as
        // well.
        if (grid_.compound && finer == grid_.stepsPerBeat / 3) candidates.push_back(2 * grid_.stepsPerBeat / 3);
        candidates.push_back(finer);
        if (finer == 1) break;
      }
      int32_t best = candidates.front();
      for (const int32_t candidate : candidates) {
        if (std::abs(candidate - d) < std::abs(best - d)) best = candidate;
      }
      return m + best;
    }
    for (int32_t step = std::max(grid_.stepsPerBeat, 1);; step = FinerLevel(step)) {
      // Takes the coarsest step with a line after m and before o, then rounds o to the nearest
      // multiple, halves upwards: m = 2, o = 7 and step 4 give 18 / 8 = 2, so 8. As o lies past
      // that line, rounding cannot bring the end back to m.
      if ((int64_t{m} / step + 1) * step < o) return static_cast<int32_t>((2 * int64_t{o} + step) / (2 * step) * step);
      if (step <= 1) break;
    }
    return o;
  }

  void AlignNote(StartOrder::const_iterator it, int32_t firstBar)
  {
    NoteRecord& note = TranscriptionNote(*it);
    const std::pair<uint8_t, uint8_t> key{note.staff, note.voice};
    // The cursor is kept in the map and changed in place, so the next note of this voice resumes
    // from the bar reached here.
    auto cursor = cursors_.try_emplace(key, BarAt(track_, firstBar)).first;
    AdvanceTo(track_, cursor->second, note.firstStart);
    const VoiceBar& bar = cursor->second;
    const int32_t k = grid_.stepsPerBar;
    const int32_t m = TimeToStep(k, note.firstStart, static_cast<float>(bar.start), static_cast<float>(bar.length));
    int32_t o = StepFrom(track_, bar, note.firstEnd, k);
    if (m == kNoStep || o == kNoStep || m < 0) return;
    if (o <= m) o = m + 1;
    SetChordEnds(ordered_, it, TimeFrom(track_, bar, o, k));

    const auto next = NextOutsideChord(it);
    const bool hasNext = next != ordered_.end();
    const float nextStart = hasNext ? TranscriptionNote(*next).firstStart : 0.0f;
    const int32_t nextStep = hasNext ? StepFrom(track_, bar, nextStart, k) : kNoStep;
    const VoiceBar endBar = BarAt(track_, bar.bar + o / k);
    // An end within the tolerance of the next start, or beyond it, is joined to that start: with
    // the next note at 16 and a tolerance of 4, 12 joins and 11 does not. The min covers a grid
    // step that falls later than the next note really begins.
    if (hasNext && nextStep != kNoStep && o >= nextStep - EndTolerance(endBar)) {
      SetChordEnds(ordered_, it, std::min(TimeFrom(track_, bar, nextStep, k), nextStart));
      return;
    }
    int32_t result = LevelEnd(m, o);
    if (hasNext && nextStep != kNoStep && std::abs(nextStep - o) < std::abs(result - o)) result = nextStep;
    SetChordEnds(ordered_, it, TimeFrom(track_, bar, result, k));
    if (hasNext && note.firstEnd > nextStart) SetChordEnds(ordered_, it, nextStart);
  }

  // A step on the grid of the whole Rip (bar j's steps from j * K).
  int32_t AbsoluteStep(float time) const
  {
    VoiceBar bar = BarAt(track_, 0);
    AdvanceTo(track_, bar, time);
    const int32_t within =
        TimeToStep(grid_.stepsPerBar, time, static_cast<float>(bar.start), static_cast<float>(bar.length));
    if (within == kNoStep) return kNoStep;
    return CheckedStep(static_cast<double>(bar.bar) * grid_.stepsPerBar + within - 0.5);
  }

  // Step 4: a run of chord heads at one spacing of at most half a beat
  // takes the length of its longest note.
  void EvenRuns(StartOrder::const_iterator first, StartOrder::const_iterator last)
  {
    const int32_t staves = StaffCount(track_);
    for (int32_t staff = 0; staff < staves; ++staff) {
      for (uint8_t voice = 0; voice <= 3; ++voice) {
        std::vector<StartOrder::const_iterator> heads;
        for (auto it = first; it != last; ++it) {
          const NoteRecord& note = TranscriptionNote(*it);
          const int32_t head = ChordHead(note);
          if (note.staff == staff && note.voice == voice && (head == -1 || head == static_cast<int32_t>(*it))) {
            heads.push_back(it);
          }
        }
        EvenRunsOf(heads);
      }
    }
  }

  void EvenRunsOf(const std::vector<StartOrder::const_iterator>& heads)
  {
    std::vector<int32_t> starts;
    std::vector<int32_t> ends;
    for (const auto& it : heads) {
      starts.push_back(AbsoluteStep(TranscriptionNote(*it).firstStart));
      ends.push_back(AbsoluteStep(TranscriptionNote(*it).firstEnd));
    }
    const int32_t halfBeat = grid_.stepsPerBeat / 2;
    size_t i = 0;
    while (i + 1 < heads.size()) {
      const int32_t spacing = starts[i + 1] - starts[i];
      size_t j = i + 1;
      const auto usable = [&](size_t k) {
        return starts[k] != kNoStep && ends[k] != kNoStep && !IsPlaced(TranscriptionNote(*heads[k]));
      };
      if (usable(i) && spacing > 0 && spacing <= halfBeat) {
        while (j < heads.size() && usable(j) && starts[j] - starts[j - 1] == spacing) ++j;
      }
      // A run needs at least three heads. The last one only limits the one before it and keeps its
      // own end: starts 0, 4, 8 with ends 3, 6, 10 have a longest length of 3, so the ends become
      // 3, 7 and 10.
      if (j - i - 1 >= 2) {
        int32_t longest = 0;
        for (size_t k = i; k + 1 < j; ++k) longest = std::max(longest, ends[k] - starts[k]);
        for (size_t k = i; k + 1 < j; ++k) {
          const int32_t end = std::min(starts[k] + longest, starts[k + 1]);
          SetChordEnds(ordered_, heads[k], StepToTime(end, grid_.stepsPerBar, 0));
        }
        // The last head may open the next run: starts 0, 4, 8, 10, 12 form 0, 4, 8 and then 8, 10,
        // 12.
        i = j - 1;
      } else {
        ++i;
      }
    }
  }

  const TrackRecord& track_;
  const StepGrid& grid_;
  TimeSignatureValue metre_;
  StartOrder ordered_;
  std::map<std::pair<uint8_t, uint8_t>, VoiceBar> cursors_;
};

}  // namespace

void AlignVoiceEnds(const int32_t (&barRange)[2], const TimeSignatureValue& timeSignature)
{
  const TrackRecord* track = TranscriptionTrack();
  const StepGrid grid = MakeStepGrid(timeSignature);
  if (track == nullptr || TranscriptionNotes() == nullptr || !grid.Exists()) return;
  EndAligner(*track, grid).Run(barRange);
}

}  // namespace dormant
