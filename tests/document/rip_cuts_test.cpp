// RipCuts: the naming rule, creating a RipCut (empty or from the selection),
// the limit and a failed allocation, moving RipCuts, rebuilding the list
// from the tracks and the tag masks.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "../support/allocation_hook.h"
#include "document/interaction_hooks.h"
#include "document/note_list.h"
#include "document/rip_file.h"
#include "document/rip_cuts.h"
#include "rip_list_fixture.h"

namespace {

// Exercises the RipCut functions against the shared Rip list, track store and pane, which the
// fixtures fill and the checks then read back. A loaded Rip is an entry of the list plus a track
// of its own, and each of its RipCuts is a record in that entry plus a further track, so the
// checks look at both sides. The selection tests replace the editing hooks with lambdas that
// answer from one static fake and record the calls they get. The last suite saves and reopens real
// files at chosen heights of the store. Since the state is shared, tests that loop over cases
// empty it, or the part they use, before each case.
class RipCutTest : public RipListTest {
 protected:
  // Entry 0, loaded into a track that is current, with the given RipCuts.
  int32_t MakeLoadedRip(const std::vector<std::string>& ripCuts = {})
  {
    // The index 0 used below is the entry appended here only while the list is empty, so a test
    // that calls this a second time has to call ResetRipList first.
    AppendEntry("Song", (RipsFolder() / "Song.rip").string());
    const int32_t track = LoadIntoNewTrack(0);
    for (const std::string& name : ripCuts) AddLoadedRipCut(0, name);
    ripList().current = 0;
    trackStore().current = track;
    return track;
  }

