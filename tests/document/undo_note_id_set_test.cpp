// NoteIdSet: which notes a step is given, each once, within the capacity,
// only of tracks that hold a Rip or RipCut, and with the overlapping notes
// of a list when asked.
#include <gtest/gtest.h>

#include <ostream>
#include <utility>
#include <vector>

#include "document/note_id_set.h"
#include "undo_fixture.h"

namespace {

std::vector<std::pair<int32_t, uint32_t>> Pairs(const NoteIdSet& set)
{
  std::vector<std::pair<int32_t, uint32_t>> pairs;
  for (const NoteIdEntry& entry : set.Entries()) pairs.emplace_back(entry.note, entry.key);
  return pairs;
}

}  // namespace

using UndoNoteIdSetTest = UndoTest;

TEST_F(UndoNoteIdSetTest, PairsAreHeldOnceWithinTheCapacityAndOnlyForKeyedTracks)
{
  const uint32_t key = Key(track_);
  NoteIdSet set = InitNoteIdSet(track_);
  EXPECT_EQ(set.Capacity(), 5);
  NoteIdSetAdd(set, track_, 3);
  NoteIdSetAdd(set, -1, 3);
  NoteIdSetAdd(set, track_, 5);   // beyond the notes
  NoteIdSetAdd(set, track_, -1);
  const int32_t loose = WVAddTrack(static_cast<uint32_t>(trackStore().count), 1, 0, 1, 0, 0);
  FillTrack(loose);
  NoteIdSetAdd(set, loose, 0);    // a track without a Rip key
  NoteIdSetAddRun(set, track_, -4, 1);
  EXPECT_EQ(Pairs(set), (std::vector<std::pair<int32_t, uint32_t>>{{3, key}, {0, key}, {1, key}}));

  NoteIdSet small = InitNoteIdSet(track_, 2);
  NoteIdSetAddTrack(small, track_);
  EXPECT_EQ(Pairs(small), (std::vector<std::pair<int32_t, uint32_t>>{{0, key}, {1, key}}));
  EXPECT_EQ(NoteIdSetFromTrack(track_).Count(), 5);
  EXPECT_EQ(Pairs(NoteIdSetFromRange(track_, 3, 99)), (std::vector<std::pair<int32_t, uint32_t>>{{3, key}, {4, key}}));
}

TEST_F(UndoNoteIdSetTest, ListsOfOtherTracksGoUnderTheirOwnKey)
{
  const int32_t cut = AddLoadedRipCut(0, "Verse");
  FillTrack(cut);
  NoteList* list = AppendNewNoteList(static_cast<int16_t>(cut), 0, 0);
  list->items[0] = 4;
  list->count = 1;
  EXPECT_EQ(Pairs(NoteIdSetFromList(false, list)), (std::vector<std::pair<int32_t, uint32_t>>{{4, Key(cut)}}));
}

// The selection holds note 2 (0.5 .. 1.0 s); its neighbours 1 and 3 overlap
// it, notes 0 (ends at 0.5 s) and 4 (starts at 1.0 s) do not.
struct OverlapCase {
  bool withOverlaps;
  int32_t percussionNote;  // -1 none
  std::vector<int32_t> expected;
};

void PrintTo(const OverlapCase& overlap, std::ostream* out)
{
  *out << (overlap.withOverlaps ? "with overlaps" : "without overlaps") << ", percussion " << overlap.percussionNote;
}

class UndoOverlapTest : public UndoTest, public ::testing::WithParamInterface<OverlapCase> {};

TEST_P(UndoOverlapTest, OverlappingNotesJoinUnlessEitherIsPercussion)
{
  if (GetParam().percussionNote >= 0) {
    Notes(track_).notes[GetParam().percussionNote].analysis->flags |= kHarmonicPercussion;
  }
  NoteSelection().items[0] = 2;
  NoteSelection().count = 1;
  const NoteIdSet set = NoteIdSetFromList(GetParam().withOverlaps, nullptr);
  std::vector<int32_t> notes;
  for (const NoteIdEntry& entry : set.Entries()) notes.push_back(entry.note);
  EXPECT_EQ(notes, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, UndoOverlapTest,
                         ::testing::Values(OverlapCase{false, -1, {2}}, OverlapCase{true, -1, {2, 1, 3}},
                                           OverlapCase{true, 3, {2, 1}}, OverlapCase{true, 2, {2}}));
