// The RipList: adding and removing entries, keys and lookups, moving
// entries, the modified marks and item information, unique Rip paths,
// loading and unloading entries, the idle automatic save, and the locks:
// their one order, the readers' lock and the list kept whole while another
// thread reads it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "document/interaction_hooks.h"
#include "document/rip_file.h"
#include "document/rip_list_file.h"
#include "document/rip_paths.h"
#include "document/rip_saving.h"
#include "document/undo_ring.h"
#include "document/undo_store.h"
#include "platform/locks.h"
#include "platform/clocks.h"
#include "platform/settings.h"
#include "rip_list_fixture.h"

namespace {

// Adds helpers to RipListTest that take and give UTF-8 strings, so that the tests need no Text16
// buffers of their own. The fixture empties the RipList before each test, so the first entry added
// has index 0.
class RipListOperationsTest : public RipListTest {
 protected:
  // Only builds the path; no file is made. Tests that need the file there use Touch or a save.
  static std::string RipPath(const std::string& name) { return (RipsFolder() / (name + ".rip")).string(); }

  // Gives the index AddRipListEntry returns: the new entry's place, or the place of the entry
  // already there when the Rip is known.
  static int32_t Add(const std::string& path, bool queued = false, bool insertAfterCurrent = false)
  {
    Text16 text[kPathCapacity];
    Text16FromUtf8(text, kPathCapacity, path);
    return AddRipListEntry(text, queued, insertAfterCurrent, true);
  }

  static std::string Unique(const char16_t* path)
  {
    // The buffer ends with this call, so the path is copied into a string before returning. A null
    // path is passed on as it is, which the numbering test relies on.
    Text16 out[kPathCapacity];
    return Text16ToUtf8(UniqueRipPath(path, out));
  }

