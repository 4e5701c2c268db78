/*
 * Gives each chord set of a run of notes one of eight voices. AssignVoicesStreaming builds a
 * collection and StreamingWalk goes through it once, sorting each chord set by whether it sounds
 * with what the voices played last: if not, voicing starts afresh, otherwise only voices that
 * don't clash are open. Both paths fill the shared free-voice set first and then call
 * PlaceChordSetInVoice, which reads that set, records the result in the slots and leaves the
 * voices it took in the set. MergeSplitVoices is a separate pass over chord sets that already have
 * voices.
 */
#include "dormant/streaming_voices.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <vector>

#include "document/track_store.h"
#include "dormant/chord_set_windows.h"
#include "dormant/grid_lookups.h"
#include "dormant/notation_transcriber.h"
#include "dormant/transcription_notes.h"

namespace dormant {

namespace {

// Far beyond the distance between two note pitches, so an occupied free slot wins over an empty
// one. It also keeps empty slots out of the tie rule in NearestFreeVoice, which dereferences both
// slots.
constexpr float kEmptySlotDistance = 10000.0f;
constexpr float kOnsetSlack = 0.005f;  // seconds taken off one step in the sounding-together test

float CurrentHalfFrame()
{
  // Without a track the half frame is 0, and any positive overlap then passes the first overlap
  // test in SoundsWith.
  const TrackRecord* track = TranscriptionTrack();
  return track != nullptr ? HalfFrame(*track) : 0.0f;
}

float Duration(const ChordSet& chordSet) { return chordSet.End() - chordSet.Start(); }

// Highest note first, lowest second; callers unpack the pair in that order.
std::pair<int32_t, int32_t> OuterRoundedPitches(const ChordSet& chordSet)
{
  const auto [highest, lowest] = chordSet.OuterPitches();
  return {RoundedNotePitch(TranscriptionNote(highest)), RoundedNotePitch(TranscriptionNote(lowest))};
}

// The length of the bar the chord set starts in (the last bar after the
// grid, 2 s without bars or for a bar of no length).
float StreamingBarLength(const ChordSet& chordSet)
{
  const TrackRecord* track = TranscriptionTrack();
  if (track == nullptr) return kFallbackBarLength;
  return BarLengthAt(*track, BarHoldingTime(*track, chordSet.Start(), chordSet.BarIndex()));
}

// Cuts the chord set off at `time` when it ends later.
void CutOff(ChordSet* chordSet, float time)
{
  if (chordSet != nullptr && chordSet->End() > time) chordSet->SetEnd(time);
}

// The free voice whose slot's pitch lies nearest the pitch; ties: the lower
// voice, or with `byRegister` the lower-pitched slot for a low note and the
// higher-pitched for any other.
uint8_t NearestFreeVoice(const StreamingVoices& state, int32_t pitch, bool byRegister, int32_t registerSplit)
{
  // The free set must not be empty here. It is walked in ascending order and only a strictly
  // smaller distance replaces the choice, which is how ties fall to the lower voice.
  uint8_t chosen = *state.freeVoices.begin();
  float best = -1.0f;
  for (const uint8_t voice : state.freeVoices) {
    const ChordSet* slot = state.slots[voice];
    const float distance = slot != nullptr ? static_cast<float>(std::abs(slot->Pitch() - pitch)) : kEmptySlotDistance;
    if (best < 0.0f || distance < best) {
      chosen = voice;
      best = distance;
    } else if (distance == best && byRegister && distance < kEmptySlotDistance) {
      // For example, pitch 60 lies 3 from slots at 57 and 63. With a register split of 60 it is
      // not low, so the slot at 63 wins; pitch 59 between 56 and 62 is low and goes to 56.
      const bool low = pitch < registerSplit;
      const int32_t chosenPitch = state.slots[chosen]->Pitch();
      const int32_t slotPitch = slot->Pitch();
      if (low ? slotPitch < chosenPitch : slotPitch > chosenPitch) chosen = voice;
    }
  }
  return chosen;
}

// Gives the voice to the chord set and makes it the one later chord sets are compared with. The
// previous holder must be cut before the slot is overwritten, since the slot is the only link to
// it here; a truncation of 0 leaves its end alone.
void TakeVoice(ChordSet* chordSet, uint8_t voice, StreamingVoices& state)
{
  chordSet->SetVoice(voice, true);
  state.highestVoice = std::max<uint32_t>(state.highestVoice, voice);
  state.anyPlaced = true;
  if (state.truncation[voice] != 0) CutOff(state.slots[voice], chordSet->Start());
  state.slots[voice] = chordSet;
}

// Holds the state of one pass over the collection. The slots point at chord sets the collection
// owns, so the collection and the settings, both kept by reference, must outlive the walk.
class StreamingWalk {
 public:
  StreamingWalk(ChordSetCollection& collection, const TranscriptionSettings& settings,
                const TimeSignatureValue& timeSignature)
      : collection_(collection), settings_(settings), timeSignature_(FourWhenUnset(timeSignature))
  {
  }

