#pragma once
// Reading four values of the paired sine-cosine table (SineCosineTable)
// with one gather instruction, for the hot loops built for processors that
// have it (HasFullWideRegisters). Written as one assembler instruction so that
// the loops shared by every build can hold it: the compiler's own gather
// may only appear in functions built for those processors.

#include <cstdint>

#include "document/sine_table.h"

// Four doubles and four unsigned 32-bit table offsets, lane by lane.
using GatherLanes = double __attribute__((vector_size(32)));
using GatherOffsets = uint32_t __attribute__((vector_size(16)));

// pairs[offsets[j] + kPart] for the four lanes j: with offsets 2i, kPart 0
// reads the sines and 1 the cosines. Only on processors with gathers.
template <int32_t kPart>
[[gnu::always_inline]] inline void GatherPairs(const double* pairs, const GatherOffsets& offsets, GatherLanes& values)
{
  // The instruction reads the lanes whose mask is set and clears the mask.
  int64_t __attribute__((vector_size(32))) mask = {-1, -1, -1, -1};
  asm("vgatherdpd %[mask], %c[part](%[pairs], %[offsets], 8), %[values]"
      : [values] "=&x"(values), [mask] "+&x"(mask)
      : [pairs] "r"(pairs), [offsets] "x"(offsets), [part] "i"(8 * kPart),
        "m"(*reinterpret_cast<const double(*)[2 * kSineTableSize]>(pairs)));
}
