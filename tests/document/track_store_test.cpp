// The track store: adding, inserting and removing tracks with their working
// files and Rip-track links, note slots and their limits, ownership of what
// tracks and notes hold, and the saved mark.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "document/rip_list.h"
#include "document/track_files.h"
#include "../support/document_fixture.h"

namespace {

// Exercises the process-wide track store through the WV functions and compares its slots, note
// arrays and working files on disk. File contents and note ids carry the original track or note
// number, so after an insert or removal they show what moved where. Script objects are counted as
// they are dropped, which reveals a note freed twice, too early or not at all.
// CountScriptObjectDrops must therefore run before filled notes are freed, since its hook also
// deletes the objects.
class TrackStoreTest : public DocumentTest {
 protected:
  // Gives every track of the store one raw audio file and an "ssk" file that
  // name the track they belong to.
  void WriteWorkingFiles(int32_t count) const
  {
    for (int32_t t = 0; t < count; ++t) {
      WriteSharedFile(Name(t, u"fw", 0), "audio of track " + std::to_string(t));
      WriteSharedFile(Name(t, u"ssk", 0), "ssk of track " + std::to_string(t));
    }
  }

  // Builds the working file's name with the program's own function; the result is relative to the
  // shared test folder.
  static std::string Name(uint32_t track, const Text16* extension, uint8_t number)
  {
    return Text16ToUtf8(WVTrackTempFileName(track, extension, number).text);
  }

  // A note with everything a note can own.
  static void FillNote(NoteRecord& note, uint32_t id)
  {
    note.analysis = std::make_unique<HarmonicRecord>();
    note.analysis->endFrame = 4;
    // The id lets a test recognise the note after its record has moved to another slot.
    note.analysis->noteId = id;
    EXPECT_TRUE(AllocateNoteArrays(*note.analysis, -1, 3, nullptr));
    note.analysis->harmonicCount = 3;
    note.analysisCount = 1;
    NotationSegment* segments = note.notationSegments.Ensure();
    segments[0].block.assign(40, 7);
    segments[0].records.resize(3);
    // Ensure provides the segments but the count is set separately, here to the one segment filled
    // in.
    note.notationSegments.count = 1;
    note.extraNotationSegments.Ensure()[0].block.assign(8, 1);
    note.extraNotationSegments.count = 1;
    // A heap object owned through the note; the hook set by CountScriptObjectDrops is what deletes
    // it.
    note.scriptObject.Reset(new int(static_cast<int>(id)));
  }

  // Script objects are ints here; dropping one deletes it and counts it.
  static void CountScriptObjectDrops()
  {
    // The counter is static and keeps its value between tests, so it starts over here.
    droppedScriptObjects = 0;
    document::scriptingHooks().DropNoteScriptObject = [](void* object) {
      delete static_cast<int*>(object);
      ++droppedScriptObjects;
    };
  }

  // Addresses a slot, not a track: after an insert or a compacting removal the same index reaches
  // the notes of another track.
  static NoteArray& Notes(int32_t track, int32_t array = 0) { return trackStore().records[track].noteArrays[array]; }

