/*
 * Holds the voice choices for groups of one to eight chord sets as readable text and turns them
 * into fixed arrays during compilation. ParseTable hands each row's text to ParseRow, and
 * InitVoiceTupleTables bundles the four tables into kVoiceTupleTables. The named references point
 * into that one object, and FallbackOf tells tables apart by their address in it. Tuples store no
 * length, so a reader takes the first n entries from the row for n.
 */
#pragma once
// The four voice-tuple tables: for a group of n chord sets sorted by pitch
// from the highest, each tuple gives the voice of every member in order, and
// the tuples of a row are tried in the order they stand. Built at compile
// time, so that no caller can meet empty tables.
//
// Threads: constant data, free to read anywhere.

#include <cstdint>

namespace dormant {

// The seven-member row of the two-staff fallback has exactly 40 tuples and fills this array. One
// more there needs a larger limit, otherwise the write past the end stops the compile-time
// evaluation.
inline constexpr int32_t kMaxTuplesPerRow = 40;
inline constexpr int32_t kMaxTupleSize = 8;

struct VoiceTupleRow {
  int32_t tuples[kMaxTuplesPerRow][kMaxTupleSize] = {};
  int32_t count = 0;
};

struct VoiceTupleTable {
  int32_t rowCount = 0;  // the largest group the table voices
  VoiceTupleRow rows[kMaxTupleSize] = {};

