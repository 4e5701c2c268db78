// Each track's instrument list: the mute and lock states and their "All
// Others" toggles, adding and removing instruments, selecting the notes of
// an instrument, and a Rip whose instruments reach the catalogue and the
// track's list through the installed hooks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "document/document_state.h"
#include "document/note_list.h"
#include "document/panes_hooks.h"
#include "document/rip_file.h"
#include "document/rip_list.h"
#include "instrument_fixture.h"
#include "notes/track_instruments.h"
#include "platform/key_state.h"

namespace {

// A counter at function scope, which the hook's lambda can reach without a capture.
int& instrumentRowRebuilds()
{
  static int rebuilds = 0;
  return rebuilds;
}

// Two tracks, track 0 current, with empty instrument lists; the instrument
// pane's rebuilds are counted.
class TrackInstrumentsTest : public InstrumentTest {
 protected:
  void SetUp() override
  {
    InstrumentTest::SetUp();
    AppendTracks(2);
    trackStore().current = 0;
    // The counter is static and still holds the last test's count.
    instrumentRowRebuilds() = 0;
    document::panesHooks().BuildInstrumentRowTable = [] { ++instrumentRowRebuilds(); };
  }

  void TearDown() override
  {
    // The selection test installs a local KeyMapState as the source. The pointer must not stay in
    // place once that object is gone.
    SetKeyStateSource(nullptr);
    InstrumentTest::TearDown();
  }

  static TrackRecord& Track(int32_t t) { return trackStore().records[t]; }

  // Lists the instruments with the states, in this order, on a track.
  static void List(int32_t t, const std::vector<std::pair<uint16_t, uint32_t>>& entries)
  {
    // Writes the entries directly, past AddTrackInstrument, so a test can start from any states
    // without rebuilding the pane.
    Track(t).instrumentCount = 0;
    for (const auto& [instrument, state] : entries) {
      Track(t).instruments[Track(t).instrumentCount++] = {instrument, 0, state, RGBColor{}, 6, 0};
    }
  }

  static std::vector<std::pair<uint16_t, uint32_t>> Listed(int32_t t)
  {
    std::vector<std::pair<uint16_t, uint32_t>> entries;
    for (uint16_t i = 0; i < Track(t).instrumentCount; ++i) {
      entries.emplace_back(Track(t).instruments[i].instrument, Track(t).instruments[i].state);
    }
    return entries;
  }

  // Appends an analysed note of the current track whose instrument is this.
  static void AddNote(uint16_t instrument, float start)
  {
    ASSERT_TRUE(WVAddNote(0, 0));
    NoteArray& notes = Track(0).noteArrays[0];
    NoteRecord& note = notes.notes[notes.count - 1];
    note.start = start;
    note.end = start + 0.5f;
    note.analysis = std::make_unique<HarmonicRecord>();
    note.analysisCount = 1;
    note.analysis->candidates[0].instrument = instrument;
    // A second candidate is filled in, so the clearing test can tell whether more than the first
    // is reset.
    note.analysis->candidates[1] = {5, 3, 0.5f};
  }

