/*
 * Converts between zero-terminated UTF-16 buffers, u16strings and UTF-8 bytes, and copies text
 * into fixed buffers. Conversions into a buffer first build the complete string and leave the
 * cutting to Text16CopyView, so that rule sits in one place. The plain and the file-name
 * conversions share one decoder and one encoder and differ only in how they treat malformed input.
 */
#include "platform/text16.h"

#include <cstdint>

namespace {

bool IsHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// Largest count <= limit that does not end between the halves of a pair.
size_t CutPoint(std::u16string_view text, size_t limit) {
  if (limit >= text.size()) return text.size();
  // A high half as the last kept unit would lose its partner, so it is dropped as well: "a" plus a
  // pair, cut to 2 units, keeps only "a".
  if (limit > 0 && IsHighSurrogate(text[limit - 1])) return limit - 1;
  return limit;
}

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    // U+00E9 becomes C3 A9: the top bits 3 go into the lead byte, the low six bits 0x29 into the
    // next.
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

constexpr char32_t kMalformed = 0xFFFFFFFF;

// Decodes one code point at text[i], advancing i; kMalformed for input that
// is not UTF-8.
char32_t DecodeUtf8(std::string_view text, size_t& i) {
  const auto lead = static_cast<unsigned char>(text[i++]);
  if (lead < 0x80) return lead;
  int extra = 0;
  char32_t cp = 0;
  // Smallest code point that needs this length; a lower result is an overlong form, such as C0 80
  // for zero.
  char32_t min = 0;
  if ((lead & 0xE0) == 0xC0) { extra = 1; cp = lead & 0x1F; min = 0x80; }
  else if ((lead & 0xF0) == 0xE0) { extra = 2; cp = lead & 0x0F; min = 0x800; }
  else if ((lead & 0xF8) == 0xF0) { extra = 3; cp = lead & 0x07; min = 0x10000; }
  else return kMalformed;
  for (int k = 0; k < extra; ++k) {
    if (i >= text.size()) return kMalformed;
    const auto next = static_cast<unsigned char>(text[i]);
    // The offending byte is not consumed, so it is decoded next as a lead byte: C3 41 gives one
    // malformed result, then "A".
    if ((next & 0xC0) != 0x80) return kMalformed;
    cp = (cp << 6) | (next & 0x3F);
    ++i;
  }
  // Refusing encoded surrogates also keeps escaped file names unambiguous: the bytes ED B2 80
  // would otherwise decode to U+DC80, the unit that stands for the single byte 80.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return kMalformed;
  return cp;
}

void AppendUtf16(std::u16string& out, char32_t cp) {
  if (cp >= 0x10000) {
    // U+1F600 leaves 0xF600, whose upper bits 0x3D and lower ten bits 0x200 give the pair D83D
    // DE00.
    cp -= 0x10000;
    out += static_cast<char16_t>(0xD800 + (cp >> 10));
    out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
  } else {
    out += static_cast<char16_t>(cp);
  }
}

// The unit that stands for a byte of a file name that is not UTF-8.
constexpr char16_t kEscapedByteBase = 0xDC00;
// Starts at 0x80 because a byte below that always decodes as itself and is never escaped.
bool IsEscapedByte(char16_t unit) { return unit >= 0xDC80 && unit <= 0xDCFF; }

// Text16 to UTF-8; with escapedBytes, the units of FileNameToU16's escaped
// bytes become those bytes again.
std::string EncodeUtf8(std::u16string_view text, bool escapedBytes) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t cp = text[i];
    // Pairs are tested before escaped bytes, since a low half may lie in the escape range too.
    // FileNameToU16 writes a high half only together with its low half, so its escaped units never
    // get paired here.
    if (IsHighSurrogate(text[i]) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (escapedBytes && IsEscapedByte(text[i])) {
      out += static_cast<char>(text[i] - kEscapedByteBase);
      continue;
    } else if (IsHighSurrogate(text[i]) || IsLowSurrogate(text[i])) {
      cp = 0xFFFD;
    }
    AppendUtf8(out, cp);
  }
  return out;
}

}  // namespace

size_t Text16Length(const Text16* text) {
  if (!text) return 0;
  size_t n = 0;
  while (text[n]) ++n;
  return n;
}

std::u16string_view Text16View(const Text16* text) {
  return text ? std::u16string_view(text, Text16Length(text)) : std::u16string_view();
}

Text16* Text16CopyView(Text16* dst, size_t capacity, std::u16string_view src) {
  if (!dst || capacity == 0) return dst;
  // The early return above keeps capacity - 1 from wrapping round at zero; the unit held back is
  // for the terminator.
  const size_t n = CutPoint(src, capacity - 1);
  src.copy(dst, n);
  dst[n] = 0;
  return dst;
}

Text16* Text16Copy(Text16* dst, size_t capacity, const Text16* src) {
  return Text16CopyView(dst, capacity, Text16View(src));
}

Text16* Text16Append(Text16* dst, size_t capacity, const Text16* src) {
  if (!dst || capacity == 0) return dst;
  size_t used = 0;
  while (used < capacity && dst[used]) ++used;
  // Without a terminator within capacity, the last unit is overwritten with one and nothing is
  // appended.
  if (used >= capacity) {
    dst[capacity - 1] = 0;
    return dst;
  }
  Text16CopyView(dst + used, capacity - used, Text16View(src));
  return dst;
}

// Null equals empty text, as both give an empty view.
bool Text16Equal(const Text16* a, const Text16* b) { return Text16View(a) == Text16View(b); }

int Text16CompareUnits(const Text16* a, const Text16* b) {
  // Ordering by units puts surrogate pairs before U+E000..U+FFFF, unlike ordering by code point.
  const int order = Text16View(a).compare(Text16View(b));
  return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

std::u16string Utf8ToU16(std::string_view utf8) {
  std::u16string out;
  out.reserve(utf8.size());
  size_t i = 0;
  while (i < utf8.size()) {
    const char32_t cp = DecodeUtf8(utf8, i);
    AppendUtf16(out, cp == kMalformed ? 0xFFFD : cp);
  }
  return out;
}

Text16* Text16FromUtf8(Text16* dst, size_t capacity, std::string_view utf8) {
  return Text16CopyView(dst, capacity, Utf8ToU16(utf8));
}

std::string U16ToUtf8(std::u16string_view text) { return EncodeUtf8(text, false); }

std::string Text16ToUtf8(const Text16* text) { return U16ToUtf8(Text16View(text)); }

std::u16string FileNameToU16(std::string_view bytes) {
  std::u16string out;
  out.reserve(bytes.size());
  size_t i = 0;
  while (i < bytes.size()) {
    const size_t start = i;
    const char32_t cp = DecodeUtf8(bytes, i);
    if (cp != kMalformed) {
      AppendUtf16(out, cp);
      continue;
    }
    // Only the first byte is escaped; decoding starts again after it.
    i = start + 1;
    // The bytes E2 82 41 become DCE2, DC82 and "A", where Utf8ToU16 would give a single U+FFFD and
    // "A"; one unit per byte is what lets FileNameFromU16 restore the name.
    out += static_cast<char16_t>(kEscapedByteBase + static_cast<unsigned char>(bytes[start]));
  }
  return out;
}

Text16* Text16FromFileName(Text16* dst, size_t capacity, std::string_view bytes) {
  return Text16CopyView(dst, capacity, FileNameToU16(bytes));
}

std::string FileNameFromU16(std::u16string_view text) { return EncodeUtf8(text, true); }

std::string FileNameFromText16(const Text16* text) { return FileNameFromU16(Text16View(text)); }
