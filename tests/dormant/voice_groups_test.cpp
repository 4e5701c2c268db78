/*
 * Gathers chord sets that sound together into groups and checks how each group is given voices.
 * Tests add notes to the fixture's track, wrap them in chord sets owned by one collection, and
 * pass on groups of pointers to them. Costs look at neighbouring notes through orders sorted by
 * start and by end, so a test edits its notes first and builds the orders afterwards. A tuple
 * choice answers with an index and may also switch the caller's table pointer to the fallback
 * table, so the two results belong together.
 */
#include <cmath>
#include <limits>

#include "dormant/grid_lookups.h"
#include "dormant/voice_groups.h"
#include "dormant_fixture.h"

namespace {

using namespace dormant;

class VoiceGroupsTest : public DormantTest {
 protected:
  void SetUp() override
  {
    DormantTest::SetUp();
    SetRegularBars(0, 8, 2.0f);  // 4/4 unset: a beat is 0.5 s
  }

  // One chord set per note, not yet assigned, owned by the fixture's
  // collection.
  VoiceGroup SetsOf(const std::vector<uint32_t>& notes)
  {
    VoiceGroup group;
    for (const uint32_t note : notes) {
      group.push_back(*collection_.Insert(MakeChordSet({note})).first);
      group.back()->SetVoice(kVoiceUnassigned, true);
    }
    // A tuple is matched to a group by position, so the order is fixed here: highest pitch first,
    // which gives a tuple's first voice to the top note.
    SortGroupByPitch(group);
    return group;
  }

  // Chord sets of one note each, at the pitches, sounding together.
  VoiceGroup Chord(const std::vector<float>& pitches, float start = 1.0f, float end = 2.0f)
  {
    std::vector<uint32_t> notes;
    for (const float pitch : pitches) notes.push_back(AddPitched(start, end, pitch));
    return SetsOf(notes);
  }

  static std::vector<int32_t> Voices(const VoiceGroup& group)
  {
    std::vector<int32_t> voices;
    for (const ChordSet* chordSet : group) voices.push_back(chordSet->Voice());
    return voices;
  }

  // Copies a chosen tuple out for comparison by value. The group's size picks the row and is also
  // the tuple's length. The index must come from a successful choice, since -1 names no tuple.
  static std::vector<int32_t> TupleOf(const VoiceTupleTable* table, const VoiceGroup& group, int32_t index)
  {
    const int32_t* tuple = table->Row(static_cast<int32_t>(group.size())).tuples[index];
    return {tuple, tuple + group.size()};
  }

