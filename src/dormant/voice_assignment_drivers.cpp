/*
 * Gives voices to chord sets in two ways, both of which prune a group, choose a tuple table and
 * pick a tuple from it. The multi-pass driver sweeps for groups of four, three and two, in start
 * and in end order, carrying the last handled group along as pending; a repair and a final sweep
 * follow. The single-pass driver alternates between a batch of simultaneous groups and a run that
 * carries one voice on, then walks backwards and, outside passMode 1, forwards over what is left.
 * Voices are written into the chord sets themselves, so later steps see earlier results.
 */
#include "dormant/voice_assignment_drivers.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <set>
#include <vector>

#include "document/track_store.h"
#include "dormant/chord_set_windows.h"
#include "dormant/grid_lookups.h"
#include "dormant/notation_transcriber.h"
#include "dormant/transcription_notes.h"
#include "dormant/voice_groups.h"

namespace dormant {

namespace {

struct RunContext {
  float halfFrame = 0.0f;
  float beatFraction = 0.25f;  // 1 / B
  int32_t staffCount = 1;
  TimeSignatureValue timeSignature = TimeSignatureValue::Create(4, 4);
};

RunContext CurrentContext()
{
  RunContext context;
  if (const TrackRecord* track = TranscriptionTrack()) {
    context.halfFrame = HalfFrame(*track);
    context.timeSignature = TrackTimeSignature(*track);
    context.beatFraction = 1.0f / static_cast<float>(TrackBeatsPerBar(*track));
    context.staffCount = StaffCount(*track);
  }
  return context;
}

float BarLengthOfSet(const ChordSet& chordSet, int32_t barHint)
{
  return GroupBarLength({const_cast<ChordSet*>(&chordSet)}, barHint).Value();
}

// Closer together than a beat of the bar: (half a frame + gap) / L < 1 / B.
bool WithinABeat(float gap, float barLength, const RunContext& context)
{
  // With half a frame of 0.02 s, a bar of 2 s and a fraction of 0.25, a gap of 0.4 s gives 0.21
  // and passes, while 0.5 s gives 0.26 and fails. A negative gap, that is an overlap, passes as
  // well.
  return (context.halfFrame + gap) / barLength < context.beatFraction;
}

void MarkUnassignedUnvoiced(const VoiceGroup& group)
{
  for (ChordSet* chordSet : group) {
    if (chordSet->Voice() == kVoiceUnassigned) chordSet->MarkUnvoiced();
  }
}

// Fresh ordered sets of the notes of the chord sets.
void FillOrderedSets(const std::vector<const VoiceGroup*>& groups, StartOrder& byStart, EndOrder& byEnd)
{
  for (const VoiceGroup* group : groups) {
    for (const ChordSet* chordSet : *group) {
      for (const uint32_t note : chordSet->Notes()) {
        byStart.insert(note);
        byEnd.insert(note);
      }
    }
  }
}

// ---- The multi-pass driver -------------------------------------------------

class MultiPass {
 public:
  MultiPass(int32_t barHint, const StartOrder& startOrdered, const EndOrder& endOrdered,
            const TranscriptionSettings& settings, int32_t flag)
      : barHint_(barHint), startOrdered_(startOrdered), endOrdered_(endOrdered), settings_(settings), flag_(flag),
        context_(CurrentContext())
  {
  }

  // One sweep over the items in the order they are given. Nothing is carried over from the sweep
  // before, and the loop relies on CollectSimultaneousGroups to move the position on.
  template <typename Items, typename Iterator>
  void Pass(const Items& items, Iterator position, size_t size, bool final)
  {
    pending_.clear();
    std::vector<VoiceGroup> groups;
    while (position != items.end()) {
      groups.clear();
      uint8_t highest = 0;
      uint8_t lowest = 0;
      // While a group is pending, even a lone chord set is collected, because it may continue that
      // group; otherwise only groups of at least the sweep's size are asked for.
      const int32_t minSize = pending_.empty() ? static_cast<int32_t>(size) : 1;
      CollectSimultaneousGroups(minSize, items, position, settings_, groups, highest, lowest);
      for (VoiceGroup& group : groups) Handle(group, size, final);
    }
  }

