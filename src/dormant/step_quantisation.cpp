/*
 * Snaps the notation times of the current track's notes to the step grid and turns the result back
 * into times. QuantiseToSteps comes first: it sizes the end-step table, sorts the notes, writes
 * start and end steps and marks triplets, whose times it sets at once. ShiftOffbeatNotes may then
 * run for a level and voice, moving isolated off-beat start steps. StepsToTimes finally writes
 * times from the steps. The end steps are indexed by a note's place in the array, so the table is
 * handed to each sort along with the notes.
 */
#include "dormant/step_quantisation.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "document/bar_grid.h"
#include "document/bar_lines.h"
#include "document/note_accessors.h"
#include "document/track_store.h"
#include "dormant/grid_lookups.h"
#include "dormant/step_grid.h"
#include "dormant/transcription_notes.h"

namespace dormant {

namespace {

// Either bit keeps a note out of the off-beat shift and out of StepsToTimes, since MakeTriplet has
// already given it its times.
constexpr uint8_t kTripletFlags = kTripletMember | kTripletPlaced;
constexpr float kPointTolerance = 1e-5f;  // seconds: float noise when comparing fractions of a span

bool IsEnabled(NoteRecord& note) { return IsNoteInstrumentEnabled(note, -1); }

bool SameVoice(const NoteRecord& a, const NoteRecord& b) { return a.staff == b.staff && a.voice == b.voice; }

int32_t EndStepOf(const EndSteps& endSteps, uint32_t note)
{
  // The table is unsigned and has its own empty mark; this and SetEndStep translate between that
  // mark and kNoStep. An index beyond the table reads as no step, and writes to it are ignored.
  return note < endSteps.size() && endSteps[note] != kNoEndStep ? static_cast<int32_t>(endSteps[note]) : kNoStep;
}

void SetEndStep(EndSteps& endSteps, uint32_t note, int32_t step)
{
  if (note < endSteps.size()) endSteps[note] = step == kNoStep ? kNoEndStep : static_cast<uint32_t>(step);
}

// Step 3 of the quantisation: start steps and end steps from the bar grid.
void WriteSteps(const TrackRecord& track, NoteArray& notes, const StepGrid& grid, EndSteps& endSteps)
{
  const int32_t bars = TrackBarCount(track);
  const float lastBarTime = bars > 0 ? track.barEnds[bars - 1] : 0.0f;
  BarCursor startCursor(track);
  for (int32_t i = 0; i < notes.count; ++i) {
    NoteRecord& note = notes.notes[i];
    if (!IsEnabled(note)) continue;
    note.stepPosition = kNoStep;
    // Notes that reach past the last bar time keep no step here, and their end step stays at the
    // empty mark set by QuantiseToSteps.
    if (bars == 0 || !(note.firstStart < lastBarTime) || !(note.firstEnd <= lastBarTime)) continue;
    const float start = note.firstStart;
    // One cursor serves the whole loop because the notes were sorted by start beforehand. A start
    // exactly on a bar line belongs to the bar it opens, hence <=.
    const int32_t bar = startCursor.AdvanceWhile([start](float barEnd) { return barEnd <= start; });
    const double offset =
        std::max(0.0, (static_cast<double>(start) - BarLineOf(track, bar)) * grid.stepsPerBar / BarLengthAt(track, bar));
    // Steps count from the first bar: with 2 s bars of 32 steps from time 0, a start at 2.25 is in
    // bar 1 at offset 4 and becomes 36. A start at 1.99 rounds up to 32, the first step of the
    // next bar.
    note.stepPosition = CheckedStep(static_cast<double>(bar) * grid.stepsPerBar + offset);
    if (note.stepPosition == kNoStep) continue;
    // The end lies at or after the start: its bar is searched from the start's.
    const float end = note.firstEnd;
    BarCursor endCursor(track, bar);
    // An end exactly on a bar line stays in the bar it closes, hence <. With the same bars an end
    // at 2.0 is step 32 of bar 0, the same number as the opening of bar 1.
    const int32_t endBar = endCursor.AdvanceWhile([end](float barEnd) { return barEnd < end; });
    SetEndStep(endSteps, static_cast<uint32_t>(i),
               CheckedStep(static_cast<double>(endBar) * grid.stepsPerBar +
                           (static_cast<double>(end) - BarLineOf(track, endBar)) * grid.stepsPerBar /
                               BarLengthAt(track, endBar)));
  }
}

// The triplets (duplets in compound metres) of the beats.
class TripletFinder {
 public:
  TripletFinder(const TrackRecord& track, NoteArray& notes, const StepGrid& grid)
      : track_(track), notes_(notes), grid_(grid)
  {
  }