  int32_t Run()
  {
    for (auto position = collection_.begin(); position != collection_.end();) {
      // The successor is taken first because placing may erase the current chord set. Parts
      // inserted by a spread already carry a voice, so the unassigned test passes over them if the
      // walk meets them.
      const auto next = std::next(position);
      if ((*position)->Voice() == kVoiceUnassigned) Place(position);
      position = next;
    }
    // This is the highest voice plus one, so a skipped voice counts too: with 2 as the highest the
    // answer is 3, even if voice 1 took nothing.
    return state_.anyPlaced ? static_cast<int32_t>(state_.highestVoice) + 1 : 0;
  }

 private:
  void Place(ChordSetCollection::iterator position)
  {
    ChordSet* chordSet = *position;
    // Measured anew for each chord set, and used for every test made while placing it, including
    // those against slots that began in an earlier bar.
    barLength_ = StreamingBarLength(*chordSet);
    const bool soundsWithPlaced = std::any_of(state_.slots.begin(), state_.slots.end(), [&](const ChordSet* slot) {
      return slot != nullptr && SoundsWithInOrder(*slot, *chordSet);
    });
    if (!soundsWithPlaced) {
      PlaceOverNothing(position);
    } else {
      PlaceOverSounding(position);
    }
  }

  bool SoundsWithInOrder(const ChordSet& a, const ChordSet& b) const
  {
    // SoundsWith measures from the start of its first argument to that of its second, so the pair
    // is put in start order; equal starts keep a first.
    return TimeLess(b.Start(), a.Start()) ? SoundsWith(b, a, barLength_, timeSignature_)
                                          : SoundsWith(a, b, barLength_, timeSignature_);
  }

  // The register rule of chordMode 0 for a chord that sounds with nothing.
  bool RegisterSplits(const ChordSet& chordSet) const
  {
    // True means split. Single notes don't reach this rule, as PlaceOverNothing handles them
    // before asking.
    const auto [high, low] = OuterRoundedPitches(chordSet);
    const int32_t interval = high - low;
    const size_t notes = chordSet.Size();
    const float beat = barLength_ / static_cast<float>(std::max(timeSignature_.BeatsPerBar(), 1));
    // With four beats in a 2 s bar this covers chords longer than a third of a second. Pitches 48
    // to 54 span 6 with the top below 56 and stay whole; 54 to 60 also span 6 but lie across the
    // middle register and are split. A span above 12 is split as well.
    if ((notes == 3 || notes == 4) && Duration(chordSet) > 2.0f / 3.0f * beat) {
      const bool close = interval <= 6 && (high < 56 || low > 59);
      const bool open = interval >= 7 && interval <= 12 && (high < 60 || low > 59);
      return !(close || open);
    }
    // A narrow pair is split only around the middle: 60 and 64 are split, while 50 and 54 or 65
    // and 69 stay together.
    if (notes == 2 && interval <= 4) return high >= 56 && low <= 64;
    return true;
  }

