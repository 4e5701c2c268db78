// Removing the timbre of a sample from a note: fitting the sample's loudness
// shapes under each slice, keeping only what fits, fades, the note that
// receives what is removed, and removals that are refused without changing
// any note.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "editing/note_edit_scope.h"
#include "editing/slice_mix_steps.h"
#include "editing/timbre_removal.h"
#include "shaped_notes.h"

namespace {

constexpr uint32_t kTimbreRipKey = 82;
constexpr int32_t kSelf = -1;

// What one removal is given; the defaults remove the timbre of all of note 1
// from all of note 0 on track 0, without remove-to note.
struct TimbreArgs {
  int32_t destinationTrack = 0;
  int32_t destination = 0;
  int32_t first = 0;
  int32_t end = 100;
  float volume = 0.0f;
  float fadeIn = 0.0f;
  int32_t sourceTrack = 0;
  int32_t source = 1;
  int32_t sourceFirst = 0;
  int32_t sourceEnd = 100;
  bool removeOther = false;
  int32_t removeTo = -1;
  const uint8_t* removeMask = nullptr;
};

int32_t Remove(const TimbreArgs& a)
{
  const int32_t source = a.source == kSelf ? a.destination : a.source;
  return RemoveNoteTimbre(a.destinationTrack, a.destination, a.first, a.end, nullptr, a.sourceTrack, a.volume,
                          a.fadeIn, 0.0f, source, a.sourceFirst, a.sourceEnd, nullptr, a.removeOther, 0, a.removeTo,
                          a.removeMask);
}

// What a level keeps when its loudness keeps `share`.
double Kept(double level, double share) { return level * std::pow(share, kAmplitudePower); }

class TimbreRemovalTest : public ShapedNoteTest {
 protected:
  void TearDown() override
  {
    EndNoteEdits(-1, -1);
    ShapedNoteTest::TearDown();
  }
};

TEST_F(TimbreRemovalTest, FitsTheSampleUnderEachSlice)
{
  struct Case {
    const char* name;
    FrameLevels source;  // empty: the destination is its own sample
    FrameLevels destination;
    bool removeOther;
    float fadeIn;
    FrameLevels expected;
  };
  const Case cases[] = {
      // Harmonic 2 of the sample is below 0.2 of harmonic 1 in loudness: the
      // destination lacking it still fits.
      {"a quiet harmonic of the sample does not limit the fit",
       SteadyLevels(6, {1000, 40}),
       SteadyLevels(6, {1000, 0}),
       false,
       0.0f,
       SteadyLevels(6, {0, 0})},
      {"keeping only the sample silences what it never has",
       SteadyLevels(6, {1000, 500}),
       SteadyLevels(6, {1000, 500, 300}),
       true,
       0.0f,
       SteadyLevels(6, {1000, 500, 0})},
      // Frame 2 lacks harmonic 1: no shape fits there. Its neighbours are
      // removed, but then filled halfway (in loudness) towards it.
      {"a slice that fits no shape is left apart from the smoothing",
       SteadyLevels(5, {1000, 500}),
       {{1000, 500, 0}, {1000, 500, 0}, {0, 500, 800}, {1000, 500, 0}, {1000, 500, 0}},
       false,
       0.0f,
       {{0, 0, 0}, {0, Kept(500, 0.5), 0}, {0, 500, 800}, {0, Kept(500, 0.5), 0}, {0, 0, 0}}},
      // Frame 4 is filled from frame 3 by the smoothing.
      {"a fade in over 4 slices removes 1/5 .. 4/5",
       {},
       SteadyLevels(8, {1000, 500}),
       false,
       0.04f,
       {{Kept(1000, 0.8), Kept(500, 0.8)},
        {Kept(1000, 0.6), Kept(500, 0.6)},
        {Kept(1000, 0.4), Kept(500, 0.4)},
        {Kept(1000, 0.2), Kept(500, 0.2)},
        {Kept(1000, 0.1), Kept(500, 0.1)},
        {0, 0},
        {0, 0},
        {0, 0}}},
  };
  for (const Case& c : cases) {
    RemoveNotesOfTrack0();
    AddShapedNote(c.destination);
    if (!c.source.empty()) AddShapedNote(c.source);
    ASSERT_EQ(Remove({.fadeIn = c.fadeIn, .source = c.source.empty() ? kSelf : 1, .removeOther = c.removeOther}),
              kTimbreDone)
        << c.name;
    ExpectLevelsNear(LevelsOf(0), c.expected, 1.0, c.name);
  }
}

TEST_F(TimbreRemovalTest, ANotesOwnTimbreLeavesItSilentAndGoesToTheRemoveToNote)
{
  FrameLevels levels;
  for (int32_t f = 0; f < 12; ++f) levels.push_back({1000.0 - 30 * f, 600.0 - 20 * f, 200});
  AddShapedNote(levels);
  AddShapedNote(SteadyLevels(12, {0, 0, 0}));
  uint8_t firstHarmonics[kMaxHarmonics] = {1, 1};

  ASSERT_EQ(Remove({.source = kSelf, .removeTo = 1, .removeMask = firstHarmonics}), kTimbreDone);
  const FrameLevels left = LevelsOf(0);
  const FrameLevels received = LevelsOf(1);
  for (size_t f = 0; f < levels.size(); ++f) {
    for (size_t h = 0; h < 3; ++h) {
      EXPECT_LE(left[f][h], 0.02 * levels[f][h]) << f << ", " << h;
      const double expected = h < 2 ? levels[f][h] - left[f][h] : 0.0;
      EXPECT_EQ(received[f][h], expected) << f << ", " << h;
    }
  }
}

TEST_F(TimbreRemovalTest, RefusalsChangeNoNote)
{
  AddShapedNote(SteadyLevels(6, {1000, 500}));                 // 0: destination
  AddShapedNote(SteadyLevels(6, {800, 400}));                  // 1: source
  AddShapedNote(SteadyLevels(6, {800, 400}), {}, true);        // 2: percussion
  AddNote(0, 0.0f, 0.06f);                                     // 3: no record
  AddShapedNote(SteadyLevels(6, {0, 0}));                      // 4: remove-to
  struct Case {
    const char* name;
    TimbreArgs args;
    int32_t status;
  };
  const Case cases[] = {
      {"no destination track", {.destinationTrack = 7}, kTimbreNoSlices},
      {"no destination note", {.destination = 99}, kTimbreNoSlices},
      {"destination without record", {.destination = 3}, kTimbreNoSlices},
      {"empty range", {.first = 4, .end = 4}, kTimbreEmptyRange},
      {"range past the record", {.first = 6, .end = 9}, kTimbreEmptyRange},
      {"no source note", {.source = 99}, kTimbreNoSource},
      {"no source track", {.sourceTrack = 7}, kTimbreNoSource},
      {"source without record", {.source = 3}, kTimbreNoSource},
      {"source range past its record", {.sourceFirst = 6, .sourceEnd = 10}, kTimbreNoSource},
      {"percussion source", {.source = 2}, kTimbreNoteKinds},
      {"percussion remove-to note", {.removeTo = 2}, kTimbreNoteKinds},
      {"remove-to note without record", {.removeTo = 3}, kTimbreRemoveTarget},
      {"no remove-to note", {.removeTo = 99}, kTimbreRemoveTarget},
  };
  std::vector<std::unique_ptr<HarmonicRecord>> before;
  for (const uint32_t note : {0u, 1u, 2u, 4u}) before.push_back(DuplicateNote(&Record(note), false, false));
  for (const Case& c : cases) {
    EXPECT_EQ(Remove(c.args), c.status) << c.name;
    size_t i = 0;
    for (const uint32_t note : {0u, 1u, 2u, 4u}) ExpectSameRecord(Record(note), *before[i++]);
  }
}

TEST_F(TimbreRemovalTest, AOneSliceNoteLosesItsOwnTimbre)
{
  AddShapedNote({{1000, 500}});
  ASSERT_EQ(Remove({.source = kSelf}), kTimbreDone);
  ExpectLevelsNear(LevelsOf(0), {{0, 0}}, 0.0, "one slice");
}

TEST_F(TimbreRemovalTest, InsideAScopeTheNoteIsHeardAsTheScopeStarted)
{
  SetRipList({{kTimbreRipKey, 0, u"", {}}}, 0);
  AddShapedNote(SteadyLevels(6, {1000, 500}));
  ASSERT_TRUE(StartNoteEdits(0, 0));
  // The script doubles harmonic 1 inside the scope. Keeping only the note's
  // own timbre brings it back to what the scope started from; read from the
  // note itself, the doubled harmonic would fit and stay.
  for (int32_t f = 0; f < 6; ++f) StoreLayerAmplitude(Record(0), 0, 0, f, 2000);
  ASSERT_EQ(Remove({.source = kSelf, .removeOther = true}), kTimbreDone);
  ExpectLevelsNear(LevelsOf(0), SteadyLevels(6, {1000, 500}), 1.0, "scope");
}

}  // namespace
