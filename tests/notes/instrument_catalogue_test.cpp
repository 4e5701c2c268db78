// The instrument catalogue and "Instruments.dat": the catalogue built
// without a file, files of every version, names cut to what the file keeps,
// files this version must not write over, failed writes, the level factors
// and the random colour.
#include <unistd.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "document/track_store.h"
#include "instrument_fixture.h"
#include "notes/track_instruments.h"
#include "platform/typed_io.h"

namespace {

// One slot as a test wants it stored. The flags and size reach the bytes from version 2 on; for an
// older version they are dropped.
struct StoredSlot {
  std::u16string name;
  RGBColor colour;
  int32_t flags = 0;
  int32_t size = 0;
};

// A colour as the file gives it back: each stored byte the high byte of its
// component.
RGBColor FileColour(uint16_t red, uint16_t green, uint16_t blue)
{
  // The shift leaves the low byte zero, so FileColour(10, 20, 2) has the components 2560, 5120 and
  // 512. Colours read back from the file are compared with this, since the low bytes are lost
  // there.
  return {static_cast<uint16_t>(red << 8), static_cast<uint16_t>(green << 8), static_cast<uint16_t>(blue << 8)};
}

// A catalogue file as another program (or version) wrote it.
Bytes CatalogueBytes(uint16_t version, uint16_t storedCount, const std::vector<StoredSlot>& slots)
{
  // The count goes out as given and is not taken from the slots, so a caller has to keep the two
  // in step.
  return WrittenBytes([&](FileStream* file) {
    FileWriteUInt16(file, version);
    FileWriteUInt16(file, storedCount);
    for (const StoredSlot& slot : slots) {
      FileWriteWideLine(file, slot.name.c_str());
      FileWriteColor(file, slot.colour);
      // Versions 0 and 1 end a slot after its colour. Writing these two numbers there would shift
      // every later slot.
      if (version >= 2) {
        FileWriteInt32(file, slot.flags);
        FileWriteInt32(file, slot.size);
      }
    }
  });
}

// StoreCatalogueFile changes the file on disk alone. A test has to call ReadInstrumentList
// afterwards to bring those bytes into the catalogue.
class InstrumentCatalogueTest : public InstrumentTest {
 protected:
  std::filesystem::path CatalogueFile() const { return SharedFile("Instruments.dat"); }
  void StoreCatalogueFile(const Bytes& bytes) const { WriteFileBytes(CatalogueFile(), bytes); }
  Bytes StoredCatalogueFile() const { return ReadFileBytes(CatalogueFile()); }

