// Rip files: byte-identical save and reopen of a Rip with RipCuts, the
// modes of the reader, the backup offer, saves that fail part-way, and
// damaged files (every truncation, random byte flips, bad counts), which
// must be refused and leave the track store as it was.
#include <signal.h>
#include <sys/resource.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "../support/allocation_hook.h"
#include "document/document_state.h"
#include "document/harmonic_record.h"
#include "document/note_groups.h"
#include "document/notes_hooks.h"
#include "document/rip_file.h"
#include "document/rip_format.h"
#include "document/rip_list.h"
#include "document/undo_ring.h"
#include "../support/document_fixture.h"
#include "rip_test_support.h"

namespace {

// An instrument catalogue of names for the notes hooks.
std::vector<std::u16string>& Catalogue()
{
  // Lives in a function because the hooks below capture nothing. It survives from test to test, so
  // InstallCatalogue fills it anew each time.
  static std::vector<std::u16string> names;
  return names;
}

void InstallCatalogue()
{
  Catalogue() = {u"Piano", u"Guitar", u"Bass", u"Voice"};
  document::NotesHooks& hooks = document::notesHooks();
  // Matches by name alone and ignores the colour and the numbers. An unknown name is appended, so
  // opening a file can make the catalogue longer.
  hooks.FindOrAddCatalogueInstrument = [](const Text16* name, RGBColor, int32_t, int32_t) -> uint16_t {
    auto& names = Catalogue();
    const auto found = std::find(names.begin(), names.end(), std::u16string(Text16View(name)));
    if (found != names.end()) return static_cast<uint16_t>(found - names.begin());
    names.emplace_back(Text16View(name));
    return static_cast<uint16_t>(names.size() - 1);
  };
  // The catalogue has no gaps, so every index below its size is in use.
  hooks.IsCatalogueSlotInUse = [](int32_t index) { return index < static_cast<int32_t>(Catalogue().size()); };
  hooks.GetTrackInstrumentName = [](int32_t k, int32_t track, Text16* name, size_t capacity) {
    const TrackRecord* record = TrackAt(track);
    // A missing track or an instrument number past the count becomes 0xffff, which lies beyond the
    // catalogue and so yields an empty name. An index such as 40, used by a test below, ends the
    // same way.
    const uint16_t index = record != nullptr && k < record->instrumentCount ? record->instruments[k].instrument : 0xffff;
    Text16CopyView(name, capacity, index < Catalogue().size() ? Catalogue()[index] : u"");
  };
}

std::unique_ptr<HarmonicRecord> MakeRecord(int32_t first, int32_t frames, int32_t harmonics, uint16_t instrument)
{
  auto record = std::make_unique<HarmonicRecord>();
  record->firstFrame = first;
  record->endFrame = first + frames;
  uint8_t layers[kMaxHarmonics] = {};
  // The first harmonics get two layers each and the rest stay at zero. The number of harmonics
  // must not exceed kMaxHarmonics, the size of this array.
  std::fill_n(layers, harmonics, uint8_t{2});
  // The arrays filled below exist only after this call. EXPECT is used because ASSERT cannot
  // return from a function that has a result.
  EXPECT_TRUE(AllocateNoteArrays(*record, frames, harmonics, layers));
  record->harmonicCount = static_cast<uint8_t>(harmonics);
  for (int32_t i = 0; i < frames; ++i) {
    record->fundamental[i] = 220.0f + i;
    record->referenceFundamental[i] = 220.0f;
    // Gives the pan values one change part-way. With 3 frames, 3 / 2 = 1, so frame 0 holds 100 and
    // frames 1 and 2 hold -200.
    record->pan[i] = static_cast<int16_t>(i < frames / 2 ? 100 : -200);
  }
  // The blocks get values that differ from one element to the next, so a shifted or dropped
  // element shows in the byte comparison. The casts wrap on purpose in long blocks: 1772 x 37 =
  // 65564 is stored as 28.
  for (size_t i = 0; i < record->amplitudeBlock.size(); ++i) record->amplitudeBlock[i] = static_cast<uint16_t>(i * 37);
  for (size_t i = 0; i < record->phaseBlock.size(); ++i) record->phaseBlock[i] = static_cast<uint32_t>(i * 1234567);
  for (size_t i = 0; i < record->frequencyBlock.size(); ++i) record->frequencyBlock[i] = 220.0f * (1 + i % 3);
  for (int32_t h = 0; h < harmonics; ++h) record->harmonics[h]->multiple = static_cast<uint8_t>(h + 1);
  record->candidates[0].instrument = instrument;
  record->noteId = TakeNoteId();
  return record;
}

void AddNote(int32_t track, float start, int32_t frames, int32_t harmonics, uint16_t instrument)
{
  // ASSERT leaves this helper, not the calling test, so a failure here is reported while the
  // caller carries on.
  ASSERT_TRUE(WVAddNote(static_cast<uint32_t>(track), 0));
  NoteArray& array = trackStore().records[track].noteArrays[0];
  // WVAddNote puts the new note at the end, which makes it count - 1.
  NoteRecord& note = array.notes[array.count - 1];
  note.start = note.firstStart = note.unstretchedStart = start;
  note.end = note.firstEnd = note.unstretchedEnd = start + 0.5f;
  note.frequency = 220.0f;
  note.pitch = 57.0f;
  note.analysisCount = 1;
  // The factor 64 matches the 1/64 second per frame of FillTrack: a note at 0.25 s starts at frame
  // 16. The cast cuts off fractions, so 0.1 s gives frame 6.
  note.analysis = MakeRecord(static_cast<int32_t>(start * 64), frames, harmonics, instrument);
}

void AddInstrument(TrackRecord& track, uint16_t index)
{
  // Writes at the old count and then raises it, with no check of the capacity. The mark -256 and
  // the green value 0x3400 are looked for again after reopening.
  track.instruments[track.instrumentCount++] = {index, -256, 0x2, RGBColor{0x1200, 0x3400, 0x5600}, 7, 1};
}

// A track with notes, bars, a marker, reference paths, instruments and a
// group of its first two notes.
void FillTrack(int32_t t, const char16_t* name, int32_t notes, int32_t bars)
{
  TrackRecord& track = trackStore().records[t];
  Text16CopyView(track.name, kTrackNameCapacity, name);
  // A power of two is exact in binary, so no rounding gets in the way of comparisons. The 640
  // frames below then make 10 seconds.
  track.secondsPerFrame = 1.0 / 64;
  track.frameLength = 1024;
  track.frameLengthCopy = 1024;
  track.frameCount = 640;
  track.waveFormat = {1, 2, 44100, 176400, 4, 16, 0, 0};
  track.timeSignatureNumerator = 3;
  track.timeSignatureDenominator = 4;
  track.key = -2;
  // Neighbouring notes get different sizes: notes 0 to 4 have 3, 4, 5, 6 and 3 frames, 1, 2, 3, 1
  // and 2 harmonics, and instruments 0 and 1 in turn.
  for (int32_t i = 0; i < notes; ++i) AddNote(t, 0.25f * i, 3 + i % 4, 1 + i % 3, static_cast<uint16_t>(i % 2));
  track.barCount = bars;
  for (int32_t i = 0; i < bars; ++i) {
    // The first bar ends at 1.25 and the fourth at 5.0. A test below finds the grid in the file by
    // the bytes of 1.25, so that value must stay in step with it.
    track.barEnds[i] = 1.25f * (i + 1);
    track.barValues[i] = 0.5 * i;
  }
  track.gridOrigin = 0.125f;
  track.markerCount = 1;
  track.loopMarkers[0] = {5, 2.5f, 3, 1};
  Text16CopyView(track.loopReferencePaths[0].get(), kLoopReferencePathCapacity, u"/rips/A.rip");
  AddInstrument(track, 0);
  AddInstrument(track, 1);
  // The group holds the note indices 0 and 1 and therefore needs two notes. The link runs both
  // ways, so the group's id has to be written into the notes as well.
  if (notes >= 2) {
    auto group = std::make_unique<NoteGroupRecord>();
    group->id = 7;
    group->items = {0, 1};
    track.noteGroups = std::move(group);
    track.noteArrays[0].notes[0].groupId = 7;
    track.noteArrays[0].notes[1].groupId = 7;
  }
}

class RipFileTest : public DocumentTest {
 protected:
  void SetUp() override
  {
    DocumentTest::SetUp();
    InstallCatalogue();
    // The document values and the Rip list are shared too, and are not part of what the test
    // builds, so they start empty here and are emptied again in TearDown.
    documentState() = DocumentState{};
    ripList().entries.clear();
    ripList().current = -1;
  }

