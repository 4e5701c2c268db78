#pragma once
// Path components and small rewrites of Text16 texts. Outputs are caller-owned
// buffers; capacities are in units including the terminator, and a result
// that does not fit is cut and terminated.

#include <cstdint>

#include "platform/text16.h"

// Just after the last occurrence of *separator in text; text itself when
// there is none (a text ending in the separator gives its empty end).
Text16* Str_LeafNameWithSeparator(Text16* text, const Text16* separator);
const Text16* Str_LeafNameWithSeparator(const Text16* text, const Text16* separator);

// Str_LeafNameWithSeparator with '/'.
Text16* Str_LeafName(Text16* text);
const Text16* Str_LeafName(const Text16* text);

// The leaf name of path without an extension of up to four characters (a
// '.' among its last five units, or a trailing '.').
void Str_LeafNameNoExtension(Text16* output, const Text16* path, size_t capacity = kPathCapacity);

// The part of path after its last '/' (all of it without one; empty when it
// ends in '/'). Answers output.
Text16* Str_CopyLeafName(const Text16* path, Text16* output, size_t capacity = kPathCapacity);

// path without its last component and the '/' before it; a lone "/" stays,
// a text without '/' gives the empty text.
void Str_ParentFolder(const Text16* path, Text16* output, size_t capacity = kPathCapacity);

// Replaces the extension after the last '.' of the leaf name (or adds one):
// "/a/c.wav" with "rip" gives "/a/c.rip". path's buffer holds capacity units.
void Str_ReplaceExtension(Text16* path, const Text16* extension, size_t capacity = kPathCapacity);

// Removes every '&'.
void Str_StripAmpersands(Text16* text);

// Replaces letters that look like digits: B 8, O o 0, S s 5, Z z 2, q 9.
void LettersToDigits(Text16* text);

// Stores each run of decimal digits (its first 16 digits; no signs) as a
// number, truncated to 32 bits, until maximum numbers are stored. Answers
// the count stored.
int32_t ExtractIntegers(const Text16* text, int32_t* numbers, int32_t maximum);
