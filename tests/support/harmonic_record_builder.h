// Harmonic records built from pitch and level curves, and a whole-record
// comparison, for the tests of the note record operations and the note
// measures.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "document/harmonic_record.h"

// What a test record holds: per frame a fundamental (also the reference
// fundamental) and a level; `harmonics` harmonics of `layers` layers each.
// Harmonic h has multiple h + 1; its layer l follows (h + 1) x the
// fundamental and carries level / (h + 1) / (l + 1) (truncated), so that
// every value names where it sits.
struct RecordCurves {
  explicit RecordCurves(std::vector<float> pitchCurve) : pitch(std::move(pitchCurve)) {}
  RecordCurves& Levels(std::vector<float> levels)
  {
    level = std::move(levels);
    return *this;
  }
  RecordCurves& Harmonics(int32_t count)
  {
    harmonics = count;
    return *this;
  }
  RecordCurves& Layers(int32_t count)
  {
    layers = count;
    return *this;
  }
  RecordCurves& FirstFrame(int32_t frame)
  {
    firstFrame = frame;
    return *this;
  }
  RecordCurves& Percussion()
  {
    percussion = true;
    return *this;
  }

  std::vector<float> pitch;
  std::vector<float> level;  // empty: 1000 at every frame
  int32_t harmonics = 1;
  int32_t layers = 1;
  int32_t firstFrame = 0;
  bool percussion = false;
};

inline std::unique_ptr<HarmonicRecord> BuildHarmonicRecord(const RecordCurves& curves)
{
  auto record = std::make_unique<HarmonicRecord>();
  const int32_t frames = static_cast<int32_t>(curves.pitch.size());
  record->firstFrame = curves.firstFrame;
  record->endFrame = curves.firstFrame + frames;
  if (curves.percussion) record->flags |= kHarmonicPercussion;
  uint8_t layers[kMaxHarmonics] = {};
  std::fill(layers, layers + curves.harmonics, static_cast<uint8_t>(curves.layers));
  EXPECT_TRUE(AllocateNoteArrays(*record, frames, curves.harmonics, layers));
  record->harmonicCount = static_cast<uint8_t>(curves.harmonics);
  for (size_t i = 0; i < record->fundamental.size(); ++i) {
    record->fundamental[i] = curves.pitch[i];
    record->referenceFundamental[i] = curves.pitch[i];
  }
  for (int32_t h = 0; h < curves.harmonics; ++h) {
    HarmonicLayers& harmonic = *record->harmonics[h];
    harmonic.multiple = static_cast<uint8_t>(h + 1);
    for (int32_t l = 0; l < curves.layers; ++l) {
      for (int32_t i = 0; i < frames; ++i) {
        const float level = curves.level.empty() ? 1000.0f : curves.level[static_cast<size_t>(i)];
        harmonic.amplitudes[l * frames + i] = static_cast<uint16_t>(level / static_cast<float>((h + 1) * (l + 1)));
        const size_t slot = curves.percussion ? static_cast<size_t>(l) : static_cast<size_t>(l * frames + i);
        harmonic.frequencies[slot] = curves.pitch[curves.percussion ? 0 : static_cast<size_t>(i)] * (h + 1);
      }
    }
  }
  return record;
}

// n copies of a value.
inline std::vector<float> Steady(size_t n, float value) { return std::vector<float>(n, value); }

// Appends b to a.
inline std::vector<float> Then(std::vector<float> a, const std::vector<float>& b)
{
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Every value of two records, compared.
inline void ExpectSameRecord(const HarmonicRecord& a, const HarmonicRecord& b)
{
  EXPECT_EQ(a.firstFrame, b.firstFrame);
  ASSERT_EQ(a.endFrame, b.endFrame);
  EXPECT_EQ(a.fundamental, b.fundamental);
  EXPECT_EQ(a.referenceFundamental, b.referenceFundamental);
  EXPECT_EQ(a.pan, b.pan);
  EXPECT_EQ(a.inharmonicity, b.inharmonicity);
  EXPECT_EQ(a.flags, b.flags);
  EXPECT_EQ(a.noteId, b.noteId);
  ASSERT_EQ(a.harmonicCount, b.harmonicCount);
  const int32_t frames = HarmonicFrameCount(a);
  const int32_t frequencies = (a.flags & kHarmonicPercussion) != 0 ? 1 : frames;
  for (int32_t h = 0; h < a.harmonicCount; ++h) {
    ASSERT_EQ(a.layerCounts[h], b.layerCounts[h]) << "harmonic " << h;
    const HarmonicLayers& x = *a.harmonics[h];
    const HarmonicLayers& y = *b.harmonics[h];
    EXPECT_EQ(x.multiple, y.multiple) << "harmonic " << h;
    const int32_t values = a.layerCounts[h] * frames;
    EXPECT_TRUE(std::equal(x.amplitudes, x.amplitudes + values, y.amplitudes)) << "amplitudes of harmonic " << h;
    EXPECT_TRUE(std::equal(x.phases, x.phases + values, y.phases)) << "phases of harmonic " << h;
    EXPECT_TRUE(std::equal(x.frequencies, x.frequencies + a.layerCounts[h] * frequencies, y.frequencies))
        << "frequencies of harmonic " << h;
  }
}
