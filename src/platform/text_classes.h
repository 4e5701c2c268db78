#pragma once
// Character classes of single UTF-16 units (passed in an int32).

#include <cstdint>

#include "platform/text16.h"

// Unicode's lower-case, upper-case, alphabetic and alphanumeric classes.
bool IsLowerUnit(int32_t unit);
bool IsUpperUnit(int32_t unit);
bool IsAlphaUnit(int32_t unit);
bool IsAlnumUnit(int32_t unit);

// Unicode's simple lower-case mapping of a unit; the unit itself when it
// has none. An upper-case unit of the 16-bit range maps into that range.
int32_t ToLowerUnit(int32_t unit);

// A, E, I, O, U in both cases and the Latin vowels with diacritics.
bool IsVowel(int32_t unit);

// Hangul Jamo and syllables, CJK radicals, kana, Bopomofo, CJK ideographs,
// Yi, compatibility ideographs and the half- and full-width forms.
bool IsCJKCharacter(int32_t unit);

// IsCJKCharacter or a Hangzhou numeral.
bool IsCJKOrHanNumeral(int32_t unit);

// True when at least one unit of the text is IsCJKOrHanNumeral.
bool ContainsCJKText(const Text16* text);
