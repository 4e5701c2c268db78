/*
 * Converts text between 16-bit units, 32-bit wchar_t and 8-bit encodings. The scoped classes work
 * on a heap copy; the writable ones fill their target only in the destructor, so the target must
 * outlive them and shows nothing new before that. The 8-bit conversions open an ICU converter for
 * each text and, except for KeyScriptTextToU16, keep the result in a thread-local slot, whose
 * earlier pointer the next conversion into that slot invalidates.
 */
#include "platform/text_convert.h"

#include <unicode/ucnv.h>

#include <algorithm>
#include <string>
#include <string_view>

namespace {

size_t ConverterCapacity(int32_t capacity) {
  return static_cast<size_t>(capacity > 0 ? capacity : kDefaultConverterCapacity);
}

// Narrows up to and including the first zero unit, at most capacity units;
// a text that fills the capacity is cut and terminated in its last unit.
void NarrowInto(Text16* target, const wchar_t* source, size_t capacity) {
  if (!target || !source || capacity == 0) return;
  for (size_t i = 0; i < capacity; ++i) {
    target[i] = static_cast<Text16>(source[i] & 0xFFFF);
    if (target[i] == 0) return;
  }
  // With capacity 4 and the units a, b, c, d, the loop writes all four and this line turns d into
  // the terminator, leaving "abc".
  target[capacity - 1] = 0;
}

// RAII for an ICU converter.
struct ConverterCloser {
  void operator()(UConverter* converter) const { ucnv_close(converter); }
};
using Converter = std::unique_ptr<UConverter, ConverterCloser>;

Converter OpenConverter(const char* encoding) {
  UErrorCode status = U_ZERO_ERROR;
  Converter converter(ucnv_open(encoding, &status));
  // std::move is needed because the conditional expression would otherwise try to copy the
  // unique_ptr.
  return U_SUCCESS(status) ? std::move(converter) : nullptr;
}

// Empty when the converter cannot be created or the text does not convert.
std::u16string DecodeText(std::string_view text, const char* encoding) {
  const Converter converter = OpenConverter(encoding);
  if (!converter || text.empty()) return {};
  std::u16string out(text.size() + 1, u'\0');  // one byte never gives more than one unit
  UErrorCode status = U_ZERO_ERROR;
  const int32_t units = ucnv_toUChars(converter.get(), out.data(), static_cast<int32_t>(out.size()), text.data(),
                                      static_cast<int32_t>(text.size()), &status);
  if (U_FAILURE(status)) return {};
  // ICU's count leaves out the terminator, so 3 ASCII bytes get a buffer of 4 units and end as a
  // string of 3.
  out.resize(static_cast<size_t>(units));
  return out;
}

std::string EncodeText(std::u16string_view text, const char* encoding) {
  const Converter converter = OpenConverter(encoding);
  if (!converter || text.empty()) return {};
  std::string out(text.size() * 4 + 1, '\0');  // any encoding here needs at most 4 bytes a unit
  UErrorCode status = U_ZERO_ERROR;
  const int32_t bytes = ucnv_fromUChars(converter.get(), out.data(), static_cast<int32_t>(out.size()), text.data(),
                                        static_cast<int32_t>(text.size()), &status);
  if (U_FAILURE(status)) return {};
  out.resize(static_cast<size_t>(bytes));
  return out;
}

// Every thread has its own slots, so a result stays valid until the same
// thread converts into the same slot again, however many threads convert.
struct ConversionSlots {
  std::u16string toWide[2];
  std::string toText[2];
  std::u16string toWideShared;
  std::string toTextShared;
};

ConversionSlots& ThreadSlots() {
  thread_local ConversionSlots slots;
  return slots;
}

// A slot other than 0 means the second one, so the index stays within the two-element arrays.
size_t SlotIndex(int slot) { return slot == 0 ? 0 : 1; }

template <typename String>
void Release(String& slot) {
  // Swapping with a temporary frees the heap memory, which clear() would keep; the slot remains a
  // valid empty string.
  String().swap(slot);
}

}  // namespace

WideStringIn::WideStringIn(const Text16* source, int32_t count) {
  // Without a count, a text of 3 units gives a copy of 4, and one of 5000 is cut to 2047 plus the
  // terminator.
  const size_t units = count > 0 ? static_cast<size_t>(count)
                                 : std::min(Text16Length(source), ConverterCapacity(0) - 1) + 1;
  copy_ = std::make_unique<wchar_t[]>(units);  // zero-filled, so a null source is empty
  if (source) std::copy_n(source, count > 0 ? units : units - 1, copy_.get());
}

WideStringInOut::WideStringInOut(Text16* target, int32_t capacity)
    : target_(target), capacity_(static_cast<int32_t>(ConverterCapacity(capacity))) {
  if (!target) return;
  copy_ = std::make_unique<wchar_t[]>(static_cast<size_t>(capacity_));
  // A positive capacity reads that many units whatever the text's length, so the target must
  // really hold them, and the copy is terminated only if a zero is among them.
  const size_t units = capacity > 0 ? static_cast<size_t>(capacity)
                                    : std::min(Text16Length(target), static_cast<size_t>(capacity_) - 1);
  std::copy_n(target, units, copy_.get());
}

WideStringInOut::~WideStringInOut() { NarrowInto(target_, copy_.get(), static_cast<size_t>(capacity_)); }

WideStringOut::WideStringOut(Text16* target, int32_t capacity)
    : target_(target), capacity_(static_cast<int32_t>(ConverterCapacity(capacity))) {
  if (target) buffer_ = std::make_unique<wchar_t[]>(static_cast<size_t>(capacity_));
}

// A buffer that was never written is still all zeros, so the target then becomes an empty text
// instead of keeping its old content.
WideStringOut::~WideStringOut() { NarrowInto(target_, buffer_.get(), static_cast<size_t>(capacity_)); }

const char* KeyScriptEncoding() { return "UTF-8"; }

std::u16string KeyScriptTextToU16(std::string_view text) { return DecodeText(text, KeyScriptEncoding()); }

const Text16* TextToWide(const char* text, bool windowsLatin1, int slot) {
  std::u16string& result = ThreadSlots().toWide[SlotIndex(slot)];
  if (!text) {
    Release(result);
  } else {
    // A failed conversion stores an empty string, so the caller cannot tell it from empty input.
    result = DecodeText(text, windowsLatin1 ? "windows-1252" : KeyScriptEncoding());
  }
  return result.c_str();
}

const char* WideToText(const Text16* text, int slot) {
  std::string& result = ThreadSlots().toText[SlotIndex(slot)];
  if (!text) {
    Release(result);
  } else {
    result = EncodeText(Text16View(text), KeyScriptEncoding());
  }
  return result.c_str();
}

const Text16* TextToWideShared(const char* text) {
  std::u16string& result = ThreadSlots().toWideShared;
  if (!text) {
    Release(result);
    return nullptr;
  }
  result = DecodeText(text, KeyScriptEncoding());
  return result.c_str();
}

const char* WideToTextShared(const Text16* text) {
  std::string& result = ThreadSlots().toTextShared;
  if (!text) {
    Release(result);
    // Null is answered for null input only; a text that fails to convert gives a pointer to an
    // empty string.
    return nullptr;
  }
  result = EncodeText(Text16View(text), KeyScriptEncoding());
  return result.c_str();
}
