#pragma once
// Converters between Text16 and the other text forms of the program.
//
// Scoped converters are the only way a Text16 reaches the C library's 32-bit
// wide-character functions (wcslen, wcstol, swprintf, ...): they widen a copy
// on construction and, for the writable ones, narrow it back into the Text16
// target (the low 16 bits of each unit) on destruction.
//
// 8-bit text is in the keyboard script's encoding, which is UTF-8 here;
// TextToWide can also read Windows Latin-1.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/text16.h"

static_assert(sizeof(wchar_t) == 4, "the scoped converters widen into 32-bit wchar_t");

// Capacity used whenever a converter is given a capacity of 0 or less.
inline constexpr int32_t kDefaultConverterCapacity = 2048;

// A read-only 32-bit copy of a Text16.
class WideStringIn {
public:
  // count > 0: widens exactly count units (no terminator is added);
  // count <= 0: widens the measured length and its terminator (at most
  // kDefaultConverterCapacity units in all). A null source gives an empty
  // text.
  explicit WideStringIn(const Text16* source, int32_t count = 0);
  WideStringIn(const WideStringIn&) = delete;
  WideStringIn& operator=(const WideStringIn&) = delete;

  const wchar_t* Get() const { return copy_.get(); }

private:
  std::unique_ptr<wchar_t[]> copy_;
};

// A 32-bit working copy of a Text16 that is narrowed back into it.
class WideStringInOut {
public:
  // capacity > 0: a copy of capacity units, all widened from the target;
  // capacity <= 0: kDefaultConverterCapacity units, of which the target's
  // measured length and terminator are widened. A null target has no copy.
  WideStringInOut(Text16* target, int32_t capacity);
  ~WideStringInOut();
  WideStringInOut(const WideStringInOut&) = delete;
  WideStringInOut& operator=(const WideStringInOut&) = delete;

  wchar_t* Get() { return copy_.get(); }
  int32_t Capacity() const { return capacity_; }

private:
  std::unique_ptr<wchar_t[]> copy_;
  Text16* target_;
  int32_t capacity_;
};

// A 32-bit output buffer, starting empty, narrowed into a Text16 target.
class WideStringOut {
public:
  // A null target has no buffer; capacity <= 0 means
  // kDefaultConverterCapacity.
  WideStringOut(Text16* target, int32_t capacity);
  ~WideStringOut();
  WideStringOut(const WideStringOut&) = delete;
  WideStringOut& operator=(const WideStringOut&) = delete;

  wchar_t* Get() { return buffer_.get(); }
  int32_t Capacity() const { return capacity_; }

private:
  std::unique_ptr<wchar_t[]> buffer_;
  Text16* target_;
  int32_t capacity_;
};

// The encoding of 8-bit text (an ICU converter name).
const char* KeyScriptEncoding();

// 8-bit text in the keyboard script's encoding to a string of the caller's
// (no slot is used).
std::u16string KeyScriptTextToU16(std::string_view text);

// 8-bit text to Text16 into the calling thread's slot (0 or 1), from Windows
// Latin-1 when windowsLatin1 is set, else from the keyboard script's
// encoding; bytes that do not convert become substitution characters. Null
// text gives an empty text and releases the slot's memory. The result stays
// valid until the same thread converts into the same slot again.
const Text16* TextToWide(const char* text, bool windowsLatin1, int slot);

// Text16 to 8-bit text (keyboard script's encoding) into the calling
// thread's slot (0 or 1); the same rules as TextToWide.
const char* WideToText(const Text16* text, int slot);

// The same conversions into one further slot each, for the main task; null
// releases the slot and answers null.
const Text16* TextToWideShared(const char* text);
const char* WideToTextShared(const Text16* text);
