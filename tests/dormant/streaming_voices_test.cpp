/*
 * Checks the assignment of notes to voices as a walk over chord sets in order of start. Stream
 * runs the whole path: it prepares the notes of the track, hands them to AssignVoicesStreaming and
 * returns the number of voices, while the voices themselves are read back from the note records.
 * Other tests build chord sets themselves and call one stage directly, such as placing, splitting,
 * merging or cutting into windows. Chord sets refer to notes by index, so a change to a set's
 * voice shows in the records.
 */
#include <random>

#include "dormant/chord_set_windows.h"
#include "dormant/notation_transcriber.h"
#include "dormant/streaming_voices.h"
#include "dormant_fixture.h"
#include "transcription_pieces.h"

namespace {

using namespace dormant;

// Eight bars of 2 s give 16 s of grid, and a step of 2 / 32 = 0.0625 s in 4/4.
class StreamingVoicesTest : public DormantTest {
 protected:
  void SetUp() override
  {
    DormantTest::SetUp();
    SetRegularBars(0, 8, 2.0f);
  }

  // The metre passed on is 4/4 whatever the track says, so a test that sets another time signature
  // changes only what is read from the track itself.
  static int32_t Stream(const TranscriptionSettings& settings = {})
  {
    StartOrder notes;
    PrepareTranscriptionNotes(notes);
    return AssignVoicesStreaming(notes, notes.begin(), notes.end(), settings, TimeSignatureValue::Create(4, 4));
  }
};

TEST_F(StreamingVoicesTest, MelodyStaysInVoiceZeroAndCutsTails)
{
  // The cut applies to the notation end, firstEnd, which moves to the start of the next note. The
  // sounding end keeps its 0.52 s.
  const uint32_t first = AddPitched(0.0f, 0.52f, 60.0f);  // its tail overlaps the next by 0.02 s
  const uint32_t second = AddPitched(0.5f, 1.0f, 64.0f);
  const uint32_t third = AddPitched(1.0f, 1.5f, 67.0f);
  EXPECT_EQ(Stream(), 1);
  for (const uint32_t note : {first, second, third}) EXPECT_EQ(At(note).voice, 0);
  EXPECT_EQ(At(first).firstEnd, 0.5f);
  EXPECT_EQ(At(first).end, 0.52f);
}

TEST_F(StreamingVoicesTest, ChordOverNothingGoesWholeToTheNearestVoice)
{
  const uint32_t before = AddPitched(0.0f, 1.0f, 60.0f);
  // The last argument is the index of the chord head. The note added before has index 0, so the
  // root is note 1 and names itself; adding notes in another order would break these links.
  const uint32_t root = AddPitched(1.0f, 2.0f, 60.0f, 1);
  const uint32_t third = AddPitched(1.0f, 2.0f, 64.0f, 1);
  const uint32_t fifth = AddPitched(1.0f, 2.0f, 67.0f, 1);
  EXPECT_EQ(Stream(), 1);
  EXPECT_EQ(At(before).voice, 0);
  for (const uint32_t note : {root, third, fifth}) {
    EXPECT_EQ(At(note).voice, 0);
    EXPECT_EQ(ChordHead(At(note)), static_cast<int32_t>(root));
  }
}

TEST_F(StreamingVoicesTest, SpreadChordOfOneVoiceMovesItsLastNoteOn)
{
  // All three notes sound over the same second. The state is set up by hand as the walk would hold
  // it, with this note's set in slot 0 and voices 0 and 1 open to the chord that follows.
  const uint32_t held = AddPitched(0.0f, 1.0f, 60.0f);
  const uint32_t low = AddPitched(0.0f, 1.0f, 61.0f);
  const uint32_t high = AddPitched(0.0f, 1.0f, 62.0f);
  ChordSetCollection collection;
  StreamingVoices state;
  auto [slot, insertedSlot] = collection.Insert(MakeChordSet({held}));
  state.slots[0] = *slot;
  state.freeVoices = {0, 1};
  auto [chord, inserted] = collection.Insert(MakeChordSet({low, high}));
  ASSERT_TRUE(inserted);
  // Placing note by note leaves the low note in voice 0 and moves the high one to voice 1. The
  // moved note needs a set of its own, so the collection grows from two sets to three and slot 1
  // holds that new set.
  PlaceChordSetInVoice(chord, state, collection, Placement::kNoteByNote, {}, true);
  EXPECT_EQ(At(low).voice, 0);
  EXPECT_EQ(At(high).voice, 1);
  EXPECT_EQ(state.freeVoices, (std::set<uint8_t>{0, 1}));
  EXPECT_EQ(state.highestVoice, 1u);
  EXPECT_EQ(collection.size(), 3u);
  EXPECT_EQ(state.slots[1]->Notes(), std::vector<uint32_t>{high});
}

TEST_F(StreamingVoicesTest, CoincidingChordSetsOfAHomophonicStaffMerge)
{
  std::vector<uint32_t> notes;
  // Each bar has two notes that start and end together, followed by a single note, all without
  // chord heads.
  for (int bar = 0; bar < 2; ++bar) {
    const float start = 2.0f * static_cast<float>(bar);
    notes.push_back(AddPitched(start, start + 1.0f, 72.0f));
    notes.push_back(AddPitched(start, start + 1.0f, 67.0f));
    notes.push_back(AddPitched(start + 1.0f, start + 2.0f, 71.0f));
  }
  ChordSetCollection collection;
  StartOrder ordered = AllNotesByStart();
  BuildChordSets(collection, ordered, ordered.begin(), ordered.end(), {});
  const uint8_t voices[] = {0, 1, 2, 0, 1, 2};
  for (size_t i = 0; i < notes.size(); ++i) At(notes[i]).voice = voices[i];
  MergeSplitVoices(collection);
  // The six notes end as four sets, since in each bar the two coinciding notes become one and the
  // third stays alone.
  ASSERT_EQ(collection.size(), 4u);
  EXPECT_EQ((*collection.begin())->Notes(), (std::vector<uint32_t>{notes[0], notes[1]}));
  for (const uint32_t note : notes) EXPECT_EQ(At(note).voice, 0) << note;

  // A staff where one chord set starts inside another is left alone.
  At(notes[2]).firstStart = 0.5f;
  ChordSetCollection overlapping;
  ordered = AllNotesByStart();
  BuildChordSets(overlapping, ordered, ordered.begin(), ordered.end(), {});
  // The first merge put all notes in voice 0, so the split voices are written again; otherwise the
  // check below could not show that nothing was merged.
  for (size_t i = 0; i < notes.size(); ++i) At(notes[i]).voice = voices[i];
  MergeSplitVoices(overlapping);
  EXPECT_EQ(At(notes[1]).voice, 1);
}

TEST_F(StreamingVoicesTest, TwoLinePieceTakesTwoVoices)
{
  // Voices count from the bottom here: the bass takes 0 and the melody 1.
  const TwoLinePiece piece = AddTwoLinePiece(4);
  EXPECT_EQ(Stream(), 2);
  for (const uint32_t note : piece.bass) EXPECT_EQ(At(note).voice, 0) << note;
  for (const uint32_t note : piece.melody) EXPECT_EQ(At(note).voice, 1) << note;
}

TEST_F(StreamingVoicesTest, OverlapAndInterleaveTests)
{
  const uint32_t a = AddPitched(0.0f, 1.0f, 60.0f);
  const uint32_t b = AddPitched(0.05f, 0.3f, 64.0f);  // within a step of a
  const uint32_t c = AddPitched(0.5f, 1.2f, 64.0f);   // overlaps a by 0.5 s
  const uint32_t d = AddPitched(0.9f, 1.5f, 65.0f);   // overlaps a by 0.1 s: below both limits
  const uint32_t e = AddPitched(0.998f, 1.5f, 65.0f); // overlaps a by half a frame or less
  const uint32_t top = AddPitched(0.0f, 1.0f, 72.0f);
  const TimeSignatureValue fourFour = TimeSignatureValue::Create(4, 4);
  const auto sa = MakeChordSet({a});
  // The shared time decides, not just any overlap: b shares 0.25 s with a and c shares 0.5 s,
  // while d with 0.1 s and e with 0.002 s do not count as sounding together.
  EXPECT_TRUE(SoundsWith(*sa, *MakeChordSet({b}), 2.0f, fourFour));
  EXPECT_TRUE(SoundsWith(*sa, *MakeChordSet({c}), 2.0f, fourFour));
  EXPECT_FALSE(SoundsWith(*sa, *MakeChordSet({d}), 2.0f, fourFour));
  EXPECT_FALSE(SoundsWith(*sa, *MakeChordSet({e}), 2.0f, fourFour));
  // A metre of 0/0 falls back to the 4/4 step of 0.0625 s, so the answer for d must be the same
  // under both.
  EXPECT_TRUE(SoundsWith(*sa, *MakeChordSet({d}), 2.0f, TimeSignatureValue::Create(0, 0)) ==
              SoundsWith(*sa, *MakeChordSet({d}), 2.0f, fourFour));
  EXPECT_NEAR(StreamingStepLength(2.0f, TimeSignatureValue::Create(0, 0)), 0.0625f, 1e-6f);

  // Interleaving has a direction: pitch 64 lies between 60 and 72, but a set of one pitch has no
  // inside for another to lie in. The last case has a fitting pitch, 65, and fails on its short
  // overlap.
  const auto outer = MakeChordSet({a, top});
  EXPECT_TRUE(InterleavesWith(*outer, *MakeChordSet({c}), 2.0f, fourFour));
  EXPECT_FALSE(InterleavesWith(*MakeChordSet({c}), *outer, 2.0f, fourFour));
  EXPECT_FALSE(InterleavesWith(*outer, *MakeChordSet({e}), 2.0f, fourFour));
}

TEST_F(StreamingVoicesTest, SplitTestByChordMode)
{
  AddPitched(0.0f, 1.0f, 48.0f, 0);
  AddPitched(0.0f, 1.0f, 72.0f, 0);  // 24 semitones: beyond either span
  AddPitched(0.2f, 0.8f, 60.0f);     // interleaves, sounding with it
  ChordSetCollection collection;
  StartOrder ordered = AllNotesByStart();
  BuildChordSets(collection, ordered, ordered.begin(), ordered.end(), {});
  const auto wide = collection.begin();
  ASSERT_EQ((*wide)->Size(), 2u);
  const TimeSignatureValue fourFour = TimeSignatureValue::Create(4, 4);
  // In chord mode 1 this wide set is split only when the flag is set; modes 0 and 2 split it
  // without the flag.
  const struct {
    int32_t chordMode;
    bool flag, split;
  } cases[] = {{0, false, true}, {1, false, false}, {1, true, true}, {2, false, true}};
  for (const auto& c : cases) {
    TranscriptionSettings settings;
    settings.chordMode = c.chordMode;
    EXPECT_EQ(ShouldSplitChordSet(collection, wide, c.flag, 2.0f, fourFour, settings), c.split) << c.chordMode;
  }
}

TEST_F(StreamingVoicesTest, RandomCloudsFinishVoiced)
{
  for (const int32_t chordMode : {0, 1, 2, 3}) {
    // Fixed seeds make a failing cloud repeatable.
    for (const uint32_t seed : {4u, 5u}) {
      TrackAt(0)->noteArrays[0].count = 0;
      std::mt19937 random(seed);
      std::uniform_real_distribution<float> start(0.0f, 14.0f);
      std::uniform_real_distribution<float> length(0.05f, 1.5f);
      std::uniform_int_distribution<int32_t> pitch(36, 90);
      for (int32_t i = 0; i < 300; ++i) {
        const float from = start(random);
        // Notes 1, 8, 15 and so on name the note before them as chord head. Starts are random, so
        // such a pair need not sound together, and the walk has to cope with that. The latest
        // possible end, 14 + 1.5 = 15.5 s, stays inside the 16 s of bars.
        AddPitched(from, from + length(random), static_cast<float>(pitch(random)), i % 7 == 1 ? i - 1 : -1);
      }
      TranscriptionSettings settings;
      settings.chordMode = chordMode;
      const int32_t voices = Stream(settings);
      EXPECT_GE(voices, 1);
      EXPECT_LE(voices, 8);
      for (int32_t i = 0; i < 300; ++i) {
        const NoteRecord& note = At(static_cast<uint32_t>(i));
        // Each note must end in one of the eight voices or carry one of the two marks for notes
        // without a voice.
        EXPECT_TRUE(note.voice <= 7 || note.voice == kVoiceUnvoiced || note.voice == kVoiceExcluded)
            << "chordMode " << chordMode << " note " << i;
      }
      StartOrder ordered;
      PrepareTranscriptionNotes(ordered);
      ChordSetCollection collection;
      BuildChordSets(collection, ordered, ordered.begin(), ordered.end(), settings);
      std::uniform_int_distribution<int32_t> voice(0, 3);
      // Random voices give the merge splits that the walk might not produce itself. Nothing is
      // checked after it; the merge only has to run through.
      for (ChordSet* chordSet : collection) chordSet->SetVoice(static_cast<uint8_t>(voice(random)), true);
      MergeSplitVoices(collection);
    }
  }
}

TEST_F(StreamingVoicesTest, GridsWithoutUsableBars)
{
  const struct {
    const char* name;
    std::vector<float> bars;
    uint16_t numerator, denominator;
  } cases[] = {{"one bar", {4.0f}, 4, 4}, {"repeated bar times", {4.0f, 4.0f}, 0, 0}};
  // The first case has a single bar; in the second, the second bar starts and ends at 4 s and has
  // no length. Both must still give the two voices of the piece.
  for (const auto& c : cases) {
    TrackAt(0)->noteArrays[0].count = 0;
    SetBars(0, 0.0f, c.bars);
    SetTimeSignature(c.numerator, c.denominator);
    const TwoLinePiece piece = AddTwoLinePiece(2);
    EXPECT_EQ(Stream(), 2) << c.name;
  }
  // Without bars nothing lies before the last bar line; the streaming walk
  // still runs over a set given to it.
  SetBars(0, 0.0f, {});
  // The notes of the last case are still in the track. They are listed directly instead of through
  // Stream, whose preparation keeps only notes before the last bar line.
  StartOrder notes = AllNotesByStart();
  EXPECT_EQ(AssignVoicesStreaming(notes, notes.begin(), notes.end(), {}, TimeSignatureValue::Create(0, 0)), 2);
}

TEST_F(StreamingVoicesTest, WindowsStopAtTheLastBar)
{
  SetRegularBars(0, 3, 2.0f);
  AddPitched(0.0f, 1.0f, 60.0f);
  // Bar 0 ends at 2 s, so this note carries the first window on to 4 s, and the note at 2.5 s
  // falls into it as well.
  AddPitched(1.0f, 2.5f, 62.0f);  // reaches into bar 1: the window takes it
  AddPitched(2.5f, 3.0f, 64.0f);
  AddPitched(4.5f, 9.0f, 65.0f);  // ends past the last bar time
  AddPitched(9.5f, 10.0f, 67.0f);
  ChordSetCollection collection;
  StartOrder ordered = AllNotesByStart();
  BuildChordSets(collection, ordered, ordered.begin(), ordered.end(), {});
  std::vector<size_t> sizes;
  for (const ChordSetWindow& window : ChordSetWindows(collection)) sizes.push_back(window.size());
  // The first window holds the three notes before 4 s. The second takes both that remain, even the
  // one at 9.5 s, which starts after the last bar line at 6 s.
  EXPECT_EQ(sizes, (std::vector<size_t>{3, 2}));
}

}  // namespace