  // Runs the naming rule on an entry built on the stack, so neither the Rip list nor the track
  // store is involved. The result comes back as UTF-8 to keep a failed comparison readable.
  static std::string Chosen(const std::vector<std::string>& existing, const char16_t* name)
  {
    RipListEntry entry;
    for (const std::string& taken : existing) {
      entry.ripCuts.emplace_back();
      Text16FromUtf8(entry.ripCuts.back().name, kRipNameCapacity, taken);
    }
    Text16 chosen[kRipNameCapacity];
    ChooseRipCutName(entry, name, chosen);
    return Text16ToUtf8(chosen);
  }
};

TEST_F(RipCutTest, NamesFollowTheNumberingRule)
{
  std::vector<std::string> allNumbered;
  // Takes all the numbers from 1 to 255, which leaves the rule no free one. The last case below
  // expects the name to stay at 255 then, although it is already taken.
  for (int n = 1; n <= 255; ++n) allNumbered.push_back("RipCut " + std::to_string(n));
  struct Case {
    std::vector<std::string> existing;
    const char16_t* name;
    std::string expected;
  };
  // A missing or empty name takes the lowest free number: with 1 and 3 taken the answer is 2, not
  // 4. A given name is kept while it is free and otherwise gets a number starting at 2. Names that
  // differ just in case count as the same.
  const std::vector<Case> cases = {
      {{}, nullptr, "RipCut 1"},
      {{}, u"", "RipCut 1"},
      {{"RipCut 1", "RipCut 3"}, nullptr, "RipCut 2"},
      {{"ripcut 1"}, nullptr, "RipCut 2"},
      {{"Chorus"}, u"Verse", "Verse"},
      {{"Verse"}, u"Verse", "Verse 2"},
      {{"verse", "VERSE 2"}, u"Verse", "Verse 3"},
      {allNumbered, nullptr, "RipCut 255"},
  };
  for (const Case& c : cases) EXPECT_EQ(Chosen(c.existing, c.name), c.expected) << c.expected;
}

TEST_F(RipCutTest, NewRipCutIsATrackOfTheRipWithItsTimingAndName)
{
  const int32_t ripTrack = MakeLoadedRip({"RipCut 1"});
  // The reference is read again after NewRipCut, so it relies on the records staying in place
  // while a track is added.
  TrackRecord& rip = trackStore().records[ripTrack];
  rip.timeSignatureNumerator = 3;
  rip.timeSignatureDenominator = 4;
  rip.secondsPerFrame = 0.01;
  rip.frameCount = 500;
  rip.upperBandLimit = 4300.0f;
  rip.waveFormat.sampleRate = 44100;

  // The index -1 stands for the current entry, which MakeLoadedRip has set to 0. With "RipCut 1"
  // already there, the null name has to become "RipCut 2".
  const int32_t track = NewRipCut(-1, nullptr, true);
  ASSERT_GE(track, 0);
  const TrackRecord& cut = trackStore().records[track];
  EXPECT_EQ(cut.ripTrack, rip.ripTrack);
  EXPECT_EQ(cut.timeSignatureNumerator, 3);
  EXPECT_EQ(cut.timeSignatureDenominator, 4);
  EXPECT_EQ(cut.secondsPerFrame, 0.01);
  EXPECT_EQ(cut.frameCount, 500);
  EXPECT_EQ(cut.upperBandLimit, 4300.0f);
  EXPECT_EQ(cut.waveFormat.sampleRate, 44100u);
  EXPECT_EQ(Name(cut.name), "RipCut 2");

  const RipListEntry& entry = ripList().entries[0];
  ASSERT_EQ(entry.RipCutCount(), 2);
  EXPECT_EQ(entry.ripCuts[1].track, track);
  EXPECT_EQ(Name(entry.ripCuts[1].name), "RipCut 2");
  EXPECT_NE(entry.ripCuts[1].key, entry.ripCuts[0].key);
  EXPECT_NE(entry.flags & kRipEntryRipCutsShown, 0);
  // The pane counts the Rip itself as 0, so the second RipCut is selected as 2, and currentRipCut
  // counts the same way. The inserted item is recorded with the zero-based index 1.
  EXPECT_EQ(pane().selected.back(), std::make_pair(0, 2));
  EXPECT_EQ(entry.currentRipCut, 2);
  EXPECT_EQ(pane().insertedItems.back(), std::make_pair(0, 1));
}

TEST_F(RipCutTest, NewRipCutRefusesAnUnloadedEntryQuietlyAndTheLimitWithAMessage)
{
  AppendEntry("Not loaded");
  // Entry 0 exists but has no track, and entry 5 is past the end of the list. Both give -1 without
  // a message.
  EXPECT_EQ(NewRipCut(0, nullptr, false), -1);
  EXPECT_EQ(NewRipCut(5, nullptr, false), -1);
  EXPECT_TRUE(Messages().empty());

  ResetRipList();
  MakeLoadedRip(std::vector<std::string>(kMaxRipCuts, "Cut"));
  // Counted after the list is full, so the later comparison shows that the refused call left no
  // extra track.
  const int32_t tracks = trackStore().count;
  EXPECT_EQ(NewRipCut(0, u"One more", false), -1);
  EXPECT_EQ(Messages(), std::vector<std::u16string>{kRipCutLimitText});
  EXPECT_EQ(trackStore().count, tracks);
  EXPECT_EQ(ripList().entries[0].RipCutCount(), kMaxRipCuts);
}

TEST_F(RipCutTest, AFailedRipCutLeavesNoTrackBehind)
{
  // One case appends the track, the other reuses a free slot below the count.
  for (const bool freeSlot : {false, true}) {
    ResetRipList();
    WVRemoveAllTracks(1, 0);
    MakeLoadedRip({"A", "B"});
    if (freeSlot) {
      // The Rip and its two RipCuts fill slots 0 to 2, so the appended tracks are 3 and 4.
      // Removing 3 leaves a hole that the next new track can take.
      AppendTracks(2);
      WVRemoveTrack(3, 0);
    }
    // Both values are needed. A leftover track that was appended would raise the count, but one
    // left in the hole would keep the count and show just in the first free slot.
    const int32_t tracks = trackStore().count;
    const int32_t slot = FirstFreeTrackSlot();

    // The hook picks the allocation by its size. Two RipCuts growing to three must ask for room
    // for exactly three records; if the list grew by another step, this failure would not be
    // triggered.
    FailNextAllocationOf(3 * sizeof(RipCutEntry));
    EXPECT_EQ(NewRipCut(0, nullptr, false), -1);
    FailNextAllocationOf(0);

    EXPECT_EQ(trackStore().count, tracks) << freeSlot;
    EXPECT_EQ(FirstFreeTrackSlot(), slot) << freeSlot;
    EXPECT_EQ(ripList().entries[0].RipCutCount(), 2);
    EXPECT_EQ(Messages().back(), std::u16string(kRipCutMemoryText));
  }
}

TEST_F(RipCutTest, MovingARipCutKeepsTheCurrentAndRememberedOnesOnTheirRecords)
{
  struct Case {
    int32_t current;  // 1-based, 0 the Rip
    int32_t from;     // -1 the current one
    int32_t to;
    std::vector<std::string> order;
    int32_t expectedCurrent;
  };
  // In the second row B is current at place 2. Moving A from index 0 to index 2 gives B, C, A, D,
  // so B must now be place 1. The order shows the move itself, the number shows that the choice
  // followed its record.
  const std::vector<Case> cases = {
      {1, -1, 3, {"B", "C", "D", "A"}, 4},  // the current one moves and stays current
      {2, 0, 2, {"B", "C", "A", "D"}, 1},   // one moves past the current one
      {2, 3, 0, {"D", "A", "B", "C"}, 3},
      {3, 1, 10, {"A", "C", "D", "B"}, 2},  // the target is clamped
      {2, 1, 1, {"A", "B", "C", "D"}, 2},   // nothing moves
      {0, -1, 2, {"A", "B", "C", "D"}, 0},  // no current RipCut to move
      {0, 0, 3, {"B", "C", "D", "A"}, 0},
  };
  for (const Case& c : cases) {
    ResetRipList();
    WVRemoveAllTracks(1, 0);
    MakeLoadedRip({"A", "B", "C", "D"});
    ripList().entries[0].currentRipCut = static_cast<uint8_t>(c.current);
    // The remembered RipCut is zero-based while currentRipCut is one-based, hence the difference
    // of one; with the Rip current it is -1.
    pane().rememberedRipCut = c.current - 1;
    // The target comes before the source in the argument list, the reverse of the order in Case.
    MoveRipCut(0, c.to, c.from, false);
    EXPECT_EQ(RipCutNames(0), c.order) << c.from << " to " << c.to;
    EXPECT_EQ(ripList().entries[0].currentRipCut, c.expectedCurrent) << c.from << " to " << c.to;
    EXPECT_EQ(pane().rememberedRipCut, c.expectedCurrent - 1) << c.from << " to " << c.to;
  }
}

TEST_F(RipCutTest, SyncTakesTheRipsTracksInTrackOrder)
{
  MakeLoadedRip();
  AppendTracks(1);  // a track of no Rip
  // The names given here must not survive: the list is cleared below and has to take its names
  // from the track records, which are set to Intro and Outro.
  const int32_t first = AddLoadedRipCut(0, "ignored");
  const int32_t second = AddLoadedRipCut(0, "ignored");
  Text16Copy(trackStore().records[first].name, kTrackNameCapacity, u"Intro");
  Text16Copy(trackStore().records[second].name, kTrackNameCapacity, u"Outro");
  ripList().entries[0].ripCuts.clear();

  SyncRipCutsWithTracks(0);
  const RipListEntry& entry = ripList().entries[0];
  ASSERT_EQ(entry.RipCutCount(), 2);
  EXPECT_EQ(entry.ripCuts[0].track, first);
  EXPECT_EQ(entry.ripCuts[1].track, second);
  EXPECT_EQ(RipCutNames(0), (std::vector<std::string>{"Intro", "Outro"}));
  EXPECT_NE(entry.ripCuts[0].key, 0u);

  // The same count only renews the track indices; the records stay.
  const uint32_t key = entry.ripCuts[1].key;
  // A wrong index with the number of records unchanged. The sync must correct the index and keep
  // the record, which the unchanged key proves.
  ripList().entries[0].ripCuts[1].track = 99;
  SyncRipCutsWithTracks(0);
  EXPECT_EQ(entry.ripCuts[1].track, second);
  EXPECT_EQ(entry.ripCuts[1].key, key);
}

TEST_F(RipCutTest, TagMasksOfTheCurrentRipCut)
{
  MakeLoadedRip({"A", "B"});
  // With the Rip itself current there is no RipCut to read, so the mask is 0 and the track -1, and
  // toggling must not mark the entry as modified.
  EXPECT_EQ(CurrentRipCutFlags(), 0u);
  EXPECT_EQ(CurrentRipCutTrack(), -1);
  ToggleCurrentRipCutFlags(0x4);
  EXPECT_EQ(ripList().entries[0].flags & kRipEntryModified, 0);  // no RipCut is current

  ripList().entries[0].currentRipCut = 2;
  ToggleCurrentRipCutFlags(0x5);
  EXPECT_EQ(CurrentRipCutFlags(), 0x5u);
  EXPECT_NE(ripList().entries[0].flags & kRipEntryModified, 0);
  // Toggling flips the given bits: 0 becomes 0x5, then 0x1 takes one bit away and leaves 0x4.
  ToggleCurrentRipCutFlags(0x1);
  EXPECT_EQ(CurrentRipCutFlags(), 0x4u);
  // With false the bits are added, 0x4 and 0x10 giving 0x14. With true, in the next call, the old
  // mask is replaced and 0x2 alone remains.
  SetCurrentRipCutFlags(0x10, false);
  EXPECT_EQ(CurrentRipCutFlags(), 0x14u);
  SetCurrentRipCutFlags(0x2, true);
  EXPECT_EQ(CurrentRipCutFlags(), 0x2u);
  EXPECT_EQ(CurrentRipCutTrack(), ripList().entries[0].ripCuts[1].track);
  // One past the two RipCuts, which must answer -1 and not read beyond the list.
  ripList().entries[0].currentRipCut = 3;
  EXPECT_EQ(CurrentRipCutTrack(), -1);
}

// --- A RipCut from the selection ----------------------------------------------

struct SelectionFake {
  float spanStart = 0.0f;
  float spanEnd = 0.0f;
  float barStart = 0.0f;
  int32_t firstBar = 0;
  int32_t barCount = 0;
  // Replaced on each call, whereas pasted grows, so a second paste would show up in the
  // comparison.
  std::vector<float> copied;  // start and length of CopyNotesInRange
  std::vector<float> pasted;  // positions of InsertNotesFromArray
};

// The hook lambdas capture nothing and reach their state through this function. It outlives a
// test, which is why SetUp resets it.
SelectionFake& selectionFake()
{
  static SelectionFake fake;
  return fake;
}

class RipCutFromSelectionTest : public RipCutTest {
 protected:
  void SetUp() override
  {
    RipCutTest::SetUp();
    selectionFake() = {};
    document::interactionHooks().GetSelectionSpan = [](float& start, float& end, const NoteList*) -> int32_t {
      start = selectionFake().spanStart;
      end = selectionFake().spanEnd;
      return 2;
    };
    document::editingHooks().BarSpanOfNotes = [](float& barStart, float& end, int32_t& firstBar,
                                                  int32_t& barCount, float, const NoteList*) {
      barStart = selectionFake().barStart;
      end = selectionFake().spanEnd;
      firstBar = selectionFake().firstBar;
      barCount = selectionFake().barCount;
    };
    document::editingHooks().CopyNotesInRange = [](const NoteList*, float start, float length) -> bool {
      selectionFake().copied = {start, length};
      return true;
    };
    document::editingHooks().InsertNotesFromArray = [](bool, float position) -> bool {
      selectionFake().pasted.push_back(position);
      return true;
    };
    const int32_t track = MakeLoadedRip();
    TrackRecord& rip = trackStore().records[track];
    // Four bars of one second each, so bar n ends at n + 1 and the expected grids below can be
    // worked out by hand.
    const float ends[] = {1.0f, 2.0f, 3.0f, 4.0f};
    std::copy(std::begin(ends), std::end(ends), rip.barEnds.get());
    rip.barCount = 4;
  }

