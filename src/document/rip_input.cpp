/*
 * Reads typed values from a stream while counting down the bytes that may still be read, so a
 * corrupt count or length cannot carry it past the given length. Reads charge their bytes through
 * Take first; a refused charge sets damaged_, which nothing here clears. From then on scalar reads
 * return zeros and block reads leave their destination untouched, so a caller can read several
 * fields and test the outcome once.
 */
#include "document/rip_input.h"

#include <limits>

#include "platform/typed_io.h"

// A negative length counts as empty, and the product is capped instead of overflowing. allowance_
// is computed from left_, so the class must declare left_ first.
RipInput::RipInput(FileStream* stream, int64_t length)
    : stream_(stream),
      left_(length < 0 ? 0 : length),
      allowance_(left_ > std::numeric_limits<int64_t>::max() / kValuesPerFileByte
                     ? std::numeric_limits<int64_t>::max()
                     : left_ * kValuesPerFileByte)
{
}

bool RipInput::Fail()
{
  damaged_ = true;
  return false;
}

bool RipInput::Require(bool condition)
{
  if (!condition) damaged_ = true;
  return !damaged_;
}

bool RipInput::Fits(int64_t count, int64_t itemBytes)
{
  if (damaged_ || count < 0) return Fail();
  if (count == 0 || itemBytes <= 0) return true;
  // Dividing avoids an overflowing product: with 10 bytes left and 4-byte items the limit is 2, so
  // a count of 3 fails. Nothing is consumed.
  return Require(count <= left_ / itemBytes);
}

bool RipInput::Allow(int64_t values)
{
  if (damaged_ || values < 0 || values > allowance_) return Fail();
  allowance_ -= values;
  return true;
}

bool RipInput::Take(int64_t count)
{
  if (damaged_ || count < 0 || count > left_) return Fail();
  left_ -= count;
  return true;
}

RipInput::Mark RipInput::Here() const { return {FileTell(stream_), left_}; }

bool RipInput::Rewind(const Mark& mark)
{
  if (damaged_ || mark.position < 0 || FileSeek(stream_, mark.position) != nullptr) return Fail();
  // allowance_ is not restored, so calling Allow again for the same data charges it twice.
  left_ = mark.left;
  return true;
}

uint8_t RipInput::Byte() { return Take(1) ? static_cast<uint8_t>(FileReadByte(stream_)) : 0; }

int8_t RipInput::SignedByte() { return static_cast<int8_t>(Byte()); }

uint16_t RipInput::UInt16() { return Take(2) ? FileReadUInt16(stream_) : 0; }

int16_t RipInput::Int16() { return static_cast<int16_t>(UInt16()); }

int32_t RipInput::Int32() { return Take(4) ? FileReadInt32(stream_) : 0; }

float RipInput::Float() { return Take(4) ? FileReadFloat(stream_) : 0.0f; }

double RipInput::Double() { return Take(8) ? FileReadDouble(stream_) : 0.0; }

RGBColor RipInput::Colour() { return Take(4) ? FileReadColor(stream_) : RGBColor{}; }

void RipInput::Bytes(void* destination, size_t count)
{
  if (Take(static_cast<int64_t>(count))) FileRead(stream_, destination, count);
}

void RipInput::UInt16s(uint16_t* destination, int64_t count)
{
  if (Take(count * 2)) FileReadUInt16s(stream_, destination, static_cast<size_t>(count));
}

void RipInput::UInt32s(uint32_t* destination, int64_t count)
{
  if (Take(count * 4)) FileReadUInt32s(stream_, destination, static_cast<size_t>(count));
}

void RipInput::Floats(float* destination, int64_t count)
{
  if (Take(count * 4)) FileReadFloats(stream_, destination, static_cast<size_t>(count));
}

void RipInput::Skip(int64_t count)
{
  if (Take(count)) FileSkipBytes(stream_, static_cast<size_t>(count));
}

void RipInput::Text(char* destination, size_t capacity, size_t maxBytes)
{
  size_t kept = 0;
  for (size_t read = 0;; ++read) {
    // The limit includes the terminator: with maxBytes 4, three characters and a zero pass, but
    // four nonzero bytes fail.
    if (read == maxBytes) {
      Fail();
      break;
    }
    const uint8_t byte = Byte();
    if (!Good() || byte == 0) break;
    // Characters beyond the capacity are dropped but still consumed, which keeps the stream
    // aligned for the next field.
    if (kept + 1 < capacity) destination[kept++] = static_cast<char>(byte);
  }
  if (capacity > 0) destination[kept] = 0;
}

void RipInput::WideLine(Text16* destination, size_t capacity)
{
  constexpr uint16_t kCarriageReturn = 0x0D;
  constexpr uint16_t kLineFeed = 0x0A;
  size_t kept = 0;
  bool keeping = true;
  for (uint16_t unit = UInt16(); Good() && unit != kCarriageReturn; unit = UInt16()) {
    // A zero unit ends the kept text, yet reading continues to the carriage return.
    if (unit == 0) keeping = false;
    if (keeping && kept + 1 < capacity) destination[kept++] = static_cast<Text16>(unit);
  }
  Require(UInt16() == kLineFeed);
  if (capacity > 0) destination[kept] = 0;
}
