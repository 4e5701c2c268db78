// Harmony creation and scale change on notes built in memory, with
// recording fakes of the note operation, the pitch drag and the progress.
// The key comes from notes without analysis (weight 1 each); the analysed
// notes that harmony changes have a fundamental of 0, so they weigh nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "document/note_list.h"
#include "theory/harmony_scale.h"
#include "theory/key_detection.h"
#include "theory/pitch_classes.h"
#include "theory_fixture.h"

namespace {

const std::vector<float> kCMajor = {C, E, G};
const std::vector<float> kAMinor = {A, A, A, C, E, G};

class HarmonyTest : public TheoryTest {
 protected:
  // An analysed note at 10 s carrying the flag word.
  static uint32_t AddHarmonyNote(float pitch, uint16_t flags)
  {
    const uint32_t n = AddAnalysedNote(0, 10.0f, 10.5f, pitch, RecordCurves(Steady(4, 0.0f)));
    Note(0, n).analysis->flags = flags;
    return n;
  }

  static uint16_t Flags(uint32_t note) { return Note(0, note).analysis->flags; }
};

TEST_F(HarmonyTest, EachStepMovesAlongTheLadder)
{
  // Other bits (percussion included) stay as they are.
  constexpr uint16_t kOther = 0xC012;
  const struct {
    uint16_t before;
    int32_t step;
    float pitch;
    uint16_t after;
  } cases[] = {
      {0x000, 1, E, 0x200},   // none to the minor third on E in C major
      {0x000, 1, F, 0x100},   // and the major third on F
      {0x101, 1, C, 0x000},   // an octave below to none
      {0x001, 1, C, 0x001},   // two octaves above stays
      {0x201, -1, C, 0x201},  // two octaves below stays
      {0x301, 1, C, 0x100},   // 0x301 reads as none
      {0x301, -1, C, 0x101},
      {0x000, -1, C, 0x101},
      {0x101, -1, C, 0x201},
      {0x100, 1, C, 0x300},   // a third to an octave above
      {0x200, 1, E, 0x300},
      {0x300, 1, C, 0x001},
      {0x300, -1, E, 0x200},  // back to the third that fits
      {0x200, -1, E, 0x000},
  };
  for (const auto& c : cases) {
    WVSetNumNotes(0, 0, 0);
    AddMelody(0, kCMajor);
    const uint32_t n = AddHarmonyNote(c.pitch, kOther | c.before);
    BuildHarmonyFlags(true, c.step);
    EXPECT_EQ(Flags(n), kOther | c.after) << std::hex << c.before << " step " << std::dec << c.step;
  }
}

TEST_F(HarmonyTest, ThirdsFitTheKey)
{
  const struct {
    const std::vector<float>* key;
    float pitch;
    uint16_t third;
  } cases[] = {
      {&kCMajor, C, 0x100}, {&kCMajor, D, 0x200}, {&kCMajor, E, 0x200}, {&kCMajor, F, 0x100},
      {&kCMajor, G, 0x100}, {&kCMajor, A, 0x200}, {&kCMajor, B, 0x200},
      {&kAMinor, C, 0x100}, {&kAMinor, D, 0x200}, {&kAMinor, E, 0x100}, {&kAMinor, F, 0x200},
      {&kAMinor, G, 0x100}, {&kAMinor, A, 0x200}, {&kAMinor, B, 0x200},
      // Note numbers below the tonic's: the degree still counts from 0 to 11.
      {&kAMinor, 0, 0x100}, {&kAMinor, 2, 0x200},
  };
  for (const auto& c : cases) {
    WVSetNumNotes(0, 0, 0);
    AddMelody(0, *c.key);
    const uint32_t n = AddHarmonyNote(c.pitch, 0);
    BuildHarmonyFlags(true, 1);
    EXPECT_EQ(Flags(n), c.third) << (c.key == &kCMajor ? "C major, " : "A minor, ") << c.pitch;
  }
}

TEST_F(HarmonyTest, CreateHarmonyTakesTheSelectionOrEveryNote)
{
  InstallFakes();
  AddMelody(0, kCMajor);                          // 0-2: no analysis, left alone
  const uint32_t plain = AddHarmonyNote(C, 0);     // 3
  const uint32_t drum = AddHarmonyNote(F, 0x8000);  // 4: percussion takes harmony too
  const uint32_t muted = AddHarmonyNote(G, 0);     // 5
  AddInstrument(0, 5, 0x2);
  Note(0, muted).analysis->candidates[0].instrument = 5;
  const uint32_t last = AddHarmonyNote(G, 0);      // 6

  CreateHarmony(1);
  EXPECT_EQ(Flags(plain), 0x100);
  EXPECT_EQ(Flags(drum), 0x8100);
  EXPECT_EQ(Flags(muted), 0);
  EXPECT_EQ(Flags(last), 0x100);
  const std::vector<NoteOperationCall> whole = {{"MGS_creatingharmony", true, true, true}, {"end", true}};
  EXPECT_EQ(fakes().operations, whole);

  // A selection: only its notes, and indices past the notes are skipped.
  ASSERT_TRUE(NoteListAddNote(NoteSelection(), 0, drum, true, nullptr));
  ASSERT_TRUE(NoteListAddNote(NoteSelection(), 0, last, true, nullptr));
  WVSetNumNotes(0, 0, last);  // the selection keeps a stale index
  fakes().operations.clear();
  CreateHarmony(1);
  EXPECT_EQ(Flags(plain), 0x100);
  EXPECT_EQ(Flags(drum), 0x8300);
  const std::vector<NoteOperationCall> selected = {{"MGS_creatingharmony", false, true, true}, {"end", false}};
  EXPECT_EQ(fakes().operations, selected);
}

TEST_F(HarmonyTest, RefusedNoteOperationChangesNothing)
{
  InstallFakes();
  fakes().beginAnswer = false;
  AddMelody(0, {Fs, Cs});
  const uint32_t n = AddHarmonyNote(C, 0);
  CreateHarmony(1);
  ChangeScale(11);
  EXPECT_EQ(Flags(n), 0);
  EXPECT_TRUE(fakes().drags.empty());
  EXPECT_TRUE(fakes().progress.empty());
  EXPECT_EQ(fakes().operations.size(), 2u);  // the two begins, no end
}

TEST(NearestScaleDegrees, MovesToTheNearestDegrees)
{
  const struct {
    int32_t type;
    bool major;
    int32_t degree;
    int32_t first;
    int32_t second;
  } cases[] = {
      {1, true, 6, 0, 0},     // not in a major key's own set
      {1, false, 1, 0, 0},    // nor in a minor key's
      {1, false, 3, 1, -1},   // upward first on a tie
      {1, true, 0, 0, 0},     // on the scale
      {13, true, 5, -1, 2},   // the smaller move first
      {3, true, 11, -1, 1},   // past the last degree: down, then up to the next octave's 0
      {13, true, 11, -2, 1},  // past the last degree the downward move comes first even when longer
      {0, true, 0, 1, -2},    // below the first degree: down to the last one an octave lower
      {2, true, 9, -1, 2},
      {20, true, 3, 0, 0},    // no such scale
  };
  for (const auto& c : cases) {
    int32_t first = 99;
    int32_t second = 99;
    EXPECT_EQ(NearestScaleDegrees(c.type, c.major, c.degree, first, second, 3.25), 3.25);
    EXPECT_EQ(first, c.first) << "type " << c.type << " degree " << c.degree;
    EXPECT_EQ(second, c.second) << "type " << c.type << " degree " << c.degree;
  }
}

TEST(NearestScaleDegrees, NegativeDegreeTakesARandomOne)
{
  int32_t first = 0;
  int32_t second = 0;
  // 2^30 of 2^31 draws 6.5: degree 6, between 4 and 7 of type 13.
  const double x = NearestScaleDegrees(13, true, -3, first, second, 0.0, [] { return int32_t{1} << 30; });
  EXPECT_DOUBLE_EQ(x, 6.5);
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, -2);
}

