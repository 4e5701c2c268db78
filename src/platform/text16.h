#pragma once
// Text16: the program's text and path type. A zero-terminated array of
// UTF-16 code units in a caller-owned fixed buffer; files store it as
// UTF-16LE. std::string (UTF-8) and std::u16string appear only at the edges
// (the OS, Tk, Python).

#include <cstddef>
#include <string>
#include <string_view>

using Text16 = char16_t;

// Buffer capacities, in units including the terminator.
constexpr int kText16Small = 256;
constexpr int kText16Medium = 512;
constexpr int kText16Large = 1024;
constexpr int kPathCapacity = 1024;

// Units before the first zero unit; 0 for null.
size_t Text16Length(const Text16* text);

// Copies src into dst, cutting it to capacity - 1 units (never inside a
// surrogate pair) and always terminating when capacity > 0. Returns dst.
Text16* Text16Copy(Text16* dst, size_t capacity, const Text16* src);
Text16* Text16CopyView(Text16* dst, size_t capacity, std::u16string_view src);

// Appends src to the text already in dst, with the same cutting rule.
Text16* Text16Append(Text16* dst, size_t capacity, const Text16* src);

// Unit-by-unit equality and ordering (no collation).
bool Text16Equal(const Text16* a, const Text16* b);
int Text16CompareUnits(const Text16* a, const Text16* b);

// Views for the standard library's algorithms; null gives an empty view.
std::u16string_view Text16View(const Text16* text);

// UTF-8 at the edges. Malformed input becomes U+FFFD; an unpaired surrogate
// in a Text16 becomes U+FFFD in UTF-8.
Text16* Text16FromUtf8(Text16* dst, size_t capacity, std::string_view utf8);
std::u16string Utf8ToU16(std::string_view utf8);
std::string Text16ToUtf8(const Text16* text);
std::string U16ToUtf8(std::u16string_view text);

// File names and paths as the OS hands them over: bytes that are usually,
// but not always, UTF-8. Valid UTF-8 converts as above; each byte that is
// not part of valid UTF-8 becomes the lone unit U+DC80..U+DCFF (0xDC00 plus
// the byte) and turns back into the same byte on the way out, so every name
// the OS lists can be given back to it. Other unpaired surrogates go out as
// U+FFFD.
std::u16string FileNameToU16(std::string_view bytes);
Text16* Text16FromFileName(Text16* dst, size_t capacity, std::string_view bytes);
std::string FileNameFromU16(std::u16string_view text);
std::string FileNameFromText16(const Text16* text);
