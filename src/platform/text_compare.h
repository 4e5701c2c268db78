#pragma once
// Comparison and search of Text16 through the Unicode collator of the
// current language. Safe from any thread.

#include <cstdint>

#include "platform/text16.h"

// Case-, width- and composition-insensitive, punctuation significant. Answers
// < 0, 0 or > 0; 0 whenever the collator takes the two as equivalent. Null
// compares as the empty text.
int32_t CompareTextNoCase(const Text16* a, const Text16* b);
int32_t CompareTextNoCaseAlt(const Text16* a, const Text16* b);
// The same on at most n units of each text.
int32_t CompareTextNoCaseN(const Text16* a, const Text16* b, int32_t n);

// Width- and composition-insensitive only: case-sensitive, punctuation not
// significant.
int32_t CompareText(const Text16* a, const Text16* b);
int32_t CompareTextN(const Text16* a, const Text16* b, int32_t n);

// 8-bit texts (keyboard script's encoding) compared as CompareTextNoCase;
// the N form first cuts each text to at most n bytes.
int32_t CompareCStringsNoCase(const char* a, const char* b);
int32_t CompareCStringsNoCaseN(const char* a, const char* b, int32_t n);

// Finds pattern in text from *position (0 when position is null) onwards,
// with CompareTextN (caseSensitive) or CompareTextNoCaseN over the pattern's
// length at each place. With wholeWord a place counts only when the units
// around the match are not alphabetic. On success stores the place in
// *position and answers true.
bool FindText(const Text16* text, const Text16* pattern, bool caseSensitive, bool wholeWord,
              uint32_t* position = nullptr);