  // Tries each note as the opening of a triplet. The bar index carries over between notes, relying
  // on start order, and moves on a 64th of a bar early, so that a note played just before a bar
  // line is tested against the first beat of the next bar.
  void Run()
  {
    const int32_t bars = TrackBarCount(track_);
    if (bars == 0) return;
    int32_t bar = 0;
    for (int32_t n = 0; n < notes_.count; ++n) {
      NoteRecord& first = notes_.notes[n];
      // Notes placed by an earlier triplet cannot open another one. The closing note of a triplet
      // carries the member flag alone, so it may still open the next.
      if (!TakesPart(first) || (first.maskingBytes[3] & kTripletPlaced) != 0) continue;
      while (bar < bars - 1 && first.firstStart > BarEndOf(track_, bar) - BarLengthAt(track_, bar) / 64.0f) ++bar;
      TryBeat(n, BarLineOf(track_, bar), BarLengthAt(track_, bar));
    }
  }

 private:
  bool TakesPart(NoteRecord& note) const { return note.stepPosition != kNoStep && IsEnabled(note); }

  void TryBeat(int32_t n, float barStart, float barLength)
  {
    const NoteRecord& first = notes_.notes[n];
    const float tolerance = barLength / 64.0f;
    const float beat = barLength / static_cast<float>(grid_.beats);
    int32_t u = 0;
    // Looks for the beat the note starts on. In a 2 s bar of 4/4 beats lie 0.5 s apart and the
    // tolerance is 0.03125 s; a note farther from each beat cannot open a triplet.
    while (u < grid_.beats && !(std::fabs(first.firstStart - (barStart + beat * static_cast<float>(u))) <= tolerance)) {
      ++u;
    }
    if (u == grid_.beats) return;
    const float nextBeat = barStart + beat * static_cast<float>(u + 1);
    std::vector<int32_t> between;
    for (int32_t j = n + 1; j < notes_.count; ++j) {
      NoteRecord& note = notes_.notes[j];
      if (!SameVoice(note, first) || !TakesPart(note)) continue;
      // Past the next beat with no note on it the span has no closing note, so nothing is marked.
      if (note.firstStart > nextBeat + tolerance) return;
      if (j >= n + 2 && std::fabs(note.firstStart - nextBeat) <= tolerance) {
        // A beat with nothing of the voice in between is no triplet, and a single note off the
        // fraction points rejects the whole beat. With notes at 0, 0.17, 0.33 and 0.5 the points
        // are 0.167 and 0.333, both met within the tolerance.
        if (!between.empty() && AllOnPoints(n, j, between, tolerance)) MakeTriplet(n, j, between);
        return;
      }
      between.push_back(j);
    }
  }

  // The fractions of the span at which the notes between may start.
  std::vector<float> Fractions() const
  {
    if (grid_.compound) return {0.5f};
    return {1.0f / 3.0f, 2.0f / 3.0f};
  }

  bool AllOnPoints(int32_t n, int32_t m, const std::vector<int32_t>& between, float tolerance) const
  {
    const float start = notes_.notes[n].firstStart;
    const float span = notes_.notes[m].firstStart - start;
    return std::all_of(between.begin(), between.end(), [&](int32_t j) {
      const std::vector<float> fractions = Fractions();
      return std::any_of(fractions.begin(), fractions.end(), [&](float f) {
        return std::fabs(notes_.notes[j].firstStart - (start + f * span)) <= tolerance;
      });
    });
  }

