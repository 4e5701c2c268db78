#pragma once
// Versions of the Rip file layout and the note coding word that every Rip
// file carries in its header and passes to every note record it holds.

#include <cstdint>

// The version this program writes, and the range of versions it knows.
// Files below kOldestRipFileVersion are refused; files above
// kRipFileVersion were written by a newer program. Versions from
// kOldestRipFileVersion up to kOldestReadableRipFileVersion - 1 are known
// layouts that this program cannot read yet. The header reader learns the
// version and the section, note record and harmonic block readers are given
// it, so an older layout is added where its fields differ and this bound is
// lowered.
inline constexpr int32_t kRipFileVersion = 75;
inline constexpr int32_t kOldestRipFileVersion = 40;
inline constexpr int32_t kOldestReadableRipFileVersion = 75;

// The word that selects the optional parts and codings of the note data.
using NoteCodingFlags = uint32_t;

inline constexpr NoteCodingFlags kCodingFloatSteps = 0x1;            // float sequences use the anchor-step coding
inline constexpr NoteCodingFlags kCodingNoOriginalFundamental = 0x2;  // the original fundamental is not stored
inline constexpr NoteCodingFlags kCodingNoFramePairs = 0x4;           // no per-frame value pairs after the layers
inline constexpr NoteCodingFlags kCodingAmplitudeSteps = 0x8;         // amplitude layers use the 8-bit step coding
inline constexpr NoteCodingFlags kCodingBytePhases = 0x10;            // phases of old files are one byte each
inline constexpr NoteCodingFlags kCodingNoObsoleteBlock = 0x20;       // no obsolete block after the note id
inline constexpr NoteCodingFlags kCodingNoMultipleSpare = 0x40;       // no spare byte before each multiple
inline constexpr NoteCodingFlags kCodingNoSketchAudio = 0x80;         // old embedded audio lacks its "sk" block
inline constexpr NoteCodingFlags kCodingByteEmbeddedAudio = 0x100;    // old embedded audio is 8-bit
inline constexpr NoteCodingFlags kCodingPanRepeats = 0x200;           // pan values use the repeat coding

// The word written into every file: raw floats and amplitudes, the original
// fundamental, no pairs, spares or obsolete blocks, repeat-coded pan.
inline constexpr NoteCodingFlags kNoteCodingFlagsWritten =
    kCodingNoFramePairs | kCodingNoObsoleteBlock | kCodingNoMultipleSpare | kCodingNoSketchAudio | kCodingPanRepeats;
static_assert(kNoteCodingFlagsWritten == 740);