  static inline int32_t droppedScriptObjects = 0;
};

// Fills the store to its limit and then tries once more at the end and once inside. Both calls
// return -1 with a message and leave the count as it was.
TEST_F(TrackStoreTest, AppendsUpTo384TracksAndRefusesMore)
{
  Text16Copy(trackStore().defaultTrackName, kTrackNameCapacity, u"New Rip");
  AppendTracks(kMaxTracks);
  EXPECT_EQ(trackStore().count, kMaxTracks);
  const TrackRecord& last = trackStore().records[kMaxTracks - 1];
  EXPECT_EQ(last.flags, kTrackInUse | kTrackNew);
  EXPECT_EQ(std::u16string(last.name), u"New Rip");
  EXPECT_EQ(trackStore().records[7].ripTrack, 7);
  // A link kept in a single byte could not hold 383, the last slot's number.
  EXPECT_EQ(last.ripTrack, kMaxTracks - 1) << "a Rip above slot 254 names itself too";
  EXPECT_TRUE(Messages().empty());

  EXPECT_EQ(WVAddTrack(kMaxTracks, 1, 0, 1, 1, 0), -1);
  EXPECT_EQ(WVAddTrack(3, 1, 0, 1, 0, 0), -1) << "refused even in place while the store is full";
  EXPECT_EQ(Messages(), (std::vector<std::u16string>{u"WVAddTrack() - Too many tracks",
                                                     u"WVAddTrack() - Too many tracks"}));
  EXPECT_EQ(trackStore().count, kMaxTracks);
}

TEST_F(TrackStoreTest, EmptySlotsCostLittleAndTracksGetTheirTables)
{
  // The bound covers the fixed slots alone; the bar, instrument and loop tables are separate
  // allocations made when a track is added.
  EXPECT_LT(sizeof(TrackStore), 256u * 1024u);
  AppendTracks(1);
  const TrackRecord& record = trackStore().records[0];
  ASSERT_NE(record.barEnds, nullptr);
  ASSERT_NE(record.barValues, nullptr);
  ASSERT_NE(record.instruments, nullptr);
  ASSERT_NE(record.loopMarkers, nullptr);
  ASSERT_NE(record.loopReferencePaths[1], nullptr);
  // The last element is checked because a table cleared only in part would show it there.
  EXPECT_EQ(record.barEnds[kMaxBars - 1], 0.0f);
  EXPECT_EQ(record.loopReferencePaths[1][0], 0);
  // Slot 1 has never held a track and so has no tables.
  EXPECT_EQ(trackStore().records[1].barEnds, nullptr);
}

// Each group owns the next one, so letting the default destructors run would nest one call per
// group. A chain of 100000 shows that freeing it does not exhaust the stack.
TEST_F(TrackStoreTest, FreeingNotesReleasesALongGroupList)
{
  AppendTracks(1);
  TrackRecord& record = trackStore().records[0];
  for (int32_t id = 1; id <= 100000; ++id) {
    auto group = std::make_unique<NoteGroupRecord>();
    group->id = id;
    group->items = {1, kNestedGroupItem | 2};
    // New groups go in front: the old head moves into next before the new group takes its place,
    // otherwise the chain would be lost.
    group->next = std::move(record.noteGroups);
    record.noteGroups = std::move(group);
  }
  WVFreeTrackNotes(record, 0);
  EXPECT_EQ(record.noteGroups, nullptr);
}

TEST_F(TrackStoreTest, RefusesAPositionPastTheEnd)
{
  AppendTracks(2);
  // With two tracks, position 2 would append and 3 would leave a gap, so 3 is refused.
  EXPECT_EQ(WVAddTrack(3, 1, 0, 1, 1, 0), -1);
  EXPECT_EQ(Messages(), std::vector<std::u16string>{u"WVAddTrack() - Track position past end"});
  EXPECT_EQ(trackStore().count, 2);
}

TEST_F(TrackStoreTest, InsertingMovesLaterTracksTheirFilesAndLinks)
{
  AppendTracks(5);
  WriteWorkingFiles(5);
  WriteSharedFile(Name(4, u"fw", 2), "third audio of track 4");
  TrackStore& store = trackStore();
  store.records[3].ripTrack = 1;  // a RipCut of track 1
  store.records[4].ripTrack = 2;  // a RipCut of track 2
  store.marks[2] = 1;
  store.records[2].timeSignatureNumerator = 3;
  store.records[2].timeSignatureDenominator = 4;
  // Gives the track that will move some notes, to show that the move carries them along without
  // freeing or copying them.
  ASSERT_TRUE(WVSetNumNotes(2, 0, 2));
  FillNote(Notes(2).notes[0], 1);
  CountScriptObjectDrops();

  // When the new track's audio state is reset, the moved tracks' files are
  // already in place and the new slot has none.
  static std::vector<std::string> seenAtReset;
  // The hook lambda captures nothing, so it reaches the fixture and the result list through
  // statics, which are set anew on each run.
  static const TrackStoreTest* self;
  seenAtReset.clear();
  self = this;
  document::editingHooks().ResetTrackAudio = [](int32_t track) {
    // Runs inside WVAddTrack and reads the files at that moment, which makes the order of steps
    // visible and not just the final state.
    for (int32_t t = 2; t <= 5; ++t) seenAtReset.push_back(self->ReadSharedFile(Name(t, u"fw", 0)).value_or("none"));
    return track == 2;
  };

  ASSERT_EQ(WVAddTrack(2, 1, 1, 0, 1, 0), 2);
  EXPECT_EQ(seenAtReset,
            (std::vector<std::string>{"none", "audio of track 2", "audio of track 3", "audio of track 4"}));
  EXPECT_EQ(store.count, 6);
  // Slots 3 to 5 now hold the former tracks 2 to 4, so the content is always one behind the slot
  // number.
  for (int32_t t = 3; t <= 5; ++t) {
    EXPECT_EQ(ReadSharedFile(Name(t, u"fw", 0)), "audio of track " + std::to_string(t - 1));
    EXPECT_EQ(ReadSharedFile(Name(t, u"ssk", 0)), "ssk of track " + std::to_string(t - 1));
  }
  EXPECT_EQ(ReadSharedFile(Name(5, u"fw", 2)), "third audio of track 4");
  EXPECT_FALSE(ReadSharedFile(Name(2, u"fw", 0)).has_value());
  EXPECT_EQ(ReadSharedFile(Name(1, u"fw", 0)), "audio of track 1");

  // Links of 2 or more are raised; the new track is its own Rip.
  const std::vector<uint8_t> links = {0, 1, 2, 3, 1, 3};
  // Before the insert at 2 the links were 0, 1, 2, 1, 2. The two links to track 2 become 3, the
  // one to track 1 stays, and the new slot 2 links to itself.
  for (int32_t t = 0; t < 6; ++t) EXPECT_EQ(store.records[t].ripTrack, links[t]) << "track " << t;
  // The mark moves with its track, from slot 2 to slot 3.
  EXPECT_EQ(store.marks[2], 0);
  EXPECT_EQ(store.marks[3], 1);

  // The moved track took its notes along; the new one owns nothing.
  EXPECT_EQ(Notes(3).count, 2);
  EXPECT_EQ(Notes(3).notes[0].analysis->noteId, 1u);
  for (const NoteArray& array : store.records[2].noteArrays) {
    EXPECT_EQ(array.notes, nullptr);
    EXPECT_EQ(array.count, 0);
    EXPECT_EQ(array.capacity, 0);
  }
  EXPECT_EQ(store.records[2].timeSignatureNumerator, 3) << "fields not reset stay as the moved-up copy";
  // Moving the record must not free the script object of the note in it.
  EXPECT_EQ(droppedScriptObjects, 0);
}

// Without any editing hook (as in the Ripper): a track made in a slot keeps
// none of the frames or working files of the slot's earlier track, however
// the slot came free.
TEST_F(TrackStoreTest, ANewTrackInAUsedSlotStartsWithoutFramesOrWorkingFiles)
{
  const struct {
    const char* name;
    uint32_t removeCompact;  // how track 1 goes first: 0 freed in place, 1 compacted away, 2 not at all
    uint32_t position;
    uint8_t shift;
  } cases[] = {
      {"a freed slot taken again", 0, 1, 0},
      {"the slot after the count taken again", 1, 1, 0},
      {"an insert before a track", 2, 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes the tracks and working files of the previous case before the slots are filled again.
    WVRemoveAllTracks(0, 0);
    AppendTracks(2);
    TrackRecord& earlier = trackStore().records[1];
    // Nonzero values, so that anything left over from the earlier track would show.
    earlier.frameCount = 860;
    earlier.frameTableBase = 64;
    earlier.frameTableOffset = 924;
    WriteWorkingFiles(2);
    // The value 2 stands for no removal: the insert then pushes the earlier track from slot 1 to
    // slot 2.
    if (c.removeCompact < 2) WVRemoveTrack(1, static_cast<uint8_t>(c.removeCompact));
    // Whichever way the slot came free, the new track lands in slot 1.
    ASSERT_EQ(WVAddTrack(c.position, 1, 0, 0, c.shift, 0), 1);
    const TrackRecord& made = trackStore().records[1];
    EXPECT_EQ(made.frameCount, 0);
    EXPECT_EQ(made.frameTableBase, 0);
    EXPECT_EQ(made.frameTableOffset, 0);
    EXPECT_FALSE(ReadSharedFile(Name(1, u"fw", 0)).has_value());
  }
}

// Removes track 1 of four and closes the gap. The later tracks move down one slot with their
// files, marks and notes, and the links are rewritten to fit the new numbers.
TEST_F(TrackStoreTest, CompactingRemovalRenumbersFilesAndLinks)
{
  AppendTracks(4);
  WriteWorkingFiles(4);
  TrackStore& store = trackStore();
  store.records[2].ripTrack = 1;  // a RipCut of the removed track
  store.records[3].ripTrack = 2;  // a RipCut of track 2
  store.marks[3] = 1;
  ASSERT_TRUE(WVSetNumNotes(3, 0, 1));
  FillNote(Notes(3).notes[0], 9);
  CountScriptObjectDrops();

  WVRemoveTrack(1, 1);
  EXPECT_EQ(store.count, 3);
  EXPECT_EQ(ReadSharedFile(Name(0, u"fw", 0)), "audio of track 0");
  EXPECT_EQ(ReadSharedFile(Name(1, u"fw", 0)), "audio of track 2");
  EXPECT_EQ(ReadSharedFile(Name(2, u"ssk", 0)), "ssk of track 3");
  EXPECT_FALSE(ReadSharedFile(Name(3, u"fw", 0)).has_value());
  // The former track 2 linked to the removed track, so its link is cleared; left at 1 it would now
  // name the track itself.
  EXPECT_EQ(store.records[1].ripTrack, kNoRipTrack);
  // The former track 3 linked to track 2, which is now track 1.
  EXPECT_EQ(store.records[2].ripTrack, 1);
  EXPECT_EQ(store.marks[2], 1);
  EXPECT_EQ(store.marks[3], 0);
  EXPECT_EQ(Notes(2).notes[0].analysis->noteId, 9u);

  // The vacated slot owns nothing any more.
  const TrackRecord& vacated = store.records[3];
  // The record was moved down, so its old slot must no longer hold the pointers; otherwise the
  // notes would have two owners.
  EXPECT_EQ(vacated.noteArrays[0].notes, nullptr);
  EXPECT_EQ(vacated.noteArrays[0].count, 0);
  EXPECT_EQ(vacated.noteGroups, nullptr);
  EXPECT_EQ(droppedScriptObjects, 0);

  WVRemoveTrack(5, 1);
  EXPECT_EQ(Messages(), std::vector<std::u16string>{u"WVRemoveTrack() - Track does not exist"});
}

// Freeing a track in place keeps the numbers of the later ones: the count stays 4, their files
// keep their names, and slot 1 becomes the first free one.
TEST_F(TrackStoreTest, RemovalWithoutCompactLeavesAFreeSlot)
{
  AppendTracks(4);
  WriteWorkingFiles(4);
  ASSERT_TRUE(WVSetNumNotes(1, 0, 3));
  CountScriptObjectDrops();
  for (int32_t i = 0; i < 3; ++i) FillNote(Notes(1).notes[i], 20 + i);

  WVRemoveTrack(1, 0);
  TrackStore& store = trackStore();
  EXPECT_EQ(store.count, 4);
  EXPECT_EQ(store.records[1].flags & kTrackInUse, 0);
  EXPECT_EQ(store.records[1].ripTrack, kNoRipTrack);
  EXPECT_EQ(Notes(1).count, 0);
  EXPECT_EQ(droppedScriptObjects, 3) << "the notes' script references are dropped";
  EXPECT_FALSE(ReadSharedFile(Name(1, u"fw", 0)).has_value());
  EXPECT_EQ(ReadSharedFile(Name(2, u"fw", 0)), "audio of track 2");
  EXPECT_EQ(FirstFreeTrackSlot(), 1);

  // Takes the free slot without moving other tracks, so the count does not grow.
  ASSERT_EQ(WVAddTrack(1, 1, 0, 0, 0, 0), 1);
  EXPECT_EQ(store.count, 4);
  EXPECT_EQ(store.records[1].ripTrack, 1);
  // With no gap left, the first free slot is the one just past the count.
  EXPECT_EQ(FirstFreeTrackSlot(), 4);
}

TEST_F(TrackStoreTest, ReinitialisingASlotFreesBothNoteArraysOnce)
{
  AppendTracks(1);
  TrackRecord& record = trackStore().records[0];
  // Opens the second note array, which a new track does not have in use.
  record.noteArrayCount = 2;
  ASSERT_TRUE(WVSetNumNotes(0, 0, 2));
  ASSERT_TRUE(WVSetNumNotes(0, 1, 3));
  CountScriptObjectDrops();
  for (int32_t a = 0; a < 2; ++a) {
    for (int32_t i = 0; i < Notes(0, a).count; ++i) FillNote(Notes(0, a).notes[i], 100 + i);
  }
  record.noteGroups = std::make_unique<NoteGroupRecord>();
  record.noteGroups->next = std::make_unique<NoteGroupRecord>();

  // Adds a track in place over one that is still in use, so its notes and groups must be released
  // first.
  ASSERT_EQ(WVAddTrack(0, 1, 0, 1, 0, 0), 0);
  EXPECT_EQ(record.noteArrayCount, 1);
  EXPECT_EQ(Notes(0, 1).notes, nullptr) << "the unused second array is zeroed too";
  EXPECT_EQ(record.noteGroups, nullptr);
  // Two notes in the first array and three in the second, each dropped once.
  EXPECT_EQ(droppedScriptObjects, 5);
}

// Frees notes by each route in turn: single removal, compacting removal, removal in place and
// removal of the whole store. The final count shows that none of them loses a note or drops one
// twice.
TEST_F(TrackStoreTest, AddRemoveCyclesOfTracksAndNotes)
{
  CountScriptObjectDrops();
  for (int32_t cycle = 0; cycle < 4; ++cycle) {
    AppendTracks(3);
    for (int32_t t = 0; t < 3; ++t) {
      for (int32_t i = 0; i < 150; ++i) {
        ASSERT_TRUE(WVAddNote(static_cast<uint32_t>(t), 0));
        FillNote(Notes(t).notes[i], static_cast<uint32_t>(i));
      }
    }
    // Delete every other note of track 1 as the editing code does: move the
    // later notes down, then drop the last slot.
    NoteArray& notes = Notes(1);
    // The index advances while the array shrinks, so the notes with ids 0, 2, 4 and so on up to
    // 148 go. After 75 removals the index meets the count, and the odd ids remain.
    for (int32_t i = 0; i < notes.count; ++i) {
      std::move(notes.notes.get() + i + 1, notes.notes.get() + notes.count, notes.notes.get() + i);
      ASSERT_TRUE(WVRemoveNote(1, 0));
    }
    EXPECT_EQ(notes.count, 75);
    EXPECT_EQ(notes.notes[1].analysis->noteId, 3u);
    // The insert at 1 makes four tracks. Removing slot 0 with compacting leaves three, and slot 2
    // is then freed in place, so the last call meets both used and free slots.
    ASSERT_EQ(WVAddTrack(1, 1, 0, 1, 1, 0), 1);
    WVRemoveTrack(0, 1);
    WVRemoveTrack(2, 0);
    WVRemoveAllTracks(1, 0);
    EXPECT_EQ(trackStore().count, 0);
  }
  // Three tracks of 150 notes make 450 script objects in a cycle.
  EXPECT_EQ(droppedScriptObjects, 4 * 450);
}

TEST_F(TrackStoreTest, NoteArraysGrowAndShrinkInSteps)
{
  AppendTracks(1);
  NoteArray& notes = Notes(0);
  ASSERT_TRUE(WVAddNote(0, 0));
  EXPECT_EQ(notes.capacity, 128);
  EXPECT_EQ(notes.notes[0].staff, 0);
  while (notes.count < 256) ASSERT_TRUE(WVAddNote(0, 0));
  // Capacity grows by blocks of 128, so 256 notes fit exactly.
  EXPECT_EQ(notes.capacity, 256);
  while (notes.count > 97) ASSERT_TRUE(WVRemoveNote(0, 0));
  // At 97 notes the larger block is still kept, and it is given up at 96. The margin of 32 below
  // 128 means that adding and removing around a block boundary does not reallocate each time.
  EXPECT_EQ(notes.capacity, 256);
  ASSERT_TRUE(WVRemoveNote(0, 0));
  EXPECT_EQ(notes.count, 96);
  EXPECT_EQ(notes.capacity, 128);
  while (notes.count > 0) ASSERT_TRUE(WVRemoveNote(0, 0));
  EXPECT_EQ(notes.capacity, 0);
  // The last removal releases the storage itself.
  EXPECT_EQ(notes.notes, nullptr);

  EXPECT_FALSE(WVRemoveNote(0, 0));
  EXPECT_FALSE(WVRemoveNote(3, 0));
  EXPECT_EQ(Messages(), (std::vector<std::u16string>{u"WVRemoveNote() - Note does not exist",
                                                     u"WVRemoveNote() - Track does not exist"}));

  // Makes array 1 valid; array 2 stays out of range and is refused below, as is a track that does
  // not exist.
  trackStore().records[0].noteArrayCount = 2;
  ASSERT_TRUE(WVAddNote(0, 1));
  EXPECT_EQ(Notes(0, 1).notes[0].staff, 1) << "the staff byte names the note array";
  EXPECT_FALSE(WVAddNote(0, 2));
  EXPECT_FALSE(WVAddNote(1, 0));
}

TEST_F(TrackStoreTest, SetNumNotesSizesExactlyAndClearsNewSlots)
{
  AppendTracks(1);
  NoteArray& notes = Notes(0);
  ASSERT_TRUE(WVSetNumNotes(0, 0, 10));
  EXPECT_EQ(notes.count, 10);
  // An exact size gets 32 spare places: 10 notes give 42, and 20 give 52.
  EXPECT_EQ(notes.capacity, 42);
  CountScriptObjectDrops();
  for (int32_t i = 0; i < 10; ++i) FillNote(notes.notes[i], static_cast<uint32_t>(i));
  // This note is cut off by the next call, so its slot must read 0 when the array grows over it
  // again.
  notes.notes[7].start = 3.5f;

  ASSERT_TRUE(WVSetNumNotes(0, 0, 5));
  EXPECT_EQ(droppedScriptObjects, 5) << "dropped notes are freed with what they own";
  ASSERT_TRUE(WVSetNumNotes(0, 0, 20));
  EXPECT_EQ(notes.capacity, 52);
  // A note below the cut keeps its contents through both the shrink and the growth.
  EXPECT_EQ(notes.notes[4].analysis->noteId, 4u);
  for (int32_t i = 5; i < 20; ++i) {
    const NoteRecord& fresh = notes.notes[i];
    EXPECT_EQ(fresh.analysis, nullptr);
    EXPECT_EQ(fresh.analysisCount, 0);
    EXPECT_EQ(fresh.notationSegments.segments, nullptr);
    EXPECT_EQ(fresh.scriptObject.Get(), nullptr);
    EXPECT_EQ(fresh.start, 0.0f);
  }
  ASSERT_TRUE(WVSetNumNotes(0, 0, 20));
  EXPECT_EQ(notes.capacity, 52) << "the same count changes nothing";
  ASSERT_TRUE(WVSetNumNotes(0, 0, 0));
  EXPECT_EQ(notes.capacity, 0);
  EXPECT_EQ(notes.notes, nullptr);
  // Five from the first cut and the five filled notes that were left; the fresh slots held no
  // script object.
  EXPECT_EQ(droppedScriptObjects, 10);

  EXPECT_FALSE(WVSetNumNotes(2, 0, 5));
  EXPECT_EQ(Messages(), std::vector<std::u16string>{u"WVSetNumNotes() - Track does not exist"});
}

TEST_F(TrackStoreTest, ReachesOneHundredThousandNotesAndRefusesTheNext)
{
  AppendTracks(1);
  trackStore().current = 0;
  // Stops one short of the limit, so the next WVAddNote takes the last place and the one after it
  // must fail.
  ASSERT_TRUE(WVSetNumNotes(0, 0, kMaxNotesPerArray - 1));
  ASSERT_TRUE(WVAddNote(static_cast<uint32_t>(-1), 0)) << "track -1 is the current track";
  EXPECT_EQ(Notes(0).count, kMaxNotesPerArray);
  EXPECT_FALSE(WVAddNote(0, 0));
  EXPECT_TRUE(Messages().empty()) << "a refused note is reported by the caller";
  EXPECT_FALSE(WVSetNumNotes(0, 0, kMaxNotesPerArray + 1));
  EXPECT_EQ(Messages(), std::vector<std::u16string>{u"WVSetNumNotes() - Too many notes"});
  EXPECT_EQ(Notes(0).count, kMaxNotesPerArray);
  // The limit itself is accepted; the refused call before it changed nothing.
  EXPECT_TRUE(WVSetNumNotes(0, 0, kMaxNotesPerArray));
}

TEST_F(TrackStoreTest, RemovingAllTracksDeletesFilesOnlyWhenNothingIsKept)
{
  AppendTracks(3);
  WriteWorkingFiles(3);
  trackStore().marks[1] = 1;
  // With 1 as the first argument the slots and marks are cleared but the working files stay on
  // disk.
  WVRemoveAllTracks(1, 0);
  EXPECT_EQ(trackStore().count, 0);
  EXPECT_EQ(trackStore().marks[1], 0);
  EXPECT_EQ(ReadSharedFile(Name(2, u"fw", 0)), "audio of track 2");

  AppendTracks(3);
  WVRemoveAllTracks(0, 0);
  for (int32_t t = 0; t < 3; ++t) {
    EXPECT_FALSE(ReadSharedFile(Name(t, u"fw", 0)).has_value());
    EXPECT_FALSE(ReadSharedFile(Name(t, u"ssk", 0)).has_value());
  }
}

TEST_F(TrackStoreTest, KeepingHarmonicsHandsTheRecordsOver)
{
  AppendTracks(1);
  ASSERT_TRUE(WVSetNumNotes(0, 0, 1));
  CountScriptObjectDrops();
  FillNote(Notes(0).notes[0], 5);
  // The note and the keeper both point at the record from here on. The removal must make the note
  // let go without deleting; otherwise the keeper would hold a dead pointer.
  std::unique_ptr<HarmonicRecord> keeper(Notes(0).notes[0].analysis.get());  // the note builder's table
  WVRemoveAllTracks(1, 1);
  EXPECT_EQ(keeper->noteId, 5u) << "the record survives its note";
  // Keeping the harmonics does not extend to the script object, which is dropped with the note.
  EXPECT_EQ(droppedScriptObjects, 1);
}

TEST_F(TrackStoreTest, SavedMarkFollowsTheCurrentTrack)
{
  AppendTracks(2);
  trackStore().current = 1;
  // Entry 0 holds track 1, entry 1 holds track 0.
  ripList().entries.resize(2);
  // The rows are crossed on purpose, so code that mistakes a track number for a row number marks
  // the wrong entry.
  ripList().entries[0].track = 1;
  ripList().entries[1].track = 0;
  SetRipListEntryModified(0, 1);
  static int32_t titleUpdates;
  static bool recording;
  titleUpdates = 0;
  recording = false;
  document::interactionHooks().UpdateWindowTitle = [] { ++titleUpdates; };
  document::audioHooks().IsRecordingActive = [] { return recording; };

  // Here -1 marks the track saved and 0 marks it changed. Track 1 is the current one, so the
  // document flag and the window title follow as well as its row, entry 0.
  WVSetTrackSaved(1, -1);
  EXPECT_TRUE(DocumentSavedFlag);
  const int32_t retitled = titleUpdates;
  EXPECT_GT(retitled, 0);
  EXPECT_FALSE(IsRipListEntryModified(0));
  WVSetTrackSaved(0, 0);  // another track: only its RipList row changes
  EXPECT_TRUE(DocumentSavedFlag);
  // The number of title updates is compared with the one noted earlier, because a single call may
  // update the title more than once.
  EXPECT_EQ(titleUpdates, retitled);
  EXPECT_FALSE(IsRipListEntryModified(0));
  EXPECT_TRUE(IsRipListEntryModified(1));

  recording = true;
  WVSetTrackSaved(0, -1);
  EXPECT_TRUE(DocumentSavedFlag) << "nothing changes while recording";
  EXPECT_FALSE(IsRipListEntryModified(0));
  // The entries would otherwise stay in the shared RipList for the next test.
  ClearRipList();
}

// The track number is written as four hex digits, so 300 becomes 012c, and larger numbers are held
// at ffff. A file number of 0 adds nothing to the extension, while others follow it directly.
TEST_F(TrackStoreTest, WorkingFileNames)
{
  EXPECT_EQ(Name(3, u"fw", 0), "0003.fw");
  EXPECT_EQ(Name(3, u"fw", 1), "0003.fw1");
  EXPECT_EQ(Name(3, u"fw", 2), "0003.fw2");
  EXPECT_EQ(Name(3, u"ssk", 0), "0003.ssk");
  EXPECT_EQ(Name(300, u"fw", 0), "012c.fw");
  EXPECT_EQ(Name(0x12345, u"fw", 0), "ffff.fw");
  EXPECT_EQ(Name(kParkingTrackId, u"ssk", 0), "feee.ssk");
}

TEST_F(TrackStoreTest, ExchangingTwoTracksFilesThroughTheParkingId)
{
  WriteWorkingFiles(3);
  // Track 0 steps aside first, as renaming 2 to 0 directly would collide with its files. After the
  // second rename the number 2 is free for the parked ones.
  WVRenameTrackTempFiles(0, kParkingTrackId);
  WVRenameTrackTempFiles(2, 0);
  WVRenameTrackTempFiles(kParkingTrackId, 2);
  EXPECT_EQ(ReadSharedFile(Name(0, u"fw", 0)), "audio of track 2");
  EXPECT_EQ(ReadSharedFile(Name(2, u"ssk", 0)), "ssk of track 0");
  EXPECT_FALSE(ReadSharedFile(Name(kParkingTrackId, u"fw", 0)).has_value());
  WVRenameTrackTempFiles(7, 8);  // missing files are skipped quietly
  WVDeleteTrackTempFiles(1);
  EXPECT_FALSE(ReadSharedFile(Name(1, u"ssk", 0)).has_value());
  EXPECT_TRUE(Messages().empty());
}

}  // namespace