  int32_t RoundedToBeat(int32_t step) const
  {
    const int64_t beat = grid_.stepsPerBeat;
    // Integer rounding to the nearest beat, halves upwards: with 8 steps to a beat, 9 gives 26 /
    // 16 = 1 and so 8, while 12 gives 32 / 16 = 2 and so 16. The 64-bit sums keep the doubling
    // from overflowing.
    return static_cast<int32_t>((2 * int64_t{step} + beat) / (2 * beat) * beat);
  }

  void MakeTriplet(int32_t n, int32_t m, const std::vector<int32_t>& between)
  {
    NoteRecord& first = notes_.notes[n];
    NoteRecord& last = notes_.notes[m];
    // The played start and span are kept before the outer notes move, because the notes between
    // are matched against the old positions and then placed on the new ones.
    const float oldStart = first.firstStart;
    const float oldSpan = last.firstStart - oldStart;
    first.maskingBytes[3] |= kTripletMember | kTripletPlaced;
    last.maskingBytes[3] |= kTripletMember;
    first.stepPosition = RoundedToBeat(first.stepPosition);
    last.stepPosition = RoundedToBeat(last.stepPosition);
    first.firstStart = StepToTime(first.stepPosition, grid_.stepsPerBar, 0);
    last.firstStart = StepToTime(last.stepPosition, grid_.stepsPerBar, 0);
    const float start = first.firstStart;
    const float span = last.firstStart - start;
    for (const int32_t j : between) {
      NoteRecord& note = notes_.notes[j];
      note.maskingBytes[3] |= kTripletPlaced;
      // Thirds of a beat need not fall on a step, so the inner notes give up theirs. From here on
      // the placed flag marks them as taking part.
      note.stepPosition = kNoStep;
      float nearest = 0.0f;
      float distance = -1.0f;
      for (const float f : Fractions()) {
        const float gap = std::fabs(note.firstStart - (oldStart + f * oldSpan));
        // The negative distance stands for nothing found yet, so the first fraction is accepted
        // whatever its gap.
        if (distance < 0.0f || gap < distance) {
          distance = gap;
          nearest = f;
        }
      }
      note.firstStart = start + nearest * span;
    }
    SetTripletEnds(n, m, start, span);
  }

  // Each note from n up to m ends on the nearest fraction point of the span
  // that lies at least one fraction after its start, and not after the next
  // note of its voice outside its chord.
  void SetTripletEnds(int32_t n, int32_t m, float start, float span)
  {
    const int32_t parts = grid_.tripletDivision;
    const float part = span / static_cast<float>(parts);
    for (int32_t j = n; j < m; ++j) {
      NoteRecord& note = notes_.notes[j];
      // TakesPart would skip the inner notes, which have just lost their step, so the wider test
      // is used.
      if (!SameVoice(note, notes_.notes[n]) || !TakesPartOrPlaced(note)) continue;
      float end = note.firstEnd;
      float best = -1.0f;
      for (int32_t k = 1; k <= parts; ++k) {
        const float point = start + part * static_cast<float>(k);
        // Keeps each note at least one part long. With a span of 0.5 from 0, the note at 0.167
        // cannot end there and chooses between 0.333 and 0.5; the tolerance absorbs float error
        // when point and limit coincide.
        if (point < note.firstStart + part - kPointTolerance) continue;
        const float gap = std::fabs(point - note.firstEnd);
        if (best < 0.0f || gap < best) {
          best = gap;
          end = point;
        }
      }
      const float next = NextStartOutsideChord(j);
      // The cap is applied after the choice of point, so an end may still be cut back to the
      // following note of the voice.
      note.firstEnd = std::min(end, next);
    }
  }