  // The temporary stream is closed at the end of the statement, so the file exists when this
  // returns. Its one letter is enough for tests that only ask whether a file is there.
  static void Touch(const std::filesystem::path& path) { std::ofstream(path) << "x"; }
};

TEST_F(RipListOperationsTest, AddingKnowsRipFilesQueuedRipsAndNames)
{
  EXPECT_EQ(Add(RipPath("Song")), 0);
  EXPECT_EQ(Add(RipPath("Song")), 0);  // the same Rip file is not added twice
  EXPECT_EQ(Add(RipPath("SONG")), 0);  // paths compare without case
  // Queuing adds a second entry although the same Rip file is already listed at 0.
  EXPECT_EQ(Add(RipPath("Song"), true), 1);
  EXPECT_EQ(Add("/music/Tune.wav"), 2);
  EXPECT_EQ(Add("Bare name.rip"), 3);

  const std::vector<RipListEntry>& entries = ripList().entries;
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(EntryNames(), (std::vector<std::string>{"Song", "Song", "Tune", "Bare name"}));
  // None of these files is on disk: the state follows from the path's ending and the queued flag.
  // Song.rip is ripped, the same path queued is pending, Tune.wav is pending, and the bare name
  // ending in .rip is ripped with an empty path.
  EXPECT_EQ(entries[0].state, kRipStateRipped);
  EXPECT_EQ(entries[1].state, kRipStatePending);
  EXPECT_EQ(entries[2].state, kRipStatePending);
  EXPECT_EQ(entries[3].state, kRipStateRipped);
  EXPECT_EQ(Name(entries[3].path), "");
  // Six calls give four notices, because the two repeated adds that returned 0 inserted nothing.
  // The -1 says that the item is the Rip itself and not one of its RipCuts.
  EXPECT_EQ(pane().insertedItems, (std::vector<std::pair<int32_t, int32_t>>{{0, -1}, {1, -1}, {2, -1}, {3, -1}}));
  EXPECT_TRUE(std::filesystem::exists(RipListsFolder() / "RipList.riplist"));  // saved unless queued

  // After the current entry, when asked.
  ripList().current = 0;
  // With entry 0 current the new one goes to 1 and the later ones move up by one, so the current
  // index need not change.
  EXPECT_EQ(Add("/music/Late.wav", false, true), 1);
  EXPECT_EQ(EntryNames(), (std::vector<std::string>{"Song", "Late", "Song", "Tune", "Bare name"}));
  EXPECT_EQ(ripList().current, 0);
}

TEST_F(RipListOperationsTest, RemovingAnEntryMovesTheCurrentOne)
{
  struct Case {
    int32_t current;
    int32_t removed;
    int32_t expectedCurrent;
    std::vector<std::string> expectedNames;
  };
  // Removing the current entry leaves none current, and -1 as the index means the current entry.
  // Removing 0 while 2 is current gives 1, because C moved down a place; removing 3, behind the
  // current one, leaves 2 alone.
  const std::vector<Case> cases = {
      {2, 2, -1, {"A", "B", "D"}},
      {2, -1, -1, {"A", "B", "D"}},
      {2, 0, 1, {"B", "C", "D"}},
      {2, 3, 2, {"A", "B", "C"}},
      {-1, 1, -1, {"A", "C", "D"}},
  };
  for (const Case& c : cases) {
    // Every case starts from the full four entries, since the removal before it changed the list.
    ResetRipList();
    for (const char* name : {"A", "B", "C", "D"}) AppendEntry(name);
    ripList().current = c.current;
    EXPECT_TRUE(RemoveRipListEntry(c.removed, false, false));
    EXPECT_EQ(ripList().current, c.expectedCurrent) << c.removed;
    EXPECT_EQ(EntryNames(), c.expectedNames) << c.removed;
  }
  // The last case left three entries, so 7 lies past the end and the call reports false.
  EXPECT_FALSE(RemoveRipListEntry(7, false, false));
}

TEST_F(RipListOperationsTest, RemovingALoadedEntryWithItsTracksClearsItsHistories)
{
  AppendEntry("A");
  AppendEntry("B");
  // A is loaded as well, so that the removal of B has a neighbour whose track and undo files must
  // stay.
  LoadIntoNewTrack(0);
  const int32_t ripTrack = LoadIntoNewTrack(1);
  const int32_t cutTrack = AddLoadedRipCut(1, "Cut");
  ripList().current = 1;
  // currentRipCut counts from one: 0 is the Rip itself and 1 its first RipCut, which is
  // ripCuts[0].
  ripList().entries[1].currentRipCut = 1;
  trackStore().current = cutTrack;
  // The keys are copied now because entry 1 and its RipCuts no longer exist after the removal,
  // while their undo folders are looked up by key.
  const uint32_t keptKey = ripList().entries[0].key;
  const uint32_t ripKey = ripList().entries[1].key;
  const uint32_t cutKey = ripList().entries[1].ripCuts[0].key;
  for (const uint32_t key : {keptKey, ripKey, cutKey}) PutUndoStepFile(key);

  EXPECT_TRUE(RemoveRipListEntry(1, true, true));
  EXPECT_FALSE(UndoStepFolderHoldsFiles(ripKey));
  EXPECT_FALSE(UndoStepFolderHoldsFiles(cutKey));
  EXPECT_TRUE(UndoStepFolderHoldsFiles(keptKey));
  // The Rip's track is removed before the track of its RipCut, and A's track is not touched.
  EXPECT_EQ(pane().removedTracks, (std::vector<int32_t>{ripTrack, cutTrack}));
  EXPECT_EQ(pane().removedEntries, std::vector<int32_t>{1});
  EXPECT_EQ(trackStore().current, -1);
  EXPECT_EQ(ripList().current, -1);
  EXPECT_EQ(EntryNames(), std::vector<std::string>{"A"});
}

TEST_F(RipListOperationsTest, AQueuedEntryTakesItsQueueItemAlongOnlyWhenAsked)
{
  AppendEntry("Kept", RipPath("Kept"), kRipStatePending);
  AppendEntry("Gone", RipPath("Gone"), kRipStatePending);
  RipperQueue queue;
  for (const char* name : {"Kept", "Gone"}) {
    RipperEntry& item = queue.entries.emplace_back();
    Text16FromUtf8(item.audioPath, kPathCapacity, (RipsFolder() / (std::string(name) + ".wav")).string());
    Text16FromUtf8(item.ripPath, kPathCapacity, RipPath(name));
  }
  ASSERT_TRUE(WriteRipperQueue(queue, nullptr, RipperHeartbeatWrite::Stamp));

  // Index 1 goes first so that 0 still means Kept in the next call. The last argument decides
  // whether the queue item goes too: true here for Gone, false below for Kept.
  EXPECT_TRUE(RemoveRipListEntry(1, false, true));
  EXPECT_TRUE(RemoveRipListEntry(0, false, false));
  // The queue is read back because the local copy still holds both items from before the removals.
  ASSERT_TRUE(ReadRipperQueue(queue));
  ASSERT_EQ(queue.entries.size(), 1u);
  EXPECT_EQ(Name(queue.entries[0].ripPath), RipPath("Kept"));
}

TEST_F(RipListOperationsTest, UnloadingARemovedEntryKeepsTheCurrentOneAfterIt)
{
  for (const char* name : {"A", "B", "C"}) AppendEntry(name);
  const int32_t track = LoadIntoNewTrack(1);
  const uint32_t key = ripList().entries[1].key;
  PutUndoStepFile(key);
  ripList().current = 2;
  // B is loaded, so its track goes and its undo files with it. C was current at 2 and stays
  // current at its new index 1.
  EXPECT_TRUE(RemoveRipListEntry(1, false, false));
  EXPECT_EQ(ripList().current, 1);
  EXPECT_EQ(EntryNames(), (std::vector<std::string>{"A", "C"}));
  EXPECT_EQ(pane().removedTracks, std::vector<int32_t>{track});
  EXPECT_FALSE(UndoStepFolderHoldsFiles(key));
}

TEST_F(RipListOperationsTest, RippedEntriesWhoseFileWentAreDropped)
{
  Touch(RipsFolder() / "Here.rip");
  // The link points to itself, so opening it fails although the name is in the folder. Such an
  // entry must stay: only a file that is really absent takes its entry out of the list.
  std::filesystem::create_symlink("Unopenable.rip", RipsFolder() / "Unopenable.rip");  // there, but a loop
  AppendEntry("Here", RipPath("Here"));
  AppendEntry("Gone", RipPath("Gone"));
  // A pending entry has no Rip file yet, so its absence says nothing and the entry stays. The
  // ripped-too entry below is dropped like a ripped one.
  AppendEntry("Queued", RipPath("Queued"), kRipStatePending);
  AppendEntry("Ripped too", RipPath("Ripped too"), kRipStateRippedToo);
  AppendEntry("Unopenable", RipPath("Unopenable"));
  DropMissingRippedEntries();
  EXPECT_EQ(EntryNames(), (std::vector<std::string>{"Here", "Queued", "Unopenable"}));
}

TEST_F(RipListOperationsTest, KeysAreUniqueAndFindTheirItems)
{
  AppendEntry("A");
  AppendEntry("B");
  const int32_t ripTrack = LoadIntoNewTrack(1);
  const int32_t cutTrack = AddLoadedRipCut(1, "Cut");
  // The reference points into the entries vector, so it holds only as long as no entry is added or
  // removed, as is the case in the rest of this test.
  const RipListEntry& b = ripList().entries[1];
  const std::vector<uint32_t> keys = {ripList().entries[0].key, b.key, b.ripCuts[0].key};
  for (uint32_t key : keys) EXPECT_NE(key, 0u);
  EXPECT_NE(keys[0], keys[1]);
  EXPECT_NE(keys[1], keys[2]);

  int32_t index = 0;
  int32_t ripCut = 0;
  // The return value is the entry's index, for the key of a Rip as well as of a RipCut. The RipCut
  // output counts from zero here and is -1 for the Rip itself, unlike currentRipCut.
  EXPECT_EQ(FindRipByKey(keys[2], &index, &ripCut), 1);
  EXPECT_EQ(ripCut, 0);
  EXPECT_EQ(FindRipByKey(keys[1], &index, &ripCut), 1);
  EXPECT_EQ(ripCut, -1);
  // Zero, the no-key mark and a number given to no item here are all not found, and both outputs
  // are then set to -1 rather than left with the values of the lookup before.
  for (uint32_t absent : {0u, kNoRipKey, 0x7ffffff0u}) {
    EXPECT_EQ(FindRipByKey(absent, &index, &ripCut), -1);
    EXPECT_EQ(index, -1);
    EXPECT_EQ(ripCut, -1);
  }
  EXPECT_EQ(TrackOfRipKey(keys[2]), cutTrack);
  // A was never loaded, so its key is valid but has no track.
  EXPECT_EQ(TrackOfRipKey(keys[0]), -1);
  EXPECT_EQ(TrackRipKey(ripTrack), keys[1]);
  EXPECT_EQ(TrackRipKey(cutTrack), keys[2]);
  EXPECT_EQ(Name(RipNameOfKey(keys[2])), "Cut");

  // No entry is current yet, which gives the no-key mark and not 0.
  EXPECT_EQ(CurrentRipKey(), kNoRipKey);
  ripList().current = 1;
  trackStore().current = cutTrack;
  ripList().entries[1].currentRipCut = 1;
  EXPECT_EQ(CurrentRipKey(), keys[2]);
  // A track of -1 stands for the current track, here the RipCut's.
  EXPECT_EQ(TrackRipKey(-1), keys[2]);
  // The current track is still the RipCut's, yet the key becomes the Rip's: CurrentRipKey goes by
  // the entry's currentRipCut.
  ripList().entries[1].currentRipCut = 0;
  EXPECT_EQ(CurrentRipKey(), keys[1]);

  // A track left as INT_MAX asks for the Rip to be loaded; any other stays.
  int32_t track = 5;
  ResolveRipKeyTrack(keys[2], &track);
  EXPECT_EQ(track, 5);
  track = INT_MAX;
  ResolveRipKeyTrack(keys[2], &track);
  EXPECT_EQ(track, cutTrack);
}

TEST_F(RipListOperationsTest, MovingAnEntryKeepsTheCurrentOneAndRespectsTheTimeline)
{
  for (const char* name : {"A", "B", "C", "D"}) AppendEntry(name);
  ripList().current = 1;
  // B leaves index 1 for the last place. C and D each move down by one, and the current index
  // follows B from 1 to 3.
  MoveRipListEntry(0, 3, 1, false);
  EXPECT_EQ(EntryNames(), (std::vector<std::string>{"A", "C", "D", "B"}));
  EXPECT_EQ(ripList().current, 3);
  // D goes from 2 to the front, pushing A and C up by one. B lies behind both places, so the
  // current index stays 3.
  MoveRipListEntry(0, -5, 2, false);  // clamped to the first place
  EXPECT_EQ(EntryNames(), (std::vector<std::string>{"D", "A", "C", "B"}));
  EXPECT_EQ(ripList().current, 3);

  // The fake reports entries 0 to 2 as held by the timeline when asked about an entry or later
  // ones. B at 3 may then not be moved in front of them, and the order stays as it was.
  document::panesHooks().IsEntryInTimeline = [](int32_t entry, bool orLater) -> bool { return orLater && entry <= 2; };
  MoveRipListEntry(0, 2, 3, false);
  EXPECT_EQ(EntryNames(), (std::vector<std::string>{"D", "A", "C", "B"}));
}

TEST_F(RipListOperationsTest, ModifiedMarksNeedALoadedEntryAndFollowTheTracks)
{
  AppendEntry("A");
  AppendEntry("B");
  // The call returns the entry's flags. An entry without a track cannot be marked, so the bit
  // stays clear; an index past the end, as with 9 below, gives 0.
  EXPECT_EQ(SetRipListEntryModified(0, 1) & kRipEntryModified, 0);
  LoadIntoNewTrack(1);
  const int32_t cutTrack = AddLoadedRipCut(1, "Cut");
  EXPECT_EQ(SetRipListEntryModified(1, 1) & kRipEntryModified, kRipEntryModified);
  EXPECT_EQ(SetRipListEntryModified(1, 0) & kRipEntryModified, 0);
  EXPECT_EQ(SetRipListEntryModified(9, 1), 0);

  // The track store's saved mark reaches the entry through the hooks.
  WVSetTrackSaved(0, cutTrack);
  EXPECT_TRUE(IsRipListEntryModified(1));
  WVSetTrackSaved(1, cutTrack);
  EXPECT_FALSE(IsRipListEntryModified(1));
}

TEST_F(RipListOperationsTest, ItemInformationGoesToTheRipOrOneRipCut)
{
  AppendEntry("Named");
  AppendEntry("");
  LoadIntoNewTrack(1);
  AddLoadedRipCut(1, "Old");
  // The second argument picks the item: -1 is the Rip, 0 its first RipCut. A Rip that already has
  // a name keeps it, so only the second entry, whose name is empty, becomes "From file".
  SetRipListItemInfo(0, -1, 0x10002, 0x30004, u"From file", 7, 12.5f);
  SetRipListItemInfo(1, -1, 1, 2, u"From file", 7, 3.0f);
  SetRipListItemInfo(1, 0, 5, 6, u"New", 9, 1.5f);
  // The entry has a single RipCut, so index 1 is out of range. The call changes nothing and adds
  // no RipCut, as the count at the end shows.
  SetRipListItemInfo(1, 1, 5, 6, u"Beyond", 9, 1.5f);
  SetRipListItemInfo(1, 0, 5, 6, u"", 9, 1.5f);  // an empty name keeps the old one

  const RipListEntry& named = ripList().entries[0];
  EXPECT_EQ(Name(named.name), "Named");
  EXPECT_EQ(named.startKey, 0x10002u);
  EXPECT_EQ(named.endKey, 0x30004u);
  // 12.5 and 1.5 have exact binary values, so the floats can be compared for equality.
  EXPECT_EQ(named.length, 12.5f);
  EXPECT_EQ(Name(ripList().entries[1].name), "From file");
  const RipCutEntry& ripCut = ripList().entries[1].ripCuts[0];
  EXPECT_EQ(Name(ripCut.name), "New");
  // For a RipCut the third argument lands in musicalKey and the sixth in tagMask, while for a Rip
  // the third and fourth become the start and end keys.
  EXPECT_EQ(ripCut.musicalKey, 5u);
  EXPECT_EQ(ripCut.tagMask, 9u);
  EXPECT_EQ(ripCut.length, 1.5f);
  EXPECT_EQ(ripList().entries[1].RipCutCount(), 1);
}

TEST_F(RipListOperationsTest, UniqueRipPathsLieInTheRipsFolderAndAvoidNamesAndFiles)
{
  const std::string rips = RipsFolder().string() + "/";
  EXPECT_EQ(Unique(u"/elsewhere/Song.rip"), rips + "Song.rip");
  // Only a .rip ending is taken off before the name is built; any other ending stays part of the
  // name. MakeRipPathForAudio, at the end of this test, replaces the audio ending instead.
  EXPECT_EQ(Unique(u"/elsewhere/Song.wav"), rips + "Song.wav.rip");
  Touch(RipsFolder() / "Song.rip");
  // The first name tried has no number, so the numbers after a clash begin at 2.
  EXPECT_EQ(Unique(u"/elsewhere/Song.rip"), rips + "Song 2.rip");
  AppendEntry("tune");  // only a name: no file
  // A name in the list blocks a path just as a file does, and case does not count: "tune" keeps
  // Tune.rip from being used.
  EXPECT_EQ(Unique(u"/x/Tune.rip"), rips + "Tune 2.rip");
  EXPECT_EQ(Unique(nullptr), rips + "Rip 1.rip");
  Touch(RipsFolder() / "Rip 1.rip");
  AppendEntry("Rip 2");
  // Without a name the count starts at 1. Here 1 is taken by a file and 2 by a list entry, which
  // leaves 3.
  EXPECT_EQ(Unique(u""), rips + "Rip 3.rip");

  Text16 out[kPathCapacity];
  const std::string lists = RipListsFolder().string() + "/";
  EXPECT_EQ(Text16ToUtf8(UniqueRipListPath(nullptr, out)), lists + "RipList 1.riplist");
  Touch(RipListsFolder() / "Mix.riplist");
  EXPECT_EQ(Text16ToUtf8(UniqueRipListPath(u"/x/Mix.riplist", out)), lists + "Mix 2.riplist");
  EXPECT_EQ(Text16ToUtf8(MakeRipPathForAudio(u"/music/Song.mp3", out)), rips + "Song 2.rip");
}

// --- Loading and unloading -----------------------------------------------------

TEST_F(RipListOperationsTest, MakingRoomUnloadsTheEntryUsedLongestAgoThatMayGo)
{
  for (const char* name : {"A", "B", "C", "D"}) AppendEntry(name);
  // A smaller number means used longer ago. D has the smallest but is not loaded, A at 10 is held
  // by the hook below and B at 5 has the current track, so C goes although it was used last.
  const std::vector<int32_t> lastUsed = {10, 5, 20, 1};
  for (int32_t i = 0; i < 4; ++i) ripList().entries[i].lastUsed = lastUsed[i];
  for (int32_t i = 0; i < 3; ++i) LoadIntoNewTrack(i);
  trackStore().current = ripList().entries[1].track;  // B holds the current track
  document::panesHooks().MustStayLoaded = [](int32_t entry, const void*) -> bool { return entry == 0 || entry == 3; };

  EXPECT_TRUE(MakeRoomForLoadedRip(nullptr));
  EXPECT_EQ(CountLoadedEntries(), 2);
  EXPECT_FALSE(ripList().entries[2].IsLoaded());

  // With D loaded in C's place three entries are loaded again, but now none of them may go.
  LoadIntoNewTrack(3);
  EXPECT_FALSE(MakeRoomForLoadedRip(nullptr));  // A, B and D may not go
  EXPECT_EQ(CountLoadedEntries(), 3);
}

TEST_F(RipListOperationsTest, AnEntryIsLoadedFromItsRipFileWithItsRipCuts)
{
  AppendTracks(2);
  // Track 1 becomes a RipCut of the Rip on track 0, so the saved file holds one Rip with one
  // RipCut.
  trackStore().records[1].ripTrack = 0;
  Text16Copy(trackStore().records[1].name, kTrackNameCapacity, u"Chorus");
  const std::string path = RipPath("Loaded");
  Text16 text[kPathCapacity];
  Text16FromUtf8(text, kPathCapacity, path);
  ASSERT_TRUE(SaveRipFile(text, true, false, false, 0, false));
  // With the store emptied, the tracks found after loading can only have come from the file.
  WVRemoveAllTracks(1, 0);

  AppendEntry("Loaded", path);
  EXPECT_TRUE(EnsureRipListEntryLoaded(0));
  const RipListEntry& entry = ripList().entries[0];
  ASSERT_TRUE(entry.IsLoaded());
  EXPECT_EQ(entry.loadCount, 1);
  EXPECT_EQ(Name(trackStore().records[entry.track].name), "Loaded");
  ASSERT_EQ(entry.RipCutCount(), 1);
  EXPECT_NE(entry.ripCuts[0].track, -1);
  EXPECT_EQ(Name(entry.ripCuts[0].name), "Chorus");
  EXPECT_FALSE(IsRipListEntryModified(0));

  AppendEntry("Missing", RipPath("Missing"));
  // The first of these two fails because the file is absent, the second because there is no entry
  // 2.
  EXPECT_FALSE(EnsureRipListEntryLoaded(1));
  EXPECT_FALSE(EnsureRipListEntryLoaded(2));
}

TEST_F(RipListOperationsTest, UnloadingSavesAModifiedRipAndKeepsItWhenTheSaveFails)
{
  // The file's parent folder does not exist, so each save of this entry fails, while the entry
  // below can be written.
  AppendEntry("Kept", (RipsFolder() / "missing folder" / "Kept.rip").string());
  AppendEntry("Saved", RipPath("Saved"));
  for (int32_t i = 0; i < 2; ++i) {
    LoadIntoNewTrack(i);
    SetRipListEntryModified(i, 1);
  }
  ripList().current = 0;

  // A failed save stops the unload before anything is lost: the entry keeps its track, its
  // modified mark and its place as the current one, and the user gets a message.
  EXPECT_FALSE(UnloadRipListEntry(0, false));
  EXPECT_TRUE(ripList().entries[0].IsLoaded());
  EXPECT_TRUE(IsRipListEntryModified(0));
  EXPECT_EQ(ripList().current, 0);
  EXPECT_FALSE(Messages().empty());
  EXPECT_FALSE(RemoveRipListEntry(0, false, false));  // nor is it removed with its edits
  EXPECT_EQ(ripList().Count(), 2);

  EXPECT_TRUE(UnloadRipListEntry(1, false));
  EXPECT_FALSE(ripList().entries[1].IsLoaded());
  EXPECT_TRUE(std::filesystem::exists(RipPath("Saved")));
  EXPECT_EQ(ripList().entries[1].flags & kRipEntryModified, 0);
}

// An entry is loaded from its file without the RipList lock; meanwhile the
// polling task may take entries out. The load finds its entry by its key.
TEST_F(RipListOperationsTest, AnEntryThatMovesOrGoesWhileItsFileIsReadIsFoundByItsKey)
{
  AppendTracks(2);
  trackStore().records[1].ripTrack = 0;
  const std::string path = RipPath("Read");
  ASSERT_TRUE(SaveRipFile(PathText(path), true, false, false, 0, false));
  WVRemoveAllTracks(1, 0);

  // The hook takes out entry 0 in the first round, so Read moves from 1 to 0, and Read itself in
  // the second. Both times After ends up at index 1, where the load began, so a load that trusted
  // its index would fill After.
  for (const bool readEntryGoes : {false, true}) {
    ResetRipList();
    AppendEntry("Before", RipPath("Before"), kRipStatePending);
    AppendEntry("Read", path);
    AppendEntry("After", RipPath("After"), kRipStatePending);
    static int32_t goes;
    // Set apart from the declaration, because a static's initializer runs only once and the second
    // round needs another value.
    goes = readEntryGoes ? 1 : 0;
    // The progress call comes in the middle of the load, after the entry was chosen and before its
    // tracks are handed over.
    document::interactionHooks().ProgressBegin = [](const Text16*) { ASSERT_TRUE(DropUnloadedRipListEntry(goes)); };

    EXPECT_EQ(LoadRipListEntry(1, false), !readEntryGoes);
    ASSERT_EQ(ripList().Count(), 2);
    const RipListEntry& after = ripList().entries[1];
    EXPECT_EQ(Name(after.name), "After");
    EXPECT_FALSE(after.IsLoaded()) << "the read Rip went to another entry";
    if (readEntryGoes) {
      EXPECT_EQ(CountLoadedEntries(), 0);
      // With its entry gone, the Rip that was read has no owner, so no track in the store may
      // still be in use.
      for (int32_t t = 0; t < trackStore().count; ++t) {
        EXPECT_EQ(trackStore().records[t].flags & kTrackInUse, 0) << "track " << t << " was left behind";
      }
    } else {
      const RipListEntry& read = ripList().entries[0];
      ASSERT_TRUE(read.IsLoaded());
      ASSERT_EQ(read.RipCutCount(), 1);
      EXPECT_EQ(trackStore().records[read.ripCuts[0].track].ripTrack, read.track);
    }
    WVRemoveAllTracks(1, 0);
  }
}

// A modified Rip is saved when it is unloaded for its removal; when the
// save fails there, the entry is not removed, nor its undo history.
TEST_F(RipListOperationsTest, AnEntryWhoseUnloadFailsStaysWithItsHistory)
{
  AppendEntry("Song", RipPath("Song"));
  const int32_t track = LoadIntoNewTrack(0);
  SetRipListEntryModified(0, 1);
  // Gives the track one undo step, whose survival is checked at the end.
  ASSERT_TRUE(StoreUndoStep(nullptr, false, track, false, false));
  // Settling a script's edits on unloading changes the Rip again, and by
  // then its folder has gone.
  document::editingHooks().ApplyPendingNoteChanges = [](uint32_t) {
    // The new path lies in a folder that does not exist, and the renewed mark calls for another
    // save, which must then fail.
    Text16FromUtf8(ripList().entries[0].path, kRipPathCapacity, (RipsFolder() / "gone" / "Song.rip").string());
    SetRipListEntryModified(0, 1);
  };

  EXPECT_FALSE(RemoveRipListEntry(0, false, false));
  ASSERT_EQ(ripList().Count(), 1);
  EXPECT_TRUE(ripList().entries[0].IsLoaded());
  EXPECT_TRUE(IsRipListEntryModified(0));
  // The pointer is asserted first because the next line reads through it.
  ASSERT_NE(FindTrackUndoRing(track), nullptr);
  EXPECT_EQ(FindTrackUndoRing(track)->stepCount, 1);
  EXPECT_FALSE(Messages().empty());
}

// --- Saving and the automatic save ---------------------------------------------

TEST_F(RipListOperationsTest, AutomaticSaveFallsDueWhenTheUserIsIdle)
{
  AutoSavePeriod = 2;
  LastAutoSaveTime = 1000;
  // The period is in minutes and the clock in hundredths of a second, so two minutes are 12000 and
  // the save falls due at 13000.
  const int32_t due = 1000 + 2 * 6000;
  const IdleActivity idle{false, false, false, kAutoSaveIdleMilliseconds};
  struct Case {
    IdleActivity activity;
    int32_t now;
    bool expected;
  };
  // Each case after the first differs from it in one thing: the time is one tick short, one of the
  // three activity flags is set, or the idle time is one millisecond short.
  const std::vector<Case> cases = {
      {idle, due, true},
      {idle, due - 1, false},
      {{true, false, false, kAutoSaveIdleMilliseconds}, due, false},
      {{false, true, false, kAutoSaveIdleMilliseconds}, due, false},
      {{false, false, true, kAutoSaveIdleMilliseconds}, due, false},
      {{false, false, false, kAutoSaveIdleMilliseconds - 1}, due, false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsAutoSaveDue(c.activity, c.now), c.expected) << c.now;

  AutoSavePeriod = 0;  // counts as one minute
  EXPECT_TRUE(IsAutoSaveDue(idle, 1000 + 6000));

  // After a load the save falls due a second later, across the clock's wrap.
  AutoSavePeriod = 5;
  DeferAutoSaveAfterLoad();
  const int32_t now = ClockCentiseconds();
  EXPECT_FALSE(IsAutoSaveDue(idle, now));
  // The clock runs from 0 to 0x7fffffff and starts again. The sum is made unsigned, where passing
  // the top is defined, and then masked: 0x7fffffff plus 100 becomes 99.
  EXPECT_TRUE(IsAutoSaveDue(idle, static_cast<int32_t>((static_cast<uint32_t>(now) + 100) & 0x7fffffffu)));
}

TEST_F(RipListOperationsTest, SavingAllRipsSavesTheModifiedRippedOnesTheListAndTheSession)
{
  AppendEntry("Ripped", RipPath("Ripped"));
  AppendEntry("Ripped too", RipPath("Ripped too"), kRipStateRippedToo);
  AppendEntry("Unchanged", RipPath("Unchanged"));
  for (int32_t i = 0; i < 3; ++i) LoadIntoNewTrack(i);
  SetRipListEntryModified(0, 1);
  SetRipListEntryModified(1, 1);

  // The status file is absent beforehand, so finding it afterwards shows that SaveAllRips wrote
  // it.
  EXPECT_FALSE(std::filesystem::exists(SharedFile("Sonabelle.status")));
  // The call succeeds even though the ripped-too entry stays modified; leaving that one out does
  // not count as a failure.
  EXPECT_TRUE(SaveAllRips());
  EXPECT_TRUE(std::filesystem::exists(RipPath("Ripped")));
  EXPECT_FALSE(IsRipListEntryModified(0));
  EXPECT_FALSE(std::filesystem::exists(RipPath("Ripped too")));  // only state 100 is saved
  EXPECT_TRUE(IsRipListEntryModified(1));
  EXPECT_FALSE(std::filesystem::exists(RipPath("Unchanged")));
  EXPECT_TRUE(std::filesystem::exists(RipListsFolder() / "RipList.riplist"));
  EXPECT_TRUE(std::filesystem::exists(SharedFile("Sonabelle.status")));
}

TEST_F(RipListOperationsTest, SavingARipUnderANewNameRenamesTheEntry)
{
  AppendEntry("Old", RipPath("Old"));
  LoadIntoNewTrack(0);
  SetRipListEntryModified(0, 1);
  Text16 path[kPathCapacity];
  Text16FromUtf8(path, kPathCapacity, RipPath("New name"));
  // The last argument chooses the kind of save: 0 moves the entry to the new file, renaming it and
  // its track and clearing the modified mark, while 2, used below, exports.
  EXPECT_TRUE(SaveRipAs(path, 0, 0));
  EXPECT_EQ(Name(ripList().entries[0].name), "New name");
  EXPECT_EQ(Name(trackStore().records[ripList().entries[0].track].name), "New name");
  EXPECT_FALSE(IsRipListEntryModified(0));
  EXPECT_TRUE(std::filesystem::exists(RipPath("New name")));

  // An export writes the file and leaves the entry alone.
  SetRipListEntryModified(0, 1);
  Text16FromUtf8(path, kPathCapacity, (RipsFolder() / "Exported.rip").string());
  EXPECT_TRUE(SaveRipAs(path, 0, 2));
  EXPECT_TRUE(std::filesystem::exists(RipsFolder() / "Exported.rip"));
  EXPECT_EQ(Name(ripList().entries[0].name), "New name");
  EXPECT_TRUE(IsRipListEntryModified(0));
}

// A save of the current Rip to its entry's file leaves nothing unsaved and
// shows it in the title; an export to another file does not.
TEST_F(RipListOperationsTest, SavingTheCurrentRipMarksTheDocumentSaved)
{
  AppendEntry("Shown", RipPath("Shown"));
  LoadIntoNewTrack(0);
  trackStore().current = ripList().entries[0].track;
  const document::InteractionHooks saved = document::interactionHooks();
  static int32_t titles;
  titles = 0;
  document::interactionHooks().UpdateWindowTitle = [] { ++titles; };
  Text16 exported[kPathCapacity];
  Text16FromUtf8(exported, kPathCapacity, (RipsFolder() / "Elsewhere.rip").string());

  // The track -1 is the current one, so this marks both the document and its entry as unsaved.
  WVSetTrackSaved(0, -1);
  EXPECT_TRUE(SaveRipAs(exported, 0, 2));
  EXPECT_FALSE(DocumentSavedFlag);
  EXPECT_TRUE(IsRipListEntryModified(0));
  // Counting starts afresh so that only title updates made by SaveEntryRip are seen.
  titles = 0;
  EXPECT_TRUE(SaveEntryRip(0));
  EXPECT_TRUE(DocumentSavedFlag);
  EXPECT_FALSE(IsRipListEntryModified(0));
  EXPECT_GT(titles, 0);
  document::interactionHooks() = saved;
}

// --- The locks -------------------------------------------------------------------

// Wherever a save shows its progress, the interface may wait for the drawing
// lock (the RipListStateLock), while the polling task takes that lock and
// then the RipList lock (its heartbeat) or the document (loading a Rip for
// the timeline). So at each progress call another thread either finds the
// drawing lock taken by the save, and waits without holding anything, or
// has it and can take the locks after it; a save that held a later lock
// while the drawing lock was free would leave the two threads waiting for
// each other for ever.
TEST_F(RipListOperationsTest, ASaveShowsItsProgressHoldingNoLockAThreadWithTheDrawingLockNeeds)
{
  AppendEntry("Edited", RipPath("Edited"));
  LoadIntoNewTrack(0);
  static int32_t progressCalls;
  static std::vector<std::string> blocked;
  static const auto tryAsThePollingTask = [] {
    ++progressCalls;
    // The attempt needs a thread of its own to stand for the polling task, as the saving thread
    // may already own the locks. Joining it holds the save at this progress call and means that
    // the list of blocked locks needs no mutex.
    std::thread([] {
      // A timeout of 0 tries without waiting. Failing here is the allowed case: the save holds the
      // drawing lock, and the other thread would wait for it with nothing in hand.
      if (LockMutexTimed(&RipListStateLock, 0) != 0) return;
      const std::pair<const char*, MutexHandle*> laterLocks[] = {{"the document lock", &DocumentLock},
                                                                 {"the RipList lock", &RipListLock}};
      for (const auto& [name, later] : laterLocks) {
        if (LockMutexTimed(later, 0) != 0) {
          blocked.push_back(name);
        } else {
          UnlockMutex(later);
        }
      }
      UnlockMutex(&RipListStateLock);
    }).join();
  };
  document::interactionHooks().ProgressBegin = [](const Text16*) { tryAsThePollingTask(); };
  document::interactionHooks().ProgressUpdate = [](int32_t) { tryAsThePollingTask(); };
  document::interactionHooks().ProgressEnd = [] { tryAsThePollingTask(); };

  const PathText renamed(RipsFolder() / "Renamed.rip");
  const PathText exported(RipsFolder() / "Exported.rip");
  const std::vector<std::pair<const char*, std::function<bool()>>> saves = {
      {"SaveEntryRip", [] { return SaveEntryRip(0); }},
      {"SaveAllRips", [] { return SaveAllRips(); }},
      {"SaveRipAs", [&] { return SaveRipAs(renamed, 0, 0); }},
      {"SaveRipAs exporting", [&] { return SaveRipAs(exported, 0, 2); }},
  };
  for (const auto& [name, save] : saves) {
    // A successful save may clear the mark, so it is set again to give each way of saving
    // something to write.
    SetRipListEntryModified(0, 1);
    progressCalls = 0;
    blocked.clear();
    EXPECT_TRUE(save()) << name;
    // Without a progress call nothing would have been tried, and the empty list below would prove
    // nothing.
    EXPECT_GT(progressCalls, 0) << name;
    // The message is built only when the check fails, so front() is never called on an empty list.
    EXPECT_TRUE(blocked.empty()) << name << " showed its progress holding " << blocked.front()
                                 << " but not the drawing lock";
  }
}

// The polling task unloads a modified Rip (saving it) while the main thread,
// holding the document lock, adds an entry. The unload's first step waits
// for the main thread to take the document lock before it goes on, which
// deadlocks unless both take the locks in the one order.
TEST_F(RipListOperationsTest, UnloadingOnOneThreadAndAddingUnderTheDocumentLockOnAnotherFinish)
{
  AppendEntry("Edited", RipPath("Edited"));
  LoadIntoNewTrack(0);
  SetRipListEntryModified(0, 1);

  struct Steps {
    std::mutex mutex;
    std::condition_variable changed;
    bool unloading = false;
    bool documentTaken = false;
  };
  // The hook captures nothing and reaches the shared steps through this static pointer. They live
  // on this test's stack, so both threads must have ended before it returns.
  static Steps* steps;
  Steps shared;
  steps = &shared;
  document::editingHooks().ReleaseRememberedNotes = [](uint32_t) {
    std::unique_lock lock(steps->mutex);
    steps->unloading = true;
    steps->changed.notify_all();
    // The wait has a limit because an unload that already holds the document lock keeps the other
    // thread from ever setting the flag. After 300 milliseconds it goes on, and the add gets its
    // turn later.
    steps->changed.wait_for(lock, std::chrono::milliseconds(300), [] { return steps->documentTaken; });
  };

  auto unloading = std::async(std::launch::async, [] { return UnloadRipListEntry(0, false); });
  auto adding = std::async(std::launch::async, [] {
    {
      std::unique_lock lock(steps->mutex);
      // The predicate covers a notice sent before this wait began, which would otherwise be
      // missed.
      steps->changed.wait_for(lock, std::chrono::seconds(5), [] { return steps->unloading; });
    }
    // Taken outside the block above, so the steps mutex is free while this thread waits. Otherwise
    // the hook could not get back from its own wait.
    LockMutexTimed(&DocumentLock, kWaitForever);
    {
      std::lock_guard lock(steps->mutex);
      steps->documentTaken = true;
      steps->changed.notify_all();
    }
    const int32_t added = AddRipListEntry(u"Added", true, false, true);
    UnlockMutex(&DocumentLock);
    return added;
  });
  // Both waits share this one moment, so together they last ten seconds at most.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  if (unloading.wait_until(deadline) != std::future_status::ready ||
      adding.wait_until(deadline) != std::future_status::ready) {
    ADD_FAILURE() << "the two threads deadlocked on the document and RipList locks";
    // _Exit does not flush open streams, so the failure message is written out first. A normal
    // return would hang, since the futures from std::async wait for their threads when destroyed.
    std::fflush(nullptr);
    std::_Exit(EXIT_FAILURE);  // the blocked threads can never be joined
  }
  EXPECT_TRUE(unloading.get());
  EXPECT_EQ(adding.get(), 1);
  EXPECT_FALSE(ripList().entries[0].IsLoaded());
  EXPECT_TRUE(std::filesystem::exists(RipPath("Edited")));
}

// The main thread's readers of the list wait while another thread holds
// the RipList lock (the polling task erases entries under it).
TEST_F(RipListOperationsTest, ReadersOfTheListWaitForTheRipListLock)
{
  AppendEntry("Song");
  ripList().current = 0;
  // The entry's track is made current so that the readers given -1 have a track to look up.
  trackStore().current = LoadIntoNewTrack(0);
  int32_t index = -1;
  int32_t ripCut = -1;
  const std::vector<std::pair<const char*, std::function<void()>>> readers = {
      {"SetTrackModified", [] { SetTrackModified(-1, 1); }},
      {"FindRipListItemOfTrack", [&] { FindRipListItemOfTrack(-1, &index, &ripCut); }},
      {"TrackRipKey", [] { TrackRipKey(-1); }},
      {"CurrentRipKey", [] { CurrentRipKey(); }},
      {"EnsureRipListEntryLoaded", [] { EnsureRipListEntryLoaded(0); }},
  };
  for (const auto& [name, read] : readers) {
    std::atomic<bool> released{false};
    std::promise<void> held;
    std::thread holder([&] {
      RipListLockHold hold;
      // Signals that the lock is held, so the read below cannot start before it.
      held.set_value();
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      // Set while the lock is still held, as the hold ends only with the lambda. A reader that
      // waited therefore finds it true, and one that did not wait returns during the 50
      // milliseconds and finds it false.
      released = true;
    });
    held.get_future().wait();
    read();
    EXPECT_TRUE(released) << name << " read the list while another thread held it";
    holder.join();
  }
}

// The polling task reads the list under RipListLock while a RipList is
// loaded; the list is never freed under it.
TEST_F(RipListOperationsTest, LoadingARipListNeverPullsTheListFromUnderAReader)
{
  for (int32_t i = 0; i < 40; ++i) AppendEntry("Entry " + std::to_string(i), "", kRipStatePending);
  Text16 path[kPathCapacity];
  Text16FromUtf8(path, kPathCapacity, (RipListsFolder() / "Busy.riplist").string());
  ASSERT_TRUE(SaveRipList(path));

  std::atomic<bool> stop{false};
  std::thread reader([&stop] {
    while (!stop) {
      // The lock is taken anew in each round, which lets the loading thread in between two passes
      // over the list.
      RipListLockHold hold;
      size_t units = 0;
      for (const RipListEntry& entry : ripList().entries) units += Text16Length(entry.name);
      // The shortest name, "Entry 0", has 7 units, so forty names come to at least 280. The reader
      // may see the list empty or filled, but a sum from 1 to 279 means it was caught half built.
      EXPECT_TRUE(units == 0 || units >= 40 * 7);
    }
  });
  for (int32_t i = 0; i < 30; ++i) EXPECT_TRUE(LoadRipList(path));
  stop = true;
  reader.join();
  // Each load replaces the list and does not add to it, so thirty loads still leave forty entries.
  EXPECT_EQ(ripList().Count(), 40);
}

}  // namespace
