// The three value codings of Rip files: anchor-step float sequences, the
// 8-bit amplitude steps and the pan repeats.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "document/amplitude_codec.h"
#include "document/float_codec.h"
#include "document/pan_codec.h"
#include "rip_test_support.h"

namespace {

constexpr NoteCodingFlags kStepFlags = kCodingFloatSteps;

Bytes Concat(std::initializer_list<Bytes> parts)
{
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// Without kStepFlags, that is with flags 0, the same function writes plain 4-byte floats.
Bytes EncodeFloats(const std::vector<float>& values, NoteCodingFlags flags = kStepFlags)
{
  return WrittenBytes([&](FileStream* file) {
    WriteFloatSequence(file, values.data(), static_cast<int32_t>(values.size()), flags);
  });
}

std::vector<float> DecodeFloats(const Bytes& bytes, size_t count, bool* consumedAll = nullptr,
                                NoteCodingFlags flags = kStepFlags)
{
  // Filled with -1 so that a value the reader did not write shows up in the comparison.
  std::vector<float> values(count, -1.0f);
  const bool read = ReadBytes(
      bytes, [&](RipInput& in) { return ReadFloatSequence(in, values.data(), static_cast<int32_t>(count), flags, false); },
      consumedAll);
  EXPECT_TRUE(read);
  return values;
}

// A value k steps above (k > 0) or below (k < 0) an anchor.
float StepsAway(float anchor, int32_t k)
{
  // One step is 0.0009765625 x 0.12, about 0.000117 of the anchor. Steps down divide instead of
  // multiplying, so k up and k down are the same ratio; 2 steps above 200 is 200.046875.
  const float ratio = 1.0f + static_cast<float>(std::abs(k)) * 0.0009765625f * 0.12f;
  return k >= 0 ? anchor * ratio : anchor / ratio;
}

TEST(FloatCodec, WorkedExampleHasItsGoldenBytesAndValues)
{
  const std::vector<float> values = {200.0f, 200.0f, 200.0f, 200.05f, 199.98f, 200.2f, 203.0f};
  const Bytes golden = {0x00, 0x00, 0x48, 0x43, 0x41, 0xE9, 0x09, 0x80, 0x00, 0x00, 0x4B, 0x43};
  EXPECT_EQ(EncodeFloats(values), golden);

  bool consumedAll = false;
  const std::vector<float> decoded = DecodeFloats(golden, values.size(), &consumedAll);
  EXPECT_TRUE(consumedAll);
  EXPECT_FLOAT_EQ(decoded[0], 200.0f);
  EXPECT_FLOAT_EQ(decoded[1], 200.0f);
  EXPECT_FLOAT_EQ(decoded[2], 200.0f);
  EXPECT_FLOAT_EQ(decoded[3], 200.046875f);
  EXPECT_FLOAT_EQ(decoded[4], 199.9765625f);
  EXPECT_NEAR(decoded[5], 200.21092f, 1e-4f);
  EXPECT_FLOAT_EQ(decoded[6], 203.0f);
}

struct CodeCase {
  const char* name;
  std::vector<float> values;
  Bytes codes;  // after the raw first value
};

// Single codes count steps from the anchor, not from the previous value: after 3 down, a value 9
// above the anchor is still 0x09. They reach 31 steps, with bit 0x20 for down. A run code holds up
// to 64 values, so 65 take 0x7F and 0x40. Steps are ratios, so zero and negative values can only
// be escaped.
TEST(FloatCodec, ChoosesTheCodeOfEachValue)
{
  const float a = 1000.0f;
  const std::vector<CodeCase> cases = {
      {"single value", {a}, {}},
      {"65 equal values after the anchor", std::vector<float>(66, a), {0x7F, 0x40}},
      {"31 steps is one code", {a, StepsAway(a, 31)}, {0x1F}},
      {"32 steps escape", {a, StepsAway(a, 32)}, Concat({{0x80}, FloatBytes(StepsAway(a, 32))})},
      {"below the anchor", {a, StepsAway(a, -3), StepsAway(a, 9)}, {0x23, 0x09}},
      {"no pair with a far second value", {a, StepsAway(a, 2), StepsAway(a, 9)}, {0x02, 0x09}},
      {"pair with an equal second value", {a, StepsAway(a, -4), a}, {0xC7}},
      {"non-positive start escapes what follows", {0.0f, 0.0f, 5.0f},
       Concat({{0x80}, FloatBytes(0.0f), {0x80}, FloatBytes(5.0f)})},
      {"negative value escapes and so does the next", {a, -2.0f, -2.0f},
       Concat({{0x80}, FloatBytes(-2.0f), {0x80}, FloatBytes(-2.0f)})},
  };
  for (const CodeCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes expected = Concat({FloatBytes(c.values[0]), c.codes});
    EXPECT_EQ(EncodeFloats(c.values), expected);
    bool consumedAll = false;
    const std::vector<float> decoded = DecodeFloats(expected, c.values.size(), &consumedAll);
    EXPECT_TRUE(consumedAll);
    for (size_t i = 0; i < c.values.size(); ++i) {
      // The allowed error is relative, a little under one step. For a value of 0 it is 0, since
      // escaped values come back exactly.
      EXPECT_NEAR(decoded[i], c.values[i], std::abs(c.values[i]) * 0.0001f) << i;
    }
  }
  // An empty sequence has no first value, so not even an anchor is written.
  EXPECT_TRUE(EncodeFloats({}).empty());
}

// The drift of up to 0.4 percent a value is about 34 steps, just past the reach of a single code,
// so steps and escapes mix. One value in ten repeats and about one in forty is zero, which adds
// runs and broken anchors.
TEST(FloatCodec, DecodedSequencesStayWithinHalfAStepAndReencodeTheSame)
{
  std::mt19937 random(7);
  std::uniform_real_distribution<float> drift(-0.004f, 0.004f);
  for (int trial = 0; trial < 50; ++trial) {
    std::vector<float> values(1 + random() % 200);
    float value = 50.0f + static_cast<float>(random() % 2000);
    for (float& v : values) {
      if (random() % 10 != 0) value *= 1.0f + drift(random);
      v = random() % 40 == 0 ? 0.0f : value;
    }
    const Bytes bytes = EncodeFloats(values);
    const std::vector<float> decoded = DecodeFloats(bytes, values.size());
    for (size_t i = 0; i < values.size(); ++i) EXPECT_NEAR(decoded[i], values[i], values[i] * 0.0001f);
    // Starts from the decoded values, not the original ones: rounding has happened once by then,
    // and one more round trip must give the same bytes.
    EXPECT_EQ(EncodeFloats(decoded), EncodeFloats(DecodeFloats(EncodeFloats(decoded), values.size())));
  }
}

TEST(FloatCodec, RawFloatsWithoutTheFlagAndKeepFirst)
{
  const std::vector<float> values = {1.5f, -2.0f, 3.25f};
  const Bytes bytes = EncodeFloats(values, 0);
  EXPECT_EQ(bytes, Concat({FloatBytes(1.5f), FloatBytes(-2.0f), FloatBytes(3.25f)}));
  EXPECT_EQ(DecodeFloats(bytes, 3, nullptr, 0), values);

  // Three values are read into room for one. With the last argument true each value goes to the
  // first place, so the third one remains: 401 is 21 steps above 400, about 400.98.
  float single = 0.0f;
  EXPECT_TRUE(ReadBytes(EncodeFloats({400.0f, 400.0f, 401.0f}),
                        [&](RipInput& in) { return ReadFloatSequence(in, &single, 3, kStepFlags, true); }));
  EXPECT_NEAR(single, 401.0f, 0.05f);
}

// The first value is raw, so two of the three are left for the codes. A code that would fill more
// places than are left must be refused before it writes past the array.
TEST(FloatCodec, CodesPastTheSequenceOrTheFileAreDamage)
{
  std::vector<float> values(3);
  const auto read = [&](const Bytes& bytes) {
    return ReadBytes(bytes, [&](RipInput& in) { return ReadFloatSequence(in, values.data(), 3, kStepFlags, false); });
  };
  EXPECT_FALSE(read(Concat({FloatBytes(10.0f), {0x42}})));        // a run of 3 after the first
  EXPECT_FALSE(read(Concat({FloatBytes(10.0f), {0x01, 0xC0}})));  // a pair for the last value
  EXPECT_FALSE(read(Concat({FloatBytes(10.0f), {0x80, 0x00}})));  // a cut escape
  // The pair code refused above is valid here, as exactly two places are left.
  EXPECT_TRUE(read(Concat({FloatBytes(10.0f), {0xC0}})));
}

// --- Amplitudes -----------------------------------------------------------------

Bytes EncodeAmplitudes(const std::vector<uint16_t>& values, NoteCodingFlags flags = kCodingAmplitudeSteps)
{
  // The count passed on is the whole layer; with kCodingAmplitudeSteps the writer stores values
  // relative to the layer's maximum.
  return WrittenBytes([&](FileStream* file) {
    WriteAmplitudeLayer(file, values.data(), static_cast<int32_t>(values.size()), flags);
  });
}

std::vector<uint16_t> DecodeAmplitudes(const Bytes& bytes, size_t count, NoteCodingFlags flags = kCodingAmplitudeSteps)
{
  // The filler 12345 shows values left unwritten. Unlike DecodeFloats, this helper also demands
  // that every byte is used.
  std::vector<uint16_t> values(count, 12345);
  bool consumedAll = false;
  EXPECT_TRUE(ReadBytes(
      bytes, [&](RipInput& in) { return ReadAmplitudeLayer(in, values.data(), static_cast<int32_t>(count), flags); },
      &consumedAll));
  EXPECT_TRUE(consumedAll);
  return values;
}

// The maximum comes first, low byte first, and values are then coded on a scale of 0 to 255 of it.
// A silent layer ends after its maximum of 0. Steps count from the last value written as a whole
// byte: 95 is 5 below 100, hence 0x25, although 110 stands between them.
TEST(AmplitudeCodec, WritesMaximumFirstByteRunsStepsAndEscapes)
{
  EXPECT_EQ(EncodeAmplitudes({0, 0, 0}), (Bytes{0x00, 0x00}));
  EXPECT_EQ(DecodeAmplitudes({0x00, 0x00}, 3), (std::vector<uint16_t>{0, 0, 0}));
  // M = 1000: 0 -> byte 0; the next 0 is a run; 1000 is 255 steps away.
  EXPECT_EQ(EncodeAmplitudes({0, 0, 1000}), (Bytes{0xE8, 0x03, 0x00, 0x40, 0x80, 0xFF}));
  // M = 255: 100 -> byte 100; 110 is 10 up, 95 is 5 down.
  EXPECT_EQ(EncodeAmplitudes({255, 100, 110, 95}), (Bytes{0xFF, 0x00, 0xFF, 0x80, 0x64, 0x0A, 0x25}));
  EXPECT_EQ(DecodeAmplitudes({0xFF, 0x00, 0xFF, 0x80, 0x64, 0x0A, 0x25}, 4), (std::vector<uint16_t>{255, 100, 110, 95}));
  EXPECT_EQ(EncodeAmplitudes({1, 2}, 0), (Bytes{0x01, 0x00, 0x02, 0x00}));
}

TEST(AmplitudeCodec, ReadsThePairClassAndClamps)
{
  // M = 255, reference 100: pair (2 up, then 2 down), then 31 down twice.
  EXPECT_EQ(DecodeAmplitudes({0xFF, 0x00, 0x64, 0xF1}, 3), (std::vector<uint16_t>{100, 102, 98}));
  // 0x3F is 31 down; 5 - 31 would be -26, and the reader stops at 0.
  EXPECT_EQ(DecodeAmplitudes({0xFF, 0x00, 0x05, 0x3F}, 2), (std::vector<uint16_t>{5, 0}));
}

// The level walks by up to 1000 a step within the 16-bit range, and about one value in seven
// returns to the first one.
TEST(AmplitudeCodec, RandomLayersDecodeWithinTheCodingsLoss)
{
  std::mt19937 random(11);
  for (int trial = 0; trial < 40; ++trial) {
    std::vector<uint16_t> values(1 + random() % 300);
    int32_t level = static_cast<int32_t>(random() % 30000);
    for (uint16_t& v : values) {
      level = std::clamp(level + static_cast<int32_t>(random() % 2001) - 1000, 0, 65535);
      v = random() % 7 == 0 ? values.front() : static_cast<uint16_t>(level);
    }
    const int32_t maximum = *std::max_element(values.begin(), values.end());
    const std::vector<uint16_t> decoded = DecodeAmplitudes(EncodeAmplitudes(values), values.size());
    // The loss grows with the layer's maximum, since one coded unit is maximum / 255. With a
    // maximum of 30000 the limit is 352 + 2 = 354.
    for (size_t i = 0; i < values.size(); ++i) EXPECT_NEAR(decoded[i], values[i], 3 * maximum / 255 + 2) << i;
  }
}

// --- Pan ------------------------------------------------------------------------

Bytes Int16Bytes(std::initializer_list<int16_t> values)
{
  // Low byte first, as in the files: -32768, the repeat marker, becomes 0x00 0x80.
  Bytes bytes;
  for (const int16_t v : values) {
    bytes.push_back(static_cast<uint8_t>(v & 0xFF));
    bytes.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
  }
  return bytes;
}

// A null pointer stands for missing pan values; the count is still passed on, and the writer codes
// that many zeros.
Bytes EncodePan(const std::vector<int16_t>* values, int32_t count, NoteCodingFlags flags = kCodingPanRepeats)
{
  return WrittenBytes(
      [&](FileStream* file) { WritePanSequence(file, values != nullptr ? values->data() : nullptr, count, flags); });
}

std::vector<int16_t> DecodePan(const Bytes& bytes, size_t count, bool* ok = nullptr)
{
  std::vector<int16_t> values(count, 77);
  bool consumedAll = false;
  const bool read = ReadBytes(
      bytes,
      [&](RipInput& in) { return ReadPanSequence(in, values.data(), static_cast<int32_t>(count), kCodingPanRepeats); },
      &consumedAll);
  // Success means that the sequence was read and no byte was left over.
  if (ok != nullptr) *ok = read && consumedAll;
  return values;
}

// A marker is -32768 followed by one byte with the number of repeats after the first value. A byte
// ends at 255, so 300 repeats are split into 255 and 45. As -32768 marks a repeat, a real value of
// -32768 is stored as 0.
TEST(PanCodec, RunsOfThreeOrMoreBecomeMarkers)
{
  struct PanCase {
    const char* name;
    std::vector<int16_t> values;
    Bytes bytes;
  };
  std::vector<int16_t> long_run(301, 5);
  const std::vector<PanCase> cases = {
      {"two repeats stay plain", {5, 5, 5}, Int16Bytes({5, 5, 5})},
      {"three repeats", {5, 5, 5, 5, -7}, Concat({Int16Bytes({5, -32768}), {3}, Int16Bytes({-7})})},
      {"300 repeats", long_run, Concat({Int16Bytes({5, -32768}), {255}, Int16Bytes({-32768}), {45}})},
      {"-32768 is stored as 0", {-32768, 0}, Int16Bytes({0, 0})},
  };
  for (const PanCase& c : cases) {
    SCOPED_TRACE(c.name);
    const int32_t count = static_cast<int32_t>(c.values.size());
    EXPECT_EQ(EncodePan(&c.values, count), c.bytes);
    bool ok = false;
    std::vector<int16_t> expected = c.values;
    std::replace(expected.begin(), expected.end(), int16_t{-32768}, int16_t{0});
    EXPECT_EQ(DecodePan(c.bytes, c.values.size(), &ok), expected);
    EXPECT_TRUE(ok);
  }
  EXPECT_EQ(EncodePan(nullptr, 4), Concat({Int16Bytes({0, -32768}), {3}}));
  const std::vector<int16_t> plain = {4, 4, 4, 4};
  // Without the flag no markers are written, even for three repeats.
  EXPECT_EQ(EncodePan(&plain, 4, 0), Int16Bytes({4, 4, 4, 4}));
}

// Before any value the one to repeat counts as 0. In the damaged case the value 1 and five repeats
// make six values where three fit.
TEST(PanCodec, MarkerBeforeAnyValueRepeatsZeroAndRunsPastTheEndAreDamage)
{
  bool ok = false;
  EXPECT_EQ(DecodePan(Concat({Int16Bytes({-32768}), {2}, Int16Bytes({9})}), 3, &ok), (std::vector<int16_t>{0, 0, 9}));
  EXPECT_TRUE(ok);
  DecodePan(Concat({Int16Bytes({1, -32768}), {5}}), 3, &ok);
  EXPECT_FALSE(ok);
}

}  // namespace
