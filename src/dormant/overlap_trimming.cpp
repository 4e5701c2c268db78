/*
 * Adjusts note ends for notation and answers timing questions about notes and bars. TrimOverlaps
 * cuts a note back to the start of the note that follows it in the same line, ExtendNotesToMinimum
 * lengthens notes shorter than a grid step, and NoteNeighbourTest looks for short notes close to a
 * chord set and a note. The first two take their limits from OverlapThresholds, which scales them
 * to the bar's length and metre. Walks over the records stop early or move a forward-only cursor,
 * so the records must be in start order.
 */
#include "dormant/overlap_trimming.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "document/bar_grid.h"
#include "document/note_accessors.h"
#include "document/track_store.h"
#include "dormant/grid_lookups.h"
#include "dormant/transcription_notes.h"
#include "platform/tolerant_float.h"
#include "theory/bar_grid_rebuild.h"

namespace dormant {

namespace {

// The largest denominator with a step grid: 32 / d must not be 0.
constexpr int32_t kTrimFinestDenominator = 32;

float Duration(const NoteRecord& note) { return note.firstEnd - note.firstStart; }

bool Within(float value, float low, float high) { return value >= low && value <= high; }

TimeSignatureValue CurrentTimeSignature()
{
  const TrackRecord* track = TranscriptionTrack();
  return track != nullptr ? TrackTimeSignature(*track) : TimeSignatureValue::Create(4, 4);
}

// One run of TrimOverlaps over the notes that take part.
class OverlapTrimmer {
 public:
  OverlapTrimmer(TrackRecord& track, int32_t trackIndex) : track_(track), cursor_(track)
  {
    NoteArray& notes = track.noteArrays[0];
    for (int32_t i = 0; i < notes.count; ++i) {
      NoteRecord& note = notes.notes[i];
      if (note.notationSegments.count != -1 && IsNoteInstrumentEnabled(note, trackIndex)) taking_.push_back(&note);
    }
    halfFrame_ = HalfFrame(track);
  }

  void Run()
  {
    const TimeSignatureValue timeSignature = TrackTimeSignature(track_);
    for (size_t n = 0; n < taking_.size(); ++n) {
      NoteRecord& note = *taking_[n];
      // Later notes start no earlier, so a note that has ended by now cannot be held during any of
      // them.
      std::erase_if(active_, [&](const NoteRecord* held) { return held->firstEnd <= note.firstStart; });
      const float start = note.firstStart;
      // A note starting exactly on a bar's end is measured with the bar that ends there, as the
      // test is strict.
      const int32_t bar = cursor_.AdvanceWhile([start](float barEnd) { return barEnd < start; });
      limits_ = OverlapThresholds(timeSignature, BarLengthAt(track_, bar));
      TrimToFirstSuccessor(n);
      // Added only after its own trimming, so that SomeNoteEndsInsideNote does not test the note
      // against itself.
      active_.push_back(&note);
    }
  }

 private:
  void TrimToFirstSuccessor(size_t n)
  {
    NoteRecord& note = *taking_[n];
    for (size_t k = n + 1; k < taking_.size(); ++k) {
      const NoteRecord& next = *taking_[k];
      if (!(next.firstStart < note.firstEnd)) return;
      if (!IsCandidate(note, next)) continue;
      if (Overlap(note, next) > 2.0f / 3.0f * Duration(next) && SomeNoteEndsInsideNote(n, k)) continue;
      if (CarriedOnPast(note, next, k)) continue;
      // What remains of the note is at least minimumOffset long, because IsCandidate has refused
      // successors that start sooner.
      note.firstEnd = next.firstStart;
      return;
    }
  }

  static float Overlap(const NoteRecord& note, const NoteRecord& next) { return note.firstEnd - next.firstStart; }

  bool IsCandidate(const NoteRecord& note, const NoteRecord& next) const
  {
    const float overlap = Overlap(note, next);
    const float gap = next.firstStart - note.firstStart;
    const float duration = Duration(next);
    // The successor must outlast the note, by more than an eighth of its duration or of a beat,
    // whichever is smaller. With a beat of 0.5 in a simple metre, a note from 0 to 0.6 and a next
    // from 0.5 to 1 pass: the gap is 0.5, the overlap 0.1 and the next ends 0.4 later.
    return gap >= limits_.minimumOffset && next.firstEnd - note.firstEnd > std::min(duration, limits_.beat) / 8.0f &&
           !(gap >= limits_.longOverlap && overlap >= 0.75f * duration) && overlap < limits_.longOverlapLimit &&
           !(gap < limits_.beat / 4.0f && overlap > limits_.beat / 3.0f);
  }

