/*
 * Checks the step grid and the functions that work on it: metres to grids, times to steps and
 * back, offbeat shifts and the snapping of voice ends. The tests add notes to the track, then call
 * either a single helper or a run of QuantiseToSteps, ShiftOffbeatNotes, StepsToTimes and
 * AlignVoiceEnds. That run shares the note records, which carry start steps and notation times,
 * and an EndSteps list with one entry per note. Some tests write stepPosition and EndSteps by hand
 * to enter the run in the middle.
 */
#include <cmath>
#include <limits>

#include "dormant/step_grid.h"
#include "dormant/step_quantisation.h"
#include "dormant/voice_end_alignment.h"
#include "dormant_fixture.h"

namespace {

using namespace dormant;

// Each test starts with four 2 s bars and sets other bars or another metre where its case needs
// them. Where a test sets the count of the note array to 0, it does so that At(0) is again the
// first note it adds.
class StepQuantisationTest : public DormantTest {
 protected:
  void SetUp() override
  {
    DormantTest::SetUp();
    SetRegularBars(0, 4, 2.0f);  // 4/4: 32 steps of 0.0625 s, beat 0.5 s
  }

  // A melody note in staff 0 voice 0.
  static uint32_t Voiced(float start, float end, float pitch = 60.0f, uint8_t voice = 0)
  {
    // The voice is written here, so the tests can quantise without running a voice assignment
    // first.
    const uint32_t note = AddPitched(start, end, pitch);
    SetVoice(note, voice, 0);
    return note;
  }

  // The record whose sounding start is `start`.
  static const NoteRecord& BySoundingStart(float start)
  {
    const NoteArray& notes = TrackAt(0)->noteArrays[0];
    for (int32_t i = 0; i < notes.count; ++i) {
      if (notes.notes[i].start == start) return notes.notes[i];
    }
    // A miss fails the test but does not stop it, so the first record is returned to keep the
    // reference valid; the track must hold at least one note.
    ADD_FAILURE() << "no note at " << start;
    return notes.notes[0];
  }
};

TEST_F(StepQuantisationTest, GridsOfTheMetres)
{
  // The counts follow 32 steps to a whole note: 6/8 gives 32 * 6 / 8 = 24, and its compound beat
  // of three eighths gets 12. A metre of 0/0 gets the 4/4 grid.
  const struct {
    int32_t numerator, denominator;
    int32_t k, beats, spb, levels;
    double stepLength;  // of a 2 s bar
  } cases[] = {
      {4, 4, 32, 4, 8, 2, 0.0625},  {6, 8, 24, 2, 12, 2, 2.0 / 24}, {3, 4, 24, 3, 8, 2, 2.0 / 24},
      {12, 8, 48, 4, 12, 2, 2.0 / 48}, {2, 2, 32, 2, 16, 3, 0.0625},  {5, 4, 40, 5, 8, 2, 0.05},
      {0, 0, 32, 4, 8, 2, 0.0625},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.numerator << "/" << c.denominator);
    const StepGrid grid = MakeStepGrid(TimeSignatureValue::Create(c.numerator, c.denominator));
    EXPECT_EQ(grid.stepsPerBar, c.k);
    EXPECT_EQ(grid.beats, c.beats);
    EXPECT_EQ(grid.stepsPerBeat, c.spb);
    EXPECT_EQ(GridLevelsOfBeat(grid.stepsPerBeat, grid.compound), c.levels);
    SetTimeSignature(static_cast<uint16_t>(c.numerator), static_cast<uint16_t>(c.denominator));
    AddPitched(0.0f, 8.0f, 60.0f);
    EXPECT_NEAR(StepLengthAtTime(1.0f), c.stepLength, 1e-9);
  }
  // A simple beat gains a level at 4, 8 and 16 steps, a compound one at 6, 12 and 24. Counts in
  // between keep the lower level, so 7 steps still give 1.
  const struct {
    int32_t spb;
    bool compound;
    int32_t levels;
  } levels[] = {{3, false, 0}, {4, false, 1}, {7, false, 1}, {16, false, 3}, {5, true, 0}, {6, true, 1}, {24, true, 3}};
  for (const auto& c : levels) EXPECT_EQ(GridLevelsOfBeat(c.spb, c.compound), c.levels) << c.spb;
  // At 32 steps to a whole note these bars come to 0.5, 2 and about 0.97 steps, and no grid is
  // made for them.
  for (const auto& [n, d] : {std::pair{1, 64}, std::pair{4, 64}, std::pair{1, 33}}) {
    EXPECT_FALSE(MakeStepGrid(TimeSignatureValue::Create(n, d)).Exists()) << n << "/" << d;
  }
  SetBars(0, 0.0f, {});
  EXPECT_EQ(StepLengthAtTime(1.0f), 0.0);
}