  void TearDown() override
  {
    ripList().entries.clear();
    ripList().current = -1;
    documentState() = DocumentState{};
    DocumentTest::TearDown();
  }

  // Returns the characters by value. Callers keep the vector in a variable for as long as they use
  // its data pointer.
  std::vector<Text16> PathOf(const std::string& name) const { return Text16Path(SharedFile(name)); }

  // A Rip in track 0 with two RipCuts in tracks 1 and 2.
  void MakeRipWithCuts()
  {
    // The tracks are appended at the end but filled by number from 0. In a store that already
    // holds one track this leaves four, the last of them blank, which the test of refused targets
    // makes use of.
    AppendTracks(3);
    FillTrack(0, u"Song", 5, 4);
    FillTrack(1, u"Verse", 2, 2);
    FillTrack(2, u"Chorus", 0, 1);
    trackStore().records[1].ripTrack = 0;
    trackStore().records[2].ripTrack = 0;
    trackStore().current = 0;
    DocumentFileValues& values = documentState().fileValues;
    values.tempo = 96;
    values.waveReaderState[3] = 12345;
    values.buildValue = 0.75f;
    values.waveFormat = {1, 1, 48000, 96000, 2, 16, 0, 0};
  }

  // A small Rip of one track, for the damage tests.
  Bytes SmallRipBytes(const std::string& name)
  {
    // The track is built at the end of the store, saved and removed again, so callers get the
    // bytes and a store as it was before.
    const int32_t t = trackStore().count;
    AppendTracks(1);
    FillTrack(t, u"Small", 2, 2);
    const auto path = PathOf(name);
    EXPECT_TRUE(SaveRipFile(path.data(), true, false, false, t, false));
    WVRemoveTrack(static_cast<uint32_t>(t), 1);
    return ReadFileBytes(SharedFile(name));
  }

  int32_t Open(const std::string& name)
  {
    // Gives the first track that was opened, or -1 when the file is refused. The temporary path
    // lives until the call has returned.
    return OpenRipFile(PathOf(name).data(), false, true, false, false, -1, -1, true);
  }

