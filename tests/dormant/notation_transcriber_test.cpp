/*
 * Takes notes through the steps that turn them into notation: preparation picks and orders the
 * notes that take part, chord sets are built from that order, and transcription runs a voice
 * assignment driver and maps the resulting voices to staves. The real drivers are replaced by
 * recording ones, so the tests can check what a driver receives and what happens to the notes
 * after it returns. The order of calls matters, because each step reads what the one before left
 * in the notes of the current track. The last test also saves and reopens a Rip file to check that
 * a second note list survives.
 */
#include <algorithm>

#include "../document/rip_test_support.h"
#include "document/rip_file.h"
#include "dormant/notation_transcriber.h"
#include "dormant_fixture.h"

namespace {

using namespace dormant;

// Gives every test four bars of 2 s, so the grid ends at 8 s, and an empty record of driver calls.
class NotationTranscriberTest : public DormantTest {
 protected:
  void SetUp() override
  {
    DormantTest::SetUp();
    SetRegularBars(0, 4, 2.0f);
    // The record is static and outlives a test, so a call made in an earlier test would otherwise
    // still be seen here.
    recorded() = {};
  }

  // What a recording driver was given.
  struct Recorded {
    std::string driver;
    int32_t barHint = 0;
    std::vector<uint32_t> endOrdered;
    int32_t flag = 0;
  };
  // The drivers are static functions without an object to write to, so they leave their arguments
  // in this function-local static.
  static Recorded& recorded()
  {
    static Recorded calls;
    return calls;
  }
  // One body serves both drivers: the name is a template argument, so each instantiation is a
  // separate function that can be put in the table of passes.
  template <const char* Name>
  static void Record(int32_t barHint, ChordSetCollection&, StartOrder&, EndOrder& endOrdered,
                     const TranscriptionSettings&, int32_t flag)
  {
    // The end order arrives by reference, so its indices are copied out for checks made after the
    // call.
    recorded() = {Name, barHint, {endOrdered.begin(), endOrdered.end()}, flag};
    // Written by the driver so that a test can see the voice mapping that follows it.
    TranscriptionNote(0).voice = 6;  // mapped afterwards
  }
  // These arrays have static storage, which lets their addresses serve as template arguments; a
  // string literal could not.
  static constexpr char kMulti[] = "multi";
  static constexpr char kSingle[] = "single";
  static constexpr VoiceAssignmentPasses kRecording{&Record<kMulti>, &Record<kSingle>};

  // Prepares every note and builds its chord sets.
  static StartOrder Prepared(ChordSetCollection& collection, const TranscriptionSettings& settings)
  {
    StartOrder notes;
    // Preparation has to fill the order first, since the iterators passed to the next call are
    // taken from it.
    PrepareTranscriptionNotes(notes);
    BuildChordSets(collection, notes, notes.begin(), notes.end(), settings);
    return notes;
  }

