/*
 * Follows dropped files from the pending list to the place where each type opens. AddPendingFile
 * accepts a path by its extension, or by its first bytes when it has none;
 * OpenPendingFilesRipListsFirst then opens rip lists, followed by the other files in path order,
 * and leaves the list empty. Audio goes to the ripper queue unless Option is held, in which case
 * it opens in the application. Recording hooks stand in for the openers, and a simulated key map
 * supplies the held keys. The list of recent files is tested here too.
 */
#include <string>
#include <vector>

#include "document/audio_hooks.h"
#include "document/rip_list_file.h"
#include "../support/ripper_queue_fixture.h"

namespace {

// Fills the caller's buffer, which must hold kPathCapacity units: the array arrives as a plain
// pointer, so its size is not checked here.
Text16* ToText16(Text16* units, const std::string& text)
{
  return Text16FromUtf8(units, kPathCapacity, text);
}

// Every opening the dispatch makes, in order, as "what path".
struct OpenRecorder {
  // Static, because the hooks below are lambdas without captures; Install empties it for each
  // test.
  static inline std::vector<std::string> calls;
  static void Record(const std::string& what, const Text16* path) { calls.push_back(what + " " + Text16ToUtf8(path)); }
  static void Install()
  {
    calls.clear();
    document::AudioHooks& audio = document::audioHooks();
    audio.ResetDecodeTimeRange = [] { calls.push_back("reset-range"); };
    // Returning true lets the import go on to OpenWaveFile; a test that needs a refusal replaces
    // this hook.
    audio.PrepareRipForImport = [](const Text16* path) {
      Record("prepare", path);
      return true;
    };
    audio.OpenWaveFile = [](const Text16* path) {
      Record("open-wave", path);
      return true;
    };
    audio.ImportAiff = [](const Text16* path) { Record("import-aiff", path); };
    audio.DecodeToTempWave = [](const Text16* path, int32_t type, float start, float end) {
      // The range is recorded as whole when start and end are both -1, and as a part otherwise.
      Record("decode-" + std::to_string(type) + (start == -1.0f && end == -1.0f ? "-whole" : "-part"), path);
    };
    audio.ConvertToWave = [](const Text16* path, const Text16*, const Text16* wave) {
      Record("convert", path);
      // Leaves a small file at the target path, as a real conversion would, for the steps that
      // follow it.
      std::ofstream(Text16ToUtf8(wave), std::ios::binary) << "RIFF";
      return true;
    };
    document::scriptEditorHooks().ImportRipScript = [](const Text16* path, bool) { Record("import-script", path); };
  }
};

class DroppedFilesTest : public RipperQueueTest {
 protected:
  void SetUp() override
  {
    RipperQueueTest::SetUp();
    OpenRecorder::Install();
  }

  void TearDown() override
  {
    // The key source points to keys_, a member of this fixture, so it has to be unset before the
    // fixture is destroyed.
    SetKeyStateSource(nullptr);
    RipperQueueTest::TearDown();
  }

  // Adds the paths as a drop does and opens them.
  static void Drop(const std::vector<std::string>& paths)
  {
    for (const std::string& path : paths) {
      Text16 units[kPathCapacity];
      bool added = false;
      AddPendingFile(ToText16(units, path), &added, nullptr);
      // A failed ASSERT leaves Drop alone, not the test that called it, so the test would run on
      // with nothing opened.
      ASSERT_TRUE(added) << path;
    }
    // Adding paths one at a time does not tell the dispatch that they belong to one drop, so the
    // flag is set here.
    PendingFiles.multiFile = paths.size() > 1;
    OpenPendingFilesRipListsFirst();
  }

  // Puts the simulated keys in place of the real keyboard until TearDown; call it before Drop,
  // which reads them while opening.
  void HoldKeys(std::initializer_list<int32_t> keys)
  {
    for (const int32_t key : keys) keys_.SetVirtualKeyDown(key, true);
    keys_.SetFrontProcess(true);
    SetKeyStateSource(&keys_);
  }

  KeyMapState keys_;
};

}  // namespace