  bool MessageShown(const std::u16string& start) const
  {
    const auto messages = Messages();
    // Compares the beginning alone, so a message may go on with further text, and looks through
    // all messages shown so far and not just the newest.
    return std::any_of(messages.begin(), messages.end(),
                       [&](const std::u16string& m) { return m.compare(0, start.size(), start) == 0; });
  }
};

TEST_F(RipFileTest, SavedOpenedAndSavedAgainGivesIdenticalBytes)
{
  MakeRipWithCuts();
  const auto first = PathOf("first.rip");
  ASSERT_TRUE(SaveRipFile(first.data(), false, false, false, 0, false));
  const Bytes saved = ReadFileBytes(SharedFile("first.rip"));
  // The length of 11 is given because the name ends in a zero byte that belongs to the file;
  // without it the string would stop before that byte.
  ASSERT_EQ(std::string(saved.begin(), saved.begin() + 11), std::string("KWSProject\0", 11));
  EXPECT_EQ(saved[21], kRipFileVersion);
  EXPECT_EQ(saved[22], 3);  // the Rip and its two RipCuts

  // Tracks and document values are both wiped, so the second save can contain nothing but what
  // reading brought back.
  WVRemoveAllTracks(1, 0);
  documentState() = DocumentState{};
  ASSERT_EQ(OpenRipFile(first.data(), false, true, false, true, -1, -1, true), 0);
  ASSERT_EQ(trackStore().count, 3);
  const TrackRecord& rip = trackStore().records[0];
  EXPECT_EQ(Text16ToUtf8(rip.name), "Song");
  EXPECT_EQ(rip.noteArrays[0].count, 5);
  EXPECT_EQ(rip.barCount, 4);
  EXPECT_EQ(rip.barEnds[3], 5.0f);
  EXPECT_EQ(rip.markerCount, 1);
  EXPECT_EQ(rip.instrumentCount, 2);
  ASSERT_NE(rip.noteGroups, nullptr);
  EXPECT_EQ(rip.noteGroups->items, (std::vector<uint32_t>{0, 1}));
  EXPECT_EQ(trackStore().records[2].ripTrack, 0);
  EXPECT_EQ(documentState().fileValues.tempo, 96);
  EXPECT_EQ(documentState().fileValues.waveReaderState[3], 12345);

  const auto second = PathOf("second.rip");
  ASSERT_TRUE(SaveRipFile(second.data(), false, false, false, 0, false));
  // Compares every byte and so also covers the fields that are not checked one by one above.
  EXPECT_EQ(ReadFileBytes(SharedFile("second.rip")), saved);
  EXPECT_TRUE(Messages().empty());
}

TEST_F(RipFileTest, InstrumentsFollowTheCatalogueAndEmptyNamesAreDropped)
{
  MakeRipWithCuts();
  TrackRecord& rip = trackStore().records[0];
  rip.instruments[0].instrument = 3;  // "Voice"
  // Copied before slot 1 is overwritten. The file then lists Voice, an instrument without a name,
  // and Guitar.
  rip.instruments[2] = rip.instruments[1];
  rip.instruments[1].instrument = 40;  // no name: dropped on reading
  rip.instrumentCount = 3;
  const auto path = PathOf("instruments.rip");
  ASSERT_TRUE(SaveRipFile(path.data(), true, false, false, 0, false));
  WVRemoveAllTracks(1, 0);
  // The catalogue now lists "Voice" at 0: notes naming 3 follow it.
  Catalogue() = {u"Voice", u"Guitar"};
  ASSERT_EQ(OpenRipFile(path.data(), false, true, false, true, -1, -1, true), 0);
  const TrackRecord& back = trackStore().records[0];
  // The nameless one is gone and the others have closed up: Voice is found at 0 and Guitar at 1 in
  // the new catalogue. The mark and the colour must travel with their instrument.
  ASSERT_EQ(back.instrumentCount, 2);
  EXPECT_EQ(back.instruments[0].instrument, 0);
  EXPECT_EQ(back.instruments[1].instrument, 1);
  EXPECT_EQ(back.instruments[0].mark, -256);
  EXPECT_EQ(back.instruments[0].colour.green, 0x3400);
}

TEST_F(RipFileTest, RipListItemsTakeTheDirectoryAndInfoModeReadsItBack)
{
  MakeRipWithCuts();
  // Entry 0 describes the Rip being saved and entry 1 receives what is read back. Both are sized
  // at once because the references taken below would dangle if the vector grew later.
  ripList().entries.resize(2);
  RipListEntry& held = ripList().entries[0];
  held.track = 0;
  held.ripCuts.resize(2);
  held.ripCuts[0].track = 1;
  held.ripCuts[0].tagMask = 0x5;
  held.ripCuts[1].track = 2;
  held.ripCuts[1].tagMask = 0x9;
  const auto path = PathOf("listed.rip");
  ASSERT_TRUE(SaveRipFile(path.data(), false, false, false, 0, false));
  EXPECT_FLOAT_EQ(held.length, 10.0f);  // 640 frames of 1/64 s

  RipListEntry& refreshed = ripList().entries[1];
  // Room for one RipCut although the file holds two, so the reading is checked against the first,
  // with its name and tag mask.
  refreshed.ripCuts.resize(1);
  const std::string before = StoreFingerprint();
  // Passing false for the third argument reads the details into entry 1 and opens no track, which
  // the equal fingerprints confirm.
  EXPECT_EQ(OpenRipFile(path.data(), false, false, false, false, 1, -1, false), 0);
  EXPECT_EQ(StoreFingerprint(), before);
  EXPECT_FLOAT_EQ(refreshed.length, 10.0f);
  EXPECT_EQ(Text16ToUtf8(refreshed.name), "Song");
  EXPECT_EQ(Text16ToUtf8(refreshed.ripCuts[0].name), "Verse");
  EXPECT_EQ(refreshed.ripCuts[0].tagMask, 0x5u);
}

// After a Rip is opened the next scale choice is a step of its own, not a
// replacement of one made before.
TEST_F(RipFileTest, OpeningARipClearsTheCurrentRipsScaleChangeFlag)
{
  MakeRipWithCuts();
  ripList().entries.resize(1);
  ripList().entries[0].track = 0;
  ripList().current = 0;
  const auto path = PathOf("scaled.rip");
  ASSERT_TRUE(SaveRipFile(path.data(), false, false, false, 0, false));
  // The flag is raised on the document that is already there. The tracks are not removed before
  // opening, so the file lands beside them.
  TrackScaleChangeFlag(-1) = 1;

  ASSERT_GE(OpenRipFile(path.data(), false, true, false, true, -1, -1, true), 0);
  // The index -1 goes by what is current, so track 0 is made current again before the flag is
  // read; otherwise the answer could belong to the newly opened Rip.
  trackStore().current = 0;
  EXPECT_EQ(TrackScaleChangeFlag(-1), 0);
}

TEST_F(RipFileTest, InfoModeNeverAsksAndKeepsTheBackup)
{
  MakeRipWithCuts();
  const auto path = PathOf("kept.rip");
  ASSERT_TRUE(SaveRipFile(path.data(), true, false, false, 0, false));
  // The text is no Rip file, so the opening below succeeds only if the main file is the one that
  // is read.
  WriteSharedFile("kept.rip.rip_backup", "backup");
  ripList().entries.resize(1);
  EXPECT_EQ(OpenRipFile(path.data(), false, false, false, false, 0, -1, false), 0);
  EXPECT_TRUE(alerts_.Requests().empty());
  EXPECT_EQ(ReadSharedFile("kept.rip.rip_backup"), "backup");
}

TEST_F(RipFileTest, TheBackupOfferReplacesTheFileOnYesAndIsDeletedAfterANo)
{
  MakeRipWithCuts();
  const auto path = PathOf("main.rip");
  const auto backup = PathOf("main.rip.rip_backup");
  ASSERT_TRUE(SaveRipFile(path.data(), true, false, false, 2, false));    // the main file: "Chorus"
  ASSERT_TRUE(SaveRipFile(backup.data(), true, false, false, 1, false));  // the backup: "Verse"
  WVRemoveAllTracks(1, 0);

  // Answers are button numbers, 0 for Yes and 1 for No. They are scripted before each opening that
  // is going to ask.
  alerts_.ScriptAnswer(0);  // "Yes"
  ASSERT_EQ(OpenRipFile(path.data(), false, true, false, true, -1, -1, false), 0);
  EXPECT_EQ(Text16ToUtf8(trackStore().records[0].name), "Verse");
  // After a Yes the backup has taken the place of the main file, so its own name must be gone.
  EXPECT_FALSE(ReadSharedFile("main.rip.rip_backup").has_value());

  WVRemoveAllTracks(1, 0);
  WriteSharedFile("main.rip.rip_backup", "left by a save that did not finish");
  alerts_.ScriptAnswer(1);  // "No"
  ASSERT_EQ(OpenRipFile(path.data(), false, true, false, true, -1, -1, false), 0);
  // Still "Verse", because the first half replaced the main file. The unreadable backup was not
  // used, and was deleted after the No.
  EXPECT_EQ(Text16ToUtf8(trackStore().records[0].name), "Verse");
  EXPECT_FALSE(ReadSharedFile("main.rip.rip_backup").has_value());
  EXPECT_EQ(alerts_.Requests().size(), 2u);
}

TEST_F(RipFileTest, SnapshotsAreSlotOnlyAndRestoreIntoTheCurrentTrack)
{
  MakeRipWithCuts();
  trackStore().current = 1;
  // Remembered now because the snapshot brings back just this id and not the analysis itself.
  const uint32_t firstId = trackStore().records[1].noteArrays[0].notes[0].analysis->noteId;
  const auto path = PathOf("Undo0000");
  ASSERT_TRUE(SaveRipFile(path.data(), true, true, true, -1, false));
  const Bytes snapshot = ReadFileBytes(SharedFile("Undo0000"));
  EXPECT_EQ(std::string(snapshot.begin(), snapshot.begin() + 7), std::string("Backup\0", 7));
  // The track count sits at 22 in a Rip file. Here the opening name is 7 bytes and not 11, and 13
  // stamp bytes are added: 22 - 4 + 13 = 31.
  EXPECT_EQ(snapshot[31], 1);  // one track after the 13 stamp bytes

  // Takes the notes away, so the two found afterwards must come from the snapshot.
  WVSetNumNotes(1, 0, 0);
  // Answers with the current track 1 and leaves the count at 3: the contents are put into the
  // existing slot and no track is added.
  ASSERT_EQ(OpenRipFile(path.data(), true, true, true, false, -1, -1, false), 1);
  EXPECT_EQ(trackStore().count, 3);
  const NoteArray& notes = trackStore().records[1].noteArrays[0];
  ASSERT_EQ(notes.count, 2);
  EXPECT_EQ(notes.notes[0].analysis, nullptr);
  EXPECT_EQ(notes.notes[0].analysisLinkId, firstId);
  EXPECT_EQ(trackStore().records[1].ripTrack, 0);
  EXPECT_TRUE(alerts_.Requests().empty());
}

TEST_F(RipFileTest, VersionsMagicAndTargetsThatAreRefused)
{
  const Bytes good = SmallRipBytes("small.rip");
  struct Case {
    const char* name;
    std::function<void(Bytes&)> patch;
    std::u16string message;
  };
  const std::vector<Case> cases = {
      {"version 39", [](Bytes& b) { b[21] = 39; }, u"This Rip file cannot be opened."},
      {"version 76", [](Bytes& b) { b[21] = 76; }, u"This Rip is too new"},
      {"wrong magic", [](Bytes& b) { b[0] = 'k'; }, u"This Rip file cannot be opened."},
  };
  // One track is present, so that the fingerprint has something to lose if a refused file touches
  // the store.
  AppendTracks(1);
  const std::string before = StoreFingerprint();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes bytes = good;
    c.patch(bytes);
    WriteFileBytes(SharedFile("patched.rip"), bytes);
    EXPECT_EQ(Open("patched.rip"), -1);
    EXPECT_TRUE(MessageShown(c.message));
    EXPECT_EQ(StoreFingerprint(), before);
  }
  const auto small = PathOf("small.rip");
  EXPECT_EQ(OpenRipFile(small.data(), true, true, false, false, -1, -1, false), -1);  // not a backup