TEST_F(StepQuantisationTest, StepsAndTimes)
{
  // Times round to the nearest step of 0.0625 s: 0.03 s is 0.48 steps and gives 0, 0.032 s is
  // 0.512 and gives 1. A bar of no length, a NaN time or a step too large for the type gives
  // kNoStep.
  const struct {
    float time, barStart, barLength;
    int32_t step;
  } toSteps[] = {{1.0f, 0.0f, 2.0f, 16},  {0.03f, 0.0f, 2.0f, 0}, {0.032f, 0.0f, 2.0f, 1},
                 {1.0f, 0.0f, 0.0f, kNoStep}, {std::nanf(""), 0.0f, 2.0f, kNoStep}, {1e30f, 0.0f, 2.0f, kNoStep}};
  for (const auto& c : toSteps) EXPECT_EQ(TimeToStep(32, c.time, c.barStart, c.barLength), c.step) << c.time;

  // The last argument is the bar the step counts from. Step 40 from bar 0 is step 8 of bar 1, 2.5
  // + 0.5 = 3.0 s; step 8 from bar 2 is 4.5 + 0.5 = 5.0 s.
  SetBars(0, 0.5f, {2.5f, 4.5f, 6.5f});
  EXPECT_FLOAT_EQ(StepToTime(40, 32, 0), 3.0f);
  EXPECT_FLOAT_EQ(StepToTime(8, 32, 2), 5.0f);
  EXPECT_FLOAT_EQ(StepToTime(5 * 32 + 16, 32, 0), 11.5f);  // three bars past the last at its length
  // With a single bar of 1 s the whole bar in step 40 is dropped and step 8 remains: 0.5 + 8 / 32
  // = 0.75 s.
  SetBars(0, 0.5f, {1.5f});
  EXPECT_FLOAT_EQ(StepToTime(40, 32, 0), 0.75f);  // one bar: within it
  SetBars(0, 0.5f, {});
  EXPECT_FLOAT_EQ(StepToTime(40, 32, 0), 1.0f);   // no bars: 2 s bars
  EXPECT_EQ(CheckedStep(2147483646.0), 2147483646);
  // The largest int32 is 2147483647, so this value cannot be held as a step.
  EXPECT_EQ(CheckedStep(2147483648.0), kNoStep);
}

TEST_F(StepQuantisationTest, QuantisationEdgeCases)
{
  // A triplet on beat 2 of bar 0, then the next beat.
  const uint32_t n = Voiced(0.5f, 0.68f, 72.0f);
  // The second and third notes are 0.01 s off the exact thirds of the beat, so the checks below
  // show them being pulled onto 0.6667 s and 0.8333 s. They get no step, as thirds of an 8-step
  // beat fall between steps.
  const uint32_t second = Voiced(0.5f + 0.5f / 3.0f + 0.01f, 0.85f, 74.0f);
  const uint32_t third = Voiced(0.5f + 1.0f / 3.0f - 0.01f, 1.0f, 76.0f);
  const uint32_t m = Voiced(1.0f, 1.5f, 77.0f);
  const uint32_t late = Voiced(8.5f, 9.0f, 60.0f, 1);  // after the last bar line
  // The notation start is moved off the sounding start of 8.5 s, so the last checks can tell that
  // StepsToTimes went back to the sounding times.
  At(late).firstStart = 8.6f;
  EndSteps endSteps;
  ASSERT_TRUE(QuantiseToSteps(endSteps));
  ASSERT_EQ(endSteps.size(), 5u);
  EXPECT_EQ(TupletFlags(At(n)), kTripletMember | kTripletPlaced);
  EXPECT_EQ(TupletFlags(At(second)), kTripletPlaced);
  EXPECT_EQ(TupletFlags(At(third)), kTripletPlaced);
  EXPECT_EQ(TupletFlags(At(m)), kTripletMember);
  EXPECT_EQ(At(n).stepPosition, 8);
  EXPECT_EQ(At(second).stepPosition, kNoStep);
  EXPECT_EQ(At(m).stepPosition, 16);
  EXPECT_FLOAT_EQ(At(second).firstStart, 0.5f + 0.5f / 3.0f);
  EXPECT_FLOAT_EQ(At(third).firstStart, 0.5f + 1.0f / 3.0f);
  EXPECT_FLOAT_EQ(At(n).firstEnd, 0.5f + 0.5f / 3.0f);
  EXPECT_EQ(At(late).stepPosition, kNoStep);
  EXPECT_EQ(StepsToTimes(endSteps), 5);
  EXPECT_EQ(BySoundingStart(8.5f).firstStart, 8.5f);  // its sounding times
  EXPECT_EQ(BySoundingStart(8.5f).firstEnd, 9.0f);
}

