#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include "document/sine_table.h"
#include "engine/band_sets.h"
#include "engine/band_table.h"
#include "engine/partial_estimator.h"
#include "main_pass_fixture.h"

namespace enginetest {
namespace {

int32_t BandCount() {
  int32_t count = 0;
  while (count < kMaxAnalysisBands && AnalysisBands[count].id != 0) ++count;
  return count;
}

float BinWidth(const AnalysisBand& band) { return (band.endFrequency - band.startFrequency) / band.binCount; }

BandEntry Entry(const AnalysisBand& band, float frequency, float amplitude, int16_t pan = 0) {
  BandEntry entry{};
  entry.frequency = frequency;
  entry.amplitude = amplitude;
  entry.pan = pan;
  entry.bandId = band.id;
  entry.flag = 1;
  return entry;
}

class BandSetTest : public MainPassTest {
 protected:
  // Whether any own frame's band set holds energy after the second pass.
  bool ABandSetHoldsEnergy() const {
    for (int32_t frame = F0(); frame < F1(); ++frame) {
      const FrameHarmonicSet* sets = FrameSetsAt(*context_, frame);
      for (int32_t i = 0; i < FrameSetCount(*context_, frame); ++i) {
        if (sets[i].mode != kPitchedMode && sets[i].strength > 0.0f) return true;
      }
    }
    return false;
  }

