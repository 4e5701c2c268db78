// The harmonic frame output on hand-built note tracks: how entries are
// grouped into sets, what a written frame holds, where the frames land in
// the frame table, and when note building is called and with what.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "audio/reading_state.h"
#include "document/harmonic_record.h"
#include "document/track_store.h"
#include "document/track_timing.h"
#include "engine/band_table.h"
#include "engine/engine_params.h"
#include "engine/frame_output.h"
#include "engine/notes_hooks.h"
#include "block_context_fixture.h"
#include "platform/engine_locks.h"

namespace {

using enginetest::kBlockFrames;
using enginetest::TrackSpec;

// One call of note building and what the frame table held then.
struct BuildCall {
  bool allowJoin;
  // The two counters are copied out of the track record during the call, so changes made to the
  // record afterwards don't show here.
  int32_t base;
  int32_t offset;
};

// Runs the two output steps on one block context and records what they call. The hooks capture
// nothing, so they find the running test through the static pointer behind Recorder(), which SetUp
// sets and TearDown clears.
class FrameOutputTest : public enginetest::BlockContextTest {
 public:
  void SetUp() override {
    BlockContextTest::SetUp();
    MakeContext();
    TrackAt(BoundTrack)->frameCount = 0;  // a reused track record keeps its last count
    // A failed allocation is fatal here, so the test body doesn't run without a table. The pointer
    // for the hooks is set before the hooks that use it are installed.
    ASSERT_TRUE(AllocateHarmonicFrames());
    Recorder() = this;
    // Reads the track record at the moment of the call and reports success. A test can so tell the
    // counters note building saw from those left after the step.
    engine::notesHooks().WVBuildNotesFromPartials = [](bool allowJoin, bool) {
      const TrackRecord* track = TrackAt(BoundTrack);
      Recorder()->builds.push_back({allowJoin, track->frameTableBase, track->frameTableOffset});
      return true;
    };
    engine::notesHooks().FreePartialFrames = [] { ++Recorder()->frees; };
  }

  void TearDown() override {
    Recorder() = nullptr;
    BlockContextTest::TearDown();
  }

  // Public, like the two using declarations below, because the cases are lambdas outside the class
  // and reach the fixture through a plain reference.
  AnalysisContext& Context() { return *context_; }
  using BlockContextTest::AddTrack;
  using BlockContextTest::SetJob;

  // The block's output step over buffer frames first .. end - 1.
  void Output(int32_t first, int32_t end) {
    // Collecting turns track points into entries per output row, and grouping then gathers those
    // entries into sets, so the order matters. The lock is taken for grouping alone and is held
    // until the method returns.
    CollectFrameHarmonics(*context_, first, end);
    MutexHold hold(&NoteBuildLock);
    GroupFrameNotes(*context_, first, end);
  }

  static const TrackRecord& Track() { return *TrackAt(BoundTrack); }

  // Frame i of the block's output as the table holds it (a block's output
  // starts at the table's first slot).
  static const HarmonicFrame& Frame(int32_t i) { return HarmonicFrames[i]; }

  std::vector<BuildCall> builds;
  int32_t frees = 0;

