/*
 * Checks the two drivers that give chord sets their voices, alone and within the full
 * transcription. A run prepares the notes in start order, builds the chord sets from them and
 * hands both to a driver or to TranscribeNotes. After a bare driver the voices are still numbered
 * across both staves, with 4 and 5 for the lower one; after TranscribeNotes each staff counts from
 * 0 again.
 */
#include <random>

#include "dormant/notation_transcriber.h"
#include "dormant/voice_assignment_drivers.h"
#include "dormant_fixture.h"
#include "transcription_pieces.h"

namespace {

using namespace dormant;

// Every test gets eight bars of 2 s, so the last bar line is at 16 s.
class VoiceDriversTest : public DormantTest {
 protected:
  void SetUp() override
  {
    DormantTest::SetUp();
    SetRegularBars(0, 8, 2.0f);
  }

  // Prepares every note, builds its chord sets and runs the transcription
  // with both drivers.
  void Transcribe(TranscriptionSettings settings, int32_t flag, int32_t voices = 0)
  {
    StartOrder notes;
    PrepareTranscriptionNotes(notes);
    ChordSetCollection collection;
    BuildChordSets(collection, notes, notes.begin(), notes.end(), settings);
    // With the default of 0 voices the track's own staff count stays in force, so the caller has
    // to set it beforehand.
    if (voices > 0) SetStaffCount(voices, settings);
    TranscribeNotes(0, notes, notes.begin(), notes.end(), collection, settings, flag);
  }

  // Runs one driver on the chord sets of every note, without the mapping.
  template <typename Driver>
  void RunDriver(Driver driver, const TranscriptionSettings& settings, int32_t flag = 0)
  {
    // The chord sets are built from the prepared notes, so this order matters; the driver also
    // takes the notes by their ends.
    StartOrder notes;
    PrepareTranscriptionNotes(notes);
    ChordSetCollection collection;
    BuildChordSets(collection, notes, notes.begin(), notes.end(), settings);
    EndOrder byEnd = AllNotesByEnd();
    driver(0, collection, notes, byEnd, settings, flag);
  }
};

TEST_F(VoiceDriversTest, DriverEdgeCases)
{
  TranscriptionSettings multi;
  multi.passMode = 2;
  multi.staffMode = 3;

  // Two overlapping chord sets alone: the first fitting tuple (0,1).
  const uint32_t upper = AddPitched(1.0f, 2.0f, 72.0f);
  const uint32_t lower = AddPitched(1.0f, 2.0f, 60.0f);
  RunDriver(AssignVoicesMultiPass, multi);
  EXPECT_EQ(At(upper).voice, 0);
  EXPECT_EQ(At(lower).voice, 1);

  // With passMode 1 every chord set that no group voiced ends in voice 0.
  TranscriptionSettings passOne;
  passOne.passMode = 1;
  // These two overlap nothing. Even the low pitch 40 ends in voice 0 here, not in a voice of the
  // lower staff, while the overlapping pair from before again gets 0 and 1.
  const uint32_t low = AddPitched(3.0f, 3.5f, 40.0f);
  const uint32_t high = AddPitched(4.0f, 4.5f, 84.0f);
  RunDriver(AssignVoicesSinglePass, passOne);
  EXPECT_EQ(At(low).voice, 0);
  EXPECT_EQ(At(high).voice, 0);
  EXPECT_EQ(At(upper).voice, 0);
  EXPECT_EQ(At(lower).voice, 1);
}

TEST_F(VoiceDriversTest, LoneChordSetsAfterABatchFollowTheRegister)
{
  // The lone note begins just as a two-note batch ends, and its pitch alone changes the outcome:
  // 72 goes to the upper staff's first voice and 48 to the lower staff's, 4.
  const struct {
    float pitch;
    uint8_t voice;
  } cases[] = {{72.0f, 0}, {48.0f, 4}};
  for (const auto& c : cases) {
    // Drops the notes of the previous case, which would otherwise take part in this run.
    TrackAt(0)->noteArrays[0].count = 0;
    AddPitched(0.0f, 0.5f, 76.0f);
    AddPitched(0.0f, 0.5f, 64.0f);
    const uint32_t lone = AddPitched(0.5f, 1.0f, c.pitch);
    RunDriver(AssignVoicesSinglePass, {});
    EXPECT_EQ(At(lone).voice, c.voice) << c.pitch;
  }
}

TEST_F(VoiceDriversTest, SecondVoicesWithoutAFirstGoBackToTheirStaff)
{
  const uint32_t upperSecond = AddPitched(0.5f, 1.0f, 67.0f);
  const uint32_t lowerSecond = AddPitched(0.5f, 1.0f, 43.0f);
  const uint32_t laterFirst = AddPitched(6.5f, 7.0f, 72.0f);  // another window
  const uint32_t laterSecond = AddPitched(6.5f, 7.0f, 65.0f);
  ChordSetCollection collection;
  StartOrder notes = AllNotesByStart();
  BuildChordSets(collection, notes, notes.begin(), notes.end(), {});
  const struct {
    uint32_t note;
    uint8_t voice;
  } given[] = {{upperSecond, 1}, {lowerSecond, 5}, {laterFirst, 0}, {laterSecond, 1}};
  // The voices are set by hand after the chord sets are built, so the repair meets a state chosen
  // here: 1 and 5 are second voices, and at 0.5 s neither has a first voice beside it.
  for (const auto& g : given) At(g.note).voice = g.voice;
  RepairSecondVoices(collection);
  // The voice is taken back but the staff is kept as a restriction, so a later assignment can
  // still tell upper from lower.
  EXPECT_EQ(At(upperSecond).voice, kVoiceUnassigned);
  EXPECT_EQ(At(upperSecond).staff, kStaffUpperOnly);
  EXPECT_EQ(At(lowerSecond).voice, kVoiceUnassigned);
  EXPECT_EQ(At(lowerSecond).staff, kStaffLowerOnly);
  // This second voice has a first voice at the same time and is left as it was.
  EXPECT_EQ(At(laterSecond).voice, 1);
  EXPECT_EQ(At(laterSecond).staff, 0);
}

TEST_F(VoiceDriversTest, TwoLinePieceLandsOnTwoStaves)
{
  const TwoLinePiece piece = AddTwoLinePiece(4);
  TranscriptionSettings settings;
  settings.passMode = 0;
  settings.staffMode = 2;
  Transcribe(settings, 1, 2);
  for (const uint32_t note : piece.melody) {
    EXPECT_EQ(At(note).staff, 0) << note;
    EXPECT_EQ(At(note).voice, 0) << note;
  }
  // The bass shares voice 0 with the melody because voices count per staff once they are mapped.
  for (const uint32_t note : piece.bass) {
    EXPECT_EQ(At(note).staff, 1) << note;
    EXPECT_EQ(At(note).voice, 0) << note;
  }
  EXPECT_EQ(TrackAt(0)->noteArrayCount, 2);
}

TEST_F(VoiceDriversTest, ChoraleKeepsEveryLineInItsVoice)
{
  // One row for each line from the top down, one column for each bar; all four notes of a bar
  // start and end together, so only pitch can tell the lines apart.
  static constexpr float kLines[4][4] = {
      {72, 74, 76, 74}, {64, 65, 67, 69}, {55, 57, 59, 60}, {43, 45, 47, 48}};
  std::vector<uint32_t> notes[4];
  for (int32_t bar = 0; bar < 4; ++bar) {
    for (int32_t line = 0; line < 4; ++line) {
      notes[line].push_back(AddPitched(2.0f * static_cast<float>(bar), 2.0f * static_cast<float>(bar + 1),
                                       kLines[line][bar]));
    }
  }
  // Transcribe is called without a voice count below, so the two staves must be set here.
  TrackAt(0)->noteArrayCount = 2;
  TranscriptionSettings settings;
  settings.passMode = 2;
  settings.staffMode = 2;
  Transcribe(settings, 0);
  const struct {
    uint8_t staff, voice;
  } expected[4] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}};
  for (int32_t line = 0; line < 4; ++line) {
    for (const uint32_t note : notes[line]) {
      EXPECT_EQ(At(note).staff, expected[line].staff) << "line " << line << " note " << note;
      EXPECT_EQ(At(note).voice, expected[line].voice) << "line " << line << " note " << note;
    }
  }
}

