/*
 * Writes and reads a note's pan values, either plain or with runs of equal values packed into a
 * marker and a count. Both ways of writing pass each frame through StoredPan, so the marker value
 * cannot turn up as data. Both readers share ReadPanUnits, which expands the runs and checks each
 * one against the frames still due.
 */
#include "document/pan_codec.h"

#include <algorithm>
#include <optional>

#include "platform/typed_io.h"

namespace {

constexpr int16_t kRepeatMarker = -32768;
constexpr int8_t kByteRepeatMarker = -128;  // 0x80
constexpr int32_t kBytePanScale = 256;
constexpr int32_t kMaxRepeat = 255;
constexpr int32_t kShortestRepeat = 3;

int16_t StoredPan(const int16_t* pan, int32_t frame)
{
  if (pan == nullptr || pan[frame] == kRepeatMarker) return 0;
  return pan[frame];
}

// A value goes out plain first and its repeats are counted without it: 5 5 5 5 becomes 5, marker,
// 3. The count must fit a byte, so 300 repeats become two runs of 255 and 45.
void WriteRepeatCoded(FileStream* file, const int16_t* pan, int32_t count)
{
  // Empty rather than 0, so that a leading 0 is also written as a value.
  std::optional<int16_t> last;
  int32_t k = 0;
  while (k < count) {
    const int16_t p = StoredPan(pan, k);
    if (last != p) {
      FileWriteUInt16(file, p);
      last = p;
      ++k;
      continue;
    }
    int32_t run = 0;
    while (run < kMaxRepeat && k + run < count && StoredPan(pan, k + run) == *last) ++run;
    if (run < kShortestRepeat) {
      FileWriteUInt16(file, p);
      ++k;
      continue;
    }
    FileWriteUInt16(file, kRepeatMarker);
    FileWriteByte(file, run);
    k += run;
  }
}

// Reads count values of one unit each (an int16, or a signed byte standing
// for itself times 256); with repeats the unit's marker is followed by a
// repeat count.
bool ReadPanUnits(RipInput& in, int16_t* pan, int32_t count, bool repeats, bool bytes)
{
  const int32_t marker = bytes ? kByteRepeatMarker : kRepeatMarker;
  int16_t last = 0;
  int32_t k = 0;
  while (k < count && in.Good()) {
    const int32_t unit = bytes ? in.SignedByte() : in.Int16();
    if (!repeats || unit != marker) {
      last = static_cast<int16_t>(bytes ? unit * kBytePanScale : unit);
      if (pan != nullptr) pan[k] = last;
      ++k;
      continue;
    }
    const int32_t run = in.Byte();
    // Checked before the fill, which would otherwise write past the end of pan.
    if (!in.Require(run <= count - k)) return false;
    if (pan != nullptr) std::fill(pan + k, pan + k + run, last);
    k += run;
  }
  return in.Good();
}

}  // namespace

void WritePanSequence(FileStream* file, const int16_t* pan, int32_t count, NoteCodingFlags flags)
{
  if ((flags & kCodingPanRepeats) != 0) {
    WriteRepeatCoded(file, pan, count);
    return;
  }
  for (int32_t k = 0; k < count; ++k) FileWriteUInt16(file, StoredPan(pan, k));
}

bool ReadPanSequence(RipInput& in, int16_t* pan, int32_t count, NoteCodingFlags flags)
{
  return ReadPanUnits(in, pan, count, (flags & kCodingPanRepeats) != 0, false);
}

bool ReadBytePanSequence(RipInput& in, int16_t* pan, int32_t count, NoteCodingFlags flags)
{
  return ReadPanUnits(in, pan, count, (flags & kCodingPanRepeats) != 0, true);
}
