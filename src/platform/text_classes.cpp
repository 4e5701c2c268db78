/*
 * Sorts single UTF-16 units into classes, either by asking ICU or by testing fixed, inclusive
 * ranges. A character beyond 16 bits arrives as two surrogates, and no range here covers 0xD800 to
 * 0xDFFF, so ideographs stored that way do not count as CJK.
 */
#include "platform/text_classes.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <initializer_list>
#include <utility>

namespace {

using UnitRange = std::pair<int32_t, int32_t>;  // first and last, inclusive

bool InAnyRange(int32_t unit, std::initializer_list<UnitRange> ranges) {
  return std::any_of(ranges.begin(), ranges.end(),
                     [unit](const UnitRange& range) { return unit >= range.first && unit <= range.second; });
}

}  // namespace

bool IsLowerUnit(int32_t unit) { return u_islower(unit); }
bool IsUpperUnit(int32_t unit) { return u_isupper(unit); }
bool IsAlphaUnit(int32_t unit) { return u_isalpha(unit); }
bool IsAlnumUnit(int32_t unit) { return u_isalnum(unit); }
int32_t ToLowerUnit(int32_t unit) { return u_tolower(unit); }

bool IsVowel(int32_t unit) {
  switch (unit) {
    case 'A': case 'E': case 'I': case 'O': case 'U':
    case 'a': case 'e': case 'i': case 'o': case 'u':
      return true;
    default:
      // The gaps keep out 0x00C7 (C with cedilla), 0x00D0 and 0x00D1 (Eth, N with tilde) and
      // 0x00D7 (the multiplication sign), and the same places 0x20 higher among the lower-case
      // letters.
      return InAnyRange(unit, {{0x00C0, 0x00C6}, {0x00C8, 0x00CF}, {0x00D2, 0x00D6}, {0x00D8, 0x00DC},
                               {0x00E0, 0x00E6}, {0x00E8, 0x00EF}, {0x00F2, 0x00F6}, {0x00F8, 0x00FC},
                               {0x0100, 0x0105}, {0x0112, 0x011B}, {0x0128, 0x0130}, {0x014C, 0x0153},
                               {0x0168, 0x0173}, {0x01A0, 0x01FF}});
  }
}

bool IsCJKCharacter(int32_t unit) {
  return InAnyRange(unit, {{0x1100, 0x11FF}, {0x2E80, 0x2FD5}, {0x3040, 0x318F}, {0x31A0, 0x31B7},
                           {0x3200, 0x32FF}, {0x3400, 0x9FFF}, {0xA000, 0xA4CF}, {0xAC00, 0xD7A3},
                           {0xF900, 0xFAFF}, {0xFF00, 0xFFEF}});
}

bool IsCJKOrHanNumeral(int32_t unit) {
  // These numerals lie between 0x2FD5 and 0x3040, a gap in IsCJKCharacter's ranges, so 0x3021
  // passes only through the second test.
  return IsCJKCharacter(unit) || InAnyRange(unit, {{0x3021, 0x3029}, {0x3038, 0x303A}});
}

bool ContainsCJKText(const Text16* text) {
  const std::u16string_view units = Text16View(text);
  return std::any_of(units.begin(), units.end(), [](char16_t unit) { return IsCJKOrHanNumeral(unit); });
}