  bool TakesPartOrPlaced(NoteRecord& note) const
  {
    return IsEnabled(note) && (note.stepPosition != kNoStep || (note.maskingBytes[3] & kTripletPlaced) != 0);
  }

  float NextStartOutsideChord(int32_t j) const
  {
    const NoteRecord& note = notes_.notes[j];
    const int32_t head = ChordHead(note) == -1 ? j : ChordHead(note);
    for (int32_t k = j + 1; k < notes_.count; ++k) {
      const NoteRecord& next = notes_.notes[k];
      if (!SameVoice(next, note)) continue;
      // Chord members may follow one another in the array; they sound together and must not cut
      // each other short. The head is recognised by index, as it stores -1.
      if (ChordHead(next) == head || k == head) continue;
      return next.firstStart;
    }
    // With no later note in the voice the present end is the limit, so the caller's minimum can
    // shorten the note but not lengthen it.
    return note.firstEnd;
  }

  const TrackRecord& track_;
  NoteArray& notes_;
  const StepGrid& grid_;
};

}  // namespace

bool QuantiseToSteps(EndSteps& endSteps)
{
  NoteArray* notes = TranscriptionNotes();
  if (notes == nullptr) return true;
  try {
    // Done before the early return for a missing grid, so the caller gets a table of the right
    // size, all empty, even when nothing is quantised.
    endSteps.assign(static_cast<size_t>(std::max(notes->count, 0)), kNoEndStep);
  } catch (const std::bad_alloc&) {
    return false;
  }
  const StepGrid grid = CurrentStepGrid();
  if (!grid.Exists()) return true;
  if (!SortNotesByStart(&endSteps)) return false;
  // The dereference holds because CurrentStepGrid gives an existing grid only when there is a
  // current track.
  const TrackRecord& track = *TranscriptionTrack();
  for (int32_t i = 0; i < notes->count; ++i) {
    NoteRecord& note = notes->notes[i];
    if (IsEnabled(note)) {
      SetTupletFlags(note, 0);
    } else {
      note.stepPosition = kNoStep;
    }
  }
  // Steps must be written before the triplets are sought: TripletFinder passes over notes without
  // a step and rounds the outer notes' steps to beats.
  WriteSteps(track, *notes, grid, endSteps);
  TripletFinder(track, *notes, grid).Run();
  return true;
}

namespace {

// One call of ShiftOffbeatNotes: the voice's notes in step order (ties in
// record order), kept sorted as notes move.
class OffbeatShift {
 public:
  OffbeatShift(NoteArray& notes, const StepGrid& grid, EndSteps& endSteps, int32_t level)
      : notes_(notes), grid_(grid), endSteps_(endSteps), half_(1 << (level - 1)),
        topLevel_(level == GridLevelsOfBeat(grid.stepsPerBeat, grid.compound)),
        unit_(OffbeatUnit(grid, level)),
        moved_(static_cast<size_t>(notes.count), false)
  {
  }

  void Run(uint8_t staff, uint8_t voice)
  {
    for (int32_t i = 0; i < notes_.count; ++i) {
      NoteRecord& note = notes_.notes[i];
      if (note.staff == staff && note.voice == voice && note.stepPosition != kNoStep && IsEnabled(note)) {
        order_.push_back(static_cast<uint32_t>(i));
      }
    }
    // The stable sort leaves equal steps in index order, which is the order PositionOf searches
    // by; the two must agree or its binary search misses the note.
    std::stable_sort(order_.begin(), order_.end(), [this](uint32_t a, uint32_t b) { return Step(a) < Step(b); });
    // Iterates over a copy, since order_ is rearranged while notes move. A note carried along by
    // an earlier shift is skipped through moved_, so each note moves at most once per call.
    const std::vector<uint32_t> candidates = order_;
    for (const uint32_t note : candidates) {
      if (!moved_[note]) Consider(note);
    }
  }

 private:
  int32_t Step(uint32_t note) const { return notes_.notes[note].stepPosition; }

