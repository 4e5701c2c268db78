/*
 * Groups chord sets that sound together and picks for each group a tuple of voices. A sliding
 * window yields the groups sorted from high to low pitch; the i-th entry of a tuple is the voice
 * of the i-th member, so that order must hold until the tuple is used. The search weighs the
 * fitting tuples by time and pitch distance to neighbouring notes that already carry the same
 * voice, so its result depends on which notes got voices earlier. Choosing a tuple writes no
 * voice; only an overcrowded window marks its chord sets.
 */
#include "dormant/voice_groups.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <set>

#include "document/track_store.h"
#include "dormant/grid_lookups.h"
#include "dormant/transcription_notes.h"

namespace dormant {

namespace {

// Indexed by group size less one and compared with voice % 4: up to three members allow voices 0,
// 1, 4 and 5, four members add 2 and 6, and five or more add 3 and 7.
constexpr int32_t kGroupVoiceLimits[] = {1, 1, 1, 2, 3, 3, 3, 3};

float CurrentHalfFrame()
{
  const TrackRecord* track = TranscriptionTrack();
  return track != nullptr ? HalfFrame(*track) : 0.0f;
}

int32_t CurrentStaffCount()
{
  const TrackRecord* track = TranscriptionTrack();
  return track != nullptr ? StaffCount(*track) : 1;
}

// One beat as a fraction of the bar.
float BeatFraction(const TimeSignatureValue& timeSignature)
{
  return 1.0f / static_cast<float>(std::max(timeSignature.BeatsPerBar(), 1));
}

int32_t PitchDistance(uint8_t a, uint8_t b) { return std::abs(static_cast<int32_t>(a) - static_cast<int32_t>(b)); }

bool IsTuple(const int32_t* tuple, size_t n, std::initializer_list<int32_t> voices)
{
  return voices.size() == n && std::equal(voices.begin(), voices.end(), tuple);
}

// The two patterns from 1 down to 5 are refused outright; the two from 0 down to 5 pass only if
// the outer members already hold those voices. Other tuples pass, and a nonzero skipPatternChecks
// lets all of them through.
bool PassesPatternChecks(const int32_t* tuple, const VoiceGroup& group, const TranscriptionSettings& settings)
{
  if (settings.skipPatternChecks != 0) return true;
  const size_t n = group.size();
  if (IsTuple(tuple, n, {1, 4, 6, 5}) || IsTuple(tuple, n, {1, 4, 6, 7, 5})) return false;
  if (IsTuple(tuple, n, {0, 2, 1, 5}) || IsTuple(tuple, n, {0, 2, 3, 1, 5})) {
    return group.front()->Voice() == 0 && group.back()->Voice() == 5;
  }
  return true;
}

bool FitsGroup(const int32_t* tuple, const VoiceGroup& group)
{
  for (size_t i = 0; i < group.size(); ++i) {
    const uint8_t voice = group[i]->Voice();
    const uint8_t staff = group[i]->Staff();
    if (voice != kVoiceUnassigned && voice != tuple[i]) return false;
    if (staff == kStaffLowerOnly && tuple[i] < kFirstLowerVoice) return false;
    if (staff == kStaffUpperOnly && tuple[i] >= kFirstLowerVoice) return false;
  }
  return true;
}

struct PitchRange {
  int32_t highest = 0;
  int32_t lowest = 0;
};

PitchRange RangeOf(const ChordSet& chordSet)
{
  const auto [highest, lowest] = chordSet.OuterPitches();
  return {RoundedNotePitch(TranscriptionNote(highest)), RoundedNotePitch(TranscriptionNote(lowest))};
}

// Any two notes of two members on one staff lie further apart than the
// profile allows.
bool FailsSpanCheck(const int32_t* tuple, const VoiceGroup& group, const TranscriptionSettings& settings)
{
  for (size_t i = 0; i < group.size(); ++i) {
    for (size_t j = i + 1; j < group.size(); ++j) {
      if ((tuple[i] < kFirstLowerVoice) != (tuple[j] < kFirstLowerVoice)) continue;
      const PitchRange a = RangeOf(*group[i]);
      const PitchRange b = RangeOf(*group[j]);
      // Both directions are measured because chord sets can interleave: members spanning 60 to 64
      // and 50 to 52 give 14 and -8, so 14 counts. A span equal to the limit still passes, and the
      // span inside a single chord set is not tested here.
      if (std::max(a.highest - b.lowest, b.highest - a.lowest) > settings.SpanLimit()) return true;
    }
  }
  return false;
}

// For groups of 3, 5 and 7 under passMode 0, two tuples of equal cost are
// told apart by where the group's pitch gap lies: a wide gap below the
// middle member (W >= U) favours the tuple that keeps it on the upper staff.
bool WinsEqualCost(const int32_t* tuple, const int32_t* best, const VoiceGroup& group)
{
  // The pairs of tuples, for 3, 5 and 7 members: the one taken when W >= U,
  // the one taken when W < U.
  static constexpr int32_t kUpper[3][7] = {{0, 1, 4}, {0, 2, 1, 4, 5}, {0, 2, 3, 1, 4, 6, 5}};
  static constexpr int32_t kLower[3][7] = {{0, 4, 5}, {0, 1, 4, 6, 5}, {0, 2, 1, 4, 6, 7, 5}};
  const size_t n = group.size();
  if (n != 3 && n != 5 && n != 7) return false;
  const int32_t* upper = kUpper[n / 2 - 1];
  const int32_t* lower = kLower[n / 2 - 1];
  const auto same = [n](const int32_t* a, const int32_t* b) { return std::equal(a, a + n, b); };
  const PitchRange top = RangeOf(*group.front());
  const PitchRange middle = RangeOf(*group[n / 2]);
  const PitchRange bottom = RangeOf(*group.back());
  // Single notes at 72, 64 and 48 give u = 8 and w = 16, so {0, 1, 4} beats {0, 4, 5}. Both
  // directions are answered below, so it makes no difference which of the two tuples comes first
  // in the row.
  const int32_t u = top.highest - middle.lowest;
  const int32_t w = middle.highest - bottom.lowest;
  if (same(tuple, upper) && same(best, lower)) return w >= u;
  if (same(tuple, lower) && same(best, upper)) return w < u;
  return false;
}

struct TupleSearch {
  const VoiceGroup& group;
  TolerantFloat barLength;
  const StartOrder& startOrdered;
  const EndOrder& endOrdered;
  const TranscriptionSettings& settings;
  int32_t extra;
  int32_t flag;