 private:
  static FrameOutputTest*& Recorder() {
    static FrameOutputTest* recorder = nullptr;
    return recorder;
  }
};

// Sets of one track per harmonic listed, at buffer frames first .. first +
// points - 1.
void AddSet(FrameOutputTest& test, int32_t setId, const std::vector<uint8_t>& harmonics, int32_t first = kBlockFrames,
            int32_t points = 4, uint8_t mode = kPitchedMode) {
  // One track per list element in list order, duplicates included, so the order also fixes the
  // index in noteTracks. The level is 100 times the harmonic number, 200 for harmonic 2, which
  // lets the checks tell the harmonics apart.
  for (const uint8_t harmonic : harmonics) {
    test.AddTrack({.firstFrame = first, .points = points, .setId = setId, .harmonic = harmonic,
                   .level = 100.0f * harmonic, .mode = mode});
  }
}

// run prepares the tracks and drives the output, check looks at the result. The name becomes part
// of the test's name, so it must be unique and made of letters, digits and underscores.
struct OutputCase {
  std::string name;
  std::function<void(FrameOutputTest&)> run;
  std::function<void(FrameOutputTest&)> check;
};

class FrameOutputCaseTest : public FrameOutputTest, public ::testing::WithParamInterface<OutputCase> {};

TEST_P(FrameOutputCaseTest, Output) {
  // An ASSERT inside run leaves just that function, so check still runs after it.
  GetParam().run(*this);
  GetParam().check(*this);
}

// Block 1 of section 0 writes buffer frames 32 .. 95.
void OutputBlockOne(FrameOutputTest& test) {
  test.SetJob(test.Context(), 1, 0, 0, false);
  // With 64 frames per block this is 32 up to but not including 96, a block's length shifted back
  // by half a block, so buffer frame f lands in row f - 32.
  test.Output(kBlockFrames / 2, kBlockFrames + kBlockFrames / 2);
}

// The output row of buffer frame 64 in block 1's output.
constexpr int32_t kRow = kBlockFrames / 2;

INSTANTIATE_TEST_SUITE_P(
    FrameOutput, FrameOutputCaseTest,
    ::testing::Values(
        OutputCase{"TheFirst24SetsOfAFrameAreKept",
                   [](FrameOutputTest& t) {
                     // One set more than a frame has slots for. The sets are added in ascending
                     // order, so set 25 is the one that finds no slot and slot s holds set s + 1.
                     for (int32_t set = 1; set <= 25; ++set) AddSet(t, set, {1, 2});
                     OutputBlockOne(t);
                   },
                   [](FrameOutputTest& t) {
                     const HarmonicFrame& frame = t.Frame(kRow);
                     ASSERT_EQ(frame.usedSlots, 24);
                     for (int32_t s = 0; s < 24; ++s) {
                       EXPECT_EQ(frame.slots[s].setId, s + 1);
                       EXPECT_EQ(frame.slots[s].harmonics[1].values[0].level, 200.0f);
                     }
                   }},
        OutputCase{"AFullFrameDropsFurtherPoints",
                   [](FrameOutputTest& t) {
                     AddSet(t, 1, {1});
                     AddSet(t, 2, {1});
                     // The count is raised before the output and collecting appends to it: the
                     // entry of set 1 takes the last place and the entry of set 2 is dropped.
                     t.Context().frameEntryCounts[kRow] = kMaxFrameEntries - 1;  // room for one more
                     FrameHarmonicEntry* entries = FrameEntriesAt(t.Context(), kRow);
                     // The filler entries are marked as grouped so that grouping passes over them;
                     // otherwise they could form sets of their own and upset the slot count.
                     for (int32_t e = 0; e < kMaxFrameEntries - 1; ++e) entries[e].groupingFlags = kEntryGrouped;
                     OutputBlockOne(t);
                   },
                   [](FrameOutputTest& t) {
                     EXPECT_EQ(t.Context().frameEntryCounts[kRow], kMaxFrameEntries);
                     ASSERT_EQ(t.Frame(kRow).usedSlots, 1);
                     EXPECT_EQ(t.Frame(kRow).slots[0].setId, 1);
                     EXPECT_EQ(t.Frame(kRow + 1).usedSlots, 2);
                   }},
        OutputCase{"AMissingHarmonicHoldsOneZeroValue",
                   [](FrameOutputTest& t) {
                     // Harmonic 5 is left out in the middle, so index 4 must come out empty while
                     // index 5 still holds harmonic 6.
                     AddSet(t, 1, {1, 2, 3, 4, 6});
                     OutputBlockOne(t);
                   },
                   [](FrameOutputTest& t) {
                     const HarmonicSlot& slot = t.Frame(kRow).slots[0];
                     EXPECT_EQ(slot.storedHarmonics, 48);
                     EXPECT_EQ(slot.flags, 0);
                     EXPECT_EQ(slot.frequency, 220.0f);
                     for (int32_t h = 0; h < kOutputHarmonics; ++h) {
                       const HarmonicEntry& harmonic = slot.harmonics[h];
                       EXPECT_EQ(harmonic.harmonicNumber, h + 1);
                       EXPECT_EQ(harmonic.valueCount, 1) << "harmonic " << h + 1;
                       const bool present = h < 4 || h == 5;
                       EXPECT_EQ(harmonic.values[0].level, present ? 100.0f * (h + 1) : 0.0f);
                       EXPECT_EQ(harmonic.values[0].frequency, present ? 220.0f * (h + 1) : 0.0f);
                       for (int32_t v = 1; v < kMaxHarmonicValues; ++v) EXPECT_EQ(harmonic.values[v].level, 0.0f);
                     }
                     uint32_t phases = 0;
                     PackPhasePair(phases, 0.25, 0.25);
                     EXPECT_EQ(slot.harmonics[5].values[0].phasePair, phases);
                     EXPECT_EQ(slot.harmonics[4].values[0].phasePair, 0u);
                   }},
        OutputCase{"ABandSetKeepsItsBandAndNoHarmonicNumbers",
                   [](FrameOutputTest& t) {
                     AddSet(t, 3, {1, 2, 5}, kBlockFrames, 4, kFirstBandId + 1);
                     OutputBlockOne(t);
                   },
                   [](FrameOutputTest& t) {
                     const HarmonicSlot& slot = t.Frame(kRow).slots[0];
                     EXPECT_EQ(slot.flags, kSlotBandSet);
                     EXPECT_EQ(slot.mode, kFirstBandId + 1);
                     EXPECT_EQ(slot.frequency, FindBand(kFirstBandId + 1)->startFrequency);
                     for (const HarmonicEntry& harmonic : slot.harmonics) EXPECT_EQ(harmonic.harmonicNumber, 0);
                     // The entry still sits at its harmonic's index: harmonic 5 is at index 4 with
                     // level 500, even though the number stored there is 0.
                     EXPECT_EQ(slot.harmonics[4].values[0].level, 500.0f);
                   }},
        OutputCase{"TheFirstBlockOfALaterSectionWritesNothing",
                   [](FrameOutputTest& t) {
                     AddSet(t, 1, {1});
                     t.SetJob(t.Context(), 5, 5, 2, false);
                     // first equals end here, so the range is empty, and neither the counters nor
                     // note building may be touched.
                     t.Output(kBlockFrames + kBlockFrames / 2, kBlockFrames + kBlockFrames / 2);
                   },
                   [](FrameOutputTest& t) {
                     EXPECT_TRUE(t.builds.empty());
                     EXPECT_EQ(t.Track().frameTableBase, 0);
                     EXPECT_EQ(t.Track().frameCount, 0);
                   }},
        OutputCase{"TheFilesFirstBlockBuildsWithoutJoining",
                   [](FrameOutputTest& t) {
                     AddSet(t, 1, {1});
                     t.SetJob(t.Context(), 0, 0, 0, false);
                     // The file's first block starts at buffer frame 64 rather than 32, so it
                     // writes 32 rows and row 0 is buffer frame 64.
                     t.Output(kBlockFrames, kBlockFrames + kBlockFrames / 2);
                   },
                   [](FrameOutputTest& t) {
                     ASSERT_EQ(t.builds.size(), 1u);
                     EXPECT_FALSE(t.builds[0].allowJoin);
                     EXPECT_EQ(t.builds[0].base, 0);
                     EXPECT_EQ(t.builds[0].offset, kBlockFrames / 2);
                     EXPECT_EQ(t.Frame(0).usedSlots, 1);
                     EXPECT_EQ(t.Track().frameCount, kBlockFrames / 2);
                   }},
        OutputCase{"ALaterBlockJoinsAndCountsFromTheReadsFirstFrame",
                   [](FrameOutputTest& t) {
                     ReadStartPosition = 10 * 512;
                     AddSet(t, 1, {1});
                     t.SetJob(t.Context(), 3, 0, 0, false);
                     t.Output(kBlockFrames / 2, kBlockFrames + kBlockFrames / 2);
                   },
                   [](FrameOutputTest& t) {
                     ASSERT_EQ(t.builds.size(), 1u);
                     EXPECT_TRUE(t.builds[0].allowJoin);
                     // 3 * 64 + 10 - 32 = 170: three blocks, plus the 10 frames of 512 samples
                     // before the read's start, less the half block by which the range starts
                     // early. The offset is then 170 + 64 = 234.
                     EXPECT_EQ(t.builds[0].base, 3 * kBlockFrames + 10 - kBlockFrames / 2);
                     EXPECT_EQ(t.builds[0].offset, t.builds[0].base + kBlockFrames);
                     EXPECT_EQ(t.Track().frameCount, t.builds[0].offset);
                   }},
        OutputCase{"TheLastBlockOfASequentialReadFreesTheTable",
                   [](FrameOutputTest& t) {
                     AddSet(t, 1, {1});
                     // A count already present shows that here the new frames are added to it:
                     // buffer frames 32 to 127 are 96, which makes 1096.
                     TrackAt(BoundTrack)->frameCount = 1000;
                     t.SetJob(t.Context(), 4, 0, -1, true);
                     t.Output(kBlockFrames / 2, 2 * kBlockFrames);
                   },
                   [](FrameOutputTest& t) {
                     ASSERT_EQ(t.builds.size(), 1u);
                     EXPECT_TRUE(t.builds[0].allowJoin);
                     EXPECT_EQ(t.Track().frameCount, 1000 + 3 * kBlockFrames / 2);
                     EXPECT_EQ(t.frees, 1);
                   }},
        OutputCase{"AFrameBeyondTheTableIsNotWrittenWhileTheCountersAdvance",
                   [](FrameOutputTest& t) {
                     AnalysisTiming.blockFactor = AnalysisTiming.stepFactor = 5;  // room for 10 frames
                     // The table from SetUp was sized by the old timing, so it has to be allocated
                     // again before the smaller capacity holds.
                     ASSERT_TRUE(AllocateHarmonicFrames());
                     // The track covers buffer frames 32 to 95, the whole output range, so each of
                     // the ten rows that fit has a set to show.
                     AddSet(t, 1, {1}, kBlockFrames / 2, kBlockFrames);
                     OutputBlockOne(t);
                   },
                   [](FrameOutputTest& t) {
                     EXPECT_EQ(HarmonicFrameCapacity, 10);
                     for (int32_t i = 0; i < 10; ++i) EXPECT_EQ(t.Frame(i).usedSlots, 1) << i;
                     EXPECT_EQ(t.Track().frameTableOffset - t.Track().frameTableBase, kBlockFrames);
                     EXPECT_EQ(t.Track().frameCount, t.Track().frameTableOffset);
                   }},
        OutputCase{"ATrackWithTooFewCleanPointsIsNotOutput",
                   [](FrameOutputTest& t) {
                     const int32_t needed = WVSmoothingFrames(kPitchedMode, 220.0f);
                     // needed + 2 points less the three gaps leaves needed - 1 clean ones, one
                     // short of the requirement.
                     NoteTrack& track = t.AddTrack({.firstFrame = kBlockFrames, .points = needed + 2});
                     for (int32_t j = 0; j < 3; ++j) track.points[j].flags |= kPointGap;
                     OutputBlockOne(t);
                   },
                   [](FrameOutputTest& t) {
                     EXPECT_EQ(t.Frame(kRow).usedSlots, 0);
                     EXPECT_EQ(t.Context().noteTracks[0].flags & kTrackDone, 0);
                     EXPECT_NE(t.Context().noteTracks[0].points, nullptr);
                   }},
        OutputCase{"HarmonicNumbersOutsideTheSetAreDropped",
                   [](FrameOutputTest& t) {
                     AddSet(t, 1, {49, 0, 2, 48, 2});
                     // Track 4 is the second one with harmonic 2, and its point 0 lies at buffer
                     // frame 64, the row under test. Its level of 7 instead of 200 shows which of
                     // the two entries was kept.
                     t.Context().noteTracks[4].points[0].layers[0].amplitude[0] = 7.0f;
                     OutputBlockOne(t);
                   },
                   [](FrameOutputTest& t) {
                     const HarmonicFrame& frame = t.Frame(kRow);
                     ASSERT_EQ(frame.usedSlots, 1);
                     const HarmonicSlot& slot = frame.slots[0];
                     EXPECT_EQ(slot.harmonics[1].values[0].level, 7.0f) << "the later entry replaces the earlier";
                     EXPECT_EQ(slot.harmonics[47].values[0].level, 4800.0f);
                     EXPECT_EQ(slot.harmonics[0].values[0].level, 0.0f);
                     EXPECT_EQ(slot.setId, 1);
                     EXPECT_EQ(slot.frequency, 220.0f);
                   }},
        OutputCase{"SiblingModeKeepsTwoValuesPerHarmonic",
                   [](FrameOutputTest& t) {
                     EngineLayerCounts[0] = EngineLayerCounts[1] = 1;
                     NoteTrack& track = t.AddTrack({.firstFrame = kBlockFrames, .points = 4});
                     for (int32_t j = 0; j < 4; ++j) {
                       // Three layers are given but two values are kept, so the 25 of the last
                       // layer must not appear in the slot.
                       track.points[j].layerCount = 3;
                       track.points[j].layers[1].amplitude[0] = 50.0f;
                       track.points[j].layers[2].amplitude[0] = 25.0f;
                     }
                     OutputBlockOne(t);
                   },
                   [](FrameOutputTest& t) {
                     const HarmonicSlot& slot = t.Frame(kRow).slots[0];
                     EXPECT_EQ(slot.harmonics[0].valueCount, 2);
                     EXPECT_EQ(slot.harmonics[0].values[1].level, 50.0f);
                     EXPECT_EQ(slot.harmonics[0].values[2].level, 0.0f);
                     EXPECT_EQ(slot.harmonics[1].valueCount, 1);
                   }}),
    [](const ::testing::TestParamInfo<OutputCase>& info) { return info.param.name; });

TEST_F(FrameOutputTest, CollectedTracksAreDoneAndGiveBackTheirBuffers) {
  NoteTrack& track = AddTrack({.firstFrame = kBlockFrames, .points = 40});
  NoteTrackPoint* buffer = track.points;
  SetJob(Context(), 1, 0, 0, false);
  CollectFrameHarmonics(Context(), kBlockFrames / 2, kBlockFrames + kBlockFrames / 2);
  EXPECT_NE(track.flags & kTrackDone, 0);
  EXPECT_EQ(track.points, nullptr);
  // Asking for a buffer of the same 40 points returns the same address, which shows that the
  // track's buffer went back for reuse.
  EXPECT_EQ(TakePointBuffer(Context(), 40), buffer);
  // Only the points inside the range give entries: frames 64 .. 95.
  EXPECT_EQ(Context().frameEntryCounts[kRow - 1], 0);
  // Row kRow is buffer frame 64, the track's first point, and the last row, 63, is frame 95. The
  // track runs on to frame 103, outside the range.
  EXPECT_EQ(Context().frameEntryCounts[kRow], 1);
  EXPECT_EQ(Context().frameEntryCounts[kBlockFrames - 1], 1);
}

}  // namespace
