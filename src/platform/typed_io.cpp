/*
 * Converts values and strings to and from the bytes of a FileStream. Single numbers go through
 * ReadUnsigned and WriteUnsigned, which build the byte order with shifts and so do not depend on
 * the host; arrays move in one block and are swapped on big-endian hosts. The string and line
 * readers share ReadTerminatedText and differ in the unit reader and terminator they pass. The
 * position in the stream is the state that links the calls, so fields must be read in the order
 * they were written.
 */
#include "platform/typed_io.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string_view>
#include <vector>

namespace {

enum class ByteOrder { kLittle, kBig };

// Reads an N-byte unsigned value; bytes past the end of the file count as 0.
template <size_t N, ByteOrder order = ByteOrder::kLittle>
uint64_t ReadUnsigned(FileStream* stream)
{
    // The zeros stand in for bytes a short read does not fill. If just 01 02 remain of a four-byte
    // value, little-endian gives 0x0201 and big-endian 0x01020000.
    uint8_t bytes[N] = {};
    FileRead(stream, bytes, N);
    uint64_t value = 0;
    for (size_t i = 0; i < N; ++i) {
        // The weight of byte i: the bytes 12 34 read as 0x3412 in little-endian order and as
        // 0x1234 in big-endian order.
        const size_t significance = order == ByteOrder::kLittle ? i : N - 1 - i;
        value |= uint64_t{bytes[i]} << (8 * significance);
    }
    return value;
}

// Writes the low N bytes of value.
template <size_t N, ByteOrder order = ByteOrder::kLittle>
void WriteUnsigned(FileStream* stream, uint64_t value)
{
    uint8_t bytes[N];
    for (size_t i = 0; i < N; ++i) {
        // Mirrors ReadUnsigned, so a value written and read with the same N and order comes back
        // as its low N bytes.
        const size_t significance = order == ByteOrder::kLittle ? i : N - 1 - i;
        bytes[i] = static_cast<uint8_t>(value >> (8 * significance));
    }
    FileWrite(stream, bytes, N);
}

// Works on a byte array because T may be a float, which cannot be shifted.
template <typename T>
T SwapBytes(T value)
{
    uint8_t bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    std::reverse(bytes, bytes + sizeof(T));
    std::memcpy(&value, bytes, sizeof(T));
    return value;
}

// Reads count little-endian values straight into the array.
template <typename T>
void ReadLittleEndianArray(FileStream* stream, T* values, size_t count)
{
    if (count == 0) return;
    const size_t bytes = count * sizeof(T);
    // FileRead answers the number of bytes it could not deliver. Three 16-bit values with five
    // bytes left give missing 1, so the last value keeps its low byte and gets 0 as its high byte.
    // The tail is cleared before any swapping, while the bytes are still in file order.
    const size_t missing = FileRead(stream, values, bytes);
    std::memset(reinterpret_cast<uint8_t*>(values) + (bytes - missing), 0, missing);
    if constexpr (std::endian::native == std::endian::big) {
        for (size_t i = 0; i < count; ++i) values[i] = SwapBytes(values[i]);
    }
}

template <typename T>
void WriteLittleEndianArray(FileStream* stream, const T* values, size_t count)
{
    if (count == 0) return;
    if constexpr (std::endian::native == std::endian::little) {
        FileWrite(stream, values, count * sizeof(T));
    } else {
        // The caller's array is const, so the swap is done on a copy.
        std::vector<T> swapped(values, values + count);
        for (T& value : swapped) value = SwapBytes(value);
        FileWrite(stream, swapped.data(), count * sizeof(T));
    }
}

// The result is an int so that -1 for the end stays distinct from the unit 0xFFFF, which is 65535.
// A single byte left at the end of the file counts as the end and is dropped.
int ReadWideUnit(FileStream* stream)
{
    const int low = FileReadByte(stream);
    if (low < 0) return -1;
    const int high = FileReadByte(stream);
    if (high < 0) return -1;
    return low | (high << 8);
}

// The body of every string and line reader. A string ends at a zero unit,
// a line at CR, whose following unit (the LF) is consumed with it; in a
// line a zero unit only ends the text that is kept.
template <typename Unit>
void ReadTerminatedText(FileStream* stream, Unit* destination, size_t capacity, int (*readUnit)(FileStream*),
                        bool line)
{
    const int terminator = line ? '\r' : 0;
    size_t kept = 0;
    bool keeping = true;
    // The loop runs on to the terminator or the end of the file even when nothing more is kept, so
    // the next read starts after this text. With capacity 4, "abcdef" keeps "abc" and consumes the
    // rest. An LF without a CR before it does not end a line and is kept as text.
    for (int unit = readUnit(stream); unit >= 0 && unit != terminator; unit = readUnit(stream)) {
        // A string stops at a zero unit in the loop condition, so this matters for lines: "ab", a
        // zero and "cd" before the CR keep "ab".
        if (unit == 0) keeping = false;
        if (keeping && kept + 1 < capacity) destination[kept++] = static_cast<Unit>(unit);
    }
    // The unit after the CR is consumed without being checked, so lines must end in CR LF; after a
    // lone CR the first unit of the next line would be lost.
    if (line) readUnit(stream);
    // A capacity of 0 leaves the destination untouched, though the text is still consumed.
    if (capacity > 0) destination[kept] = 0;
}

void WriteWideUnits(FileStream* stream, std::u16string_view units)
{
    // Splitting the units by hand gives UTF-16LE on either kind of host, and collecting them first
    // makes it a single write.
    std::vector<uint8_t> bytes;
    bytes.reserve(units.size() * 2);
    for (const char16_t unit : units) {
        bytes.push_back(static_cast<uint8_t>(unit & 0xFF));
        bytes.push_back(static_cast<uint8_t>(unit >> 8));
    }
    FileWrite(stream, bytes.data(), bytes.size());
}

}  // namespace