  // The row of groups of n chord sets (1 <= n <= rowCount).
  constexpr const VoiceTupleRow& Row(int32_t n) const { return rows[n - 1]; }
};

struct VoiceTupleTables {
  VoiceTupleTable oneStaff;
  VoiceTupleTable oneStaffFallback;
  VoiceTupleTable twoStaff;
  VoiceTupleTable twoStaffFallback;
};

namespace tuple_text {

// Each row as written: tuples "(a,b,...)" separated by blanks.
inline constexpr const char* kOneStaffTuplesText[] = {
    "(0) (1)",
    "(0,1)",
    "(0,2,1)",
    "(0,2,3,1)",
};
inline constexpr const char* kOneStaffFallbackTuplesText[] = {
    "",
    "(1,0)",
    "(2,0,1) (0,1,2) (2,1,0) (1,0,2)",
    "(0,2,1,3) (2,0,3,1) (2,0,1,3) (0,3,2,1)",
};
// Within each staff the voices run 0, 2, 3, 1 or 4, 6, 7, 5 from the top, with unused ones left
// out, and voices below 4 come first: (0,2,1,4) puts three chord sets in one staff and the lowest
// in the other.
inline constexpr const char* kTwoStaffTuplesText[] = {
    "(0) (4) (1) (5)",
    "(0,1) (0,4) (0,5) (1,4) (1,5) (4,5)",
    "(0,1,4) (0,1,5) (0,4,5) (1,4,5)",
    "(0,1,4,5) (0,2,1,4) (0,4,6,5) (0,2,1,5) (1,4,6,5)",
    "(0,2,1,4,5) (0,1,4,6,5) (0,2,3,1,4) (0,4,6,7,5) (0,2,3,1,5) (1,4,6,7,5)",
    "(0,2,1,4,6,5) (0,2,3,1,4,5) (0,1,4,6,7,5)",
    "(0,2,3,1,4,6,5) (0,2,1,4,6,7,5)",
    "(0,2,3,1,4,6,7,5)",
};
// Here voices may leave that order or cross between the staves, as in (0,4,1). Neighbouring string
// literals join into one row, so a comma lost between rows merges them and lowers rowCount, while
// an extra comma inside a row makes a ninth row that does not fit.
inline constexpr const char* kTwoStaffFallbackTuplesText[] = {
    "",
    "(1,0) (5,4)",
    "(1,0,4) (1,0,5) (0,5,4) (1,5,4) (0,4,1) (0,5,1) (4,0,5) (4,1,5) (2,0,1) (2,3,0)",
    "(1,0,4,5) (0,1,5,4) (0,4,1,5) (2,0,1,4) (0,1,2,4) (0,2,4,1) (0,6,4,5) (0,4,5,6) (4,0,6,5) (1,0,5,4) "
    "(2,0,4,1) (4,0,5,6) (2,0,1,5) (2,3,0,1)",
    "(2,0,1,4,5) (0,1,2,4,5) (0,2,1,5,4) (0,2,4,1,5) (1,0,4,6,5) (0,1,6,4,5) (0,1,4,5,6) (0,4,1,6,5) "
    "(2,0,3,1,4) (0,3,2,1,4) (0,2,1,3,4) (0,2,3,4,1) (0,6,4,7,5) (0,4,7,6,5) (0,4,6,5,7) (4,0,6,7,5) "
    "(2,0,1,5,4) (0,1,2,5,4) (2,0,4,1,5) (1,0,6,4,5) (1,0,4,5,6) (0,4,1,5,6) (2,0,1,3,4) (2,0,3,4,1) "
    "(0,3,2,4,1) (0,6,4,5,7) (4,0,7,6,5) (4,0,6,5,7) (2,3,0,1,5)",
    "(2,0,1,4,6,5) (0,1,2,4,6,5) (0,2,1,6,4,5) (0,2,1,4,5,6) (0,2,4,1,6,5) (2,0,3,1,4,5) (0,3,2,1,4,5) "
    "(0,2,1,3,4,5) (0,2,3,1,5,4) (0,2,3,4,1,5) (1,0,4,6,7,5) (0,1,6,4,7,5) (0,1,4,7,6,5) (0,1,4,6,5,7) "
    "(0,4,1,6,7,5) (2,0,1,6,4,5) (2,0,1,4,5,6) (0,1,2,6,4,5) (0,1,2,4,5,6) (2,0,4,1,6,5) (0,2,4,1,5,6) "
    "(2,0,1,3,4,5) (2,0,3,1,5,4) (0,3,2,1,5,4) (0,2,1,3,5,4) (2,0,3,4,1,5) (0,3,2,4,1,5) (1,0,6,4,7,5) "
    "(1,0,4,7,6,5) (1,0,4,6,5,7) (0,1,6,4,5,7) (0,4,1,7,6,5) (0,4,1,6,5,7) (2,0,1,3,5,4) (1,0,6,4,5,7) "
    "(2,0,4,1,5,6)",
    "(2,0,3,1,4,6,5) (0,2,1,3,4,6,5) (0,3,2,1,4,6,5) (0,2,3,1,6,4,5) (0,2,3,1,4,5,6) (0,2,3,4,1,6,5) "
    "(2,0,1,4,6,7,5) (0,1,2,4,6,7,5) (0,2,1,6,4,7,5) (0,2,1,4,6,5,7) (0,2,1,4,7,6,5) (0,2,4,1,6,7,5) "
    "(2,0,1,3,4,6,5) (2,0,3,1,6,4,5) (2,0,3,1,4,5,6) (0,3,2,1,6,4,5) (0,3,2,1,4,5,6) (0,2,1,3,6,4,5) "
    "(0,2,1,3,4,5,6) (2,0,3,4,1,6,5) (0,3,2,4,1,6,5) (0,2,3,4,1,5,6) (2,0,1,6,4,7,5) (2,0,1,4,7,6,5) "
    "(2,0,1,4,6,5,7) (0,1,2,6,4,7,5) (0,1,2,4,7,6,5) (0,1,2,4,6,5,7) (0,2,1,6,4,5,7) (2,0,4,1,6,7,5) "
    "(0,2,4,1,7,6,5) (0,2,4,1,6,5,7) (2,0,1,3,6,4,5) (2,0,1,3,4,5,6) (2,0,3,4,1,5,6) (0,3,2,4,1,5,6) "
    "(2,0,1,6,4,5,7) (0,1,2,6,4,5,7) (2,0,4,1,7,6,5) (2,0,4,1,6,5,7)",
    "(2,0,3,1,4,6,7,5) (0,2,1,3,4,6,7,5) (0,3,2,1,4,6,7,5) (0,2,3,1,6,4,7,5) (0,2,3,1,4,6,5,7) "
    "(0,2,3,1,4,7,6,5) (0,2,3,4,1,6,7,5) (2,0,1,3,4,6,7,5) (2,0,3,1,6,4,7,5) (2,0,3,1,4,6,5,7) "
    "(2,0,3,1,4,7,6,5) (0,2,1,3,6,4,7,5) (0,2,1,3,4,6,5,7) (0,2,1,3,4,7,6,5) (0,2,3,1,6,4,5,7) "
    "(0,3,2,1,4,7,6,5) (2,0,3,4,1,6,7,5) (0,3,2,4,1,6,7,5) (0,2,3,4,1,7,6,5) (0,2,3,4,1,6,5,7) "
    "(2,0,1,3,6,4,7,5) (2,0,1,3,4,6,5,7) (2,0,1,3,4,7,6,5) (2,0,3,1,6,4,5,7) (0,2,1,3,6,4,5,7) "
    "(0,3,2,1,6,4,5,7) (2,0,3,4,1,7,6,5) (2,0,3,4,1,6,5,7) (0,3,2,4,1,7,6,5) (0,3,2,4,1,6,5,7) "
    "(2,0,1,3,6,4,5,7)",
};

// Reads one digit per voice. The text (0,2,1) fills tuples[0] with 0, 2, 1 and makes count 1; the
// five slots after them stay 0, which is also a voice number, so the length of a tuple in the text
// must match its row.
constexpr VoiceTupleRow ParseRow(const char* text)
{
  VoiceTupleRow row;
  int32_t value = 0;
  for (const char* c = text; *c != '\0'; ++c) {
    if (*c == '(') {
      value = 0;
    } else if (*c >= '0' && *c <= '9') {
      row.tuples[row.count][value++] = *c - '0';
    } else if (*c == ')') {
      ++row.count;
    }
  }
  return row;
}

template <int32_t N>
constexpr VoiceTupleTable ParseTable(const char* const (&rows)[N])
{
  VoiceTupleTable table;
  table.rowCount = N;
  for (int32_t n = 0; n < N; ++n) table.rows[n] = ParseRow(rows[n]);
  return table;
}

}  // namespace tuple_text

constexpr VoiceTupleTables InitVoiceTupleTables()
{
  // The order must match the members of VoiceTupleTables; all four have the same type, so a swap
  // would still compile.
  return {tuple_text::ParseTable(tuple_text::kOneStaffTuplesText),
          tuple_text::ParseTable(tuple_text::kOneStaffFallbackTuplesText),
          tuple_text::ParseTable(tuple_text::kTwoStaffTuplesText),
          tuple_text::ParseTable(tuple_text::kTwoStaffFallbackTuplesText)};
}

// An inline variable is one object in the whole program, which gives FallbackOf the same addresses
// in every source file.
inline constexpr VoiceTupleTables kVoiceTupleTables = InitVoiceTupleTables();
inline constexpr const VoiceTupleTable& OneStaffTuples = kVoiceTupleTables.oneStaff;
inline constexpr const VoiceTupleTable& OneStaffFallbackTuples = kVoiceTupleTables.oneStaffFallback;
inline constexpr const VoiceTupleTable& TwoStaffTuples = kVoiceTupleTables.twoStaff;
inline constexpr const VoiceTupleTable& TwoStaffFallbackTuples = kVoiceTupleTables.twoStaffFallback;

// The fallback of a primary table; null for a fallback table.
constexpr const VoiceTupleTable* FallbackOf(const VoiceTupleTable* table)
{
  // Compares addresses, so a copy of a table with equal contents gets null.
  if (table == &OneStaffTuples) return &OneStaffFallbackTuples;
  if (table == &TwoStaffTuples) return &TwoStaffFallbackTuples;
  return nullptr;
}

}  // namespace dormant