  // Step 2: the chord set sounds with none of the placed ones.
  void PlaceOverNothing(ChordSetCollection::iterator position)
  {
    ChordSet* chordSet = *position;
    const float start = chordSet->Start();
    // A lone note restarts the voicing: whatever still overlaps it slightly is cut at its start,
    // the slots are emptied and it takes voice 0.
    if (chordSet->Size() == 1) {
      for (ChordSet*& slot : state_.slots) {
        CutOff(slot, start);
        slot = nullptr;
      }
      state_.freeVoices = {0};
      TakeVoice(chordSet, 0, state_);
      return;
    }
    state_.freeVoices = {0, 1, 2, 3, 4, 5, 6, 7};
    for (ChordSet* slot : state_.slots) CutOff(slot, start);
    const bool flag = settings_.chordMode == 0 && RegisterSplits(*chordSet);
    if (ShouldSplitChordSet(collection_, position, flag, barLength_, timeSignature_, settings_)) {
      SpreadOverPair(position, 0, 1);
    } else {
      PlaceChordSetInVoice(position, state_, collection_, Placement::kWholeChord, settings_, false);
    }
    // The free set now holds the voices just taken. The other slots are emptied, so later chord
    // sets are compared with this one alone.
    for (uint8_t voice = 0; voice < state_.slots.size(); ++voice) {
      if (state_.freeVoices.count(voice) != 0) continue;
      CutOff(state_.slots[voice], start);
      state_.slots[voice] = nullptr;
    }
  }

  // Step 3: the chord set sounds with a placed one.
  void PlaceOverSounding(ChordSetCollection::iterator position)
  {
    ChordSet* chordSet = *position;
    state_.freeVoices.clear();
    std::vector<uint8_t> occupied;
    std::vector<uint8_t> empty;
    // A voice is open when its slot is empty or its last chord set doesn't sound with this one.
    // The two kinds are kept apart because only an occupied slot has a pitch to steer the choice.
    for (uint8_t voice = 0; voice < state_.slots.size(); ++voice) {
      const ChordSet* slot = state_.slots[voice];
      if (slot == nullptr) {
        state_.freeVoices.insert(voice);
        empty.push_back(voice);
      } else if (!SoundsWithInOrder(*slot, *chordSet)) {
        state_.freeVoices.insert(voice);
        occupied.push_back(voice);
      }
    }
    // All eight voices are sounding, so the chord set is left without one and the slots stay as
    // they are.
    if (state_.freeVoices.empty()) {
      chordSet->MarkUnvoiced();
      return;
    }
    if (!ShouldSpread(position, occupied.size())) {
      PlaceChordSetInVoice(position, state_, collection_, Placement::kWholeChord, settings_, false);
      return;
    }
    if (occupied.size() >= 2) {
      PlaceChordSetInVoice(position, state_, collection_, Placement::kNoteByNote, settings_, true);
    } else if (occupied.size() == 1 && state_.freeVoices.size() > 1) {
      // The one occupied voice is closed first, since it may serve as the lower of the pair when
      // there is a single empty voice. With two empty voices those are used instead.
      const uint8_t last = occupied.back();
      CutOff(state_.slots[last], chordSet->Start());
      state_.slots[last] = nullptr;
      SpreadOverPair(position, empty[0], empty.size() > 1 ? empty[1] : last);
    } else {
      chordSet->MarkUnvoiced();
    }
  }