class ScaleChangeTest : public TheoryTest {
 protected:
  void SetUp() override
  {
    TheoryTest::SetUp();
    InstallFakes();
  }

  struct Move {
    uint32_t note;
    float semitones;
  };

  static void ExpectMoves(const std::vector<Move>& expected, const std::string& what)
  {
    ASSERT_EQ(fakes().drags.size(), expected.size()) << what;
    for (size_t k = 0; k < expected.size(); ++k) {
      EXPECT_EQ(fakes().drags[k].note, expected[k].note) << what;
      EXPECT_FLOAT_EQ(fakes().drags[k].semitones, expected[k].semitones) << what << ", note " << expected[k].note;
    }
  }
};

TEST_F(ScaleChangeTest, AbsoluteScalesIgnoreTheKey)
{
  // A key in G major, then one note on each pitch class.
  const std::vector<float> key = {D, D, D, Fs, Fs, A, A};
  std::vector<float> chromatic;
  for (int pc = 0; pc < 12; ++pc) chromatic.push_back(C + pc);
  const struct {
    int32_t type;
    int32_t moves[12];  // by pitch class
  } cases[] = {
      {11, {0, 1, 0, 1, 0, 0, 1, 0, 1, 0, 1, 0}},     // black keys up to white ones
      {0, {1, 0, 1, 0, -1, 1, 0, 1, 0, 1, 0, -1}},    // white keys to black ones
  };
  for (const auto& c : cases) {
    WVSetNumNotes(0, 0, 0);
    AddMelody(0, key);
    AddMelody(0, chromatic, 10.0f);
    bool major = false;
    ASSERT_EQ(KeyAtTime(major, 0.0f, 60.0f), 7);
    fakes().drags.clear();
    ChangeScale(c.type);
    std::vector<Move> expected;
    for (uint32_t n = 0; n < key.size() + 12; ++n) {
      const int32_t move = c.moves[PitchClassOf(n < key.size() ? key[n] : chromatic[n - key.size()])];
      if (move != 0) expected.push_back({n, static_cast<float>(move)});
    }
    ExpectMoves(expected, "type " + std::to_string(c.type));
  }
}

