/*
 * Exercises the keyed note lists: how they are made, filled, grown, remapped, copied, saved, tied
 * to a Rip and played. Notes go into a track's store first, and lists then refer to them by index,
 * so a test adds its notes before it builds a list. Lists are chained behind the selection and are
 * found again by key, and a list pointer holds until that list is deleted. Tests therefore copy a
 * key before a deletion and look it up afterwards. The final test leaves the fixture behind and
 * runs its threads in a process of its own.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <thread>
#include <vector>

#include "../support/note_track_fixture.h"

namespace {

using NoteListTest = NoteTrackTest;

TEST_F(NoteListTest, SelectionIsKeyZeroAndCannotBeDeleted)
{
  EXPECT_EQ(NoteSelection().key, 0u);
  EXPECT_EQ(NoteSelection().keep, 1);
  EXPECT_EQ(NoteSelection().Capacity(), kNoteListStep);
  EXPECT_FALSE(DeleteNoteList(0));
  EXPECT_EQ(FindNoteList(0), &NoteSelection());
  EXPECT_EQ(FindNoteList(-1), nullptr);
}

TEST_F(NoteListTest, KeysComeFromTheCounterNotFromFreedSlots)
{
  const NoteList* a = AppendNewNoteList(0, 0, 0);
  const NoteList* b = AppendNewNoteList(0, 0, 0);
  const NoteList* c = AppendNewNoteList(0, 0, 0);
  ASSERT_TRUE(a && b && c);
  EXPECT_EQ(b->key, a->key + 1);
  EXPECT_EQ(c->key, b->key + 1);
  // The key is copied first because b points to a deleted list after the next line.
  const uint32_t deleted = b->key;
  EXPECT_TRUE(DeleteNoteList(static_cast<int32_t>(deleted)));
  EXPECT_FALSE(DeleteNoteList(static_cast<int32_t>(deleted))) << "a key that finds no list";
  const NoteList* d = AppendNewNoteList(0, 0, 0);
  EXPECT_EQ(d->key, c->key + 1) << "the freed key is not reused";
  // Adding and deleting other lists did not move a: the pointer taken at the start is still the
  // one the lookup finds.
  EXPECT_EQ(FindNoteList(static_cast<int32_t>(a->key)), a);
  EXPECT_EQ(d->Capacity(), kNoteListStep) << "capacity 0 means 1024";
  EXPECT_EQ(d->start, -1.0f);
}

TEST_F(NoteListTest, AddNoteRefusesWhatIsNotEditable)
{
  // Both 0x4 and 0x2 lie within the mask 0x1e, so notes of instruments 5 and 6 are refused. 0x20 &
  // 0x1e is 0, so instrument 7 stays editable.
  AddInstrument(0, 5, 0x4);  // locked
  AddInstrument(0, 6, 0x2);  // muted
  AddInstrument(0, 7, 0x20);  // a state bit outside 0x1e
  const uint32_t plain = AddNote(0, 1.0f, 2.0f);
  const uint32_t locked = AddNote(0, 1.0f, 2.0f, 5);
  const uint32_t muted = AddNote(0, 1.0f, 2.0f, 6);
  const uint32_t other = AddNote(0, 1.0f, 2.0f, 7);
  const uint32_t noEntry = AddNote(0, 1.0f, 2.0f, 9);
  // Track 1 gets a note 0 of its own, so the refusal for track 1 below is due to the list's track
  // and not to a missing note.
  AddNote(1, 0.0f, 1.0f);

  NoteList* list = AppendNewNoteList(0, 0, 0);
  EXPECT_FALSE(NoteListAddNote(*list, 0, locked, false, nullptr));
  EXPECT_FALSE(NoteListAddNote(*list, 0, muted, false, nullptr));
  EXPECT_FALSE(NoteListAddNote(*list, 0, 99, false, nullptr)) << "no such note";
  EXPECT_FALSE(NoteListAddNote(*list, 1, 0, false, nullptr)) << "not the list's track";
  EXPECT_FALSE(NoteListAddNote(*list, 7, 0, false, nullptr)) << "outside the store";
  EXPECT_TRUE(NoteListAddNote(*list, 0, plain, false, nullptr));
  EXPECT_FALSE(NoteListAddNote(*list, 0, plain, false, nullptr)) << "already in the list";
  EXPECT_TRUE(NoteListAddNote(*list, 0, other, false, nullptr));
  EXPECT_TRUE(NoteListAddNote(*list, 0, noEntry, false, nullptr)) << "an unknown instrument falls back to entry 0";
  EXPECT_EQ(Items(*list), (std::vector<uint32_t>{plain, other, noEntry}));
  // The note was created with instrument 9, for which no entry was added, and by now its first
  // candidate reads kNoInstrument.
  EXPECT_EQ(Note(0, noEntry).analysis->candidates[0].instrument, kNoInstrument);

  // The time range applies the same editability rule as adding notes one by one, so both ways end
  // with the same three notes.
  const int32_t key = NoteListFromTimeRange(0, false, 0.0f, 3.0f);
  EXPECT_EQ(Items(*FindNoteList(key)), (std::vector<uint32_t>{plain, other, noEntry}))
      << "locked and muted notes are not taken";
}

TEST_F(NoteListTest, AddNoteWidensTheRangeWithinTheClampAndKeepsOrder)
{
  // The notes are stored as late, early, wide, so their indices 0, 1, 2 run against their start
  // times. This lets the test tell index order from time order.
  const uint32_t late = AddNote(0, 5.0f, 6.0f);
  const uint32_t early = AddNote(0, 1.0f, 2.0f);
  const uint32_t wide = AddNote(0, 0.5f, 9.0f);
  NoteList* clamp = AppendNewNoteList(0, 0, 0);
  clamp->start = 0.8f;
  clamp->end = 7.0f;

  NoteList* list = AppendNewNoteList(0, 0, 0);
  ASSERT_TRUE(NoteListAddNote(*list, 0, early, true, nullptr));
  EXPECT_EQ(list->start, 1.0f);
  EXPECT_EQ(list->end, 2.0f) << "the first member sets the range";
  ASSERT_TRUE(NoteListAddNote(*list, 0, late, true, nullptr));
  // The note spans 0.5 to 9.0 but may widen the range only as far as the clamp list's 0.8 to 7.0,
  // so the list ends up with exactly those bounds.
  ASSERT_TRUE(NoteListAddNote(*list, 0, wide, true, clamp));
  EXPECT_EQ(list->start, 0.8f);
  EXPECT_EQ(list->end, 7.0f);
  EXPECT_EQ(Items(*list), (std::vector<uint32_t>{late, early, wide}));

  NoteList* sorted = AppendNewNoteList(0, 0, 0);
  // The fourth argument asks for index order: adding 2, 0, 1 still gives 0, 1, 2.
  for (const uint32_t note : {wide, late, early}) ASSERT_TRUE(NoteListAddNote(*sorted, 0, note, true, nullptr));
  EXPECT_EQ(Items(*sorted), (std::vector<uint32_t>{late, early, wide}));

  // The result holds positions within the list, not note indices, and the list itself is not the
  // thing returned. The starts are 5.0, 1.0 and 0.5, so the earliest is at position 2, then 1,
  // then 0.
  std::vector<uint32_t> positions = SortNoteListByStart(*list);
  EXPECT_EQ(positions, (std::vector<uint32_t>{2, 1, 0}));
}

TEST_F(NoteListTest, ListsGrowInStepsOf1024)
{
  for (int32_t i = 0; i < 1026; ++i) AddNote(0, static_cast<float>(i), static_cast<float>(i) + 0.5f);
  // Starting with a capacity of 1 makes the growth visible early: the second note raises it to 1 +
  // 1024 = 1025, and the 1026th note to 2049.
  NoteList* list = AppendNewNoteList(0, 1, 0);
  ASSERT_TRUE(NoteListAddNote(*list, 0, 0, false, nullptr));
  ASSERT_TRUE(NoteListAddNote(*list, 0, 1, false, nullptr));
  EXPECT_EQ(list->Capacity(), 1025);
  for (uint32_t n = 2; n < 1026; ++n) ASSERT_TRUE(NoteListAddNote(*list, 0, n, false, nullptr));
  EXPECT_EQ(list->count, 1026);
  EXPECT_EQ(list->Capacity(), 2049);
  EXPECT_TRUE(GrowNoteList(*list, 10));
  EXPECT_EQ(list->Capacity(), 2049) << "never shrinks";
}

TEST_F(NoteListTest, TimeRangeTakesNotesThatReachInByMoreThanAFrame)
{
  TrackAt(0)->secondsPerFrame = 1.0 / 64.0;
  // A frame lasts 0.015625 s, so h is 0.014625. For the window 1.0 to 2.0 the two limits are then
  // 1.014625 for a note's end and 1.985375 for its start.
  const float h = 1.0f * static_cast<float>(1.0 / 64.0) - 0.001f;
  const uint32_t endsAtEdge = AddNote(0, 0.5f, 1.0f + h);
  AddNote(0, 0.5f, 1.0f + h - 0.0005f);  // ends too early
  AddNote(0, 2.0f - h, 3.0f);             // starts too late
  const uint32_t inside = AddNote(0, 1.5f, 1.6f);

  const int32_t key = NoteListFromTimeRange(0, false, 1.0f, 2.0f);
  const NoteList* list = FindNoteList(key);
  ASSERT_NE(list, nullptr);
  // The limits differ in kind: a note that ends exactly at 1.0 + h is taken, while one that starts
  // exactly at 2.0 - h is not.
  EXPECT_EQ(Items(*list), (std::vector<uint32_t>{endsAtEdge, inside}));
  EXPECT_EQ(list->keep, 0);
  // The range is the window that was asked for, not the extent of the notes: the first one already
  // starts at 0.5.
  EXPECT_EQ(list->start, 1.0f);
  EXPECT_EQ(list->end, 2.0f);
  EXPECT_EQ(list->Capacity(), 2 + kNoteListStep);

  // With the second argument true, the window that gave two notes above gives a list that exists
  // but is empty. A track that does not exist gives -1 and no list.
  const NoteList* empty = FindNoteList(NoteListFromTimeRange(0, true, 1.0f, 2.0f));
  EXPECT_EQ(empty->count, 0);
  EXPECT_EQ(empty->Capacity(), 1);
  EXPECT_EQ(NoteListFromTimeRange(9, false, 1.0f, 2.0f), -1);
}

TEST_F(NoteListTest, RemovingTheLastIndexClearsTheRange)
{
  const uint32_t a = AddNote(0, 1.0f, 2.0f);
  const uint32_t b = AddNote(0, 3.0f, 4.0f);
  NoteList* list = AppendNewNoteList(0, 0, 0);
  ASSERT_TRUE(NoteListAddNote(*list, 0, a, false, nullptr));
  ASSERT_TRUE(NoteListAddNote(*list, 0, b, false, nullptr));
  const int32_t key = static_cast<int32_t>(list->key);
  EXPECT_FALSE(RemoveNoteFromList(key, 1, a)) << "another track";
  EXPECT_FALSE(RemoveNoteFromList(key, 0, 7)) << "not in the list";
  // Note a made the range start at 1.0. Once it is gone the remaining note starts at 3.0, yet the
  // range is not worked out again; only an emptied list resets both ends to -1.
  EXPECT_TRUE(RemoveNoteFromList(key, 0, a));
  EXPECT_EQ(list->start, 1.0f) << "the range stays while notes remain";
  EXPECT_TRUE(RemoveNoteFromList(key, 0, b));
  EXPECT_EQ(list->count, 0);
  EXPECT_EQ(list->start, -1.0f);
  EXPECT_EQ(list->end, -1.0f);
}

TEST_F(NoteListTest, ContainsWithAPositionScansForward)
{
  const uint32_t a = AddNote(0, 1.0f, 2.0f);
  const uint32_t b = AddNote(0, 2.0f, 3.0f);
  const uint32_t c = AddNote(0, 3.0f, 4.0f);
  const uint32_t d = AddNote(0, 4.0f, 5.0f);
  NoteList* list = AppendNewNoteList(0, 0, 0);
  // The list holds 0, 1, 3. Note 2 is left out on purpose so that a search can fall into the gap.
  for (const uint32_t n : {a, b, d}) ASSERT_TRUE(NoteListAddNote(*list, 0, n, true, nullptr));

  // A track of -1 is accepted for this list just like its own track 0.
  EXPECT_TRUE(NoteListContains(*list, b, -1, nullptr));
  EXPECT_TRUE(NoteListContains(*list, b, 0, nullptr));
  EXPECT_FALSE(NoteListContains(*list, b, 1, nullptr)) << "the list's track differs";
  // The position is both input and output: the scan begins there, and the place of the note found
  // is written back.
  uint32_t position = 0;
  EXPECT_TRUE(NoteListContains(*list, d, 0, &position));
  EXPECT_EQ(position, 2u);
  // Note 2 is missing, so the position stops at 1, where note 1 is the last entry below it,
  // instead of running on to note 3.
  position = 0;
  EXPECT_FALSE(NoteListContains(*list, c, 0, &position));
  EXPECT_EQ(position, 1u) << "left at the last earlier note";
}

// The map is indexed by the old note index and gives the new one, or kRemovedNote. The other two
// vectors are the list's entries before and after remapping.
struct RemapCase {
  const char* name;
  std::vector<uint32_t> map;
  std::vector<uint32_t> before;
  std::vector<uint32_t> after;
};

TEST_F(NoteListTest, RemapFollowsRemovedAndInsertedNotes)
{
  for (int32_t i = 0; i < 6; ++i) AddNote(0, static_cast<float>(i), static_cast<float>(i) + 1.0f);
  AddNote(1, 0.0f, 1.0f);
  const std::vector<RemapCase> cases = {
      // notes 1 and 2 removed: later ones move down by two
      {"removal", {0, kRemovedNote, kRemovedNote, 1, 2, 3}, {0, 2, 4, 5}, {0, 2, 3}},
      // two notes inserted at index 2
      {"insertion", {0, 1, 4, 5, 6, 7}, {1, 2, 5}, {1, 4, 7}},
      // reordering keeps the list's order of entries
      {"reorder", {3, 2, 1, 0, 4, 5}, {0, 1, 3}, {3, 2, 0}},
      // an index beyond the map leaves the list
      {"short map", {0, 1, 2}, {1, 4}, {1}},
      {"all removed", {kRemovedNote, kRemovedNote}, {0, 1}, {}},
  };
  for (const RemapCase& c : cases) {
    SCOPED_TRACE(c.name);
    NoteList* list = AppendNewNoteList(0, 0, 0);
    NoteList* other = AppendNewNoteList(1, 0, 0);
    for (const uint32_t n : c.before) ASSERT_TRUE(NoteListAddNote(*list, 0, n, false, nullptr));
    ASSERT_TRUE(NoteListAddNote(*other, 1, 0, false, nullptr));
    // The selection holds note 1 of the same track, which some of the maps remove or move, so an
    // unwanted remapping would show.
    ASSERT_TRUE(NoteListAddNote(NoteSelection(), 0, 1, false, nullptr));

    // In the removal case, entry 0 stays, 2 is dropped, 4 becomes 2 and 5 becomes 3, which gives
    // 0, 2, 3.
    RemapNoteLists(c.map.data(), static_cast<uint32_t>(c.map.size()), 0);
    EXPECT_EQ(Items(*list), c.after);
    if (c.after.empty()) {
      EXPECT_EQ(list->start, -1.0f);
    }
    EXPECT_EQ(Items(*other), std::vector<uint32_t>{0}) << "lists of another track keep their indices";
    EXPECT_EQ(Items(NoteSelection()), std::vector<uint32_t>{1}) << "the selection is not remapped";
    // The cases share one store, so each cleans up after itself. The selection cannot be deleted
    // and is emptied by copying from null; otherwise adding note 1 to it would be refused in the
    // next case as a duplicate.
    DeleteNoteList(static_cast<int32_t>(list->key));
    DeleteNoteList(static_cast<int32_t>(other->key));
    CopyNoteListInto(NoteSelection(), nullptr, false);
  }
}

TEST_F(NoteListTest, CopyAndClone)
{
  for (int32_t i = 0; i < 3; ++i) AddNote(0, static_cast<float>(i), static_cast<float>(i) + 1.0f);
  NoteList* source = AppendNewNoteList(0, 0, 0);
  for (uint32_t n = 0; n < 3; ++n) ASSERT_TRUE(NoteListAddNote(*source, 0, n, false, nullptr));

  // The clone belongs to the caller and has a key of its own, but takes over the entries, the
  // range and the capacity.
  std::unique_ptr<NoteList> clone = CloneNoteList(*source);
  EXPECT_NE(clone->key, source->key);
  EXPECT_EQ(clone->keep, 0);
  EXPECT_EQ(Items(*clone), Items(*source));
  EXPECT_EQ(clone->Capacity(), source->Capacity());
  EXPECT_EQ(clone->end, 3.0f);

  std::unique_ptr<NoteList> slot;
  // Given an empty slot, the copy creates the list in it. The last argument sizes it to the three
  // entries instead of the source's capacity.
  ASSERT_TRUE(CopyNoteListInto(slot, source, true));
  EXPECT_EQ(slot->Capacity(), 3) << "exact sizing";
  EXPECT_EQ(slot->track, source->track);
  EXPECT_EQ(Items(*slot), Items(*source));
  // A null source is not a failure: the call succeeds and leaves an empty list with its range
  // cleared.
  ASSERT_TRUE(CopyNoteListInto(slot, nullptr, true));
  EXPECT_EQ(slot->count, 0);
  EXPECT_EQ(slot->start, -1.0f);
  NoteList empty;
  ASSERT_TRUE(CopyNoteListInto(*slot, &empty, true));
  EXPECT_EQ(slot->Capacity(), 1) << "at least one entry";

  const int32_t sourceKey = static_cast<int32_t>(source->key);
  // The first sweep deletes the source list and reports true; the second finds nothing left to
  // delete and reports false.
  EXPECT_TRUE(SweepNoteLists());
  EXPECT_EQ(FindNoteList(sourceKey), nullptr);
  EXPECT_FALSE(SweepNoteLists());
}

TEST_F(NoteListTest, SavedSelectionsRoundTrip)
{
  const uint32_t a = AddNote(0, 1.0f, 2.0f);
  const uint32_t b = AddNote(0, 2.0f, 3.0f);
  ASSERT_TRUE(NoteListAddNote(NoteSelection(), -1, a, false, nullptr));
  ASSERT_TRUE(NoteListAddNote(NoteSelection(), -1, b, false, nullptr));

  // With false, the lookup only reports a saved list and gives 0 if there is none. With true, as
  // used for track 1 below, it creates one, but a track outside the store still gives 0.
  EXPECT_EQ(TrackSelectionListKey(0, false), 0u);
  ASSERT_TRUE(SaveTrackSelection(0));
  const uint32_t key = TrackSelectionListKey(0, false);
  ASSERT_NE(key, 0u);
  EXPECT_EQ(FindNoteList(static_cast<int32_t>(key))->keep, 1);
  EXPECT_EQ(FindNoteList(static_cast<int32_t>(key))->Capacity(), 2);

  // The selection is emptied first, so the notes found after restoring can only come from the
  // saved list.
  CopyNoteListInto(NoteSelection(), nullptr, false);
  ASSERT_TRUE(RestoreTrackSelection(0));
  EXPECT_EQ(Items(NoteSelection()), (std::vector<uint32_t>{a, b}));
  EXPECT_EQ(NoteSelection().end, 3.0f);

  ASSERT_TRUE(DeleteTrackSelectionList(0));
  EXPECT_EQ(TrackAt(0)->savedSelectionKey, 0);
  ASSERT_TRUE(RestoreTrackSelection(0));
  EXPECT_EQ(NoteSelection().count, 0) << "no saved selection empties the selection";

  EXPECT_NE(TrackSelectionListKey(1, true), 0u);
  EXPECT_FALSE(SaveTrackSelection(9));
  EXPECT_EQ(TrackSelectionListKey(9, true), 0u);
}

TEST_F(NoteListTest, ListsFollowTheirRipWhenItIsLoadedAndUnloaded)
{
  // The Rip with key 100 sits on track 0 and its cut with key 101 on track 1. A new list takes its
  // ripKey from the track it is made for.
  SetRipList({{100, 0, u"/a.rip", {{101, 1, 0}}}});
  AddNote(0, 0.0f, 1.0f);
  AddNote(1, 0.0f, 1.0f);
  NoteList* ripList0 = AppendNewNoteList(0, 0, 0);
  NoteList* cutList = AppendNewNoteList(1, 0, 0);
  NoteList* current = AppendNewNoteList(kCurrentTrackList, 0, 0);
  EXPECT_EQ(ripList0->ripKey, 100u);
  EXPECT_EQ(cutList->ripKey, 101u);
  EXPECT_EQ(current->ripKey, 0u);

  DetachNoteListsFromEntry(0);
  EXPECT_EQ(ripList0->track, kUnloadedRipList);
  EXPECT_EQ(cutList->track, kUnloadedRipList);
  EXPECT_EQ(current->track, kCurrentTrackList);
  EXPECT_FALSE(NoteListAddNote(*ripList0, 0, 0, false, nullptr)) << "an unloaded Rip's list takes no notes";

  // The two tracks are swapped while the lists are detached. Each list must then find its new
  // track through its ripKey, since its old track number would lead to the other one.
  ripList().entries[0].track = 1;
  ripList().entries[0].ripCuts[0].track = 0;
  AttachNoteListsToEntry(0);
  EXPECT_EQ(ripList0->track, 1);
  EXPECT_EQ(cutList->track, 0);

  const uint32_t cutKey = cutList->key;
  // The second argument picks a cut by its index, which leaves the Rip's own list alone; -1 then
  // deletes that one. The list for the current track has ripKey 0 and survives both calls.
  DeleteNoteListsOfRip(0, 0);
  EXPECT_EQ(FindNoteList(static_cast<int32_t>(cutKey)), nullptr);
  EXPECT_EQ(FindNoteList(static_cast<int32_t>(ripList0->key)), ripList0);
  DeleteNoteListsOfRip(0, -1);
  EXPECT_EQ(NoteSelection().next.get(), current);
}

struct PlaybackLog {
  int32_t stops = 0;
  std::vector<std::vector<uint32_t>> started;
  bool active = false;
};

// The hooks below capture nothing, so they reach the log through this function. It outlives a
// test, which is why the test resets it before use.
PlaybackLog& playbackLog()
{
  static PlaybackLog log;
  return log;
}

TEST_F(NoteListTest, PlayingAListPlaysACopy)
{
  playbackLog() = {};
  document::AudioHooks& hooks = document::audioHooks();
  hooks.StopWavePlayback = [](bool) { ++playbackLog().stops; };
  hooks.StartListPlayback = [](const NoteList& list) {
    // The entries are copied at the moment of the call, so later changes to the list do not alter
    // the log.
    playbackLog().started.push_back(Items(list));
    return true;
  };
  hooks.IsWavePlaybackActive = [] { return playbackLog().active; };
  AddNote(0, 0.0f, 1.0f);
  const uint32_t b = AddNote(0, 1.0f, 2.0f);
  NoteList* list = AppendNewNoteList(0, 0, 0);
  ASSERT_TRUE(NoteListAddNote(*list, 0, b, false, nullptr));

  EXPECT_FALSE(PlayNoteList(12345));
  ASSERT_TRUE(PlayNoteList(static_cast<int32_t>(list->key)));
  DeleteNoteList(static_cast<int32_t>(list->key));
  ASSERT_NE(PlayingNoteList(), nullptr);
  EXPECT_EQ(Items(*PlayingNoteList()), std::vector<uint32_t>{b}) << "the copy outlives the list";

  ASSERT_TRUE(PlayNote(0, 0));
  // Two successful starts make two stops, one each; the unknown key above was refused without
  // stopping anything.
  EXPECT_EQ(playbackLog().stops, 2);
  EXPECT_EQ(playbackLog().started, (std::vector<std::vector<uint32_t>>{{b}, {0}}));

  EXPECT_FALSE(StopPlayingRemovedTrack(0, 3)) << "no wave playback runs";
  playbackLog().active = true;
  // The copy being played belongs to track 0, so removing track 1 does not concern it. Removing
  // track 0 does, and the track and the value 3 are recorded.
  EXPECT_FALSE(StopPlayingRemovedTrack(1, 3));
  EXPECT_TRUE(StopPlayingRemovedTrack(0, 3));
  EXPECT_EQ(removedTrackStop().track, 0);
  EXPECT_EQ(removedTrackStop().value, 3);
}

TEST(NoteSelectionDeathTest, ThreadsReadingItFirstSideBySideFindOneSelection)
{
  // A fresh process, so that these threads are the selection's first readers.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child process exits with 0 only if all eight threads got the same pointer and that list
  // has key 0. The threads are joined before the pointers are compared.
  EXPECT_EXIT(
      {
        std::vector<const NoteList*> found(8, nullptr);
        std::vector<std::thread> readers;
        for (const NoteList*& selection : found) readers.emplace_back([&selection] { selection = &NoteSelection(); });
        for (std::thread& reader : readers) reader.join();
        const bool one = std::all_of(found.begin(), found.end(), [&](const NoteList* s) { return s == found[0]; });
        std::exit(one && found[0]->key == 0 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