 private:
  // The new member continues the pending one: it follows within a beat and
  // lies no more than a fifth above it.
  bool Continues(const ChordSet& held, const ChordSet& member, float barLength) const
  {
    const bool heldFirst = !TimeLess(member.Start(), held.Start());
    const ChordSet& earlier = heldFirst ? held : member;
    const ChordSet& later = heldFirst ? member : held;
    // The pitch limit works upwards only: a held pitch of 60 accepts 67 and refuses 68, but any
    // lower pitch passes.
    return WithinABeat(later.Start() - earlier.End(), barLength, context_) && held.Pitch() + 7 >= member.Pitch();
  }

  void Handle(VoiceGroup& group, size_t size, bool final)
  {
    // A pending group with fewer members than the new one is dropped, so the larger group is
    // voiced afresh. The final sweep drops it every time, which makes each group stand alone.
    if (final || pending_.size() < group.size()) pending_.clear();
    const float barLength = GroupBarLength(group, barHint_).Value();
    std::set<const ChordSet*> continuing;
    for (const ChordSet* member : group) {
      for (const ChordSet* held : pending_) {
        if (Continues(*held, *member, barLength)) continuing.insert(member);
      }
    }
    if (continuing.empty()) pending_.clear();
    // Without a link to the pending group, only a group of the full size is voiced now; a smaller
    // one waits for a later sweep.
    if (pending_.empty() && group.size() < size) return;

    // Copied before pruning, so members that pruning removes still count as neighbours for the
    // next group.
    const VoiceGroup original = group;
    const bool touches = TouchesLowerStaff(group, startOrdered_, endOrdered_, {barLength}, context_.timeSignature,
                                           settings_);
    const PruneResult pruned = PruneGroup(group, settings_, touches);
    if (!pruned.allVoiced && !group.empty() && !Assign(group, continuing, touches, barLength)) {
      pending_.clear();
      return;
    }
    pending_ = original;
  }

  // Gives the pruned group its tuple; false when none fits.
  bool Assign(const VoiceGroup& group, const std::set<const ChordSet*>& continuing, bool touches, float barLength)
  {
    const VoiceTupleTable* table = ChooseTupleTable(group, settings_, touches);
    StartOrder byStart;
    EndOrder byEnd;
    // The ordered sets stay empty unless something continues, so the tuple choice is given notes
    // only from the pending group and this one.
    if (!continuing.empty()) FillOrderedSets({&pending_, &group}, byStart, byEnd);
    const int32_t index = ChooseVoiceTuple(group, {barLength}, byStart, byEnd, table, settings_, 0, flag_);
    if (index == -1) {
      MarkUnassignedUnvoiced(group);
      return false;
    }
    const int32_t n = static_cast<int32_t>(group.size());
    const std::vector<int32_t> voices = AdjustTuple(table->Row(n).tuples[index], group, settings_, flag_);
    // When the second of two members continues and is due voice 1, the first takes voice 0 along
    // with it, even if it does not continue itself; otherwise voice 1 could stand without its
    // voice 0.
    const bool upperPair = n == 2 && voices[0] == 0 && voices[1] == 1 && continuing.count(group[1]) != 0;
    for (size_t i = 0; i < group.size(); ++i) {
      const bool takes = continuing.empty() || continuing.count(group[i]) != 0 || (i == 0 && upperPair);
      if (takes) group[i]->SetVoice(static_cast<uint8_t>(voices[i]), true);
    }
    return true;
  }

  int32_t barHint_;
  const StartOrder& startOrdered_;
  const EndOrder& endOrdered_;
  const TranscriptionSettings& settings_;
  int32_t flag_;
  RunContext context_;
  VoiceGroup pending_;
};

// ---- The single pass --------------------------------------------------------

// The latest chord set given one of the voices 0, 1, 4 and 5 in a batch.
struct VoiceChordSlots {
  static constexpr std::array<uint8_t, 4> kVoices = {0, 1, 4, 5};
  struct Slot {
    uint8_t pitch = 255;  // none
    float end = -1.0f;    // none
  };
  std::array<Slot, 4> slots;