  bool ShouldSpread(ChordSetCollection::iterator position, size_t occupiedFree) const
  {
    if (settings_.chordMode == 1 || settings_.chordMode == 3) return false;
    const ChordSet& chordSet = **position;
    // This looks back, for a note of this chord set inside the range of a placed one;
    // ShouldSplitChordSet looks ahead, for later notes inside the range of this one.
    const bool interleaves = std::any_of(state_.slots.begin(), state_.slots.end(), [&](const ChordSet* slot) {
      return slot != nullptr && InterleavesWith(*slot, chordSet, barLength_, timeSignature_);
    });
    return interleaves || ShouldSplitChordSet(collection_, position, false, barLength_, timeSignature_, settings_) ||
           (settings_.chordMode == 0 && occupiedFree > 1);
  }

  // Spreads the chord set over two voices, its highest and lowest note
  // standing in for them while the notes choose.
  void SpreadOverPair(ChordSetCollection::iterator position, uint8_t upper, uint8_t lower)
  {
    const ChordSet& chordSet = **position;
    const auto [highest, lowest] = chordSet.OuterPitches();
    auto upperStandIn = ChordSet::Create(chordSet.Track());
    auto lowerStandIn = ChordSet::Create(chordSet.Track());
    upperStandIn->AddNote(highest);
    lowerStandIn->AddNote(lowest);
    state_.slots[upper] = upperStandIn.get();
    state_.slots[lower] = lowerStandIn.get();
    state_.freeVoices = {upper, lower};
    const int32_t kept[2] = {state_.truncation[upper], state_.truncation[lower]};
    state_.truncation[upper] = 0;
    state_.truncation[lower] = 0;
    // Two voices are free and the placement isn't the whole-chord one, so the chord set is erased
    // from the collection here and the chordSet reference must not be used afterwards.
    PlaceChordSetInVoice(position, state_, collection_, Placement::kSpreadPair, settings_,
                         settings_.chordMode != 0);
    state_.truncation[upper] = kept[0];
    state_.truncation[lower] = kept[1];
    for (ChordSet*& slot : state_.slots) {
      if (slot == upperStandIn.get() || slot == lowerStandIn.get()) slot = nullptr;
    }
  }