  static std::vector<std::vector<uint32_t>> Sets(const ChordSetCollection& collection)
  {
    // Copies the note indices out of the sets, so that a test can compare them with plain lists
    // and not with pointers.
    std::vector<std::vector<uint32_t>> sets;
    for (const ChordSet* chordSet : collection) sets.push_back(chordSet->Notes());
    return sets;
  }
};

TEST_F(NotationTranscriberTest, EmptyRipIsLeftAlone)
{
  ChordSetCollection collection;
  // With no notes the whole chain still runs, but no driver is called and the track keeps its one
  // note list.
  StartOrder notes = Prepared(collection, {});
  TranscribeNotes(0, notes, notes.begin(), notes.end(), collection, {}, 0, kRecording);
  EXPECT_TRUE(recorded().driver.empty());
  EXPECT_TRUE(collection.empty());
  EXPECT_EQ(TrackAt(0)->noteArrayCount, 1);

  trackStore().current = -1;  // no current track: nothing at all
  PrepareTranscriptionNotes(notes);
  BuildChordSets(collection, notes, notes.begin(), notes.end(), {});
  TranscribeNotes(0, notes, notes.begin(), notes.end(), collection, {}, 0, kRecording);
  EXPECT_TRUE(recorded().driver.empty());
}

TEST_F(NotationTranscriberTest, PreparationExcludesMutedNotesAndNotesPastTheBars)
{
  AddInstrument(0, 3, 0x2);
  const uint32_t inside = AddPitched(1.0f, 2.0f, 60.0f);
  // It starts before the last bar line at 8.0 but ends at 8.5, and the end decides. The note
  // ending exactly at 8.0 stays in.
  const uint32_t pastEnd = AddPitched(7.5f, 8.5f, 60.0f);
  const uint32_t muted = AddPitched(1.0f, 2.0f, 60.0f, -1, 3);
  const uint32_t atEnd = AddPitched(7.0f, 8.0f, 60.0f);
  StartOrder notes;
  PrepareTranscriptionNotes(notes);
  // The order holds track indices sorted by start: the note at 1.0 comes before the one at 7.0,
  // although two left-out notes lie between them in the list.
  EXPECT_EQ(std::vector<uint32_t>(notes.begin(), notes.end()), (std::vector<uint32_t>{inside, atEnd}));
  EXPECT_EQ(At(inside).voice, kVoiceUnassigned);
  EXPECT_EQ(At(pastEnd).voice, kVoiceExcluded);
  EXPECT_EQ(At(muted).voice, kVoiceExcluded);

  SetBars(0, 0.0f, {});  // no bars: nothing lies before the last bar line
  notes.clear();
  PrepareTranscriptionNotes(notes);
  EXPECT_TRUE(notes.empty());
}

TEST_F(NotationTranscriberTest, ChordSplittingTakesPairsFromTheTop)
{
  const uint32_t head = AddPitched(1.0f, 2.0f, 72.0f, 0);
  AddPitched(1.0f, 2.0f, 67.0f, 0);
  AddPitched(1.0f, 2.0f, 52.0f, 0);
  TranscriptionSettings settings;
  settings.chordMode = 2;
  ChordSetCollection collection;
  Prepared(collection, settings);
  // 72 and 67 are five semitones apart and make the first pair. 52 comes when that set already
  // holds two and lies 15 below 67, so it is left over and becomes its own chord head.
  EXPECT_EQ(Sets(collection), (std::vector<std::vector<uint32_t>>{{0, 1}, {2}}));
  EXPECT_EQ(ChordHead(At(2)), 2);
  EXPECT_EQ(ChordHead(At(1)), static_cast<int32_t>(head));

  // An octave below the set starts a new one even before it holds two.
  ChordSetCollection apart;
  // From 72 down to 58 is 14 semitones, so note 0 stays alone; from 58 to 52 is 6, so notes 1 and
  // 2 share a set.
  At(1).pitch = 58.0f;
  SplitChordSet(apart, MakeChordSet({0, 1, 2}), true);
  EXPECT_EQ(Sets(apart), (std::vector<std::vector<uint32_t>>{{0}, {1, 2}}));
}

TEST_F(NotationTranscriberTest, ChordMembersFollowTheirHeadAcrossTheRange)
{
  const uint32_t head = AddPitched(1.0f, 2.0f, 72.0f, 0);
  const uint32_t member = AddPitched(1.0f, 2.0f, 67.0f, 0);
  // The starts are 1 ms apart, enough to place the staff 1 notes behind the first two in start
  // order and so outside a range of two.
  const uint32_t otherStaff = AddPitched(1.001f, 2.0f, 55.0f, 0);
  const uint32_t otherStaffToo = AddPitched(1.002f, 2.0f, 50.0f, 0);
  const uint32_t notOverlapping = AddPitched(1.998f, 3.0f, 48.0f, 0);
  StartOrder notes;
  PrepareTranscriptionNotes(notes);
  At(otherStaff).staff = 1;
  At(otherStaffToo).staff = 1;
  ChordSetCollection collection;
  // The range holds only the first two: the members on staff 1 lie past it.
  BuildChordSets(collection, notes, notes.begin(), std::next(notes.begin(), 2), {});
  EXPECT_EQ(Sets(collection), (std::vector<std::vector<uint32_t>>{{head, member}}));
  // A count of -1 marks a note that is drawn as part of its head's chord.
  EXPECT_EQ(At(member).extraNotationSegments.count, -1);
  EXPECT_EQ(ChordHead(At(otherStaff)), static_cast<int32_t>(otherStaff));
  // The first note found on the other staff becomes the head there, and later ones on that staff
  // follow it and not the original head 0.
  EXPECT_EQ(ChordHead(At(otherStaffToo)), static_cast<int32_t>(otherStaff));
  EXPECT_EQ(ChordHead(At(notOverlapping)), 0);  // overlaps by half a frame only: the walk ends

  // A list whose chords are fixed keeps them as they are.
  ChordSetCollection fixed;
  TrackAt(0)->noteArrays[0].ripFileValue = 1;
  // The member names note 0 as its head, yet with the list marked as fixed each note still gets a
  // set of its own.
  SetChordHead(At(member), 0);
  BuildChordSets(fixed, notes, notes.begin(), std::next(notes.begin(), 2), {});
  EXPECT_EQ(Sets(fixed), (std::vector<std::vector<uint32_t>>{{head}, {member}}));
}

TEST_F(NotationTranscriberTest, BuildingResetsNotesAndFindsTheirBars)
{
  AddPitched(0.5f, 1.0f, 60.0f);
  AddPitched(2.0f, 3.0f, 60.0f);
  AddPitched(5.9f, 6.5f, 60.0f);
  AddPitched(9.0f, 9.5f, 60.0f);  // past the last bar time
  // Leftovers of an earlier run, which building has to clear: the segment count goes back to 0,
  // the voice to unassigned and the staff to 0.
  SetSegmentCounts(1, 2, -1);
  SetVoice(2, 3, 1);
  ChordSetCollection collection;
  // Preparation is skipped on purpose of the case: it would leave out the note at 9.0, which here
  // must be clamped to the last bar, index 3.
  StartOrder notes = AllNotesByStart();
  BuildChordSets(collection, notes, notes.begin(), notes.end(), {});
  const int32_t bars[] = {0, 1, 2, 3};
  for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(NotationBarIndex(At(i)), bars[i]) << i;
  EXPECT_EQ(At(1).extraNotationSegments.count, 0);
  EXPECT_EQ(At(2).voice, kVoiceUnassigned);
  EXPECT_EQ(At(2).staff, 0);
  EXPECT_EQ(collection.size(), 4u);
}

TEST_F(NotationTranscriberTest, StaffCountSettlesByMode)
{
  const struct {
    // Mode 1 is undecided and settles itself: counts 1 and 2 turn it into mode 3 with one staff,
    // count 3 into mode 2 with two. Mode 2 limits 3 to 2, and mode 3 answers 1 to both 1 and 3.
    int32_t mode, count;
    int32_t result, modeAfter, staffCount;
  } cases[] = {
      {1, 1, 1, 3, 1}, {1, 2, 1, 3, 1}, {1, 3, 2, 2, 2}, {2, 1, 1, 2, 1},
      {2, 2, 2, 2, 2}, {2, 3, 2, 2, 2}, {3, 1, 1, 3, 1}, {3, 3, 1, 3, 1},
  };
  AddPitched(0.0f, 1.0f, 60.0f);
  for (const auto& c : cases) {
    // The call rewrites both the list count and the staff, so each case has to start again from
    // one list and a note on staff 1.
    TrackAt(0)->noteArrayCount = 1;
    At(0).staff = 1;
    TranscriptionSettings settings;
    settings.staffMode = c.mode;
    EXPECT_EQ(SetStaffCount(c.count, settings), c.result) << c.mode << " " << c.count;
    EXPECT_EQ(settings.staffMode, c.modeAfter);
    EXPECT_EQ(TrackAt(0)->noteArrayCount, c.staffCount);
    // Ending in mode 3 brings the note back to staff 0. Thus mode 1 with count 2 clears the staff,
    // while with count 3 it stays 1.
    EXPECT_EQ(At(0).staff, c.modeAfter == 3 ? 0 : 1);
  }
}

TEST_F(NotationTranscriberTest, TranscribeRunsTheDriverOfThePassModeAndMapsVoices)
{
  AddInstrument(0, 3, 0x2);
  AddPitched(1.0f, 2.0f, 60.0f);
  AddPitched(0.5f, 1.5f, 64.0f, -1, 3);  // muted: not in the end-ordered set
  AddPitched(2.0f, 2.5f, 67.0f);
  // Pass mode 2 selects the first driver of the table; 0, 1 and the unknown value 7 all fall to
  // the second.
  for (const int32_t passMode : {2, 0, 1, 7}) {
    ChordSetCollection collection;
    TranscriptionSettings settings;
    settings.passMode = passMode;
    StartOrder notes = Prepared(collection, settings);
    TranscribeNotes(3, notes, notes.begin(), notes.end(), collection, settings, 1, kRecording);
    EXPECT_EQ(recorded().driver, passMode == 2 ? "multi" : "single");
    EXPECT_EQ(recorded().barHint, 3);
    EXPECT_EQ(recorded().flag, 1);
    EXPECT_EQ(recorded().endOrdered, (std::vector<uint32_t>{0, 2}));
    EXPECT_EQ(At(0).staff, 1);  // voice 6 became staff 1 voice 2
    EXPECT_EQ(At(0).voice, 2);
    EXPECT_EQ(At(2).staff, 0);  // 255 stays on staff 0
    EXPECT_EQ(At(2).voice, kVoiceUnassigned);
    // The count follows from the mapping: a note now lies on staff 1, so the track needs two
    // lists.
    EXPECT_EQ(TrackAt(0)->noteArrayCount, 2);
  }
}

TEST_F(NotationTranscriberTest, SecondNoteListSurvivesOneStaffAndASave)
{
  AddPitched(1.0f, 2.0f, 60.0f);
  TrackRecord& track = *TrackAt(0);
  // The count is raised before the note is added, so that list 1 already belongs to the track.
  track.noteArrayCount = 2;
  ASSERT_TRUE(WVAddNote(0, 1));
  track.noteArrays[1].notes[0].firstStart = track.noteArrays[1].notes[0].start = 3.0f;
  track.noteArrays[1].notes[0].firstEnd = track.noteArrays[1].notes[0].end = 4.0f;
  track.noteArrays[1].notes[0].analysisCount = 1;  // a note Rip files store

  TranscriptionSettings settings;
  settings.staffMode = 3;
  EXPECT_EQ(SetStaffCount(1, settings), 1);
  // The settled staff count is 1, but the track keeps two lists because the second one holds a
  // note that would otherwise be lost.
  EXPECT_EQ(track.noteArrayCount, 2);
  StartOrder notes = AllNotesByStart();
  // The mapping can set the list count as well, so it too must leave the occupied second list in
  // place.
  MapVoicesToStaves(notes.begin(), notes.end());
  EXPECT_EQ(track.noteArrayCount, 2);

  const auto path = Text16Path(SharedFile("two-lists.rip"));
  ASSERT_TRUE(SaveRipFile(path.data(), true, false, false, 0, false));
  // With all tracks removed, whatever the checks below find can have come only from the saved
  // file.
  WVRemoveAllTracks(1, 0);
  ASSERT_EQ(OpenRipFile(path.data(), false, true, false, true, -1, -1, true), 0);
  EXPECT_EQ(TrackAt(0)->noteArrayCount, 2);
  ASSERT_EQ(TrackAt(0)->noteArrays[1].count, 1);
  EXPECT_EQ(TrackAt(0)->noteArrays[1].notes[0].firstStart, 3.0f);
}

}  // namespace
