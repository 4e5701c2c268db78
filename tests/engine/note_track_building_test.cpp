// Track building on hand-built tracks over generated signals: smoothing,
// inharmonicity, level peaks, the seeds and their layers, clipping and
// spike capping.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "document/note_accessors.h"
#include "engine/analysis_context.h"
#include "engine/band_cascade.h"
#include "engine/engine_params.h"
#include "engine/note_track_building.h"
#include "engine/note_tracks.h"
#include "engine/spectral_measures.h"
#include "block_context_fixture.h"
#include "peak_structure_fixture.h"

namespace enginetest {
namespace {

class TrackBuildingTest : public PeakStructureTest {
 protected:
  void SetUp() override {
    PeakStructureTest::SetUp();
    MakeContext();
    Fill(0, [](int32_t) { return 0.0; });
  }

  int32_t F0() const { return context_->job.firstFrame; }
  int32_t F1() const { return context_->job.endFrame; }

  NoteTrack& Add(const TrackSpec& shape) { return AppendTrack(*context_, shape); }

  // The steps before the growth loop that set up the seeds.
  void Seed() {
    ListFrameSlots(*context_, false);
    InitialiseTrackPoints(*context_);
    MarkLevelPeaks(*context_);
    ListSeeds(*context_);
    SortSeedsByStrength(*context_);
  }