  // Copies just the first count items, as the items may reach beyond the valid ones.
  static std::vector<uint32_t> Selected()
  {
    const NoteList& selection = NoteSelection();
    return std::vector<uint32_t>(selection.items.begin(), selection.items.begin() + selection.count);
  }
};

using Entries = std::vector<std::pair<uint16_t, uint32_t>>;

// The change is a plain function pointer, so the lambdas in the table cannot capture and must name
// their instrument and track themselves.
struct ToggleCase {
  const char* name;
  Entries before;
  void (*change)();
  Entries after;
};

// The bits of a state are 0x2 muted by itself, 0x4 locked by itself, 0x8 muted by others and 0x10
// locked by others. "All Others" changes just the by-others bits and undoes itself when the rest
// are all muted or locked already. In "muted instruments count as locked", 0x2 counts as locked
// and 0x18 is locked, so the press unlocks and 0x18 becomes 0x8.
TEST_F(TrackInstrumentsTest, MuteAndLockStatesAndTheirAllOthersToggles)
{
  const ToggleCase cases[] = {
      {"mute all others mutes the rest by others", {{0, 0}, {1, 0x2}, {3, 0}}, [] { MuteAllOtherInstruments(0); },
       {{0, 0}, {1, 0xa}, {3, 0x8}}},
      {"pressed again it unmutes what it muted", {{0, 0}, {1, 0xa}, {3, 0x8}}, [] { MuteAllOtherInstruments(0); },
       {{0, 0}, {1, 0x2}, {3, 0}}},
      {"the instrument itself loses its by-others mute", {{0, 0x8}, {1, 0}, {3, 0}}, [] { MuteAllOtherInstruments(0); },
       {{0, 0}, {1, 0x8}, {3, 0x8}}},
      {"muted instruments count as locked", {{0, 0}, {1, 0x2}, {3, 0x18}}, [] { LockAllOtherInstruments(0); },
       {{0, 0}, {1, 0x2}, {3, 0x8}}},
      {"lock all others locks the rest by others", {{0, 0x10}, {1, 0x2}, {3, 0}}, [] { LockAllOtherInstruments(0); },
       {{0, 0}, {1, 0x12}, {3, 0x10}}},
      {"mute by itself", {{3, 0x8}}, [] { MuteTrackInstrument(3, false); }, {{3, 0xa}}},
      {"lock by others", {{3, 0x2}}, [] { LockTrackInstrument(3, true); }, {{3, 0x12}}},
      {"unmute clears both bits", {{3, 0xe}}, [] { UnmuteTrackInstrument(3, false); }, {{3, 0x4}}},
      {"unmute by others only", {{3, 0xa}}, [] { UnmuteTrackInstrument(3, true); }, {{3, 0x2}}},
      {"unlock clears both bits", {{3, 0x1e}}, [] { UnlockTrackInstrument(3, false); }, {{3, 0xa}}},
      {"unlock by others only", {{3, 0x14}}, [] { UnlockTrackInstrument(3, true); }, {{3, 0x4}}},
      {"an instrument the track lacks", {{3, 0}}, [] { MuteTrackInstrument(4, false); }, {{3, 0}}},
  };
  for (const ToggleCase& toggle : cases) {
    SCOPED_TRACE(toggle.name);
    List(0, toggle.before);
    toggle.change();
    EXPECT_EQ(Listed(0), toggle.after);
  }

  // Instrument 0 is only muted and instrument 3 only locked. Muted implies locked, but locked does
  // not imply muted. Track -1 stands for the current one, and a track that does not exist answers
  // false.
  List(0, {{0, 0x2}, {3, 0x4}});
  EXPECT_TRUE(IsTrackInstrumentLocked(0, 0));
  EXPECT_TRUE(IsTrackInstrumentMuted(0, -1));
  EXPECT_FALSE(IsTrackInstrumentMuted(3, 0));
  EXPECT_TRUE(IsTrackInstrumentLocked(3, 0));
  EXPECT_FALSE(IsTrackInstrumentLocked(4, 0));
  EXPECT_FALSE(IsTrackInstrumentMuted(0, 5));
  EXPECT_EQ(FindTrackInstrumentSlot(3, 0), 1);
  // 0xffff is the answer for an instrument that is not listed.
  EXPECT_EQ(FindTrackInstrumentSlot(4, 0), 0xffff);
  EXPECT_TRUE(TrackLacksInstrument(0, 1));
  EXPECT_EQ(FindTrackInstrument(0, 7), nullptr);
}

TEST_F(TrackInstrumentsTest, MutingDeselectsTheInstrumentsNotesAndMarksTheTrackModified)
{
  List(0, {{0, 0}, {3, 0}, {4, 0}});
  AddNote(3, 0.0f);
  AddNote(4, 1.0f);
  // A note without an instrument goes with entry 0, so muting instrument 0 deselects it as well.
  // Just note 1, of instrument 4, stays selected.
  AddNote(kNoInstrument, 2.0f);
  for (uint32_t n = 0; n < 3; ++n) ASSERT_TRUE(SelectNote(n, false, nullptr, nullptr));
  DocumentSavedFlag = true;
  MuteAllOtherInstruments(4);
  EXPECT_EQ(Selected(), (std::vector<uint32_t>{1}));
  EXPECT_FALSE(DocumentSavedFlag);
  EXPECT_FALSE(SelectNote(0, false, nullptr, nullptr));  // a muted instrument's notes cannot be selected
}

TEST_F(TrackInstrumentsTest, AddingTakesTheCatalogueOrTheSourceTracksLook)
{
  ASSERT_EQ(FindOrAddCatalogueInstrument(u"Kazoo", MakeRGBColor(1, 2, 3), 9, 1), 30);
  // The source entry has a mark, a muted state and a look of its own. The new entry takes over
  // colour and size, while mark and state start at 0.
  Track(1).instruments[0] = {30, -256, 0x2, MakeRGBColor(7, 7, 7), 12, 0};
  Track(1).instrumentCount = 1;

  EXPECT_TRUE(AddTrackInstrument(30, false, 0, 1));
  // No instrument is listed as number 0.
  EXPECT_TRUE(AddTrackInstrument(kNoInstrument, false, 0, -1));
  EXPECT_TRUE(AddTrackInstrument(3, false, -1, 1));  // track 1 lacks it: the catalogue's look
  EXPECT_TRUE(AddTrackInstrument(30, false, 0, -1));  // listed already
  // A free catalogue slot adds nothing, yet the call reports success. Number 600 is treated the
  // same way.
  EXPECT_TRUE(AddTrackInstrument(31, false, 0, -1));  // a free slot
  EXPECT_TRUE(AddTrackInstrument(600, false, 0, -1));
  EXPECT_FALSE(AddTrackInstrument(4, false, 5, -1));  // no such track
  // Seven calls leave three entries: 30, 0 and 3. The pane is rebuilt once for each of them, as
  // the count at 3 shows.
  ASSERT_EQ(Track(0).instrumentCount, 3);
  const TrackInstrumentEntry& copied = Track(0).instruments[0];
  EXPECT_EQ(copied.instrument, 30);
  EXPECT_EQ(copied.mark, 0);
  EXPECT_EQ(copied.state, 0u);
  EXPECT_EQ(copied.colour, MakeRGBColor(7, 7, 7));
  EXPECT_EQ(copied.size, 12);
  EXPECT_EQ(copied.flags, 0);
  EXPECT_EQ(Track(0).instruments[1].instrument, 0);
  const TrackInstrumentEntry& piano = Track(0).instruments[2];
  EXPECT_EQ(piano.colour, MakeRGBColor(255, 128, 255));
  EXPECT_EQ(piano.size, 6);
  EXPECT_EQ(instrumentRowRebuilds(), 3);

  // A full list refuses an instrument it lacks.
  for (int32_t i = 0; i < kMaxTrackInstruments; ++i) Track(1).instruments[i].instrument = 100;
  Track(1).instrumentCount = kMaxTrackInstruments;
  EXPECT_FALSE(AddTrackInstrument(3, false, 1, -1));
  EXPECT_TRUE(AddTrackInstrument(31, false, 1, -1));  // nothing to add
}

TEST_F(TrackInstrumentsTest, BuiltInsAreAddedInOrderAndRemovalKeepsTheOthersOrder)
{
  AddBuiltinInstrumentsToTrack(1);
  ASSERT_EQ(Track(1).instrumentCount, kBuiltInInstrumentModels);
  for (uint16_t i = 0; i < kBuiltInInstrumentModels; ++i) EXPECT_EQ(Track(1).instruments[i].instrument, i);
  EXPECT_EQ(Track(1).instruments[19].size, 10);
  EXPECT_EQ(Track(1).instruments[13].colour, MakeRGBColor(116, 255, 126));

  // Starts with an unusual order, so that closing the gap can be told from sorting.
  List(0, {{4, 0x2}, {0, 0}, {9, 0x4}});
  DocumentSavedFlag = true;
  RemoveTrackInstrument(7, true, 0);  // not listed: nothing
  // The second argument decides whether the track is marked as modified: with false the saved flag
  // stays set. The call before it passes true but finds nothing to remove, so it leaves the flag
  // alone too.
  RemoveTrackInstrument(4, false, 0);
  EXPECT_EQ(Listed(0), (Entries{{0, 0}, {9, 0x4}}));
  EXPECT_TRUE(DocumentSavedFlag);
  // Removes entry 0, as no instrument stands for it, from the current track.
  RemoveTrackInstrument(kNoInstrument, true, -1);
  EXPECT_EQ(Listed(0), (Entries{{9, 0x4}}));
  EXPECT_FALSE(DocumentSavedFlag);
  EXPECT_EQ(Track(0).instruments[1].instrument, 0);  // the freed entry is cleared
}

TEST_F(TrackInstrumentsTest, SelectingAnInstrumentsNotes)
{
  List(0, {{0, 0}, {3, 0}});
  AddNote(kNoInstrument, 0.0f);
  AddNote(0, 1.0f);
  AddNote(3, 2.0f);
  AddNote(kNoInstrument, 3.0f);
  ASSERT_TRUE(WVAddNote(0, 0));  // a note without analysis

  // Number 0 selects the two notes set to kNoInstrument. Note 1, whose candidate holds 0 itself,
  // is not among them, nor is the note without analysis.
  SelectNotesOfInstrument(0);
  EXPECT_EQ(Selected(), (std::vector<uint32_t>{0, 3}));
  SelectNotesOfInstrument(3);
  EXPECT_EQ(Selected(), (std::vector<uint32_t>{2}));

  KeyMapState keys;
  // With the command key down the notes join the selection instead of replacing it. The result is
  // in note order, 0, 2, 3, and not in the order they were added.
  keys.SetVirtualKeyDown(kKeyCommand, true);
  SetKeyStateSource(&keys);
  SelectNotesOfInstrument(0);
  EXPECT_EQ(Selected(), (std::vector<uint32_t>{0, 2, 3}));
  // Takes out just the notes of that instrument, so note 2 remains.
  DeselectNotesOfInstrument(0);
  EXPECT_EQ(Selected(), (std::vector<uint32_t>{2}));
}

TEST_F(TrackInstrumentsTest, ClearingCandidatesLeavesEveryNoteWithoutAnInstrument)
{
  AddNote(3, 0.0f);
  AddNote(7, 1.0f);
  ClearTrackInstrumentCandidates();
  for (int32_t n = 0; n < 2; ++n) {
    // Goes through every candidate, since the second one was filled too.
    for (const InstrumentCandidate& candidate : Track(0).noteArrays[0].notes[n].analysis->candidates) {
      EXPECT_EQ(candidate.instrument, kNoInstrument);
      EXPECT_EQ(candidate.level, 0);
      EXPECT_EQ(candidate.score, 0.0f);
    }
  }
}

// --- Through the installed hooks ------------------------------------------------

class RipInstrumentsTest : public TrackInstrumentsTest {
 protected:
  // One harmonic over four frames: what a Rip file stores of a note.
  static void GiveHarmonic(NoteRecord& note)
  {
    HarmonicRecord& record = *note.analysis;
    // 64 frames a second, matching the track's secondsPerFrame of 1/64: a note at 1.0 s gets
    // frames 64 to 67, with endFrame 68 just past them.
    record.firstFrame = static_cast<int32_t>(note.start * 64);
    record.endFrame = record.firstFrame + 4;
    // The arrays must exist before the loops below can fill them.
    ASSERT_TRUE(AllocateNoteArrays(record, 4, 1, nullptr));
    record.harmonicCount = 1;
    for (float& f : record.fundamental) f = 220.0f;
    for (uint16_t& a : record.amplitudeBlock) a = 1000;
  }