  static int32_t NamedSlots()
  {
    int32_t named = 0;
    // Goes through the whole slot range and does not stop at the first free slot, so names behind
    // a gap are counted too.
    for (int32_t i = 0; i < kCatalogueSlots; ++i) named += IsCatalogueSlotInUse(i) ? 1 : 0;
    return named;
  }
};

TEST_F(InstrumentCatalogueTest, WithoutAFileTheBuiltInTypesFillTheFirstThirtySlots)
{
  EXPECT_EQ(CatalogueName(4), u"Guitar");
  EXPECT_EQ(CatalogueSlot(4)->colour, MakeRGBColor(186, 225, 255));
  EXPECT_EQ(CatalogueSlot(4)->size, 6);
  EXPECT_EQ(CatalogueName(19), u"Drums");
  EXPECT_EQ(CatalogueSlot(19)->size, 10);
  EXPECT_EQ(CatalogueName(20), u"Percussion");
  EXPECT_EQ(CatalogueSlot(20)->size, 13);
  EXPECT_EQ(CatalogueSlot(12)->colour, MakeRGBColor(255, 64, 64));  // Sax
  // The unset number has a name of its own although it is not one of the numbered slots.
  EXPECT_EQ(CatalogueName(kNoInstrument), u"Unset");
  EXPECT_FALSE(IsCatalogueSlotInUse(30));
  EXPECT_EQ(CatalogueName(30), u"");
  // 600 lies past the last slot and still answers an empty name, like the free slot 30.
  EXPECT_EQ(CatalogueName(600), u"");
  EXPECT_EQ(NamedSlots(), kBuiltInInstrumentModels);
  EXPECT_EQ(DefaultInstrumentColour(kNoInstrument), MakeRGBColor(96, 96, 96));
  // The first number after the built-in types gets a darker grey than the unset instrument.
  EXPECT_EQ(DefaultInstrumentColour(30), MakeRGBColor(64, 64, 64));
}

// One stored file and what the catalogue must hold after reading it. Slot 2 is the probe, because
// every case stores it.
struct FileCase {
  const char* name;
  uint16_t version;
  uint16_t storedCount;
  int32_t slotsWritten;
  int32_t namedSlots;
  int32_t sizeOfSlot2;
  int32_t flagsOfSlot2;
};

TEST_F(InstrumentCatalogueTest, FilesOfEveryVersionFillTheSlotsTheyHold)
{
  // Versions 0 and 1 store no size or flags, so slot 2 falls back to size 6 and flags 0 instead of
  // the 9 and 5 in the test's data. Of 600 stored slots the catalogue keeps 512.
  const FileCase cases[] = {
      {"version 0", 0, 3, 3, 3, 6, 0},
      {"version 1", 1, 3, 3, 3, 6, 0},
      {"version 2", 2, 3, 3, 3, 9, 5},
      {"600 slots", 2, 600, 600, 512, 9, 5},
      {"a free slot between", 2, 5, 5, 4, 9, 5},
  };
  for (const FileCase& file : cases) {
    SCOPED_TRACE(file.name);
    std::vector<StoredSlot> slots;
    for (int32_t i = 0; i < file.slotsWritten; ++i) {
      // An empty name marks a free slot. Slot 4 behind it must keep its number, which gives four
      // named slots out of five stored.
      const bool free = std::string(file.name) == "a free slot between" && i == 3;
      // The remainder keeps blue within a byte, since the longest case counts up to 599.
      slots.push_back({free ? u"" : u"Slot " + Utf8ToU16(std::to_string(i)), MakeRGBColor(10, 20, i % 256), 5, 9});
    }
    StoreCatalogueFile(CatalogueBytes(file.version, file.storedCount, slots));
    // The catalogue carries over from one case to the next, so a read has to clear old slots too:
    // after the 600-slot file the last case expects four names.
    ReadInstrumentList();
    EXPECT_EQ(NamedSlots(), file.namedSlots);
    EXPECT_EQ(CatalogueName(2), u"Slot 2");
    EXPECT_EQ(CatalogueSlot(2)->colour, FileColour(10, 20, 2));
    EXPECT_EQ(CatalogueSlot(2)->size, file.sizeOfSlot2);
    EXPECT_EQ(CatalogueSlot(2)->flags, file.flagsOfSlot2);
    EXPECT_EQ(CatalogueName(4), file.slotsWritten > 4 ? u"Slot 4" : u"");
    EXPECT_EQ(CatalogueName(511), file.storedCount >= 512 ? u"Slot 511" : u"");
  }
}

TEST_F(InstrumentCatalogueTest, FindOrAddComparesExactlyAndWritesTheNewSlot)
{
  // An existing name answers its slot, and the colour and size passed with it are not used.
  EXPECT_EQ(FindOrAddCatalogueInstrument(u"Piano", RGBColor{}, 0, 0), 3);
  EXPECT_FALSE(std::filesystem::exists(CatalogueFile()));  // nothing new: nothing written

  // Differs from "Piano" in case alone, which makes it a new name for the first free slot.
  EXPECT_EQ(FindOrAddCatalogueInstrument(u"piano", MakeRGBColor(1, 2, 3), 0, 1), 30);
  // A size of 0 is replaced by 6, while the 17 given for the next instrument is kept.
  EXPECT_EQ(CatalogueSlot(30)->size, 6);
  EXPECT_EQ(FindOrAddCatalogueInstrument(u"Theremin", MakeRGBColor(4, 5, 6), 17, 0), 31);
  EXPECT_EQ(CatalogueSlot(31)->size, 17);
  // An empty name gets the same answer as a full catalogue.
  EXPECT_EQ(FindOrAddCatalogueInstrument(u"", RGBColor{}, 0, 0), kCatalogueFull);

  ReadInstrumentList();  // what the file holds now
  EXPECT_EQ(CatalogueName(30), u"piano");
  EXPECT_EQ(CatalogueSlot(30)->colour, FileColour(1, 2, 3));
  EXPECT_EQ(CatalogueSlot(30)->flags, 1);
  EXPECT_EQ(CatalogueName(31), u"Theremin");

  // Fills the remaining slots directly in memory. The array of two starts zeroed, so setting the
  // first character leaves a terminated name.
  for (uint32_t i = 32; i < kCatalogueSlots; ++i) {
    CatalogueSlot(i)->name = std::make_unique<Text16[]>(2);
    CatalogueSlot(i)->name[0] = u'x';
  }
  EXPECT_EQ(FindOrAddCatalogueInstrument(u"One too many", RGBColor{}, 0, 0), kCatalogueFull);
  // The search for an existing name comes before the need for a free slot, so it still succeeds in
  // a full catalogue.
  EXPECT_EQ(FindOrAddCatalogueInstrument(u"Theremin", RGBColor{}, 0, 0), 31);
}

TEST_F(InstrumentCatalogueTest, ALongNameIsCutAndLeavesTheLaterSlotsInPlace)
{
  const std::u16string longName(200, u'x');
  ASSERT_EQ(FindOrAddCatalogueInstrument(longName.c_str(), MakeRGBColor(7, 7, 7), 8, 1), 30);
  ASSERT_EQ(FindOrAddCatalogueInstrument(u"After", MakeRGBColor(9, 9, 9), 11, 0), 31);
  // The lookup has to cut the name as the stored one was cut; otherwise the same long name would
  // take a second slot.
  EXPECT_EQ(FindOrAddCatalogueInstrument(longName.c_str(), RGBColor{}, 0, 0), 30);

  WriteInstrumentList(true);
  ReadInstrumentList();
  EXPECT_EQ(CatalogueName(30), longName.substr(0, kCatalogueNameCapacity - 1));
  EXPECT_EQ(CatalogueSlot(30)->size, 8);
  // An overlong stored name would make the reader lose its place, and this slot's name, colour and
  // size would come out wrong.
  EXPECT_EQ(CatalogueName(31), u"After");
  EXPECT_EQ(CatalogueSlot(31)->colour, FileColour(9, 9, 9));
  EXPECT_EQ(CatalogueSlot(31)->size, 11);
  EXPECT_EQ(NamedSlots(), kBuiltInInstrumentModels + 2);

  // A pair that would straddle the cut goes whole, and the same name finds
  // its slot again.
  const std::u16string straddling = std::u16string(126, u'y') + u"\U0001F3B5" + u"zz";
  ASSERT_EQ(FindOrAddCatalogueInstrument(straddling.c_str(), RGBColor{}, 0, 0), 32);
  EXPECT_EQ(CatalogueName(32), straddling.substr(0, 126));
  EXPECT_EQ(FindOrAddCatalogueInstrument(straddling.c_str(), RGBColor{}, 0, 0), 32);
}

TEST_F(InstrumentCatalogueTest, AFileThisVersionCannotReadIsNeverWrittenOver)
{
  // Version 3 is written in the version 2 layout, so it is the version number that makes the file
  // unreadable here.
  std::vector<Bytes> files = {CatalogueBytes(3, 1, {{u"Future", MakeRGBColor(1, 1, 1), 0, 6}})};
  for (const Bytes& stored : files) {
    StoreCatalogueFile(stored);
    ReadInstrumentList();
    // The built-in types stand in for the file that was refused.
    EXPECT_EQ(CatalogueName(4), u"Guitar");
    EXPECT_EQ(NamedSlots(), kBuiltInInstrumentModels);
    EXPECT_EQ(FindOrAddCatalogueInstrument(u"Kazoo", RGBColor{}, 0, 0), 30);  // in memory only
    WriteInstrumentList(true);
    // Both the addition and the explicit write must leave the stored bytes as they were.
    EXPECT_EQ(StoredCatalogueFile(), stored);
  }
  if (geteuid() != 0) {  // root reads any file
    // A file that exists but cannot be opened must be treated like an unknown version, not like a
    // missing file that may be created.
    std::filesystem::permissions(CatalogueFile(), std::filesystem::perms::none);
    ReadInstrumentList();
    EXPECT_EQ(CatalogueName(3), u"Piano");
    FindOrAddCatalogueInstrument(u"Kazoo", RGBColor{}, 0, 0);
    WriteInstrumentList(true);
    // Reading is allowed again so that the comparison can open the file.
    std::filesystem::permissions(CatalogueFile(), std::filesystem::perms::owner_read);
    EXPECT_EQ(StoredCatalogueFile(), files[0]);
  }
}

TEST_F(InstrumentCatalogueTest, AFailedWriteLeavesThePreviousFileReadable)
{
  // Adding the instrument writes the file, which gives the test a previous version to preserve.
  ASSERT_EQ(FindOrAddCatalogueInstrument(u"Kazoo", MakeRGBColor(1, 2, 3), 0, 0), 30);
  const Bytes before = StoredCatalogueFile();
  ASSERT_FALSE(before.empty());
  {
    // Half the present size makes the next write fail partway. The inner scope lifts the limit
    // before the later write.
    const FileSizeLimit full(before.size() / 2);
    // The slot is taken in memory even though storing it fails.
    EXPECT_EQ(FindOrAddCatalogueInstrument(u"Zither", RGBColor{}, 0, 0), 31);
  }
  // Byte equality means that a failed write may not have begun by emptying the old file.
  EXPECT_EQ(StoredCatalogueFile(), before);
  WriteInstrumentList(false);  // still differs from the file: written now
  ReadInstrumentList();
  EXPECT_EQ(CatalogueName(30), u"Kazoo");
  EXPECT_EQ(CatalogueName(31), u"Zither");
}

TEST_F(InstrumentCatalogueTest, AnUnchangedCatalogueLeavesAnotherProgramsAdditionsInTheFile)
{
  // Read at start without a file; meanwhile another program adds "Kazoo".
  std::vector<StoredSlot> slots;
  for (int32_t i = 0; i < kBuiltInInstrumentModels; ++i) {
    // Repeats the catalogue in memory, so the stored file differs from it by the one added slot.
    slots.push_back({CatalogueName(static_cast<uint32_t>(i)), DefaultInstrumentColour(static_cast<uint32_t>(i)), 0,
                     DefaultInstrumentSize(static_cast<uint16_t>(i))});
  }
  slots.push_back({u"Kazoo", MakeRGBColor(1, 2, 3), 0, 6});
  const Bytes theirs = CatalogueBytes(2, static_cast<uint16_t>(slots.size()), slots);
  StoreCatalogueFile(theirs);
  // Nothing changed in memory since the read. Writing anyway would drop the other program's
  // instrument.
  WriteInstrumentList(true);
  EXPECT_EQ(StoredCatalogueFile(), theirs);
}

TEST_F(InstrumentCatalogueTest, NamesAndColoursOfATracksInstruments)
{
  AppendTracks(1);
  trackStore().current = 0;
  ASSERT_EQ(FindOrAddCatalogueInstrument(u"Kazoo", MakeRGBColor(1, 2, 3), 0, 0), 30);
  TrackRecord& track = trackStore().records[0];
  // These colours differ from the catalogue's, so the checks below show which of the two a
  // function answers.
  track.instruments[0] = {3, 0, 0, MakeRGBColor(9, 9, 9), 6, 0};
  track.instruments[1] = {30, 0, 0, MakeRGBColor(8, 8, 8), 6, 0};
  track.instruments[2] = {31, 0, 0, MakeRGBColor(7, 7, 7), 6, 0};  // a free slot
  track.instrumentCount = 3;

  Text16 name[kCatalogueNameCapacity];
  // Track -1 stands for the current track, which is track 0.
  GetTrackInstrumentName(1, -1, name, kCatalogueNameCapacity);
  EXPECT_EQ(std::u16string(name), u"Kazoo");
  // In turn: a listed but free slot, an entry past the count, a negative entry and a track that
  // does not exist. The buffer still holds "Kazoo" at first, so leaving it untouched would fail.
  for (const auto& [k, t] : std::vector<std::pair<int32_t, int32_t>>{{2, 0}, {3, 0}, {-1, 0}, {0, 1}}) {
    GetTrackInstrumentName(k, t, name, kCatalogueNameCapacity);
    EXPECT_EQ(std::u16string(name), u"") << k << " " << t;
  }
  // Takes a position in the track's list: entry 0 is instrument 3, and the answer is the
  // catalogue's colour, not the entry's own.
  EXPECT_EQ(InstrumentCatalogueColour(0, 0), MakeRGBColor(255, 128, 255));
  EXPECT_EQ(InstrumentCatalogueColour(2, 0), RGBColor{});
  EXPECT_EQ(TrackInstrumentColour(30), MakeRGBColor(8, 8, 8));  // the track's own
  EXPECT_EQ(TrackInstrumentColour(kNoInstrument), MakeRGBColor(96, 96, 96));  // the catalogue's
  // Slot 32 is neither listed by the track nor in use in the catalogue.
  EXPECT_EQ(TrackInstrumentColour(32), RGBColor{});
}

TEST_F(InstrumentCatalogueTest, LevelFactors)
{
  EXPECT_EQ(LevelToGain(0), 1.0f);
  // A decibel is 128 units and a step is 32. -7679 rounds to step -240, which is -60 dB, yet it is
  // not silent: silence starts at -7680 itself.
  EXPECT_FLOAT_EQ(LevelToGain(-7679), 0.001f);  // -60 dB
  EXPECT_EQ(LevelToGain(-7680), 0.0f);
  EXPECT_EQ(LevelToGain(-32768), 0.0f);
  EXPECT_FLOAT_EQ(LevelToGain(12800), 100000.0f);
  // Levels above 100 dB are held at 100 dB, the gain of 100000.
  EXPECT_EQ(LevelToGain(32767), LevelToGain(12800));
  EXPECT_NEAR(LevelToGain(768), 1.9953, 0.0001);  // +6 dB
  // Levels below 0 dB round to the nearest step as those above do.
  EXPECT_NEAR(LevelToGain(-32), 0.9716, 0.0001);   // -0.25 dB
  EXPECT_NEAR(LevelToGain(-768), 0.5012, 0.0001);  // -6 dB
  // Unrounded, -1 would give about 0.9991 and miss the tolerance.
  EXPECT_NEAR(LevelToGain(-1), 1.0, 0.0001);       // nearer 0 dB than -0.25 dB
  EXPECT_EQ(LevelToLoudness(0), 1.0f);
  // Loudness doubles with every 10 dB: 1280 / 128 = 10.
  EXPECT_FLOAT_EQ(LevelToLoudness(1280), 2.0f);
  EXPECT_FLOAT_EQ(LevelToLoudness(-1280), 0.5f);
}

TEST_F(InstrumentCatalogueTest, RandomColoursAreNeverTooDark)
{
  // A fixed seed makes the draws repeat from run to run.
  std::srand(7);
  int32_t darkestSum = 3 * 255;
  for (int32_t i = 0; i < 20000; ++i) {
    const RGBColor colour = RandomInstrumentColour();
    const int32_t sum = ColorRed8(colour) + ColorGreen8(colour) + ColorBlue8(colour);
    darkestSum = std::min(darkestSum, sum);
  }
  EXPECT_GE(darkestSum, 128);
  // Shows that the lower bound is really approached, so a generator giving bright colours alone
  // would fail.
  EXPECT_LT(darkestSum, 160);  // the draws do come close
}

}  // namespace