  std::vector<uint32_t> SeedList() const {
    const TrackBuildingState& state = context_->trackBuilding;
    std::vector<uint32_t> list;
    for (int32_t i = 0; i < state.seedCount; ++i) list.push_back(SeedAt(state, i));
    return list;
  }
};

TEST_F(TrackBuildingTest, SmoothingKeepsAOnePointTrackAndTheFirstFundamental) {
  NoteTrack& single = Add({F0(), 1, 1, 1, 440.0f, 700.0f});
  NoteTrack& longer = Add({F0(), 20, 2, 1, 200.0f, 1000.0f});
  for (int32_t j = 0; j < 20; ++j) longer.points[j].fundamental = 200.0f + static_cast<float>(j);
  SmoothTrackPoints(*context_);
  EXPECT_EQ(single.points[0].fundamental, 440.0f);
  EXPECT_EQ(PointLevel(single.points[0], 0), 700.0f);
  EXPECT_EQ(longer.points[0].fundamental, 200.0f);
  // A straight line keeps its values where the whole window fits.
  EXPECT_NEAR(longer.points[8].fundamental, 208.0f, 1e-3f);
}

TEST_F(TrackBuildingTest, LevelPeaksMarkTheFirstPointAndTheTopOfARise) {
  NoteTrack& track = Add({F0(), 60, 1, 1, 220.0f, 100.0f});
  const float rise[] = {1000.0f, 3000.0f, 10000.0f};
  for (int32_t j = 40; j < 60; ++j) {
    const float level = j - 40 < 3 ? rise[j - 40] : 10000.0f;
    track.points[j].layers[0].amplitude[0] = track.points[j].layers[0].amplitude[1] = level;
  }
  MarkLevelPeaks(*context_);
  std::vector<int32_t> marked;
  for (int32_t j = 0; j < 60; ++j) {
    if ((track.points[j].flags & kPointLevelPeak) != 0) marked.push_back(j);
  }
  EXPECT_EQ(marked, (std::vector<int32_t>{0, 42}));
}

TEST_F(TrackBuildingTest, InharmonicityBelowTheFloorBecomesExactMultiples) {
  struct Case {
    float c;
    float settled;
  };
  for (const Case& row : {Case{1e-6f, 0.0f}, Case{1e-4f, 1e-4f}}) {
    SCOPED_TRACE(row.c);
    context_->noteTrackCount = 0;
    FreeAllPointBuffers(*context_);
    for (const uint8_t n : {1, 5}) {
      NoteTrack& track = Add({F0(), 4, 7, n, 200.0f, 1000.0f});
      for (int32_t j = 0; j < 4; ++j) {
        track.points[j].setInharmonicity = row.c;
        track.points[j].measuredLevel = 1000.0f;
      }
    }
    SetInharmonicity(*context_);
    for (int32_t i = 0; i < 2; ++i) {
      const NoteTrack& track = context_->noteTracks[i];
      EXPECT_FLOAT_EQ(track.inharmonicity, row.settled);
      const float n = track.harmonicNumber;
      EXPECT_EQ(track.points[2].layers[0].frequency, PartialFrequency(kPitchedMode, n, row.settled, 200.0f));
    }
  }
}

TEST_F(TrackBuildingTest, PartialsOutsideTheBandAreClosedUnmeasured) {
  struct Case {
    float frequency;
    bool seeded;
  };
  // The upper limit is 22,050 Hz here, but no partial above 16 kHz is
  // measured.
  ASSERT_EQ(NyquistLimit, 22050.0f);
  for (const Case& row : {Case{16500.0f, false}, Case{15900.0f, true}, Case{20.0f, false}}) {
    SCOPED_TRACE(row.frequency);
    context_->noteTrackCount = 0;
    FreeAllPointBuffers(*context_);
    NoteTrack& track = Add({F0(), 1, 1, 1, row.frequency, 1000.0f});
    Seed();
    int32_t position = 0;
    TrackSeed seed;
    EXPECT_EQ(NextSeed(*context_, position, seed), row.seeded);
    const NoteTrackPoint& point = track.points[0];
    if (row.seeded) {
      EXPECT_EQ(seed.track, &track);
      EXPECT_EQ(seed.layer, 0);
    } else {
      EXPECT_TRUE(IsLayerMeasured(point, 0));
      EXPECT_NE(point.flags & kPointClosed, 0);
      EXPECT_EQ(point.layers[0].amplitude[0], 0.0f);
    }
  }
}

TEST_F(TrackBuildingTest, TheFloorFollowsTheLoudestMeasuredLevelByHarmonicNumber) {
  struct Case {
    uint8_t harmonic;
    float frequency;
    float loudest;
    float floor;
  };
  const Case cases[] = {
      {1, 440.0f, 100000.0f, 1000.0f},     // -40 dB
      {20, 2900.0f, 100000.0f, 1000.0f},   // below 3,000 Hz
      {20, 3000.0f, 100000.0f, 100000.0f}, // above 16 from 3,000 Hz
      {33, 2000.0f, 100000.0f, 100000.0f}, // above 32
      {1, 440.0f, 1000.0f, 16.0f},         // never below 16
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(testing::Message() << row.harmonic << " " << row.frequency);
    context_->noteTrackCount = 0;
    FreeAllPointBuffers(*context_);
    NoteTrack& loud = Add({F0(), 1, 1, 1, 100.0f, row.loudest});
    NoteTrack& seeded = Add({F0(), 1, 2, row.harmonic, row.frequency / row.harmonic, 500.0f});
    ListFrameSlots(*context_, false);
    InitialiseTrackPoints(*context_);
    MarkLayerMeasured(loud.points[0], 0);
    NoteLoudestMeasuredLevels(*context_);
    const SeedMeasurement measured = MeasureSeedLayer(*context_, {&seeded, 0, 0});
    EXPECT_GE(measured.slot, 0);
    EXPECT_FLOAT_EQ(measured.floor, row.floor);
  }
}

// The floor of a later measurement in the same frame follows a layer 0
// measured there just before, and a measurement in another frame does not.
TEST_F(TrackBuildingTest, AMeasuredLayerZeroRaisesItsFramesFloor) {
  Fill(0, SteadySine{440.0, 20000.0});
  NoteTrack& loud = Add({F0(), 30, 1, 1, 440.0f, 20000.0f});
  NoteTrack& quiet = Add({F0(), 30, 2, 1, 1000.0f, 100.0f});
  ListFrameSlots(*context_, false);
  InitialiseTrackPoints(*context_);
  NoteLoudestMeasuredLevels(*context_);
  EXPECT_FLOAT_EQ(MeasureSeedLayer(*context_, {&quiet, 10, 0}).floor, 16.0f);
  MeasureSeedLayer(*context_, {&loud, 10, 0});
  const float loudest = PointLevel(loud.points[10], 0);
  ASSERT_GT(loudest * 0.01f, 16.0f);
  EXPECT_FLOAT_EQ(MeasureSeedLayer(*context_, {&quiet, 10, 1}).floor, loudest * 0.01f);
  EXPECT_FLOAT_EQ(MeasureSeedLayer(*context_, {&quiet, 11, 0}).floor, 16.0f);
}

// A measured layer within about an octave is subtracted, and dropped from
// the list, only by a seed whose frame window holds its frame.
TEST_F(TrackBuildingTest, OnlyASeedWhoseWindowHoldsAMeasuredLayerSubtractsIt) {
  NoteTrack& seeded = Add({F0(), 60, 1, 1, 440.0f, 1000.0f});
  NoteTrack& measured = Add({F0(), 60, 2, 1, 600.0f, 1000.0f});
  Seed();
  QueueEarlierPoints(*context_, {&measured, 0, 0}, 1);
  const TrackBuildingState& state = context_->trackBuilding;
  ASSERT_EQ(state.measuredCount, 1);
  ClearOctaveNeighbours(*context_, {&seeded, 50, 0});
  EXPECT_EQ(state.measuredCount, 1);
  ClearOctaveNeighbours(*context_, {&seeded, 0, 0});
  EXPECT_EQ(state.measuredCount, 0);
}

// Subtractions at neighbouring frames overlap and do not commute: a seed
// subtracts its neighbours in the order they were measured, not by frame.
TEST_F(TrackBuildingTest, NeighboursAreSubtractedInTheOrderTheyWereMeasured) {
  Fill(0, SteadySine{600.0, 8000.0});
  Add({F0(), 60, 1, 1, 440.0f, 1000.0f});
  NoteTrack& earlier = Add({F0(), 60, 2, 1, 600.0f, 7000.0f});
  NoteTrack& later = Add({F0(), 60, 3, 1, 650.0f, 3000.0f});
  Seed();
  const FrameSlotTable& table = *context_->frameSlots;
  const auto slotOf = [&](const NoteTrack& track, int32_t frame) {
    const NoteTrack* const* tracks = table.TracksAt(frame);
    return static_cast<int32_t>(std::find(tracks, tracks + table.counts[frame], &track) - tracks);
  };
  const int32_t frame = F0() + 10;
  std::vector<float*> signals;
  std::vector<int32_t> lengths;
  for (int32_t slot = 0; slot <= BandStageCount + 1; ++slot) {
    signals.push_back(context_->sources[0].slots[slot]);
    lengths.push_back(slot >= 1 && slot <= BandStageCount ? BandStages[slot - 1].stage.bufferLength
                                                          : ChannelBufferSamples);
  }
  const auto snapshot = [&] {
    std::vector<std::vector<float>> copy;
    for (size_t s = 0; s < signals.size(); ++s) copy.emplace_back(signals[s], signals[s] + lengths[s]);
    return copy;
  };
  const auto restore = [&](const std::vector<std::vector<float>>& copy) {
    for (size_t s = 0; s < signals.size(); ++s) std::copy(copy[s].begin(), copy[s].end(), signals[s]);
  };
  const auto subtract = [&](const NoteTrack& track, int32_t at) {
    SubtractPartialFromStages(context_->sources, track, at, 0, true, true, false, false);
  };
  const auto before = snapshot();
  subtract(later, frame + 1);
  subtract(earlier, frame);
  const auto measuredOrder = snapshot();
  restore(before);
  subtract(earlier, frame);
  subtract(later, frame + 1);
  ASSERT_NE(snapshot(), measuredOrder) << "the two orders must differ for the test to tell them apart";
  restore(before);

  QueueEarlierPoints(*context_, {&later, frame + 1 - F0(), 0}, slotOf(later, frame + 1));
  QueueEarlierPoints(*context_, {&earlier, frame - F0(), 0}, slotOf(earlier, frame));
  ClearOctaveNeighbours(*context_, {&context_->noteTracks[0], frame - F0(), 0});
  EXPECT_EQ(context_->trackBuilding.measuredCount, 0);
  EXPECT_TRUE(snapshot() == measuredOrder);
}

TEST_F(TrackBuildingTest, ALayerBelowLevelOneIsMeasuredWithoutCounting) {
  NoteTrack& track = Add({F0(), 3, 1, 1, 440.0f, 1000.0f});
  ListFrameSlots(*context_, false);
  InitialiseTrackPoints(*context_);
  MeasureSeedLayer(*context_, {&track, 1, 0});
  EXPECT_TRUE(IsLayerMeasured(track.points[1], 0));
  EXPECT_EQ(track.points[1].layerCount, 0);
}

TEST_F(TrackBuildingTest, OnlyALayerAboveAStrongLayerSearchesNearItsFrequency) {
  Fill(0, SteadySine{444.0, 8000.0});
  NoteTrack& track = Add({F0(), 30, 1, 1, 440.0f, 8000.0f});
  ListFrameSlots(*context_, false);
  InitialiseTrackPoints(*context_);
  NoteTrackPoint& point = track.points[10];
  MeasureSeedLayer(*context_, {&track, 10, 0});
  EXPECT_EQ(point.layers[0].frequency, 440.0f);
  EXPECT_GT(PointLevel(point, 0), 1.0f);

  MeasureSeedLayer(*context_, {&track, 10, 1});
  EXPECT_NEAR(point.layers[1].frequency, 444.0f, 0.5f);

  // Over a weak layer 0 the next layer stays at the expected frequency.
  point.layers[0].amplitude[0] = point.layers[0].amplitude[1] = 0.5f;
  point.layers[1].frequency = 440.0f;
  MeasureSeedLayer(*context_, {&track, 10, 1});
  EXPECT_EQ(point.layers[1].frequency, 440.0f);
}

TEST_F(TrackBuildingTest, ASteadyPartialStopsAtTwoLayersAVaryingOneGoesOn) {
  struct Case {
    float swing;  // Hz the fundamental moves between neighbouring points
    bool closed;
  };
  for (const Case& row : {Case{2.0f, true}, Case{20.0f, false}}) {
    SCOPED_TRACE(row.swing);
    context_->noteTrackCount = 0;
    FreeAllPointBuffers(*context_);
    NoteTrack& track = Add({F0(), 20, 1, 1, 300.0f, 1000.0f});
    for (int32_t j = 0; j < 20; ++j) track.points[j].fundamental += static_cast<float>(j % 2) * row.swing;
    Seed();
    NoteTrackPoint& point = track.points[10];
    point.layers[1].amplitude[0] = point.layers[1].amplitude[1] = 1000.0f;
    QueueNextLayer(*context_, 0, {&track, 10, 1}, 0, 16.0f);
    EXPECT_EQ((point.flags & kPointClosed) != 0, row.closed);
  }
}

// A built point's next layer is placed among the later entries by each
// entry's own layers, not by the layers of the point being queued.
TEST_F(TrackBuildingTest, ABuiltPointsNextLayerIsPlacedByTheOtherPointsOwnLayers) {
  const auto built = [&](int32_t setId, float fundamental, std::vector<float> levels) {
    NoteTrack& track = Add({F0(), 1, setId, 1, fundamental, levels[0], kPitchedMode, kPointBuilt});
    NoteTrackPoint& point = track.points[0];
    for (size_t layer = 1; layer < levels.size(); ++layer) {
      point.layers[layer].amplitude[0] = point.layers[layer].amplitude[1] = levels[layer];
    }
    point.layerCount = static_cast<uint8_t>(levels.size());
    return &track;
  };
  NoteTrack* three = built(1, 100.0f, {2000.0f, 500.0f, 300.0f});  // slot 0
  NoteTrack* two = built(2, 200.0f, {1000.0f, 10.0f});             // slot 1
  Seed();
  QueueNextLayer(*context_, 0, {three, 0, 0}, 0, 16.0f);
  QueueNextLayer(*context_, 0, {three, 0, 1}, 0, 16.0f);
  QueueNextLayer(*context_, 0, {two, 0, 0}, 1, 16.0f);
  const TrackBuildingState& state = context_->trackBuilding;
  ASSERT_EQ(state.seedCount, 2);
  // The three-layer point's layer 2 (level 300) stays before the two-layer
  // point's layer 1 (level 10).
  EXPECT_EQ(SeedAt(state, 0) >> 24, 2u);
  EXPECT_EQ(SeedAt(state, 1) >> 24, 1u);
}

// In a long list the queued entry is found wherever it lies, and its next
// layer goes before the first weaker entry after it; the others keep their
// order.
TEST_F(TrackBuildingTest, ANextLayerGoesBeforeTheFirstWeakerEntryOfALongList) {
  struct Case {
    int32_t queued;    // list position of the measured entry
    float nextLevel;   // the level of its next layer
    int32_t expected;  // where that layer ends up
  };
  const Case cases[] = {
      {0, 9500.0f, 0}, {0, 5500.0f, 4}, {0, 2500.0f, 7}, {0, 500.0f, 9}, {6, 3500.0f, 6}, {6, 100.0f, 9},
      {9, 50000.0f, 9}, {4, 5000.0f, 5},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(testing::Message() << row.queued << " " << row.nextLevel);
    context_->noteTrackCount = 0;
    FreeAllPointBuffers(*context_);
    std::vector<NoteTrack*> tracks;
    for (int32_t t = 0; t < 10; ++t) {
      const float level = 10000.0f - 1000.0f * static_cast<float>(t);
      NoteTrack& track = Add({F0(), 1, t + 1, 1, 100.0f + 10.0f * t, level, kPitchedMode, kPointBuilt});
      NoteTrackPoint& point = track.points[0];
      point.layers[1].amplitude[0] = point.layers[1].amplitude[1] = level / 2.0f;
      point.layerCount = 2;
      tracks.push_back(&track);
    }
    NoteTrackPoint& queued = tracks[static_cast<size_t>(row.queued)]->points[0];
    queued.layers[1].amplitude[0] = queued.layers[1].amplitude[1] = row.nextLevel;
    Seed();
    const TrackBuildingState& state = context_->trackBuilding;
    ASSERT_EQ(state.seedCount, 10);
    std::vector<uint32_t> expected = SeedList();
    const uint32_t entry = expected[static_cast<size_t>(row.queued)];
    expected.erase(expected.begin() + row.queued);
    expected.insert(expected.begin() + row.expected, entry | 1u << 24);
    const int32_t slot = static_cast<int32_t>(entry & 0xffffffu) % kFrameSlots;
    QueueNextLayer(*context_, 0, {tracks[static_cast<size_t>(row.queued)], 0, 0}, slot, 16.0f);
    EXPECT_EQ(SeedList(), expected);
  }
}

// Whatever the distance the later entries move, they keep their order, and
// the next layer goes after every entry as strong as it.
TEST_F(TrackBuildingTest, ANextLayerMovesPastAnyNumberOfEntriesAndItsEquals) {
  constexpr int32_t kTracks = 40;
  const auto levelOf = [](int32_t t) { return 10000.0f - 200.0f * static_cast<float>(t); };
  for (int32_t queued = 0; queued < kTracks; queued += 3) {
    for (int32_t passed = 0; queued + passed < kTracks; passed += 5) {
      for (const bool tie : {true, false}) {
        // The next layer's level: equal to that of entry `last`, which it
        // then passes, or just above it, when it stops before that entry.
        const int32_t last = queued + passed;
        const float nextLevel = tie ? levelOf(last) : levelOf(last) + 100.0f;
        SCOPED_TRACE(testing::Message() << queued << " " << passed << " " << tie);
        context_->noteTrackCount = 0;
        FreeAllPointBuffers(*context_);
        std::vector<NoteTrack*> tracks;
        for (int32_t t = 0; t < kTracks; ++t) {
          NoteTrack& track = Add({F0(), 1, t + 1, 1, 100.0f + 10.0f * t, levelOf(t), kPitchedMode, kPointBuilt});
          NoteTrackPoint& point = track.points[0];
          const float second = t == queued ? nextLevel : levelOf(t) / 2.0f;
          point.layers[1].amplitude[0] = point.layers[1].amplitude[1] = second;
          point.layerCount = 2;
          tracks.push_back(&track);
        }
        Seed();
        const TrackBuildingState& state = context_->trackBuilding;
        ASSERT_EQ(state.seedCount, kTracks);
        std::vector<uint32_t> expected = SeedList();
        const uint32_t entry = expected[static_cast<size_t>(queued)];
        expected.erase(expected.begin() + queued);
        const int32_t place = tie ? last : std::max(queued, last - 1);
        expected.insert(expected.begin() + place, entry | 1u << 24);
        const int32_t slot = static_cast<int32_t>(entry & 0xffffffu) % kFrameSlots;
        QueueNextLayer(*context_, 0, {tracks[static_cast<size_t>(queued)], 0, 0}, slot, 16.0f);
        EXPECT_EQ(SeedList(), expected);
      }
    }
  }
}

// A long run of next layers, each placed past entries of many blocks of
// the list, leaves the list as placing them one by one in a plain list
// does.
TEST_F(TrackBuildingTest, ManyPlacementsKeepTheOrderOfAPlainList) {
  constexpr int32_t kTracks = 150;
  constexpr int32_t kLayers = 4;
  // Levels from few values, so that many are equal.
  const auto levelOf = [](int32_t t, int32_t layer) {
    return static_cast<float>((t * 7919 + layer * 104729) % 40 * 100 + 100);
  };
  std::vector<NoteTrack*> tracks;
  for (int32_t t = 0; t < kTracks; ++t) {
    NoteTrack& track = Add({F0(), 1, t + 1, 1, 100.0f + t, levelOf(t, 0), kPitchedMode, kPointBuilt});
    NoteTrackPoint& point = track.points[0];
    for (int32_t layer = 1; layer < kLayers; ++layer) {
      point.layers[layer].amplitude[0] = point.layers[layer].amplitude[1] = levelOf(t, layer);
    }
    point.layerCount = kLayers;
    tracks.push_back(&track);
  }
  Seed();
  std::vector<uint32_t> list = SeedList();
  ASSERT_EQ(static_cast<int32_t>(list.size()), kTracks);
  // The plain list: entries with the level of their layer.
  const auto trackOf = [&](uint32_t entry) {
    const int32_t slot = static_cast<int32_t>(entry & 0xffffffu) % kFrameSlots;
    return context_->frameSlots->TracksAt(F0())[slot];
  };
  const auto levelAt = [&](uint32_t entry) {
    return PointLevel(trackOf(entry)->points[0], static_cast<int32_t>(entry >> 24));
  };
  std::vector<float> levels;
  for (const uint32_t entry : list) levels.push_back(levelAt(entry));
  // Every track four times: its layers 0 to 2 move on, layer 3 closes.
  for (int32_t step = 0; step < kTracks * kLayers; ++step) {
    NoteTrack* queued = tracks[static_cast<size_t>(step * 37 % kTracks)];
    const auto found = std::find_if(list.begin(), list.end(), [&](uint32_t e) { return trackOf(e) == queued; }) -
                       list.begin();
    const uint32_t entry = list[static_cast<size_t>(found)];
    const auto layer = static_cast<int32_t>(entry >> 24);
    SCOPED_TRACE(testing::Message() << "step " << step << " layer " << layer);
    const int32_t slot = static_cast<int32_t>(entry & 0xffffffu) % kFrameSlots;
    QueueNextLayer(*context_, 0, {queued, 0, layer}, slot, 16.0f);
    if (layer + 1 < kLayers) {
      const uint32_t next = entry + (1u << 24);
      const float level = levelAt(next);
      auto place = found + 1;
      while (place < std::ssize(list) && !(levels[static_cast<size_t>(place)] < level)) ++place;
      list.erase(list.begin() + found);
      levels.erase(levels.begin() + found);
      list.insert(list.begin() + place - 1, next);
      levels.insert(levels.begin() + place - 1, level);
    }
    ASSERT_EQ(SeedList(), list);
  }
}

// A point refused while the loop looks for a seed loses its level; its
// entry, still to come in the list, is then passed by that weaker level.
TEST_F(TrackBuildingTest, AnEntryRefusedOnTheWayIsPlacedAgainstByItsNewLevel) {
  NoteTrack& track = Add({F0(), 2, 1, 1, 440.0f, 2000.0f});
  track.points[1].layers[0].amplitude[0] = track.points[1].layers[0].amplitude[1] = 4000.0f;  // +6 dB: no level peak
  Seed();
  // The louder point 1 comes first; its seed walk goes back to point 0,
  // whose partial lies above the measured band.
  track.points[0].layers[0].frequency = 17000.0f;
  int32_t position = 0;
  TrackSeed seed;
  ASSERT_TRUE(NextSeed(*context_, position, seed));
  ASSERT_EQ(seed.point, 1);
  EXPECT_EQ(track.points[0].layers[0].amplitude[0], 0.0f);
  MarkLayerMeasured(track.points[1], 0);
  QueueNextLayer(*context_, position, seed, 0, 16.0f);
  // Layer 1 of point 1 (seed strength 4000 x -10 dB) goes before point 0's
  // entry, now at the floor 0.5, not after its former 2000.
  const TrackBuildingState& state = context_->trackBuilding;
  ASSERT_EQ(state.seedCount, 2);
  EXPECT_EQ(SeedAt(state, 0), (static_cast<uint32_t>((F0() + 1) * kFrameSlots) | 1u << 24));
}

TEST_F(TrackBuildingTest, TracksAreCutAtTheClipMarginAndHandedOnBuilt) {
  const int32_t first = F0() - 10;
  NoteTrack& track = Add({first, F1() + ClipMargin + 5 - first, 1, 1, 220.0f, 1000.0f});
  for (int32_t j = 0; j < track.pointCount; ++j) track.points[j].pan = 1000;
  ClipTracksToBlock(*context_);
  ASSERT_EQ(track.pointCount, F1() + ClipMargin - first);
  for (int32_t j = 0; j < track.pointCount; ++j) {
    SCOPED_TRACE(j);
    const bool own = first + j >= F0();
    EXPECT_EQ((track.points[j].flags & kPointBuilt) != 0, own);
    EXPECT_EQ(track.points[j].pan, own ? 0 : 1000);
  }
}

TEST_F(TrackBuildingTest, AttackSpikesOfLowTracksAreCapped) {
  struct Case {
    float frequency;
    int32_t spike;
    float capped;  // the spike's amplitude afterwards
    int32_t firstCapped;
  };
  const Case cases[] = {
      {200.0f, 0, 1000.0f, 0},    // nothing lower before it: capped from point 0
      {200.0f, 20, 1000.0f, 19},  // capped from where it rose
      {600.0f, 0, 6000.0f, -1},   // above 500 Hz: left alone
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(testing::Message() << row.frequency << " " << row.spike);
    // Energy at the spike's frame in the short window's reach, as an attack
    // leaves it.
    Analyse([](int32_t) { return 0.0; });
    Entry(0, F0() + row.spike, CoarseEntry(row.frequency)).magnitude = 1e6f;
    MakeCachesUncomputed();
    context_->noteTrackCount = 0;
    FreeAllPointBuffers(*context_);
    NoteTrack& track = Add({F0(), 40, 1, 1, row.frequency, 1000.0f});
    NoteTrackPoint& spike = track.points[row.spike];
    spike.layers[0].amplitude[0] = spike.layers[0].amplitude[1] = 6000.0f;
    if (row.spike > 0) {
      track.points[row.spike - 1].layers[0].amplitude[0] = 1200.0f;
      track.points[row.spike - 1].layers[0].amplitude[1] = 1200.0f;
    }
    CapLayerSpikes(*context_);
    EXPECT_EQ(spike.layers[0].amplitude[0], row.capped);
    EXPECT_EQ(spike.layers[0].amplitude[1], row.capped);
    if (row.firstCapped > 0) {
      EXPECT_EQ(track.points[row.firstCapped].layers[0].amplitude[0], 1000.0f);
      EXPECT_EQ(track.points[row.firstCapped - 1].layers[0].amplitude[0], 1000.0f);
    }
    EXPECT_EQ(track.points[39].layers[0].amplitude[0], 1000.0f);
  }
}

// More tracks than a frame lists: the growth loop ends and the points it
// cannot find among their frame's slots are closed.
TEST_F(TrackBuildingTest, AFrameWithMoreTracksThanSlotsEndsTheGrowth) {
  Fill(0, SteadySine{200.0, 8000.0});
  const int32_t crowded = F0() + 3;
  for (int32_t i = 0; i < kFrameSlots; ++i) Add({crowded, 1, 1000 + i, 1, 1000.0f + static_cast<float>(i), 500.0f});
  std::vector<NoteTrack*> longer;
  for (int32_t i = 0; i < 48; ++i) longer.push_back(&Add({F0(), 7, i + 1, 1, 200.0f + 10.0f * i, 2000.0f}));
  Seed();
  const int64_t seeds = context_->trackBuilding.seedCount;
  const int64_t steps = GrowTracks(*context_);
  EXPECT_LE(steps, seeds * EngineLayerCounts[0]);
  for (const NoteTrack* track : longer) {
    const NoteTrackPoint& unlisted = track->points[crowded - F0()];
    EXPECT_NE(unlisted.flags & kPointClosed, 0);
    for (int32_t j = 0; j < track->pointCount; ++j) EXPECT_TRUE(IsLayerMeasured(track->points[j], 0)) << j;
  }
}

}  // namespace
}  // namespace enginetest
