// The status file: files of every version read into the values their fields
// hold, the limits and refusals of the reader, byte-exact round trips, and
// saves that fail without harming the previous file.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "document/rip_list.h"
#include "document/rip_list_file.h"
#include "document/scripteditor_hooks.h"
#include "document/shell_hooks.h"
#include "document/status_file.h"
#include "document/view_hooks.h"
#include "../support/document_fixture.h"

namespace {

// --- An encoder of status files of any version, written from the layout and
// independent of the program's writer ----------------------------------------

class LittleEndianBytes {
 public:
  // The mask keeps the low eight bits, so U16 can pass a wider value without trimming it first.
  void U8(uint32_t value) { bytes_.push_back(static_cast<char>(value & 0xff)); }
  // The low byte goes first: 0x0123 is written as 23 01.
  void U16(uint32_t value)
  {
    U8(value);
    U8(value >> 8);
  }
  void I32(int32_t value)
  {
    // The shift below works on the unsigned bit pattern, so negative numbers need no special case:
    // -8 comes out as f8 ff ff ff.
    const auto bits = static_cast<uint32_t>(value);
    U16(bits);
    U16(bits >> 16);
  }
  // Writes the UTF-16 units with neither a length nor a terminator; the caller adds the line end
  // or zero unit that closes the text.
  void Units(std::u16string_view text)
  {
    for (const char16_t unit : text) U16(unit);
  }
  const std::string& Bytes() const { return bytes_; }

