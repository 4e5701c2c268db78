/*
 * Stores one layer of amplitudes as one-byte codes measured against the layer's own maximum, or as
 * raw 16-bit values when the step flag is clear. The value count is not part of the data, so the
 * reader must be given the same count and flag the writer had. In the coded form both directions
 * carry a reference that changes on absolute values alone; steps and runs are measured from it,
 * not from the previous value, so rounding errors do not add up.
 */
#include "document/amplitude_codec.h"

#include <algorithm>
#include <cstdlib>

#include "platform/typed_io.h"

namespace {

constexpr uint8_t kRunCode = 0x40;
constexpr uint8_t kEscapeCode = 0x80;
constexpr uint8_t kMinusBit = 0x20;
constexpr int32_t kMaxStep = 31;
constexpr int32_t kMaxRunExtra = 63;

int32_t ScaledToByte(int32_t amplitude, int32_t maximum) { return amplitude * 255 / maximum; }

// Steps between the reference and an amplitude, negative when the amplitude
// is below the reference.
int32_t StepsFrom(int32_t reference, int32_t amplitude, int32_t maximum)
{
  // The division drops the remainder, so small differences count as 0 steps and join a run. With
  // maximum 1000 and reference 500, amplitude 480 gives 20 * 255 / 1000 = 5, returned as -5, while
  // 497 gives 0.
  const int32_t steps = std::abs(reference - amplitude) * 255 / maximum;
  return amplitude < reference ? -steps : steps;
}

void WriteCodedLayer(FileStream* file, const uint16_t* amplitudes, int32_t count)
{
  const int32_t maximum = *std::max_element(amplitudes, amplitudes + count);
  FileWriteUInt16(file, maximum);
  // A silent layer ends here because the maximum is the divisor of every later scaling.
  if (maximum == 0) return;
  int32_t reference = amplitudes[0];
  FileWriteByte(file, ScaledToByte(reference, maximum));
  int32_t i = 1;
  while (i < count) {
    const int32_t a = amplitudes[i];
    const int32_t d = StepsFrom(reference, a, maximum);
    if (std::abs(d) > kMaxStep) {
      FileWriteByte(file, kEscapeCode);
      FileWriteByte(file, ScaledToByte(a, maximum));
      reference = a;
      ++i;
    } else if (d == 0) {
      int32_t extra = 0;
      // The current value is already one of the run, so extra stops at 63 and the largest code is
      // 0x7F, just below the escape code.
      while (extra < kMaxRunExtra && i + 1 + extra < count &&
             StepsFrom(reference, amplitudes[i + 1 + extra], maximum) == 0) {
        ++extra;
      }
      FileWriteByte(file, kRunCode + extra);
      i += 1 + extra;
    } else {
      // The magnitude is 1 to 31 here and leaves the minus bit free: -5 is written as 0x25.
      FileWriteByte(file, std::abs(d) + (d < 0 ? kMinusBit : 0));
      ++i;
    }
  }
}

uint16_t Clamped(int64_t value) { return static_cast<uint16_t>(std::clamp<int64_t>(value, 0, 65535)); }

uint16_t AbsoluteValue(uint8_t byte, int32_t maximum) { return Clamped(int64_t{maximum} * byte / 255); }

uint16_t Offset(int32_t reference, int64_t step, bool minus) { return Clamped(reference + (minus ? -step : step)); }

// The pair class truncates a floating-point step.
int64_t PairStep(int32_t steps, int32_t maximum)
{
  return static_cast<int64_t>(static_cast<double>(steps) * maximum / 255.0);
}

bool ReadCodedLayer(RipInput& in, uint16_t* amplitudes, int32_t count)
{
  // With a null target the decoding still runs in full, since the layer's byte length is known
  // only by walking its codes.
  const auto store = [amplitudes](int32_t i, int32_t value) {
    if (amplitudes != nullptr) amplitudes[i] = static_cast<uint16_t>(value);
  };
  const int32_t maximum = in.UInt16();
  if (maximum == 0) {
    if (amplitudes != nullptr) std::fill(amplitudes, amplitudes + count, uint16_t{0});
    return in.Good();
  }
  int32_t reference = AbsoluteValue(in.Byte(), maximum);
  store(0, reference);
  int32_t i = 1;
  while (i < count && in.Good()) {
    const uint8_t code = in.Byte();
    switch (code & 0xC0) {
    case 0x00:
      store(i++, Offset(reference, int64_t{code & 0x1F} * maximum / 255, (code & kMinusBit) != 0));
      break;
    case kRunCode: {
      const int32_t run = (code & 0x3F) + 1;
      // The run is checked against the remaining values before any is stored, which keeps a
      // damaged run inside the array.
      if (!in.Require(run <= count - i)) return false;
      for (int32_t r = 0; r < run; ++r) store(i++, reference);
      break;
    }
    case kEscapeCode:
      reference = AbsoluteValue(in.Byte(), maximum);
      store(i++, reference);
      break;
    default:
      if (!in.Require(i + 2 <= count)) return false;
      store(i++, Offset(reference, PairStep((code & 0x03) + 1, maximum), (code & 0x04) != 0));
      // Both values of a pair are offsets from the same reference. With maximum 1000, code 0xC9
      // gives reference + 7 (two steps), then reference + 3 (one step).
      store(i++, Offset(reference, PairStep((code >> 3) & 0x03, maximum), (code & 0x20) != 0));
      break;
    }
  }
  return in.Good();
}

}  // namespace

void WriteAmplitudeLayer(FileStream* file, const uint16_t* amplitudes, int32_t count, NoteCodingFlags flags)
{
  if (count <= 0) return;
  if ((flags & kCodingAmplitudeSteps) != 0) {
    WriteCodedLayer(file, amplitudes, count);
    return;
  }
  FileWriteUInt16s(file, amplitudes, static_cast<size_t>(count));
}

bool ReadAmplitudeLayer(RipInput& in, uint16_t* amplitudes, int32_t count, NoteCodingFlags flags)
{
  if (count <= 0) return in.Good();
  if ((flags & kCodingAmplitudeSteps) != 0) return ReadCodedLayer(in, amplitudes, count);
  if (!in.Fits(count, 2)) return false;
  if (amplitudes == nullptr) {
    in.Skip(int64_t{count} * 2);
  } else {
    in.UInt16s(amplitudes, count);
  }
  return in.Good();
}