TEST_F(ScaleChangeTest, DetunedScaleMovesWithGlidesAndProgress)
{
  AddMelody(0, kCMajor);
  ChangeScale(12);
  // Degree 0 stays, degree 4 is detuned by -0.137, degree 7 by 0.02.
  ExpectMoves({{1, -0.137f}, {2, 0.02f}}, "type 12");
  for (const PitchDrag& drag : fakes().drags) {
    EXPECT_TRUE(drag.glideAtStart && drag.glideAtEnd);
    EXPECT_FALSE(drag.otherFlags);
    EXPECT_EQ(drag.track, -1);
    EXPECT_EQ(drag.startFrame, -1);
    EXPECT_EQ(drag.endFrame, -1);
  }
  EXPECT_EQ(fakes().progress, (std::vector<int32_t>{33, 66, 100}));
  const std::vector<NoteOperationCall> frame = {{"MGS_changingscale", true, false, true}, {"end", true}};
  EXPECT_EQ(fakes().operations, frame);
}

TEST_F(ScaleChangeTest, ClashesWithSoundingNotesChooseBetweenTwoMoves)
{
  // Type 11: F sharp (note 1, 0.5-1.5 s) may go up to G or down to F.
  const struct {
    const char* what;
    float aEnd;          // the A of note 0 sounds from 0 s to here
    bool withASharp;     // an A sharp from 0.6 to 1.5 s follows as note 2
    std::vector<Move> moves;
  } cases[] = {
      // G would sound a tone from the A for 1 s: down to F.
      {"clash", 2.0f, false, {{1, -1.0f}}},
      // Only 0.3 s of 1 s: below the limit, G stays the choice.
      {"short clash", 0.8f, false, {{1, 1.0f}}},
      // The A sharp counts where its own first move takes it (B): a tritone
      // from F for 0.9 s, more than the 0.7 s that G clashes with A.
      {"pending move", 1.2f, true, {{1, 1.0f}, {2, 1.0f}}},
  };
  for (const auto& c : cases) {
    WVSetNumNotes(0, 0, 0);
    fakes().drags.clear();
    AddPitchedNote(0, 0.0f, c.aEnd, A);
    AddPitchedNote(0, 0.5f, 1.5f, Fs);
    if (c.withASharp) AddPitchedNote(0, 0.6f, 1.5f, As);
    ChangeScale(11);
    ExpectMoves(c.moves, c.what);
  }
}

TEST_F(ScaleChangeTest, DegreesBelowTheTonicCountUpward)
{
  // In A minor C, D and F are degrees 3, 5 and 8 of the pentatonic type 13
  // (0, 2, 4, 7, 9): up to C sharp, down to C sharp, up to F sharp; G
  // (degree 10) goes down to F sharp.
  AddMelody(0, {A, A, A, C, E, G, D, F});
  ChangeScale(13);
  ExpectMoves({{3, 1.0f}, {5, -1.0f}, {6, -1.0f}, {7, 1.0f}}, "A minor");
}

}  // namespace