 private:
  std::string bytes_;
};

// Appends the bytes of one field, with no tag or length around them. A reader can therefore find a
// field only by knowing the sizes of those before it, and the caller's order is the file's order.
void EncodeField(LittleEndianBytes& out, StatusField field, const SessionState& s)
{
  const document::PaneSessionState& p = s.panes;
  switch (field) {
    case StatusField::ViewRegionMode: out.I32(s.viewRegionMode); break;
    // Two flags share one byte: the mixes pane is bit 0 and the instrument pane bit 1, so both
    // shown gives 3.
    case StatusField::PaneBits: out.U8((p.mixesPaneShown ? 1 : 0) | (p.instrumentPaneShown ? 2 : 0)); break;
    case StatusField::RipListPath:
      out.Units(Text16View(s.ripListPath));
      // The path has no length in front; this CR LF pair, four bytes in UTF-16, marks its end.
      out.Units(u"\r\n");
      break;
    case StatusField::Repeat: out.U8(p.repeat); break;
    case StatusField::Shuffle: out.U8(p.shuffle); break;
    case StatusField::ThirdPlayOption: out.U8(s.thirdPlayOption); break;
    case StatusField::AdjustPitchesInMixKeyChange: out.U8(p.adjustPitchesInMixKeyChange); break;
    case StatusField::MixesPaneWidth: out.I32(p.mixesPaneWidth); break;
    case StatusField::MixesPaneHeight: out.I32(p.mixesPaneHeight); break;
    case StatusField::InteractiveHelpOn: out.U8(p.interactiveHelpOn); break;
    case StatusField::HelpBubbleHeight: out.I32(p.helpBubbleHeight); break;
    case StatusField::HelpBubbleWidth: out.I32(p.helpBubbleWidth); break;
    case StatusField::RunningRipScripts:
      // A zero unit closes each name and one more closes the list, so an empty list is just two
      // zero bytes. An empty name would look like the end of the list.
      for (const std::u16string& name : s.runningRipScripts) {
        out.Units(name);
        out.U16(0);
      }
      out.U16(0);
      break;
    case StatusField::ReservedValues:
      for (const int32_t value : s.reserved) out.I32(value);
      break;
    case StatusField::ShowObjectDescriptions: out.U8(s.showObjectDescriptions); break;
    case StatusField::CreateRipScriptDialogRow: out.I32(s.createRipScriptDialogRow); break;
    case StatusField::InstrumentPaneHeight: out.I32(p.instrumentPaneHeight); break;
    case StatusField::ViewToggles: {
      const document::ViewToggles& t = s.viewToggles;
      // The order in this list is the byte order in the file, one byte for each toggle.
      for (const bool toggle : {t.semitoneGuides, t.octaveGuides, t.keyboard, t.playButton, t.barlines, t.beatMarkers})
        out.U8(toggle);
      break;
    }
  }
}

// A committed file of the version holding the fields that version has.
std::string StatusFileBytes(uint16_t version, const SessionState& state, uint32_t marker = kStatusFileMarker)
{
  LittleEndianBytes out;
  // The marker takes bytes 0 to 3 and the version bytes 4 and 5, so the first field starts at
  // offset 6. Passing 0 as the marker yields a file that the reader reports as not committed.
  out.I32(static_cast<int32_t>(marker));
  out.U16(version);
  // The table's order decides the layout. The version filters the entries, so a version 1 file
  // simply lacks the later fields instead of holding blanks for them.
  for (const StatusFieldVersion& entry : kStatusFields) {
    if (entry.firstVersion <= version) EncodeField(out, entry.field, state);
  }
  return out.Bytes();
}

// Copies one field's values from one state into another.
void CopyField(StatusField field, const SessionState& from, SessionState& to)
{
  document::PaneSessionState& p = to.panes;
  const document::PaneSessionState& f = from.panes;
  switch (field) {
    case StatusField::ViewRegionMode: to.viewRegionMode = from.viewRegionMode; break;
    case StatusField::PaneBits:
      // Both flags belong to the one stored byte, so they are copied together.
      p.mixesPaneShown = f.mixesPaneShown;
      p.instrumentPaneShown = f.instrumentPaneShown;
      break;
    // The path is a fixed array of kPathCapacity units and cannot be assigned like the other
    // members.
    case StatusField::RipListPath: Text16Copy(to.ripListPath, kPathCapacity, from.ripListPath); break;
    case StatusField::Repeat: p.repeat = f.repeat; break;
    case StatusField::Shuffle: p.shuffle = f.shuffle; break;
    case StatusField::ThirdPlayOption: to.thirdPlayOption = from.thirdPlayOption; break;
    case StatusField::AdjustPitchesInMixKeyChange: p.adjustPitchesInMixKeyChange = f.adjustPitchesInMixKeyChange; break;
    case StatusField::MixesPaneWidth: p.mixesPaneWidth = f.mixesPaneWidth; break;
    case StatusField::MixesPaneHeight: p.mixesPaneHeight = f.mixesPaneHeight; break;
    case StatusField::InteractiveHelpOn: p.interactiveHelpOn = f.interactiveHelpOn; break;
    case StatusField::HelpBubbleHeight: p.helpBubbleHeight = f.helpBubbleHeight; break;
    case StatusField::HelpBubbleWidth: p.helpBubbleWidth = f.helpBubbleWidth; break;
    case StatusField::RunningRipScripts: to.runningRipScripts = from.runningRipScripts; break;
    case StatusField::ReservedValues: to.reserved = from.reserved; break;
    case StatusField::ShowObjectDescriptions: to.showObjectDescriptions = from.showObjectDescriptions; break;
    case StatusField::CreateRipScriptDialogRow: to.createRipScriptDialogRow = from.createRipScriptDialogRow; break;
    case StatusField::InstrumentPaneHeight: p.instrumentPaneHeight = f.instrumentPaneHeight; break;
    case StatusField::ViewToggles: to.viewToggles = from.viewToggles; break;
  }
}

// Every value, for comparisons that show what differs.
std::string Describe(const SessionState& s)
{
  const document::PaneSessionState& p = s.panes;
  const document::ViewToggles& t = s.viewToggles;
  std::ostringstream out;
  // The flags print as bare digits side by side, so a mismatch in one of them shows up as a
  // changed 0 or 1 in the failure text.
  out << "mode " << s.viewRegionMode << " panes " << p.mixesPaneShown << p.instrumentPaneShown << " path '"
      << Text16ToUtf8(s.ripListPath) << "' play " << p.repeat << p.shuffle << s.thirdPlayOption
      << p.adjustPitchesInMixKeyChange << " mixes " << p.mixesPaneWidth << "x" << p.mixesPaneHeight << " help "
      << p.interactiveHelpOn << " " << p.helpBubbleHeight << "x" << p.helpBubbleWidth << " scripts [";
  for (const std::u16string& name : s.runningRipScripts) out << U16ToUtf8(name) << ";";
  out << "] reserved " << s.reserved[0] << "," << s.reserved[1] << "," << s.reserved[2] << " completion "
      << s.showObjectDescriptions << " row " << s.createRipScriptDialogRow << " instruments " << p.instrumentPaneHeight
      << " toggles " << t.semitoneGuides << t.octaveGuides << t.keyboard << t.playButton << t.barlines
      << t.beatMarkers;
  return out.str();
}

// Values unlike the defaults in every field.
SessionState SampleState(const std::string& ripListPath)
{
  SessionState s;
  s.viewRegionMode = 1;
  // Positional values: they follow the declaration order of PaneSessionState, so reordering its
  // members would silently change what this sets.
  s.panes = {false, true, false, true, false, 640, 480, false, 33, 44, 250};
  Text16FromUtf8(s.ripListPath, kPathCapacity, ripListPath);
  s.thirdPlayOption = true;
  // The accented letter checks that units outside ASCII survive, and the -8 below checks that the
  // sign does.
  s.runningRipScripts = {u"Chord Finder", u"Mixer \u00e9"};
  s.reserved = {7, -8, 9};
  s.showObjectDescriptions = true;
  s.createRipScriptDialogRow = 3;
  s.viewToggles = {true, false, true, false, true, true};
  return s;
}

// Other values again, for the fields a file does not hold.
SessionState EarlierState()
{
  // thirdPlayOption and showObjectDescriptions are not assigned here and keep the defaults of
  // SessionState, while the sample sets both to true.
  SessionState s;
  s.viewRegionMode = 3;
  s.panes = {true, false, true, false, false, 300, 301, false, 21, 22, 199};
  Text16Copy(s.ripListPath, kPathCapacity, u"/earlier.riplist");
  s.runningRipScripts = {u"Earlier"};
  s.reserved = {1, 2, 3};
  s.createRipScriptDialogRow = 1;
  s.viewToggles = {false, true, false, true, false, false};
  return s;
}

// --- The program's side: the units that own the kept values ----------------

struct FakeProgram {
  SessionState state;  // the values as the owning units hold them
  // One entry for each RestoreRipScripts call, with the names it was given. This tells a call with
  // an empty list apart from no call.
  std::vector<std::vector<std::u16string>> restoredRipScripts;
  int layouts = 0;
};

// The hook lambdas capture nothing and reach the values through this single instance. It outlives
// a test, which is why SetUp empties it.
FakeProgram& Program()
{
  static FakeProgram program;
  return program;
}

// Points the getters and setters at Program().state, so what a read of the status file applies can
// be inspected there, and what a write stores can be prepared there. The RipList path,
// thirdPlayOption and the reserved values have no hook here; the tests look for the path in
// ripList().
void InstallFakeProgram()
{
  document::viewHooks().ViewRegionDisplayMode = [] { return Program().state.viewRegionMode; };
  document::viewHooks().SetViewRegionDisplayMode = [](int32_t mode) { Program().state.viewRegionMode = mode; };
  document::panesHooks().GetPaneSessionState = [] { return Program().state.panes; };
  document::panesHooks().SetPaneSessionState = [](const document::PaneSessionState& p) { Program().state.panes = p; };
  document::ScriptEditorHooks& scripts = document::scriptEditorHooks();
  scripts.RunningRipScriptNames = [] { return Program().state.runningRipScripts; };
  // The restore starts the named scripts; without names nothing changes.
  scripts.RestoreRipScripts = [](const std::vector<std::u16string>& names) {
    if (!names.empty()) Program().state.runningRipScripts = names;
    // Recorded even when the list is empty, so the tests can require exactly one restore.
    Program().restoredRipScripts.push_back(names);
  };
  scripts.ShowObjectDescriptions = [] { return Program().state.showObjectDescriptions; };
  scripts.SetShowObjectDescriptions = [](bool on) { Program().state.showObjectDescriptions = on; };
  document::scriptEditorHooks().CreateRipScriptDialogRow = [] { return Program().state.createRipScriptDialogRow; };
  document::scriptEditorHooks().SetCreateRipScriptDialogRow = [](int32_t row) { Program().state.createRipScriptDialogRow = row; };
  document::interactionHooks().GetViewToggles = [] { return Program().state.viewToggles; };
  document::interactionHooks().SetViewToggles = [](const document::ViewToggles& t) { Program().state.viewToggles = t; };
}

// Fixture that puts the fake program behind the hooks and works on Sonabelle.status in the shared
// test folder. Tests either write encoded bytes and read them back, or let the program write and
// look at the bytes.
class StatusFileTest : public DocumentTest {
 protected:
  void SetUp() override
  {
    DocumentTest::SetUp();
    // Drops the values and recorded restores that the previous test left in the static instance.
    Program() = {};
    InstallFakeProgram();
    Text16 folder[kPathCapacity];
    // The RipLists folder is made before the test body runs; create_directories accepts one that
    // already exists.
    std::filesystem::create_directories(Text16ToUtf8(RipListsFolderPath(folder, nullptr)));
  }