  // Owns the chord sets, so groups and references taken from SetsOf stay usable for the whole
  // test, even when the returned group was a temporary.
  ChordSetCollection collection_;
  StartOrder noStart_;
  EndOrder noEnd_;
};

// Places one neighbour on each side of a chord set at pitch 60 that sounds from 1 s to 2 s. The
// gaps are 6 semitones before and 18 after, so swapping the two sides would show.
TEST_F(VoiceGroupsTest, CostsAgainstTheNeighboursInTheVoice)
{
  const uint32_t before = AddPitched(0.0f, 1.0f, 66.0f);
  const uint32_t set = AddPitched(1.0f, 2.0f, 60.0f);
  const uint32_t after = AddPitched(2.0f, 3.0f, 78.0f);
  ChordSet& s = *SetsOf({set})[0];
  const TimeSignatureValue fourFour = TimeSignatureValue::Create(4, 4);
  TranscriptionSettings settings;
  settings.staffMode = 2;

  const struct {
    const char* name;
    float beforeStart, beforeEnd;
    uint8_t neighbourVoice, voice;
    bool smallGroup;
    // The timing rows change the earlier note alone, so costAfter stays at 1.5 there. With a beat
    // of 0.5 s, an end at 0.5 lies exactly one beat before the start and is refused, while 0.6
    // counts. An overlap of 2 ms past the start is accepted, one of 4 ms is not.
    float costBefore, costAfter;
  } cases[] = {
      {"six and eighteen semitones", 0.0f, 1.0f, 0, 0, false, 0.25f, 1.5f},
      {"ended a beat before", 0.0f, 0.5f, 0, 0, false, kCostRefused, 1.5f},
      {"ended within a beat", 0.0f, 0.6f, 0, 0, false, 0.25f, 1.5f},
      {"ends inside the half frame", 0.0f, 1.002f, 0, 0, false, 0.25f, 1.5f},
      {"ends past the half frame", 0.0f, 1.004f, 0, 0, false, kCostRefused, 1.5f},
      {"another voice", 0.0f, 1.0f, 0, 1, false, kCostRefused, kCostRefused},
      {"any voice finds the lower staff", 0.0f, 1.0f, 5, kVoiceUnassigned, false, 0.0f, 0.0f},
      {"any voice on the upper staff", 0.0f, 1.0f, 1, kVoiceUnassigned, false, kCostRefused, kCostRefused},
      {"second choice for a small group", 0.0f, 1.0f, 0, 4, true, kCostSecondChoice, kCostSecondChoice},
  };
  for (const auto& c : cases) {
    At(before).firstStart = c.beforeStart;
    At(before).firstEnd = c.beforeEnd;
    At(before).voice = c.neighbourVoice;
    At(after).voice = c.neighbourVoice;
    // The orders are built again in each round, because the end time they sort by has just
    // changed.
    const EndOrder byEnd = AllNotesByEnd();
    const StartOrder byStart = AllNotesByStart();
    EXPECT_EQ(VoiceCostBefore(byEnd, s, c.voice, {2.0f}, fourFour, settings, c.smallGroup), c.costBefore) << c.name;
    EXPECT_EQ(VoiceCostAfter(byStart, s, c.voice, {2.0f}, fourFour, settings, c.smallGroup, false), c.costAfter)
        << c.name;
  }
  // Two usable sides are averaged, (0.25 + 1.5) / 2 = 0.875; a refused side drops out and the
  // other stands alone.
  EXPECT_EQ(MemberCost(0.25f, 1.5f), 0.875f);
  EXPECT_EQ(MemberCost(0.25f, kCostRefused), 0.25f);
  EXPECT_EQ(MemberCost(kCostRefused, kCostSecondChoice), kCostSecondChoice);

  // An empty set gives the default; a lower neighbour far below a small
  // group's chord set on two staves is the default too (plus one after).
  EXPECT_EQ(VoiceCostBefore(noEnd_, s, 4, {2.0f}, fourFour, settings, true), kCostSecondChoice);
  EXPECT_EQ(VoiceCostAfter(noStart_, s, 0, {2.0f}, fourFour, settings, true, false), kCostRefused);
  At(before).firstEnd = 1.0f;
  At(before).voice = 4;
  At(before).pitch = 40.0f;
  At(after).voice = 4;
  At(after).pitch = 40.0f;
  EXPECT_EQ(VoiceCostBefore(AllNotesByEnd(), s, 4, {2.0f}, fourFour, settings, true), kCostSecondChoice);
  EXPECT_EQ(VoiceCostAfter(AllNotesByStart(), s, 4, {2.0f}, fourFour, settings, true, false),
            kCostSecondChoice + 1.0f);
  // closeOnly refuses a neighbour more than a fifth away.
  At(after).voice = 0;
  EXPECT_EQ(VoiceCostAfter(AllNotesByStart(), s, 0, {2.0f}, fourFour, settings, false, true), kCostRefused);
}

// Distance is taken from the nearer edge of the chord set, which sounds from 9 s to 10 s. Looking
// back, an end at 4.0 is 5.0 s away and refused, while 4.1 is found. Looking ahead, a start at
// 14.9 is found and 15.0 refused. Pitches are equal, so a neighbour that is found costs 0.
TEST_F(VoiceGroupsTest, CostWalksStopFiveSecondsAway)
{
  SetRegularBars(0, 2, 100.0f);  // a beat of 25 s: only the walk limit stops them
  const uint32_t before = AddPitched(0.0f, 4.0f, 60.0f);
  const uint32_t set = AddPitched(9.0f, 10.0f, 60.0f);
  const uint32_t after = AddPitched(14.9f, 16.0f, 60.0f);
  ChordSet& s = *SetsOf({set})[0];
  const TimeSignatureValue fourFour = TimeSignatureValue::Create(4, 4);
  EXPECT_EQ(VoiceCostBefore(AllNotesByEnd(), s, 0, {100.0f}, fourFour, {}, false), kCostRefused);
  EXPECT_EQ(VoiceCostAfter(AllNotesByStart(), s, 0, {100.0f}, fourFour, {}, false, false), 0.0f);
  At(before).firstEnd = 4.1f;
  At(after).firstStart = 15.0f;
  EXPECT_EQ(VoiceCostBefore(AllNotesByEnd(), s, 0, {100.0f}, fourFour, {}, false), 0.0f);
  EXPECT_EQ(VoiceCostAfter(AllNotesByStart(), s, 0, {100.0f}, fourFour, {}, false, false), kCostRefused);
}

// The metre is 0/0 in each case. The earlier note must still cost 0.25, the price of 6 semitones
// under a normal metre.
TEST_F(VoiceGroupsTest, UnusableMetresAndBarsCostWithoutDividingByZero)
{
  AddPitched(0.0f, 1.0f, 66.0f);
  const uint32_t set = AddPitched(1.0f, 2.0f, 60.0f);
  const VoiceGroup group = SetsOf({set});
  const struct {
    const char* name;
    std::vector<float> bars;
  } cases[] = {{"zero-length bar", {1.0f}}, {"no bars", {}}, {"NaN bar", {std::nanf(""), 4.0f}}};
  SetTimeSignature(0, 0);
  for (const auto& c : cases) {
    SetBars(0, 1.0f, c.bars);
    const TolerantFloat length = GroupBarLength(group, 0);
    EXPECT_EQ(length.Value(), kFallbackBarLength) << c.name;
    EXPECT_EQ(VoiceCostBefore(AllNotesByEnd(), *group[0], 0, length, dormant::TrackTimeSignature(*TrackAt(0)), {},
                              false),
              0.25f)
        << c.name;
  }
  SetRegularBars(0, 2, 3.0f);
  EXPECT_EQ(GroupBarLength(group, 7).Value(), 3.0f);
}

TEST_F(VoiceGroupsTest, LowerStaffTableChoiceAndPruning)
{
  const VoiceGroup pair = Chord({72.0f, 60.0f});
  const VoiceGroup three = Chord({72.0f, 65.0f, 60.0f});
  TranscriptionSettings settings;
  EXPECT_FALSE(TouchesLowerStaff(pair, AllNotesByStart(), AllNotesByEnd(), {2.0f}, {4, 4}, settings));
  const uint32_t lowerBefore = AddPitched(0.5f, 1.0f, 48.0f);
  At(lowerBefore).voice = 5;
  EXPECT_TRUE(TouchesLowerStaff(pair, AllNotesByStart(), AllNotesByEnd(), {2.0f}, {4, 4}, settings));

  const struct {
    int32_t staffCount, staffMode;
    bool three, touches;
    // The single-staff row keeps the one-staff table even for a triple that touches the lower
    // staff, and so does mode 3 on two staves. Mode 2 depends on the group: a pair away from the
    // lower staff gets one staff, while a pair touching it, or a triple, gets two.
    const VoiceTupleTable* table;
  } tables[] = {{1, 0, true, true, &OneStaffTuples},   {2, 0, false, false, &TwoStaffTuples},
                {2, 2, false, false, &OneStaffTuples}, {2, 2, false, true, &TwoStaffTuples},
                {2, 2, true, false, &TwoStaffTuples},  {2, 3, true, true, &OneStaffTuples}};
  for (const auto& c : tables) {
    TrackAt(0)->noteArrayCount = static_cast<uint8_t>(c.staffCount);
    settings.staffMode = c.staffMode;
    EXPECT_EQ(ChooseTupleTable(c.three ? three : pair, settings, c.touches), c.table);
  }

  VoiceGroup pruned = pair;
  pruned[0]->SetVoice(3, false);  // above the limit of 1 for two chord sets
  PruneResult result = PruneGroup(pruned, settings, true);
  EXPECT_FALSE(result.allVoiced);
  EXPECT_EQ(result.left, 1);
  EXPECT_EQ(pruned.size(), 1u);

  // Copying the group brings back the dropped member, but the chord set is shared and still
  // carries voice 3, so both voices are set afresh.
  pruned = pair;
  pruned[0]->SetVoice(4, false);
  pruned[1]->SetVoice(0, false);
  settings.staffMode = 2;
  result = PruneGroup(pruned, settings, false);  // a lower voice in a small group off the lower staff
  EXPECT_TRUE(result.allVoiced);
  EXPECT_EQ(Voices(pruned), (std::vector<int32_t>{0}));
}

// The table pointer goes in and comes out: when the primary row has no fit, the search moves to
// the fallback table and changes the caller's pointer. A call that must begin with the primary
// table needs the pointer set again.
TEST_F(VoiceGroupsTest, TupleChoiceEdgeCases)
{
  TranscriptionSettings single;
  single.passMode = 1;

  // A member already in voice 1 refuses the one-staff (0,2,1); the fallback
  // row's (0,1,2) fits.
  const VoiceGroup three = Chord({72.0f, 67.0f, 60.0f});
  three[1]->SetVoice(1, false);
  const VoiceTupleTable* table = &OneStaffTuples;
  int32_t index = ChooseVoiceTuple(three, {2.0f}, noStart_, noEnd_, table, single, 0, 0);
  EXPECT_EQ(table, &OneStaffFallbackTuples);
  EXPECT_EQ(TupleOf(table, three, index), (std::vector<int32_t>{0, 1, 2}));
  three[1]->SetVoice(kVoiceUnassigned, false);

  // The pitch span of one staff: 14 semitones pass the wide profile only;
  // the span-failing tuple of the first search is the answer, from the
  // primary table.
  const VoiceGroup wide = Chord({74.0f, 60.0f});
  TranscriptionSettings spanChecked;
  spanChecked.passMode = 0;
  spanChecked.profile = 47;
  table = &OneStaffTuples;
  EXPECT_EQ(ChooseVoiceTuple(wide, {2.0f}, noStart_, noEnd_, table, spanChecked, 0, 0), 0);
  spanChecked.profile = 0;
  table = &OneStaffTuples;
  EXPECT_EQ(ChooseVoiceTuple(wide, {2.0f}, noStart_, noEnd_, table, spanChecked, 0, 0), 0);
  // For a pair, index 0 exists in both tables, as (0,1) here and as (1,0) in the fallback row, so
  // the pointer tells the two answers apart.
  EXPECT_EQ(table, &OneStaffTuples);

  // Equal costs: 79/76/48 has W = 28 >= U = 3 and keeps (0,1,4); 79/70/65
  // has W = 5 < U = 9 and takes (0,4,5).
  TrackAt(0)->noteArrayCount = 2;
  const struct {
    std::vector<float> pitches;
    std::vector<int32_t> tuple;
  } ties[] = {{{79.0f, 76.0f, 48.0f}, {0, 1, 4}}, {{79.0f, 70.0f, 65.0f}, {0, 4, 5}}};
  for (const auto& c : ties) {
    const VoiceGroup group = Chord(c.pitches, 10.0f, 11.0f);
    table = &TwoStaffTuples;
    index = ChooseVoiceTuple(group, {2.0f}, AllNotesByStart(), AllNotesByEnd(), table, spanChecked, 0, 0);
    EXPECT_EQ(TupleOf(table, group, index), c.tuple);
  }

  // More chord sets than the table's rows.
  const VoiceGroup five = Chord({80.0f, 76.0f, 72.0f, 68.0f, 64.0f}, 20.0f, 21.0f);
  table = &OneStaffTuples;
  EXPECT_EQ(ChooseVoiceTuple(five, {2.0f}, noStart_, noEnd_, table, single, 0, 0), -1);
}

// A tuple fits when it gives a member that already has a voice that same voice. Presetting voices
// therefore narrows a row to the tuples with matching places.
TEST_F(VoiceGroupsTest, PatternChecksAndTheLowerVoiceShortcut)
{
  TrackAt(0)->noteArrayCount = 2;
  TranscriptionSettings settings;
  settings.passMode = 1;
  const VoiceGroup four = Chord({80.0f, 76.0f, 72.0f, 68.0f});
  const VoiceTupleTable* table = nullptr;

  // (1,4,6,5) is refused unless the checks are skipped.
  four[0]->SetVoice(1, false);
  table = &TwoStaffTuples;
  // Voice 1 is fixed on the top member. With the primary tuple refused, the search goes on to the
  // fallback row, whose first tuple (1,0,4,5) keeps that voice.
  int32_t index = ChooseVoiceTuple(four, {2.0f}, noStart_, noEnd_, table, settings, 0, 0);
  EXPECT_EQ(table, &TwoStaffFallbackTuples);
  EXPECT_EQ(TupleOf(table, four, index), (std::vector<int32_t>{1, 0, 4, 5}));
  settings.skipPatternChecks = 1;
  table = &TwoStaffTuples;
  index = ChooseVoiceTuple(four, {2.0f}, noStart_, noEnd_, table, settings, 0, 0);
  EXPECT_EQ(TupleOf(table, four, index), (std::vector<int32_t>{1, 4, 6, 5}));
  settings.skipPatternChecks = 0;

  // (0,2,1,5) only between a voice 0 and a voice 5 already there.
  four[0]->SetVoice(0, false);
  four[1]->SetVoice(2, false);
  four[3]->SetVoice(5, false);
  table = &TwoStaffTuples;
  index = ChooseVoiceTuple(four, {2.0f}, noStart_, noEnd_, table, settings, 0, 0);
  EXPECT_EQ(table, &TwoStaffTuples);
  EXPECT_EQ(TupleOf(table, four, index), (std::vector<int32_t>{0, 2, 1, 5}));
  four[0]->SetVoice(kVoiceUnassigned, false);  // no tuple of either row keeps 2 and 5 then
  table = &TwoStaffTuples;
  EXPECT_EQ(ChooseVoiceTuple(four, {2.0f}, noStart_, noEnd_, table, settings, 0, 0), -1);

  // Staff codes: a chord set held to the lower staff takes no upper voice.
  const VoiceGroup pair = Chord({72.0f, 60.0f}, 5.0f, 6.0f);
  pair[0]->SetStaff(kStaffLowerOnly);
  table = &TwoStaffTuples;
  index = ChooseVoiceTuple(pair, {2.0f}, noStart_, noEnd_, table, settings, 0, 0);
  EXPECT_EQ(TupleOf(table, pair, index), (std::vector<int32_t>{4, 5}));
  pair[0]->SetStaff(kStaffAny);

  // With flag 1 under passMode 0 a fitting (0,4) wins at once over the
  // cheaper-or-equal (0,1).
  settings.passMode = 0;
  table = &TwoStaffTuples;
  // Index 0 is (0,1) and index 1 is (0,4). Without the flag the first tuple wins the tie, with it
  // the second is taken, and a next-to-last argument of 1 turns that shortcut off again.
  EXPECT_EQ(ChooseVoiceTuple(pair, {2.0f}, noStart_, noEnd_, table, settings, 0, 0), 0);
  EXPECT_EQ(ChooseVoiceTuple(pair, {2.0f}, noStart_, noEnd_, table, settings, 0, 1), 1);
  EXPECT_EQ(ChooseVoiceTuple(pair, {2.0f}, noStart_, noEnd_, table, settings, 1, 1), 0);

  // The multi-pass with no notes to weigh takes the first fitting tuple.
  settings.passMode = 2;
  pair[0]->SetVoice(1, false);
  table = &TwoStaffTuples;
  index = ChooseVoiceTuple(pair, {2.0f}, noStart_, noEnd_, table, settings, 0, 0);
  EXPECT_EQ(TupleOf(table, pair, index), (std::vector<int32_t>{1, 4}));
}

// A 1 without a 0 beside it becomes 0, and a 5 without a 4 becomes 4, so (1,5) turns into (0,4).
// Where the first voice is taken, the other stays: (1,4,6,5) gives (0,4,6,5), and (0,2,1,5) gives
// (0,2,1,4).
TEST_F(VoiceGroupsTest, AdjustedTuplesMoveToTheFirstVoices)
{
  const VoiceGroup four = Chord({80.0f, 76.0f, 72.0f, 68.0f});
  const struct {
    std::vector<int32_t> tuple, adjusted;
  } cases[] = {
      {{1}, {0}},          {{1, 4}, {0, 4}},       {{1, 5}, {0, 4}},          {{1, 4, 5}, {0, 4, 5}},
      {{1, 4, 6, 5}, {0, 4, 6, 5}}, {{5}, {4}},     {{0, 5}, {0, 4}},          {{0, 1, 5}, {0, 1, 4}},
      {{0, 2, 1, 5}, {0, 2, 1, 4}}, {{0, 4, 5}, {0, 4, 5}}, {{0, 1}, {0, 1}},
  };
  TranscriptionSettings settings;
  for (const auto& c : cases) {
    const VoiceGroup group(four.begin(), four.begin() + static_cast<std::ptrdiff_t>(c.tuple.size()));
    EXPECT_EQ(AdjustTuple(c.tuple.data(), group, settings, 1), c.adjusted);
    EXPECT_EQ(AdjustTuple(c.tuple.data(), group, settings, 0), c.tuple);
  }
  const std::vector<int32_t> tuple{1, 5};
  const VoiceGroup pair(four.begin(), four.begin() + 2);
  settings.skipPatternChecks = 1;
  EXPECT_EQ(AdjustTuple(tuple.data(), pair, settings, 1), tuple);
  settings.skipPatternChecks = 2;
  EXPECT_EQ(AdjustTuple(tuple.data(), pair, settings, 1), (std::vector<int32_t>{0, 4}));
  // The setting is still 2, under which this tuple has just moved, so it is the voices already
  // held by the members that keep it in place.
  pair[0]->SetVoice(1, false);
  pair[1]->SetVoice(5, false);
  EXPECT_EQ(AdjustTuple(tuple.data(), pair, settings, 1), tuple);
}

class CollectGroupsTest : public VoiceGroupsTest {
 protected:
  std::vector<std::vector<uint32_t>> Heads(const std::vector<VoiceGroup>& groups)
  {
    std::vector<std::vector<uint32_t>> heads;
    for (const VoiceGroup& group : groups) {
      heads.emplace_back();
      for (const ChordSet* chordSet : group) heads.back().push_back(chordSet->FirstNote());
    }
    return heads;
  }
};

// A chord set can belong to several groups: a ends at 1.0, before c starts at 1.2, so b appears
// with each of them in turn. The first call stops at the silence after 2.0 and leaves position at
// d for the next.
TEST_F(CollectGroupsTest, ForwardsAndBackwardsOverOverlaps)
{
  const uint32_t a = AddPitched(0.0f, 1.0f, 72.0f);
  const uint32_t b = AddPitched(0.5f, 1.5f, 60.0f);
  const uint32_t c = AddPitched(1.2f, 2.0f, 55.0f);
  const uint32_t d = AddPitched(3.0f, 4.0f, 60.0f);
  const uint32_t unvoiced = AddPitched(0.2f, 0.9f, 90.0f);
  SetsOf({a, b, c, d, unvoiced});
  (*std::next(collection_.begin()))->MarkUnvoiced();  // passed over
  TranscriptionSettings settings;
  std::vector<VoiceGroup> groups;
  uint8_t highest = 0;
  uint8_t lowest = 0;
  auto position = collection_.begin();
  EXPECT_EQ(CollectSimultaneousGroups(1, collection_, position, settings, groups, highest, lowest), 2.0f);
  EXPECT_EQ(Heads(groups), (std::vector<std::vector<uint32_t>>{{a, b}, {b, c}}));
  EXPECT_EQ(highest, 72);
  EXPECT_EQ(lowest, 55);
  groups.clear();
  EXPECT_EQ(CollectSimultaneousGroups(2, collection_, position, settings, groups, highest, lowest), 4.0f);
  EXPECT_TRUE(groups.empty());  // a single below the minimum
  EXPECT_EQ(position, collection_.end());

  // The same chord sets ordered by end, so d is met first and the groups come in reverse. Inside a
  // group the pitch order stays, with b at 60 still ahead of c at 55.
  ChordSetEndSet byEnd(collection_.begin(), collection_.end());
  auto back = byEnd.begin();
  EXPECT_EQ(CollectSimultaneousGroups(1, byEnd, back, settings, groups, highest, lowest), -1.0f);
  EXPECT_EQ(Heads(groups), (std::vector<std::vector<uint32_t>>{{d}}));
  groups.clear();
  CollectSimultaneousGroups(1, byEnd, back, settings, groups, highest, lowest);
  EXPECT_EQ(Heads(groups), (std::vector<std::vector<uint32_t>>{{b, c}, {a, b}}));
  EXPECT_EQ(back, byEnd.end());
}

// The notes a, b and c sound together and meet the minimum of three. Later c and d overlap from
// 1.3 to 1.4, and that pair is accepted under passMode 2 but not under passMode 0.
TEST_F(CollectGroupsTest, MultiPassLowersTheMinimumAfterTheFirstGroup)
{
  const uint32_t a = AddPitched(0.0f, 1.0f, 72.0f);
  const uint32_t b = AddPitched(0.0f, 1.2f, 67.0f);
  const uint32_t c = AddPitched(0.0f, 1.4f, 64.0f);
  const uint32_t d = AddPitched(1.3f, 2.0f, 60.0f);
  AddPitched(2.5f, 3.0f, 60.0f);
  SetsOf({a, b, c, d, 4});
  for (const int32_t passMode : {2, 0}) {
    TranscriptionSettings settings;
    settings.passMode = passMode;
    std::vector<VoiceGroup> groups;
    uint8_t highest = 0;
    uint8_t lowest = 0;
    auto position = collection_.begin();
    CollectSimultaneousGroups(3, collection_, position, settings, groups, highest, lowest);
    if (passMode == 2) {
      EXPECT_EQ(Heads(groups), (std::vector<std::vector<uint32_t>>{{a, b, c}, {c, d}}));
    } else {
      EXPECT_EQ(Heads(groups), (std::vector<std::vector<uint32_t>>{{a, b, c}}));
    }
  }
}

// Two staves offer eight voices, 0 to 7, so nine chord sets at once are one too many. The whole
// cluster is marked unvoiced, not just the surplus member, and the mark reaches the notes
// themselves.
TEST_F(CollectGroupsTest, TooManyAtOnceAreUnvoiced)
{
  TrackAt(0)->noteArrayCount = 2;
  std::vector<uint32_t> notes;
  for (int i = 0; i < 9; ++i) notes.push_back(AddPitched(0.0f, 1.0f, 50.0f + 3.0f * static_cast<float>(i)));
  SetsOf(notes);
  std::vector<VoiceGroup> groups;
  uint8_t highest = 0;
  uint8_t lowest = 0;
  auto position = collection_.begin();
  CollectSimultaneousGroups(1, collection_, position, {}, groups, highest, lowest);
  EXPECT_TRUE(groups.empty());
  for (const uint32_t note : notes) EXPECT_EQ(At(note).voice, kVoiceUnvoiced);
}

}  // namespace
