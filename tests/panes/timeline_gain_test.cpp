/*
 * Checks the decibels a timeline record's effect takes from a note, and the scaling of a value by
 * decibels. Each case goes through GainOf, which builds a bare note and record and hands them to
 * TimelineGain. The results are whole decibels: 0 leaves the note as it is and -128 is silence.
 * Between two edges of a sweep, gap or band the level moves by 2.5 dB a semitone over 12
 * semitones, then jumps to silence.
 */
#include <gtest/gtest.h>

#include "document/harmonic_record.h"
#include "document/note_record.h"
#include "panes/mix_timeline.h"
#include "panes/timeline_gain.h"

namespace {

struct GainCase {
  uint8_t kind;
  float factor;
  float pitch;
  bool percussion;
  int32_t expected;
};

// Only a percussion case gets an analysis; the others pass a note without one, which TimelineGain
// has to accept.
int32_t GainOf(const GainCase& c)
{
  NoteRecord note;
  note.pitch = c.pitch;
  if (c.percussion) {
    note.analysis = std::make_unique<HarmonicRecord>();
    note.analysis->flags = kHarmonicPercussion;
    note.analysisCount = 1;
  }
  TimelineRecord record;
  // The effect takes the factor before the kind, the reverse of GainCase; 0x0FFF sets all twelve
  // pitch class bits.
  record.effect = {c.factor, c.kind, 0x0FFF};
  return TimelineGain(note, record);
}

// Edges belong to the outer value: kind 5 at 0.5 gives 0 at 58, (58 - 56) x 2.5 = 5 dB down at 56,
// and -128 at 46. Pitch 57.6 counts as 58 and so gives 0.
TEST(TimelineGainTest, EachKindFollowsItsEdges)
{
  const GainCase cases[] = {
      // Full and no level whatever the kind; no kind or an unknown one.
      {1, 1.0f, 60, false, 0}, {9, 1.0f, 60, false, 0}, {0, 0.0f, 60, false, -128}, {5, -0.5f, 60, false, -128},
      {0, 0.5f, 60, false, 0}, {13, 0.5f, 60, false, 0},
      // Fades, with the percussion cut (3) or kept (4).
      {1, 0.5f, 60, false, -10}, {2, 0.5f, 60, false, -10}, {2, 0.25f, 60, false, -15},
      {3, 0.5f, 60, true, -128}, {3, 0.5f, 60, false, -10}, {4, 0.25f, 60, true, 0}, {4, 0.25f, 60, false, -15},
      // Sweep from the bass at D = 32: edges 46 and 58; a fractional pitch rounds.
      {5, 0.5f, 58, false, 0}, {5, 0.5f, 57.6f, false, 0}, {5, 0.5f, 56, false, -5}, {5, 0.5f, 52, false, -15},
      {5, 0.5f, 48, false, -25}, {5, 0.5f, 46, false, -128},
      {6, 0.5f, 58, false, -128}, {6, 0.5f, 56, false, -25}, {6, 0.5f, 48, false, -5}, {6, 0.5f, 46, false, 0},
      // Sweep from the treble: edges 70 and 82.
      {7, 0.5f, 70, false, 0}, {7, 0.5f, 72, false, -5}, {7, 0.5f, 80, false, -25}, {7, 0.5f, 82, false, -128},
      {8, 0.5f, 70, false, -128}, {8, 0.5f, 72, false, -25}, {8, 0.5f, 80, false, -5}, {8, 0.5f, 82, false, 0},
      // Gap around the middle at D = 32: 38 | 50 .. 78 | 90.
      {9, 0.5f, 38, false, 0}, {9, 0.5f, 40, false, -5}, {9, 0.5f, 48, false, -25}, {9, 0.5f, 50, false, -128},
      {9, 0.5f, 78, false, -128}, {9, 0.5f, 80, false, -25}, {9, 0.5f, 88, false, -5}, {9, 0.5f, 90, false, 0},
      {10, 0.5f, 38, false, -128}, {10, 0.5f, 40, false, -25}, {10, 0.5f, 64, false, 0}, {10, 0.5f, 88, false, -25},
      {10, 0.5f, 90, false, -128},
      // Band around the middle, its width from 1 - F: at F 0.25, 22 | 34 .. 94 | 106.
      {11, 0.25f, 22, false, -128}, {11, 0.25f, 24, false, -25}, {11, 0.25f, 64, false, 0},
      {11, 0.25f, 96, false, -5}, {11, 0.25f, 106, false, -128},
      {12, 0.25f, 22, false, 0}, {12, 0.25f, 24, false, -5}, {12, 0.25f, 64, false, -128},
      {12, 0.25f, 96, false, -25}, {12, 0.25f, 106, false, 0},
  };
  for (const GainCase& c : cases) {
    EXPECT_EQ(GainOf(c), c.expected) << "kind " << int(c.kind) << " factor " << c.factor << " pitch " << c.pitch;
  }
}

// The factor is 10 to the power dB / 20, so -20 dB is a tenth and 6 dB is 1.9953; zero stays zero.
TEST(TimelineGainTest, ApplyGainDbScalesByDecibels)
{
  EXPECT_FLOAT_EQ(ApplyGainDb(0.0f, -20.0f), 0.0f);
  EXPECT_FLOAT_EQ(ApplyGainDb(0.7f, 0.0f), 0.7f);
  EXPECT_NEAR(ApplyGainDb(0.5f, -20.0f), 0.05f, 1e-6);
  EXPECT_NEAR(ApplyGainDb(1.0f, 6.0f), 1.9953f, 1e-4);
}

}  // namespace
