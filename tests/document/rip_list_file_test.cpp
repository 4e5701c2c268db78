// The RipList file: a byte-exact round trip, the older versions 1 and 2,
// damaged and uncommitted files, the drops on loading, and saves that never
// damage the previous file (cut short at any byte, interrupted, replacing an
// unreadable file, or aimed at a folder that has gone).
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "document/rip_list_file.h"
#include "platform/file_ops.h"
#include "rip_list_fixture.h"

namespace {

// --- A writer of RipList files of every version, for the tests --------------------

struct FileRipCut {
  std::u16string name;
  float viewPosition = 0.0f;
  float length = 0.0f;
  uint32_t musicalKey = 0;
  // A version 1 file has no room for this field, so it comes back as 0 from such a file.
  uint32_t tagMask = 0;

  friend bool operator==(const FileRipCut&, const FileRipCut&) = default;
};

// One entry as the file stores it, with plain strings and no run-time fields such as keys or
// tracks. The expected values, the bytes written by RipListBytes and the list read back by
// ListEntries all meet in this form, so one == compares every stored field.
struct FileEntry {
  std::u16string name;
  float viewPosition = 0.0f;
  std::u16string path;
  uint16_t flags = 0;
  uint8_t mixPlayCode = 1;
  uint8_t currentRipCut = 0;
  float length = 0.0f;
  uint32_t startKey = 0;
  uint32_t endKey = 0;
  uint8_t state = kRipStateRipped;
  std::vector<FileRipCut> ripCuts;

  friend bool operator==(const FileEntry&, const FileEntry&) = default;
};

// Builds the bytes of a file by hand, independently of the code under test, so that a mistake
// shared by the saver and the loader still shows up. Each call returns the object, so the order of
// a chain is the order in the file.
class RecordBytes {
 public:
  RecordBytes& U8(uint8_t value)
  {
    data_.push_back(static_cast<char>(value));
    return *this;
  }
  // The low byte goes first, whatever the machine's own byte order: U32(0x00020001) appends 01 00
  // 02 00.
  RecordBytes& U16(uint16_t value) { return U8(value & 0xff).U8(value >> 8); }
  RecordBytes& U32(uint32_t value) { return U16(value & 0xffff).U16(value >> 16); }
  RecordBytes& F32(float value)
  {
    // Copying the bits keeps the float exact, which the byte comparisons depend on.
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return U32(bits);
  }
  // Text has no length in front; it is UTF-16 units ended by CR and LF, so an empty text still
  // takes 4 bytes. A text that itself held CR LF would put the reader out of step.
  RecordBytes& Line(const std::u16string& text)
  {
    for (char16_t unit : text) U16(unit);
    return U16(u'\r').U16(u'\n');
  }
  const std::string& Data() const { return data_; }

 private:
  std::string data_;
};

// Writes a whole file of the given version: a 12-byte header (marker, version, entry count,
// current index), then each entry followed directly by its RipCuts. A current index of -1 is
// stored as 0xffffffff. Passing another marker makes a file that counts as uncommitted.
std::string RipListBytes(uint16_t version, int32_t current, const std::vector<FileEntry>& entries,
                         uint32_t marker = kRipListCommitMarker)
{
  RecordBytes bytes;
  bytes.U32(marker).U16(version).U16(static_cast<uint16_t>(entries.size())).U32(static_cast<uint32_t>(current));
  for (const FileEntry& entry : entries) {
    bytes.Line(entry.name).F32(entry.viewPosition).Line(entry.path).U16(entry.flags).U8(entry.mixPlayCode);
    // The RipCut count sits in a single byte ahead of the cuts, and the reader depends on it to
    // know where the next entry starts.
    bytes.U8(static_cast<uint8_t>(entry.ripCuts.size())).U8(entry.currentRipCut).F32(entry.length);
    bytes.U32(entry.startKey).U32(entry.endKey).U8(entry.state);
    // Version 3 entries carry one more text and one more number, which are empty and 0 in
    // everything these tests write. Leaving them out would shift all that follows.
    if (version >= 3) bytes.Line(u"").U32(0);
    for (const FileRipCut& ripCut : entry.ripCuts) {
      bytes.Line(ripCut.name).F32(ripCut.viewPosition).F32(ripCut.length).U32(ripCut.musicalKey);
      if (version >= 2) bytes.U32(ripCut.tagMask);
    }
  }
  return bytes.Data();
}

// --- The fixture -------------------------------------------------------------------

class RipListFileTest : public RipListTest {
 protected:
  void SetUp() override
  {
    RipListTest::SetUp();
    // Loading drops a ripped entry whose file does not exist, so without this file Song would
    // vanish from every list that is loaded. Its contents do not matter.
    WriteFileBytes(RipsFolder() / "Song.rip", "not read: its Rip file's directory is not needed here");
    listPath_ = RipListsFolder() / "Mine.riplist";
  }