  ChordSetCollection& collection_;
  const TranscriptionSettings& settings_;
  TimeSignatureValue timeSignature_;
  StreamingVoices state_;
  float barLength_ = kFallbackBarLength;
};

}  // namespace

// The result is the length of a thirty-second note: a 2 s bar of 4/4 gives 2 * 4 / (32 * 4) =
// 0.0625 s, and a 1.5 s bar of 3/4 gives the same. Reading 0 as 4 also keeps the divisor from
// being zero.
float StreamingStepLength(float barLength, const TimeSignatureValue& timeSignature)
{
  const TimeSignatureValue metre = FourWhenUnset(timeSignature);
  return barLength * static_cast<float>(metre.Denominator()) / (32.0f * static_cast<float>(metre.Numerator()));
}

bool SoundsWith(const ChordSet& earlier, const ChordSet& later, float barLength,
                const TimeSignatureValue& timeSignature)
{
  // Nearly equal starts count as together whatever the overlap; at a step of 0.0625 s that means
  // less than 0.0575 s apart.
  if (later.Start() - earlier.Start() < StreamingStepLength(barLength, timeSignature) - kOnsetSlack) return true;
  const float overlap = std::min(earlier.End(), later.End()) - later.Start();
  if (!(overlap > CurrentHalfFrame())) return false;
  const TimeSignatureValue metre = FourWhenUnset(timeSignature);
  const float quarterBeat = barLength / static_cast<float>(std::max(metre.BeatsPerBar(), 1)) / 4.0f;
  // The overlap must reach the smaller of a quarter beat and half the shorter duration. In a 2 s
  // bar of four beats, lengths of 0.2 s and 1 s need min(0.125, 0.1) = 0.1 s.
  return overlap >= std::min(quarterBeat, 0.5f * std::min(Duration(earlier), Duration(later)));
}

bool InterleavesWith(const ChordSet& x, const ChordSet& y, float barLength, const TimeSignatureValue& timeSignature)
{
  const bool xFirst = !TimeLess(y.Start(), x.Start());
  if (!(xFirst ? SoundsWith(x, y, barLength, timeSignature) : SoundsWith(y, x, barLength, timeSignature))) {
    return false;
  }
  // The test is one-sided: x of 48 and 60 with y of 55 passes, but not the other way round, since
  // a single note has no inside. A y note equal to an outer pitch of x doesn't count.
  const auto [high, low] = OuterRoundedPitches(x);
  return std::any_of(y.Notes().begin(), y.Notes().end(), [high = high, low = low](uint32_t note) {
    const int32_t pitch = RoundedNotePitch(TranscriptionNote(note));
    return pitch > low && pitch < high;
  });
}

bool ShouldSplitChordSet(const ChordSetCollection& collection, ChordSetCollection::iterator position, bool flag,
                         float barLength, const TimeSignatureValue& timeSignature,
                         const TranscriptionSettings& settings)
{
  if (settings.chordMode == 1) return flag;
  const ChordSet& chordSet = **position;
  const auto [high, low] = OuterRoundedPitches(chordSet);
  if (settings.chordMode == 0 && high - low > settings.SpanLimit()) return true;
  // The scan relies on the collection being in start order, so it can stop at the first chord set
  // that begins at or after this one's end.
  for (auto next = std::next(position); next != collection.end() && (*next)->Start() < chordSet.End(); ++next) {
    if (SoundsWith(chordSet, **next, barLength, timeSignature)) {
      flag = InterleavesWith(chordSet, **next, barLength, timeSignature);
    }
  }
  return flag;
}

void PlaceChordSetInVoice(ChordSetCollection::iterator position, StreamingVoices& state,
                          ChordSetCollection& collection, Placement placement, const TranscriptionSettings& settings,
                          bool split)
{
  ChordSet* chordSet = *position;
  if (state.freeVoices.empty()) {
    chordSet->MarkUnvoiced();
    return;
  }
  // The whole-chord placement narrows the free set to one voice and then takes the branch below.
  // That branch also keeps a chord whole under the other placements when a single voice is open,
  // and the position stays valid.
  if (placement == Placement::kWholeChord && state.freeVoices.size() > 1) {
    const uint8_t voice = NearestFreeVoice(state, chordSet->Pitch(), false, 0);
    state.freeVoices = {voice};
  }
  if (state.freeVoices.size() == 1) {
    TakeVoice(chordSet, *state.freeVoices.begin(), state);
    return;
  }

  // Note by note: each note takes the free voice nearest in pitch.
  const std::vector<uint32_t> notes = chordSet->Notes();
  std::vector<uint8_t> chosen;
  const bool samePitch = std::all_of(notes.begin(), notes.end(), [&](uint32_t note) {
    return RoundedNotePitch(TranscriptionNote(note)) == RoundedNotePitch(TranscriptionNote(notes.front()));
  });
  // Voices are chosen for all notes before any slot changes, so each note is measured against the
  // same earlier pitches and not against its neighbours in the chord.
  for (size_t i = 0; i < notes.size(); ++i) {
    const int32_t pitch = RoundedNotePitch(TranscriptionNote(notes[i]));
    uint8_t voice = NearestFreeVoice(state, pitch, !split, settings.RegisterSplit());
    // Keeps a chord from ending up in one voice after all: three notes that all choose voice 0
    // with voices 0 and 3 free become 0, 0, 3. For a spread pair this happens only when all notes
    // share one rounded pitch. The size test comes first so that chosen[0] exists.
    const bool lastOfOneVoice = notes.size() > 1 && i + 1 == notes.size() && voice == chosen[0] &&
                                std::all_of(chosen.begin(), chosen.end(), [&](uint8_t v) { return v == chosen[0]; });
    if (lastOfOneVoice && (placement == Placement::kNoteByNote || samePitch)) {
      for (const uint8_t other : state.freeVoices) {
        if (other != chosen[0]) {
          voice = other;
          break;
        }
      }
    }
    chosen.push_back(voice);
  }

  // The track and the notes are copied out before the erase, after which neither chordSet nor
  // position may be used.
  const uint32_t track = chordSet->Track();
  collection.Erase(position);
  state.freeVoices.clear();
  for (uint8_t voice = 0; voice < state.slots.size(); ++voice) {
    std::unique_ptr<ChordSet> part;
    for (size_t i = 0; i < notes.size(); ++i) {
      if (chosen[i] != voice) continue;
      if (!part) part = ChordSet::Create(track);
      part->AddNote(notes[i]);
    }
    if (!part) continue;
    // The pointer is taken from the collection after the insert, because ownership of the part has
    // moved there and the slot must refer to the stored chord set.
    ChordSet* placed = *collection.Insert(std::move(part)).first;
    state.freeVoices.insert(voice);
    TakeVoice(placed, voice, state);
  }
}

int32_t AssignVoicesStreaming(const StartOrder& startOrderedNotes, StartOrder::iterator first,
                              StartOrder::iterator last, const TranscriptionSettings& settings,
                              const TimeSignatureValue& timeSignature)
{
  if (startOrderedNotes.empty() || first == last || TranscriptionNotes() == nullptr) return 0;
  // The collection lasts only for this call; the voices remain because chord sets write them into
  // the note records.
  ChordSetCollection collection;
  BuildChordSets(collection, startOrderedNotes, first, last, settings);
  return StreamingWalk(collection, settings, timeSignature).Run();
}

void MergeSplitVoices(ChordSetCollection& collection)
{
  struct StaffLists {
    ChordSet* current = nullptr;
    std::vector<std::vector<ChordSet*>> lists;  // the last one is open
    bool homophonic = true;
    bool doubled = false;
  };
  for (const ChordSetWindow& window : ChordSetWindows(collection)) {
    // Each staff is judged over the whole window before anything is merged, so no chord set is
    // removed while the window is still being read.
    std::map<uint8_t, StaffLists> staves;
    for (ChordSet* chordSet : window) {
      const uint8_t voice = chordSet->Voice();
      if (voice == kVoiceUnvoiced || voice == kVoiceUnassigned || voice == kVoiceExcluded) continue;
      StaffLists& staff = staves[chordSet->Staff()];
      if (!staff.homophonic) continue;
      const ChordSet* current = staff.current;
      // Ends and starts are compared exactly. A start at or after the current end opens a new
      // group, a start inside the current chord set rules the staff out for this window, and an
      // equal start needs an equal end to join the group.
      if (current == nullptr || chordSet->Start() >= current->End()) {
        staff.current = chordSet;
        staff.lists.push_back({chordSet});
      } else if (chordSet->Start() > current->Start()) {
        staff.homophonic = false;
      } else if (chordSet->End() == current->End()) {
        staff.lists.back().push_back(chordSet);
        staff.doubled = true;
      } else {
        staff.homophonic = false;
      }
    }
    for (auto& [staffCode, staff] : staves) {
      // A staff without any coinciding chord sets keeps its voices. Once one group coincides, lone
      // chord sets move to voice 0 too, so the staff ends up in a single voice.
      if (!staff.homophonic || !staff.doubled) continue;
      for (const std::vector<ChordSet*>& list : staff.lists) {
        if (list.size() == 1) {
          list.front()->SetVoice(0, false);
          continue;
        }
        // The notes are gathered before the removal, since the chord sets in the list can't be
        // read once the collection has dropped them.
        std::vector<uint32_t> notes;
        for (const ChordSet* chordSet : list) notes.insert(notes.end(), chordSet->Notes().begin(), chordSet->Notes().end());
        const uint32_t track = list.front()->Track();
        for (ChordSet* chordSet : list) collection.Remove(*chordSet);
        auto merged = ChordSet::Create(track);
        for (const uint32_t note : notes) merged->AddNote(note);
        merged->SetVoice(0, false);
        collection.Insert(std::move(merged));
      }
    }
  }
}

}  // namespace dormant
