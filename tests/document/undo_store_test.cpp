// The undo store: the ring of 34 slots, whole-record round trips of undo
// and redo across added and removed notes, the step files' layout, steps
// that fail to be written, the free-space rule, damaged step files, script
// steps kept open, and the histories of Rips and RipCuts.
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "document/scripting_hooks.h"
#include "platform/messages.h"
#include "undo_fixture.h"

namespace {

// Holds the free space that the fake probe reports, where nullopt stands for a size that could not
// be found out. The static outlives the test that set it, so a test gives it a value before it
// installs the probe.
std::optional<uint64_t>& FakeFreeSpace()
{
  static std::optional<uint64_t> free;
  return free;
}

// Ignores the path it is asked about, so the answer is the same for whichever folder the store
// checks.
std::optional<uint64_t> FakeFreeSpaceProbe(const Text16*) { return FakeFreeSpace(); }

// Copies with memcpy because the fields of a step file are packed: offsets such as 1 and 5 are not
// aligned for an int32_t. The value is read in the machine's own byte order. Nothing checks the
// range, so the caller must make sure that offset + 4 lies within the string.
int32_t ReadInt32At(const std::string& bytes, size_t offset)
{
  int32_t value = 0;
  std::memcpy(&value, bytes.data() + offset, sizeof value);
  return value;
}

// With the error code, a folder that does not exist gives an empty list instead of an exception,
// so callers can treat a removed folder and an empty one alike. The names are sorted because
// directory iteration has no fixed order.
std::vector<std::string> FolderNames(const std::filesystem::path& folder)
{
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

TEST_F(UndoTest, ThirtyFourStoresKeepThirtyThreeStepsAndUndoAndRedoWalkThem)
{
  NoteArray& notes = Notes(track_);
  // Store k keeps the level set in round k - 1, so undoing store 34 must bring back 33. The level
  // thus tells which step was restored.
  for (int32_t k = 1; k <= 34; ++k) {
    ASSERT_TRUE(StoreUndoStep(nullptr, false, track_, false, false)) << k;
    notes.notes[0].level = static_cast<float>(k);
  }
  // The stores fill slots 0 to 33, and then current wraps to 0. One slot stays free between the
  // newest and the oldest step, so the step in slot 0 is given up and oldest moves to 1.
  const UndoRing& ring = Ring(track_);
  EXPECT_EQ(ring.stepCount, kMaxUndoSteps);
  EXPECT_EQ(ring.oldest, 1);
  EXPECT_EQ(ring.current, 0);
  const auto names = FolderNames(StepFolder(Key(track_)));
  // Giving up a step moves only the ring: the three files of slot 0 stay on disk until the slot is
  // written again, so all 34 slots still have files.
  EXPECT_EQ(names.size(), 3u * 34u);
  // The slot number in a file name is hexadecimal: the last slot, 33, is 0021.
  EXPECT_TRUE(std::filesystem::exists(StepFolder(Key(track_)) / "Undo0021ID"));

  // The first Undo needs the free slot for its redo step, so the ring gives
  // up its oldest step: the earliest state left is the one before store 3.
  int32_t undone = 0;
  while (CanUndo()) {
    Undo(false);
    ++undone;
    ASSERT_EQ(notes.notes[0].level, static_cast<float>(34 - undone)) << undone;
  }
  EXPECT_EQ(undone, 32);
  const int bells = alerts_.Bells();
  // With no step left, Undo only rings the bell and the level stays at 2.
  Undo(false);
  EXPECT_EQ(alerts_.Bells(), bells + 1);
  EXPECT_EQ(notes.notes[0].level, 2.0f);

  int32_t redone = 0;
  while (CanRedo()) {
    Redo();
    ++redone;
  }
  // The redo steps were written by the undos themselves. The first undo saved the state with level
  // 34, so the last redo ends there.
  EXPECT_EQ(redone, 32);
  EXPECT_EQ(notes.notes[0].level, 34.0f);
}

TEST_F(UndoTest, UndoAndRedoRestoreWholeRecordsAndIdsAcrossAddedAndRemovedNotes)
{
  const std::vector<NoteFileImage> original = TrackImage(track_);
  std::vector<document::NoteRelinkEntry> relinked;
  // The hook's lambda captures nothing, so it reaches the local vector through this static
  // pointer, which is set anew on each run.
  static std::vector<document::NoteRelinkEntry>* relinkedTable;
  relinkedTable = &relinked;
  document::scriptingHooks().NotifyScriptsNotesRelinked = [](uint32_t, const document::NoteRelinkEntry* table,
                                                             int32_t count) {
    relinkedTable->assign(table, table + count);
  };
  StoreAndEdit();
  const std::vector<NoteFileImage> edited = TrackImage(track_);
  ASSERT_NE(edited, original);
  // A list that holds the new note and the note after the removed one.
  NoteList* list = AppendNewNoteList(static_cast<int16_t>(track_), 0, 1);
  list->items[0] = 3;
  list->items[1] = 4;
  list->count = 2;

  Undo(false);
  EXPECT_EQ(TrackImage(track_), original);
  EXPECT_EQ(trackStore().records[track_].barCount, 4);
  // Note 3 of the edited track was note 4 before the removal, so the list entry 3 becomes 4. Note
  // 4 was added by the edit and has no counterpart in the restored track: its table entry carries
  // the id 0xffffffff and it drops out of the list, which leaves one item.
  ASSERT_EQ(list->count, 1);
  EXPECT_EQ(list->items[0], 4u);
  ASSERT_EQ(relinked.size(), 5u);
  EXPECT_EQ(relinked[3].noteIndex, 4);
  EXPECT_EQ(relinked[4].noteId, 0xffffffffu);

  ASSERT_TRUE(CanRedo());
  Redo();
  EXPECT_EQ(TrackImage(track_), edited);
  EXPECT_FALSE(CanRedo());

  // The second round runs on steps that the first Undo and Redo wrote, not on the one from the
  // original store.
  Undo(false);
  EXPECT_EQ(TrackImage(track_), original);
  Redo();
  EXPECT_EQ(TrackImage(track_), edited);
  EXPECT_EQ(alerts_.Bells(), 0);
}

TEST_F(UndoTest, StepFilesHoldTheSnapshotNoteDataAndNoteIds)
{
  const uint32_t key = Key(track_);
  const NoteRecord& note = Notes(track_).notes[2];
  const uint32_t highest = Notes(track_).notes[4].analysis->noteId;
  NoteIdSet notes = NoteIdSetFromNote(track_, 2);
  // Set by hand to show that a store puts the flag back to 0.
  TrackScaleChangeFlag(track_) = 1;
  ASSERT_TRUE(StoreUndoStep(&notes, false, track_, false, false));
  EXPECT_EQ(TrackScaleChangeFlag(track_), 0);

  const auto folder = StepFolder(key);
  EXPECT_EQ(folder.filename(), "SBUndo_" + std::to_string(key));
  EXPECT_EQ(folder.parent_path().filename(), "SBUndo");
  EXPECT_EQ(FolderNames(folder), (std::vector<std::string>{"Undo0000", "Undo0000D", "Undo0000ID"}));
  // The length 7 is given because the text contains a zero byte: without it the expected string
  // would end after the six letters.
  EXPECT_EQ(ReadFileBytes(folder / "Undo0000").substr(0, 7), std::string("Backup\0", 7));

  const std::string ids = ReadFileBytes(folder / "Undo0000ID");
  // Three 32-bit values: the track's highest note id, the id of the one stored note, and a closing
  // 0.
  ASSERT_EQ(ids.size(), 12u);
  EXPECT_EQ(static_cast<uint32_t>(ReadInt32At(ids, 0)), highest);
  EXPECT_EQ(static_cast<uint32_t>(ReadInt32At(ids, 4)), note.analysis->noteId);
  EXPECT_EQ(ReadInt32At(ids, 8), 0);

  // The fields follow each other without padding: a byte at 0, the key at 1 to 4, an integer at 5
  // to 8, a byte at 9 and an integer at 10 to 13. A change to the width or order of one field
  // shifts those after it and makes existing step files unreadable.
  const std::string data = ReadFileBytes(folder / "Undo0000D");
  EXPECT_EQ(data[0], 1);
  EXPECT_EQ(static_cast<uint32_t>(ReadInt32At(data, 1)), key);
  EXPECT_EQ(ReadInt32At(data, 5), 2);
  EXPECT_EQ(data[9], 1);
  EXPECT_EQ(ReadInt32At(data, 10), 720);
  EXPECT_EQ(data.back(), 0);
  // Reads the same file back through the store's own reader, so writer and reader are checked
  // against each other as well as against the fixed offsets.
  const auto read = ReadUndoNotes(PathText(folder / "Undo0000D"));
  ASSERT_TRUE(read.has_value());
  ASSERT_EQ(read->size(), 1u);
  ASSERT_NE((*read)[0].record, nullptr);
  EXPECT_EQ(ImageOf(*(*read)[0].record), ImageOf(*note.analysis));
  EXPECT_EQ(note.flags, 0u);
}

// Where the second step is kept from being written.
struct WriteFault {
  const char* name;   // in the step folder
  bool deviceFull;    // a link to /dev/full (writes fail) instead of a folder (opens and renames fail)
};

// GoogleTest finds this overload through the type's namespace and uses it to name a failing case,
// for example "Undo0001D.tmp full". Without it the parameter would be printed as raw bytes.
void PrintTo(const WriteFault& fault, std::ostream* out) { *out << fault.name << (fault.deviceFull ? " full" : " folder"); }

class UndoWriteFaultTest : public UndoTest, public ::testing::WithParamInterface<WriteFault> {};

TEST_P(UndoWriteFaultTest, AFailedStepAnswersFalseAndThePreviousStepsStayUsable)
{
  const std::vector<NoteFileImage> original = TrackImage(track_);
  ASSERT_TRUE(StoreUndoStep(nullptr, false, track_, false, false));
  // The edit makes the state before the failed store differ from the one in step 0, so a wrong
  // restore would show.
  Notes(track_).notes[0].level = 7.0f;
  const std::vector<NoteFileImage> edited = TrackImage(track_);

  // The first step took slot 0, so the second one goes to slot 1, and the blocked names start with
  // Undo0001.
  const auto blocked = StepFolder(Key(track_)) / GetParam().name;
  if (GetParam().deviceFull) {
    // The device exists on Linux but not on every Unix, so the case is skipped where it is absent.
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    std::filesystem::create_symlink("/dev/full", blocked);
  } else {
    std::filesystem::create_directory(blocked);
  }
  NoteIdSet notes = NoteIdSetFromTrack(track_);
  EXPECT_FALSE(StoreUndoStep(&notes, false, track_, false, false));
  EXPECT_EQ(Ring(track_).stepCount, 1);
  EXPECT_EQ(Ring(track_).current, 1);
  EXPECT_EQ(TrackImage(track_), edited);
  // The failed step may leave nothing of its own behind: only files of slot 0 and the planted
  // obstacle are allowed. rfind with position 0 tests whether the name starts with the given text.
  for (const std::string& name : FolderNames(StepFolder(Key(track_)))) {
    EXPECT_TRUE(name.rfind("Undo0000", 0) == 0 || name == GetParam().name) << name;
  }

  // The obstacle has to go first, because Undo writes its redo step into the same slot 1. For a
  // link, remove deletes the link and not the device.
  std::filesystem::remove(blocked);
  Undo(false);
  EXPECT_EQ(TrackImage(track_), original);
  Redo();
  EXPECT_EQ(TrackImage(track_), edited);
}

// A full device lets the file open and fails the write. A folder under a .tmp name fails the open,
// and a folder under the final name Undo0001D lets the .tmp file be written and fails only the
// rename.
INSTANTIATE_TEST_SUITE_P(Faults, UndoWriteFaultTest,
                         ::testing::Values(WriteFault{"Undo0001D.tmp", true}, WriteFault{"Undo0001ID.tmp", true},
                                           WriteFault{"Undo0001ID.tmp", false}, WriteFault{"Undo0001.tmp", false},
                                           WriteFault{"Undo0001D", false}));

// The free space on the second store and what it must do.
struct SpaceCase {
  // nullopt means that the probe cannot tell.
  std::optional<uint64_t> free;
  // What the store answers; false also means that the steps stored before are gone.
  bool stored;
  bool warned;
};

void PrintTo(const SpaceCase& space, std::ostream* out)
{
  if (space.free) {
    *out << *space.free << " bytes free";
  } else {
    *out << "unknown free space";
  }
}

class UndoSpaceTest : public UndoTest, public ::testing::WithParamInterface<SpaceCase> {};

TEST_P(UndoSpaceTest, LowFreeSpaceWarnsOrClearsTheHistory)
{
  // The first step is stored before the fake probe is installed, so there is a history that the
  // second store can keep or clear.
  ASSERT_TRUE(StoreUndoStep(nullptr, false, track_, false, false));
  FakeFreeSpace() = GetParam().free;
  UndoFreeSpaceProbe() = FakeFreeSpaceProbe;
  EXPECT_EQ(StoreUndoStep(nullptr, false, track_, false, false), GetParam().stored);

  EXPECT_EQ(Ring(track_).stepCount, GetParam().stored ? 2 : 0);
  EXPECT_EQ(CanUndo(), GetParam().stored);
  // A step has three files, so two steps make six.
  EXPECT_EQ(FolderNames(StepFolder(Key(track_))).size(), GetParam().stored ? 6u : 0u);
  Text16 warning[512];
  // The expected text is loaded by its key, so the test holds whatever the wording of the message
  // is.
  LoadLocalizedString(nullptr, "ER_WVgendiscsplow", warning, 512);
  const auto messages = Messages();
  EXPECT_EQ(messages, GetParam().warned ? std::vector<std::u16string>{warning} : std::vector<std::u16string>{});
}

// The limits are 20 MiB (20971520 bytes) and 100 MiB (104857600 bytes), each tried with the value
// one byte below. Under 20 MiB the store fails and clears the history without a message, from
// there up to 100 MiB it stores and warns, and from 100 MiB on it stores silently. An unknown size
// is handled like the middle range.
INSTANTIATE_TEST_SUITE_P(Rule, UndoSpaceTest,
                         ::testing::Values(SpaceCase{uint64_t{20971519}, false, false},
                                           SpaceCase{uint64_t{0}, false, false},
                                           SpaceCase{uint64_t{20971520}, true, true},
                                           SpaceCase{uint64_t{104857599}, true, true},
                                           SpaceCase{uint64_t{104857600}, true, false},
                                           SpaceCase{std::nullopt, true, true}));

// With too little room for a redo step, Undo still undoes and keeps the
// history before it; only the step undone cannot be redone.
TEST_F(UndoTest, UndoWithTenMebibytesFreeKeepsTheHistory)
{
  NoteArray& notes = Notes(track_);
  for (int32_t k = 1; k <= 3; ++k) {
    ASSERT_TRUE(StoreUndoStep(nullptr, false, track_, false, false));
    notes.notes[0].level = static_cast<float>(k);
  }
  // 10 MiB is below the 20 MiB under which a store clears the history, so this shows that Undo
  // does not apply the store's rule to the steps it still needs.
  FakeFreeSpace() = uint64_t{10} << 20;
  UndoFreeSpaceProbe() = FakeFreeSpaceProbe;

  Undo(false);
  EXPECT_EQ(notes.notes[0].level, 2.0f);
  EXPECT_EQ(Messages(), std::vector<std::u16string>{
                            u"There is too little free disk space to keep a redo step. The change was undone, "
                            u"but it cannot be redone."});
  EXPECT_FALSE(CanRedo());
  // The three steps hold the levels 0.1, 1 and 2. The first undo gave 2, and these two go on to 1
  // and 0.1.
  Undo(false);
  Undo(false);
  EXPECT_EQ(notes.notes[0].level, 0.1f);
  EXPECT_FALSE(CanUndo());
  EXPECT_EQ(alerts_.Bells(), 0);
}

// A step file cut short, and where.
struct Truncation {
  const char* name;
  double keep;  // the fraction of the file that stays; 1 keeps all but the last byte
};

void PrintTo(const Truncation& cut, std::ostream* out) { *out << cut.name << " cut to " << cut.keep; }

class UndoTruncationTest : public UndoTest, public ::testing::WithParamInterface<Truncation> {};

TEST_P(UndoTruncationTest, AShortStepFileFailsTheUndoAndChangesNothing)
{
  const std::vector<NoteFileImage> original = TrackImage(track_);
  StoreAndEdit();
  const std::vector<NoteFileImage> edited = TrackImage(track_);
  // A copy, because the ring itself is compared with it after the failed undo.
  const UndoRing before = Ring(track_);

  const auto file = StepFolder(Key(track_)) / GetParam().name;
  const std::string whole = ReadFileBytes(file);
  // A file of 12 bytes would keep 6 at 0.5 and 11 at 1.0.
  const size_t kept = GetParam().keep >= 1.0 ? whole.size() - 1 : static_cast<size_t>(whole.size() * GetParam().keep);
  WriteFileBytes(file, whole.substr(0, kept));
  const int bells = alerts_.Bells();
  Undo(false);
  EXPECT_EQ(alerts_.Bells(), bells + 1);
  // The track must still be the edited one, so a damaged file has to be noticed before the first
  // note is replaced.
  EXPECT_EQ(TrackImage(track_), edited);
  EXPECT_EQ(trackStore().records[track_].barCount, 4);
  const UndoRing& after = Ring(track_);
  EXPECT_EQ(std::tie(after.stepCount, after.oldest, after.current),
            std::tie(before.stepCount, before.oldest, before.current));
  EXPECT_FALSE(CanRedo());

  // With the whole file back, the same step can be undone. The failed attempt therefore neither
  // moved the ring nor harmed the step's other files.
  WriteFileBytes(file, whole);
  Undo(false);
  EXPECT_EQ(TrackImage(track_), original);
  Redo();
  EXPECT_EQ(TrackImage(track_), edited);
}

// Each of the three files is cut, since each is needed for an undo. A cut of one byte is the
// hardest to notice: everything but the very end still reads correctly.
INSTANTIATE_TEST_SUITE_P(Files, UndoTruncationTest,
                         ::testing::Values(Truncation{"Undo0000", 0.0}, Truncation{"Undo0000", 0.5},
                                           Truncation{"Undo0000", 1.0}, Truncation{"Undo0000D", 0.0},
                                           Truncation{"Undo0000D", 0.1}, Truncation{"Undo0000D", 0.6},
                                           Truncation{"Undo0000D", 1.0}, Truncation{"Undo0000ID", 0.5},
                                           Truncation{"Undo0000ID", 1.0}));

TEST_F(UndoTest, AScriptStepTakesEachChangedNoteOnceAndJoinsTheHistoryWhenClosed)
{
  const uint32_t key = Key(track_);
  const std::vector<NoteFileImage> original = TrackImage(track_);
  // The fourth argument keeps the step open for notes to be added one by one. Until it is closed
  // it is not part of the history, so CanUndo stays false.
  ASSERT_TRUE(StoreUndoStep(nullptr, false, track_, true, false));
  EXPECT_FALSE(CanUndo());
  // A note has to be recorded before it is changed. The second call for the same note must add
  // nothing, or the step would hold it twice.
  for (int32_t i = 0; i < 2; ++i) UndoRecordNote(key, track_, 1);
  Notes(track_).notes[1].analysis->amplitudeBlock[1] = 4321;
  UndoRecordNote(key, track_, 0);
  // After this removal the former note 1 has index 0, so the store cannot go by the current index
  // to tell which notes it already holds.
  RemoveNote(track_, 0);
  AddNote(track_, 3.0f, 11);
  UndoRecordNote(key, track_, Notes(track_).count - 1);  // made after the step: not in it
  UndoRecordNote(key, track_, 0);                        // note 1 of the step, stored already
  const std::vector<NoteFileImage> edited = TrackImage(track_);

  CloseAllUndoFiles(-1);
  EXPECT_EQ(Ring(track_).stepCount, 1);
  const auto stored = ReadUndoNotes(PathText(StepFolder(key) / "Undo0000D"));
  ASSERT_TRUE(stored.has_value());
  ASSERT_EQ(stored->size(), 2u);
  // The positions are those from the time the step was opened, in the order of recording: first
  // note 1, then note 0.
  EXPECT_EQ((*stored)[0].position, 1);
  EXPECT_EQ((*stored)[1].position, 0);

  Undo(false);
  EXPECT_EQ(TrackImage(track_), original);
  Redo();
  EXPECT_EQ(TrackImage(track_), edited);
}

TEST_F(UndoTest, AScriptStepWhoseFilesFailWhenClosedIsDropped)
{
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  ASSERT_TRUE(StoreUndoStep(nullptr, false, track_, false, false));
  // Slot 0 is taken, so the script step will use slot 1, whose data file now leads to the full
  // device. Opening it still succeeds, which is why the store below answers true and the failure
  // comes out only on closing.
  std::filesystem::create_symlink("/dev/full", StepFolder(Key(track_)) / "Undo0001D.tmp");
  ASSERT_TRUE(StoreUndoStep(nullptr, false, track_, true, false));
  UndoRecordNote(Key(track_), track_, 2);
  CloseUndoFiles(Key(track_));
  EXPECT_EQ(Ring(track_).stepCount, 1);
  EXPECT_EQ(Ring(track_).current, 1);
  // The snapshot has to go along with the data file, or half a step would remain in the slot.
  EXPECT_FALSE(std::filesystem::exists(StepFolder(Key(track_)) / "Undo0001"));
}

TEST_F(UndoTest, RipsAndRipCutsKeepSeparateHistoriesAllocatedOnFirstUse)
{
  const int32_t cut = AddLoadedRipCut(0, "Verse");
  FillTrack(cut);
  RipListEntry& entry = ripList().entries[0];
  EXPECT_EQ(entry.undoRing, nullptr);
  // Asking whether there is something to undo must not allocate a ring, as the check after it
  // shows.
  EXPECT_FALSE(CanUndo());
  EXPECT_EQ(entry.undoRing, nullptr);

  ASSERT_TRUE(StoreUndoStep(nullptr, false, cut, false, false));
  // The step of the RipCut goes into the RipCut's own ring, and the Rip that owns it still has
  // none.
  EXPECT_EQ(entry.undoRing, nullptr);
  ASSERT_NE(entry.ripCuts[0].undoRing, nullptr);
  EXPECT_EQ(FolderNames(StepFolder(entry.ripCuts[0].key)).size(), 3u);
  ASSERT_TRUE(StoreUndoStep(nullptr, false, track_, false, false));
  ASSERT_TRUE(StoreUndoStep(nullptr, false, track_, false, false));
  EXPECT_EQ(Ring(track_).stepCount, 2);
  EXPECT_EQ(Ring(cut).stepCount, 1);

  // A track index clears the history of that track alone; the Rip keeps its two steps.
  ClearUndoFolder(cut);
  EXPECT_EQ(Ring(cut).stepCount, 0);
  EXPECT_TRUE(FolderNames(StepFolder(entry.ripCuts[0].key)).empty());
  EXPECT_EQ(Ring(track_).stepCount, 2);

  ASSERT_TRUE(StoreUndoStep(nullptr, false, cut, false, false));
  // With -1 the histories of all Rips and RipCuts go, and no step folder is left under the root.
  ClearUndoFolder(-1);
  EXPECT_EQ(Ring(track_).stepCount, 0);
  EXPECT_EQ(Ring(cut).stepCount, 0);
  EXPECT_TRUE(FolderNames(std::filesystem::path(Text16ToUtf8(UndoRootPath().text))).empty());
}

TEST_F(UndoTest, RemovingTheRipThroughTheRipListClearsItsHistory)
{
  ASSERT_TRUE(StoreUndoStep(nullptr, false, track_, false, false));
  // The path is built from the track's key, so it is worked out while the Rip is still in the
  // list.
  const auto folder = StepFolder(Key(track_));
  ASSERT_EQ(FolderNames(folder).size(), 3u);
  ASSERT_TRUE(RemoveRipListEntry(0, true, false));
  EXPECT_TRUE(FolderNames(folder).empty());
}

TEST_F(UndoTest, StoresAreRefusedForTracksWithoutARipKey)
{
  const int32_t loose = WVAddTrack(static_cast<uint32_t>(trackStore().count), 1, 0, 1, 0, 0);
  EXPECT_FALSE(StoreUndoStep(nullptr, false, loose, false, false));
  EXPECT_FALSE(StoreUndoStep(nullptr, false, kMaxTracks, false, false));
  // A refused store must not even create the root folder.
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(Text16ToUtf8(UndoRootPath().text))));
}