  static int32_t IndexOf(uint8_t voice)
  {
    const auto at = std::find(kVoices.begin(), kVoices.end(), voice);
    return at == kVoices.end() ? -1 : static_cast<int32_t>(at - kVoices.begin());
  }
  // Voices other than 0, 1, 4 and 5 are ignored. The later end wins, and ends that TimeLess holds
  // equal keep the chord set offered first.
  void Offer(uint8_t voice, const ChordSet& chordSet)
  {
    const int32_t index = IndexOf(voice);
    if (index < 0) return;
    Slot& slot = slots[static_cast<size_t>(index)];
    if (slot.end == -1.0f || TimeLess(slot.end, chordSet.End())) slot = {chordSet.Pitch(), chordSet.End()};
  }
};

// The state carried along a run of chord sets between batches.
struct RunState {
  uint8_t voice = kVoiceUnassigned;
  uint8_t pitch = 255;
  uint8_t highest = 0;
  uint8_t lowest = 255;
  float end = -1.0f;
  int32_t bar = 0;
};

class SinglePass {
 public:
  SinglePass(int32_t barHint, ChordSetCollection& collection, const StartOrder& startOrdered,
             const EndOrder& endOrdered, const TranscriptionSettings& settings, int32_t flag)
      : barHint_(barHint), collection_(collection), startOrdered_(startOrdered), endOrdered_(endOrdered),
        settings_(settings), flag_(flag), context_(CurrentContext())
  {
  }

  void Run()
  {
    // Each round starts with empty slots and an unassigned run: the batch fills the slots,
    // StartRun picks one of them, and CarryRun follows it until a chord set breaks the run, where
    // the next round begins.
    auto position = collection_.begin();
    while (position != collection_.end()) {
      VoiceChordSlots slots;
      RunState run;
      run.bar = (*position)->BarIndex();
      const float latestEnd = VoiceBatch(position, slots, run);
      if (position == collection_.end()) break;
      StartRun(**position, slots, latestEnd, run);
      position = CarryRun(position, run);
    }
    // The backward walk can leave chord sets unassigned when every voice is refused, and the
    // forward walk settles those. Under passMode 1 the backward walk leaves none, so the forward
    // one is skipped.
    WalkFromTheEnd();
    if (settings_.passMode != 1) WalkFromTheStart();
  }

 private:
  using Position = ChordSetCollection::iterator;

  // Steps 2 and 3: a batch of groups of two or more, voiced by the tables.
  float VoiceBatch(Position& position, VoiceChordSlots& slots, RunState& run)
  {
    std::vector<VoiceGroup> batch;
    const float latestEnd =
        CollectSimultaneousGroups(2, collection_, position, settings_, batch, run.highest, run.lowest);
    // Larger groups are voiced first; a smaller group sharing chord sets with them then finds
    // those voices already set. Equal sizes go by start times, then by end times.
    std::stable_sort(batch.begin(), batch.end(), BatchOrder);
    StartOrder freshStart;
    EndOrder freshEnd;
    // Under passMode 1 the tuple choice is given only the notes of this batch, otherwise the
    // ordered sets handed to the driver.
    const bool fresh = settings_.passMode == 1;
    if (fresh) {
      std::vector<const VoiceGroup*> groups;
      for (const VoiceGroup& group : batch) groups.push_back(&group);
      FillOrderedSets(groups, freshStart, freshEnd);
    }
    for (VoiceGroup& group : batch) {
      VoiceGroupTuple(group, fresh ? freshStart : startOrdered_, fresh ? freshEnd : endOrdered_, slots, run);
    }
    return latestEnd;
  }

  static std::vector<float> SortedTimes(const VoiceGroup& group, bool ends)
  {
    std::vector<float> times;
    for (const ChordSet* chordSet : group) times.push_back(ends ? chordSet->End() : chordSet->Start());
    std::sort(times.begin(), times.end(), TimeLess);
    return times;
  }

  static bool BatchOrder(const VoiceGroup& a, const VoiceGroup& b)
  {
    if (a.size() != b.size()) return a.size() > b.size();
    const std::vector<float> startsA = SortedTimes(a, false);
    const std::vector<float> startsB = SortedTimes(b, false);
    if (startsA != startsB) {
      return std::lexicographical_compare(startsA.begin(), startsA.end(), startsB.begin(), startsB.end(), TimeLess);
    }
    const std::vector<float> endsA = SortedTimes(a, true);
    const std::vector<float> endsB = SortedTimes(b, true);
    return std::lexicographical_compare(endsA.begin(), endsA.end(), endsB.begin(), endsB.end(), TimeLess);
  }

