// The instrument model table: the built-in rows and their accessors, and
// the model file's reader over files of every version written here, and over
// hostile files (counts past the tables, bad indices, failing model notes,
// every truncation), which must load only complete, consistent records.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "document/harmonic_block.h"
#include "document/rip_format.h"
#include "document/track_store.h"
#include "instrument_fixture.h"
#include "platform/typed_io.h"

namespace {

// --- A writer of model files, for the tests -------------------------------------

struct TaughtNote {
  // The defaults make a group that loads unchanged, so a test can fill a whole table with copies
  // of it and vary only what it is about.
  uint8_t noteNumber = 60;
  uint16_t instrument = 3;
  uint8_t level = 5;
  std::u16string source = u"Song";
  float startTime = 1.5f;
  bool damagedModelNote = false;  // versions up to 5: a note block the reader refuses
};

struct Window {
  uint8_t harmonics = 3;
  // An index into the groups as the file lists them, before any are dropped. It is signed so that
  // a test can write -1.
  int32_t group = 0;
  float inharmonicity = 0.25f;
};

// Describes a file before it is written. ModelFileBytes turns it into bytes, and fields that the
// chosen version doesn't have are left out there.
struct ModelFile {
  uint32_t version = kModelFileVersion;
  std::vector<TaughtNote> groups;
  std::optional<uint32_t> storedGroupCount;  // when the file claims another count
  std::vector<Window> windows;
  std::optional<uint32_t> storedWindowCount;
};

// Up to this version each group is followed by a note block; from version 6 on the next group
// follows directly.
constexpr uint32_t kLastVersionWithModelNotes = 5;

// Rises by 100 for each harmonic, so the 48th has 4800 and a level read from the wrong place is
// noticed. Counting from k + 1 keeps written values apart from the zeros of fields that were not
// read.
float WindowLevel(int32_t k) { return 100.0f * static_cast<float>(k + 1); }
float WindowPhase(int32_t k) { return 0.125f * static_cast<float>(k + 1); }

// Model slots 3 and 40 present, with values unlike any built-in row.
void WriteModelSlots(FileStream* file, uint32_t version)
{
  // Each slot begins with a byte that tells whether it is present, and an absent slot consists of
  // that byte alone. The reader must step over exactly the fields of the version, or everything
  // after the slots is read from the wrong place.
  for (int32_t slot = 0; slot < kMaxInstrumentModels; ++slot) {
    const bool present = slot == 3 || slot == 40;
    FileWriteByte(file, present ? 1 : 0);
    if (!present) continue;
    FileWriteWideLine(file, u"Harp");
    FileWriteByte(file, 1);
    FileWriteByte(file, 2);
    for (int32_t i = 0; i < 7; ++i) FileWriteFloat(file, 99.0f);
    // Version 2 added this integer and version 3 the two floats below, so a present slot grows by
    // 4 and then by 8 bytes.
    if (version >= 2) FileWriteInt32(file, 0x7f);
    if (version >= 3) {
      FileWriteFloat(file, 99.0f);
      FileWriteFloat(file, 99.0f);
    }
  }
}

void WriteModelNote(FileStream* file, bool damaged)
{
  // A marker other than the one for a present record, with nothing after it. The reader can't tell
  // where the next group would begin.
  if (damaged) {
    FileWriteInt32(file, kHarmonicRecordPresent + 1);
    return;
  }
  HarmonicRecord record;
  record.firstFrame = 0;
  record.endFrame = 4;
  // Makes room for four frames of two harmonics, matching the frame range 0 to 4, whose end is
  // exclusive. The ASSERT leaves only this helper, so the test itself goes on after a failure.
  ASSERT_TRUE(AllocateNoteArrays(record, 4, 2, nullptr));
  record.harmonicCount = 2;
  for (float& f : record.fundamental) f = 220.0f;
  for (float& f : record.referenceFundamental) f = 220.0f;
  for (uint16_t& a : record.amplitudeBlock) a = 1000;
  WriteHarmonicRecord(file, &record, 0, false);
}

Bytes ModelFileBytes(const ModelFile& contents)
{
  return WrittenBytes([&](FileStream* file) {
    FileWriteInt32(file, static_cast<int32_t>(contents.version));
    WriteModelSlots(file, contents.version);
    // These two integers are written for every version, also for those whose groups carry no note
    // blocks.
    FileWriteInt32(file, kRipFileVersion);
    FileWriteInt32(file, 0);
    // Writes the claimed count if the test set one and the real count otherwise; the loop below
    // writes the real groups either way.
    FileWriteInt32(file, static_cast<int32_t>(contents.storedGroupCount.value_or(contents.groups.size())));
    for (const TaughtNote& group : contents.groups) {
      FileWriteByte(file, group.noteNumber);
      FileWriteUInt16(file, group.instrument);
      FileWriteByte(file, group.level);
      FileWriteWideLine(file, group.source.c_str());
      FileWriteFloat(file, group.startTime);
      if (contents.version <= kLastVersionWithModelNotes) WriteModelNote(file, group.damagedModelNote);
    }
    FileWriteInt32(file, static_cast<int32_t>(contents.storedWindowCount.value_or(contents.windows.size())));
    for (const Window& window : contents.windows) {
      FileWriteByte(file, window.harmonics);
      // Level and phase alternate per harmonic from version 4 on; earlier versions hold the levels
      // alone.
      for (int32_t k = 0; k < window.harmonics; ++k) {
        FileWriteFloat(file, WindowLevel(k));
        if (contents.version >= 4) FileWriteFloat(file, WindowPhase(k));
      }
      if (contents.version >= 5) FileWriteFloat(file, window.inharmonicity);
      // The group index closes the record, so a window cut short anywhere lacks at least part of
      // it. The truncation test builds on this.
      FileWriteInt32(file, window.group);
    }
  });
}

// A small file of every kind of record: three groups (one of them folded)
// and four windows.
ModelFile SmallModelFile(uint32_t version)
{
  ModelFile contents;
  contents.version = version;
  // Instruments 2 and 8 come back as 1 and 7, their twins, while 3 stays as it is.
  contents.groups = {{60, 3, 5, u"Song", 1.5f}, {45, 2, 4, u"Choir", 0.25f}, {40, 8, 1, u"", 7.0f}};
  // The harmonic counts include both ends of the allowed range, 0 and 48, and two windows share
  // group 1.
  contents.windows = {{3, 0}, {1, 1}, {48, 2, 0.5f}, {0, 1}};
  return contents;
}

// What was loaded, in a form that compares whole.
struct LoadedGroup {
  int32_t noteNumber;
  int32_t instrument;
  int32_t level;
  // A copy of the text and not a pointer into the store, so a snapshot of one load can still be
  // compared after the next load has replaced the tables.
  std::u16string source;
  float startTime;
  // Expected to be false for every version: a note block in the file is read through but not kept
  // with the group.
  bool hasModelNote;
  friend bool operator==(const LoadedGroup&, const LoadedGroup&) = default;
};

struct LoadedWindow {
  int32_t harmonics;
  int32_t group;
  float level0;
  float phase0;
  float levelLast;
  float inharmonicity;
  friend bool operator==(const LoadedWindow&, const LoadedWindow&) = default;
};

std::vector<LoadedGroup> LoadedGroups()
{
  std::vector<LoadedGroup> loaded;
  for (const auto& group : GlobalTimbreStore().groups) {
    loaded.push_back({group->noteNumber, group->instrument, group->level,
                      std::u16string(Text16View(group->sourceName)), group->startTime, group->modelNote != nullptr});
  }
  return loaded;
}

std::vector<LoadedWindow> LoadedWindows()
{
  std::vector<LoadedWindow> loaded;
  for (const auto& window : GlobalTimbreStore().descriptions) {
    // A window without harmonics has no last one; index 0 is taken instead of -1, and its level is
    // expected to be zero.
    const int32_t last = window->harmonicCount > 0 ? window->harmonicCount - 1 : 0;
    loaded.push_back({window->harmonicCount, window->group, window->levels[0], window->phaseOffsets[0],
                      window->levels[last], window->inharmonicityRatio});
  }
  return loaded;
}

// Every loaded window belongs to a loaded group and describes at most 48
// harmonics: what matching relies on.
void ExpectConsistentTables()
{
  const TimbreStore& store = GlobalTimbreStore();
  EXPECT_LE(store.groups.size(), kMaxTimbreGroups);
  EXPECT_LE(store.descriptions.size(), kMaxTimbreDescriptions);
  for (const auto& group : store.groups) EXPECT_LT(group->instrument, kMaxInstrumentModels);
  for (const auto& window : store.descriptions) {
    EXPECT_LE(window->harmonicCount, kMaxTimbreHarmonics);
    // The index is signed, so it is checked against zero before the cast to size_t in the next
    // check.
    EXPECT_GE(window->group, 0);
    EXPECT_LT(static_cast<size_t>(window->group), store.groups.size());
  }
}

class InstrumentModelsTest : public InstrumentTest {
 protected:
  // Loads the bytes as a model file (kept in memory where the system
  // offers it: the truncation test loads thousands).
  static void Load(const Bytes& bytes)
  {
    // The file is written with its extension but loaded by a path without it, because
    // LoadInstrumentModels appends ".idat" itself.
    WriteFileBytes(ByteFolder().File("models.idat"), bytes);
    LoadInstrumentModels(Text16Path(ByteFolder().File("models")).data());
  }
};

// --- Built-in rows and accessors ----------------------------------------------------

struct RowCase {
  uint16_t row;
  const char16_t* name;
  // Upper and top note are the same in every row but 14, where they are 67 and 81, so that row
  // alone shows whether the two fields are mixed up.
  int lowest, upper, top, flags;
  float attack, vibrato, spread, change, duration, rate;
};

// The expected table is written out in full here, so an unintended change of a built-in row fails
// the test. A deliberate change has to be made in both places.
constexpr RowCase kBuiltInRowCases[] = {
    {0, u"Unset", 0, 127, 127, 0x00, 4, 3, 4, 1, 0, 8},
    {1, u"Voice", 41, 91, 91, 0xa3, 4, 1.5f, 4, 1, 0, 8},
    {2, u"F. Voice", 53, 91, 91, 0xa3, 4, 1.5f, 4, 1, 0, 8},
    {3, u"Piano", 21, 108, 108, 0x80, 8, 0, 0.1f, 0.2f, 0.15f, 1},
    {4, u"Guitar", 40, 88, 88, 0x28, 4, 0.4f, 4, 0, 0.1f, 8},
    {5, u"E. Guitar", 40, 88, 88, 0x28, 2, 0, 4, 0, 0.1f, 8},
    {6, u"Dist. Guitar", 40, 88, 88, 0x20, 2, 0.4f, 4, 0, 0.1f, 8},
    {7, u"Bass", 28, 67, 67, 0x00, 4, 0, 4, 0.2f, 0.25f, 4},
    {8, u"Dbl Bass", 28, 67, 67, 0x00, 2, 0, 4, 0.2f, 0.25f, 4},
    {9, u"Flute", 60, 103, 103, 0x01, 1, 0.15f, 0.8f, 0.23f, 0, 2},
    {10, u"Trumpet", 54, 84, 84, 0x01, 2, 0, 0.8f, 0.25f, 0, 1},
    {11, u"Clarinet", 50, 96, 96, 0x41, 2.7f, 0, 0.1f, 0.3f, 0, 1},
    {12, u"Sax", 44, 80, 80, 0x09, 3, 0, 4, 0.5f, 0, 2},
    {13, u"Violin", 55, 108, 108, 0xc5, 3, 1.5f, 4, 0.3f, 0, 2},
    {14, u"Cello", 36, 67, 81, 0x47, 2, 1.5f, 4, 0.2f, 0, 2},
    {15, u"Bass (Synth)", 28, 67, 67, 0x00, 4, 0, 4, 0.2f, 0.25f, 4},
    {16, u"Violin (Synth)", 55, 108, 108, 0x45, 3, 1.5f, 4, 0.3f, 0, 2},
    {17, u"Cello (Synth)", 36, 81, 81, 0x45, 2, 1.5f, 4, 0.2f, 0, 2},
    {18, u"Beep", 69, 83, 83, 0x01, 2, 0, 0.3f, 0.2f, 0.1f, 1},
    {19, u"Drums", 0, 0, 0, 0x10, 0, 0, 0, 0, 0, 0},
    {20, u"Percussion", 0, 0, 0, 0x10, 0, 0, 0, 0, 0, 0},
    {21, u"Piccolo", 60, 103, 103, 0x01, 1, 0.15f, 0.8f, 0.23f, 0, 2},
    {22, u"Oboe", 50, 96, 96, 0x41, 2.7f, 0, 0.1f, 0.3f, 0, 1},
    {23, u"Bassoon", 50, 96, 96, 0x41, 2.7f, 0, 0.1f, 0.3f, 0, 1},
    {24, u"French Horn", 54, 84, 84, 0x01, 2, 0, 0.8f, 0.25f, 0, 1},
    {25, u"Trombone", 54, 84, 84, 0x01, 2, 0, 0.8f, 0.25f, 0, 1},
    {26, u"Tuba", 54, 84, 84, 0x01, 2, 0, 0.8f, 0.25f, 0, 1},
    {27, u"Violin I", 55, 108, 108, 0xc5, 3, 1.5f, 4, 0.3f, 0, 2},
    {28, u"Violin II", 55, 108, 108, 0xc5, 3, 1.5f, 4, 0.3f, 0, 2},
    {29, u"Viola", 55, 108, 108, 0xc5, 3, 1.5f, 4, 0.3f, 0, 2},
};

void ExpectBuiltInRows()
{
  for (const RowCase& expected : kBuiltInRowCases) {
    SCOPED_TRACE(expected.row);
    const InstrumentModel* row = InstrumentModelRow(expected.row);
    // ASSERT, because the lines below dereference the row and its name. It ends this helper at the
    // first missing row.
    ASSERT_NE(row, nullptr);
    ASSERT_TRUE(row->name);
    EXPECT_EQ(std::u16string(Text16View(row->name.get())), expected.name);
    EXPECT_EQ(row->lowestNote, expected.lowest);
    EXPECT_EQ(row->upperNote, expected.upper);
    EXPECT_EQ(row->topNote, expected.top);
    EXPECT_EQ(row->flags, expected.flags);
    EXPECT_EQ(row->maxAttackRatio, expected.attack);
    EXPECT_EQ(row->maxVibratoDepth, expected.vibrato);
    EXPECT_EQ(row->maxPitchSpread, expected.spread);
    EXPECT_EQ(row->maxTimbreChange, expected.change);
    EXPECT_EQ(row->minDuration, expected.duration);
    EXPECT_EQ(row->maxSpreadRate, expected.rate);
    EXPECT_EQ(row->reserved[0] + row->reserved[1] + row->reserved[2], 0.0f);
  }
}

TEST_F(InstrumentModelsTest, WithoutAModelFileTheBuiltInRowsStandAndTheTrainingTablesAreEmpty)
{
  ExpectBuiltInRows();
  for (uint32_t row = kBuiltInInstrumentModels; row < kMaxInstrumentModels; ++row) {
    EXPECT_EQ(InstrumentModelRow(row), nullptr) << row;
  }
  // An unset instrument shares row 0 and is not null, whereas a number past the table gets null.
  EXPECT_EQ(InstrumentModelRow(kNoInstrument), InstrumentModelRow(0));
  EXPECT_EQ(InstrumentModelRow(512), nullptr);
  EXPECT_TRUE(GlobalTimbreStore().groups.empty());
  EXPECT_TRUE(GlobalTimbreStore().descriptions.empty());
}

TEST_F(InstrumentModelsTest, AccessorsOfTheRows)
{
  // Exactly the five rows whose flags contain 0x20 in the table above: 0xa3 for 1 and 2, 0x28 for
  // 4 and 5, 0x20 for 6. Numbers without a row, such as 30 and 512, answer false.
  for (uint32_t instrument : {1u, 2u, 4u, 5u, 6u}) EXPECT_TRUE(InstrumentHasBendFlag(instrument)) << instrument;
  for (uint32_t instrument : {0u, 3u, 7u, 13u, 29u, 30u, 512u}) EXPECT_FALSE(InstrumentHasBendFlag(instrument));

  // Twins point at each other in both directions; 0 means that the instrument has none, as for 3
  // and 15.
  const std::vector<std::pair<uint16_t, uint16_t>> twins = {{1, 2}, {2, 1}, {4, 5},  {5, 4},  {7, 8},
                                                            {8, 7}, {13, 14}, {14, 13}, {3, 0}, {15, 0}};
  for (const auto& [instrument, twin] : twins) EXPECT_EQ(TwinInstrument(instrument), twin) << instrument;

  for (uint16_t instrument = 0; instrument < 12; ++instrument) {
    EXPECT_EQ(IsPianoGuitarOrBass(instrument), instrument >= 3 && instrument <= 8) << instrument;
  }
  EXPECT_FALSE(IsPianoGuitarOrBass(kNoInstrument));

  // The lookup ignores case. It answers 0 for an unknown name, so 0 can't also stand for a find.
  EXPECT_EQ(FindInstrumentModelByName(u"dbl bass"), 8);
  EXPECT_EQ(FindInstrumentModelByName(u"Unset"), 0);  // row 0 is never a match
  EXPECT_EQ(FindInstrumentModelByName(u"Kazoo"), 0);
  EXPECT_EQ(DefaultColourForModelName(u"SAX"), MakeRGBColor(255, 64, 64));
}

TEST_F(InstrumentModelsTest, NoteTypeOpacityFollowsTheNotesInstrumentAndItsOpacityByte)
{
  AppendTracks(1);
  // NoteTypeOpacity takes only a note index and works on the current track, so the new track must
  // be made current first.
  trackStore().current = 0;
  // One note per pair, so the position here is also the note's index. An unset instrument counts
  // like instrument 0, and 40, which has no model row, gets 0.5.
  const std::vector<std::pair<uint16_t, float>> cases = {
      {kNoInstrument, 0.1f}, {0, 0.1f}, {3, 0.7f}, {15, 0.7f}, {5, 0.6f}, {19, 1.0f}, {20, 0.0f}, {40, 0.5f}};
  for (const auto& [instrument, factor] : cases) {
    ASSERT_TRUE(WVAddNote(0, 0));
    NoteRecord& note = TrackAt(0)->noteArrays[0].notes[TrackAt(0)->noteArrays[0].count - 1];
    note.analysis = std::make_unique<HarmonicRecord>();
    note.analysisCount = 1;
    note.analysis->candidates[0].instrument = instrument;
  }
  for (int32_t n = 0; n < static_cast<int32_t>(cases.size()); ++n) {
    EXPECT_FLOAT_EQ(NoteTypeOpacity(n), cases[static_cast<size_t>(n)].second) << n;
  }
  TrackAt(0)->noteArrays[0].notes[2].ripFileByte = 51;
  // Note 2 is a piano with factor 0.7. The byte 51 is a fifth of 255 and takes that share away,
  // leaving 0.7 * 0.8 = 0.56.
  EXPECT_FLOAT_EQ(NoteTypeOpacity(2), 0.7f * 0.8f);
  TrackAt(0)->noteArrays[0].notes[2].analysisCount = 0;
  // A count of zero makes the note invisible although its analysis is still attached; an index
  // past the eight notes gives zero as well.
  EXPECT_EQ(NoteTypeOpacity(2), 0.0f);
  EXPECT_EQ(NoteTypeOpacity(99), 0.0f);
}

// --- The model file ------------------------------------------------------------------

TEST_F(InstrumentModelsTest, EveryVersionReadsItsFieldsFoldsInstrumentsAndDropsTheModelSlots)
{
  for (uint32_t version = kOldestModelFileVersion; version <= kModelFileVersion; ++version) {
    SCOPED_TRACE(version);
    Load(ModelFileBytes(SmallModelFile(version)));
    // The file fills slots 3 and 40 with a harp. Row 3 must still be the piano and row 40 must
    // stay empty, so the slots are read only to get past them.
    ExpectBuiltInRows();
    EXPECT_EQ(InstrumentModelRow(40), nullptr);

    const std::vector<LoadedGroup> groups = {
        {60, 3, 5, u"Song", 1.5f, false}, {45, 1, 4, u"Choir", 0.25f, false}, {40, 7, 1, u"", 7.0f, false}};
    EXPECT_EQ(LoadedGroups(), groups);

    // Fields that an older version doesn't have are loaded as zero: phases before version 4,
    // inharmonicity before version 5.
    const float phase = version >= 4 ? WindowPhase(0) : 0.0f;
    const float inharmonicity = version >= 5 ? 0.25f : 0.0f;
    const std::vector<LoadedWindow> windows = {
        {3, 0, WindowLevel(0), phase, WindowLevel(2), inharmonicity},
        {1, 1, WindowLevel(0), phase, WindowLevel(0), inharmonicity},
        {48, 2, WindowLevel(0), phase, WindowLevel(47), version >= 5 ? 0.5f : 0.0f},
        {0, 1, 0.0f, 0.0f, 0.0f, inharmonicity},
    };
    EXPECT_EQ(LoadedWindows(), windows);
  }
}

TEST_F(InstrumentModelsTest, ANewerVersionReadsNothingAndALoadReplacesThePreviousTables)
{
  Load(ModelFileBytes(SmallModelFile(7)));
  // Proves that there are tables to lose, so their absence after the next load is the work of the
  // newer file and not of a failed first one.
  ASSERT_EQ(GlobalTimbreStore().groups.size(), 3u);
  Load(ModelFileBytes(SmallModelFile(8)));
  EXPECT_TRUE(GlobalTimbreStore().groups.empty());
  EXPECT_TRUE(GlobalTimbreStore().descriptions.empty());
  ExpectBuiltInRows();

  Load(ModelFileBytes(SmallModelFile(7)));
  FreeInstrumentModels();
  // Freeing also removes the built-in rows, unlike a load that reads nothing. TearDown frees once
  // more, so a second call must be harmless.
  EXPECT_EQ(InstrumentModelRow(0), nullptr);
  EXPECT_TRUE(GlobalTimbreStore().groups.empty());
}

struct HostileCase {
  const char* name;
  ModelFile file;
  // The numbers of groups and windows expected in the store after the load, not those in the file.
  size_t groups;
  size_t windows;
};

std::vector<HostileCase> HostileCases()
{
  std::vector<HostileCase> cases;
  {
    ModelFile file;
    file.groups.assign(kMaxTimbreGroups + 1, TaughtNote{});
    // The middle window names the one group that didn't fit, so it has to go with it, while its
    // two neighbours stay.
    file.windows = {{2, 0}, {2, static_cast<int32_t>(kMaxTimbreGroups)}, {2, 1}};
    cases.push_back({"a group past the table", file, kMaxTimbreGroups, 2});
  }
  {
    ModelFile file;
    file.groups = {TaughtNote{}};
    file.windows.assign(kMaxTimbreDescriptions + 1, Window{1, 0});
    cases.push_back({"a window past the table", file, 1, kMaxTimbreDescriptions});
  }
  {
    ModelFile file = SmallModelFile(7);
    // 49 is one more than allowed and 255 the most a byte can claim. Their harmonics must still be
    // read through, or the valid windows behind them would be read from the wrong place.
    file.windows = {{49, 0}, {2, 1}, {255, 1}, {2, 2}};
    cases.push_back({"49 harmonics", file, 3, 2});
  }
  {
    ModelFile file = SmallModelFile(7);
    file.groups[1].instrument = 600;
    // One window per group, so dropping the group with instrument 600 takes exactly one window
    // along.
    file.windows = {{2, 0}, {2, 1}, {2, 2}};
    cases.push_back({"instrument 600", file, 2, 2});
  }
  {
    ModelFile file = SmallModelFile(7);
    // 3 is the first index past the three groups; -1 and the largest integer lie outside on either
    // side. Only the last window has a group.
    file.windows = {{2, 3}, {2, -1}, {2, 0x7fffffff}, {2, 2}};
    cases.push_back({"a group index past the groups", file, 3, 1});
  }
  {
    // Version 5, the last one with note blocks. The failing block ends the reading: the group
    // before it stays, the third group and all windows are lost.
    ModelFile file = SmallModelFile(5);
    file.groups[1].damagedModelNote = true;
    cases.push_back({"a model note that fails", file, 1, 0});
  }
  {
    ModelFile file = SmallModelFile(7);
    file.storedGroupCount = 0xffffffffu;
    // Without windows only the four bytes of their count follow the groups. They are too few for a
    // fourth group, so the reader hits the end of the file with three; window data there would be
    // taken for more groups.
    file.windows.clear();
    cases.push_back({"a group count past the file", file, 3, 0});
  }
  {
    ModelFile file = SmallModelFile(7);
    // Negative when taken as a signed number, yet all four windows present must load before the
    // file runs out.
    file.storedWindowCount = 0x80000000u;
    cases.push_back({"a window count past the file", file, 3, 4});
  }
  return cases;
}

TEST_F(InstrumentModelsTest, HostileFilesLoadOnlyCompleteConsistentRecords)
{
  for (const HostileCase& hostile : HostileCases()) {
    SCOPED_TRACE(hostile.name);
    Load(ModelFileBytes(hostile.file));
    EXPECT_EQ(GlobalTimbreStore().groups.size(), hostile.groups);
    EXPECT_EQ(GlobalTimbreStore().descriptions.size(), hostile.windows);
    ExpectConsistentTables();
    ExpectBuiltInRows();
  }
}

TEST_F(InstrumentModelsTest, DroppedGroupsKeepTheirWindowsWithTheRightGroups)
{
  ModelFile file = SmallModelFile(7);
  // Dropping the first group moves the other two down by one, so each window's index has to be
  // translated. Unchanged, index 2 would lie past the two remaining groups.
  file.groups[0].instrument = 600;
  file.windows = {{2, 2}, {2, 0}, {2, 1}};
  Load(ModelFileBytes(file));
  ASSERT_EQ(LoadedGroups().size(), 2u);
  EXPECT_EQ(LoadedGroups()[1].source, u"");
  const std::vector<LoadedWindow> windows = LoadedWindows();
  ASSERT_EQ(windows.size(), 2u);
  EXPECT_EQ(windows[0].group, 1);  // the file's group 2, now second
  EXPECT_EQ(windows[1].group, 0);  // the file's group 1
}

TEST_F(InstrumentModelsTest, EveryTruncationLoadsAPrefixOfTheRecords)
{
  // One version with note blocks and one without, so the cuts also fall inside a note block.
  for (uint32_t version : {5u, 7u}) {
    const Bytes whole = ModelFileBytes(SmallModelFile(version));
    Load(whole);
    const std::vector<LoadedGroup> allGroups = LoadedGroups();
    const std::vector<LoadedWindow> allWindows = LoadedWindows();
    // Stops one byte short of the whole file, so every pass loads a file that really is cut.
    for (size_t length = 0; length < whole.size(); ++length) {
      SCOPED_TRACE(std::to_string(version) + ": " + std::to_string(length) + " bytes");
      Load(Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length)));
      const std::vector<LoadedGroup> groups = LoadedGroups();
      const std::vector<LoadedWindow> windows = LoadedWindows();
      // ASSERT, because the comparison below takes no end for the second list and would run past
      // it if more groups came back than the whole file holds.
      ASSERT_LE(groups.size(), allGroups.size());
      EXPECT_TRUE(std::equal(groups.begin(), groups.end(), allGroups.begin()));
      ASSERT_LE(windows.size(), allWindows.size() - 1);  // the last window never reads whole
      EXPECT_TRUE(std::equal(windows.begin(), windows.end(), allWindows.begin()));
      ExpectConsistentTables();
    }
  }
}

}  // namespace
