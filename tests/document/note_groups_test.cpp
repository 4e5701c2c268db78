/*
 * Checks the tree of note groups kept per track: a linked list of records, each with an id, a
 * parent id and items that are note indices or, with kNestedGroupItem set, ids of nested groups. A
 * link is stored on both sides, as is membership, since a note also carries its group id, and the
 * tests compare these after every kind of edit. They cover grouping and ungrouping, renumbering
 * when notes move, selection through the top group, copying between tracks, and damaged structures
 * that must be detected or repaired. Deletion of emptied groups can be held back between a begin
 * and an end call.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include "../support/note_track_fixture.h"

namespace {

class NoteGroupsTest : public NoteTrackTest {
 protected:
  // Appends count notes one second apart to the track.
  static void AddNotes(int32_t track, int32_t count)
  {
    // Note i runs from second i to i + 1, so expected times can be read off the index.
    for (int32_t i = 0; i < count; ++i) AddNote(track, static_cast<float>(i), static_cast<float>(i) + 1.0f);
  }

  // Lists the ids in the order of the linked list, so comparisons also fix where new groups are
  // inserted.
  static std::vector<int32_t> GroupIds(int32_t track)
  {
    std::vector<int32_t> ids;
    for (const NoteGroupRecord* g = TrackAt(track)->noteGroups.get(); g != nullptr; g = g->next.get()) {
      ids.push_back(g->id);
    }
    return ids;
  }

  // The result of FindGroup is dereferenced at once, so the id must exist; checks for a missing
  // group call FindGroup themselves.
  static const NoteGroupRecord& Group(int32_t track, int32_t id) { return *FindGroup(*TrackAt(track), id); }

  static NoteList& ListOf(const std::vector<uint32_t>& notes)
  {
    NoteList* list = AppendNewNoteList(0, 0, 0);
    // EXPECT is used because ASSERT returns without a value and can't stand in a function that
    // returns a reference.
    for (const uint32_t n : notes) EXPECT_TRUE(NoteListAddNote(*list, 0, n, false, nullptr));
    return *list;
  }
};

// Note 5 already has a group, so its top group 2 becomes an item of the new group, while the
// ungrouped note 3 goes in directly. The new group takes the lowest free id, 1, but is placed at
// the end of the list.
TEST_F(NoteGroupsTest, GroupingNestsTheTopGroupsOfGroupedNotes)
{
  AddNotes(0, 6);
  MakeGroup(0, 2, {5});
  EXPECT_EQ(WVNewGroupId(nullptr, 0, 0), 1);

  ASSERT_TRUE(WVGroupNotes(ListOf({3, 5})));
  EXPECT_EQ(GroupIds(0), (std::vector<int32_t>{2, 1}));
  EXPECT_EQ(Group(0, 1).items, (std::vector<uint32_t>{3, 2 | kNestedGroupItem}));
  EXPECT_EQ(Group(0, 1).parent, 0);
  EXPECT_EQ(Group(0, 2).parent, 1);
  EXPECT_EQ(Note(0, 3).groupId, 1);
  EXPECT_EQ(Note(0, 5).groupId, 2) << "a grouped note stays in its own group";
  EXPECT_EQ(TopGroupOf(*TrackAt(0), 2), 1);
  EXPECT_TRUE(NoteGroupsAreConsistent(*TrackAt(0), 6));
}

// Both notes already share top group 4, so there is nothing to join. The list must stay unchanged
// after either refusal.
TEST_F(NoteGroupsTest, GroupingNotesOfOneGroupDoesNothing)
{
  AddNotes(0, 3);
  MakeGroup(0, 4, {0, 1});
  EXPECT_FALSE(WVGroupNotes(ListOf({0, 1})));
  EXPECT_FALSE(WVGroupNotes(ListOf({2}))) << "fewer than two notes";
  EXPECT_EQ(GroupIds(0), std::vector<int32_t>{4});
}

TEST_F(NoteGroupsTest, UngroupingDeletesOnlyTheTopGroup)
{
  AddNotes(0, 4);
  MakeGroup(0, 1, {0, 1}, 2);
  // Group 2 is the top group here, although note 0 belongs directly to group 1. Ungrouping removes
  // one level, from the top, so note 0 keeps its group and note 2 loses its own.
  MakeGroup(0, 2, {2, 1 | kNestedGroupItem});
  WVUngroupNotes(ListOf({0}));
  EXPECT_EQ(GroupIds(0), std::vector<int32_t>{1});
  EXPECT_EQ(Group(0, 1).parent, 0) << "the nested group becomes a top group";
  EXPECT_EQ(Note(0, 2).groupId, 0);
  EXPECT_EQ(Note(0, 0).groupId, 1);
}

TEST_F(NoteGroupsTest, NewIdsSkipTheTrackAndTheMap)
{
  AddNotes(0, 3);
  MakeGroup(0, 1, {0});
  MakeGroup(0, 2, {1});
  MakeGroup(0, 4, {2});
  EXPECT_EQ(WVNewGroupId(nullptr, 0, 0), 3);
  // The second value of an entry is an id already promised to a copied group. With 1, 2 and 4 used
  // in the track and 3 and 5 promised in the map, 6 is the first free one.
  const GroupMapEntry map[] = {{7, 3, 0, 1}, {8, 5, 0, 1}};
  EXPECT_EQ(WVNewGroupId(map, 2, 0), 6);
  // Track 9 doesn't exist, which gives -1 and not a usable id.
  EXPECT_EQ(WVNewGroupId(nullptr, 0, 9), -1);
}

TEST_F(NoteGroupsTest, RemovingNotesRenumbersAndDropsEmptyGroups)
{
  AddNotes(0, 14);
  MakeGroup(0, 1, {9, 10, 12}, 3);
  MakeGroup(0, 2, {11}, 3);
  MakeGroup(0, 3, {1 | kNestedGroupItem, 2 | kNestedGroupItem, 13});

  WVBeginGroupUpdate(0);
  // A negative count removes the notes just before the index: here 10 and 11, so 12 becomes 10 and
  // 13 becomes 11. Group 1 therefore still shows {9, 10}, but its second item is the former note
  // 12.
  RenumberGroupNotes(0, 12, -2);
  EXPECT_EQ(Group(0, 1).items, (std::vector<uint32_t>{9, 10}));
  EXPECT_TRUE(Group(0, 2).items.empty()) << "kept while a batch runs";
  EXPECT_EQ(Group(0, 3).items, (std::vector<uint32_t>{1 | kNestedGroupItem, 2 | kNestedGroupItem, 11}));
  // The end of the batch deletes group 2 and also takes its reference out of group 3, as a
  // reference to a missing group would break the structure.
  WVEndGroupUpdate(0);
  EXPECT_EQ(GroupIds(0), (std::vector<int32_t>{1, 3}));
  EXPECT_EQ(Group(0, 3).items, (std::vector<uint32_t>{1 | kNestedGroupItem, 11})) << "its reference went too";

  RenumberGroupNotes(0, 0, 3);
  EXPECT_EQ(Group(0, 1).items, (std::vector<uint32_t>{12, 13}));
  EXPECT_EQ(Group(0, 3).items, (std::vector<uint32_t>{1 | kNestedGroupItem, 14}));
  // Removes notes 12 and 13, which are all that group 1 holds. Note 14 becomes 12.
  RenumberGroupNotes(0, 14, -2);
  EXPECT_EQ(GroupIds(0), std::vector<int32_t>{3}) << "an emptied nested group goes at once outside a batch";
  EXPECT_EQ(Group(0, 3).items, std::vector<uint32_t>{12});
  // The removed range would begin at -4. Note 12 still moves down by the full count, to 7.
  RenumberGroupNotes(0, 1, -5);
  EXPECT_EQ(Group(0, 3).items, std::vector<uint32_t>{7}) << "a removal reaching below index 0";
}

TEST_F(NoteGroupsTest, RemappingAndSwappingRenumberWithoutCollisions)
{
  AddNotes(0, 4);
  MakeGroup(0, 1, {0, 1});
  MakeGroup(0, 2, {2, 3});
  // Rotate notes 0 -> 1 -> 2 -> 3 -> 0.
  const uint32_t rotation[] = {1, 2, 3, 0};
  // The array gives the new index for each old one. Each item must be looked up once by its old
  // value: following the result again would send 0 on from 1 to 2.
  RemapGroupNotes(0, rotation, 4);
  EXPECT_EQ(Group(0, 1).items, (std::vector<uint32_t>{1, 2}));
  EXPECT_EQ(Group(0, 2).items, (std::vector<uint32_t>{3, 0}));
  SwapNoteInGroups(0, 0, 1);
  EXPECT_EQ(Group(0, 1).items, (std::vector<uint32_t>{0, 2}));
  EXPECT_EQ(Group(0, 2).items, (std::vector<uint32_t>{3, 1}));
  // Removed notes leave their groups; a group left empty goes.
  const uint32_t removal[] = {0, kRemovedNote, 1};
  // The map covers three notes, so group 2, holding {3, 1}, loses note 1 as removed and note 3 as
  // lying past the map. Nothing remains and the group goes.
  RemapGroupNotes(0, removal, 3);
  EXPECT_EQ(Group(0, 1).items, (std::vector<uint32_t>{0, 1}));
  EXPECT_EQ(FindGroup(*TrackAt(0), 2), nullptr);
}

TEST_F(NoteGroupsTest, SelectingANoteSelectsItsWholeTopGroup)
{
  AddInstrument(0, 5, 0x10);  // locked by "All Others"
  AddNotes(0, 5);
  // Note 4 gets instrument 5 as its candidate, the instrument flagged above, so it can be in the
  // group and still be left out of the selection.
  Note(0, 4).analysis = std::make_unique<HarmonicRecord>();
  Note(0, 4).analysis->candidates[0].instrument = 5;
  Note(0, 4).analysisCount = 1;
  MakeGroup(0, 1, {0, 4}, 2);
  MakeGroup(0, 2, {1, 1 | kNestedGroupItem});
  MakeGroup(0, 3, {3});

  float start = -1.0f;
  float end = -1.0f;
  SelectGroupOf(0, &start, &end, -1);
  std::vector<uint32_t> selected = Items(NoteSelection());
  std::sort(selected.begin(), selected.end());
  EXPECT_EQ(selected, (std::vector<uint32_t>{0, 1})) << "the flagged note stays out";
  EXPECT_EQ(start, 0.0f);
  // The time range covers the selected notes only: note 1 ends at 2 s, while the skipped note 4
  // would have stretched it to 5 s.
  EXPECT_EQ(end, 2.0f);

  SelectGroupOf(2, nullptr, nullptr, -1);
  // The call adds to the selection and doesn't replace it, so note 2 joins the two notes selected
  // before.
  EXPECT_EQ(NoteSelection().count, 3) << "an ungrouped note alone";
  Note(0, 2).groupId = 9;
  SelectGroupOf(2, nullptr, nullptr, -1);
  EXPECT_EQ(Note(0, 2).groupId, 0) << "a group id that finds no group is reset";

  EXPECT_TRUE(NotesShareGroup(0, 1, -1));
  EXPECT_TRUE(NotesShareGroup(1, 0, -1)) << "0 lies inside 1's top group";
  EXPECT_FALSE(NotesShareGroup(0, 3, -1));
  EXPECT_FALSE(NotesShareGroup(0, 2, -1)) << "an ungrouped note";
  DeselectGroupOf(1, -1);
  EXPECT_EQ(Items(NoteSelection()), std::vector<uint32_t>{2});
}

TEST_F(NoteGroupsTest, EmptiedGroupsWaitForTheEndOfABatch)
{
  AddNotes(0, 2);
  MakeGroup(0, 1, {0}, 2);
  MakeGroup(0, 2, {1 | kNestedGroupItem}, 3);
  MakeGroup(0, 3, {2 | kNestedGroupItem});
  EXPECT_TRUE(AddToGroup(1, 1, 0));
  EXPECT_FALSE(AddToGroup(8, 1, 0));
  EXPECT_EQ(Group(0, 1).items, (std::vector<uint32_t>{0, 1}));

  WVBeginGroupUpdate(0);
  // Only the link from group 2 to group 1 is cut. Group 2 is then empty, deleting it empties group
  // 3, and so the end of the batch has to repeat the deletion up the chain. Group 1 still holds
  // notes and stays.
  RemoveGroupReference(0, 1);
  EXPECT_EQ(GroupIds(0), (std::vector<int32_t>{1, 2, 3}));
  DeleteEmptyGroups(0);
  EXPECT_EQ(GroupIds(0), (std::vector<int32_t>{1, 2, 3})) << "nothing goes during a batch";
  WVEndGroupUpdate(0);
  EXPECT_EQ(GroupIds(0), std::vector<int32_t>{1}) << "the chain of emptied parents went";
  EXPECT_FALSE(IsGroupUpdateActive());
}

// Groups 1 and 2 are each other's parent and group 3 is its own. Walking upwards finds no top
// group and gives 0, and selecting then falls back to the single note.
TEST_F(NoteGroupsTest, ParentCyclesAreRefusedAndNeverFollowedForEver)
{
  AddNotes(0, 3);
  MakeGroup(0, 1, {0, 2 | kNestedGroupItem}, 2);
  MakeGroup(0, 2, {1, 1 | kNestedGroupItem}, 1);
  MakeGroup(0, 3, {2}, 3);
  const TrackRecord& track = *TrackAt(0);
  EXPECT_EQ(TopGroupOf(track, 1), 0);
  EXPECT_EQ(TopGroupOf(track, 3), 0) << "a group that is its own parent";
  EXPECT_FALSE(NoteGroupsAreConsistent(track, 3));
  std::vector<uint32_t> notes = GroupNotes(track, 1);
  std::sort(notes.begin(), notes.end());
  EXPECT_EQ(notes, (std::vector<uint32_t>{0, 1})) << "each nested group is visited once";

  SelectGroupOf(0, nullptr, nullptr, 0);
  EXPECT_EQ(Items(NoteSelection()), std::vector<uint32_t>{0});
  EXPECT_FALSE(NotesShareGroup(0, 1, 0));
}

// Group 1 gets the listed items and no parent; group 2 always holds note 1, with the given id and
// parent. Each broken row departs from the rules in the way its name says.
struct ConsistencyCase {
  const char* name;
  int32_t parentOfTwo;
  std::vector<uint32_t> itemsOfOne;
  int32_t idOfTwo;
  bool consistent;
};

TEST_F(NoteGroupsTest, ConsistencyCheckFindsBrokenStructures)
{
  const std::vector<ConsistencyCase> cases = {
      {"sound", 1, {0, 2 | kNestedGroupItem}, 2, true},
      {"nested without parent", 0, {0, 2 | kNestedGroupItem}, 2, false},
      {"parent without nesting", 1, {0}, 2, false},
      {"missing nested group", 0, {0, 7 | kNestedGroupItem}, 2, false},
      {"note beyond the track", 0, {9}, 2, false},
      {"duplicate id", 0, {0}, 1, false},
      {"id 0", 0, {0}, 0, false},
  };
  AddNotes(0, 2);
  for (const ConsistencyCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The rows share one track, so the groups of the row before have to go first.
    WVFreeNoteGroups(*TrackAt(0));
    MakeGroup(0, 1, c.itemsOfOne);
    MakeGroup(0, c.idOfTwo, {1}, c.parentOfTwo);
    EXPECT_EQ(NoteGroupsAreConsistent(*TrackAt(0), 2), c.consistent);
  }
}

struct RepairCase {
  const char* name;
  std::vector<std::tuple<int32_t, std::vector<uint32_t>, int32_t>> groups;  // id, items, parent
  std::string repaired;  // each group as id{items}^parent, nested items as gN
  bool changed;
};

// The groups of track 0 written out for comparing.
std::string Describe(const TrackRecord& track)
{
  // Writes group 1 with note 0 and nested group 2 as "1{0,g2}^0", with groups parted by spaces in
  // list order. An empty group still shows as {}, so the table can tell it from a deleted one.
  std::string text;
  for (const NoteGroupRecord* g = track.noteGroups.get(); g != nullptr; g = g->next.get()) {
    text += (text.empty() ? "" : " ") + std::to_string(g->id) + "{";
    for (size_t i = 0; i < g->items.size(); ++i) {
      const uint32_t item = g->items[i];
      text += (i == 0 ? "" : ",") + ((item & kNestedGroupItem) != 0 ? "g" + std::to_string(item & ~kNestedGroupItem)
                                                                     : std::to_string(item));
    }
    text += "}^" + std::to_string(g->parent);
  }
  return text;
}

TEST_F(NoteGroupsTest, RepairTakesAwayOnlyWhatBreaksTheStructure)
{
  constexpr uint32_t g = kNestedGroupItem;
  // Where both sides of a link disagree, the child's parent decides: group 2 names 3, so group 1
  // loses its reference and stays as an empty group. In the circle, group 1 becomes the top group
  // and the link back from group 2 is cut. Of two groups with the same id the first one is kept.
  const std::vector<RepairCase> cases = {
      {"sound", {{1, {0, 2 | g}, 0}, {2, {1}, 1}}, "1{0,g2}^0 2{1}^1", false},
      {"missing parent", {{1, {0}, 0}, {2, {1}, 9}}, "1{0}^0 2{1}^0", true},
      {"missing nested group", {{1, {0, 7 | g}, 0}}, "1{0}^0", true},
      {"nested in a group it does not name", {{1, {2 | g}, 0}, {3, {2 | g}, 0}, {2, {1}, 3}}, "1{}^0 3{g2}^0 2{1}^3",
       true},
      {"nested twice", {{1, {2 | g, 2 | g}, 0}, {2, {1}, 1}}, "1{g2}^0 2{1}^1", true},
      {"circle", {{1, {2 | g}, 2}, {2, {1 | g}, 1}, {3, {0}, 0}}, "1{g2}^0 2{}^1 3{0}^0", true},
      {"own parent", {{3, {2}, 3}}, "3{2}^0", true},
      {"repeated id", {{1, {0}, 0}, {1, {1}, 0}}, "1{0}^0", true},
      {"id 0", {{0, {2}, 0}, {4, {3}, 0}}, "4{3}^0", true},
      {"note past the notes", {{1, {0, 9}, 0}}, "1{0}^0", true},
  };
  AddNotes(0, 4);
  for (const RepairCase& c : cases) {
    SCOPED_TRACE(c.name);
    WVFreeNoteGroups(*TrackAt(0));
    for (const auto& [id, items, parent] : c.groups) MakeGroup(0, id, items, parent);
    EXPECT_EQ(RepairNoteGroups(*TrackAt(0), 4), c.changed);
    EXPECT_EQ(Describe(*TrackAt(0)), c.repaired);
    // The repaired groups must also pass the check itself, which accepts groups without items.
    EXPECT_TRUE(NoteGroupsAreConsistent(*TrackAt(0), 4));
  }
}

TEST_F(NoteGroupsTest, CopiedNotesRebuildTheirGroupsInTheDestination)
{
  // Source track 1: group 1 {0, 1} nested in group 2 {2, group 1}.
  AddNotes(1, 3);
  MakeGroup(1, 1, {0, 1}, 2);
  MakeGroup(1, 2, {2, 1 | kNestedGroupItem});
  // Destination track 0 already uses ids 1 and 2.
  AddNotes(0, 2);
  MakeGroup(0, 1, {0});
  MakeGroup(0, 2, {1});

  const NoteArray& source = TrackAt(1)->noteArrays[0];
  // The arguments end with the source track 1 and the destination track 0. Only the plan is made
  // here: ids 3 and 4 are chosen, but the groups come into being when the notes are placed.
  const GroupMap map = MapGroupsOfNotes(source.notes.get(), 3, 1, 0);
  ASSERT_EQ(map.size(), 2u);
  EXPECT_EQ(map[0].sourceId, 1);
  EXPECT_EQ(map[0].newId, 3) << "ids free in the destination";
  EXPECT_EQ(map[0].newParent, 4);
  EXPECT_EQ(map[0].memberCount, 2);
  EXPECT_EQ(map[1].sourceId, 2);
  EXPECT_EQ(map[1].newId, 4);
  EXPECT_EQ(map[1].memberCount, 2) << "one nested group and one note";

  for (uint32_t i = 0; i < 3; ++i) {
    const uint32_t copy = AddNote(0, 10.0f + static_cast<float>(i), 11.0f + static_cast<float>(i));
    // The copy must carry the group id of its source when it is placed, since that is the key
    // looked up in the map; placing it then replaces 1 by 3.
    Note(0, copy).groupId = source.notes[i].groupId;
    PlaceNoteInGroupCopy(copy, map, 0);
  }
  EXPECT_EQ(GroupIds(0), (std::vector<int32_t>{1, 2, 3, 4}));
  EXPECT_EQ(Group(0, 3).items, (std::vector<uint32_t>{2, 3}));
  EXPECT_EQ(Group(0, 3).parent, 4);
  // The nested group is in front because the first copied note created group 3 and linked it to
  // its parent before note 4 was placed.
  EXPECT_EQ(Group(0, 4).items, (std::vector<uint32_t>{3 | kNestedGroupItem, 4}));
  EXPECT_EQ(Group(0, 1).items, std::vector<uint32_t>{0}) << "the destination's own groups are untouched";
  EXPECT_EQ(Note(0, 2).groupId, 3);
  EXPECT_TRUE(NoteGroupsAreConsistent(*TrackAt(0), 5));
}

TEST_F(NoteGroupsTest, CopyingMoreNotesThanMappedStaysInBounds)
{
  AddNotes(0, 2);
  MakeGroup(0, 1, {0, 1});
  // Only note 0 is in the list, so the map counts one member for group 1, although 40 copies
  // follow. The count must not limit how many notes the new group takes.
  const GroupMap map = MapGroupsOfList(ListOf({0}), 0);  // sized for one member
  ASSERT_EQ(map.size(), 1u);
  EXPECT_EQ(map[0].newId, 2);
  for (int32_t i = 0; i < 40; ++i) {
    const uint32_t copy = AddNote(0, 5.0f, 6.0f);
    Note(0, copy).groupId = 1;
    PlaceNoteInGroupCopy(copy, map, 0);
  }
  EXPECT_EQ(Group(0, 2).items.size(), 40u);
  // The copies start at index 2 after the two first notes, so the last one is 2 + 39 = 41.
  EXPECT_EQ(Group(0, 2).items.back(), 41u);
  EXPECT_TRUE(NoteGroupsAreConsistent(*TrackAt(0), 42));

  const uint32_t stranger = AddNote(0, 7.0f, 8.0f);
  Note(0, stranger).groupId = 9;
  PlaceNoteInGroupCopy(stranger, map, 0);
  EXPECT_EQ(Note(0, stranger).groupId, 9) << "a group not in the map is kept";
}

}  // namespace