  void VoiceGroupTuple(VoiceGroup& group, const StartOrder& byStart, const EndOrder& byEnd, VoiceChordSlots& slots,
                       RunState& run)
  {
    // Four voices per staff is the limit: with five chord sets on one staff, or nine on two, no
    // tuple is tried and the undecided members are marked unvoiced.
    if (group.size() > 4 * static_cast<size_t>(context_.staffCount)) {
      MarkUnassignedUnvoiced(group);
      return;
    }
    const PruneResult pruned = PruneGroup(group, settings_, true);
    if (pruned.allVoiced || group.empty()) return;
    const VoiceTupleTable* table = ChooseTupleTable(group, settings_, true);
    const int32_t index =
        ChooseVoiceTuple(group, GroupBarLength(group, run.bar), byStart, byEnd, table, settings_, pruned.left, flag_);
    if (index == -1) {
      MarkUnassignedUnvoiced(group);
      return;
    }
    const int32_t n = static_cast<int32_t>(group.size());
    const std::vector<int32_t> voices = AdjustTuple(table->Row(n).tuples[index], group, settings_, flag_);
    for (size_t i = 0; i < group.size(); ++i) {
      const uint8_t voice = static_cast<uint8_t>(voices[i]);
      group[i]->SetVoice(voice, true);
      slots.Offer(voice, *group[i]);
      run.bar = group[i]->BarIndex();
    }
  }

  // Step 4: which voice the chord sets after the batch carry on.
  void StartRun(const ChordSet& first, const VoiceChordSlots& slots, float latestEnd, RunState& run) const
  {
    run.end = latestEnd;
    if (settings_.passMode == 1) {
      run.voice = 0;
      run.pitch = slots.slots[0].pitch;
      return;
    }
    const float barLength = BarLengthOfSet(first, run.bar);
    int32_t bestDistance = 0;
    for (size_t i = 0; i < slots.slots.size(); ++i) {
      const VoiceChordSlots::Slot& slot = slots.slots[i];
      if (slot.end == -1.0f || !WithinABeat(std::fabs(first.Start() - slot.end), barLength, context_)) continue;
      const int32_t distance = std::abs(static_cast<int32_t>(slot.pitch) - first.Pitch());
      // Picks the slot nearest in pitch among those ending within a beat: for a first pitch of 60,
      // voice 0 at 67 and voice 4 at 55 give distances 7 and 5, so voice 4 carries on. Ties keep
      // the earlier slot. With no candidate the run stays unassigned and CarryRun stops at the
      // first undecided chord set.
      if (run.voice == kVoiceUnassigned || distance < bestDistance) {
        run.voice = VoiceChordSlots::kVoices[i];
        run.pitch = slot.pitch;
        bestDistance = distance;
      }
    }
  }

  // The chord set after `position` that counts for the register rules: the
  // next one, unless the one after it overlaps it.
  const ChordSet* CountingNext(Position position) const
  {
    const Position next = std::next(position);
    if (next == collection_.end()) return nullptr;
    const Position after = std::next(next);
    if (after != collection_.end() && (*after)->Start() < (*next)->End()) return nullptr;
    return *next;
  }

  // The chord sets of a new bar, from this one on, follow one another
  // without overlapping up to the next bar.
  bool BarIsASingleLine(Position position) const
  {
    const int32_t bar = (*position)->BarIndex();
    // The post-increment leaves position one step behind next, so each chord set is compared with
    // its direct neighbour. One that is alone in its bar counts as a single line.
    for (Position next = std::next(position); next != collection_.end() && (*next)->BarIndex() == bar;
         position = next++) {
      if ((*next)->Start() < (*position)->End()) return false;
    }
    return true;
  }

  // Step 5: whether the chord set at the position continues the run.
  bool Continues(Position position, const RunState& run) const
  {
    const ChordSet& chordSet = **position;
    if (run.voice == kVoiceUnassigned) return false;
    const float barLength = BarLengthOfSet(chordSet, run.bar);
    if (!WithinABeat(std::fabs(chordSet.Start() - run.end), barLength, context_)) return false;
    const Position next = std::next(position);
    // An overlap with the next chord set ends the run, so that in CarryRun the pair can reach the
    // next batch as a group.
    if (next != collection_.end() && (*next)->Start() < chordSet.End()) return false;
    // Voices 0 and 4 skip the range test while pattern checks are on. Otherwise a chord set may
    // lie up to 7 semitones outside the run's range: a highest of 72 admits 79 and refuses 80.
    if (settings_.skipPatternChecks != 0 || (run.voice != 0 && run.voice != 4)) {
      if (chordSet.Pitch() > run.highest + 7) return false;
      if (run.lowest > 6 && chordSet.Pitch() < run.lowest - 7) return false;
    }
    return !(chordSet.BarIndex() != run.bar && BarIsASingleLine(position));
  }