  // Index into the row searched last. A second row is searched only while this is still -1, so the
  // index and the row it belongs to stay together.
  int32_t best = -1;
  float bestCost = 0.0f;
  // The cheapest tuple that failed on span alone, kept as a last resort for when no tuple passes.
  int32_t spanFailing = -1;
  float spanFailingCost = 0.0f;

  float Cost(const int32_t* tuple, const TimeSignatureValue& timeSignature) const
  {
    const bool smallGroup = static_cast<int32_t>(group.size()) + extra < 3;
    float sum = 0.0f;
    for (size_t i = 0; i < group.size(); ++i) {
      const uint8_t voice = static_cast<uint8_t>(tuple[i]);
      sum += MemberCost(
          VoiceCostBefore(endOrdered, *group[i], voice, barLength, timeSignature, settings, smallGroup),
          VoiceCostAfter(startOrdered, *group[i], voice, barLength, timeSignature, settings, smallGroup, false));
    }
    return sum;
  }

  // Searches one row; answers a tuple index that ends the search at once,
  // else -1 (best and the remembered span-failing tuple updated).
  int32_t SearchRow(const VoiceTupleRow& row, bool mayRemember)
  {
    const TrackRecord* track = TranscriptionTrack();
    const TimeSignatureValue timeSignature =
        track != nullptr ? TrackTimeSignature(*track) : TimeSignatureValue::Create(4, 4);
    const size_t n = group.size();
    for (int32_t t = 0; t < row.count; ++t) {
      const int32_t* tuple = row.tuples[t];
      if (!PassesPatternChecks(tuple, group, settings) || !FitsGroup(tuple, group)) continue;
      // With no notes in the start order there is nothing to compare with, so the first tuple that
      // fits wins without a cost.
      if (settings.passMode == 2 && startOrdered.empty()) return t;
      const float cost = Cost(tuple, timeSignature);
      if (settings.passMode == 0 && FailsSpanCheck(tuple, group, settings)) {
        if (mayRemember && (spanFailing == -1 || cost < spanFailingCost)) {
          spanFailing = t;
          spanFailingCost = cost;
        }
        continue;
      }
      if (flag == 1 && settings.passMode == 0 && extra == 0 && IsTuple(tuple, n, {0, 4})) return t;
      // On equal cost the earlier tuple stays unless WinsEqualCost prefers this one, so the order
      // within a row matters.
      if (best == -1 || cost < bestCost ||
          (cost == bestCost && settings.passMode == 0 && WinsEqualCost(tuple, row.tuples[best], group))) {
        best = t;
        bestCost = cost;
      }
    }
    return -1;
  }
};

}  // namespace

int32_t GroupVoiceLimit(size_t n) { return kGroupVoiceLimits[std::clamp<size_t>(n, 1, 8) - 1]; }

void SortGroupByPitch(VoiceGroup& group)
{
  std::stable_sort(group.begin(), group.end(),
                   [](const ChordSet* a, const ChordSet* b) { return a->Pitch() > b->Pitch(); });
}

TolerantFloat GroupBarLength(const VoiceGroup& group, int32_t barHint)
{
  const TrackRecord* track = TranscriptionTrack();
  if (track == nullptr || group.empty()) return {kFallbackBarLength};
  float earliest = group.front()->Start();
  for (const ChordSet* chordSet : group) {
    if (TimeLess(chordSet->Start(), earliest)) earliest = chordSet->Start();
  }
  return {BarLengthAt(*track, BarHoldingTime(*track, earliest, barHint))};
}

// The distance is in octaves and is halved up to one octave: 6 semitones cost 0.25 and 12 cost
// 0.5, but 13 jump to about 1.08.
float PitchCost(uint8_t notePitch, uint8_t chordSetPitch)
{
  const float c = static_cast<float>(PitchDistance(notePitch, chordSetPitch)) / 12.0f;
  return c <= 1.0f ? c / 2.0f : c;
}

// Walks back through the end order from just before the chord set's first note; the first usable
// note met in the asked voice decides the cost. For kVoiceUnassigned it instead asks whether a
// lower-staff note ends within the walk limit, and answers 0 if so.
float VoiceCostBefore(const EndOrder& endOrdered, const ChordSet& chordSet, uint8_t voice, TolerantFloat barLength,
                      const TimeSignatureValue& timeSignature, const TranscriptionSettings& settings,
                      bool smallGroup)
{
  const bool lowerChoice = voice >= kFirstLowerVoice && voice <= kVoiceUnvoiced;
  const float fallback = lowerChoice && smallGroup && settings.staffMode == 2 ? kCostSecondChoice : kCostRefused;
  const float halfFrame = CurrentHalfFrame();
  const float start = chordSet.Start();
  for (auto it = endOrdered.lower_bound(chordSet.FirstNote()); it != endOrdered.begin();) {
    const NoteRecord& note = TranscriptionNote(*--it);
    if (note.firstEnd <= start - kWalkLimit) break;
    // A note ending more than half a frame after the start still sounds there and cannot be the
    // predecessor, so it is passed over.
    if (!(note.firstEnd <= start + halfFrame)) continue;
    if (voice == kVoiceUnassigned) {
      if (IsLowerVoice(note.voice)) return 0.0f;
      continue;
    }
    if (note.voice != voice) continue;
    const uint8_t pitch = RoundedNotePitch(note);
    if (voice > 3 && settings.staffMode == 2 && smallGroup && pitch + 7 < chordSet.Pitch()) return fallback;
    // A gap of a beat or more, half a frame included, refuses the voice: in 4/4 with a bar of 2 s
    // the limit is 0.5 s.
    if (std::fabs(halfFrame + start - note.firstEnd) / barLength.Value() >= BeatFraction(timeSignature)) {
      return kCostRefused;
    }
    return PitchCost(pitch, chordSet.Pitch());
  }
  return fallback;
}

// Mirror of VoiceCostBefore, walking forwards through the start order. With closeOnly, a follower
// more than 7 semitones away in either direction is treated as if there were none.
float VoiceCostAfter(const StartOrder& startOrdered, const ChordSet& chordSet, uint8_t voice, TolerantFloat barLength,
                     const TimeSignatureValue& timeSignature, const TranscriptionSettings& settings, bool smallGroup,
                     bool closeOnly)
{
  float fallback = kCostRefused;
  if (voice > 3 && !closeOnly && smallGroup && settings.staffMode == 2 && voice != kVoiceUnassigned) {
    fallback = kCostSecondChoice;
  }
  const float halfFrame = CurrentHalfFrame();
  const float end = chordSet.End();
  for (auto it = startOrdered.upper_bound(chordSet.FirstNote()); it != startOrdered.end(); ++it) {
    const NoteRecord& note = TranscriptionNote(*it);
    if (!(note.firstStart < end + kWalkLimit)) break;
    if (!(note.firstStart >= end - halfFrame)) continue;
    if (voice == kVoiceUnassigned) {
      if (IsLowerVoice(note.voice)) return 0.0f;
      continue;
    }
    if (note.voice != voice) continue;
    const uint8_t pitch = RoundedNotePitch(note);
    if (closeOnly && PitchDistance(pitch, chordSet.Pitch()) > 7) return fallback;
    // A follower far below costs one more than having no follower at all.
    if (IsLowerVoice(voice) && settings.staffMode == 2 && smallGroup && pitch + 7 < chordSet.Pitch()) {
      return fallback + 1.0f;
    }
    if (std::fabs(halfFrame + note.firstStart - end) / barLength.Value() > BeatFraction(timeSignature)) {
      return kCostRefused;
    }
    return PitchCost(pitch, chordSet.Pitch());
  }
  return fallback;
}

float MemberCost(float before, float after)
{
  if (before < kCostRefused && after < kCostRefused) return (before + after) / 2.0f;
  return before < kCostRefused ? before : after;
}

bool TouchesLowerStaff(const VoiceGroup& group, const StartOrder& startOrdered, const EndOrder& endOrdered,
                       TolerantFloat barLength, const TimeSignatureValue& timeSignature,
                       const TranscriptionSettings& settings)
{
  // With staffMode 0 and smallGroup false the cost functions cannot answer kCostSecondChoice, so
  // an answer other than kCostRefused means that a lower-staff note was found.
  TranscriptionSettings anyStaff = settings;
  anyStaff.staffMode = 0;
  for (const ChordSet* chordSet : group) {
    if (IsLowerVoice(chordSet->Voice())) return true;
    if (VoiceCostBefore(endOrdered, *chordSet, kVoiceUnassigned, barLength, timeSignature, anyStaff, false) !=
            kCostRefused ||
        VoiceCostAfter(startOrdered, *chordSet, kVoiceUnassigned, barLength, timeSignature, anyStaff, false,
                       false) != kCostRefused) {
      return true;
    }
  }
  return false;
}

const VoiceTupleTable* ChooseTupleTable(const VoiceGroup& group, const TranscriptionSettings& settings,
                                        bool touchesLower)
{
  // With two staves, staffMode 0 takes the two-staff table, and staffMode 2 takes it for three or
  // more members or on contact with the lower staff. Other modes stay with the one-staff table.
  const bool oneStaff =
      CurrentStaffCount() != 2 ||
      (settings.staffMode != 0 && (settings.staffMode != 2 || (group.size() < 3 && !touchesLower)));
  return oneStaff ? &OneStaffTuples : &TwoStaffTuples;
}

PruneResult PruneGroup(VoiceGroup& group, const TranscriptionSettings& settings, bool touchesLower)
{
  PruneResult result;
  // Taken before the removal, so it also covers the members about to leave.
  result.allVoiced = std::all_of(group.begin(), group.end(),
                                 [](const ChordSet* c) { return c->Voice() != kVoiceUnassigned; });
  const size_t n = group.size();
  const int32_t limit = GroupVoiceLimit(n);
  const auto leaves = [&](const ChordSet* chordSet) {
    const uint8_t voice = chordSet->Voice();
    if (voice == kVoiceUnassigned) return false;
    if (!touchesLower && IsLowerVoice(voice) && n <= 2 && settings.staffMode == 2) return true;
    // The limit follows the size before pruning. Voice 6 counts as 2, so it leaves a group of
    // three, whose limit is 1, and stays in a group of four, whose limit is 2.
    return voice <= kLastLowerVoice && voice % 4 > limit;
  };
  const auto kept = std::remove_if(group.begin(), group.end(), leaves);
  // Counts the members removed, not those remaining.
  result.left = static_cast<int32_t>(group.end() - kept);
  group.erase(kept, group.end());
  return result;
}

// `table` is input and output: the returned index belongs to the table it points to on return, so
// the caller must read the tuple from there. The answer is -1 when no tuple fits, for an empty
// group, and for a group larger than the table has rows for.
int32_t ChooseVoiceTuple(const VoiceGroup& group, TolerantFloat barLength, const StartOrder& startOrdered,
                         const EndOrder& endOrdered, const VoiceTupleTable*& table,
                         const TranscriptionSettings& settings, int32_t extra, int32_t flag)
{
  const int32_t n = static_cast<int32_t>(group.size());
  if (table == nullptr || n == 0 || n > table->rowCount) return -1;
  TupleSearch search{group, barLength, startOrdered, endOrdered, settings, extra, flag};
  const int32_t immediate = search.SearchRow(table->Row(n), true);
  if (immediate != -1) return immediate;
  if (search.best != -1) return search.best;
  const VoiceTupleTable* fallback = FallbackOf(table);
  if (n == 1 || fallback == nullptr || n > fallback->rowCount) return search.spanFailing;
  const VoiceTupleTable* primary = table;
  // A span-failing tuple of the first table takes precedence over one of the second: the second
  // search may then not overwrite it, and the table is put back at the end so that the index
  // matches it.
  const bool rememberedFirst = search.spanFailing != -1;
  table = fallback;
  const int32_t second = search.SearchRow(table->Row(n), !rememberedFirst);
  if (second != -1) return second;
  if (search.best != -1) return search.best;
  if (rememberedFirst) table = primary;
  return search.spanFailing;
}

std::vector<int32_t> AdjustTuple(const int32_t* tuple, const VoiceGroup& group, const TranscriptionSettings& settings,
                                 int32_t flag)
{
  std::vector<int32_t> voices(tuple, tuple + group.size());
  if (flag != 1 || (settings.skipPatternChecks != 0 && settings.skipPatternChecks != 2)) return voices;
  // A second voice moves up to the first of its staff when the tuple leaves that one free, unless
  // the member already holds the second voice: {1, 4} and {0, 5} both become {0, 4}.
  const bool hasTop = std::find(voices.begin(), voices.end(), 0) != voices.end();
  const bool hasLowerTop = std::find(voices.begin(), voices.end(), 4) != voices.end();
  if (!voices.empty() && voices[0] == 1 && !hasTop && group[0]->Voice() != 1) voices[0] = 0;
  for (size_t i = 0; i < voices.size(); ++i) {
    if (voices[i] == 5 && !hasLowerTop && group[i]->Voice() != 5) voices[i] = 4;
  }
  return voices;
}

namespace {

// The sliding window of CollectSimultaneousGroups, forwards over a
// collection or backwards over its end-ordered copy.
template <typename Container, typename Iterator>
float CollectGroups(int32_t minSize, const Container& items, Iterator& position,
                    const TranscriptionSettings& settings, bool backward, std::vector<VoiceGroup>& groups,
                    uint8_t& highest, uint8_t& lowest)
{
  highest = 0;
  lowest = 255;
  const float halfFrame = CurrentHalfFrame();
  const size_t largestGroup = 4 * static_cast<size_t>(CurrentStaffCount());
  std::set<ChordSet*, ChordSetOrder> open;
  // The open member that leaves the window next: the one with the earliest end going forwards,
  // with the latest start going backwards.
  ChordSet* reference = nullptr;
  TolerantFloat latestEnd(-1.0f);
  bool tookAny = false;
  bool produced = false;
  bool lastAdded = false;

  const auto overlapsReference = [&](const ChordSet* next) {
    // Going forwards, an item must start more than half a frame before the reference ends, so
    // chord sets that merely touch do not share a group.
    return backward ? next->End() > reference->Start() : next->Start() < reference->End() - halfFrame;
  };
  const auto takes = [&](ChordSet* next) {
    open.insert(next);
    for (const uint32_t note : next->Notes()) {
      const uint8_t pitch = RoundedNotePitch(TranscriptionNote(note));
      highest = std::max(highest, pitch);
      lowest = std::min(lowest, pitch);
    }
    if (!backward && (!tookAny || latestEnd.ClearlyLessValue(next->End()))) latestEnd.Assign(next->End());
    tookAny = true;
    if (open.size() == 1 || (backward ? TimeLess(reference->Start(), next->Start())
                                      : TimeLess(next->End(), reference->End()))) {
      reference = next;
    }
  };
  const auto closeGroup = [&] {
    // There are four voices per staff, so a larger window cannot be voiced. Marking its chord sets
    // unvoiced also keeps them out of later groups while they remain open.
    if (open.size() > largestGroup) {
      for (ChordSet* chordSet : open) chordSet->MarkUnvoiced();
      return;
    }
    VoiceGroup group;
    for (ChordSet* chordSet : open) {
      if (chordSet->Voice() != kVoiceUnvoiced) group.push_back(chordSet);
    }
    if (static_cast<int32_t>(group.size()) < minSize) return;
    SortGroupByPitch(group);
    groups.push_back(std::move(group));
    produced = true;
    // Under passMode 2 the minimum size holds only up to the first group; later groups may have a
    // single member.
    if (settings.passMode == 2) minSize = 1;
  };
  const auto nextReference = [&]() -> ChordSet* {
    ChordSet* chosen = nullptr;
    for (ChordSet* chordSet : open) {
      if (chosen == nullptr || (backward ? TimeLess(chosen->Start(), chordSet->Start())
                                         : TimeLess(chordSet->End(), chosen->End()))) {
        chosen = chordSet;
      }
    }
    return chosen;
  };

  while (true) {
    while (position != items.end() && (*position)->Voice() == kVoiceUnvoiced) ++position;
    if (position != items.end() && (open.empty() || overlapsReference(*position))) {
      takes(*position);
      ++position;
      lastAdded = true;
      continue;
    }
    // A group closes only after an addition, so a window that merely shrinks yields no subset.
    // With a minimum of 2, A (0 to 4), B (0 to 2) and C (2 to 4) give {A, B}; then B leaves, C
    // enters and {A, C} follows.
    if (lastAdded) closeGroup();
    lastAdded = false;
    if (open.empty()) break;
    open.erase(reference);
    reference = nextReference();
    // Once a group was made, the first moment with nothing open ends the call. `position` then
    // stands at the next item not yet taken, so another call can go on from there.
    if (open.empty() && (produced || position == items.end())) break;
  }
  return backward || !tookAny ? -1.0f : latestEnd.Value();
}

}  // namespace

float CollectSimultaneousGroups(int32_t minSize, const ChordSetCollection& collection,
                                ChordSetCollection::iterator& position, const TranscriptionSettings& settings,
                                std::vector<VoiceGroup>& groups, uint8_t& highest, uint8_t& lowest)
{
  return CollectGroups(minSize, collection, position, settings, false, groups, highest, lowest);
}

float CollectSimultaneousGroups(int32_t minSize, const ChordSetEndSet& copy, ChordSetEndSet::iterator& position,
                                const TranscriptionSettings& settings, std::vector<VoiceGroup>& groups,
                                uint8_t& highest, uint8_t& lowest)
{
  return CollectGroups(minSize, copy, position, settings, true, groups, highest, lowest);
}

}  // namespace dormant