  void TearDown() override
  {
    // The selection is shared by all tests, so it is emptied here and not left for the next one.
    CopyNoteListInto(NoteSelection(), nullptr, false);
    RipCutTest::TearDown();
  }

  // The selection holds one note (its index is all that matters here).
  static void SelectOneNote()
  {
    NoteList& selection = NoteSelection();
    selection.items.assign(1, 0);
    selection.count = 1;
  }
};

TEST_F(RipCutFromSelectionTest, ATimeRangeWithoutNotesMakesARipCutOfOneBar)
{
  NoteSelection().start = 1.0f;
  NoteSelection().end = 2.0f;
  CreateRipCutFromSelection();
  const RipListEntry& entry = ripList().entries[0];
  ASSERT_EQ(entry.RipCutCount(), 1);
  const TrackRecord& cut = trackStore().records[entry.ripCuts[0].track];
  ASSERT_EQ(cut.barCount, 1);  // one bar of an unset (4/4) signature at 120 BPM
  // Four beats at 120 BPM last 4 x 0.5 = 2 seconds, so the bar is 2.0 long although the selected
  // range covers one second.
  EXPECT_FLOAT_EQ(cut.barEnds[0], 2.0f);
  EXPECT_TRUE(selectionFake().pasted.empty());
  EXPECT_NE(entry.flags & kRipEntryModified, 0);
  EXPECT_EQ(NoteSelection().next, nullptr);  // the temporary list is gone
}

TEST_F(RipCutFromSelectionTest, SelectedNotesBringTheirBars)
{
  struct Case {
    int32_t firstBar;
    int32_t barCount;
    float barStart;
    std::vector<float> expectedBars;  // empty: no RipCut
  };
  // In the first row bars 1 and 2 end at 2.0 and 3.0, and taking off the bar start of 1.0 gives
  // 1.0 and 2.0. In the second, bar -1 is dropped and bars 0 and 1 remain.
  const std::vector<Case> cases = {
      {1, 2, 1.0f, {1.0f, 2.0f}},
      {-1, 3, 0.0f, {1.0f, 2.0f}},  // a bar before the grid is cut off
      {-1, 1, 0.0f, {}},            // nothing of the grid is left
  };
  for (const Case& c : cases) {
    // Empties the list but not the track store, so the new RipCut's track is found through the
    // entry and not by a fixed index.
    ripList().entries[0].ripCuts.clear();
    selectionFake() = {};
    selectionFake().spanStart = 1.5f;
    selectionFake().spanEnd = 2.5f;
    selectionFake().barStart = c.barStart;
    selectionFake().firstBar = c.firstBar;
    selectionFake().barCount = c.barCount;
    SelectOneNote();
    CreateRipCutFromSelection();
    const RipListEntry& entry = ripList().entries[0];
    if (c.expectedBars.empty()) {
      EXPECT_EQ(entry.RipCutCount(), 0);
      continue;
    }
    ASSERT_EQ(entry.RipCutCount(), 1);
    const TrackRecord& cut = trackStore().records[entry.ripCuts[0].track];
    EXPECT_EQ(cut.gridOrigin, 0.0f);
    EXPECT_EQ(std::vector<float>(cut.barEnds.get(), cut.barEnds.get() + cut.barCount), c.expectedBars);
    EXPECT_EQ(selectionFake().copied, (std::vector<float>{1.5f, 1.0f}));
    // The paste position is the note's distance from its bar start: 1.5 - 1.0 = 0.5 in the first
    // row and 1.5 in the second.
    EXPECT_EQ(selectionFake().pasted, std::vector<float>{1.5f - c.barStart});
  }
}

// --- Rips high in the track store ---------------------------------------------

// A Rip at the slot of the case with two RipCuts after it, then another Rip
// with one RipCut: saved and reopened at the same height, the Rip brings
// back its own RipCuts and nothing of the other Rip.
class RipCutSlotTest : public RipListTest, public ::testing::WithParamInterface<int32_t> {};

TEST_P(RipCutSlotTest, ARipAboveSlot254SavesAndReopensWithItsOwnRipCutsOnly)
{
  const int32_t rip = GetParam();
  AppendTracks(rip + 5);
  const std::vector<std::u16string> names = {u"Song", u"Verse", u"Chorus", u"Other", u"Other cut"};
  for (int32_t i = 0; i < 5; ++i) {
    TrackRecord& track = trackStore().records[rip + i];
    Text16CopyView(track.name, kTrackNameCapacity, names[i]);
    track.barEnds[0] = 2.0f;  // a grid of one bar, which reading leaves as it is (an empty one gains a bar)
    track.barCount = 1;
  }
  trackStore().records[rip + 1].ripTrack = rip;
  trackStore().records[rip + 2].ripTrack = rip;
  trackStore().records[rip + 4].ripTrack = rip + 3;
  const PathText path(RipsFolder() / "Song.rip");
  ASSERT_TRUE(SaveRipFile(path, true, false, false, rip, false));

  // Goes from the top down so that the store shrinks back to the height of the Rip and the file
  // opens at the same slot.
  for (int32_t t = rip + 4; t >= rip; --t) WVRemoveTrack(static_cast<uint32_t>(t), 1);
  ASSERT_EQ(OpenRipFile(path, false, true, false, false, -1, -1, false), rip);
  // Three tracks came back, not five: the other Rip and its RipCut were not written.
  ASSERT_EQ(trackStore().count, rip + 3);
  for (int32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(std::u16string(trackStore().records[rip + i].name), names[i]);
    EXPECT_EQ(trackStore().records[rip + i].ripTrack, rip) << "track " << rip + i;
  }

  // Saved again from there, it is the same file.
  const PathText again(RipsFolder() / "Again.rip");
  ASSERT_TRUE(SaveRipFile(again, true, false, false, rip, false));
  EXPECT_EQ(ReadFileBytes(RipsFolder() / "Again.rip"), ReadFileBytes(RipsFolder() / "Song.rip"));
}

// These slots lie around the limit of a byte: 255 is the largest value it holds, 256 the first
// beyond it, and 300 would wrap to 44 and point at a foreign track.
INSTANTIATE_TEST_SUITE_P(Slots, RipCutSlotTest, ::testing::Values(254, 255, 256, 300));

}  // namespace