// The cast to unsigned keeps the two's complement bits, so -1 is written as FF.
void FileWriteByte(FileStream* stream, int32_t value) { WriteUnsigned<1>(stream, static_cast<uint32_t>(value)); }

uint16_t FileReadUInt16(FileStream* stream) { return static_cast<uint16_t>(ReadUnsigned<2>(stream)); }
uint16_t FileReadUInt16BE(FileStream* stream)
{
    return static_cast<uint16_t>(ReadUnsigned<2, ByteOrder::kBig>(stream));
}
void FileWriteUInt16(FileStream* stream, int32_t value) { WriteUnsigned<2>(stream, static_cast<uint32_t>(value)); }
void FileWriteUInt16BE(FileStream* stream, int32_t value)
{
    WriteUnsigned<2, ByteOrder::kBig>(stream, static_cast<uint32_t>(value));
}

uint32_t FileReadUInt24(FileStream* stream) { return static_cast<uint32_t>(ReadUnsigned<3>(stream)); }
uint32_t FileReadUInt24BE(FileStream* stream)
{
    return static_cast<uint32_t>(ReadUnsigned<3, ByteOrder::kBig>(stream));
}
// The sign is not restored on reading: -2 is written as FE FF FF and FileReadUInt24 answers
// 16777214.
void FileWriteUInt24(FileStream* stream, int32_t value) { WriteUnsigned<3>(stream, static_cast<uint32_t>(value)); }
void FileWriteUInt24BE(FileStream* stream, int32_t value)
{
    WriteUnsigned<3, ByteOrder::kBig>(stream, static_cast<uint32_t>(value));
}

int32_t FileReadInt32(FileStream* stream) { return static_cast<int32_t>(ReadUnsigned<4>(stream)); }
int32_t FileReadInt32BE(FileStream* stream)
{
    return static_cast<int32_t>(ReadUnsigned<4, ByteOrder::kBig>(stream));
}
void FileWriteInt32(FileStream* stream, int32_t value) { WriteUnsigned<4>(stream, static_cast<uint32_t>(value)); }
void FileWriteInt32BE(FileStream* stream, int32_t value)
{
    WriteUnsigned<4, ByteOrder::kBig>(stream, static_cast<uint32_t>(value));
}

float FileReadFloat(FileStream* stream)
{
    // The bits are reinterpreted, not converted as a number: the bytes 00 00 80 3F form
    // 0x3F800000, which is 1.0.
    return std::bit_cast<float>(static_cast<uint32_t>(ReadUnsigned<4>(stream)));
}
float FileReadFloatBE(FileStream* stream)
{
    return std::bit_cast<float>(static_cast<uint32_t>(ReadUnsigned<4, ByteOrder::kBig>(stream)));
}
void FileWriteFloat(FileStream* stream, float value) { WriteUnsigned<4>(stream, std::bit_cast<uint32_t>(value)); }
void FileWriteFloatBE(FileStream* stream, float value)
{
    WriteUnsigned<4, ByteOrder::kBig>(stream, std::bit_cast<uint32_t>(value));
}