// What keeps Undo from running.
struct Refusal {
  const char* what;
  // A plain function pointer, so the cases below capture nothing and work through the global hooks
  // and the track store.
  void (*set)();
};

void PrintTo(const Refusal& refusal, std::ostream* out) { *out << refusal.what; }

class UndoRefusalTest : public UndoTest, public ::testing::WithParamInterface<Refusal> {};

TEST_P(UndoRefusalTest, UndoIsRefusedWithABeepAndChangesNothing)
{
  // There is a step that could be undone, so the refusal can come only from the condition set
  // next.
  StoreAndEdit();
  const std::vector<NoteFileImage> edited = TrackImage(track_);
  GetParam().set();
  EXPECT_FALSE(CanUndo()) << GetParam().what;
  Undo(false);
  EXPECT_EQ(alerts_.Bells(), 1);
  EXPECT_EQ(TrackImage(track_), edited);
}

INSTANTIATE_TEST_SUITE_P(
    Reasons, UndoRefusalTest,
    ::testing::Values(
        Refusal{"drag", [] { document::interactionHooks().DragMode = []() -> int32_t { return 1; }; }},
        Refusal{"instrument pane", [] { document::panesHooks().IsInstrumentPaneTracking = []() { return true; }; }},
        Refusal{"script scope", [] { document::editingHooks().IsNoteEditScopeActive = []() { return true; }; }},
        Refusal{"empty history", [] { ClearUndoFolder(trackStore().current); }},
        Refusal{"no current track", [] { trackStore().current = -1; }}));