  void SetUp() override
  {
    TrackInstrumentsTest::SetUp();
    // Saving and opening a Rip work on the shared document and Rip list, so both start empty here
    // and are emptied again in TearDown.
    documentState() = DocumentState{};
    ripList().entries.clear();
    ripList().current = -1;
  }

  void TearDown() override
  {
    ripList().entries.clear();
    documentState() = DocumentState{};
    TrackInstrumentsTest::TearDown();
  }
};

TEST_F(RipInstrumentsTest, ARipsInstrumentNamesFindTheirCatalogueSlotsWhenOpened)
{
  // Saved where "Kazoo" was slot 30.
  ASSERT_EQ(FindOrAddCatalogueInstrument(u"Kazoo", MakeRGBColor(1, 2, 3), 0, 0), 30);
  Track(0).secondsPerFrame = 1.0 / 64;
  // One channel of 16 bits at 44100 Hz: 2 bytes a frame and 88200 bytes a second.
  Track(0).waveFormat = {1, 1, 44100, 88200, 2, 16, 0, 0};
  AddBuiltinInstrumentsToTrack(0);
  ASSERT_TRUE(AddTrackInstrument(30, false, 0, -1));
  Track(0).instruments[30].colour = RGBColor{0x0500, 0x0600, 0x0700};  // what the file keeps
  // A mute set before saving, to check that states come back with the file.
  Track(0).instruments[3].state = 0x2;
  AddNote(30, 0.0f);
  AddNote(3, 1.0f);
  for (int32_t n = 0; n < 2; ++n) GiveHarmonic(Track(0).noteArrays[0].notes[n]);
  // Drops the second track, so the file holds the one whose instruments are checked.
  WVRemoveTrack(1, 1);
  const auto path = Text16Path(SharedFile("song.rip"));
  ASSERT_TRUE(SaveRipFile(path.data(), true, false, false, 0, false));
  // Clears the tracks, so the one opened later is track 0 again.
  WVRemoveAllTracks(1, 0);

  // Opened where slot 30 holds another instrument.
  WriteInstrumentList(true);
  // Without the file, reading the list starts from the built-in instruments. Slot 30 is then free
  // for "Ocarina".
  std::filesystem::remove(SharedFile("Instruments.dat"));
  ReadInstrumentList();
  ASSERT_EQ(FindOrAddCatalogueInstrument(u"Ocarina", RGBColor{}, 0, 0), 30);
  ASSERT_EQ(OpenRipFile(path.data(), false, true, false, true, -1, -1, true), 0);
  trackStore().current = 0;

  const TrackRecord& track = Track(0);
  ASSERT_EQ(track.instrumentCount, kBuiltInInstrumentModels + 1);
  // The entry keeps its place at index 30, but its number becomes 31: the name was looked up, and
  // slot 30 is taken by "Ocarina". A built-in such as number 3 keeps its number.
  EXPECT_EQ(track.instruments[30].instrument, 31);
  EXPECT_EQ(track.instruments[30].colour, (RGBColor{0x0500, 0x0600, 0x0700}));
  EXPECT_EQ(CatalogueName(31), u"Kazoo");
  EXPECT_EQ(track.instruments[3].instrument, 3);
  EXPECT_TRUE(IsTrackInstrumentMuted(3, 0));
  for (int32_t k = 0; k < track.instrumentCount; ++k) {
    Text16 name[kCatalogueNameCapacity];
    GetTrackInstrumentName(k, 0, name, kCatalogueNameCapacity);
    EXPECT_EQ(std::u16string(name), CatalogueName(track.instruments[k].instrument)) << k;
  }
  // The notes are renumbered together with the list. Otherwise the first note would now belong to
  // "Ocarina".
  EXPECT_EQ(track.noteArrays[0].notes[0].analysis->candidates[0].instrument, 31);
  EXPECT_EQ(track.noteArrays[0].notes[1].analysis->candidates[0].instrument, 3);

  ReadInstrumentList();  // the addition reached the file
  EXPECT_EQ(CatalogueName(31), u"Kazoo");
}

}  // namespace