void FileReadUInt16s(FileStream* stream, uint16_t* values, size_t count)
{
    ReadLittleEndianArray(stream, values, count);
}
void FileWriteUInt16s(FileStream* stream, const uint16_t* values, size_t count)
{
    WriteLittleEndianArray(stream, values, count);
}
void FileReadUInt32s(FileStream* stream, uint32_t* values, size_t count)
{
    ReadLittleEndianArray(stream, values, count);
}
void FileWriteUInt32s(FileStream* stream, const uint32_t* values, size_t count)
{
    WriteLittleEndianArray(stream, values, count);
}
void FileReadFloats(FileStream* stream, float* values, size_t count) { ReadLittleEndianArray(stream, values, count); }
void FileWriteFloats(FileStream* stream, const float* values, size_t count)
{
    WriteLittleEndianArray(stream, values, count);
}

double FileReadDouble(FileStream* stream) { return std::bit_cast<double>(ReadUnsigned<8>(stream)); }
double FileReadDoubleBE(FileStream* stream)
{
    return std::bit_cast<double>(ReadUnsigned<8, ByteOrder::kBig>(stream));
}
void FileWriteDouble(FileStream* stream, double value) { WriteUnsigned<8>(stream, std::bit_cast<uint64_t>(value)); }
void FileWriteDoubleBE(FileStream* stream, double value)
{
    WriteUnsigned<8, ByteOrder::kBig>(stream, std::bit_cast<uint64_t>(value));
}

RGBColor FileReadColor(FileStream* stream)
{
    uint8_t bytes[4] = {};
    FileRead(stream, bytes, sizeof bytes);
    // The low byte of a component is lost in a round trip: 0x12FF is stored as 0x12 and comes back
    // as 0x1200. The fourth byte is read to move past it and then ignored.
    const auto component = [](uint8_t high) { return static_cast<uint16_t>(high << 8); };
    return {component(bytes[0]), component(bytes[1]), component(bytes[2])};
}

void FileWriteColor(FileStream* stream, RGBColor colour)
{
    const uint8_t bytes[4] = {static_cast<uint8_t>(colour.red >> 8), static_cast<uint8_t>(colour.green >> 8),
                              static_cast<uint8_t>(colour.blue >> 8), 0};
    FileWrite(stream, bytes, sizeof bytes);
}

LongPoint FileReadIntPair(FileStream* stream)
{
    LongPoint pair;
    // Separate statements fix the order of the two reads, which the file layout depends on.
    pair.x = FileReadInt32(stream);
    pair.y = FileReadInt32(stream);
    return pair;
}

void FileWriteIntPair(FileStream* stream, LongPoint pair)
{
    FileWriteInt32(stream, pair.x);
    FileWriteInt32(stream, pair.y);
}

LongRect FileReadRect(FileStream* stream)
{
    LongRect rect;
    rect.left = FileReadInt32(stream);
    rect.top = FileReadInt32(stream);
    rect.right = FileReadInt32(stream);
    rect.bottom = FileReadInt32(stream);
    return rect;
}

void FileWriteRect(FileStream* stream, const LongRect& rect)
{
    // The order of this list is the file layout and must match the reads in FileReadRect.
    for (const int32_t field : {rect.left, rect.top, rect.right, rect.bottom}) FileWriteInt32(stream, field);
}

void FileReadCString(FileStream* stream, char* destination, size_t capacity)
{
    ReadTerminatedText(stream, destination, capacity, FileReadByte, false);
}

void FileReadTextLine(FileStream* stream, char* destination, size_t capacity)
{
    ReadTerminatedText(stream, destination, capacity, FileReadByte, true);
}

void FileWriteTextLine(FileStream* stream, const char* text)
{
    // A null text writes an empty line. A CR inside text would end the line early when
    // FileReadTextLine reads it back.
    const std::string line = std::string(text ? text : "") + "\r\n";
    FileWrite(stream, line.data(), line.size());
}

void FileReadWideString(FileStream* stream, Text16* destination, size_t capacity)
{
    ReadTerminatedText(stream, destination, capacity, ReadWideUnit, false);
}

void FileWriteWideString(FileStream* stream, const Text16* text)
{
    std::u16string units(Text16View(text));
    // The zero becomes part of the string's length, so WriteWideUnits writes it as the terminator
    // that FileReadWideString looks for.
    units += u'\0';
    WriteWideUnits(stream, units);
}

void FileReadWideLine(FileStream* stream, Text16* destination, size_t capacity)
{
    ReadTerminatedText(stream, destination, capacity, ReadWideUnit, true);
}

void FileWriteWideLine(FileStream* stream, const Text16* text)
{
    // No zero unit is written here; the CR LF pair alone marks the end for FileReadWideLine.
    WriteWideUnits(stream, std::u16string(Text16View(text)) + u"\r\n");
}