  // Step 6: the register of a continuing chord set under passMode 0.
  uint8_t RegisterVoice(Position position, uint8_t voice, uint8_t previousPitch) const
  {
    const ChordSet& chordSet = **position;
    // The outer registers decide alone, whatever the run's voice. Between 52 and 69 the voice
    // stays on its staff unless the pattern checks move it.
    if (chordSet.Pitch() >= 70) return 0;
    if (chordSet.Pitch() <= 51) return 4;
    if (settings_.skipPatternChecks != 0) return voice;
    const ChordSet* next = CountingNext(position);
    const int32_t pitch = chordSet.Pitch();
    if (voice == 4 || voice == 5) {
      // Changing staff takes two pitches in a row beyond the limit or a leap of more than 9: voice
      // 4 after pitch 54 turns to 0 at 64 and stays at 63. When CountingNext answers null, only
      // the leap counts.
      if ((pitch > 65 && next != nullptr && next->Pitch() > 65) || pitch > previousPitch + 9) voice = 0;
    } else if (voice == 0 || voice == 1) {
      if ((pitch <= 54 && next != nullptr && next->Pitch() <= 54) || pitch < previousPitch - 9) voice = 4;
    }
    if (voice == 5) return 4;
    if (voice == 1) return 0;
    return voice;
  }

  void Follow(const ChordSet& chordSet, uint8_t voice, RunState& run) const
  {
    // The range is replaced by this chord set's own outer notes rather than widened, so the next
    // comparison is with the last chord set followed.
    const auto [highest, lowest] = chordSet.OuterPitches();
    run.voice = voice;
    run.pitch = chordSet.Pitch();
    run.highest = RoundedNotePitch(TranscriptionNote(highest));
    run.lowest = RoundedNotePitch(TranscriptionNote(lowest));
    run.end = chordSet.End();
    run.bar = chordSet.BarIndex();
  }

  // Steps 5 and 6: the chord sets that continue the run take its voice;
  // answers the chord set that ends it.
  Position CarryRun(Position position, RunState& run)
  {
    for (; position != collection_.end(); ++position) {
      ChordSet& chordSet = **position;
      if (chordSet.Voice() != kVoiceUnassigned) continue;
      if (!Continues(position, run)) return position;
      const uint8_t voice =
          settings_.passMode == 0 ? RegisterVoice(position, run.voice, run.pitch) : run.voice;
      chordSet.SetVoice(voice, true);
      Follow(chordSet, voice, run);
    }
    return position;
  }

  // Step 7: what is left takes the voice it leads into best (voice 0 with
  // passMode 1).
  void WalkFromTheEnd()
  {
    // Walking backwards means that later chord sets have been visited before the ones that lead
    // into them are weighed.
    for (auto it = collection_.Items().rbegin(); it != collection_.Items().rend(); ++it) {
      ChordSet& chordSet = **it;
      if (chordSet.Voice() != kVoiceUnassigned) continue;
      if (settings_.passMode == 1) {
        chordSet.SetVoice(0, true);
        continue;
      }
      const TolerantFloat barLength(BarLengthOfSet(chordSet, barHint_));
      uint8_t chosen = kVoiceUnassigned;
      float best = kCostRefused;
      for (const uint8_t voice : VoiceChordSlots::kVoices) {
        const float cost =
            VoiceCostAfter(startOrdered_, chordSet, voice, barLength, context_.timeSignature, settings_, true, true);
        // A cost has to fall below kCostRefused to count, and equal costs keep the earlier voice
        // in the order 0, 1, 4, 5.
        if (cost < best) {
          best = cost;
          chosen = voice;
        }
      }
      if (chosen == 1) chosen = 0;
      if (chosen == 5) chosen = 4;
      if (chosen != kVoiceUnassigned) chordSet.SetVoice(chosen, true);
    }
  }