  MakeRipWithCuts();
  const auto three = PathOf("three.rip");
  ASSERT_TRUE(SaveRipFile(three.data(), true, false, false, 1, false));
  ASSERT_TRUE(SaveRipFile(PathOf("whole.rip").data(), true, false, false, -1, false));
  const std::string withRip = StoreFingerprint();
  // Target 0 can take a single track, and the whole document holds several, so the opening is
  // refused with its own message and track 0 keeps its contents.
  EXPECT_EQ(OpenRipFile(PathOf("whole.rip").data(), false, true, false, false, -1, 0, false), -1);
  EXPECT_TRUE(MessageShown(u"This Rip file holds more than one track"));
  EXPECT_EQ(StoreFingerprint(), withRip);
  // One track into a target replaces the target's contents.
  EXPECT_EQ(OpenRipFile(three.data(), false, true, false, false, -1, 3, false), 3);
  EXPECT_EQ(Text16ToUtf8(trackStore().records[3].name), "Verse");
}

TEST_F(RipFileTest, EveryTruncationIsRefusedAndChangesNothing)
{
  const Bytes good = SmallRipBytes("small.rip");
  AppendTracks(1);
  FillTrack(0, u"Present", 1, 1);
  trackStore().current = 0;
  const std::string before = StoreFingerprint();
  // Tries every length from the empty file to one byte short of the whole. ASSERT stops at the
  // first bad length and prints it.
  for (size_t length = 0; length < good.size(); ++length) {
    WriteFileBytes(SharedFile("cut.rip"), Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(length)));
    ASSERT_EQ(Open("cut.rip"), -1) << length;
    ASSERT_EQ(StoreFingerprint(), before) << length;
  }
  // Also restoring a cut snapshot into the current track.
  const auto snapshot = PathOf("Undo0001");
  ASSERT_TRUE(SaveRipFile(snapshot.data(), true, true, true, -1, false));
  const Bytes slot = ReadFileBytes(SharedFile("Undo0001"));
  // Every third length is tried, and the shortened copy is written over the snapshot itself; the
  // full bytes stay in slot.
  for (size_t length = 0; length < slot.size(); length += 3) {
    WriteFileBytes(SharedFile("Undo0001"), Bytes(slot.begin(), slot.begin() + static_cast<std::ptrdiff_t>(length)));
    ASSERT_EQ(OpenRipFile(snapshot.data(), true, true, true, false, -1, -1, false), -1) << length;
    ASSERT_EQ(StoreFingerprint(), before) << length;
  }
  WriteFileBytes(SharedFile("cut.rip"), good);
  // The complete file opens as track 1, next to the one present, which shows that it was the
  // missing bytes that caused the refusals.
  EXPECT_EQ(Open("cut.rip"), 1);
}