  // A held note (active, or between N and K) ends while N sounds: K is
  // more likely a second voice than N's successor.
  bool SomeNoteEndsInsideNote(size_t n, size_t k) const
  {
    const NoteRecord& note = *taking_[n];
    // The window leaves out the first step and the last quarter of the note, widened by half a
    // frame at both sides. A note from 0 to 1 with a step of 0.125 and half a frame of 0.01 gives
    // 0.115 to 0.76.
    const float low = note.firstStart + limits_.stepLength - halfFrame_;
    const float high = note.firstEnd - Duration(note) / 4.0f + halfFrame_;
    const auto endsInside = [&](const NoteRecord* other) { return Within(other->firstEnd, low, high); };
    return std::any_of(active_.begin(), active_.end(), endsInside) ||
           std::any_of(taking_.begin() + static_cast<std::ptrdiff_t>(n) + 1,
                       taking_.begin() + static_cast<std::ptrdiff_t>(k), endsInside);
  }

  // A later note J on N's side of K in pitch carries N's line on: K is a
  // passing note of another line, and N is not cut back to it.
  bool CarriedOnPast(const NoteRecord& note, const NoteRecord& next, size_t k) const
  {
    // Positive when the note lies above the next one. At equal pitch there is no side to carry on,
    // so a repeated pitch can be cut.
    const int32_t side = RoundedNotePitch(note) - RoundedNotePitch(next);
    if (side == 0) return false;
    const float duration = Duration(next);
    const NoteRecord* carrier = nullptr;
    for (size_t j = k + 1; j < taking_.size(); ++j) {
      const NoteRecord& later = *taking_[j];
      // Once a carrier is found, only notes starting less than a quarter beat after it can replace
      // it, and then only by ending earlier. A replacement moves this limit along.
      if (carrier != nullptr && later.firstStart >= carrier->firstStart + limits_.beat / 4.0f) break;
      if (later.firstStart >= next.firstEnd - duration / 4.0f - halfFrame_) break;
      const int32_t laterSide = RoundedNotePitch(later) - RoundedNotePitch(next);
      const bool sameSide = side < 0 ? laterSide < 0 : laterSide > 0;
      if (sameSide && later.firstEnd >= note.firstEnd + limits_.beat / 4.0f &&
          later.firstStart > next.firstStart + limits_.beat / 6.0f &&
          (carrier == nullptr || later.firstEnd < carrier->firstEnd)) {
        carrier = &later;
      }
    }
    if (carrier == nullptr) return false;
    // With a beat of 0.5, take a note from 0 to 0.9 at pitch 72, a next from 0.5 to 1.5 at 60 and
    // a later one from 1 to 1.6 at 74. The next sounds past 1.4, two thirds into the carrier, and
    // the other tests hold, so the note keeps its end at 0.9.
    return next.firstEnd > carrier->firstStart + 2.0f / 3.0f * Duration(*carrier) &&
           carrier->firstStart <= note.firstEnd + limits_.beat / 4.0f &&
           (carrier->firstStart - next.firstStart > duration / 3.0f ||
            next.firstStart < note.firstEnd - Duration(note) / 3.0f) &&
           carrier->firstStart < next.firstEnd - duration / 4.0f;
  }