TEST_F(DroppedFilesTest, SniffsTypesFromTheFirstBytes)
{
  struct Case {
    const char* what;
    std::string bytes;
    std::string type;
  };
  // The 27-byte page header; the one-byte segment table follows.
  const std::string oggPage = std::string("OggS") + std::string(23, '\0');
  // Lengths are passed explicitly where the bytes contain zeros, which would otherwise end the
  // string. Some literals are split after a hex escape because the next letter, such as the A of
  // AIFF, is itself a hex digit and would be read as part of the escape.
  const std::vector<Case> cases = {
      {"JPEG", std::string("\xFF\xD8\xFF\xE0\x00\x10JFIF", 10), ".jpg"},
      {"little-endian TIFF", std::string("II*\0\x08\0\0\0", 8), ".tif"},
      {"big-endian TIFF", std::string("MM\0*\0\0\0\x08", 8), ".tif"},
      {"PDF", "%PDF-1.4", ".pdf"},
      {"WAVE", std::string("RIFF\x24\0\0\0WAVEfmt ", 16), ".wav"},
      {"other RIFF", std::string("RIFF\x24\0\0\0AVI LIST", 16), ""},
      {"AIFF", std::string("FORM\0\0\0\x20" "AIFFCOMM", 16), ".aiff"},
      {"AIFF-C", std::string("FORM\0\0\0\x20" "AIFCFVER", 16), ".aiff"},
      {"FLAC", "fLaC\0\0\0\x22", ".flac"},
      {"Ogg Vorbis", oggPage + std::string("\x1E\x01vorbis", 8), ".ogg"},
      {"Ogg FLAC", oggPage + std::string("\x33\x7F" "FLAC\x01\x00", 8), ".oga"},
      {"MP3 with a tag", std::string("ID3\x04\0\0\0\0\0\0", 10), ".mp3"},
      {"JPEG of another kind", std::string("\xFF\xD8\xFF\xE1", 4), ""},
      {"three bytes", "%PD", ""},
      {"empty", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = MakeFile("sniffed", c.bytes);
    Text16 units[kPathCapacity];
    // Starts with text in it, so a sniff that finds no type must clear the buffer to pass.
    Text16 type[kFileTypeUnits] = u"stale";
    SniffFileType(ToText16(units, path), type);
    EXPECT_EQ(Utf8(type), c.type);
  }
  Text16 units[kPathCapacity];
  Text16 type[kFileTypeUnits] = u"stale";
  SniffFileType(ToText16(units, "/nonexistent/file"), type);
  EXPECT_EQ(Utf8(type), "");
}

// Case does not matter, and several extensions share a code. Having a code does not mean that a
// file can be dropped: .kws, .jpg and .mid are known here but refused in the next test.
TEST_F(DroppedFilesTest, MapsTypesToTheirCodes)
{
  struct Case {
    const char16_t* type;
    int32_t code;
  };
  const std::vector<Case> cases = {
      {u".rip", kFileTypeRip},    {u".KWS", kFileTypeRip},        {u".pmq", kFileTypeRip},
      {u".riplist", kFileTypeRipList}, {u".ripscript", kFileTypeRipScript}, {u".Wav", kFileTypeWav},
      {u".aiff", kFileTypeAiff},  {u".aif", kFileTypeAiff},       {u".mp3", kFileTypeMp3},
      {u".flac", kFileTypeFlac},  {u".ogg", kFileTypeOgg},        {u".oga", kFileTypeOga},
      {u".cda", kFileTypeCda},    {u".bmp", kFileTypeBmp},        {u".tiff", kFileTypeTif},
      {u".pdf", kFileTypePdf},    {u".jpeg", kFileTypeJpg},       {u".mid", kFileTypeMid},
      {u".txt", 0},               {u"", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(FileTypeCode(c.type), c.code) << Text16ToUtf8(c.type);
}

TEST_F(DroppedFilesTest, AcceptsOnlyTypesTheProgramOpens)
{
  // Files with an extension are empty here, which shows that their contents are not consulted.
  // Those without one are judged by their bytes, and the JPEG is recognized but still refused.
  struct Case {
    std::string name;
    std::string bytes;
    bool accepted;
  };
  const std::vector<Case> cases = {
      {"a.wav", "", true},       {"b.RIP", "", true},        {"c.mp3", "", true},      {"d.cda", "", true},
      {"e.flac", "", true},      {"f.ogg", "", true},        {"g.aif", "", true},      {"h.aiff", "", true},
      {"i.oga", "", true},       {"j.riplist", "", true},    {"k.ripscript", "", true}, {"l.kws", "", false},
      {"m.txt", "", false},      {"n.jpg", "", false},       {"o.mid", "", false},
      {"no-extension-jpeg", std::string("\xFF\xD8\xFF\xE0", 4), false},
      {"no-extension-wave", std::string("RIFF\0\0\0\0WAVE", 12), true},
      {"no-extension-text", "hello", false},
  };
  for (const Case& c : cases) {
    Text16 units[kPathCapacity];
    // Both flags start with the opposite of the expected value, so the call has to write them in
    // either case.
    bool added = !c.accepted;
    bool full = true;
    AddPendingFile(ToText16(units, MakeFile(c.name, c.bytes)), &added, &full);
    EXPECT_EQ(added, c.accepted) << c.name;
    EXPECT_FALSE(full);
  }
  // Eleven files accepted by extension and one WAVE accepted by its bytes.
  EXPECT_EQ(PendingFiles.files.size(), 12u);
  EXPECT_EQ(PendingFiles.files[0].type[0], 0);
}

TEST_F(DroppedFilesTest, KeepsTheFirst400Files)
{
  int added = 0;
  int fullAt = -1;
  for (int i = 0; i < 450; ++i) {
    Text16 units[kPathCapacity];
    bool wasAdded = false;
    bool full = false;
    AddPendingFile(ToText16(units, "/music/" + std::to_string(i) + ".wav"), &wasAdded, &full);
    added += wasAdded;
    if (full && fullAt < 0) fullAt = i;
  }
  EXPECT_EQ(added, kMaxPendingFiles);
  // The flag already comes with the file that takes the last place, index 399. That file is still
  // added, so the flag does not mean a refusal.
  EXPECT_EQ(fullAt, kMaxPendingFiles - 1);
  EXPECT_EQ(Utf8(PendingFiles.files.back().path), "/music/399.wav");
}

TEST_F(DroppedFilesTest, WithOptionHeldAudioOpensInTheApplicationByType)
{
  HoldKeys({kKeyOption});
  const std::string wave = MakeFile("e.wav");
  const std::string aiff = MakeFile("b.aiff");
  const std::string mp3 = MakeFile("c.mp3");
  const std::string flac = MakeFile("d.flac");
  const std::string ogg = MakeFile("f.ogg");
  const std::string oga = MakeFile("g.oga");
  const std::string script = MakeFile("a.ripscript");
  const std::string cd = MakeFile("h.cda");
  // Dropped out of order on purpose: the first letters of the names give the order expected below.
  // The .cda file is accepted into the list but opens nothing here.
  Drop({wave, aiff, mp3, flac, ogg, oga, script, cd});
  const std::vector<std::string> expected = {
      "import-script " + script,
      "import-aiff " + aiff,
      "decode-1700-whole " + mp3,
      "decode-1705-whole " + flac,
      "reset-range",
      "prepare " + wave,
      "open-wave " + wave,
      "decode-1706-whole " + ogg,
      "decode-1707-whole " + oga,
  };
  EXPECT_EQ(OpenRecorder::calls, expected);
  EXPECT_TRUE(PendingFiles.files.empty());
  EXPECT_TRUE(ReadQueue().entries.empty());
}

TEST_F(DroppedFilesTest, RefusedImportDoesNotOpenTheWave)
{
  HoldKeys({kKeyOption});
  // The replacement records nothing, so the range reset, which comes before the question, is the
  // one call left.
  document::audioHooks().PrepareRipForImport = [](const Text16*) { return false; };
  Drop({MakeFile("a.wav")});
  EXPECT_EQ(OpenRecorder::calls, std::vector<std::string>{"reset-range"});
}

TEST_F(DroppedFilesTest, WithoutOptionAudioGoesToTheRipperQueue)
{
  static int dialogs = 0;
  dialogs = 0;
  // Counts the dialogs and accepts every time, since the count is above 0 once raised.
  document::shellHooks().RunRipOptionsDialog = [](document::RipOptions&) { return ++dialogs > 0; };
  const std::string mp3 = MakeFile("song.mp3");
  const std::string script = MakeFile("tool.ripscript");
  Drop({mp3, script});
  // The MP3 is converted before it is queued, while the script is imported directly and takes no
  // place in the queue.
  EXPECT_EQ(OpenRecorder::calls, (std::vector<std::string>{"convert " + mp3, "import-script " + script}));
  EXPECT_EQ(dialogs, 1);
  ASSERT_EQ(ReadQueue().entries.size(), 1u);
  EXPECT_EQ(ripList().Count(), 1);
  EXPECT_TRUE(PendingFiles.files.empty());
}

TEST_F(DroppedFilesTest, DeclinedRipOptionsOpenNothing)
{
  // Declining ends the whole drop: even the script, which needs no rip options, is not imported.
  Drop({MakeFile("song.wav"), MakeFile("tool.ripscript")});
  EXPECT_TRUE(OpenRecorder::calls.empty());
  EXPECT_TRUE(PendingFiles.files.empty());
  EXPECT_EQ(ripList().Count(), 0);
}

TEST_F(DroppedFilesTest, RipListsOpenFirstThenTheOthersInPathOrder)
{
  HoldKeys({kKeyOption});
  // The name sorts after a.wav, so path order alone would open the wave first.
  const std::string ripListPath = SharedFile("files/z.riplist").string();
  std::filesystem::create_directories(SharedFile("files"));
  Text16 units[kPathCapacity];
  ASSERT_TRUE(SaveRipList(ToText16(units, ripListPath)));
  static std::string ripListWhenOpened;
  ripListWhenOpened.clear();
  document::audioHooks().OpenWaveFile = [](const Text16*) {
    // Notes which rip list is loaded at the moment the wave opens; the final state alone could not
    // show the order.
    ripListWhenOpened = Text16ToUtf8(ripList().path);
    return true;
  };
  const std::string wave = MakeFile("a.wav");
  Drop({ripListPath, wave});
  EXPECT_EQ(ripListWhenOpened, ripListPath);
}

TEST_F(DroppedFilesTest, DroppedRipJoinsTheRipList)
{
  const std::string first = MakeFile("a.rip");
  const std::string second = MakeFile("b.rip");
  // Dropped in reverse, yet the rip list ends up in path order.
  Drop({second, first});
  ASSERT_EQ(ripList().Count(), 2);
  EXPECT_EQ(Utf8(ripList().entries[0].path), first);
  EXPECT_EQ(Utf8(ripList().entries[1].path), second);
  EXPECT_TRUE(ReadQueue().entries.empty());
}

TEST_F(DroppedFilesTest, AbortEmptiesTheList)
{
  HoldKeys({kKeyOption, kKeyEscape});
  Drop({MakeFile("a.mp3"), MakeFile("b.mp3"), MakeFile("c.mp3")});
  // The first file is still opened; Escape then stops the other two and the pending list is
  // emptied.
  EXPECT_EQ(OpenRecorder::calls.size(), 1u);
  EXPECT_TRUE(PendingFiles.files.empty());
}

TEST_F(DroppedFilesTest, RecentFilesKeepFiveMostRecentFirst)
{
  // Six files for five places: the oldest, 1.rip, falls out.
  for (const char* name : {"/r/1.rip", "/r/2.rip", "/r/3.rip", "/r/4.rip", "/r/5.rip", "/r/6.rip"}) {
    Text16 units[kPathCapacity];
    AddRecentFile(ToText16(units, name));
  }
  ASSERT_EQ(RecentFileCount, kRecentFileSlots);
  EXPECT_EQ(Utf8(RecentFiles[0]), "/r/6.rip");
  EXPECT_EQ(Utf8(RecentFiles[4]), "/r/2.rip");

  Text16 units[kPathCapacity];
  AddRecentFile(ToText16(units, "/R/4.RIP"));  // the same file, found without case
  ASSERT_EQ(RecentFileCount, kRecentFileSlots);
  std::vector<std::string> order;
  for (int i = 0; i < RecentFileCount; ++i) order.push_back(Utf8(RecentFiles[i]));
  // The match moves to the front with its new spelling and leaves its old place, so the count
  // stays at five and 2.rip is not pushed out.
  EXPECT_EQ(order, (std::vector<std::string>{"/R/4.RIP", "/r/6.rip", "/r/5.rip", "/r/3.rip", "/r/2.rip"}));

  Text16 label[kRecentFileLabelUnits];
  // Labels count from 1 and show the name without its folder, so index 1 gives "2 6.rip". Index 5
  // is past the last entry and gives an empty label.
  RecentFileLabel(1, label);
  EXPECT_EQ(Utf8(label), "2 6.rip");
  RecentFileLabel(5, label);
  EXPECT_EQ(Utf8(label), "");
}
