#include "document/sine_table.h"

#include <cmath>
#include <memory>

namespace {
std::unique_ptr<double[]> sineTable;
}

void BuildSineTable()
{
  FreeSineTable();
  auto table = std::make_unique<double[]>(kSineTableSize);
  for (int32_t i = 0; i < kSineTableSize; ++i) table[i] = std::sin((i + 0.5) / kSineTableScale);
  sineTable = std::move(table);
}

void FreeSineTable() { sineTable.reset(); }

const double* SineTable() { return sineTable.get(); }