  TrackRecord& track_;
  BarCursor cursor_;
  std::vector<NoteRecord*> taking_;
  std::vector<const NoteRecord*> active_;
  // Belongs to the bar of the note being trimmed; Run sets it before the tests read it.
  OverlapThresholdValues limits_;
  float halfFrame_ = 0.0f;
};

}  // namespace

OverlapThresholdValues OverlapThresholds(const TimeSignatureValue& timeSignature, float barLength)
{
  const TimeSignatureValue metre = FourWhenUnset(timeSignature);
  const int32_t numerator = metre.Numerator();
  const int32_t denominator = metre.Denominator();
  const bool compound = metre.IsCompound();
  OverlapThresholdValues values;
  values.beat = barLength / static_cast<float>(std::max(metre.BeatsPerBar(), 1));
  values.minimumOffset = values.beat / (compound ? 4.0f : 6.0f);
  values.longOverlap = values.beat * 7.0f / 8.0f;
  values.longOverlapLimit = values.longOverlap;
  // With unset values already read as 4, a denominator above 32 is what leaves no grid. The
  // division below would then be by 0 steps, and stepLength is not computed.
  values.hasStepGrid = numerator > 0 && denominator > 0 && denominator <= kTrimFinestDenominator;
  if (values.hasStepGrid) {
    // A 4/4 bar of length 2 has 32 / 4 * 4 = 32 steps of 0.0625, and a 6/8 bar has 4 * 6 = 24.
    const int64_t steps = static_cast<int64_t>(kTrimFinestDenominator / denominator) * numerator;
    values.stepLength = barLength / static_cast<float>(steps);
  }
  return values;
}

std::array<float, 4> NoteNeighbourThresholds(float barLength)
{
  const TimeSignatureValue metre = CurrentTimeSignature();
  const bool compound = metre.IsCompound();
  const float n = static_cast<float>(std::max(metre.Numerator(), 1));
  const float beat = barLength / static_cast<float>(std::max(metre.BeatsPerBar(), 1));
  const float shortOffset = compound ? barLength / (4.0f * n) : barLength / (8.0f * n);
  const float endTolerance = compound ? beat / 6.0f : beat / 4.0f;
  const float longOffset = compound ? barLength / n : barLength / (2.0f * n);
  // For a 4/4 bar of length 2 the values are 0.03125, 0.0625, 0.125 and about 0.167.
  // NoteNeighbourTest reads the first as its start tolerance and the third as its end tolerance.
  return {shortOffset / 2.0f, shortOffset, endTolerance, longOffset * 2.0f / 3.0f};
}

void TrimOverlaps(int32_t track)
{
  TrackRecord* record = TrackAt(track);
  if (record == nullptr || !record->noteArrays[0].notes) return;
  // Any bar length would do here, since hasStepGrid depends on the metre alone.
  if (!OverlapThresholds(TrackTimeSignature(*record), kFallbackBarLength).hasStepGrid) return;
  OverlapTrimmer(*record, ResolveTrack(track)).Run();
}

StartOrder::const_iterator FirstNoteAtOrAfter(float time, const StartOrder& startOrdered)
{
  return startOrdered.lower_bound(TimeProbe{time});
}

StartOrder::const_iterator FirstNoteAtOrAfterBarLine(int32_t n, const StartOrder& startOrdered)
{
  return FirstNoteAtOrAfter(BarLineTime(static_cast<uint32_t>(std::max(n, 0))), startOrdered);
}

StartOrder::const_iterator FirstNoteAtOrAfterBar(int32_t n, const StartOrder& startOrdered)
{
  return FirstNoteAtOrAfter(BarTime(static_cast<uint32_t>(std::max(n, 0))), startOrdered);
}

std::pair<StartOrder::const_iterator, StartOrder::const_iterator> NotesOfBars(int32_t a, int32_t b,
                                                                              const StartOrder& startOrdered)
{
  const auto first = FirstNoteAtOrAfterBarLine(a, startOrdered);
  // Bar b's own end time closes the range, so equal a and b select the notes of that one bar.
  auto last = FirstNoteAtOrAfterBar(b, startOrdered);
  // A falling bar grid could put the end before the start: the range is empty then.
  if (last != startOrdered.end() && first != startOrdered.end() && startOrdered.key_comp()(*last, *first)) {
    last = first;
  } else if (first == startOrdered.end()) {
    last = first;
  }
  return {first, last};
}

int32_t FirstBarAfter(float time)
{
  const int32_t last = WVGetLastBarIndex();
  const TrackRecord* track = TranscriptionTrack();
  if (track == nullptr || TrackBarCount(*track) == 0) return last;
  int32_t low = 0;
  int32_t high = std::min(last, TrackBarCount(*track) - 1);
  while (low < high) {
    const int32_t middle = low + (high - low) / 2;
    // A time within tolerance of a bar's end counts as past it: with ends 2, 4 and 6, a time of 4
    // answers bar 2. The search needs rising bar ends, and answers the upper bound when none is
    // clearly later.
    if (TolerantFloat(track->barEnds[middle]).ClearlyGreaterValue(time)) {
      high = middle;
    } else {
      low = middle + 1;
    }
  }
  return low;
}

void ExtendNotesToMinimum()
{
  TrackRecord* track = TranscriptionTrack();
  NoteArray* notes = TranscriptionNotes();
  if (track == nullptr || notes == nullptr || TrackBarCount(*track) == 0) return;
  const TimeSignatureValue metre = TrackTimeSignature(*track);
  if (!OverlapThresholds(metre, kFallbackBarLength).hasStepGrid) return;
  const float lastBarTime = track->barEnds[TrackBarCount(*track) - 1];
  BarCursor cursor(*track);
  for (int32_t i = 0; i < notes->count; ++i) {
    NoteRecord& note = notes->notes[i];
    if (!IsNoteInstrumentEnabled(note, -1)) continue;
    // The end is not moved along, so a note lying wholly before the origin now ends before it
    // starts. The minimum length below repairs that.
    if (note.firstStart < track->gridOrigin) note.firstStart = track->gridOrigin;
    if (!(note.firstStart < lastBarTime)) continue;
    const float start = note.firstStart;
    const int32_t bar = cursor.AdvanceWhile([start](float barEnd) { return barEnd <= start; });
    const float minimumEnd = start + OverlapThresholds(metre, BarLengthAt(*track, bar)).stepLength;
    if (note.firstEnd < minimumEnd) note.firstEnd = minimumEnd;
  }
}

bool NoteNeighbourTest(int32_t row, const std::array<float, 4>& thresholds, const ChordSet& chordSet, uint32_t note)
{
  TrackRecord* track = TranscriptionTrack();
  if (track == nullptr || row < 0 || row >= kMaxNoteArrays || chordSet.Empty()) return false;
  NoteArray& list = track->noteArrays[row];
  const uint32_t count = static_cast<uint32_t>(std::max(list.count, 0));
  const uint32_t first = chordSet.FirstNote();
  if (note >= count || first >= count) return false;
  const NoteRecord& c = list.notes[note];
  const auto isOther = [&](uint32_t i) {
    // The binary search needs the set's notes in ascending index order.
    return i != note && !std::binary_search(chordSet.Notes().begin(), chordSet.Notes().end(), i);
  };
  const float t0 = thresholds[0];
  const float t2 = thresholds[2];

  // Near the starts: walk back from the later of the two.
  const bool setLater = chordSet.Start() > c.firstStart;
  const float anchor = setLater ? c.firstStart : chordSet.Start();
  // The neighbour must be shorter than 1.5 times the distance between the two starts: starts of 1
  // and 1.04 admit durations below 0.06. Equal starts make the limit 0, so this walk then finds
  // nothing.
  const float a = 1.5f * std::fabs(chordSet.Start() - c.firstStart);
  // Testing before decrementing lets the unsigned index reach 0 without wrapping, and begins one
  // place before the later starter.
  for (uint32_t i = setLater ? first : note; i-- > 0;) {
    const NoteRecord& other = list.notes[i];
    if (other.firstStart < anchor - t0) break;
    if (!isOther(i)) continue;
    const float fromStart = std::fabs(other.firstStart - anchor);
    if (fromStart <= t0 && Duration(other) < a && fromStart <= std::fabs(other.firstEnd - anchor)) return true;
  }

  // Near the ends: walk forward over enabled notes from the earlier one.
  const bool noteEndsFirst = c.firstEnd < chordSet.End();
  const float end = noteEndsFirst ? chordSet.End() : c.firstEnd;
  const float e = 1.5f * std::fabs(chordSet.End() - c.firstEnd);
  for (uint32_t i = (noteEndsFirst ? note : first) + 1; i < count; ++i) {
    NoteRecord& other = list.notes[i];
    // Notes of disabled instruments are passed over here, whereas the walk near the starts counts
    // them.
    if (!isOther(i) || !IsNoteInstrumentEnabled(other, -1)) continue;
    if (other.firstStart > end) return false;
    const float fromEnd = std::fabs(other.firstEnd - end);
    // The neighbour's end must be at least as close to the later end as its start is; otherwise it
    // counts as beginning there.
    if (fromEnd <= t2 && Duration(other) < e && fromEnd <= std::fabs(other.firstStart - end)) return true;
  }
  return false;
}

}  // namespace dormant