TEST_F(StepQuantisationTest, StepsBeyondTheGridGrowIt)
{
  SetRegularBars(0, 2, 1.5f);
  const uint32_t note = Voiced(0.0f, 0.5f);
  // Step 112 is step 16 of bar 3, but only bars 0 and 1 exist. Two more of 1.5 s are added, which
  // puts the note at 4.5 + 0.75 = 5.25 s. Having no end step, it is given one step of length and
  // ends on step 113.
  At(note).stepPosition = 3 * 32 + 16;
  EndSteps endSteps(1, kNoEndStep);
  StepsToTimes(endSteps);
  EXPECT_EQ(TrackAt(0)->barCount, 4);
  EXPECT_FLOAT_EQ(TrackAt(0)->barEnds[3], 6.0f);
  EXPECT_FLOAT_EQ(At(0).firstStart, 5.25f);
  EXPECT_FLOAT_EQ(At(0).firstEnd, 5.25f + 1.5f / 32.0f);
  EXPECT_EQ(endSteps[0], 3u * 32 + 17);

  SetRegularBars(0, kMaxBars, 0.01f);
  // This step lies in the bar after the last one the table can hold, so the grid cannot grow to
  // it. The note takes its sounding times and moves to kFirstLowerVoice.
  At(0).stepPosition = kMaxBars * 32;
  At(0).voice = 0;
  StepsToTimes(endSteps);
  EXPECT_EQ(At(0).firstStart, 0.0f);
  EXPECT_EQ(At(0).firstEnd, 0.5f);
  EXPECT_EQ(At(0).voice, kFirstLowerVoice);
}

TEST_F(StepQuantisationTest, OffbeatShift)
{
  const struct {
    int32_t numerator, denominator;
    std::vector<int32_t> units;  // by level
  } units[] = {{4, 4, {4, 8}}, {6, 8, {4, 8}}};
  for (const auto& c : units) {
    const StepGrid grid = MakeStepGrid(TimeSignatureValue::Create(c.numerator, c.denominator));
    for (size_t level = 1; level <= c.units.size(); ++level) {
      EXPECT_EQ(OffbeatUnit(grid, static_cast<int32_t>(level)), c.units[level - 1]) << c.numerator << " " << level;
    }
  }

  // A lone note on an odd step moves by one step at level 1.
  const uint32_t lone = Voiced(0.0f, 0.1f);
  At(lone).stepPosition = 5;
  EndSteps endSteps{7};
  ShiftOffbeatNotes(1, 0, 0, endSteps);
  EXPECT_EQ(At(0).stepPosition, 4);
  ShiftOffbeatNotes(3, 0, 0, endSteps);  // above the grid's levels: nothing
  ShiftOffbeatNotes(0, 0, 0, endSteps);
  EXPECT_EQ(At(0).stepPosition, 4);

  // At level 2 a held note on 3h moves later and carries the note just
  // before it along in the same bar.
  TrackAt(0)->noteArrays[0].count = 0;
  // The held note goes from step 6 to 8, and the one before it moves by the same two steps, 5 to
  // 7, which keeps their order and distance. Only start steps change; the end steps stay as given.
  const uint32_t before = Voiced(0.0f, 0.1f);
  const uint32_t held = Voiced(0.1f, 0.5f);
  At(before).stepPosition = 5;
  At(held).stepPosition = 6;
  endSteps = {6, 12};
  ShiftOffbeatNotes(2, 0, 0, endSteps);
  EXPECT_EQ(At(0).stepPosition, 7);
  EXPECT_EQ(At(1).stepPosition, 8);
  EXPECT_EQ(endSteps, (EndSteps{6, 12}));
}

