/*
 * Builds and owns two process-wide tables, plain sines and sine-cosine pairs copied from them; the
 * pointers handed out end with a rebuild or a free.
 */
#include "document/sine_table.h"

#include <cmath>
#include <memory>

namespace {
std::unique_ptr<double[]> sineTable;
std::unique_ptr<double[]> sineCosineTable;
}

void BuildSineTable()
{
  FreeSineTable();
  auto table = std::make_unique<double[]>(kSineTableSize);
  for (int32_t i = 0; i < kSineTableSize; ++i) table[i] = std::sin((i + 0.5) / kSineTableScale);
  auto pairs = std::make_unique<double[]>(2 * kSineTableSize);
  for (int32_t i = 0; i < kSineTableSize; ++i) {
    pairs[2 * i] = table[i];
    // Cosine is sine a quarter period on, 8192 entries: i = 24576 wraps to entry 0.
    pairs[2 * i + 1] = table[(i + kSineTableSize / 4) & kSineTableMask];
  }
  sineTable = std::move(table);
  sineCosineTable = std::move(pairs);
}

void FreeSineTable()
{
  sineTable.reset();
  sineCosineTable.reset();
}

const double* SineTable() { return sineTable.get(); }

const double* SineCosineTable() { return sineCosineTable.get(); }