TEST_F(RipFileTest, RandomByteFlipsNeverCrashAndFailuresChangeNothing)
{
  const Bytes good = SmallRipBytes("small.rip");
  AppendTracks(1);
  FillTrack(0, u"Present", 1, 1);
  const std::string before = StoreFingerprint();
  // The fixed seed gives the same trials on each run, so a trial number in a failure message can
  // be repeated.
  std::mt19937 random(1234);
  int32_t refused = 0;
  for (int trial = 0; trial < 2000; ++trial) {
    Bytes bytes = good;
    const int flips = 1 + static_cast<int>(random() % 4);
    // The mask runs from 1 to 255 and is never 0, so each flip really changes its byte. Two flips
    // may still hit the same byte.
    for (int f = 0; f < flips; ++f) bytes[random() % bytes.size()] ^= static_cast<uint8_t>(1 + random() % 255);
    WriteFileBytes(SharedFile("flipped.rip"), bytes);
    const int32_t first = Open("flipped.rip");
    // Damage that still makes a readable file is accepted. The tracks it brought are then removed
    // so that the next trial starts with one track again.
    if (first < 0) {
      ++refused;
      ASSERT_EQ(StoreFingerprint(), before) << trial;
      continue;
    }
    while (trackStore().count > 1) WVRemoveTrack(static_cast<uint32_t>(trackStore().count - 1), 1);
  }
  EXPECT_GT(refused, 0);
}

TEST_F(RipFileTest, CountsBeyondCapacityAndGroupCyclesAreRefused)
{
  const Bytes good = SmallRipBytes("small.rip");
  // Gives the size of the file when nothing is found, which is what the ASSERT_LT on the group
  // position catches.
  const auto find = [&](const Bytes& needle) {
    return static_cast<size_t>(std::search(good.begin(), good.end(), needle.begin(), needle.end()) - good.begin());
  };
  const auto int32Bytes = [](std::initializer_list<int32_t> values) {
    Bytes bytes;
    for (const int32_t v : values) {
      const Bytes b(reinterpret_cast<const uint8_t*>(&v), reinterpret_cast<const uint8_t*>(&v) + 4);
      bytes.insert(bytes.end(), b.begin(), b.end());
    }
    return bytes;
  };
  // Counted in steps of 4 bytes: the id 7, the item count 2, the items 0 and 1, then the parent.
  // That puts the second item at 12 and the parent at 16, the offsets patched below.
  const size_t group = find(int32Bytes({7, 2, 0, 1, 0, 0}));
  // The first bar ends at 1.25 and the number of bars is stored directly in front of it, hence the
  // 4 bytes back.
  const size_t bars = find(FloatBytes(1.25f)) - 4;
  ASSERT_LT(group, good.size());
  // Each damaged file differs from the good one in a single number, so a refusal can be traced to
  // it.
  const auto patched = [&](size_t at, int32_t value) {
    Bytes bytes = good;
    std::memcpy(bytes.data() + at, &value, 4);
    return bytes;
  };
  const std::vector<Bytes> damaged = {
      patched(group + 16, 7),        // the group is its own parent
      patched(group + 12, 2),        // a note item past the notes
      patched(bars, kMaxBars + 1),   // more bars than a grid holds
      patched(bars, -1),
      patched(26, 385),              // more tracks than the store holds
  };
  const std::string before = StoreFingerprint();
  for (size_t i = 0; i < damaged.size(); ++i) {
    WriteFileBytes(SharedFile("damaged.rip"), damaged[i]);
    EXPECT_EQ(Open("damaged.rip"), -1) << i;
    EXPECT_EQ(StoreFingerprint(), before) << i;
  }
}