  void TearDown() override
  {
    document::viewHooks() = {};
    document::scriptEditorHooks() = {};
    document::shellHooks() = {};
    // The RipList is shared by the whole process. AnEmptyRipListPathIsJustALineEnd sets no path
    // itself and needs to find none left over from an earlier test.
    ClearRipList();
    ripList().path[0] = 0;
    DocumentTest::TearDown();
  }

  std::string StatusPath() const { return SharedFile("Sonabelle.status").string(); }
  void WriteStatus(const std::string& bytes) const { WriteSharedFile("Sonabelle.status", bytes); }
  // A missing file turns into a text no status file contains, so a comparison fails with a
  // readable value.
  std::string StatusBytes() const { return ReadSharedFile("Sonabelle.status").value_or("<missing>"); }

  // The state is passed by value and serves as the starting point: fields the file lacks come back
  // as the caller gave them. A result other than Read fails the test.
  SessionState ReadFileInto(SessionState state, uint16_t& version) const
  {
    Text16 path[kPathCapacity];
    Text16FromUtf8(path, kPathCapacity, StatusPath());
    EXPECT_EQ(ReadStatusFile(path, state, version), StatusReadResult::Read);
    return state;
  }

  // An empty RipList file that LoadRipList can open.
  std::string MakeRipListFile(const std::string& name) const
  {
    const std::string path = SharedFile(name).string();
    Text16 text[kPathCapacity];
    // Saves the list as it stands, which is empty as long as the test has added no entries.
    EXPECT_TRUE(SaveRipList(Text16FromUtf8(text, kPathCapacity, path)));
    return path;
  }