TEST_F(StepQuantisationTest, VoiceEndsSnapToNextNotesAndBeatLevels)
{
  const int32_t wholeRip[2] = {0, 3};
  // At 100 BPM (w = 2) an end three steps before the next note goes to the
  // beat level; at 140 BPM (w = 4) it reaches the next note.
  const struct {
    float barLength;
    float end;
  } tempos[] = {{2.4f, 0.3f}, {240.0f / 140.0f, 8.0f * (240.0f / 140.0f) / 32.0f}};
  // The first note ends on step 5 and the next starts on step 8. In the 2.4 s bar a step is 0.075
  // s and the end falls back to step 4, 0.3 s; in the shorter bar it is drawn out to step 8.
  for (const auto& c : tempos) {
    TrackAt(0)->noteArrays[0].count = 0;
    SetRegularBars(0, 4, c.barLength);
    const float step = c.barLength / 32.0f;
    Voiced(0.0f, 5.0f * step);
    Voiced(8.0f * step, 16.0f * step);
    AlignVoiceEnds(wholeRip, TimeSignatureValue::Create(4, 4));
    EXPECT_NEAR(At(0).firstEnd, c.end, 1e-5f) << c.barLength;
  }

  // 6/8: an end near two thirds of a beat lands on it.
  TrackAt(0)->noteArrays[0].count = 0;
  // A bar of 1.5 s has beats of 0.75 s, so two thirds of a beat is 0.5 s and the end at 0.475 s is
  // 0.025 s short of it.
  SetTimeSignature(6, 8);
  SetRegularBars(0, 4, 1.5f);
  Voiced(0.0f, 0.475f);
  AlignVoiceEnds(wholeRip, TimeSignatureValue::Create(6, 8));
  EXPECT_NEAR(At(0).firstEnd, 0.5f, 1e-5f);

  // Four evenly spaced sixteenths take one length.
  TrackAt(0)->noteArrays[0].count = 0;
  SetTimeSignature(4, 4);
  SetRegularBars(0, 4, 2.0f);
  Voiced(0.0f, 0.06f);
  Voiced(0.125f, 0.25f);
  Voiced(0.25f, 0.31f);
  Voiced(0.375f, 0.5f);
  AlignVoiceEnds(wholeRip, TimeSignatureValue::Create(4, 4));
  for (uint32_t i = 0; i < 3; ++i) EXPECT_NEAR(At(i).firstEnd - At(i).firstStart, 0.125f, 1e-5f) << i;
}

TEST_F(StepQuantisationTest, MetresWithoutAGridAndBrokenBarsChangeNothingUnsound)
{
  // Without a grid the calls still succeed and StepsToTimes still counts the note, but its times
  // must come out exactly as they went in.
  for (const auto& [n, d] : {std::pair<uint16_t, uint16_t>{1, 64}, std::pair<uint16_t, uint16_t>{4, 64}}) {
    TrackAt(0)->noteArrays[0].count = 0;
    SetTimeSignature(n, d);
    Voiced(0.51f, 0.93f);
    EndSteps endSteps;
    EXPECT_TRUE(QuantiseToSteps(endSteps));
    ShiftOffbeatNotes(1, 0, 0, endSteps);
    EXPECT_EQ(StepsToTimes(endSteps), 1);
    const int32_t range[2] = {0, 3};
    AlignVoiceEnds(range, TimeSignatureValue::Create(n, d));
    EXPECT_EQ(At(0).firstStart, 0.51f);
    EXPECT_EQ(At(0).firstEnd, 0.93f);
  }

  // 65535/1: steps beyond int32 are no step.
  TrackAt(0)->noteArrays[0].count = 0;
  SetTimeSignature(65535, 1);
  // The note lies in bar 2000. At 65535 * 32 = 2097120 steps a bar its step would be above 4
  // billion, past the int32 range.
  SetRegularBars(0, 2100, 0.01f);
  Voiced(20.0051f, 20.0059f);
  EndSteps endSteps;
  QuantiseToSteps(endSteps);
  EXPECT_EQ(At(0).stepPosition, kNoStep);

  // Repeated bar times: 2 s bars where they repeat; the other bars quantise.
  TrackAt(0)->noteArrays[0].count = 0;
  SetTimeSignature(4, 4);
  // Bar 1 starts and ends at 2.0 s and so has no length. The notes lie in bars 0 and 2, which must
  // quantise as usual.
  SetBars(0, 0.0f, {2.0f, 2.0f, 4.0f});
  Voiced(0.51f, 0.93f);
  Voiced(2.51f, 2.93f);
  QuantiseToSteps(endSteps);
  StepsToTimes(endSteps);
  const int32_t range[2] = {0, 2};
  AlignVoiceEnds(range, TimeSignatureValue::Create(4, 4));
  EXPECT_FLOAT_EQ(At(0).firstStart, 0.5f);
  EXPECT_FLOAT_EQ(At(1).firstStart, 2.5f);

  // Bar values outside the table change nothing.
  SetBarValue(-1, 7.0);
  SetBarValue(kMaxBars, 7.0);
  SetBarValue(2, 7.0);
  EXPECT_EQ(TrackAt(0)->barValues[2], 7.0);
}

}  // namespace
