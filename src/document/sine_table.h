#pragma once
// The engine's sine table: one full period sampled at the centres of 32768
// equal steps, so that the note renderers need not call sin per sample. A
// phase p (radians, 0 .. 2 pi) is read at index
// static_cast<int32_t>(p * kSineTableScale) & kSineTableMask.
//
// BuildSineTable runs once at engine start, before any analysis or rendering;
// FreeSineTable at engine end. Readers on any thread may use the table
// between the two.

#include <cstdint>

inline constexpr int32_t kSineTableSize = 32768;
inline constexpr int32_t kSineTableMask = kSineTableSize - 1;
inline constexpr double kSineTableScale = 5215.189175235227;  // 32768 / 2 pi
// Phases of smaller magnitude give the same index through a 32-bit
// conversion as through a 64-bit one, with room to spare for rounding: the
// vector loops convert several at once that way.
inline constexpr double kLargestNarrowIndexPhase = 0x1p30 / kSineTableScale;

// (Re)builds the table: entry i = sin((i + 0.5) / kSineTableScale); the
// previous table is freed first. Builds the paired table with it.
void BuildSineTable();

// Frees both tables; both are null afterwards.
void FreeSineTable();

// The table's kSineTableSize entries, or null while none is built.
const double* SineTable();

// The same values paired for readers that want a phase's sine and cosine:
// entries 2i and 2i + 1 are the table's i and (i + kSineTableSize / 4) &
// kSineTableMask, so one read from one cache line gives both. Null while
// none is built.
const double* SineCosineTable();
