#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <vector>

#include "document/level_helpers.h"
#include "document/sine_table.h"
#include "engine/kernels.h"

namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;
constexpr double kRate = 44100.0;
constexpr double kFrequency = 440.0;
constexpr double kAmplitude = 1000.0;

class AddSineSegmentTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { BuildSineTable(); }
  static void TearDownTestSuite() { FreeSineTable(); }

  // A sin(2 pi f (i - start) / R + p): the tone the segment writes.
  static double Tone(int32_t i, int32_t start, double phase)
  {
    return kAmplitude * std::sin(kTwoPi * kFrequency * (i - start) / kRate + phase);
  }

  // The weight of sample i in a segment's fades (0 outside them), the fades
  // being as wide as the buffer's ends allow.
  static double FadeWeight(int32_t i, int32_t start, int32_t length, int32_t total)
  {
    const int32_t end = start + length;
    const int32_t fadeIn = std::clamp(start, 0, length / 2);
    const int32_t fadeOut = std::clamp(total - end, 0, length / 2);
    if (i >= start - fadeIn && i < start + fadeIn) return static_cast<double>(i - (start - fadeIn)) / (2.0 * fadeIn);
    if (i >= start + fadeIn && i < end - fadeOut) return 1.0;
    if (i >= end - fadeOut && i < end + fadeOut) return static_cast<double>(end + fadeOut - i) / (2.0 * fadeOut);
    return 0.0;
  }

  // What a segment writes into an empty buffer of `total` samples, and its
  // end phase, taken one sample at a time: the phase advances by the
  // float-rounded step at every sample, written or not.
  static std::vector<float> OneSampleAtATime(int32_t start, int32_t total, int32_t length, double frequency,
                                             double phase, double& endPhase)
  {
    const double step = static_cast<float>(WrapAngle(kTwoPi * frequency / kRate));
    const int32_t fadeIn = std::clamp(start, 0, length / 2);
    const int32_t fadeOut = std::clamp(total - start - length, 0, length / 2);
    double running = WrapAngle(phase - fadeIn * step);
    endPhase = running;
    std::vector<float> expected(total, 0.0f);
    for (int32_t i = start - fadeIn; i < start + length + fadeOut; ++i, running += step) {
      if (i == start + length) endPhase = running;
      if (i < 0 || i >= total) continue;
      const double value = SineTable()[static_cast<int64_t>(running * kSineTableScale) & kSineTableMask];
      expected[i] = static_cast<float>(value * kAmplitude * FadeWeight(i, start, length, total));
    }
    if (fadeOut == 0) endPhase = running;
    return expected;
  }

  // Segments from sample 0, whose phase starts where it is given, and whose
  // start phases and steps cross powers of two in the middle of a run of
  // samples: from a phase just under one, from phases small enough that
  // the first steps round them (two paired with the step that shows it),
  // and with steps of few and of many bits, down to one too small for the
  // phases' last bits.
  static constexpr int32_t kCrossingTotal = 4096;
  static constexpr int32_t kCrossingLength = 2000;
  static constexpr std::array<int32_t, 2> kCrossingStarts = {0, kCrossingLength / 2};
  static constexpr std::array<double, 10> kCrossingPhases = {
      0.0, 1e-300, 2.9148547305099646e-08, 1e-9, 0.028007829860750039, 0.5, 0.49999999999999994,
      3.9999999999999996, 1.0 + 0x1p-52, 6.2};
  static constexpr std::array<double, 10> kCrossingFrequencies = {
      7969.0758970884372, 5482.3324701933388, 11025.0, 1378.125, 3.0, 7919.3, 21000.0, 123.456789, 15000.0 / 7.0,
      1e-5};
};

TEST_F(AddSineSegmentTest, MatchesTheSineBetweenItsHalfAmplitudeEnds)
{
  constexpr int32_t start = 2000;
  constexpr int32_t length = 2048;
  constexpr int32_t half = length / 2;
  std::vector<float> buffer(8192, 0.0f);
  const double phase = AddSineSegment(buffer.data(), start, 8192, length, kRate, kAmplitude, kFrequency, 0.7);

  for (int32_t i = start + half; i < start + length - half; ++i) {
    ASSERT_NEAR(buffer[i], Tone(i, start, 0.7), 1e-3 * kAmplitude) << i;
  }
  // The fades cross half amplitude at the segment's ends and reach 0 half a
  // segment beyond them.
  EXPECT_NEAR(buffer[start], 0.5 * Tone(start, start, 0.7), 1e-3 * kAmplitude);
  EXPECT_NEAR(buffer[start + length], 0.5 * Tone(start + length, start, 0.7), 1e-3 * kAmplitude);
  EXPECT_EQ(buffer[start - half - 1], 0.0f);
  EXPECT_EQ(buffer[start + length + half], 0.0f);
  EXPECT_NEAR(std::remainder(phase - (0.7 + kTwoPi * kFrequency * length / kRate), kTwoPi), 0.0, 1e-4);
}