  static std::string DefaultRipList()
  {
    Text16 path[kPathCapacity];
    return Text16ToUtf8(DefaultRipListPath(path));
  }
};

// For each version the expected state starts as EarlierState and takes from the sample just the
// fields that version has. Reading the file over the same EarlierState must give the same text, so
// both a skipped field and one read too many show up.
TEST_F(StatusFileTest, EachVersionReadsItsFieldsAndKeepsTheOthers)
{
  const SessionState sample = SampleState("/music/Gigs \u00e9.riplist");
  for (uint16_t version = 1; version <= kStatusFileVersion; ++version) {
    WriteStatus(StatusFileBytes(version, sample));
    SessionState expected = EarlierState();
    for (const StatusFieldVersion& entry : kStatusFields) {
      if (entry.firstVersion <= version) CopyField(entry.field, sample, expected);
    }
    uint16_t read = 0;
    EXPECT_EQ(Describe(ReadFileInto(EarlierState(), read)), Describe(expected)) << "version " << version;
    EXPECT_EQ(read, version);
  }
}

// The header says 9 and three unknown bytes follow the known fields. The reader takes the fields
// it knows, ignores the rest and reports its own version instead of the one stored.
TEST_F(StatusFileTest, ALaterVersionIsReadAsVersionEight)
{
  const SessionState sample = SampleState("/music/Later.riplist");
  WriteStatus(StatusFileBytes(9, sample) + std::string("\x05\x06\x07", 3));
  uint16_t version = 0;
  EXPECT_EQ(Describe(ReadFileInto(EarlierState(), version)), Describe(sample));
  EXPECT_EQ(version, kStatusFileVersion);
}

TEST_F(StatusFileTest, SizesBelowTheirMinimumsAreRaised)
{
  struct Case {
    int32_t stored, expectedPane, expectedBubble;
  };
  // Panes have a minimum of 200 and help bubbles one of 20. A stored 150 is raised to 200 for a
  // pane but stays 150 for a bubble; 19 becomes 20, and zero and negative sizes are raised the
  // same way.
  for (const Case& c : {Case{150, 200, 150}, Case{0, 200, 20}, Case{-5, 200, 20}, Case{19, 200, 20}}) {
    SessionState sample = SampleState("");
    sample.panes.mixesPaneWidth = sample.panes.mixesPaneHeight = c.stored;
    sample.panes.helpBubbleWidth = sample.panes.helpBubbleHeight = c.stored;
    sample.panes.instrumentPaneHeight = c.stored;  // no minimum
    WriteStatus(StatusFileBytes(kStatusFileVersion, sample));
    uint16_t version = 0;
    const document::PaneSessionState panes = ReadFileInto(SessionState{}, version).panes;
    EXPECT_EQ(panes.mixesPaneWidth, c.expectedPane) << c.stored;
    EXPECT_EQ(panes.mixesPaneHeight, c.expectedPane) << c.stored;
    EXPECT_EQ(panes.helpBubbleWidth, c.expectedBubble) << c.stored;
    EXPECT_EQ(panes.helpBubbleHeight, c.expectedBubble) << c.stored;
    EXPECT_EQ(panes.instrumentPaneHeight, c.stored);
  }
}

TEST_F(StatusFileTest, UnknownViewRegionModeAndOddFlagBytesAreReadSafely)
{
  // With an empty path this file has 26 bytes: marker 0 to 3, version 4 and 5, mode 6 to 9, pane
  // bits 10, line end 11 to 14, three play bytes 15 to 17 and two sizes 18 to 25. Size minus 11 is
  // thus byte 15.
  std::string bytes = StatusFileBytes(1, SampleState(""));
  bytes[6] = 9;                  // view-region mode 9
  bytes[10] = '\x04';            // no known pane bit
  bytes[bytes.size() - 11] = 7;  // Repeat (before two more bytes and two sizes) stored as 7
  WriteStatus(bytes);
  uint16_t version = 0;
  const SessionState state = ReadFileInto(EarlierState(), version);
  // Mode 9 is dropped and the mode held before the read stays, which is 3.
  EXPECT_EQ(state.viewRegionMode, EarlierState().viewRegionMode);
  EXPECT_FALSE(state.panes.mixesPaneShown);
  EXPECT_FALSE(state.panes.instrumentPaneShown);
  // A flag byte need not be 1 to count as set.
  EXPECT_TRUE(state.panes.repeat);
}

// Version 1 at start-up: the RipList, the pane bits, the play bytes and the
// pane sizes come from the file; help and the later fields keep their
// defaults or what the program held, and no RipScript is named to start.
TEST_F(StatusFileTest, StartUpWithAVersionOneFile)
{
  // The path has to name a real RipList, because start-up opens it and the path is compared
  // afterwards.
  const SessionState sample = SampleState(MakeRipListFile("Gigs.riplist"));
  WriteStatus(StatusFileBytes(1, sample));
  Program().state = EarlierState();
  // Taken after the program's state is set and before the read, so it holds what must survive. The
  // defaults go on top of that and the version 1 fields last, as the file wins over both.
  SessionState expected = CurrentSessionState();
  expected.panes.adjustPitchesInMixKeyChange = true;  // the table's defaults
  expected.panes.interactiveHelpOn = true;
  for (const StatusFieldVersion& entry : kStatusFields) {
    if (entry.firstVersion == 1) CopyField(entry.field, sample, expected);
  }

  EXPECT_EQ(ReadSessionState(), StatusReadResult::Read);

  EXPECT_EQ(Describe(CurrentSessionState()), Describe(expected));
  EXPECT_EQ(Program().restoredRipScripts, std::vector<std::vector<std::u16string>>(1)) << "restored without names";
}

// The four cases end in the same defaults and differ in the result reported. An empty file counts
// as Read, while a file with a zero marker or one too short to hold it counts as NotCommitted.
TEST_F(StatusFileTest, MissingEmptyAndUncommittedFilesGiveTheDefaults)
{
  struct Case {
    const char* what;
    std::optional<std::string> bytes;
    StatusReadResult result;
  };
  const std::string uncommitted = StatusFileBytes(kStatusFileVersion, SampleState("/x.riplist"), 0);
  for (const Case& c : {Case{"missing", std::nullopt, StatusReadResult::Missing},
                        Case{"empty", std::string(), StatusReadResult::Read},
                        Case{"uncommitted", uncommitted, StatusReadResult::NotCommitted},
                        Case{"cut short in the marker", std::string("\0\0", 2), StatusReadResult::NotCommitted}}) {
    // Removing a file that does not exist is no error, so the first case passes here too.
    std::filesystem::remove(StatusPath());
    if (c.bytes) WriteStatus(*c.bytes);
    // Clears the recorded restores as well, so that each case can expect exactly one.
    Program() = {};
    Program().state = EarlierState();

    EXPECT_EQ(ReadSessionState(), c.result) << c.what;

    const SessionState& state = Program().state;
    // EarlierState held mode 3, so a 2 here proves that the default was applied and not merely
    // left alone.
    EXPECT_EQ(state.viewRegionMode, 2) << c.what;
    EXPECT_TRUE(state.panes.mixesPaneShown && state.panes.instrumentPaneShown) << c.what;
    EXPECT_TRUE(state.panes.repeat && !state.panes.shuffle && state.panes.adjustPitchesInMixKeyChange) << c.what;
    EXPECT_TRUE(state.panes.interactiveHelpOn) << c.what;
    EXPECT_EQ(state.panes.mixesPaneWidth, EarlierState().panes.mixesPaneWidth) << c.what;  // "not set"
    EXPECT_EQ(Program().restoredRipScripts, std::vector<std::vector<std::u16string>>(1)) << c.what;
    EXPECT_EQ(Text16ToUtf8(ripList().path), DefaultRipList()) << c.what;
    if (c.bytes) {
      EXPECT_EQ(StatusBytes(), *c.bytes) << c.what << ": the file stays as it was";
    }
  }
}

// Reads a full file into the program and writes it out again. The reserved values have no owner
// among the hooks, yet must come back unchanged for the bytes to match.
TEST_F(StatusFileTest, VersionEightRoundTripsByteForByte)
{
  const std::string original = StatusFileBytes(kStatusFileVersion, SampleState(MakeRipListFile("Round.riplist")));
  WriteStatus(original);

  ASSERT_EQ(ReadSessionState(), StatusReadResult::Read);
  // The restore runs once; a second run would start the scripts again.
  ASSERT_EQ(Program().restoredRipScripts.size(), 1u);
  ASSERT_TRUE(WriteSessionState());

  EXPECT_EQ(StatusBytes(), original);
  // The temporary file must be gone once the save has succeeded.
  EXPECT_FALSE(std::filesystem::exists(StatusPath() + ".tmp"));
}

TEST_F(StatusFileTest, WrittenScriptListSkipsEmptyNamesAndCutsLongOnes)
{
  Program().state.runningRipScripts = {u"One", u"", std::u16string(200, u'x')};
  ASSERT_TRUE(WriteSessionState());
  uint16_t version = 0;
  const SessionState state = ReadFileInto(SessionState{}, version);
  // The empty name would have ended the list early, so it is left out. The 200 letters are cut to
  // one less than the capacity, which leaves room for the closing zero unit.
  EXPECT_EQ(state.runningRipScripts, (std::vector<std::u16string>{u"One", std::u16string(kScriptNameCapacity - 1, u'x')}));
}

TEST_F(StatusFileTest, AnEmptyRipListPathIsJustALineEnd)
{
  ASSERT_TRUE(WriteSessionState());
  // Marker 0x01234567 with its low byte first, version 8, mode 2, pane bits 3, then CR LF: 4 + 2 +
  // 4 + 1 + 4 = 15 bytes. The length is passed explicitly because the literal contains zero bytes.
  EXPECT_EQ(StatusBytes().substr(0, 15), std::string("\x67\x45\x23\x01\x08\x00\x02\x00\x00\x00\x03\x0d\x00\x0a\x00", 15));
}

TEST_F(StatusFileTest, AFailedWriteLeavesThePreviousFileWhole)
{
  Program().state = SampleState("/music/Kept.riplist");
  ASSERT_TRUE(WriteSessionState());
  const std::string previous = StatusBytes();
  Program().state = EarlierState();

  {
    // A version 8 file is longer than 24 bytes even with an empty path, so the write breaks off
    // partway. The block ends the limit before the next save.
    const FileSizeLimit limit(24);  // the disk fills up after 24 bytes
    EXPECT_FALSE(WriteSessionState());
  }
  EXPECT_EQ(StatusBytes(), previous);
  EXPECT_FALSE(std::filesystem::exists(StatusPath() + ".tmp"));
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_EQ(Messages()[0], u"The state of the windows and panes could not be saved. The previous state was kept.");

  // A folder where the temporary file goes: the save writes beside it.
  std::filesystem::create_directory(StatusPath() + ".tmp");
  // The save succeeds although the usual temporary name is taken, and it leaves the folder alone.
  EXPECT_TRUE(WriteSessionState());
  const std::string written = StatusBytes();
  EXPECT_NE(written, previous);
  EXPECT_TRUE(std::filesystem::is_directory(StatusPath() + ".tmp"));
  // Still the one message from the failed save; this one reports nothing.
  EXPECT_EQ(Messages().size(), 1u);
  std::filesystem::remove(StatusPath() + ".tmp");
  // With the name free again the save must produce the same bytes as the one that had to go around
  // the folder.
  ASSERT_TRUE(WriteSessionState());
  EXPECT_EQ(StatusBytes(), written);
}

// A writer killed before its rename leaves "<name>.tmp" behind, here as a
// link: the next save removes it instead of writing through it.
TEST_F(StatusFileTest, AStaleTemporaryFileOfAKilledWriterIsRemoved)
{
  ASSERT_TRUE(WriteSessionState());
  // Kept as the reference: the state does not change, so the second save has to give the same
  // bytes.
  const std::string written = StatusBytes();
  std::filesystem::remove(StatusPath());
  // The link's target does not exist, so writing through the link would create it and give the
  // fault away.
  std::filesystem::create_symlink(SharedFile("elsewhere"), StatusPath() + ".tmp");
  ASSERT_TRUE(WriteSessionState());
  EXPECT_EQ(StatusBytes(), written);
  EXPECT_FALSE(std::filesystem::exists(SharedFile("elsewhere"))) << "nothing is written through the stale link";
  // symlink_status looks at the link itself. A plain exists follows it and would answer false for
  // a dangling link that is still there.
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(StatusPath() + ".tmp")));
}

}  // namespace