  // Whether a band set opens on a partial the main pass followed over the
  // frames from `frame` on as a one-partial set that never came clean,
  // beside the sets given before: its ring, rising and falling smoothly
  // over those frames, is alone in the buffer for the second pass.
  bool RingOfANeverCleanSetOpensABandSet(float frequency, int32_t frame, int32_t frames) {
    FrameHarmonicSet partial = PitchedSet(frequency, 1000.0f, 1);
    partial.age = 0;
    SetOver(frame, frame + frames, partial);
    RunBlock(0);
    std::fill_n(context_->samples[0].get(), ChannelBufferSamples, 0.0f);
    const int32_t first = frame * FrameLength;
    const int32_t length = frames * FrameLength;
    for (int32_t s = 0; s < length; ++s) {
      const double rise = std::sin(std::numbers::pi * s / length);
      const double phase = 2.0 * std::numbers::pi * frequency * s / static_cast<double>(SampleRate);
      context_->samples[0][first + s] = static_cast<float>(2000.0 * rise * rise * std::sin(phase));
    }
    SecondAnalysisPass(*context_, 0);
    return ABandSetHoldsEnergy();
  }
};

TEST_F(BandSetTest, EveryBandGivesASetWithItsBinFrequenciesEvenWithoutEntries) {
  std::vector<FrameHarmonicSet> sets(kMaxFrameSets);
  int32_t count = 0;
  BuildBandSets(nullptr, 0, sets.data(), count);
  ASSERT_EQ(count, BandCount());
  for (int32_t b = 0; b < count; ++b) {
    const AnalysisBand& band = AnalysisBands[b];
    const FrameHarmonicSet& set = sets[b];
    EXPECT_EQ(set.mode, band.id);
    EXPECT_EQ(set.strength, 0.0f);
    EXPECT_FLOAT_EQ(set.fundamental, band.startFrequency);
    for (int32_t k = 1; k <= static_cast<int32_t>(band.binCount); ++k) {
      EXPECT_FLOAT_EQ(set.harmonics[k - 1].frequency, BandBinFrequency(band.id, k));
      EXPECT_EQ(set.harmonics[k - 1].level, 0.0);
    }
  }
}

TEST_F(BandSetTest, EntriesFillTheirBinsAndTheFrameStopsAt96Sets) {
  const AnalysisBand& band = AnalysisBands[0];
  const float third = BandBinFrequency(band.id, 3);
  const BandEntry entries[] = {Entry(band, BandBinFrequency(band.id, 2), 0.4f, -900), Entry(band, third, 100.0f, 300),
                               Entry(band, BandBinFrequency(band.id, 5), 50.0f, -300)};
  std::vector<FrameHarmonicSet> sets(kMaxFrameSets);
  int32_t count = 0;
  BuildBandSets(entries, 3, sets.data(), count);
  const FrameHarmonicSet& set = sets[0];
  EXPECT_FLOAT_EQ(set.strength, 150.0f);
  EXPECT_EQ(set.pan, 300);
  EXPECT_EQ(set.harmonics[1].level, 0.0);
  EXPECT_EQ(set.harmonics[2].level, 100.0);
  EXPECT_EQ(set.harmonics[2].pan, 300);
  EXPECT_EQ(set.harmonics[2].measurementCount, 1);
  EXPECT_FLOAT_EQ(set.harmonics[2].measurements[0].strength, 100.0f);
  EXPECT_EQ(set.harmonics[4].level, 50.0);

  count = kMaxFrameSets - 2;
  BuildBandSets(entries, 3, sets.data(), count);
  EXPECT_EQ(count, kMaxFrameSets);
}

struct LevelCase {
  const char* name;
  int32_t frameOffset;  // from the first own frame
  float binsFromA;      // the queried frequency, in bins from entry A
  float level;
};

TEST_F(BandSetTest, BandLevelAtTakesTheLargerOfTheTwoMinima) {
  StartBlock(0);
  // Entry A (level 100) and, a bin above it, entry B (level 50) at frame F0 + 1.
  const AnalysisBand& band = AnalysisBands[0];
  const float a = BandBinFrequency(band.id, 10);
  const float w = BinWidth(band);
  const int32_t frame = F0() + 1;
  BandEntry* entries = BandEntriesAt(*context_, frame);
  entries[0] = Entry(band, a, 100.0f);
  entries[1] = Entry(band, a + w, 50.0f);
  context_->bandEntryCounts[frame - (F0() - 1)] = 2;
  const LevelCase cases[] = {
      {"near A: A's side wins", 1, 0.2f, 100.0f},
      {"near B: both minima are B", 1, 0.9f, 50.0f},
      {"a bin below A: only A covers it", 1, -1.0f, 100.0f},
      {"far above: no entry covers it", 1, 3.0f, -1.0f},
      {"far below: no entry covers it", 1, -2.0f, -1.0f},
      {"a frame without entries", 2, 0.0f, 0.0f},
      {"before the main pass's frames", -1, 0.0f, 0.0f},
      {"past the main pass's frames", kBlockFrames + MainPassLookahead, 0.0f, 0.0f},
  };
  for (const LevelCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FLOAT_EQ(BandLevelAt(*context_, F0() + c.frameOffset, a + c.binsFromA * w), c.level);
  }
}

// A band set of the first band whose bin 5 is the strongest.
FrameHarmonicSet BandSet(float level, float strongestFrequency) {
  const AnalysisBand& band = AnalysisBands[0];
  FrameHarmonicSet set{};
  set.mode = band.id;
  set.fundamental = band.startFrequency;
  for (int32_t k = 1; k <= static_cast<int32_t>(band.binCount); ++k) {
    set.harmonics[k - 1].frequency = BandBinFrequency(band.id, k);
    set.harmonics[k - 1].level = level / 10.0f;
  }
  set.harmonics[4].frequency = strongestFrequency;
  set.harmonics[4].level = level;
  set.strength = level;
  return set;
}

TEST_F(BandSetTest, ABandSetContinuesWhileItsStrongestBinRepeats) {
  StartBlock(0);
  const float bin5 = BandBinFrequency(AnalysisBands[0].id, 5);
  const auto put = [&](int32_t frame, const FrameHarmonicSet& set) {
    FrameSetsAt(*context_, frame)[0] = set;
    FrameSetCount(*context_, frame) = 1;
  };
  for (int32_t frame = F0(); frame < F0() + 10; ++frame) put(frame, BandSet(100.0f, bin5));
  for (int32_t frame = F0() + 10; frame < F0() + 14; ++frame) put(frame, BandSet(100.0f, bin5 + 1.0f));
  BandSetPass(*context_);

  const uint8_t id = AnalysisBands[0].id;
  ASSERT_EQ(OpenSetIds(id).size(), 2u);
  const int32_t bins = static_cast<int32_t>(AnalysisBands[0].binCount);
  EXPECT_EQ(static_cast<int32_t>(OpenTracks(id).size()), 2 * bins);
  for (const NoteTrack* track : OpenTracks(id)) {
    const bool first = track->firstFrame == F0();
    EXPECT_EQ(track->pointCount, first ? 10 : 4);
    if (track->harmonicNumber != 5) continue;
    EXPECT_FLOAT_EQ(PointLevel(track->points[2], 0), 100.0f);
    EXPECT_FLOAT_EQ(track->points[2].layers[0].frequency, first ? bin5 : bin5 + 1.0f);
  }
}

TEST_F(BandSetTest, TheSecondPassRemovesThePitchedPartialsAndRebuildsTheBandEntries) {
  BuildSineTable();
  StartBlock(0);
  // A 440 Hz tone through the whole buffer, and a pitched track that holds
  // it exactly at the frames F0 - 1 .. F1.
  const double amplitude = 8000.0;
  const double step = 2.0 * std::numbers::pi * 440.0 / static_cast<double>(SampleRate);
  std::vector<float> tone(static_cast<size_t>(ChannelBufferSamples));
  for (size_t s = 0; s < tone.size(); ++s) {
    tone[s] = static_cast<float>(std::round(amplitude * std::sin(0.3 + step * static_cast<double>(s))));
  }
  std::copy(tone.begin(), tone.end(), context_->samples[0].get());
  NoteTrack& track = AddTrack({.firstFrame = F0() - 1, .points = kBlockFrames + 2, .fundamental = 440.0f});
  for (int32_t j = 0; j < track.pointCount; ++j) {
    const double phase = std::fmod(0.3 + step * (track.firstFrame + j) * FrameLength, 2.0 * std::numbers::pi);
    NoteTrackLayer& layer = track.points[j].layers[0];
    layer = {{static_cast<float>(phase), static_cast<float>(phase)},
             {static_cast<float>(amplitude), static_cast<float>(amplitude)},
             440.0f,
             0.0f};
  }
  SecondAnalysisPass(*context_, 0);

  double toneEnergy = 0.0;
  double residualEnergy = 0.0;
  for (int32_t s = F0() * FrameLength; s < F1() * FrameLength; ++s) {
    toneEnergy += tone[s] * tone[s];
    const double left = context_->samples[0][s];
    residualEnergy += left * left;
  }
  EXPECT_LT(10.0 * std::log10(residualEnergy / toneEnergy), -30.0);
  EXPECT_EQ(context_->bandEntryCounts[0], 0);
  EXPECT_EQ(context_->bandEntryCounts[F1() - (F0() - 1)], 0);
  EXPECT_GT(context_->bandEntryCounts[1], 0);
  EXPECT_EQ(FrameSetCount(*context_, F0()), BandCount());
}

// A constant level in the residue (an offset too small to remove, or what
// the removal leaves where a sound's own offset dies away with it) is no
// sound: the lowest bins, whose two frames span half their period, read it
// as energy, and a band set opened on it became a percussion note as long
// as the level lasted. A click on such a level still opens one.
TEST_F(BandSetTest, TheResiduesConstantLevelOpensNoBandSetButAClickOnItDoes) {
  struct Row {
    std::string name;
    std::function<float(int32_t sample)> level;
    bool opens;
  };
  const int32_t samples = ChannelBufferSamples;
  const int32_t click = (F0() + kBlockFrames / 2) * FrameLength;
  const std::vector<Row> rows = {
      {"three steps", [](int32_t) { return 3.0f; }, false},
      {"forty steps below 0", [](int32_t) { return -40.0f; }, false},
      {"six steps dying away", [&](int32_t s) { return -6.0f * static_cast<float>(samples - s) / samples; }, false},
      {"a click on three steps",
       [&](int32_t s) { return 3.0f + (s >= click && s < click + 4 ? 2000.0f : 0.0f); },
       true},
  };
  BuildSineTable();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    StartBlock(0);
    for (int32_t s = 0; s < samples; ++s) context_->samples[0][s] = row.level(s);
    SecondAnalysisPass(*context_, 0);
    EXPECT_EQ(ABandSetHoldsEnergy(), row.opens);
  }
}

// A partial that the main pass followed and then dropped as no note (here
// because its points never came clean) is a sinusoid all the same: a
// guitar body's ring after a pluck made a percussion note. When it was
// followed for as long as a track of its pitch is judged over, the band
// pass leaves what it sounded; a blip of a few frames stays band energy.
TEST_F(BandSetTest, APartialTheMainPassFollowedAndDroppedOpensNoBandSet) {
  struct Row {
    const char* name;
    int32_t frames;
    bool opens;
  };
  constexpr float kFrequency = 212.0f;
  const int32_t onset = F0() + 10;
  BuildSineTable();
  for (const Row& row : {Row{"followed for twelve frames", 12, false}, Row{"a blip of three frames", 3, true}}) {
    SCOPED_TRACE(row.name);
    ClearSets();
    EXPECT_EQ(RingOfANeverCleanSetOpensABandSet(kFrequency, onset, row.frames), row.opens);
    EXPECT_TRUE(OpenTracks().empty());
  }
}

// A tone's release after the set the main pass followed it by has ended
// is the tone's own decay: a low tone's tail, followed again for two
// frames at its pitch and dropped as too short, made a percussion note.
// A short set of another pitch, or of the same pitch once the tone's set
// has been over for longer than a track of its pitch is judged, is still a
// sound of its own.
TEST_F(BandSetTest, AToneReleaseAfterItsFollowedSetOpensNoBandSet) {
  struct Row {
    const char* name;
    float frequency;
    int32_t gap;  // frames between the tone's set and the short set
    bool opens;
  };
  constexpr float kTone = 98.0f;
  constexpr int32_t kToneFrames = 24;
  constexpr int32_t kReleaseFrames = 2;
  const int32_t onset = F0() + 4;
  const int32_t judged = WVSmoothingFrames(kPitchedMode, kTone);
  BuildSineTable();
  for (const Row& row : {Row{"the tone's release", kTone, 4, false}, Row{"another pitch", 130.0f, 4, true},
                         Row{"the tone's pitch long after", kTone, judged + 4, true}}) {
    SCOPED_TRACE(row.name);
    ClearSets();
    SetOver(onset, onset + kToneFrames, PitchedSet(kTone, 4000.0f, 4));
    const int32_t released = onset + kToneFrames + row.gap;
    EXPECT_EQ(RingOfANeverCleanSetOpensABandSet(row.frequency, released, kReleaseFrames), row.opens);
    EXPECT_EQ(OpenSetIds().size(), 1u);  // the tone's set; the short one was dropped
  }
}

}  // namespace
}  // namespace enginetest
