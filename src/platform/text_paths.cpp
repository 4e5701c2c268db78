/*
 * Finds path components by searching for separators from the end of a text, and rewrites or scans
 * texts unit by unit. The leaf lookups answer a pointer into the caller's own text, so it stays
 * usable as long as that buffer does; the rest write into caller buffers or change the text in
 * place. LeafStart serves both the leaf lookup and the extension replacement.
 */
#include "platform/text_paths.h"

#include <algorithm>
#include <string_view>

namespace {

constexpr char16_t kSlash = u'/';
// Units of a leaf name that Str_LeafNameNoExtension looks at.
constexpr size_t kLeafNameLimit = 2047;
// An extension is up to four characters after the '.'.
constexpr size_t kExtensionWindow = 5;
constexpr size_t kIntegerDigits = 16;

// A text ending in the separator gives its size, which is the index of the terminator, so adding
// it to the text pointer is still valid.
size_t LeafStart(std::u16string_view text, char16_t separator) {
  const size_t last = text.rfind(separator);
  return last == std::u16string_view::npos ? 0 : last + 1;
}

// Rewrites each unit of text in place through map(); units that map() turns
// into 0 are dropped.
template <typename Map>
void RewriteUnits(Text16* text, Map map) {
  if (!text) return;
  // out never runs ahead of in, so each unit is read before its place can be overwritten.
  size_t out = 0;
  for (size_t in = 0; text[in]; ++in) {
    const char16_t unit = map(text[in]);
    if (unit) text[out++] = unit;
  }
  text[out] = 0;
}

}  // namespace

const Text16* Str_LeafNameWithSeparator(const Text16* text, const Text16* separator) {
  if (!text || !separator) return text;
  return text + LeafStart(Text16View(text), *separator);
}

Text16* Str_LeafNameWithSeparator(Text16* text, const Text16* separator) {
  // Casting const away is sound here because the pointer leads into the caller's writable text.
  return const_cast<Text16*>(Str_LeafNameWithSeparator(static_cast<const Text16*>(text), separator));
}

const Text16* Str_LeafName(const Text16* text) { return Str_LeafNameWithSeparator(text, &kSlash); }

Text16* Str_LeafName(Text16* text) { return Str_LeafNameWithSeparator(text, &kSlash); }

void Str_LeafNameNoExtension(Text16* output, const Text16* path, size_t capacity) {
  std::u16string_view leaf = Text16View(Str_LeafName(path));
  leaf = leaf.substr(0, kLeafNameLimit);
  // With "song.aiff" the window starts at 4 and the '.' at 4 is cut, giving "song"; with
  // "song.aiffc" it starts at 5, so the '.' at 4 stays.
  const size_t windowStart = leaf.size() > kExtensionWindow ? leaf.size() - kExtensionWindow : 0;
  const size_t dot = leaf.rfind(u'.');
  if (dot != std::u16string_view::npos && dot >= windowStart) leaf = leaf.substr(0, dot);
  Text16CopyView(output, capacity, leaf);
}

Text16* Str_CopyLeafName(const Text16* path, Text16* output, size_t capacity) {
  return Text16Copy(output, capacity, Str_LeafName(path));
}

void Str_ParentFolder(const Text16* path, Text16* output, size_t capacity) {
  std::u16string_view parent = Text16View(path);
  const size_t slash = parent.rfind(kSlash);
  if (slash == std::u16string_view::npos) {
    parent = {};
  } else {
    // The slash at 0 is kept, so "/a" gives "/", while "/a/b" gives "/a" and "/a/" also gives
    // "/a".
    parent = parent.substr(0, slash == 0 ? 1 : slash);
  }
  Text16CopyView(output, capacity, parent);
}

void Str_ReplaceExtension(Text16* path, const Text16* extension, size_t capacity) {
  if (!path || capacity == 0) return;
  const std::u16string_view text = Text16View(path);
  const size_t leafStart = LeafStart(text, kSlash);
  const size_t dot = text.rfind(u'.');
  // A '.' before the leaf belongs to a folder: "/a.b/c" with "rip" becomes "/a.b/c.rip". Ending
  // the text at the '.' first lets the appends continue from there; extension comes without its
  // own '.'.
  if (dot != std::u16string_view::npos && dot >= leafStart) path[dot] = 0;
  Text16Append(path, capacity, u".");
  Text16Append(path, capacity, extension);
}

void Str_StripAmpersands(Text16* text) {
  RewriteUnits(text, [](char16_t unit) { return unit == u'&' ? char16_t{0} : unit; });
}

void LettersToDigits(Text16* text) {
  RewriteUnits(text, [](char16_t unit) {
    switch (unit) {
      case u'B': return u'8';
      case u'O': case u'o': return u'0';
      case u'S': case u's': return u'5';
      case u'Z': case u'z': return u'2';
      case u'q': return u'9';
      default: return unit;
    }
  });
}

int32_t ExtractIntegers(const Text16* text, int32_t* numbers, int32_t maximum) {
  const std::u16string_view units = Text16View(text);
  int32_t stored = 0;
  size_t i = 0;
  while (i < units.size() && numbers && stored < maximum) {
    if (units[i] < u'0' || units[i] > u'9') {
      ++i;
      continue;
    }
    uint64_t value = 0;
    // Digits past the sixteenth are skipped but still consumed, so a long run gives one number and
    // value cannot overflow 64 bits.
    for (size_t digits = 0; i < units.size() && units[i] >= u'0' && units[i] <= u'9'; ++i, ++digits) {
      if (digits < kIntegerDigits) value = value * 10 + static_cast<uint64_t>(units[i] - u'0');
    }
    // Keeps the low 32 bits: 4294967297 is stored as 1.
    numbers[stored++] = static_cast<int32_t>(static_cast<uint32_t>(value));
  }
  return stored;
}
