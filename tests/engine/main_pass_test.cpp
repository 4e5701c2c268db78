#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "engine/main_pass.h"
#include "engine/note_tracks.h"
#include "main_pass_fixture.h"

namespace enginetest {
namespace {

float Semitones(float f, float s) { return f * std::pow(2.0f, s / 12.0f); }

struct WindowCase {
  const char* name;
  float frequency;
  float semitones;
  float floor;
  float below;
  float above;
};

TEST(FrequencyWindowTest, TakesTheNearestGridIntervalAndTheFloor) {
  const auto below = [](double s) { return static_cast<float>(1.0 - std::pow(2.0, -s / 12.0)); };
  const auto above = [](double s) { return static_cast<float>(std::pow(2.0, s / 12.0) - 1.0); };
  const WindowCase cases[] = {
      {"on a grid point", 440.0f, 1.0f, 0.0f, 440.0f * below(1.0), 440.0f * above(1.0)},
      {"below the first point", 440.0f, 0.001f, 0.0f, 440.0f * below(1.0 / 128), 440.0f * above(1.0 / 128)},
      {"nearer the upper point", 440.0f, 1.4f, 0.0f, 440.0f * below(1.5), 440.0f * above(1.5)},
      {"a tie keeps the smaller", 440.0f, 2.5f, 0.0f, 440.0f * below(2.0), 440.0f * above(2.0)},
      {"past the last point", 440.0f, 20.0f, 0.0f, 440.0f * below(12.0), 440.0f * above(12.0)},
      {"the floor wins when wider", 100.0f, 0.5f, 4.0f, 4.0f, 4.0f},
  };
  for (const WindowCase& c : cases) {
    SCOPED_TRACE(c.name);
    const FrequencyBounds window = FrequencyWindow(c.frequency, c.semitones, c.floor);
    EXPECT_FLOAT_EQ(window.below, c.below);
    EXPECT_FLOAT_EQ(window.above, c.above);
  }
}

struct ToleranceCase {
  const char* name;
  float a;
  float b;
  float semitones;
  float floor;
  bool within;
};

TEST(FrequencyWindowTest, WithinToleranceUsesSixHertzForANegativeFloor) {
  const ToleranceCase cases[] = {
      {"half a semitone above", 440.0f, Semitones(440.0f, 0.49f), 0.5f, 0.0f, true},
      {"past half a semitone", 440.0f, Semitones(440.0f, 0.51f), 0.5f, 0.0f, false},
      {"below, inside", 440.0f, Semitones(440.0f, -0.49f), 0.5f, 0.0f, true},
      {"below, outside", 440.0f, Semitones(440.0f, -0.51f), 0.5f, 0.0f, false},
      {"a negative floor is 6 Hz", 100.0f, 105.9f, 0.5f, -1.0f, true},
      {"6 Hz is the edge", 100.0f, 106.1f, 0.5f, -1.0f, false},
      {"a zero floor stays zero", 100.0f, 103.0f, 0.5f, 0.0f, false},
  };
  for (const ToleranceCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(WithinTolerance(c.a, c.b, c.semitones, c.floor), c.within);
  }
}

TEST_F(MainPassTest, ASteadySetBecomesOneSetOfTracksUpTo16kHz) {
  struct Case {
    float fundamental;
    int32_t tracks;
  };
  for (const Case c : {Case{440.0f, 36}, Case{1000.0f, 16}, Case{5000.0f, 3}}) {
    SCOPED_TRACE(c.fundamental);
    ClearSets();
    SetOver(F0(), PassEnd(), PitchedSet(c.fundamental, 1000.0f));
    RunBlock(0);
    ASSERT_EQ(OpenSetIds().size(), 1u);
    const std::vector<const NoteTrack*> tracks = OpenTracks();
    ASSERT_EQ(static_cast<int32_t>(tracks.size()), c.tracks);
    for (const NoteTrack* track : tracks) {
      EXPECT_EQ(track->firstFrame, F0());
      EXPECT_EQ(track->pointCount, PassEnd() - F0());
      EXPECT_FLOAT_EQ(track->points[0].fundamental, c.fundamental);
    }
    const NoteTrack* second = TrackOf(*OpenSetIds().begin(), 2);
    ASSERT_NE(second, nullptr);
    EXPECT_FLOAT_EQ(second->points[10].layers[0].frequency, 2.0f * c.fundamental);
    EXPECT_FLOAT_EQ(PointLevel(second->points[10], 0), 1000.0f);
    EXPECT_EQ(second->points[10].flags & kPointNotClean, 0);
  }
}

TEST_F(MainPassTest, ATrackMovesToALongPointBufferOnlyWhenItOutgrowsItsShortOne) {
  SetOver(F0(), PassEnd(), PitchedSet(1000.0f, 1000.0f));
  SetOver(F1() - 10, PassEnd(), PitchedSet(300.0f, 800.0f));
  RunBlock(0);
  ASSERT_EQ(OpenSetIds().size(), 2u);
  for (const NoteTrack* track : OpenTracks()) {
    const float fundamental = track->points[0].fundamental;
    SCOPED_TRACE(fundamental);
    const bool grown = track->pointCount > kShortBufferPoints;
    EXPECT_EQ(grown, fundamental == 1000.0f);
    EXPECT_EQ(IsLongPointBuffer(*context_, track->points), grown);
    EXPECT_EQ(IsShortPointBuffer(*context_, track->points), !grown);
    // The points written before the move are all still there (the sets'
    // harmonics past the tenth are silent).
    const float level = track->harmonicNumber > 10 ? 0.0f : fundamental == 1000.0f ? 1000.0f : 800.0f;
    for (int32_t j = 0; j < track->pointCount; ++j) {
      ASSERT_EQ(track->points[j].fundamental, fundamental) << j;
      ASSERT_EQ(PointLevel(track->points[j], 0), level) << j;
    }
  }
}

TEST_F(MainPassTest, ASetWhoseStrongestHarmonicHasNoFrequencyCreatesNothing) {
  FrameHarmonicSet set = PitchedSet(440.0f, 1000.0f);
  for (SetHarmonic& harmonic : set.harmonics) harmonic.frequency = 0.0f;
  SetOver(F0(), PassEnd(), set);
  RunBlock(0);
  EXPECT_TRUE(OpenTracks().empty());
  EXPECT_EQ(context_->noteTrackCount, 0);
}

TEST_F(MainPassTest, AOneFrameDropoutIsBridgedByAnInterpolatedGapPoint) {
  const int32_t dropout = F0() + 10;
  SetOver(F0(), dropout, PitchedSet(440.0f, 1000.0f));
  SetOver(dropout + 1, PassEnd(), PitchedSet(442.0f, 1000.0f));
  RunBlock(0);
  ASSERT_EQ(OpenSetIds().size(), 1u);
  const NoteTrack* first = TrackOf(*OpenSetIds().begin(), 1);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->pointCount, PassEnd() - F0());
  const NoteTrackPoint& gap = first->points[dropout - F0()];
  EXPECT_EQ(gap.flags & kPointGap, kPointGap);
  EXPECT_FLOAT_EQ(gap.matchScore, kGapPointScore);
  EXPECT_FLOAT_EQ(gap.fundamental, 441.0f);
  EXPECT_FLOAT_EQ(gap.layers[0].frequency, 441.0f);
  EXPECT_EQ(first->points[dropout - F0() + 1].flags & kPointGap, 0);
}

struct JumpCase {
  const char* name;
  uint16_t option;
  float fundamental;
  float semitones;
  bool continues;
};

TEST_F(MainPassTest, AJumpContinuesTheSetOnlyWithinTheOptionsTolerance) {
  const JumpCase cases[] = {
      {"one semitone, option 12", 12, 440.0f, 1.0f, false},
      {"one semitone, option 1", 1, 440.0f, 1.0f, true},
      {"0.6 semitone, option 12", 12, 440.0f, 0.6f, true},
      {"0.7 semitone at 400 Hz, option 12", 12, 400.0f, 0.7f, false},
      {"0.7 semitone at 600 Hz, option 12", 12, 600.0f, 0.7f, true},
      {"1.4 semitones, option 8", 8, 440.0f, 1.4f, true},
      {"1.6 semitones, option 8", 8, 440.0f, 1.6f, false},
      {"2.9 semitones, option 1", 1, 440.0f, 2.9f, true},
      {"3.1 semitones, option 1", 1, 440.0f, 3.1f, false},
  };
  for (const JumpCase& c : cases) {
    SCOPED_TRACE(c.name);
    ClearSets();
    MaxNotesRipOption = c.option;
    SetOver(F0(), F0() + 20, PitchedSet(c.fundamental, 1000.0f));
    SetOver(F0() + 20, F0() + 40, PitchedSet(Semitones(c.fundamental, c.semitones), 1000.0f));
    RunBlock(0);
    EXPECT_EQ(OpenSetIds().size(), c.continues ? 1u : 2u);
  }
}

struct GlideCase {
  const char* name;
  float fallPerFrame;
  float lastFall;
  bool continues;
};

TEST_F(MainPassTest, AFallingFundamentalWidensTheLowerSideOfTheWindow) {
  // Under option 12 the window below 300 Hz is 11.3 Hz; a fall of d Hz per
  // frame adds 5 d, up to 2.5 times the window (28.3 Hz).
  MaxNotesRipOption = 12;
  const GlideCase cases[] = {
      {"steady: no widening", 0.0f, 15.0f, false},
      {"falling 1 Hz: 16.3 Hz", 1.0f, 15.0f, true},
      {"falling 5 Hz: capped at 28.3 Hz, inside", 5.0f, 27.0f, true},
      {"falling 5 Hz: capped at 28.3 Hz, outside", 5.0f, 30.0f, false},
  };
  for (const GlideCase& c : cases) {
    SCOPED_TRACE(c.name);
    ClearSets();
    // The glide reaches 300 Hz at its last frame.
    for (int32_t j = 0; j < 10; ++j) {
      SetsAt(j, {PitchedSet(300.0f + static_cast<float>(9 - j) * c.fallPerFrame, 1000.0f)});
    }
    SetOver(F0() + 10, F0() + 20, PitchedSet(300.0f - c.lastFall, 1000.0f));
    RunBlock(0);
    EXPECT_EQ(OpenSetIds().size(), c.continues ? 1u : 2u);
  }
}

struct SecondReadingCase {
  const char* name;
  float first;
  float second;  // the weaker set of frame 20, which goes on alone after it
  size_t sets;
};

TEST_F(MainPassTest, AToneReadTwiceInOneFrameStaysOneSet) {
  // A wavering tone gives at frame 20 a second, weaker set beside the one
  // that continues it, at the pitch the tone holds from there on.
  const SecondReadingCase cases[] = {
      {"30 cents above: the same tone", 290.0f, 295.0f, 1},
      {"a semitone above: a tone of its own", 290.0f, 307.25f, 2},
      {"5 Hz above 98 Hz, 0.86 semitone: a tone of its own", 98.0f, 103.0f, 2},
  };
  for (const SecondReadingCase& c : cases) {
    SCOPED_TRACE(c.name);
    ClearSets();
    SetOver(F0(), F0() + 21, PitchedSet(c.first, 1000.0f));
    SetOver(F0() + 20, PassEnd(), PitchedSet(c.second, 800.0f));
    RunBlock(0);
    EXPECT_EQ(OpenSetIds().size(), c.sets);
  }
}

struct PruneCase {
  const char* name;
  std::vector<std::pair<int32_t, float>> runs;  // frames, level of the set's one harmonic
  bool survives;
};

TEST_F(MainPassTest, AShortWeakSetIsDroppedWhenItEnds) {
  const PruneCase cases[] = {
      {"level 300 for 8 frames", {{8, 300.0f}}, false},
      {"level 400 for 8 frames", {{8, 400.0f}}, true},
      {"a quiet start, then a total above 4096 and a peak of 500", {{4, 200.0f}, {10, 500.0f}}, true},
      {"a quiet start, then a total above 4096 and a peak of 370", {{3, 100.0f}, {12, 370.0f}}, false},
      {"loud, but too short to hold a clean track", {{3, 1000.0f}}, false},
  };
  for (const PruneCase& c : cases) {
    SCOPED_TRACE(c.name);
    ClearSets();
    int32_t frame = F0();
    for (const auto& [frames, level] : c.runs) {
      SetOver(frame, frame + frames, PitchedSet(440.0f, level, 1));
      frame += frames;
    }
    RunBlock(0);
    EXPECT_EQ(OpenTracks().empty(), !c.survives);
  }
}

// Pruning judges an ended set at each of its tracks, over that track's
// frames: a set that is loud over its first track's frames but weak over its
// second's is dropped all the same.
TEST_F(MainPassTest, AnEndedSetIsJudgedOverTheFramesOfEachOfItsTracks) {
  StartBlock(0);
  AddTrack({.firstFrame = F0(), .points = 10, .setId = -5, .harmonic = 1, .level = 500.0f});
  AddTrack({.firstFrame = F0() + 10, .points = 8, .setId = -5, .harmonic = 2, .level = 100.0f});
  WVMainAnalysisPass(*context_);
  EXPECT_TRUE(OpenTracks().empty());
}

struct ReturnCase {
  const char* name;
  int32_t gap;     // frames between the tone's last point and the set after it
  float semitones;  // of the set after the gap, from the tone
  float level;     // of each harmonic of the set after the gap; the tone's is 1000
  size_t sets;     // sets left open
};

// A held tone lost for a few frames (a louder attack beside it hides it)
// and found again, fading, is the tone's release: no set of its own.
TEST_F(MainPassTest, AToneFoundAgainFadingAfterItsSetEndedIsItsReleaseNotANewSet) {
  const ReturnCase cases[] = {
      {"fading on after 4 frames", 4, 0.0f, 100.0f, 1},
      {"fading on a little flat", 4, -0.3f, 100.0f, 1},
      {"struck again louder", 4, 0.0f, 1500.0f, 2},
      {"after more than the judging length", 12, 0.0f, 100.0f, 2},
      {"another pitch", 4, 1.0f, 100.0f, 2},
  };
  for (const ReturnCase& c : cases) {
    SCOPED_TRACE(c.name);
    ClearSets();
    const int32_t toneEnd = F0() + 30;
    const int32_t first = toneEnd + c.gap;
    SetOver(F0(), toneEnd, PitchedSet(247.0f, 1000.0f));
    SetOver(first, first + 15, PitchedSet(Semitones(247.0f, c.semitones), c.level));
    RunBlock(0);
    EXPECT_EQ(OpenSetIds().size(), c.sets);
  }
}

// Pruning judges a set at each of its tracks. A weak tone of its pitch that
// the set does not continue is finished between the set's two tracks; the
// louder tone found then makes the set its release, so the set must be
// judged afresh rather than by the answer given at its first track.
TEST_F(MainPassTest, ASetIsJudgedAgainAfterAToneItWasMeasuredAgainstIsFinished) {
  struct Case {
    const char* name;
    bool louderTone;
    size_t sets;  // left open
  };
  for (const Case c : {Case{"a louder tone follows the weak one", true, 0}, Case{"only the weak tone", false, 1}}) {
    SCOPED_TRACE(c.name);
    StartBlock(0);
    constexpr uint8_t kNeverClean = kPointMeasured | kPointNewSet;
    const int32_t first = F0() + 20;
    const int32_t end = F0() + 30;
    AddTrack({.firstFrame = first, .points = end - first, .setId = 1, .harmonic = 1});
    AddTrack({.firstFrame = F0(), .points = end - F0(), .setId = 2, .level = 100.0f, .pointFlags = kNeverClean});
    AddTrack({.firstFrame = first, .points = end - first, .setId = 1, .harmonic = 2});
    if (c.louderTone) {
      AddTrack({.firstFrame = F0(), .points = end - F0(), .setId = 3, .level = 5000.0f, .pointFlags = kNeverClean});
    }
    WVMainAnalysisPass(*context_);
    EXPECT_EQ(OpenSetIds().size(), c.sets);
  }
}

TEST_F(MainPassTest, ASilentSideOfTheComparisonGivesAFiniteScore) {
  struct Case {
    float setLevel;
    float candidateLevel;
  };
  for (const Case c : {Case{0.0f, 1000.0f}, Case{0.0f, 0.0f}, Case{1000.0f, 0.0f}}) {
    SCOPED_TRACE(testing::Message() << c.setLevel << " against " << c.candidateLevel);
    ClearSets();
    SetOver(F0(), F0() + 8, PitchedSet(440.0f, c.setLevel));
    SetOver(F0() + 8, F0() + 28, PitchedSet(440.0f, c.candidateLevel));
    RunBlock(0);
    ASSERT_EQ(OpenSetIds().size(), 1u);
    const NoteTrack* first = TrackOf(*OpenSetIds().begin(), 1);
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(std::isfinite(first->points[8].matchScore));
  }
}

TEST_F(MainPassTest, TheEndOfThePassExtendsSetsAndFinishesTracksPastTheBlock) {
  StartBlock(0);
  AddTrack({.firstFrame = F0(), .points = 20, .setId = -5, .harmonic = 1});
  AddTrack({.firstFrame = F0(), .points = 12, .setId = -5, .harmonic = 2});
  AddTrack({.firstFrame = F1() - 1, .points = 10, .setId = -6});
  AddTrack({.firstFrame = F1() + 2, .points = 10, .setId = -7});
  WVMainAnalysisPass(*context_);

  const NoteTrack* longer = TrackOf(-5, 1);
  const NoteTrack* shorter = TrackOf(-5, 2);
  ASSERT_NE(longer, nullptr);
  ASSERT_NE(shorter, nullptr);
  EXPECT_EQ(longer->flags & kTrackExtended, 0);
  EXPECT_EQ(shorter->flags & kTrackExtended, kTrackExtended);
  ASSERT_EQ(shorter->pointCount, 20);
  const NoteTrackPoint& added = shorter->points[15];
  EXPECT_EQ(added.flags, 0);
  EXPECT_EQ(PointLevel(added, 0), 0.0f);
  EXPECT_FLOAT_EQ(added.layers[0].frequency, shorter->points[11].layers[0].frequency);
  EXPECT_EQ(OpenSetIds(), (std::set<int32_t>{-6, -5}));
}

TEST_F(MainPassTest, ASetContinuesAcrossBlocksUnderOneId) {
  // Frames of blocks 0, 1 and 2 by absolute frame: a steady set throughout.
  for (int32_t frame = 0; frame < 3 * kBlockFrames + MainPassLookahead; ++frame) {
    SetsAt(frame, {PitchedSet(440.0f, 1000.0f)});
  }
  std::set<int32_t> ids;
  for (int32_t block = 0; block < 3; ++block) {
    SCOPED_TRACE(block);
    RunBlock(block);
    const std::set<int32_t> open = OpenSetIds();
    ASSERT_EQ(open.size(), 1u);
    ids.insert(*open.begin());
    const NoteTrack* first = TrackOf(*open.begin(), 1);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->firstFrame + first->pointCount, PassEnd());
    HandOver();
  }
  EXPECT_EQ(ids.size(), 1u);
}

