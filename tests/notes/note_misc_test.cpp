// The small note and text functions that no command runs.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "audio/recording_input_menu.h"
#include "note_pass_fixture.h"
#include "notes/note_misc.h"

namespace {

// A polynomial of degree three is fixed by four points, so a four-point interpolation must return
// its exact value. With a single point there is no slope to follow, so the estimate stays at that
// point's value: Cubic(2) = 16 - 4 + 6 - 5 = 13, even when asked for x = 7.
double Cubic(double x) { return 2 * x * x * x - x * x + 3 * x - 5; }

double Interpolate(const std::vector<double>& xs, double x, double* error = nullptr)
{
  std::vector<double> ys;
  for (const double value : xs) ys.push_back(Cubic(value));
  // The estimate starts at -1, so a 0 read back shows that the call itself wrote it.
  double estimate = -1.0;
  const double answer = InterpolatePolynomial(xs.data(), ys.data(), static_cast<int32_t>(xs.size()), estimate, x);
  if (error != nullptr) *error = estimate;
  return answer;
}

// The frequency of the first note whose next note lies at least this far
// above it, found by walking the notes.
float FirstNoteSpacedAtLeast(double hertz)
{
  for (int k = 0; k < 127; ++k) {
    const double f = 440.0 * std::pow(2.0, (k - 69) / 12.0);
    // The step to the next note is about 0.0595 f. For 1 Hz, note 12 (16.35 Hz) gives 0.97 and
    // fails, while note 13 (17.32 Hz) gives 1.03 and is returned.
    if (f * (std::pow(2.0, 1.0 / 12) - 1) >= hertz) return static_cast<float>(f);
  }
  // Reached when even the last note tried is too closely spaced: k = 126 is about 11840 Hz, with a
  // step near 704 Hz, so a request for 10000 Hz ends here.
  return 40000.0f;
}

TEST(NoteMiscTest, NumbersOfTheLookupsAndTheInterpolation)
{
  struct NumberCase {
    const char* name;
    std::function<double()> actual;
    double expected;
  };
  const NumberCase cases[] = {
      {"a cubic through the four points around x", [] { return Interpolate({0, 1, 2, 3, 4, 5}, 2.3); }, Cubic(2.3)},
      {"points outside the window around x do not count",
       [] {
         const double xs[] = {0, 1, 2, 3, 4, 5, 6};
         // Only the far point is non-zero. A fit through all seven points would give it a weight
         // of about 0.0061 at x = 4.4 and answer about 0.61 instead of 0.
         const double ys[] = {100, 0, 0, 0, 0, 0, 0};
         double error = 0.0;
         return InterpolatePolynomial(xs, ys, 7, error, 4.4);
       },
       0.0},
      {"one point", [] { return Interpolate({2}, 7.0); }, Cubic(2)},
      {"no points", [] { return Interpolate({}, 1.0); }, 0.0},
      {"spacing 1 Hz", [] { return NoteFrequencyForSpacing(1, 1); }, FirstNoteSpacedAtLeast(1)},
      {"spacing 1 Hz at factor 2", [] { return NoteFrequencyForSpacing(1, 2); }, FirstNoteSpacedAtLeast(2)},
      {"spacing 10000 Hz", [] { return NoteFrequencyForSpacing(10000, 1); }, 40000.0},
      {"a factor of 0", [] { return NoteFrequencyForSpacing(1, 0); }, 40000.0},
      {"a negative factor", [] { return NoteFrequencyForSpacing(1, -2); }, 40000.0},
      {"frame multiple for low notes", [] { return FrameMultipleForLowNotes().multiple; }, 16.0},
      {"its seconds", [] { return FrameMultipleForLowNotes().seconds; }, 256.0 * 16 / 22050},
  };
  for (const NumberCase& c : cases) {
    // The tolerance is relative above 1 and absolute below it: 40 for an expected 40000, but 0.001
    // for an expected 0.
    EXPECT_NEAR(c.actual(), c.expected, 1e-3 * std::max(1.0, std::fabs(c.expected))) << c.name;
  }
}

TEST(NoteMiscTest, InterpolationErrorEstimates)
{
  double error = -1.0;
  Interpolate({0, 1, 2, 3}, 1.5, &error);
  EXPECT_NE(error, 0.0) << "the last correction of four points";
  Interpolate({}, 1.0, &error);
  EXPECT_EQ(error, 0.0);
  // Two points at x = 1 have a difference of zero; dividing by it would leave an infinity or a
  // NaN, which the check below catches.
  Interpolate({1, 1, 2, 3}, 1.2, &error);  // equal x: the estimate so far
  EXPECT_TRUE(std::isfinite(error));
}

TEST(NoteMiscTest, PathTextsAreShortenedAroundTheirLastComponent)
{
  struct PathCase {
    std::u16string text;
    int32_t maxLength;
    std::u16string expected;
  };
  // The slash counts as part of the last component. In the first case 4 units of the start, 3 dots
  // and the 13 units of "/last-one.wav" fill the limit of 20; in the third the component alone is
  // too long and loses its end, 3 + 17.
  const PathCase cases[] = {
      {u"/home/user/music/a/b/c/last-one.wav", 20, u"/hom.../last-one.wav"},
      {u"/a/b/short.wav", 20, u"/a/b/short.wav"},
      {u"/folder/sub/averyveryverylongname.wav", 20, u".../averyveryverylon"},
      {u"no-slash-in-this-long-name.wav", 12, u"...no-slash-"},
      {u"/x/abcdef", 2, u".."},
  };
  for (const PathCase& c : cases) {
    std::u16string buffer = c.text;
    ShortenPathText(buffer.data(), static_cast<int32_t>(c.text.size()), c.maxLength);
    // The text is shortened in place and the string object keeps its old size, so the result is
    // read only up to its terminator.
    EXPECT_EQ(std::u16string(buffer.c_str()), c.expected);
  }
  // The 34-unit path whose last component is 14 units: 3 + 3 + 14.
  std::u16string path = u"/usr/share/snd/a/b/c/tone-1234.wav";
  ASSERT_EQ(path.size(), 34u);
  ShortenPathText(path.data(), 34, 20);
  EXPECT_EQ(std::u16string(path.c_str()), u"/us.../tone-1234.wav");
}

TEST(NoteMiscTest, RecordingInputIndexSelectsFromEitherList)
{
  struct InputCase {
    bool firstShown;
    int32_t index;
    bool firstChosen;
    int32_t firstSelected;
    int32_t secondSelected;
  };
  // One index runs through both lists, counted from 0. With two entries in the first list, index 3
  // selects entry 3 - 2 = 1 of the second; when the first list is hidden nothing is subtracted,
  // and index 1 selects entry 1 there.
  const InputCase cases[] = {
      {true, 1, true, 1, 0},
      {true, 3, false, 0, 1},
      {false, 1, false, 0, 1},
  };
  for (const InputCase& c : cases) {
    RecordingInputMenu& menu = recordingInputMenu();
    menu = {c.firstShown, false, 2, 0, 3, 0};
    SelectRecordingInputIndex(c.index);
    EXPECT_EQ(menu.firstListChosen, c.firstChosen) << c.index;
    EXPECT_EQ(menu.firstSelected, c.firstSelected) << c.index;
    EXPECT_EQ(menu.secondSelected, c.secondSelected) << c.index;
  }
  // The menu is shared state, so it is put back to its defaults for whatever runs next.
  recordingInputMenu() = {};
}

TEST(NoteMiscTest, EnterKeysOfKeyEventsChooseItemOne)
{
  struct KeyCase {
    DialogKeyEvent event;
    bool chosen;
  };
  // Kind and character code must match together: code 3 is accepted with kind 3 but not with kind
  // 1, and code 10 with kind 5 but not with kind 4.
  const KeyCase cases[] = {{{3, 3}, true}, {{5, 10}, true}, {{3, 13}, false}, {{1, 3}, false}, {{4, 10}, false}};
  for (const KeyCase& c : cases) {
    // Starts at 0 so that a refused key can be seen to leave the item untouched.
    int16_t item = 0;
    EXPECT_EQ(EnterKeyDialogFilter(c.event, item), c.chosen) << c.event.kind << "/" << c.event.characterCode;
    EXPECT_EQ(item, c.chosen ? 1 : 0);
  }
}

class ShortNoteScoreTest : public NotePassTest {
 protected:
  // A note of the times with an analysis at a rounded note number and a
  // cached level.
  static uint32_t AddRatedNote(float start, float end, float noteNumber, int32_t level)
  {
    const uint32_t index = AddNote(0, start, end, 1);
    Note(0, index).pitch = noteNumber;
    Note(0, index).renderWord = static_cast<uint32_t>(level);
    return index;
  }
};

TEST_F(ShortNoteScoreTest, AShortNoteOverlappedByFiveLongNotesScoresOne)
{
  const uint32_t shortNote = AddRatedNote(1.0f, 1.1f, 60, 50);
  for (int i = 0; i < 5; ++i) AddRatedNote(0.5f + 0.1f * static_cast<float>(i), 2.0f, 48, 80);
  AddRatedNote(1.05f, 1.15f, 48, 80);  // too short to count
  EXPECT_FLOAT_EQ(ShortNoteOverlapScore(0, shortNote), 1.0f);
  EXPECT_FLOAT_EQ(ShortNoteOverlapScore(0, 1), 0.0f) << "a long note scores nothing";

  // Lowering the count hides the later notes without deleting them. The short note and the two
  // long ones starting at 0.5 and 0.6 s remain, and the score drops to a half.
  TrackAt(0)->noteArrays[0].count = 3;
  EXPECT_FLOAT_EQ(ShortNoteOverlapScore(0, shortNote), 0.5f);
}

TEST_F(ShortNoteScoreTest, AShortNoteIsShadowedByLouderLongerLowerNotesStartingNearIt)
{
  const uint32_t shortNote = AddRatedNote(1.0f, 1.2f, 60, 50);
  AddRatedNote(1.1f, 2.0f, 55, 80);  // counts: 1 - 0.25 x 4 x 5 / 19
  // This note and the four after it each miss a single condition, so any of them being counted
  // would move the score away from 14/19. The last one lasts 0.4 s, only twice the short note's
  // 0.2 s.
  AddRatedNote(1.1f, 2.0f, 60, 80);  // not below
  AddRatedNote(1.1f, 2.0f, 55, 40);  // quieter
  AddRatedNote(1.3f, 2.0f, 55, 80);  // starts 0.3 s later
  AddRatedNote(1.1f, 2.0f, 40, 80);  // more than 19 semitones below
  AddRatedNote(1.1f, 1.5f, 55, 80);  // not 2.5 times as long
  EXPECT_NEAR(ShadowedShortNoteScore(0, shortNote), 14.0f / 19, 1e-5f);
  EXPECT_FLOAT_EQ(ShadowedShortNoteScore(0, 1), 0.0f) << "a long note is never shadowed";

  // One semitone below and three times as long. By the same formula it adds 1 - 1/19 = 18/19; with
  // the earlier 14/19 that makes 32/19, and the score is expected to stop at 1.
  AddRatedNote(0.9f, 1.5f, 59, 80);
  EXPECT_FLOAT_EQ(ShadowedShortNoteScore(0, shortNote), 1.0f);
}

}  // namespace