TEST_F(AddSineSegmentTest, TheSameSegmentWithNegatedAmplitudeCancels)
{
  std::vector<float> buffer(4096, 0.0f);
  AddSineSegment(buffer.data(), 700, 4096, 1024, kRate, kAmplitude, kFrequency, 2.0);
  AddSineSegment(buffer.data(), 700, 4096, 1024, kRate, -kAmplitude, kFrequency, 2.0);
  for (int32_t i = 0; i < 4096; ++i) ASSERT_EQ(buffer[i], 0.0f) << i;
}

TEST_F(AddSineSegmentTest, SegmentsContinuedFromTheReturnedPhaseAddUpToASteadyTone)
{
  constexpr int32_t length = 512;
  constexpr int32_t total = 16 * length;
  std::vector<float> buffer(total, 0.0f);
  double phase = 0.3;
  for (int32_t start = 0; start < total; start += length) {
    phase = AddSineSegment(buffer.data(), start, total, length, kRate, kAmplitude, kFrequency, phase);
  }
  for (int32_t i = 0; i < total; ++i) ASSERT_NEAR(buffer[i], Tone(i, 0, 0.3), 1e-3 * kAmplitude) << i;
}

TEST_F(AddSineSegmentTest, WritesNothingOutsideTheBuffer)
{
  constexpr float kGuard = 12345.0f;
  constexpr int32_t total = 1024;
  struct Segment {
    int32_t start;
    int32_t length;
    int32_t fullSample;  // a sample inside the buffer at full amplitude, or -1
  };
  for (const Segment s : {Segment{700, 512, total - 1}, Segment{-100, 512, 0}, Segment{0, 4096, total - 1},
                          Segment{1500, 256, -1}}) {
    // The buffer lies between two guard regions that must stay untouched.
    std::vector<float> memory(3 * total, kGuard);
    float* buffer = memory.data() + total;
    std::fill(buffer, buffer + total, 0.0f);
    AddSineSegment(buffer, s.start, total, s.length, kRate, kAmplitude, kFrequency, 0.0);
    for (int32_t i = 0; i < total; ++i) {
      ASSERT_EQ(memory[i], kGuard) << s.start;
      ASSERT_EQ(memory[2 * total + i], kGuard) << s.start;
    }
    if (s.fullSample >= 0) {
      EXPECT_NEAR(buffer[s.fullSample], Tone(s.fullSample, s.start, 0.0), 1e-3 * kAmplitude) << s.start;
    }
  }
}

TEST_F(AddSineSegmentTest, EachFadeIsLinearOverItsOwnSpanWhateverSegmentsCameBefore)
{
  // A constant phase (0 Hz) makes every written sample the fade's weight
  // times one table value, so each weight shows to the last bit. The
  // segments follow one another so that fades of different spans alternate.
  constexpr double kPhase = 1.5;
  const double value = SineTable()[static_cast<int64_t>(kPhase * kSineTableScale) & kSineTableMask];
  constexpr int32_t total = 400;
  struct Segment {
    int32_t start;
    int32_t length;
  };
  for (const Segment s : {Segment{100, 64}, Segment{10, 64}, Segment{340, 50}, Segment{100, 64}, Segment{0, 30}}) {
    std::vector<float> buffer(total, 0.0f);
    AddSineSegment(buffer.data(), s.start, total, s.length, kRate, kAmplitude, 0.0, kPhase);
    for (int32_t i = 0; i < total; ++i) {
      const double weight = FadeWeight(i, s.start, s.length, total);
      ASSERT_EQ(buffer[i], static_cast<float>(value * kAmplitude * weight)) << s.start << " " << i;
    }
  }
}

TEST_F(AddSineSegmentTest, EverySampleAndTheEndPhaseComeFromOneRunningPhaseSum)
{
  // The phase advances by the float-rounded step at every sample, written
  // or not, so a segment reaching past either end of the buffer leaves the
  // same samples inside it and the same end phase, to the last bit. At 9000
  // Hz the longest segment's phase passes 2^31 table steps inside the buffer.
  constexpr int32_t total = 3000;
  for (const double frequency : {27.5, 440.0, 9000.0}) {
    for (const int32_t length : {1, 2, 7, 1024, 4096, 400000}) {
      for (const int32_t start :
           {0, 300, (total - length) / 2, total - length, total - length / 3, -length / 3, total + 5}) {
        std::vector<float> buffer(total, 0.0f);
        const double end = AddSineSegment(buffer.data(), start, total, length, kRate, kAmplitude, frequency, 0.7);
        double expectedEnd = 0.0;
        ASSERT_EQ(buffer, OneSampleAtATime(start, total, length, frequency, 0.7, expectedEnd))
            << frequency << " " << length << " " << start;
        ASSERT_EQ(end, expectedEnd) << frequency << " " << length << " " << start;
      }
    }
  }
}