  size_t PositionOf(uint32_t note) const
  {
    return static_cast<size_t>(std::lower_bound(order_.begin(), order_.end(), note, [this](uint32_t a, uint32_t b) {
                                 return Step(a) < Step(b) || (Step(a) == Step(b) && a < b);
                               }) -
                               order_.begin());
  }

  void Consider(uint32_t note)
  {
    const NoteRecord& record = notes_.notes[note];
    if ((record.maskingBytes[3] & (kTripletMember | kTripletPlaced)) != 0) return;
    const int32_t s = record.stepPosition;
    // Keeps the steps that lie on this level's half but not on the coarser grid: odd steps at
    // level 1, and 2, 6, 10 and so on at level 2.
    if (s % (2 * half_) != half_) return;
    const size_t at = PositionOf(note);
    for (size_t q = at + 1; q < order_.size() && Step(order_[q]) <= s + half_; ++q) {
      if (Step(order_[q]) > s) return;  // a later note follows closely
    }
    const int32_t end = EndStepOf(endSteps_, note);
    // A missing end step counts as length 0, so such a note cannot pass as held.
    const int32_t length = end == kNoStep ? 0 : end - s;
    // A held note on the last off-beat position is moved even when another note comes closely
    // before it. At level 2 in 4/4 that means step 6 of a beat's 8 with a length above 4; at the
    // top level in 6/8 it is step 10 of 12, also with a length above 4.
    const bool heldOffbeat = grid_.compound && topLevel_
                                 ? s % grid_.stepsPerBeat == 5 * grid_.stepsPerBeat / 6 && length > grid_.stepsPerBeat / 3
                                 : s % (4 * half_) == 3 * half_ && length > 2 * half_;
    if (!heldOffbeat) {
      for (size_t q = at; q-- > 0 && Step(order_[q]) >= s - 2 * half_;) {
        if (Step(order_[q]) < s) return;  // an earlier note comes closely before
      }
    }
    if (unit_ <= 0) return;
    // Picks the nearer side of the unit. At level 1 in 4/4 the unit is 4: step 1 gives 0.25 and
    // goes back to 0, step 3 gives 0.75 and goes on to 4.
    const int32_t move = static_cast<double>(s % unit_) / unit_ >= 0.3 ? half_ : -half_;
    ShiftNotesBySteps(note, move);
  }

  // Moves the notes at N's step from N on, then carries the move to the
  // neighbour it would otherwise run into within the bar.
  void ShiftNotesBySteps(uint32_t note, int32_t move)
  {
    const int32_t s = Step(note);
    size_t at = PositionOf(note);
    std::vector<uint32_t> group;
    for (size_t q = at; q < order_.size() && Step(order_[q]) <= s; ++q) {
      if (!moved_[order_[q]]) group.push_back(order_[q]);
    }
    // A shift that would pass below step 0 is dropped whole, before a note is touched.
    if (group.empty() || s + move < 0) return;
    for (const uint32_t member : group) {
      // A note must leave order_ before its step changes, because PositionOf finds it by the step
      // it was sorted under. The whole group is taken out first and put back at its new steps
      // afterwards. End steps are not shifted along; StepsToTimes mends those that no longer lie
      // after the start.
      order_.erase(order_.begin() + static_cast<std::ptrdiff_t>(PositionOf(member)));
      notes_.notes[member].stepPosition += move;
      moved_[member] = true;
    }
    for (const uint32_t member : group) {
      order_.insert(order_.begin() + static_cast<std::ptrdiff_t>(PositionOf(member)), member);
    }
    // The neighbour in the direction of the move, as it stood before.
    const int32_t bar = s / grid_.stepsPerBar;
    for (const uint32_t other : order_) {
      if (moved_[other]) continue;
      const int32_t t = Step(other);
      if (t / grid_.stepsPerBar != bar) continue;
      // The range is open, so at level 1 (half_ 1) nothing is carried. At level 2 a held note
      // going from 6 to 8 takes an unmoved note at 5 along to 7, which may in turn take one at 4.
      // The chain ends because each link marks its notes as moved or returns.
      const bool carried = move < 0 ? (t > s && t < s + half_) : (t < s && t > s - half_);
      if (carried) {
        ShiftNotesBySteps(other, move);
        return;
      }
    }
  }