TEST_F(RipFileTest, AFailedSaveKeepsThePreviousFileAndAnswersFalse)
{
  MakeRipWithCuts();
  const auto path = PathOf("kept.rip");
  ASSERT_TRUE(SaveRipFile(path.data(), false, false, false, 0, false));
  const Bytes previous = ReadFileBytes(SharedFile("kept.rip"));
  // Makes the document much larger than the file on disk, so that the next save runs into the
  // limit set below.
  for (int32_t i = 0; i < 40; ++i) AddNote(0, 0.1f * i, 30, 8, 0);

  // Writes past a small size limit fail as on a full disk.
  struct sigaction ignore {};
  struct sigaction old {};
  // Going past the limit sends SIGXFSZ, which ends the process by default. Ignored, it lets the
  // write fail with an error that the save can answer.
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGXFSZ, &ignore, &old);
  rlimit limit {};
  getrlimit(RLIMIT_FSIZE, &limit);
  // The 100 spare bytes let the save begin and fail part-way. Just the soft limit is lowered,
  // since an unprivileged process could not raise the hard one again.
  const rlimit small = {static_cast<rlim_t>(previous.size() + 100), limit.rlim_max};
  setrlimit(RLIMIT_FSIZE, &small);
  // The result is kept and checked later, because the limit applies to every file the process
  // writes and should be lifted before anything else runs.
  const bool saved = SaveRipFile(path.data(), false, false, false, 0, false);
  setrlimit(RLIMIT_FSIZE, &limit);
  sigaction(SIGXFSZ, &old, nullptr);

  EXPECT_FALSE(saved);
  EXPECT_EQ(ReadFileBytes(SharedFile("kept.rip")), previous);
  EXPECT_FALSE(ReadSharedFile("kept.rip.tmp").has_value());
  EXPECT_TRUE(MessageShown(u"The file could not be saved"));
}

TEST_F(RipFileTest, AnUndeletableTemporaryNameGetsAFreshTemporaryFile)
{
  MakeRipWithCuts();
  const auto path = PathOf("busy.rip");
  ASSERT_TRUE(SaveRipFile(path.data(), true, false, false, 0, false));
  // A directory with a file in it cannot be removed by a plain delete, so the usual temporary name
  // stays taken.
  std::filesystem::create_directory(SharedFile("busy.rip.tmp"));
  WriteSharedFile("busy.rip.tmp/inside", "x");
  // The Rip had five notes, so finding six after reopening proves that the second save reached the
  // file.
  AddNote(0, 3.0f, 4, 2, 0);
  ASSERT_TRUE(SaveRipFile(path.data(), true, false, false, 0, false));
  EXPECT_TRUE(std::filesystem::is_directory(SharedFile("busy.rip.tmp")));
  WVRemoveAllTracks(1, 0);
  ASSERT_EQ(OpenRipFile(path.data(), false, true, false, true, -1, -1, false), 0);
  EXPECT_EQ(trackStore().records[0].noteArrays[0].count, 6);
  for (const auto& entry : std::filesystem::directory_iterator(SharedFile("").parent_path())) {
    // The name busy.rip has no dot at its end and does not match. The directory made above may
    // match, at position 0; another match would be a temporary file left behind.
    EXPECT_EQ(entry.path().filename().string().find("busy.rip."), entry.path().filename() == "busy.rip.tmp" ? 0u : std::string::npos);
  }
}

TEST_F(RipFileTest, AnEmptyDocumentIsTheHeaderAndTheTrailer)
{
  const auto path = PathOf("empty.rip");
  ASSERT_TRUE(SaveRipFile(path.data(), true, false, false, -1, false));
  const Bytes bytes = ReadFileBytes(SharedFile("empty.rip"));
  // The 30 bytes are the header and the 144 the trailer, so any change to either has to be
  // reflected in this sum.
  EXPECT_EQ(bytes.size(), 30u + 144u);  // no directory, no sections, one spare int32
  EXPECT_EQ(bytes[22], 0);
}

TEST_F(RipFileTest, TheRippersDirectoryHoldsItsOwnKeys)
{
  AppendTracks(1);
  FillTrack(0, u"Ripped", 1, 1);
  trackStore().records[0].flags &= static_cast<uint8_t>(~0x80);
  const auto path = PathOf("ripped.rip");
  ASSERT_TRUE(SaveRipperRipFile(path.data(), 0));
  const Bytes bytes = ReadFileBytes(SharedFile("ripped.rip"));
  // After the 30 header bytes: the length, then the two keys.
  EXPECT_EQ(Bytes(bytes.begin() + 34, bytes.begin() + 42), (Bytes{0, 0, 0, 0, 0, 0, 1, 0}));
}

TEST_F(RipFileTest, OffTheMainTaskNothingIsAskedAndTheBackupStays)
{
  const Bytes good = SmallRipBytes("quiet.rip");
  WriteSharedFile("quiet.rip.rip_backup", "backup");
  // Starts at a value that is neither a track nor the -1 of a refusal, so it cannot be mistaken
  // for an answer.
  int32_t result = -2;
  // The join comes before the checks: it makes the result visible here and keeps the assertions on
  // the main thread.
  std::thread([&] { result = Open("quiet.rip"); }).join();
  EXPECT_EQ(result, 0);
  EXPECT_TRUE(alerts_.Requests().empty());
  EXPECT_EQ(ReadSharedFile("quiet.rip.rip_backup"), "backup");
}