  static std::u16string SongPath() { return Utf8ToU16((RipsFolder() / "Song.rip").string()); }

  static FileEntry Entry(const std::u16string& name, const std::u16string& path = u"",
                         uint8_t state = kRipStateRipped)
  {
    FileEntry entry;
    entry.name = name;
    entry.path = path;
    entry.state = state;
    return entry;
  }

  // A list of every kind of entry: ripped with RipCuts and tags, queued and
  // half ripped.
  static std::vector<FileEntry> SampleEntries()
  {
    // Song gets a distinct non-default value in nearly every field, so that a field skipped or
    // swapped on saving or loading makes a comparison fail. The other two entries have no existing
    // file, and survive loading because their state is not a ripped one.
    FileEntry song = Entry(u"Song", SongPath());
    song.viewPosition = 12.25f;
    song.flags = 0x5;
    song.mixPlayCode = 3;
    song.currentRipCut = 2;
    song.length = 180.5f;
    song.startKey = 0x00020001;
    song.endKey = 0x00040003;
    song.ripCuts = {{u"Intro", 1.5f, 10.0f, 0x10002, 0x3}, {u"Outro", 2.5f, 20.0f, 0x30004, 0x80000000u}};
    FileEntry half = Entry(u"Half", u"/music/h.wav", 42);
    half.flags = 0x2;
    return {song, Entry(u"Queued", u"/music/q.wav", kRipStatePending), half};
  }

  // Puts the entries straight into the global list without going through a file, replacing what
  // was there. ListEntries is the way back.
  static void FillList(const std::vector<FileEntry>& entries, int32_t current)
  {
    ResetRipList();
    for (const FileEntry& file : entries) {
      RipListEntry& entry = AppendEntry(U16ToUtf8(file.name), U16ToUtf8(file.path), file.state);
      entry.viewPosition = file.viewPosition;
      entry.flags = file.flags;
      entry.mixPlayCode = file.mixPlayCode;
      entry.currentRipCut = file.currentRipCut;
      entry.length = file.length;
      entry.startKey = file.startKey;
      entry.endKey = file.endKey;
      for (const FileRipCut& fileCut : file.ripCuts) {
        entry.ripCuts.emplace_back();
        RipCutEntry& ripCut = entry.ripCuts.back();
        // The new RipCut is initialised first and the stored fields are set over it, so the fields
        // this helper does not name still hold their starting values.
        InitRipCutEntry(ripCut);
        Text16CopyView(ripCut.name, kRipNameCapacity, fileCut.name);
        ripCut.viewPosition = fileCut.viewPosition;
        ripCut.length = fileCut.length;
        ripCut.musicalKey = fileCut.musicalKey;
        ripCut.tagMask = fileCut.tagMask;
      }
    }
    ripList().current = current;
  }

  // Takes a snapshot of the global list in the file's terms. Keys and tracks are left out because
  // they are not stored and may differ after each load.
  static std::vector<FileEntry> ListEntries()
  {
    std::vector<FileEntry> entries;
    for (const RipListEntry& entry : ripList().entries) {
      FileEntry file = Entry(entry.name, entry.path, entry.state);
      file.viewPosition = entry.viewPosition;
      file.flags = entry.flags;
      file.mixPlayCode = entry.mixPlayCode;
      file.currentRipCut = entry.currentRipCut;
      file.length = entry.length;
      file.startKey = entry.startKey;
      file.endKey = entry.endKey;
      for (const RipCutEntry& ripCut : entry.ripCuts) {
        file.ripCuts.push_back({ripCut.name, ripCut.viewPosition, ripCut.length, ripCut.musicalKey, ripCut.tagMask});
      }
      entries.push_back(file);
    }
    return entries;
  }