TEST_F(AddSineSegmentTest, ThePhaseSumStaysExactWhereverItCrossesAPowerOfTwo)
{
  // A single sample or end phase off shows, from the buffer's start and
  // with both fades inside the buffer.
  for (const int32_t start : kCrossingStarts) {
    for (const double phase : kCrossingPhases) {
      for (const double frequency : kCrossingFrequencies) {
        std::vector<float> buffer(kCrossingTotal, 0.0f);
        const double end = AddSineSegment(buffer.data(), start, kCrossingTotal, kCrossingLength, kRate, kAmplitude,
                                          frequency, phase);
        double expectedEnd = 0.0;
        ASSERT_EQ(buffer, OneSampleAtATime(start, kCrossingTotal, kCrossingLength, frequency, phase, expectedEnd))
            << start << " " << phase << " " << frequency;
        ASSERT_EQ(end, expectedEnd) << start << " " << phase << " " << frequency;
      }
    }
  }
}

TEST_F(AddSineSegmentTest, APairKeepsEachVoicesPhaseSumWhereverItCrossesAPowerOfTwo)
{
  // The two voices of a pair advance side by side: each must keep its own
  // sums, whatever the other's phase, to the last bit.
  for (const int32_t start : kCrossingStarts) {
    for (size_t p = 0; p < kCrossingPhases.size(); ++p) {
      const double firstPhase = kCrossingPhases[p];
      const double secondPhase = kCrossingPhases[kCrossingPhases.size() - 1 - p];
      for (const double frequency : kCrossingFrequencies) {
        std::vector<float> first(kCrossingTotal, 0.0f);
        std::vector<float> second(kCrossingTotal, 0.0f);
        const std::array<double, 2> ends = AddSineSegmentPair(
            {SineVoice{first.data(), kAmplitude, firstPhase}, SineVoice{second.data(), kAmplitude, secondPhase}},
            start, kCrossingTotal, kCrossingLength, kRate, frequency);
        double firstEnd = 0.0;
        double secondEnd = 0.0;
        ASSERT_EQ(first, OneSampleAtATime(start, kCrossingTotal, kCrossingLength, frequency, firstPhase, firstEnd))
            << start << " " << firstPhase << " " << frequency;
        ASSERT_EQ(second,
                  OneSampleAtATime(start, kCrossingTotal, kCrossingLength, frequency, secondPhase, secondEnd))
            << start << " " << secondPhase << " " << frequency;
        ASSERT_EQ(ends[0], firstEnd) << start << " " << firstPhase << " " << frequency;
        ASSERT_EQ(ends[1], secondEnd) << start << " " << secondPhase << " " << frequency;
      }
    }
  }
}

TEST_F(AddSineSegmentTest, APairWritesWhatTwoSegmentsWriteToTheLastBit)
{
  // Two voices of different amplitude and phase into buffers that already
  // hold different samples, wherever the span lies against the buffers'
  // ends.
  constexpr int32_t total = 2000;
  for (const double frequency : {27.5, 440.0, 9000.0}) {
    for (const int32_t length : {1, 7, 512, 4096}) {
      for (const int32_t start : {0, 300, total - length, total - length / 3, -length / 3, total + 5}) {
        std::vector<float> first(total);
        std::vector<float> second(total);
        for (int32_t i = 0; i < total; ++i) {
          first[i] = static_cast<float>(i % 97) * 3.7f;
          second[i] = static_cast<float>(i % 13) * -5.3f;
        }
        std::vector<float> expectedFirst = first;
        std::vector<float> expectedSecond = second;
        const double endFirst =
            AddSineSegment(expectedFirst.data(), start, total, length, kRate, -kAmplitude, frequency, 0.7);
        const double endSecond =
            AddSineSegment(expectedSecond.data(), start, total, length, kRate, 0.3 * kAmplitude, frequency, 5.9);

        const std::array<double, 2> ends = AddSineSegmentPair(
            {SineVoice{first.data(), -kAmplitude, 0.7}, SineVoice{second.data(), 0.3 * kAmplitude, 5.9}}, start,
            total, length, kRate, frequency);
        ASSERT_EQ(first, expectedFirst) << frequency << " " << length << " " << start;
        ASSERT_EQ(second, expectedSecond) << frequency << " " << length << " " << start;
        ASSERT_EQ(ends[0], endFirst) << frequency << " " << length << " " << start;
        ASSERT_EQ(ends[1], endSecond) << frequency << " " << length << " " << start;
      }
    }
  }
}

}  // namespace