TEST_F(RipFileTest, EmbeddedAudioBecomesWorkingFilesOnlyWhenTheOpenSucceeds)
{
  const Bytes good = SmallRipBytes("small.rip");
  // The track's wave format (44100 Hz, 2 channels) is followed by two
  // spare bytes, the flags, the owner byte and the embedded-block byte.
  const Bytes format = {1, 0, 2, 0, 0x44, 0xAC, 0, 0};
  const size_t owner = static_cast<size_t>(std::search(good.begin(), good.end(), format.begin(), format.end()) -
                                           good.begin()) + 18 + 3;
  // Makes sure that the computed offset really points at the owner byte before the file is cut and
  // joined there.
  ASSERT_EQ(good[owner], 255);
  Bytes bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(owner));
  // Each block is its length in 4 bytes, lowest byte first, followed by the contents: 4 for RIFF
  // and 2 for the next one.
  const Bytes audio = {4, 0, 0, 0, 'R', 'I', 'F', 'F'};
  const Bytes sketch = {2, 0, 0, 0, 'o', 'k'};
  bytes.push_back(0);  // names the first track
  bytes.insert(bytes.end(), audio.begin(), audio.end());
  bytes.push_back(1);  // one block (the flag word says the "sk" block is absent)
  bytes.insert(bytes.end(), sketch.begin(), sketch.end());
  // Continues 2 bytes further on, because the original owner byte and embedded-block byte have
  // been replaced by the ones added above.
  bytes.insert(bytes.end(), good.begin() + static_cast<std::ptrdiff_t>(owner) + 2, good.end());

  // The 3 bytes are missing at the very end, long after the audio, so the failure comes when the
  // blocks have already been passed. No working file may be left in the folder even then.
  WriteFileBytes(SharedFile("cut.rip"), Bytes(bytes.begin(), bytes.end() - 3));
  EXPECT_EQ(Open("cut.rip"), -1);
  for (const auto& entry : std::filesystem::directory_iterator(SharedFile("").parent_path())) {
    EXPECT_EQ(entry.path().filename().string().find("rip-working"), std::string::npos);
    EXPECT_NE(entry.path().filename(), "0000.fw");
  }
  WriteFileBytes(SharedFile("embedded.rip"), bytes);
  ASSERT_EQ(OpenRipFile(PathOf("embedded.rip").data(), false, false, false, false, -1, -1, false), 0);
  // The working files hold the bare contents, without the length in front.
  EXPECT_EQ(ReadSharedFile("0000.fw"), "RIFF");
  EXPECT_EQ(ReadSharedFile("0000.ssk"), "ok");
}

// --- Faults of the first format ----------------------------------------------------

TEST_F(RipFileTest, ADamagedFrameCountIsRefusedWithoutALargeAllocation)
{
  AppendTracks(1);
  FillTrack(0, u"Long", 0, 1);
  // Forty notes make the file long, which gives the damaged count below a large allowance to
  // claim.
  for (int32_t i = 0; i < 40; ++i) AddNote(0, 0.5f * static_cast<float>(i), 32, 8, 0);
  ASSERT_TRUE(SaveRipFile(PathOf("long.rip").data(), true, false, false, 0, false));
  WVRemoveAllTracks(1, 0);
  Bytes bytes = ReadFileBytes(SharedFile("long.rip"));
  // The first note's block: its presence word, first frame and end frame.
  const size_t block = FindBytes(bytes, ByteList{}.I32(720).I32(0).I32(32).bytes);
  ASSERT_LT(block, bytes.size());
  // A frame count that the file's whole allowance of values would take:
  // 8 harmonics of 2 layers and the 3 per-frame arrays.
  const int32_t frames = static_cast<int32_t>(bytes.size() * kValuesPerFileByte / (3 + 16) / 2);
  // The end frame follows the presence word and the first frame, so it lies 8 bytes in. The first
  // frame is 0, which makes the end frame equal to the frame count.
  std::memcpy(bytes.data() + block + 8, &frames, 4);
  WriteFileBytes(SharedFile("damaged.rip"), bytes);

  const AllocationWatch watch(8 * bytes.size());
  EXPECT_EQ(Open("damaged.rip"), -1);
  // Compares the largest single request with the file size. Memory reserved from the stated frame
  // count, before the values were found to be there, would go over it.
  EXPECT_LE(watch.Largest(), 2 * bytes.size()) << "one request for a file of " << bytes.size() << " bytes";
  EXPECT_EQ(trackStore().count, 0);
}

TEST_F(RipFileTest, AChainOfThousandsOfNestedGroupsOpensWhole)
{
  // Group k holds group k + 1 (parent k); the innermost holds the note.
  constexpr int32_t kGroups = 4000;
  AppendTracks(1);
  FillTrack(0, u"Chain", 1, 1);
  TrackRecord& track = trackStore().records[0];
  // Points at the empty link where the next group belongs, so each one is added at the end without
  // walking the chain.
  std::unique_ptr<NoteGroupRecord>* tail = &track.noteGroups;
  for (int32_t k = 1; k <= kGroups; ++k) {
    *tail = std::make_unique<NoteGroupRecord>();
    (*tail)->id = k;
    (*tail)->parent = k - 1;
    (*tail)->items = {k < kGroups ? static_cast<uint32_t>(k + 1) | kNestedGroupItem : 0u};
    tail = &(*tail)->next;
  }
  // The note names the innermost group, 4000, so finding its top group means climbing the whole
  // chain to 1.
  track.noteArrays[0].notes[0].groupId = kGroups;
  ASSERT_TRUE(SaveRipFile(PathOf("chain.rip").data(), true, false, false, 0, false));
  WVRemoveAllTracks(1, 0);

  ASSERT_EQ(Open("chain.rip"), 0);
  const TrackRecord& back = trackStore().records[0];
  int32_t groups = 0;
  for (const NoteGroupRecord* group = back.noteGroups.get(); group != nullptr; group = group->next.get()) ++groups;
  EXPECT_EQ(groups, kGroups);
  EXPECT_EQ(TopGroupOf(back, kGroups), 1);
  // The opposite way: from group 1 down through all the nested groups to note 0.
  EXPECT_EQ(GroupNotes(back, 1), std::vector<uint32_t>{0});
}

