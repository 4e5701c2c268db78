#pragma once
// What a time signature means metrically: how a bar divides into beats,
// how a beat divides, whether the metre is compound, how many beats a bar
// has and which signatures the score supports. Built from a track's stored
// numerator and denominator (two 16-bit values of the track record) by bar
// finding, the metrical tree, the score model and its layout.
//
// A plain value without failure: every query answers for any numbers, with
// 0 where a table has no entry (numerators outside 2..12, denominators
// outside 2..8, beats per bar outside 2..4).

#include <cstdint>

class TimeSignatureValue {
 public:
  TimeSignatureValue() = default;
  TimeSignatureValue(int32_t numerator, int32_t denominator) { Set(numerator, denominator); }

  static TimeSignatureValue Create(int32_t numerator, int32_t denominator) { return {numerator, denominator}; }

  void Set(int32_t numerator, int32_t denominator)
  {
    numerator_ = numerator;
    denominator_ = denominator;
  }
  void SetNumerator(int32_t numerator) { numerator_ = numerator; }
  void SetDenominator(int32_t denominator) { denominator_ = denominator; }
  int32_t Numerator() const { return numerator_; }
  int32_t Denominator() const { return denominator_; }

  // 2 when the bar first falls into two halves (numerators 4 and 12), else 0.
  int32_t HalfBarSplit() const;
  // Into how many parts the bar (for 4 and 12 each half) divides.
  int32_t BarSplit() const;
  // Into how many parts one beat divides.
  int32_t BeatSplit() const;
  // Into how many equal parts a node of the bar's subdivision divides, level
  // 0 being the whole bar: the half-bar split (or the bar split), then the
  // bar split (or the beat split), then the beat split (or 2), then 2 for
  // every deeper (and every negative) level.
  int32_t SplitAtLevel(int32_t level) const;
  // The beat divides into three.
  bool IsCompound() const;
  // The numerator, or numerator / 3 for a compound metre (6/8 has 2 beats).
  int32_t BeatsPerBar() const;
  // 1 for 2 or 3 beats per bar, 2 for 4, else 0.
  int32_t BeatGroupsPerBar() const;
  bool IsNumeratorSupported() const;    // 2, 3, 4, 6, 9, 12
  bool IsDenominatorSupported() const;  // 2, 4, 8
  bool IsSupported() const;

  friend bool operator==(const TimeSignatureValue&, const TimeSignatureValue&) = default;

 private:
  int32_t numerator_ = 0;
  int32_t denominator_ = 0;
};
