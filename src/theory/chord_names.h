#pragma once
// The vocabulary of chord symbols: 17 root names, 50 suffixes and the slash
// before a bass; a formatter, parsers for a root, a suffix and a slash bass,
// and a cleaner that repairs a chord symbol read from a scanned or typed
// chord chart (characters commonly misread for flat signs and digits) and
// decides whether the result is a chord symbol at all.
//
// A root index is a spelling, not a pitch class: "C", "C#", "Db", "D",
// "D#", "Eb", "E", "F", "F#", "Gb", "G", "G#", "Ab", "A", "A#", "Bb", "B".
//
// Parsers compare from the start of a text and stop at its terminator: a
// text shorter than a name never matches it. The length out is the number
// of units read (0 when nothing matched).

#include <cstdint>

#include "platform/text16.h"

inline constexpr int32_t kChordRootCount = 17;
inline constexpr int32_t kChordSuffixCount = 50;

// 15 characters and the terminator: the longest chord symbol the cleaner
// accepts, and the size its output buffer must have at least.
inline constexpr int32_t kChordSymbolCapacity = 16;

// The root name or suffix of an index; the empty text outside 0..16 and
// 0..49.
const Text16* ChordRootName(int32_t index);
const Text16* ChordSuffixName(int32_t index);

// Root name and suffix, then "/" and the bass's root name when the bass is
// a root index other than the root; the empty text for a root outside the
// root names. The text lives in one shared buffer
// that the next call overwrites: main thread only.
const Text16* FormatChordName(int32_t root, int32_t suffix, int32_t bass);

// The root index at the start of the text, or -1. The two-letter names are
// tried first; "C#", "F#", "C" and "F" match in either case, every other
// name exactly.
int32_t ParseChordRoot(const Text16* text, int32_t& length);

// The suffix index at the start of the text, or -1: the longest spelling
// first, so "m7b5" is never read as "m7". "5(no3rd)" and "5(omit3)" read as
// "5", "sus" as "sus4".
int32_t ParseChordSuffix(const Text16* text, int32_t& length);

// A bass after a separator ("/", or "1", "I", "l", "|", "t", which scans
// give for it): the root index, or -1. The length counts the separator,
// which is overwritten with "/" on success.
int32_t ParseChordBass(Text16* text, int32_t& length);

// Repairs a chord symbol of at most 15 characters into output (at least
// kChordSymbolCapacity units): punctuation, spaces and control characters
// dropped, misread characters replaced. Returns the number of replacements,
// or -1 when the result is no chord symbol; a rejected output has lost its
// first character. A longer or empty source gives -1 and an empty output.
int32_t CleanChordSymbol(const Text16* source, Text16* output);

// Lower-cases every upper-case unit of the text in place.
void TextToLower(Text16* text);

// Below 32, or 127 to 159.
bool IsControlChar(int32_t unit);

// Copies the units of source that are not control characters into output
// (room for source's length and the terminator); returns the length copied.
int32_t StripControlChars(const Text16* source, Text16* output);