  NoteArray& notes_;
  const StepGrid& grid_;
  EndSteps& endSteps_;
  int32_t half_;
  bool topLevel_;
  int32_t unit_;
  std::vector<bool> moved_;
  std::vector<uint32_t> order_;
};

// Grows the grid until the bar of `step` exists; false when it cannot.
bool EnsureBarOfStep(TrackRecord& track, int32_t step, const StepGrid& grid)
{
  const int64_t bar = step / grid.stepsPerBar;
  if (bar < TrackBarCount(track)) return true;
  const uint32_t wanted = static_cast<uint32_t>(std::min<int64_t>(bar + 1, kMaxBars));
  SetBarCount(trackStore().current, wanted, kFallbackBarLength);
  // Asked again after growing, since the wanted count is capped at kMaxBars and the bar may still
  // not exist.
  return bar < TrackBarCount(track);
}

}  // namespace

void ShiftOffbeatNotes(int32_t level, uint8_t staff, uint8_t voice, EndSteps& endSteps)
{
  NoteArray* notes = TranscriptionNotes();
  const StepGrid grid = CurrentStepGrid();
  if (notes == nullptr || !grid.Exists()) return;
  // The limit of 30 keeps the shift that forms half_ within int32.
  if (level <= 0 || level > GridLevelsOfBeat(grid.stepsPerBeat, grid.compound) || level > 30) return;
  OffbeatShift(*notes, grid, endSteps, level).Run(staff, voice);
  // Sorted after the shift is complete, because OffbeatShift refers to notes by their array index
  // throughout.
  SortNotesByStep(&endSteps);
}

int32_t StepsToTimes(EndSteps& endSteps)
{
  NoteArray* notes = TranscriptionNotes();
  if (notes == nullptr) return 0;
  const StepGrid grid = CurrentStepGrid();
  if (!grid.Exists()) return notes->count;
  TrackRecord& track = *TranscriptionTrack();
  for (int32_t i = 0; i < notes->count; ++i) {
    NoteRecord& note = notes->notes[i];
    if (!IsEnabled(note) || (note.maskingBytes[3] & kTripletFlags) != 0) continue;
    const uint32_t index = static_cast<uint32_t>(i);
    const int32_t step = note.stepPosition;
    if (step == kNoStep || !EnsureBarOfStep(track, step, grid)) {
      // Without a step, or when the grid cannot grow to its bar, the note falls back to its
      // sounding times. In the second case it also changes to voice kFirstLowerVoice.
      note.firstStart = note.start;
      note.firstEnd = note.end;
      if (step != kNoStep) note.voice = kFirstLowerVoice;
      continue;
    }
    // A missing end step is set to the start step, which makes the test below give the note a
    // length of one step.
    if (EndStepOf(endSteps, index) == kNoStep) SetEndStep(endSteps, index, step);
    note.firstStart = StepToTime(step, grid.stepsPerBar, 0);
    // Covers notes whose start was shifted onto or past their end: a start at 8 with an end at 7
    // gets end step 9. An end step beyond the start leaves firstEnd as it stands. The upper bound
    // keeps step + 1 from overflowing.
    if (EndStepOf(endSteps, index) <= step && step < 2147483647) {
      SetEndStep(endSteps, index, step + 1);
      // The end may open a bar that does not exist yet: step 63 of two 32-step bars ends at 64, in
      // a third. The result can be ignored, as StepToTime extends past the last bar line.
      EnsureBarOfStep(track, step + 1, grid);
      note.firstEnd = StepToTime(step + 1, grid.stepsPerBar, 0);
    }
  }
  // The new starts can change the order of the notes, so they are sorted again together with their
  // end steps.
  SortNotesByStart(&endSteps);
  return notes->count;
}

}  // namespace dormant