// A block's frame history is final once its set search has run, while its
// open tracks wait for its predecessor's: so the history reaches the block
// after it before the predecessor hands its tracks over, and a chain of
// blocks searches its frames side by side.
TEST_F(MainPassTest, TheHistoryIsHandedOnBeforeThePredecessorsOpenTracksArrive) {
  for (int32_t frame = 0; frame < 3 * kBlockFrames + MainPassLookahead; ++frame) {
    SetsAt(frame, {PitchedSet(440.0f, 1000.0f)});
  }
  RunBlock(0);
  const std::set<int32_t> handedIds = OpenSetIds();
  ASSERT_EQ(handedIds.size(), 1u);
  const std::unique_ptr<AnalysisContext> block1 = NewAnalysisContext();
  const std::unique_ptr<AnalysisContext> block2 = NewAnalysisContext();
  ASSERT_TRUE(block1 && block2);
  StartBlock(*block1, 1);
  SetJob(*block2, 2, 0, 0, false);
  std::thread pass([&] { WVMainAnalysisPass(*block1); });

  HandedOver<FrameHistoryRecord> history;
  WithWatchdog(10, [&] { history = TakeFrameRecords(*block2); });
  EXPECT_EQ(history.count, static_cast<uint32_t>(FrameHistoryCapacity()));
  HandOver();
  WithWatchdog(10, [&] { pass.join(); });

  EXPECT_FALSE(block1->handOverLost);
  std::set<int32_t> continued;
  for (int32_t i = 0; i < block1->noteTrackCount; ++i) {
    const NoteTrack& track = block1->noteTracks[i];
    if ((track.flags & kTrackDone) == 0 && track.points != nullptr) continued.insert(track.setId);
  }
  EXPECT_EQ(continued, handedIds) << "the set goes on from the tracks handed over after the wait";
}

}  // namespace
}  // namespace enginetest