  // Step 8: every chord set still at 255 takes a voice by register and
  // continuity.
  void WalkFromTheStart()
  {
    RunState previous;
    for (auto position = collection_.begin(); position != collection_.end(); ++position) {
      ChordSet& chordSet = **position;
      const uint8_t current = chordSet.Voice();
      // A chord set already voiced breaks the line: with no voice in previous, Continues refuses
      // the next one.
      if (current <= kLastLowerVoice) {
        previous.voice = kVoiceUnassigned;
        continue;
      }
      if (current != kVoiceUnassigned) continue;
      uint8_t voice = 0;
      if (chordSet.Pitch() >= 70) {
        voice = 0;
      } else if (chordSet.Pitch() <= 51) {
        voice = 4;
      } else {
        voice = previous.voice;
        if (!Continues(position, previous)) voice = chordSet.Pitch() < 55 ? 4 : 0;
        voice = RegisterVoice(position, voice, previous.pitch);
      }
      chordSet.SetVoice(voice, true);
      Follow(chordSet, voice, previous);
    }
  }

  int32_t barHint_;
  ChordSetCollection& collection_;
  const StartOrder& startOrdered_;
  const EndOrder& endOrdered_;
  const TranscriptionSettings& settings_;
  int32_t flag_;
  RunContext context_;
};

}  // namespace

void AssignVoicesMultiPass(int32_t barHint, ChordSetCollection& collection, StartOrder& startOrdered,
                           EndOrder& endOrdered, const TranscriptionSettings& settings, int32_t flag)
{
  const ChordSetEndSet byEnd(collection.begin(), collection.end());
  MultiPass pass(barHint, startOrdered, endOrdered, settings, flag);
  // Going from four down to two lets full chords claim their voices before smaller groups are
  // fitted. Each size is swept by start and by end, since what counts as pending depends on the
  // order.
  for (const size_t size : {4u, 3u, 2u}) {
    pass.Pass(collection, collection.begin(), size, false);
    pass.Pass(byEnd, byEnd.begin(), size, false);
  }
  // Runs before the final sweep, so that chord sets freed here can be voiced once more.
  RepairSecondVoices(collection);
  pass.Pass(collection, collection.begin(), 1, true);
}

void AssignVoicesSinglePass(int32_t barHint, ChordSetCollection& collection, StartOrder& startOrdered,
                            EndOrder& endOrdered, const TranscriptionSettings& settings, int32_t flag)
{
  SinglePass(barHint, collection, startOrdered, endOrdered, settings, flag).Run();
}

// A second voice, 1 or 5, is not left alone in a window: without voice 0 or 4 of the same staff
// there, its chord sets go back to unassigned. The staff is then restricted, so that a lone voice
// 5 stays tied to the lower staff when it is voiced again.
void RepairSecondVoices(const ChordSetCollection& collection)
{
  for (const ChordSetWindow& window : ChordSetWindows(collection)) {
    bool seen[2] = {false, false};
    std::vector<ChordSet*> listed[2];
    for (ChordSet* chordSet : window) {
      const uint8_t voice = chordSet->Voice();
      if (voice > kLastLowerVoice) continue;
      const int staff = voice >= kFirstLowerVoice ? 1 : 0;
      if (voice % 4 == 0) seen[staff] = true;
      if (voice % 4 == 1 && !seen[staff]) listed[staff].push_back(chordSet);
    }
    for (int staff = 0; staff < 2; ++staff) {
      if (seen[staff]) continue;
      for (ChordSet* chordSet : listed[staff]) {
        chordSet->SetVoice(kVoiceUnassigned, false);
        chordSet->SetStaff(staff == 0 ? kStaffUpperOnly : kStaffLowerOnly);
      }
    }
  }
}

void TranscribeNotes(int32_t barHint, StartOrder& startOrderedNotes, StartOrder::iterator first,
                     StartOrder::iterator last, ChordSetCollection& collection, const TranscriptionSettings& settings,
                     int32_t flag)
{
  TranscribeNotes(barHint, startOrderedNotes, first, last, collection, settings, flag,
                  VoiceAssignmentPasses{&AssignVoicesMultiPass, &AssignVoicesSinglePass});
}

}  // namespace dormant
