#include "document/float_codec.h"

#include <algorithm>

#include "platform/typed_io.h"

namespace {

constexpr uint8_t kFloatRunCode = 0x40;
constexpr uint8_t kFloatEscapeCode = 0x80;
constexpr uint8_t kPairCode = 0xC0;
constexpr uint8_t kBelowBit = 0x20;
constexpr int32_t kMaxSingleSteps = 31;
constexpr int32_t kFloatMaxRunExtra = 63;    // values after the first in one run code
constexpr int32_t kMaxPairFirst = 4;    // steps of a pair's first value
constexpr int32_t kMaxPairSecond = 3;   // steps of a pair's second value
constexpr int32_t kOutOfRange = 128;

// The size of one step relative to the anchor, as the decoder computes it.
float StepRatio(int32_t steps) { return 1.0f + static_cast<float>(steps) * 0.0009765625f * 0.12f; }

// The measure of a value against an anchor in steps, times 1024 / 1024:
// negative when the pair cannot be measured (signs, zero anchor).
float StepMeasure(float value, float anchor)
{
  if (anchor > 0.0f && value > 0.0f) {
    return (std::max(value, anchor) / std::min(value, anchor) - 1.0f) / 0.12f * 1024.0f;
  }
  if (anchor == 0.0f && value == 0.0f) return 0.0f;
  return -1.0f;
}

// The step count of the value being coded (rounded in single precision).
int32_t StepsOfCodedValue(float value, float anchor)
{
  const float measure = StepMeasure(value, anchor);
  if (!(measure >= 0.0f) || measure >= static_cast<float>(kOutOfRange)) return kOutOfRange;
  return static_cast<int32_t>(measure + 0.5f);
}

// The step count of a value examined ahead of the one being coded (rounded
// in double precision with +0.5001).
int32_t StepsOfValueAhead(float value, float anchor)
{
  const float measure = StepMeasure(value, anchor);
  if (!(measure >= 0.0f) || measure >= static_cast<float>(kOutOfRange)) return kOutOfRange;
  return static_cast<int32_t>(static_cast<double>(measure) + 0.5001);
}

float AnchorOf(float value) { return value > 0.0f ? value : 0.0f; }

void WriteCodedSequence(FileStream* file, const float* values, int32_t count)
{
  FileWriteFloat(file, values[0]);
  float anchor = AnchorOf(values[0]);
  int32_t i = 1;
  while (i < count) {
    const float v = values[i];
    const int32_t k = StepsOfCodedValue(v, anchor);
    const bool below = v < anchor;
    // After a value that is not above 0 the decoder's anchor is that value
    // itself, not 0: write absolutely so that both sides agree.
    const bool afterNonPositive = !(values[i - 1] > 0.0f);
    if (afterNonPositive || k > kMaxSingleSteps) {
      FileWriteByte(file, kFloatEscapeCode);
      FileWriteFloat(file, v);
      anchor = AnchorOf(v);
      ++i;
      continue;
    }
    if (k == 0) {
      int32_t extra = 0;
      while (extra < kFloatMaxRunExtra && i + 1 + extra < count && StepsOfValueAhead(values[i + 1 + extra], anchor) == 0) {
        ++extra;
      }
      FileWriteByte(file, kFloatRunCode + extra);
      i += 1 + extra;
      continue;
    }
    if (k <= kMaxPairFirst && i + 1 < count) {
      const float w = values[i + 1];
      const int32_t j = StepsOfValueAhead(w, anchor);
      if (j <= kMaxPairSecond) {
        const int32_t wBelow = w < anchor ? 1 : 0;
        FileWriteByte(file, kPairCode + (k - 1) + 4 * (below ? 1 : 0) + 8 * j + 32 * wBelow);
        i += 2;
        continue;
      }
    }
    FileWriteByte(file, k + (below ? kBelowBit : 0));
    ++i;
  }
}

float Stepped(float anchor, int32_t steps, bool below)
{
  return below ? anchor / StepRatio(steps) : anchor * StepRatio(steps);
}

}  // namespace

void WriteFloatSequence(FileStream* file, const float* values, int32_t count, NoteCodingFlags flags)
{
  if (count <= 0) return;
  if ((flags & kCodingFloatSteps) != 0) {
    WriteCodedSequence(file, values, count);
    return;
  }
  FileWriteFloats(file, values, static_cast<size_t>(count));
}

bool ReadFloatSequence(RipInput& in, float* values, int32_t count, NoteCodingFlags flags, bool keepFirst)
{
  if (count <= 0) return in.Good();
  const auto store = [&](int32_t i, float value) {
    if (values != nullptr) values[keepFirst ? 0 : i] = value;
  };
  if ((flags & kCodingFloatSteps) == 0) {
    if (!in.Fits(count, 4)) return false;
    if (values == nullptr) {
      in.Skip(int64_t{count} * 4);
    } else if (keepFirst) {
      for (int32_t i = 0; i < count; ++i) store(i, in.Float());
    } else {
      in.Floats(values, count);
    }
    return in.Good();
  }
  float anchor = in.Float();
  store(0, anchor);
  int32_t i = 1;
  while (i < count && in.Good()) {
    const uint8_t code = in.Byte();
    switch (code & 0xC0) {
    case 0x00:
      store(i++, Stepped(anchor, code & 0x1F, (code & kBelowBit) != 0));
      break;
    case kFloatRunCode: {
      const int32_t run = (code & 0x3F) + 1;
      if (!in.Require(run <= count - i)) return false;
      for (int32_t r = 0; r < run; ++r) store(i++, anchor);
      break;
    }
    case kFloatEscapeCode:
      anchor = in.Float();
      store(i++, anchor);
      break;
    default:
      if (!in.Require(i + 2 <= count)) return false;
      store(i++, Stepped(anchor, (code & 0x03) + 1, (code & 0x04) != 0));
      store(i++, Stepped(anchor, (code >> 3) & 0x03, (code & 0x20) != 0));
      break;
    }
  }
  return in.Good();
}