TEST_F(VoiceDriversTest, RandomCloudsEndVoicedOrUnvoiced)
{
  const struct {
    int32_t passMode;
    int32_t chordMode;
    int32_t staffMode;
  } runs[] = {{2, 0, 2}, {2, 2, 1}, {0, 0, 2}, {1, 2, 1}, {0, 1, 3}};
  // Combines different modes, each with three seeds, and checks only rules that hold for any cloud
  // of notes.
  for (const auto& run : runs) {
    for (const uint32_t seed : {1u, 2u, 3u}) {
      TrackAt(0)->noteArrays[0].count = 0;
      // An earlier run may have left two staves, so each run starts again from one.
      TrackAt(0)->noteArrayCount = 1;
      std::mt19937 random(seed);
      std::uniform_real_distribution<float> start(0.0f, 15.0f);
      std::uniform_real_distribution<float> length(0.05f, 1.5f);
      std::uniform_int_distribution<int32_t> pitch(36, 90);
      std::uniform_int_distribution<int32_t> chord(0, 4);
      for (int32_t i = 0; i < 300; ++i) {
        const float begin = start(random);
        // Some notes share their start with the one before and link to it.
        const bool member = i > 0 && chord(random) == 0;
        // About one note in five takes over the start of the note before it. The link i - 1 is a
        // record index, which holds because the array was emptied first.
        const float from = member ? At(static_cast<uint32_t>(i - 1)).firstStart : begin;
        // C++ leaves open whether length or pitch is drawn first, so the notes of a seed can
        // differ between compilers.
        AddPitched(from, from + length(random), static_cast<float>(pitch(random)), member ? i - 1 : -1);
      }
      AddPitched(16.5f, 17.0f, 60.0f);  // past the last bar line: excluded
      TranscriptionSettings settings;
      settings.passMode = run.passMode;
      settings.chordMode = run.chordMode;
      settings.staffMode = run.staffMode;
      Transcribe(settings, 1, 4);
      for (int32_t i = 0; i < TrackAt(0)->noteArrays[0].count; ++i) {
        const NoteRecord& note = At(static_cast<uint32_t>(i));
        // Random notes can get here too: a start just below 15 with a length near 1.5 ends past
        // 16.
        if (note.firstEnd > 16.0f) {  // past the last bar line
          EXPECT_EQ(note.voice, kVoiceExcluded);
          continue;
        }
        EXPECT_TRUE(note.voice <= 3 || note.voice == kVoiceUnvoiced)
            << "passMode " << run.passMode << " seed " << seed << " note " << i << " voice " << int{note.voice};
        // The staff is checked only for notes with a real voice; an unvoiced note's staff is left
        // open.
        if (note.voice != kVoiceUnvoiced) {
          EXPECT_LE(note.staff, 1);
        }
      }
    }
  }
}

}  // namespace
