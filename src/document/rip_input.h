#pragma once
// Checked reading of Rip files, undo snapshots and undo note files. Every
// read is counted against the bytes left in the file, so a count or length
// from the file can be tested against what the file can still hold before
// anything is allocated or stored. The first failed test marks the input
// damaged; later reads answer 0 and read nothing, so a reader may run to
// its next check and stop there.
//
// A reader can mark a place and come back to it, to walk a part of the file
// once for its counts before it gives them memory (harmonic_block.h).
//
// The input also keeps an allowance of in-memory values for the whole file:
// a file cannot stand for more than kValuesPerFileByte values per byte (the
// longest run of the step codings), so a claim of more is damage, not a
// reason to allocate gigabytes.
//
// One input belongs to one reader on one thread.

#include <cstddef>
#include <cstdint>

#include "platform/buffered_file.h"
#include "platform/colours.h"
#include "platform/text16.h"

inline constexpr int64_t kValuesPerFileByte = 64;

class RipInput {
 public:
  // Reads from the stream's current position, where `length` bytes are left.
  RipInput(FileStream* stream, int64_t length);

  bool Good() const { return !damaged_; }
  // Marks the input damaged; answers false.
  bool Fail();
  // Fails unless the condition holds; answers whether the input is good.
  bool Require(bool condition);

  int64_t BytesLeft() const { return left_; }
  // Whether count (0 or more) items of at least itemBytes bytes each can
  // still be in the file; fails otherwise.
  bool Fits(int64_t count, int64_t itemBytes);
  // Takes values from the allowance; fails when it would run out.
  bool Allow(int64_t values);

  uint8_t Byte();
  int8_t SignedByte();
  uint16_t UInt16();
  int16_t Int16();
  int32_t Int32();
  float Float();
  double Double();
  RGBColor Colour();
  void Bytes(void* destination, size_t count);
  // count little-endian values in one read (the caller checked Fits).
  void UInt16s(uint16_t* destination, int64_t count);
  void UInt32s(uint32_t* destination, int64_t count);
  void Floats(float* destination, int64_t count);
  void Skip(int64_t count);

  // An 8-bit text up to its zero byte, at most maxBytes bytes with the zero;
  // fails without one. Keeps at most capacity - 1 characters, terminated.
  void Text(char* destination, size_t capacity, size_t maxBytes);
  // A UTF-16LE line ended by CR LF; fails without one. Keeps at most
  // capacity - 1 units, terminated, and stops keeping at a zero unit.
  void WideLine(Text16* destination, size_t capacity);

  // A place in the input, and going back to it (false, and the input
  // damaged, when the stream cannot seek there).
  struct Mark {
    int64_t position = 0;
    int64_t left = 0;
  };
  Mark Here() const;
  bool Rewind(const Mark& mark);

  // The stream, for copies that go past the typed reads; the caller counts
  // what it took with Taken.
  FileStream* Stream() { return stream_; }
  // Reserves count bytes for such a copy; fails when they are not left.
  bool Take(int64_t count);

 private:
  FileStream* stream_;
  int64_t left_;
  int64_t allowance_;
  bool damaged_ = false;
};