  // Save and Load pass listPath_ explicitly. Tests that call SaveRipList(nullptr) instead exercise
  // the path remembered in ripList().
  bool Save() const { return SaveRipList(PathText(listPath_)); }
  bool Load() const { return LoadRipList(PathText(listPath_)); }
  std::string FileBytes() const { return ReadFileBytes(listPath_); }

  std::filesystem::path listPath_;
};

TEST_F(RipListFileTest, ARipListComesBackAsItWasAndSavesToTheSameBytes)
{
  FillList(SampleEntries(), 0);
  ASSERT_TRUE(Save());
  const std::string saved = FileBytes();
  // Comparing with bytes built separately pins the format itself; a round trip alone would also
  // pass if saving and loading were wrong in the same way.
  EXPECT_EQ(saved, RipListBytes(3, 0, SampleEntries()));
  EXPECT_FALSE(std::filesystem::exists(listPath_.string() + ".tmp"));

  ResetRipList();
  ASSERT_TRUE(Load());
  EXPECT_EQ(ListEntries(), SampleEntries());
  EXPECT_EQ(Name(ripList().path), listPath_.string());
  // The pair is the current entry and its current RipCut: entry 0, whose currentRipCut is 2.
  EXPECT_EQ(pane().storedSelection, std::make_pair(0, 2));
  EXPECT_EQ(ripList().current, 0);  // selected again through the mixes pane
  const RipListEntry& song = ripList().entries[0];
  EXPECT_EQ(song.track, -1);
  // Keys are not in the file, so loading has to hand out new ones: non-zero, and different between
  // the entry and its RipCuts.
  EXPECT_NE(song.key, 0u);
  EXPECT_NE(song.ripCuts[0].key, song.key);
  EXPECT_NE(song.ripCuts[1].key, song.ripCuts[0].key);
  EXPECT_TRUE(Messages().empty());

  ASSERT_TRUE(SaveRipList(nullptr));  // to the RipList path
  EXPECT_EQ(FileBytes(), saved);
}

TEST_F(RipListFileTest, VersionsOneAndTwoAreRead)
{
  std::vector<FileEntry> entries = SampleEntries();
  // 0x8 | 0x4 is stored, and only 0x4 is expected back.
  entries[1].flags = 0x8 | 0x4;  // the transient mark is dropped on reading
  for (const uint16_t version : {1, 2}) {
    WriteFileBytes(listPath_, RipListBytes(version, 2, entries));
    ResetRipList();
    ASSERT_TRUE(Load()) << version;
    std::vector<FileEntry> expected = SampleEntries();
    expected[1].flags = 0x4;
    if (version == 1) {
      // Version 1 has no tag masks, so 0x3 and 0x80000000 from the sample are lost and read as 0.
      for (FileRipCut& ripCut : expected[0].ripCuts) ripCut.tagMask = 0;
    }
    EXPECT_EQ(ListEntries(), expected) << version;
    EXPECT_EQ(pane().storedSelection, std::make_pair(2, 0)) << version;
  }
}

TEST_F(RipListFileTest, LoadingDropsRippedEntriesWithoutAFileAndTheCurrentOneFollows)
{
  // A, C and E stay: A's file exists, and C and E are not ripped yet. B and F are ripped with a
  // missing file, and D is ripped with no path at all.
  const std::vector<FileEntry> entries = {
      Entry(u"A", SongPath()),
      Entry(u"B gone", u"/nowhere/B.rip"),
      Entry(u"C queued", u"/nowhere/C.wav", kRipStatePending),
      Entry(u"D unsaved"),
      Entry(u"E ripping", u"/nowhere/E.wav", 50),
      Entry(u"F ripped too", u"/nowhere/F.rip", kRipStateRippedToo),
  };
  struct Case {
    int32_t stored;
    int32_t expected;
  };
  // The stored index counts the entries in the file, the expected one those that are left. Stored
  // 4 is E, which moves to 2 once B and D before it are gone. A dropped entry, or an index past
  // the end such as 9, gives -1.
  for (const Case& c : std::vector<Case>{{0, 0}, {1, -1}, {2, 1}, {3, -1}, {4, 2}, {5, -1}, {9, -1}}) {
    WriteFileBytes(listPath_, RipListBytes(3, c.stored, entries));
    ResetRipList();
    // Clears the selection left by the previous case, which could otherwise pass for the result of
    // this one.
    pane() = {};
    ASSERT_TRUE(Load());
    EXPECT_EQ(EntryNames(), (std::vector<std::string>{"A", "C queued", "E ripping"}));
    EXPECT_EQ(pane().storedSelection.first, c.expected) << c.stored;
  }
}

TEST_F(RipListFileTest, LongNamesAndPathsAreCutOnReading)
{
  std::vector<FileEntry> entries = SampleEntries();
  entries[1].name = std::u16string(200, u'n');
  // With the slash this path is 1101 units long, and the first 1023 are expected back. Names are
  // cut to 127 units.
  entries[1].path = u"/" + std::u16string(1100, u'p');
  entries[0].ripCuts[0].name = std::u16string(130, u'c');
  WriteFileBytes(listPath_, RipListBytes(3, -1, entries));
  ASSERT_TRUE(Load());
  const std::vector<FileEntry> loaded = ListEntries();
  ASSERT_EQ(loaded.size(), 3u);
  EXPECT_EQ(loaded[1].name, std::u16string(127, u'n'));
  EXPECT_EQ(loaded[1].path, entries[1].path.substr(0, 1023));
  EXPECT_EQ(loaded[0].ripCuts[0].name, std::u16string(127, u'c'));
  EXPECT_EQ(loaded[2], SampleEntries()[2]);  // what follows is read in step
}

TEST_F(RipListFileTest, EmptyUncommittedAndDamagedFiles)
{
  // A file of no bytes is a valid empty list, not a damaged one, which is why the truncation loop
  // below starts at length 1.
  WriteFileBytes(listPath_, "");
  EXPECT_TRUE(Load());
  EXPECT_EQ(ripList().Count(), 0);
  EXPECT_TRUE(Messages().empty());

  WriteFileBytes(listPath_, RipListBytes(3, 0, SampleEntries(), 0));
  EXPECT_FALSE(Load());
  EXPECT_EQ(ripList().Count(), 0);
  EXPECT_EQ(Messages(), std::vector<std::u16string>{kRipListNotSavedText});

  EXPECT_FALSE(LoadRipList(PathText(RipListsFolder() / "absent.riplist")));
  EXPECT_EQ(Messages().size(), 1u);  // a missing file is no news

  // Every way a file can be damaged is an error, never a crash.
  const std::string good = RipListBytes(3, 0, SampleEntries());
  std::vector<std::string> damaged;
  // Every proper prefix of a good file, from 1 byte up to one byte short of the whole, so that the
  // end falls inside each kind of field.
  for (size_t length = 1; length < good.size(); ++length) damaged.push_back(good.substr(0, length));
  for (const uint16_t version : {0, 4, 0xffff}) damaged.push_back(RipListBytes(version, 0, SampleEntries()));
  std::vector<FileEntry> tooManyCuts = SampleEntries();
  tooManyCuts[0].ripCuts.resize(kMaxRipCuts + 1);
  damaged.push_back(RipListBytes(3, 0, tooManyCuts));
  for (const std::string& bytes : damaged) {
    WriteFileBytes(listPath_, bytes);
    RipListFileContents contents;
    EXPECT_EQ(ReadRipListFile(PathText(listPath_), contents), RipListReadResult::Damaged) << bytes.size();
    // A damaged file must not hand over the entries that were read before the damage was found.
    EXPECT_TRUE(contents.entries.empty());
  }
  // The last damaged file is still on disk. The message count goes from 1 to 2 here, so
  // ReadRipListFile showed nothing during the loop and LoadRipList is what reports.
  EXPECT_FALSE(Load());
  EXPECT_EQ(Messages().size(), 2u);
}

TEST_F(RipListFileTest, ASaveCutShortAtAnyByteLeavesThePreviousFile)
{
  FillList({SampleEntries()[1]}, -1);
  ASSERT_TRUE(Save());
  const std::string previous = FileBytes();
  FillList(SampleEntries(), 0);
  const size_t newSize = RipListBytes(3, 0, SampleEntries()).size();

  rlimit original{};
  getrlimit(RLIMIT_FSIZE, &original);
  // Writing past the file size limit raises SIGXFSZ, which ends the process by default. When it is
  // ignored, the write fails with an error that the save can handle.
  const auto oldHandler = signal(SIGXFSZ, SIG_IGN);
  for (size_t limit = 0; limit < newSize; ++limit) {
    rlimit cut = original;
    // Only the soft limit is lowered, because a process without privileges could not raise the
    // hard limit again.
    cut.rlim_cur = limit;
    setrlimit(RLIMIT_FSIZE, &cut);
    const bool saved = Save();
    // The limit covers the whole process, so it is lifted before the checks, which may themselves
    // write output to a file.
    setrlimit(RLIMIT_FSIZE, &original);
    EXPECT_FALSE(saved) << limit;
    ASSERT_EQ(FileBytes(), previous) << limit;
    EXPECT_FALSE(std::filesystem::exists(listPath_.string() + ".tmp")) << limit;
  }
  signal(SIGXFSZ, oldHandler);
  // One message for each failed save, and there was one failed save for each limit from 0 to
  // newSize - 1.
  EXPECT_EQ(Messages().size(), newSize);

  ASSERT_TRUE(Save());
  EXPECT_EQ(FileBytes(), RipListBytes(3, 0, SampleEntries()));
}

TEST_F(RipListFileTest, AnInterruptedSaveLeavesACopyThatIsIgnoredAndReplaced)
{
  FillList(SampleEntries(), 1);
  ASSERT_TRUE(Save());
  const std::string previous = FileBytes();
  // 20 bytes are the 12-byte header and the four letters of "Song", without the end of that line.
  WriteFileBytes(listPath_.string() + ".tmp", previous.substr(0, 20));  // a save that died half way

  ResetRipList();
  ASSERT_TRUE(Load());
  EXPECT_EQ(ListEntries(), SampleEntries());
  ASSERT_TRUE(Save());
  // The match includes the stored current index 1, so the reload has to bring back the selection
  // as well as the entries.
  EXPECT_EQ(FileBytes(), previous);
  EXPECT_FALSE(std::filesystem::exists(listPath_.string() + ".tmp"));
}

TEST_F(RipListFileTest, AnUnreadableRipListIsKeptBesideTheNewOne)
{
  const std::string uncommitted = RipListBytes(3, 0, SampleEntries(), 0);
  // 30 bytes end just after the first unit of Song's path. The marker is valid here, so this file
  // is damaged rather than uncommitted.
  const std::string truncated = RipListBytes(3, 0, SampleEntries()).substr(0, 30);
  WriteFileBytes(listPath_, uncommitted);
  EXPECT_FALSE(Load());
  EXPECT_EQ(Name(ripList().path), listPath_.string());  // later saves still go there

  AppendEntry("New");
  ASSERT_TRUE(SaveRipList(nullptr));
  EXPECT_EQ(ReadFileBytes(listPath_.string() + ".unreadable"), uncommitted);
  EXPECT_EQ(ReadFileBytes(listPath_), RipListBytes(3, -1, {Entry(u"New")}));
  EXPECT_EQ(Messages().size(), 2u);  // refused on loading, kept on saving

  WriteFileBytes(listPath_, truncated);
  ASSERT_TRUE(Save());
  EXPECT_EQ(ReadFileBytes(listPath_.string() + ".unreadable"), uncommitted);
  // The first name is taken by the earlier file, so the next one gets a number and neither copy is
  // overwritten.
  EXPECT_EQ(ReadFileBytes(listPath_.string() + ".unreadable 2"), truncated);
  EXPECT_EQ(Messages().size(), 3u);

  // A folder where the file should be is neither read nor moved aside.
  listPath_ = RipListsFolder() / "Folder.riplist";
  std::filesystem::create_directories(listPath_);
  EXPECT_FALSE(Load());
  EXPECT_FALSE(Save());
  EXPECT_TRUE(std::filesystem::is_directory(listPath_));
  EXPECT_FALSE(std::filesystem::exists(listPath_.string() + ".unreadable"));
  // Loading and saving both failed on the folder, yet only one message was added between them.
  EXPECT_EQ(Messages().size(), 4u);
}

// A RipList file that is there but cannot be opened is not taken for a
// missing one: loading says so and keeps the path, and a save replaces
// nothing; it goes to a new file only when the user agrees.
TEST_F(RipListFileTest, ARipListThatCannotBeOpenedIsKeptAndSavedElsewhereOnlyWhenAsked)
{
  struct Case {
    const char* what;
    bool (*make)(const std::filesystem::path& path);  // false when it cannot be made here
  };
  const std::vector<Case> cases = {
      {"a loop of links",
       [](const std::filesystem::path& path) {
         // The link points to its own name, so opening it fails for every user, the superuser
         // included.
         std::filesystem::create_symlink(path.filename(), path);
         return true;
       }},
      {"a file without read permission",
       [](const std::filesystem::path& path) {
         WriteFileBytes(path, "a RipList nobody may read");
         std::filesystem::permissions(path, std::filesystem::perms::none);
         return geteuid() != 0;  // the superuser reads it all the same
       }},
  };
  const std::filesystem::path elsewhere = RipListsFolder() / "Mine 2.riplist";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Removes the link or file of the previous case itself; a link is not followed.
    std::filesystem::remove(listPath_);
    std::filesystem::remove(elsewhere);
    ResetRipList();
    if (!c.make(listPath_)) continue;
    // Messages pile up over the cases, so the count is taken afresh and compared relative to this
    // point.
    const size_t shown = Messages().size();

    EXPECT_FALSE(Load());
    EXPECT_EQ(Name(ripList().path), listPath_.string());
    ASSERT_EQ(Messages().size(), shown + 1);
    EXPECT_TRUE(Messages().back().starts_with(u"Sorry, the RipList " + Utf8ToU16(listPath_.string()) + u" cannot be opened ("));
    // Without a path the remembered one is tried again, and it fails again.
    EXPECT_FALSE(LoadRipList(nullptr));
    EXPECT_EQ(Name(ripList().path), listPath_.string()) << "the default RipList is not opened in its place";

    AppendEntry("New");
    // The scripted answer is the button's index and has to be set before the save that asks the
    // question.
    alerts_.ScriptAnswer(1);  // "No"
    EXPECT_FALSE(SaveRipList(nullptr));
    EXPECT_FALSE(std::filesystem::exists(elsewhere));
    alerts_.ScriptAnswer(0);  // "Yes"
    ASSERT_TRUE(SaveRipList(nullptr));
    EXPECT_TRUE(Messages().back().starts_with(u"The RipList file " + Utf8ToU16(listPath_.string())));
    EXPECT_EQ(Name(ripList().path), elsewhere.string());
    EXPECT_EQ(ReadFileBytes(elsewhere), RipListBytes(3, -1, {Entry(u"New")}));
    // symlink_status looks at the link itself. A plain exists(listPath_) would follow the loop and
    // fail although the link is still there.
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(listPath_))) << "the file is kept";
    EXPECT_FALSE(std::filesystem::exists(listPath_.string() + ".unreadable"));
  }
}

TEST_F(RipListFileTest, AChosenRipListWhoseFolderWentIsSavedThereAgain)
{
  const std::filesystem::path folder = RipListsFolder() / "Gigs";
  std::filesystem::create_directories(folder);
  listPath_ = folder / "Friday.riplist";
  FillList(SampleEntries(), 0);
  ASSERT_TRUE(Save());
  // Loading makes this file the remembered path, which the save without a path below relies on.
  ASSERT_TRUE(Load());
  std::filesystem::remove_all(folder);

  // The save has to create the folder again; falling back to the default file would leave the
  // user's list somewhere they did not choose.
  ASSERT_TRUE(SaveRipList(nullptr));
  EXPECT_EQ(FileBytes(), RipListBytes(3, 0, SampleEntries()));
  EXPECT_FALSE(std::filesystem::exists(RipListsFolder() / "RipList.riplist"));

  // Without a chosen path the default file is used.
  ripList().path[0] = 0;
  ASSERT_TRUE(SaveRipList(nullptr));
  EXPECT_TRUE(std::filesystem::exists(RipListsFolder() / "RipList.riplist"));
}

}  // namespace
