// Key detection over notes built in memory: the key chosen from pitch-class
// weights, the frame-by-frame weighing of analysed notes, the start and end
// keys of a track and their way into a saved Rip file, and transposing a
// key signature.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "../document/rip_test_support.h"
#include "document/rip_file.h"
#include "document/rip_list.h"
#include "theory/hook_installation.h"
#include "theory/key_detection.h"
#include "theory/pitch_classes.h"
#include "theory_fixture.h"

namespace {

// n copies of a pitch.
std::vector<float> Times(int n, float pitch) { return std::vector<float>(static_cast<size_t>(n), pitch); }

std::vector<float> Join(std::vector<std::vector<float>> parts)
{
  std::vector<float> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

struct KeyCase {
  const char* what;
  std::vector<float> pitches;  // notes of track 0 (each weighs 1)
  int8_t signature;
  uint8_t tonic;
  bool major;
  uint16_t majorMask;
  uint16_t minorMask;
};

class KeyDetectionTest : public TheoryTest {
 protected:
  static void ExpectKey(const KeyCase& want, int32_t track, float start, float end)
  {
    KeyValue key{0xffff, 0xffff};
    uint8_t tonic = 99;
    bool major = false;
    EXPECT_EQ(DetectKey(key, track, &tonic, &major, start, end), want.signature) << want.what;
    EXPECT_EQ(tonic, want.tonic) << want.what;
    EXPECT_EQ(major, want.major) << want.what;
    EXPECT_EQ(key.major, want.majorMask) << want.what;
    EXPECT_EQ(key.minor, want.minorMask) << want.what;
  }
};

TEST_F(KeyDetectionTest, KeysChosenFromTheStrongestPitchClasses)
{
  const KeyCase cases[] = {
      // C, G and F major score 9, 6 and 8; E and F harmonic minor 7 and 8.
      {"C E G", {C, E, G}, 0, 0, true, 0x0060, 0x0084},
      // Seven keys of each kind hold one class; the two on its tonic score 4.
      {"C alone", {C}, 0, 0, true, 0x0062, 0x040C},
      {"F sharp alone", {Fs}, 3, 6, false, 0x0881, 0x0310},
      // Six sharps come out as six flats.
      {"F sharp major", Join({Times(3, Fs), Times(2, Cs), Times(2, As), {B, Gs, 63, F}}), -6, 6, true, 0x0001, 0},
      {"nothing", {}, 0, 0, true, 0, 0},
      // A outweighs C: C major's relative minor joins the minor candidates
      // (A harmonic minor holds no G) and wins over F major on the tie by
      // fewer accidentals.
      {"A minor by promotion", Join({Times(3, A), {C, E, G}}), 0, 9, false, 0x00E0, 0x0040},
      // D weighs less than 3 % of the whole and is not kept: the minor
      // candidates of C E G stay (no harmonic minor holding D survives).
      {"weak class cut", Join({Times(14, C), Times(10, E), Times(10, G), {D}}), 0, 0, true, 0x0060, 0x0084},
      // No key holds C, C# and D: the two strongest stay, C before C# by
      // the stable order of equal weights; C# minor beats D flat major on
      // the tie by fewer accidentals.
      {"equal weights", {D, Cs, C}, 4, 1, false, 0x0002, 0x0400},
  };
  for (const KeyCase& want : cases) {
    WVSetNumNotes(0, 0, 0);
    AddMelody(0, want.pitches);
    ExpectKey(want, 0, -1.0f, 100.0f);
  }
}

TEST_F(KeyDetectionTest, WithoutAnEndEachTrackGivesItsFirstFiftyNotes)
{
  // Fifty notes of C major, then many F sharps: with an end the F sharps
  // take over, without one they are never reached.
  std::vector<float> first;
  for (int i = 0; i < 50; ++i) first.push_back((i % 3 == 0) ? C : (i % 3 == 1) ? E : G);
  for (int32_t t = 0; t < 2; ++t) AddMelody(t, Join({first, Times(60, Fs)}));
  const KeyCase cMajor{"50 notes", {}, 0, 0, true, 0x0060, 0x0084};
  ExpectKey(cMajor, -1, -1.0f, -1.0f);
  KeyValue key;
  EXPECT_NE(DetectKey(key, -1, nullptr, nullptr, -1.0f, 1000.0f), 0);
  // A track that does not exist adds nothing.
  ExpectKey({"no track", {}, 0, 0, true, 0, 0}, 7, -1.0f, -1.0f);
}

TEST_F(KeyDetectionTest, AnalysedNotesOfOldTracksWeighByDurationAndCount)
{
  TrackAt(0)->flags = kTrackInUse;  // not new: no frame-by-frame weighing
  struct Case {
    float seconds;
    uint32_t count;
    bool analysedFlag;
    bool tuningRecheck;
    float weight;
  } cases[] = {
      {0.3f, 2, true, false, 0.6f},   // duration times count
      {0.8f, 0, true, false, 0.5f},   // at most 0.5 s, count 0 as 1
      {0.3f, 2, false, false, 1.0f},  // not built from partials
      {0.3f, 2, true, true, 1.0f},    // the track re-checks its tuning
  };
  for (const Case& c : cases) {
    WVSetNumNotes(0, 0, 0);
    const uint32_t n = AddAnalysedNote(0, 1.0f, 1.0f + c.seconds, E, RecordCurves(Steady(4, 329.63f)));
    Note(0, n).renderWord = c.count;
    if (c.analysedFlag) Note(0, n).analysis->flags |= NoteBuildFlagAnalysed;
    TrackAt(0)->flags = static_cast<uint8_t>(kTrackInUse | (c.tuningRecheck ? kTrackTuningRecheck : 0));
    EXPECT_FLOAT_EQ(WeighPitchClasses(0, -1.0f, -1.0f)[4], c.weight) << c.seconds << " s, count " << c.count;
  }
}

// Analysed notes of new tracks weigh frame by frame: 1/64 s frames, so the
// fundamental is averaged over 3 frames either side.
class FrameWeighingTest : public KeyDetectionTest {
 protected:
  void SetUp() override
  {
    KeyDetectionTest::SetUp();
    TrackAt(0)->secondsPerFrame = 1.0 / 64;
  }

  static PitchClassWeights WeighOne(const std::vector<float>& fundamental, float seconds = 1.0f)
  {
    WVSetNumNotes(0, 0, 0);
    AddAnalysedNote(0, 2.0f, 2.0f + seconds, C, RecordCurves(fundamental));
    return WeighPitchClasses(0, -1.0f, -1.0f);
  }

  static float Others(const PitchClassWeights& weights, std::initializer_list<int> except)
  {
    float sum = 0.0f;
    for (int k = 0; k < 12; ++k) {
      if (std::find(except.begin(), except.end(), k) == except.end()) sum += weights[static_cast<size_t>(k)];
    }
    return sum;
  }
};

TEST_F(FrameWeighingTest, SteadyNoteWeighsItsLevelByDuration)
{
  // 261.63 Hz lies 0.0003 semitone above C4: each of the 8 frames adds
  // its level 1000 times 0.9994, times the factor of the note's length.
  const struct {
    float seconds;
    float factor;
  } cases[] = {{0.0624f, 0.05f}, {0.0625f, 0.1f}, {0.1249f, 0.1f}, {0.125f, 0.5f},
               {0.1875f, 0.75f}, {0.2499f, 0.75f}, {0.25f, 1.0f}};
  for (const auto& c : cases) {
    const PitchClassWeights weights = WeighOne(Steady(8, 261.63f), c.seconds);
    EXPECT_NEAR(weights[0], 8 * 1000 * 0.99942f * c.factor, 0.5f) << c.seconds;
    EXPECT_EQ(Others(weights, {0}), 0.0f);
  }
}

TEST_F(FrameWeighingTest, FramesWeighByTheMeanFundamentalAroundThem)
{
  const float steady = WeighOne(Steady(64, 261.63f))[0];

  // A glide from C4 to D4 spreads over C, C# and D and loses the frames
  // between note numbers.
  std::vector<float> glide;
  for (int i = 0; i < 64; ++i) glide.push_back(261.63f * std::pow(2.0f, i / 63.0f / 6.0f));
  const PitchClassWeights glided = WeighOne(glide);
  EXPECT_GT(glided[0], 0.0f);
  EXPECT_GT(glided[1], 0.0f);
  EXPECT_GT(glided[2], 0.0f);
  EXPECT_EQ(Others(glided, {0, 1, 2}), 0.0f);
  EXPECT_LT(glided[0] + glided[1] + glided[2], 0.8f * steady);

  // Alternating C and C# every frame: the means lie between the two and
  // weigh little, though every single frame is a clean note.
  std::vector<float> alternating;
  for (int i = 0; i < 64; ++i) alternating.push_back(i % 2 == 0 ? 261.63f : 277.18f);
  const PitchClassWeights trill = WeighOne(alternating);
  EXPECT_LT(trill[0] + trill[1], 0.2f * steady);

  // A seconds-per-frame of 0 averages over one frame either side.
  TrackAt(0)->secondsPerFrame = 0.0;
  EXPECT_FLOAT_EQ(WeighOne(Steady(64, 261.63f))[0], steady);
}

TEST_F(FrameWeighingTest, FundamentalsFromDamagedFilesWeighSafely)
{
  // 5 Hz is note number -8.5: truncated to -8, more than half a semitone
  // away, so it weighs nothing, and its pitch class is 4, not an index
  // below the weights (which the sanitizers would report).
  EXPECT_EQ(Others(WeighOne(Steady(16, 5.0f)), {}), 0.0f);

  // Frames whose window holds a value that is not finite add nothing; the
  // rest weigh as usual.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const PitchClassWeights clean = WeighOne(Steady(20, 261.63f));
  const PitchClassWeights damaged = WeighOne(Join({{nan}, Steady(20, 261.63f), {inf, -inf}}));
  EXPECT_NEAR(damaged[0], clean[0] * 14 / 20, 0.5f);  // 3 + 3 frames sit next to a bad value
  EXPECT_EQ(Others(damaged, {0}), 0.0f);
  const PitchClassWeights ruined = WeighOne(Steady(8, nan));
  EXPECT_EQ(Others(ruined, {}), 0.0f);
}

TEST(PitchClasses, NoteNumbersOfAnyFloat)
{
  const struct {
    float pitch;
    int byte;
  } cases[] = {
      {59.5f, 60},  {60.49f, 60}, {-0.4f, 0},  {-1.6f, 255},  // truncated toward 0, low byte
      {std::numeric_limits<float>::quiet_NaN(), 0},
      {1e30f, 255},   // saturated to the largest int32
      {-1e30f, 0},    // and to the smallest
      {std::numeric_limits<float>::infinity(), 255},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(NoteNumberByte(c.pitch), c.byte) << c.pitch;
    EXPECT_EQ(PitchClassOf(c.pitch), c.byte % 12) << c.pitch;
  }
}

// Tracks of 30 s and 30.1 s (frames of 0.01 s) with the same notes: three
// A's at 10.0-10.05 s, C E G at 11-19 s, one F at 20.005-20.09 s.
class StartEndKeysTest : public KeyDetectionTest {
 protected:
  void SetUp() override
  {
    KeyDetectionTest::SetUp();
    MakeTrack(0, 3000);
    MakeTrack(1, 3010);
  }

  static void MakeTrack(int32_t t, int32_t frames)
  {
    TrackAt(t)->secondsPerFrame = 0.01;
    TrackAt(t)->frameCount = frames;
    for (int i = 0; i < 3; ++i) AddPitchedNote(t, 10.0f, 10.05f, A);
    AddMelody(t, {C, E, G}, 11.0f);
    AddPitchedNote(t, 20.005f, 20.09f, F);
  }

  // The masks of the windows: [9.99, 20.01] holds everything (A minor);
  // [10, 20] lacks the F (A minor, G major close); [10.1, 20.1] lacks the
  // A's (F major).
  static constexpr KeyValue kMiddleThird{0x0060, 0x0040};
  static constexpr KeyValue kFrom10To20{0x00E0, 0x0040};
  static constexpr KeyValue kFrom10To20Later{0x0060, 0x0004};
};

TEST_F(StartEndKeysTest, WindowsFollowTheTrackLength)
{
  KeyValue start;
  KeyValue end;
  DetectStartAndEndKeys(0, start, end);
  EXPECT_EQ(start, kMiddleThird);
  EXPECT_EQ(end, kMiddleThird);

  trackStore().current = 1;
  DetectStartAndEndKeys(-1, start, end);
  EXPECT_EQ(start, kFrom10To20);
  EXPECT_EQ(end, kFrom10To20Later);

  for (const int32_t track : {2, -2}) {
    DetectStartAndEndKeys(track, start, end);
    EXPECT_EQ(start, KeyValue{});
    EXPECT_EQ(end, KeyValue{});
  }
}

TEST_F(StartEndKeysTest, SavedRipCarriesTheKeysThroughTheInstalledHook)
{
  InstallTheoryHooks();
  TrackRecord& track = *TrackAt(1);
  track.frameLength = 512;
  track.frameLengthCopy = 512;
  track.waveFormat = {1, 1, 44100, 88200, 2, 16, 0, 0};
  const auto path = Text16Path(SharedFile("keys.rip"));
  ASSERT_TRUE(SaveRipFile(path.data(), true, false, false, 1, false));

  ripList().entries.resize(1);
  ASSERT_EQ(OpenRipFile(path.data(), false, false, false, false, 0, -1, false), 0);
  const RipListEntry& entry = ripList().entries[0];
  EXPECT_EQ(entry.startKey, 0x004000E0u);
  EXPECT_EQ(entry.endKey, 0x00040060u);
}

TEST_F(KeyDetectionTest, KeyAtTimeReadsTheCurrentTrack)
{
  AddMelody(1, Join({Times(3, A), {C, E, G}}));
  bool major = false;
  trackStore().current = 1;
  EXPECT_EQ(KeyAtTime(major, -5.0f, 100.0f), 9);
  EXPECT_FALSE(major);
  // The window ends at the limit: only the A's.
  EXPECT_EQ(KeyAtTime(major, 0.0f, 1.0f), 9);
  trackStore().current = -1;
  EXPECT_EQ(KeyAtTime(major, 0.0f, 100.0f), 0);
  EXPECT_TRUE(major);
}

TEST(TransposeKeySignature, SpelledByTheDirectionAsked)
{
  const struct {
    int8_t signature;
    int32_t semitones;
    bool reverse;
    int8_t result;
  } cases[] = {
      {0, 1, false, -5},    // D flat major
      {0, -1, false, 5},    // B major
      {-6, -12, false, 6},  // no shift, spelled with sharps
      {-5, -12, false, 7},
      {6, 12, false, -6},
      {2, 7, false, 3},     // D up a fifth: A major
      {0, 1, true, 5},      // down a semitone, still spelled as asked upward
      {6, 12, true, -6},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TransposeKeySignature(c.signature, c.semitones, c.reverse), c.result)
        << int{c.signature} << " by " << c.semitones << (c.reverse ? " reversed" : "");
  }
}

}  // namespace
