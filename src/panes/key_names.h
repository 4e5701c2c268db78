#pragma once
// The names of musical keys as the mixes pane shows them: a key by its
// signature, the candidate keys of a key value ("Fm/F/C/Em") and a Rip's
// key range from its start to its end ("C-Am").
//
// A key value holds candidate keys: bit s + 6 of its low 16 bits is the
// major key with signature s (sharps positive, flats negative, -6..5), the
// same bit of the high 16 bits the minor key.

#include <cstdint>
#include <string>

// Units each side of a key range keeps.
inline constexpr size_t kKeySetPartUnits = 63;

// The key's name ("Gb" .. "F#" major, "Eb" .. "D#" minor); empty outside
// -6..6.
std::u16string KeyNameOfSignature(int32_t signature, bool minor);

// The candidate keys by rising signature, major before minor, minor keys
// marked "m", separated by "/"; "?" without candidates.
std::u16string KeySetText(uint32_t keyValue);

// "start-end" of the two key set texts, each kept to kKeySetPartUnits by
// dropping whole trailing names.
std::u16string KeyRangeText(uint32_t startKey, uint32_t endKey);
