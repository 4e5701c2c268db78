// Numeric helpers: decibel factors, angle wrapping, pans, the harmonic level
// limit, pitch conversions, phase-pair packing and the sine table.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

#include "document/audio_hooks.h"
#include "document/harmonic_record.h"
#include "document/level_helpers.h"
#include "document/pitch_conversions.h"
#include "document/sine_table.h"

namespace {

constexpr double kPi = std::numbers::pi;

TEST(DecibelFactors, TableValuesAndComputedValues)
{
  // 0.0316227766 lies about 1.7e-12 from 10^-1.5, far more than the few units in the last place
  // that EXPECT_DOUBLE_EQ forgives. The exact comparison therefore passes on the tabulated
  // constant and fails on a computed power.
  EXPECT_EQ(DbToFactor(-20), 0.1);
  EXPECT_EQ(DbToFactor(-30), 0.0316227766);
  EXPECT_EQ(DbToFactor(20), 10.0);
  EXPECT_DOUBLE_EQ(DbToFactor(-7), std::pow(10.0, -0.35));
  EXPECT_DOUBLE_EQ(DbToFactor(-35), std::pow(10.0, -1.75));  // beyond the table

  // Any level: the table's constants only for whole multiples of 5, exact
  // silence at -200, the power elsewhere.
  EXPECT_EQ(DbToAmplitude(5.0), 1.77827941);
  EXPECT_EQ(DbToAmplitude(-30.0), 0.0316227766);
  EXPECT_DOUBLE_EQ(DbToAmplitude(5.0001), std::pow(10.0, 5.0001 / 20.0));
  EXPECT_NE(DbToAmplitude(5.0001), 1.77827941);
  // The power at this level would be 1e-10, so exact zero has to come from a case of its own.
  EXPECT_EQ(DbToAmplitude(-200.0), 0.0);
  EXPECT_DOUBLE_EQ(DbToAmplitude(-40.0), 0.01);
  EXPECT_DOUBLE_EQ(DbToAmplitude(-2.5), std::pow(10.0, -0.125));

  EXPECT_EQ(DecibelsToFactor10(-60), 0.001);
  EXPECT_EQ(DecibelsToFactor10(-120), 1e-6);
  EXPECT_EQ(DecibelsToFactor10(0), 1.0);
  EXPECT_DOUBLE_EQ(DecibelsToFactor10(-3), std::pow(10.0, -0.15));
  EXPECT_DOUBLE_EQ(DecibelsToFactor10(-130), std::pow(10.0, -6.5));

  // The quotient makes the tolerance relative. A fixed 1e-9 would be looser in relative terms at
  // -40 dB, where the factor is only 0.01, than at 0 dB. Even levels are tabulated to about ten
  // digits, hence 1e-9 rather than a comparison to the last places.
  for (int32_t db = -40; db <= 0; db += 2) {
    EXPECT_NEAR(DecibelsToFactor5(db) / std::pow(10.0, db / 20.0), 1.0, 1e-9) << db << " dB";
  }
  EXPECT_EQ(DecibelsToFactor5(-4), 0.6309573445);
  // An odd level falls between two table steps and is expected to match the power itself, as are
  // levels on either side of the table.
  EXPECT_DOUBLE_EQ(DecibelsToFactor5(-3), std::pow(10.0, -0.15));
  EXPECT_DOUBLE_EQ(DecibelsToFactor5(-42), std::pow(10.0, -2.1));  // beyond the table
  EXPECT_DOUBLE_EQ(DecibelsToFactor5(2), std::pow(10.0, 0.1));

  EXPECT_FLOAT_EQ(AmplitudeToDecibels(32767.0f), 0.0f);
  // Zero and negative amplitudes have no logarithm and are expected to give the fixed floor of
  // -193 instead of an infinity or a NaN.
  EXPECT_EQ(AmplitudeToDecibels(0.0f), -193.0f);
  EXPECT_EQ(AmplitudeToDecibels(-5.0f), -193.0f);
}

TEST(WrapAngle, BringsAnglesIntoOnePeriod)
{
  const double twoPi = 2.0 * kPi;
  EXPECT_NEAR(WrapAngle(-0.5), twoPi - 0.5, 1e-12);
  // The period is half open: a full turn gives 0, not 2 pi.
  EXPECT_EQ(WrapAngle(twoPi), 0.0);
  EXPECT_NEAR(WrapAngle(7.0 * kPi), kPi, 1e-12);
  // Two and a half turns backwards is -5 pi, and three whole turns added give pi, so one
  // correction by a single period would not be enough.
  EXPECT_NEAR(WrapAngle(-2.5 * twoPi), kPi, 1e-12);
  // The bound is about 1e-7 below 2 pi and so smaller than the argument. Handing the angle back
  // unchanged would fail here.
  EXPECT_LE(WrapAngle(twoPi - 1e-12), 6.283185207179586);
  EXPECT_NEAR(WrapToPeriod(-1.0, 4.0), 3.0, 1e-12);
  EXPECT_NEAR(WrapToPeriod(9.0, 4.0), 1.0, 1e-12);
}

TEST(Pans, CloseBelow28673)
{
  // The distance is 14336 + 14336 = 28672, the largest that still counts as close; one more in the
  // next line does not. The third pair has the same distance at the end of the range, so the
  // difference decides and not the position.
  EXPECT_TRUE(PansAreClose(-14336, 14336));
  EXPECT_FALSE(PansAreClose(-14336, 14337));
  EXPECT_TRUE(PansAreClose(32767, 32767 - 28672));
}

TEST(Pans, AnglesAndValues)
{
  EXPECT_FLOAT_EQ(PanValueToAngle(32767), 45.0f);
  EXPECT_FLOAT_EQ(PanValueToAngle(-32767), -45.0f);
  EXPECT_FLOAT_EQ(PanValueToAngle(0), 0.0f);
  // -32768 / 32767 lies just below -1, where an arcsine has no value, so this input has to end up
  // at the same angle as -32767.
  EXPECT_FLOAT_EQ(PanValueToAngle(-32768), -45.0f);  // a value Rip files can hold
  EXPECT_EQ(PanAngleToValue(45.0f), 32767);
  EXPECT_EQ(PanAngleToValue(-45.0f), -32767);
  EXPECT_EQ(PanAngleToValue(0.0f), 0);
  // The value follows the sine of twice the angle: 32767 * sin(45°) = 23169.77. A linear law would
  // give 16384 here.
  EXPECT_EQ(PanAngleToValue(22.5f), 23170);  // 23169.77 rounded
  EXPECT_EQ(PanAngleToValue(-22.5f), -23170);
  EXPECT_EQ(PanAngleToValue(PanValueToAngle(12345)), 12345);
}

// The audio hooks are global, so TearDown puts the defaults back; otherwise the channel count of
// one test would still be in force in the next. A test sets its count through UseChannelBuffers
// before it asks for a panning.
class StereoPanning : public ::testing::Test {
 protected:
  void TearDown() override { document::audioHooks() = {}; }
  static void UseChannelBuffers(int32_t count)
  {
    // A static can be read by the hook's lambda without a capture, and it outlives this call,
    // which the hook needs because it is invoked later.
    static int32_t channels;
    channels = count;
    document::audioHooks().ChannelBufferCount = [] { return channels; };
  }
};

TEST_F(StereoPanning, FromLevelsInAStereoAnalysis)
{
  UseChannelBuffers(3);
  // Two silent levels would make the balance 0 / 0, so the centre is expected explicitly.
  EXPECT_EQ(StereoPanningFromLevels({0.0, 0.0}), 0);
  EXPECT_EQ(StereoPanningFromLevels({1.0, 1.0}), 0);
  EXPECT_EQ(StereoPanningFromLevels({0.0, 1.0}), 32767);
  EXPECT_EQ(StereoPanningFromLevels({1.0, 0.0}), -32767);
  // (3 - 1) / (3 + 1) = 0.5 of 32767 is 16383.5, and the rounding term lifts it to 16384.0001,
  // which truncates to 16384.
  EXPECT_EQ(StereoPanningFromLevels({1.0, 3.0}), 16384);  // 16383.5 + 0.5001
}

TEST_F(StereoPanning, AlwaysCentreInAMonoAnalysis)
{
  UseChannelBuffers(1);
  // These are the pairs that reach both extremes in the stereo test, so only the channel count can
  // bring them to the centre.
  EXPECT_EQ(StereoPanningFromLevels({0.0, 1.0}), 0);
  EXPECT_EQ(StereoPanningFromLevels({1.0, 0.0}), 0);
}

struct LimitCase {
  std::vector<double> levels;
  std::vector<double> expected;
};

// The bound reaches two positions to each side. In the third case 400 comes down to 100, the level
// two places away, although both direct neighbours are 50; in the first, the middle 100 survives
// between two 10s for the same reason.
TEST(LimitHarmonicLevels, NeighboursBoundTheLevels)
{
  const std::vector<LimitCase> cases = {
      {{100, 10, 100, 10, 100}, {100, 10, 100, 10, 100}},
      {{100, 500, 100}, {100, 100, 100}},
      {{100, 50, 400, 50, 100}, {100, 50, 100, 50, 100}},
      {{5, 400}, {5, 5}},  // harmonic 1 is never limited, harmonic 2 is
  };
  for (const LimitCase& c : cases) {
    std::array<double, 48> in{};
    std::copy(c.levels.begin(), c.levels.end(), in.begin());
    std::array<double, 48> out{};
    // The -1 exposes entries that are left unwritten: all 48 outputs must be set, with zeros
    // beyond the count.
    out.fill(-1.0);
    // The input serves as its own reference here, and the limits are an optional output that may
    // be null.
    LimitHarmonicLevels(in.data(), out.data(), in.data(), static_cast<int32_t>(c.levels.size()), nullptr);
    for (size_t i = 0; i < 48; ++i) {
      const double expected = i < c.expected.size() ? c.expected[i] : 0.0;
      EXPECT_EQ(out[i], expected) << "harmonic index " << i << " of a case with " << c.levels.size() << " levels";
    }
  }
}

TEST(LimitHarmonicLevels, LimitsVisitTwoPositionsBeyondTheCount)
{
  std::array<double, 48> in{};
  in[0] = 100;
  in[1] = 30;
  in[2] = 60;
  std::array<double, 48> out{};
  std::array<double, 48> limits{};
  // With non-negative reference levels no limit can be -1, so an entry that still holds it was not
  // visited.
  limits.fill(-1.0);
  LimitHarmonicLevels(in.data(), out.data(), in.data(), 3, limits.data());
  EXPECT_EQ(out[0], 100);
  EXPECT_EQ(out[1], 30);
  EXPECT_EQ(out[2], 60);
  EXPECT_EQ(out[3], 0.0);      // beyond the count
  EXPECT_EQ(limits[1], 100);   // max(ref[0], ref[2])
  EXPECT_EQ(limits[3], 60);    // visited although beyond the count: ref[2]
  EXPECT_EQ(limits[4], 60);    // m = count + 2 = 5: index 4 is visited...
  EXPECT_EQ(out[4], 0.0);
  EXPECT_EQ(limits[5], -1.0);  // ...index 5 is not
}

// The wide registers limit every count of random levels, sparse, with zeros
// of either sign, as the plain walks do, to the bit.
TEST(LimitHarmonicLevels, TheWideRegistersLimitAsThePlainWalks)
{
  std::mt19937 random(20261218);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  // Comparing doubles with == would treat 0.0 and -0.0 as equal and NaNs as different; the bit
  // patterns show a lost sign.
  const auto bits = [](const std::array<double, 48>& values) {
    std::array<uint64_t, 48> out{};
    for (size_t i = 0; i < 48; ++i) out[i] = std::bit_cast<uint64_t>(values[i]);
    return out;
  };
  int32_t wideTrials = 0;
  for (int32_t trial = 0; trial < 2000; ++trial) {
    SCOPED_TRACE(trial);
    const double density = unit(random);
    std::array<double, 48> in{};
    std::array<double, 48> reference{};
    for (size_t i = 0; i < 48; ++i) {
      const double draw = unit(random);
      // The draws above the density are halved between the two zeros. With density 0.4, a draw
      // below 0.4 gives a level, one from 0.4 to 0.7 gives 0.0 and the rest give -0.0.
      in[i] = draw < density ? 1000.0 * unit(random) : draw < 0.5 + density / 2 ? 0.0 : -0.0;
      // One reference in five copies the input, which produces ties and signed zeros in the
      // reference too.
      reference[i] = unit(random) < 0.2 ? in[i] : 1000.0 * unit(random);
    }
    // Counts run from 0 to 48. As 49 is odd, each count meets both even and odd trials, and so
    // both choices of reference below.
    const int32_t count = trial % 49;
    const double* ref = trial % 2 == 0 ? in.data() : reference.data();
    std::array<double, 48> plain{};
    // The switch is global state, so it is set anew before each of the two runs.
    AllowWideLevelLimits(false);
    LimitHarmonicLevels(in.data(), plain.data(), ref, count, nullptr);
    std::array<double, 48> wide{};
    wideTrials += AllowWideLevelLimits(true) ? 1 : 0;
    LimitHarmonicLevels(in.data(), wide.data(), ref, count, nullptr);
    ASSERT_EQ(bits(wide), bits(plain)) << "count " << count;
  }
  // Without wide registers both runs took the plain walk and their agreement proves nothing, so
  // the test reports a skip rather than a pass.
  if (wideTrials == 0) GTEST_SKIP() << "no wide registers";
}

TEST(PitchConversions, NoteNumbersAndFrequencies)
{
  EXPECT_DOUBLE_EQ(FrequencyToNoteNumber(440.0, 440.0), 69.0);
  EXPECT_DOUBLE_EQ(NoteNumberToFrequency(69.0, 440.0), 440.0);
  // Twelve notes down is one octave, which halves the frequency.
  EXPECT_NEAR(NoteNumberToFrequency(57.0, 440.0), 220.0, 1e-9);
  EXPECT_FLOAT_EQ(FrequencyToMidi(440.0f, 440.0f), 69.0f);
  EXPECT_NEAR(FrequencyToMidi(4187.0f, 440.0f), 108.004097f, 1e-5);
  EXPECT_NEAR(FrequencyToMidi(21.0f, 440.0f), 16.331493f, 1e-5);
  EXPECT_NEAR(FrequencyToNoteNumber(NoteNumberToFrequency(61.37, 442.0), 442.0), 61.37, 1e-9);
}

// The single-precision note number is the double one rounded, bit for bit,
// whichever way it is worked out, one at a time or in a batch (where it
// shares its operations with its neighbours): over a sweep of the audible
// range, at frequencies whose note number lies next to a rounding boundary,
// and for input that has no pitch.
TEST(PitchConversions, FloatNoteNumberIsTheDoubleOneRounded)
{
  // Checks the single and the batch result against the rounded double. Bits are compared because a
  // NaN never equals itself, and input without a pitch can yield one.
  const auto expectRounded = [](const std::vector<float>& frequencies, float reference) {
    std::vector<float> batch(frequencies.size());
    FrequenciesToMidi(frequencies.data(), static_cast<int32_t>(frequencies.size()), reference, batch.data());
    for (size_t i = 0; i < frequencies.size(); ++i) {
      const float rounded = static_cast<float>(FrequencyToNoteNumber(frequencies[i], reference));
      const float single = FrequencyToMidi(frequencies[i], reference);
      ASSERT_EQ(std::bit_cast<uint32_t>(single), std::bit_cast<uint32_t>(rounded)) << frequencies[i] << " " << reference;
      ASSERT_EQ(std::bit_cast<uint32_t>(batch[i]), std::bit_cast<uint32_t>(rounded))
          << frequencies[i] << " " << reference << ", position " << i;
    }
  };
  for (const float reference : {440.0f, 415.3f, 27.5f}) {
    std::vector<float> sweep;
    // Adding to the bit pattern of a positive float steps in proportion to its size: 997 units are
    // at most about 1.2e-4 of the frequency, or 0.002 of a note, so low and high octaves are
    // sampled equally densely.
    for (float f = 16.0f; f < 24000.0f; f = std::bit_cast<float>(std::bit_cast<uint32_t>(f) + 997u)) sweep.push_back(f);
    expectRounded(sweep, reference);
  }
  const std::vector<float> edges = {0x1.400646p+4f, 0x1.40471ap+4f,  // 20.0015 Hz, 20.0174 Hz: next to a boundary
                                    0.0f, -0.0f, -440.0f, 1e-45f, 3e38f,
                                    std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()};
  // Each edge first and last in a batch of four beside plain frequencies,
  // alone in a short batch, and beside the other edges.
  for (const float f : edges) {
    expectRounded({f, 440.0f, 440.0f, f, f}, 440.0f);
    expectRounded({f}, 440.0f);
  }
  expectRounded(edges, 440.0f);
  // A zero or negative reference leaves the ratio without a usable logarithm, and the float
  // versions must still match the double one.
  for (const float reference : {0.0f, -440.0f}) expectRounded({440.0f, 220.0f, 440.0f}, reference);
}

TEST(PitchConversions, NearestNoteNumberRoundsAndStaysInRange)
{
  // The note has 8 bits, so results outside 0 to 255 must be clamped before conversion: 5 Hz works
  // out at about -8.5 and 1e9 Hz at about 322.
  const struct {
    float frequency;
    float reference;
    uint8_t note;
  } cases[] = {
      {440.0f, 440.0f, 69},
      {452.0f, 440.0f, 69},  // 69.47
      {454.0f, 440.0f, 70},  // 69.54
      {261.63f, 440.0f, 60},
      {27.5f, 440.0f, 21},
      {4186.01f, 440.0f, 108},
      {5.0f, 440.0f, 0},    // below note 0
      {1e9f, 440.0f, 255},  // above note 255
      {0.0f, 440.0f, 0},    // no pitch: no logarithm of 0
      {-220.0f, 440.0f, 0},
      {std::numeric_limits<float>::quiet_NaN(), 440.0f, 0},
      {440.0f, 0.0f, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(NearestNoteNumber(c.frequency, c.reference), c.note) << c.frequency;
  for (const int32_t note : {21, 60, 69, 108}) {
    EXPECT_EQ(NearestNoteNumber(MidiToFrequency(static_cast<float>(note), 440.0f), 440.0f), note);
  }
  EXPECT_NEAR(NoteNumberToFrequency(60.0, 440.0), 261.6256, 1e-4);
  EXPECT_DOUBLE_EQ(NoteNumberToFrequency(21.0, 440.0), 27.5);
}

TEST(PhasePairs, PackAndUnpack)
{
  // A non-zero start value shows whether both halves are really overwritten.
  uint32_t packed = 0xdeadbeef;
  PackPhasePair(packed, 0.0, 0.0);
  EXPECT_EQ(packed, 0u);

  // The angles are wrapped before packing: -pi/2 becomes 3 pi/2, stored as 47124 in the low half,
  // and 7 pi becomes pi, stored as 31416 in the high half. The return value is the high half
  // before truncation, about 31416.43.
  const double high = PackPhasePair(packed, -kPi / 2.0, 7.0 * kPi);
  const uint32_t low = static_cast<uint32_t>(3.0 * kPi / 2.0 * 10000.0 + 0.5001);
  const uint32_t expectedHigh = static_cast<uint32_t>(kPi * 10000.0 + 0.5001);
  EXPECT_EQ(packed & 0xffffu, low);
  EXPECT_EQ(packed >> 16, expectedHigh);
  EXPECT_NEAR(high, kPi * 10000.0 + 0.5001, 1e-6);

  double a = 0.0;
  double b = 0.0;
  UnpackPhasePair(packed, a, b);
  // One stored unit is 1e-4 radians and rounding costs about half of that, so the tolerance is one
  // unit.
  EXPECT_NEAR(a, 3.0 * kPi / 2.0, 1e-4);
  EXPECT_NEAR(b, kPi, 1e-4);

  PackPhasePair(packed, 2.0 * kPi - 1e-9, 0.0);  // the largest wrapped angle fits in 16 bits
  EXPECT_EQ(packed & 0xffffu, 62832u);
}

TEST(SineTable, OnePeriodAtStepCentres)
{
  BuildSineTable();
  const double* table = SineTable();
  ASSERT_NE(table, nullptr);
  // Entry i holds the sine at the middle of its step, (i + 0.5) / kSineTableScale, so the first
  // entry is not 0 and the peaks only come close to 1 and -1.
  EXPECT_DOUBLE_EQ(table[0], std::sin(0.5 / kSineTableScale));
  EXPECT_NEAR(table[kSineTableSize / 4], 1.0, 1e-7);
  EXPECT_NEAR(table[static_cast<int32_t>(1.5 * kPi * kSineTableScale) & kSineTableMask], -1.0, 1e-7);
  BuildSineTable();  // building again replaces the table
  EXPECT_NE(SineTable(), nullptr);
  // Freeing drops the sine table and the pair table together, and both accessors then return null.
  FreeSineTable();
  EXPECT_EQ(SineTable(), nullptr);
  EXPECT_EQ(SineCosineTable(), nullptr);
}

TEST(SineTable, PairsHoldEachEntryWithTheEntryAQuarterPeriodOn)
{
  BuildSineTable();
  const double* table = SineTable();
  const double* pairs = SineCosineTable();
  ASSERT_NE(pairs, nullptr);
  constexpr int32_t kQuarter = kSineTableSize / 4;
  // The last quarter's cosines wrap round to the table's start.
  for (const int32_t i : {0, kQuarter - 1, kQuarter, kSineTableSize - kQuarter, kSineTableMask}) {
    EXPECT_EQ(pairs[2 * i], table[i]) << i;
    EXPECT_EQ(pairs[2 * i + 1], table[(i + kQuarter) & kSineTableMask]) << i;
  }
  FreeSineTable();
}

}  // namespace