TEST_F(RipFileTest, BrokenGroupLinksAreLeftOutOnceTheRestIsSavedAndTheUserIsTold)
{
  MakeRipWithCuts();
  // The Rip: group 7 {0, 1} is sound; 8 names a parent that does not
  // exist, 9 a nested group that does not exist. The RipCut's group 7
  // names a parent it lacks.
  TrackRecord& rip = trackStore().records[0];
  auto eight = std::make_unique<NoteGroupRecord>();
  eight->id = 8;
  eight->items = {2};
  eight->parent = 42;
  auto nine = std::make_unique<NoteGroupRecord>();
  nine->id = 9;
  nine->items = {3, 55 | kNestedGroupItem};
  // Linked while eight is still owned here; after the move in the next statement eight is null.
  eight->next = std::move(nine);
  rip.noteGroups->next = std::move(eight);
  // The second track's group 7 comes from FillTrack and is broken as well, so that two tracks need
  // repair in the same save.
  trackStore().records[1].noteGroups->parent = 3;

  ASSERT_TRUE(SaveRipFile(PathOf("repaired.rip").data(), false, false, false, 0, false));
  EXPECT_EQ(Messages().size(), 1u) << "one message for the two tracks";
  EXPECT_TRUE(MessageShown(u"Some note groups of this Rip had broken links"));
  EXPECT_EQ(FindGroup(rip, 8)->parent, 42) << "the document itself is left as it is";
  // The groups are still broken in memory, so this save meets them again, but its second argument
  // is true and the message count must stay at one.
  ASSERT_TRUE(SaveRipFile(PathOf("quiet.rip").data(), true, false, false, 0, false));
  EXPECT_EQ(Messages().size(), 1u) << "a quiet save says nothing";

  WVRemoveAllTracks(1, 0);
  ASSERT_EQ(Open("repaired.rip"), 0);
  const TrackRecord& back = trackStore().records[0];
  ASSERT_NE(FindGroup(back, 7), nullptr);
  EXPECT_EQ(FindGroup(back, 7)->items, (std::vector<uint32_t>{0, 1}));
  ASSERT_NE(FindGroup(back, 8), nullptr);
  EXPECT_EQ(FindGroup(back, 8)->parent, 0);
  EXPECT_EQ(FindGroup(back, 8)->items, std::vector<uint32_t>{2});
  ASSERT_NE(FindGroup(back, 9), nullptr);
  // The link to group 55 is gone while note 3 stays: the damage costs the broken item and not the
  // whole group.
  EXPECT_EQ(FindGroup(back, 9)->items, std::vector<uint32_t>{3});
  ASSERT_NE(FindGroup(trackStore().records[1], 7), nullptr);
  EXPECT_EQ(FindGroup(trackStore().records[1], 7)->parent, 0);
}

TEST_F(RipFileTest, TheTrailersWaveFormatIsPresentOnlyForMinusOne)
{
  AppendTracks(1);
  FillTrack(0, u"Small", 2, 1);
  // The tempo is stored behind the wave format, so reading 99 later shows that the reader did not
  // lose its place.
  documentState().fileValues.tempo = 99;
  ASSERT_TRUE(SaveRipFile(PathOf("small.rip").data(), true, false, false, 0, false));
  const Bytes good = ReadFileBytes(SharedFile("small.rip"));
  // From the end of a file of one track: the 2 end bytes, skip length,
  // constant, build value, 2 spare int32, zoom, 2 view values, 3 modes, the
  // modes word, 3 empty lines and the tempo (66 bytes) follow the wave
  // format record (18 bytes), which follows the 5 kept values, 3 spare and
  // 6 reader values (56 bytes) after the presence word.
  const size_t format = good.size() - 66 - 18;
  // Altogether 66 + 18 + 56 + 4 = 144 bytes from the end, the whole trailer as counted in the test
  // of the empty document.
  const size_t presence = format - 56 - 4;
  int32_t stored = 0;
  std::memcpy(&stored, good.data() + presence, 4);
  // Confirms the offset before the bytes are patched there.
  ASSERT_EQ(stored, -1);
  WVRemoveAllTracks(1, 0);
  // Values on both sides of -1 and the word 720 used for other records: none of them may announce
  // a wave format.
  for (const int32_t word : {0, 1, -2, 720}) {
    SCOPED_TRACE(word);
    Bytes bytes = good;
    std::memcpy(bytes.data() + presence, &word, 4);
    const auto record = bytes.begin() + static_cast<std::ptrdiff_t>(format);
    // The record is taken out along with its presence, so the rest of the trailer moves up by 18
    // bytes. A reader that still expected it would take the tempo from the wrong place.
    bytes.erase(record, record + 18);
    WriteFileBytes(SharedFile("absent.rip"), bytes);
    // Clears what the previous word left behind, so the values checked below come from this file.
    documentState() = DocumentState{};
    ASSERT_EQ(Open("absent.rip"), 0);
    EXPECT_FALSE(documentState().fileValues.hasWaveFormat);
    EXPECT_EQ(documentState().fileValues.tempo, 99);
    WVRemoveAllTracks(1, 0);
  }
}

}  // namespace
