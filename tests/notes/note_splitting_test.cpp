// Splitting notes at pitch steps and at renewed attacks, on records built
// from pitch and level curves.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <memory>
#include <vector>

#include "note_pass_fixture.h"
#include "notes/note_splitting.h"

namespace {

class NoteSplittingTest : public NotePassTest {
 protected:
  static uint32_t AddCurveNote(const RecordCurves& curves)
  {
    AddRecordNote(0, BuildHarmonicRecord(curves));
    return static_cast<uint32_t>(TrackAt(0)->noteArrays[0].count - 1);
  }

  // The frames at which the note asked to be split, every split refused.
  static std::vector<int32_t> RefusedSplitFrames(uint32_t index)
  {
    std::vector<int32_t> frames;
    const NoteSplitter refuse = [&frames](int32_t, int32_t, float time) {
      frames.push_back(static_cast<int32_t>(std::lround(time / kFrame)));
      return false;
    };
    EXPECT_EQ(SplitNoteAtStepsAndOnsets(0, static_cast<int32_t>(index), refuse), 0);
    return frames;
  }

};

struct SplittingCase {
  const char* name;
  RecordCurves curves;
  int32_t firstSplit;  // frame of the first split asked for, -1 none
};

std::vector<float> Glide(size_t frames, float from, double semitonesPerFrame)
{
  std::vector<float> pitch(frames);
  for (size_t i = 0; i < frames; ++i) pitch[i] = static_cast<float>(from * std::pow(2.0, i * semitonesPerFrame / 12.0));
  return pitch;
}

// The levels with `by` added at one frame.
std::vector<float> Bumped(std::vector<float> level, size_t at, float by)
{
  level[at] += by;
  return level;
}

// The levels with frames from .. to - 1 at `value`.
std::vector<float> Dipped(std::vector<float> level, size_t from, size_t to, float value)
{
  std::fill(level.begin() + static_cast<std::ptrdiff_t>(from), level.begin() + static_cast<std::ptrdiff_t>(to), value);
  return level;
}

// The levels with `by` added at every odd frame before `end`.
std::vector<float> Wobbling(std::vector<float> level, size_t end, float by)
{
  for (size_t f = 1; f < end; f += 2) level[f] += by;
  return level;
}

// 220 Hz wavering by 16 cents frame to frame (no stable run) until frame
// 26, steady to 29, then gliding up 0.3 semitone a frame to 1.5 semitones
// at frame 34: a bowed step into the next note.
std::vector<float> WaveringThenGliding()
{
  std::vector<float> pitch(64);
  for (size_t i = 0; i < pitch.size(); ++i) {
    const double semitones = i < 30 ? 0.0 : std::min(1.5, 0.3 * static_cast<double>(i - 29));
    pitch[i] = i < 26 && i % 2 == 1 ? 222.0f : static_cast<float>(220.0 * std::pow(2.0, semitones / 12.0));
  }
  return pitch;
}

TEST_F(NoteSplittingTest, PitchStepsAndOnsetsAreFoundWhereTheyLie)
{
  // A low note's pitch moves at frame 32 (its long window already sees the
  // next note), its level barely rising there; the next note's attack comes
  // at frame 38.
  const std::vector<float> lowStep = PitchStep(64, 110, 32, 2);
  const std::vector<float> laterAttack = Bumped(LevelStep(64, 1000, 38, 6), 32, 5);
  const SplittingCase cases[] = {
      {"220 Hz stepping a semitone up, the level rising there", RecordCurves(PitchStep(64, 220, 32, 1.0)).Levels(LevelStep(64, 1000, 32, 3)), 32},
      {"0.9 semitone at 80 Hz lies below the threshold", RecordCurves(PitchStep(64, 80, 32, 0.9)).Levels(LevelStep(64, 1000, 32, 3)), -1},
      {"0.9 semitone at 200 Hz lies above it", RecordCurves(PitchStep(64, 200, 32, 0.9)).Levels(LevelStep(64, 1000, 32, 3)), 32},
      {"a step 3 semitones down, the level wavering up a little 5 frames before it",
       RecordCurves(PitchStep(104, 97, 60, -3)).Levels(Bumped(LevelStep(104, 1000, 60, 3), 55, 10)), 60},
      {"a low note dying away before the next note's attack", RecordCurves(lowStep).Levels(Dipped(laterAttack, 33, 38, 400)), 38},
      {"a legato step, the level rising later without dying away first", RecordCurves(lowStep).Levels(laterAttack), 32},
      {"a step whose level dies away and then rises no more than it wobbled before",
       RecordCurves(lowStep).Levels(Dipped(Bumped(Wobbling(LevelStep(64, 1000, 38, -2.5), 30, 300), 32, 5), 33, 38, 500)), 32},
      {"a bowed step, its level rising with the glide, most steeply where it arrives",
       RecordCurves(WaveringThenGliding()).Levels(Then(Then(Steady(30, 1000), {1100, 1250, 1450, 1700}), Steady(30, 2000))),
       30},
      {"a step whose level swells over the frames before the pitch moves",
       RecordCurves(PitchStep(64, 220, 32, 1.0)).Levels(Then(Then(Steady(28, 1000), {1100, 1200, 1300, 1400}), Steady(32, 2000))),
       32},
      {"a glide has no stable run", RecordCurves(Glide(64, 220, 0.125)).Levels(LevelStep(64, 1000, 32, 3)), -1},
      {"a re-attack of 6 dB", RecordCurves(Steady(128, 330)).Levels(LevelStep(128, 2000, 64, 6)), -1},
      {"a re-attack of 8 dB", RecordCurves(Steady(128, 330)).Levels(LevelStep(128, 2000, 64, 8)), 64},
      {"a bowed re-attack, its level rising from frame 60 and most steeply at 64",
       RecordCurves(Steady(128, 330)).Levels(Then(Then(Steady(60, 1000), {1050, 1150, 1300, 1500}), Steady(64, 4000))), 60},
      {"a note shorter than 0.1 s", RecordCurves(Steady(6, 330)).Levels(LevelStep(6, 500, 3, 20)), -1},
      {"a percussion note", RecordCurves(PitchStep(128, 220, 64, 2)).Levels(LevelStep(128, 500, 64, 20)).Percussion(), -1},
  };
  for (const SplittingCase& c : cases) {
    SCOPED_TRACE(c.name);
    TrackAt(0)->noteArrays[0].count = 0;
    const std::vector<int32_t> frames = RefusedSplitFrames(AddCurveNote(c.curves));
    EXPECT_EQ(frames.empty() ? -1 : frames.front(), c.firstSplit);
  }
}

TEST_F(NoteSplittingTest, ARiseIsAnOnsetOnlyWhereTheWholeToneRises)
{
  // A 330 Hz tone rises 8 dB at frame 64, where another note that sounded
  // since frame 0 ends: on one of its harmonics that note held a partial
  // the tone takes back there, no new attack.
  struct EndingNoteCase {
    const char* name;
    float frequency;
    float level;
    int32_t firstSplit;
  };
  const EndingNoteCase cases[] = {
      {"its 2nd harmonic, holding the whole rise", 660, 3024, -1},
      {"a semitone off its 2nd harmonic", 699, 3024, 64},
      {"its 2nd harmonic, holding little of a re-attack's rise", 660, 100, 64},
  };
  for (const EndingNoteCase& c : cases) {
    SCOPED_TRACE(c.name);
    TrackAt(0)->noteArrays[0].count = 0;
    const uint32_t tone = AddCurveNote(RecordCurves(Steady(128, 330)).Levels(LevelStep(128, 2000, 64, 8)));
    AddCurveNote(RecordCurves(Steady(64, c.frequency)).Levels(Steady(64, c.level)));
    const std::vector<int32_t> frames = RefusedSplitFrames(tone);
    EXPECT_EQ(frames.empty() ? -1 : frames.front(), c.firstSplit);
  }
}

TEST_F(NoteSplittingTest, APartialTakenAndGivenBackIsNoOnsetWhereverTheTakingStarted)
{
  // A 330 Hz tone loses its 2nd harmonic to another note until frame 64 and
  // takes it back there while its level rises 5 dB over where it was before
  // (a swell, not a re-attack): its own level dips while the other note
  // holds the partial.
  struct TakenPartialCase {
    const char* name;
    float frequency;
    size_t takenFrom;
    std::vector<float> tonePitch;
    int32_t firstSplit;
  };
  // A bowed tone's vibrato: at frame 63 its pitch lies more than half a
  // semitone under half the 660 Hz note's.
  const std::vector<float> vibrato = Then(Then(Steady(60, 330), Steady(4, 340)), Steady(64, 330));
  const TakenPartialCase cases[] = {
      {"taken inside the onset search's windows", 660, 56, Steady(128, 330), -1},
      {"taken from the start, the tone off the partial's place at the last frame", 660, 0, vibrato, -1},
      {"a semitone off its 2nd harmonic", 699, 56, Steady(128, 330), 64},
  };
  for (const TakenPartialCase& c : cases) {
    SCOPED_TRACE(c.name);
    TrackAt(0)->noteArrays[0].count = 0;
    const std::vector<float> level = Then(Dipped(Steady(64, 2000), c.takenFrom, 64, 1000), Steady(64, 3600));
    const uint32_t tone = AddCurveNote(RecordCurves(c.tonePitch).Levels(level));
    AddRecordNote(static_cast<int32_t>(c.takenFrom),
                  BuildHarmonicRecord(RecordCurves(Steady(64 - c.takenFrom, c.frequency)).Levels(Steady(64 - c.takenFrom, 1000))));
    const std::vector<int32_t> frames = RefusedSplitFrames(tone);
    EXPECT_EQ(frames.empty() ? -1 : frames.front(), c.firstSplit);
  }
}

TEST_F(NoteSplittingTest, AnUpperHarmonicRiseIsNoOnsetWhereItLiesOnTheStartingNotesPartials)
{
  // From frame 64 some upper harmonics of a steady 220 Hz tone are 26 dB
  // louder (its fundamental steady, so only the upper harmonics' search sees
  // an attack), and another note starts there. Where the rising harmonics are
  // that note's partials, its attack shows in them, not a new one of the
  // tone's.
  struct StartingNoteCase {
    const char* name;
    float frequency;
    std::vector<int32_t> rising;  // harmonic numbers
    int32_t firstSplit;
  };
  const StartingNoteCase cases[] = {
      {"its octave starts, the rise in the harmonics they share", 440, {4, 6, 8}, -1},
      {"a semitone above its octave starts", 466, {4, 6, 8}, 64},
      {"its octave starts, the rise in harmonics of its own", 440, {5, 7}, 64},
  };
  for (const StartingNoteCase& c : cases) {
    SCOPED_TRACE(c.name);
    TrackAt(0)->noteArrays[0].count = 0;
    std::unique_ptr<HarmonicRecord> tone = BuildHarmonicRecord(RecordCurves(Steady(128, 220)).Harmonics(8));
    for (const int32_t harmonic : c.rising) {
      uint16_t* amplitudes = tone->harmonics[harmonic - 1]->amplitudes;
      for (int32_t i = 64; i < 128; ++i) amplitudes[i] = static_cast<uint16_t>(amplitudes[i] * 20);
    }
    AddRecordNote(0, std::move(tone));
    AddRecordNote(64, BuildHarmonicRecord(RecordCurves(Steady(64, c.frequency)).Harmonics(4)));
    const std::vector<int32_t> frames = RefusedSplitFrames(0);
    EXPECT_EQ(frames.empty() ? -1 : frames.front(), c.firstSplit);
  }
}

TEST_F(NoteSplittingTest, ARefusedOnsetSplitMovesOnToTheNextWindowLength)
{
  // One refused request per window length of the first pass, then done.
  const uint32_t note = AddCurveNote(RecordCurves(Steady(128, 330)).Levels(LevelStep(128, 2000, 64, 8)));
  EXPECT_EQ(RefusedSplitFrames(note), (std::vector<int32_t>{64, 64, 64, 64, 64}));
}

TEST_F(NoteSplittingTest, ASemitoneStepBecomesTwoNotesMeetingAtTheStep)
{
  AddCurveNote(RecordCurves(PitchStep(64, 220, 32, 1.0)).Levels(LevelStep(64, 1000, 32, 3)).Harmonics(3));
  SplitNotesAtStepsAndOnsets();
  ASSERT_EQ(TrackAt(0)->noteArrays[0].count, 2);
  EXPECT_FLOAT_EQ(Note(0, 0).end, static_cast<float>(32 * kFrame));
  EXPECT_FLOAT_EQ(Note(0, 1).start, static_cast<float>(32 * kFrame));
  EXPECT_EQ(HarmonicFrameCount(*Note(0, 1).analysis), 32);
}

TEST_F(NoteSplittingTest, AReAttackedNoteIsSplitOnceAtTheAttack)
{
  AddCurveNote(RecordCurves(Steady(128, 330)).Levels(LevelStep(128, 2000, 64, 8)));
  SplitNotesAtStepsAndOnsets();
  ASSERT_EQ(TrackAt(0)->noteArrays[0].count, 2);
  EXPECT_FLOAT_EQ(Note(0, 1).start, 1.0f);
}

TEST_F(NoteSplittingTest, ANoteSplitEarlierInThePassCountsAsItsPartsForTheNotesAfterIt)
{
  // A 330 Hz note re-attacked at frame 64 is split there first; its first
  // part then ends at 64 on the 2nd harmonic of a 165 Hz tone, which rises
  // there by the partial given back: the tone stays one note.
  AddCurveNote(RecordCurves(Steady(128, 330)).Levels(LevelStep(128, 3024, 64, 8)));
  AddCurveNote(RecordCurves(Steady(128, 165)).Levels(LevelStep(128, 2000, 64, 8)));
  SplitNotesAtStepsAndOnsets();
  ASSERT_EQ(TrackAt(0)->noteArrays[0].count, 3);
  EXPECT_FLOAT_EQ(Note(0, 2).start, 1.0f) << "the 330 Hz note's second part";
}

}  // namespace
