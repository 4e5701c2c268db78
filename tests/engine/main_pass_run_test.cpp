// The main pass and the second pass end to end: generated audio through the
// front end, the set search and both passes on the worker pool.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <tuple>
#include <vector>

#include "../support/engine_driver.h"
#include "../support/signal_generator.h"
#include "document/sine_table.h"
#include "engine/analysis_context.h"
#include "engine/analysis_passes.h"
#include "engine/analysis_sections.h"
#include "engine/engine_params.h"
#include "engine/hand_over.h"
#include "engine/note_tracks.h"
#include "platform/system_info.h"

namespace enginetest {
namespace {

// A set as the blocks left it, by content: absolute frames of its points in
// the own frames, its harmonic numbers and its frequency.
struct RecordedSet {
  uint8_t mode = 0;
  int32_t first = 0;
  int32_t last = 0;
  std::set<int32_t> harmonics;
  float frequency = 0.0f;
  bool survived = false;  // kept by the pruning of a block that saw it end

  auto Key() const { return std::tuple(mode, first, last, harmonics, std::lround(frequency * 10.0f)); }
};

// A pitched set as one block saw it in its own frames: whether it sounded
// before them, the absolute frames of its points there and its frequency
// (Hz).
using BlockSet = std::tuple<bool, int32_t, int32_t, long>;
// Each block's sets, by section and block.
using BlockSets = std::map<std::pair<int32_t, int32_t>, std::multiset<BlockSet>>;
// The inharmonicity each block settled for its pitched sets, by their
// frequency (Hz, rounded), by section and block.
using BlockInharmonicity = std::map<std::pair<int32_t, int32_t>, std::map<long, float>>;

class MainPassRunTest : public EngineTest {
 protected:
  // Analyses the input in at most `sections` sections with the given
  // workers; answers the sets by set id merged over the blocks (within one
  // section).
  std::vector<RecordedSet> Run(const testsignal::Signal& signal, int32_t processors = 2, int32_t sections = 1) {
    BuildSineTable();
    const EngineInput input = InputFromSignal(signal, 16);
    AddAnalysisTrack(input);
    LogicalProcessorCount = processors;
    SectionLimit = sections;
    sets_.clear();
    blockSets_.clear();
    blockInharmonicity_.clear();
    analysisPasses().PostOpenTracks = RecordAndHandOver;
    WithWatchdog(600, [&] { EXPECT_TRUE(RunSectioned(input)); });
    std::vector<RecordedSet> sets;
    for (const auto& [id, set] : sets_) sets.push_back(set);
    return sets;
  }

  static std::vector<RecordedSet> Pitched(const std::vector<RecordedSet>& sets, bool survivedOnly = true) {
    std::vector<RecordedSet> pitched;
    for (const RecordedSet& set : sets) {
      if (set.mode == kPitchedMode && (set.survived || !survivedOnly)) pitched.push_back(set);
    }
    return pitched;
  }

  static int32_t Frame(double seconds) { return static_cast<int32_t>(seconds / SecondsPerFrame); }

  // The pitched sets of each block of the last run.
  static const BlockSets& SetsByBlock() { return blockSets_; }
  static const BlockInharmonicity& InharmonicityByBlock() { return blockInharmonicity_; }

 private:
  // Records the block's open sets, marks the points its successor analyses
  // again as built (as track building does) and hands the tracks over.
  static void RecordAndHandOver(AnalysisContext& context) {
    const BlockPosition& job = context.job;
    const int32_t offset = job.startFrame - job.firstFrame;
    const int32_t judgedBefore = job.endFrame + MainPassLookahead - LookAheadFrames;
    if (job.sectionIndex != kWarmUpSection) {
      std::lock_guard lock(mutex_);
      RecordBlockSets(context);
      std::map<int32_t, int32_t> setEnds;
      for (int32_t i = 0; i < context.noteTrackCount; ++i) {
        const NoteTrack& track = context.noteTracks[i];
        if ((track.flags & kTrackDone) != 0 || track.points == nullptr) continue;
        const int32_t end = track.firstFrame + track.pointCount;
        setEnds[track.setId] = std::max(setEnds[track.setId], end);
        const int32_t first = std::max<int32_t>(track.firstFrame, job.firstFrame);
        const int32_t last = std::min(end, job.endFrame) - 1;
        if (first > last) continue;
        auto [entry, added] = sets_.try_emplace(track.setId);
        RecordedSet& set = entry->second;
        if (added) {
          set = {track.mode, first + offset, last + offset, {}, TrackReferenceFrequency(track, first), false};
        }
        set.first = std::min(set.first, first + offset);
        set.last = std::max(set.last, last + offset);
        set.harmonics.insert(track.harmonicNumber);
      }
      for (const auto& [id, end] : setEnds) {
        if (end <= judgedBefore && sets_.contains(id)) sets_[id].survived = true;
      }
    }
    for (int32_t i = 0; i < context.noteTrackCount; ++i) {
      NoteTrack& track = context.noteTracks[i];
      if ((track.flags & kTrackDone) != 0 || track.points == nullptr) continue;
      for (int32_t j = 0; j < track.pointCount; ++j) {
        if (track.firstFrame + j >= job.endFrame) track.points[j].flags |= kPointBuilt;
      }
    }
    ::PostOpenTracks(context);
  }

  // Under the mutex.
  static void RecordBlockSets(const AnalysisContext& context) {
    const BlockPosition& job = context.job;
    std::map<int32_t, BlockSet> sets;
    for (int32_t i = 0; i < context.noteTrackCount; ++i) {
      const NoteTrack& track = context.noteTracks[i];
      if ((track.flags & kTrackDone) != 0 || track.points == nullptr || track.mode != kPitchedMode) continue;
      const int32_t first = std::max<int32_t>(track.firstFrame, job.firstFrame);
      const int32_t end = std::min<int32_t>(track.firstFrame + track.pointCount, job.endFrame);
      if (track.harmonicNumber != 1 || first >= end) continue;
      const int32_t offset = job.startFrame - job.firstFrame;
      const long frequency = std::lround(TrackReferenceFrequency(track, first));
      sets[track.setId] = {track.firstFrame < job.firstFrame, first + offset, end - 1 + offset, frequency};
      blockInharmonicity_[{job.sectionIndex, job.blockIndex}][frequency] = track.inharmonicity;
    }
    std::multiset<BlockSet>& block = blockSets_[{job.sectionIndex, job.blockIndex}];
    for (const auto& [id, set] : sets) block.insert(set);
  }

  static inline std::mutex mutex_;
  static inline std::map<int32_t, RecordedSet> sets_;
  static inline BlockSets blockSets_;
  static inline BlockInharmonicity blockInharmonicity_;
};

testsignal::Tone HarmonicTone(double fundamental, double start, double duration) {
  testsignal::Tone tone;
  tone.fundamental = fundamental;
  tone.start = start;
  tone.duration = duration;
  for (int32_t n = 1; n <= 10; ++n) tone.harmonics.push_back({6000.0 / n, 0.2 * n});
  return tone;
}

TEST_F(MainPassRunTest, AToneBecomesOnePitchedSetWithTracksUpTo16kHz) {
  testsignal::Signal signal = testsignal::MakeSignal(44100, 1.5);
  testsignal::AddTone(signal, HarmonicTone(440.0, 0.25, 1.0));
  const std::vector<RecordedSet> pitched = Pitched(Run(signal));
  ASSERT_EQ(pitched.size(), 1u);
  const RecordedSet& set = pitched[0];
  EXPECT_NEAR(set.frequency, 440.0f, 0.5f);
  const int32_t window = Frame(0.15);
  EXPECT_NEAR(set.first, Frame(0.25), window);
  EXPECT_NEAR(set.last, Frame(1.25), window);
  std::set<int32_t> upTo36;
  for (int32_t n = 1; n <= 36; ++n) upTo36.insert(n);
  EXPECT_EQ(set.harmonics, upTo36);
}

// The tone's attack is marked as a broad rise for a few frames, in which
// the front end clears its partials below 750 Hz; its set still starts at
// the first frame the tone sounds in, not after the marks, nor in the frame
// before, where only the skirt of the onset shows.
TEST_F(MainPassRunTest, AToneMarkedAsARiseStartsItsSetAtItsOnset) {
  for (const double fundamental : {330.0, 440.0}) {
    SCOPED_TRACE(fundamental);
    testsignal::Signal signal = testsignal::MakeSignal(44100, 1.0);
    testsignal::Tone tone = HarmonicTone(fundamental, 0.25, 0.5);
    tone.attack = 0.01;
    testsignal::AddTone(signal, tone);
    std::vector<RecordedSet> sets;
    for (const RecordedSet& set : Pitched(Run(signal))) {
      if (std::fabs(set.frequency - fundamental) < 1.0f) sets.push_back(set);
    }
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_GE(sets[0].first, Frame(0.25));
    EXPECT_LE(sets[0].first, Frame(0.25) + 1);
  }
}

TEST_F(MainPassRunTest, APitchStepGivesTwoSets) {
  testsignal::Signal signal = testsignal::MakeSignal(44100, 1.5);
  testsignal::Tone tone = HarmonicTone(440.0, 0.25, 1.0);
  tone.steps.push_back({0.5, 494.0});
  testsignal::AddTone(signal, tone);
  // Two semitones lie outside the 1.5-semitone tolerance of several voices
  // (one voice follows steps of up to 3 semitones).
  MaxNotesRipOption = 8;
  // Sets of the tone's fundamental (several voices also report sets near it
  // that share its partials). One set follows 440 Hz from the onset and ends
  // after the step without reaching the tone's end (partials the two pitches
  // share may carry it a little past the step); one starts at the step and
  // follows 494 Hz to the end.
  std::vector<RecordedSet> fundamentals;
  for (const RecordedSet& set : Pitched(Run(signal))) {
    if (set.frequency > 415.0f && set.frequency < 523.0f) fundamentals.push_back(set);
  }
  const int32_t window = Frame(0.15);
  const int32_t step = Frame(0.75);
  const int32_t end = Frame(1.25);
  const auto near = [&](int32_t frame, int32_t expected) { return std::abs(frame - expected) <= window; };
  const auto isLower = [](const RecordedSet& set) { return std::fabs(set.frequency - 440.0f) <= 0.5f; };
  EXPECT_EQ(std::count_if(fundamentals.begin(), fundamentals.end(),
                          [&](const RecordedSet& set) {
                            return isLower(set) && near(set.first, Frame(0.25)) && set.last >= step - window;
                          }),
            1);
  EXPECT_FALSE(std::any_of(fundamentals.begin(), fundamentals.end(),
                           [&](const RecordedSet& set) { return isLower(set) && near(set.last, end); }))
      << "the 440 Hz set went on across the step";
  EXPECT_EQ(std::count_if(fundamentals.begin(), fundamentals.end(),
                          [&](const RecordedSet& set) {
                            return std::fabs(set.frequency - 494.0f) <= 494.0f - 466.0f && near(set.first, step) &&
                                   near(set.last, end);
                          }),
            1);
}

TEST_F(MainPassRunTest, NoiseGivesBandSetsAndNoLastingPitchedSet) {
  testsignal::Signal signal = testsignal::MakeSignal(44100, 1.0);
  testsignal::AddNoiseBurst(signal, 0.25, 0.5, 300.0, 11);
  const std::vector<RecordedSet> sets = Run(signal);
  EXPECT_TRUE(Pitched(sets).empty());
  EXPECT_TRUE(std::any_of(sets.begin(), sets.end(), [](const RecordedSet& set) { return set.mode != kPitchedMode; }));
}

// Tones held across the section borders, one entering beside them. Each
// block, a later section's first among them, follows the same sets as
// where one section runs. Without what its warm-up hands over, a section's
// first block opened every tone sounding into it afresh at its first frame.
TEST_F(MainPassRunTest, TheSetsOfEveryBlockDoNotDependOnTheSections) {
  testsignal::Signal signal = testsignal::MakeSignal(44100, 4.0);
  testsignal::AddTone(signal, HarmonicTone(220.0, 0.2, 3.6));
  testsignal::AddTone(signal, HarmonicTone(330.0, 0.6, 2.6));
  testsignal::AddTone(signal, HarmonicTone(523.3, 1.9, 1.0));
  Run(signal, 1);
  std::map<int32_t, std::multiset<BlockSet>> reference;
  for (const auto& [key, sets] : SetsByBlock()) reference[key.second] = sets;
  Run(signal, 4, 3);
  ASSERT_EQ(AnalysisSectionCount, 3);
  int32_t laterStarts = 0;
  for (const auto& [key, sets] : SetsByBlock()) {
    const auto [section, block] = key;
    SCOPED_TRACE(testing::Message() << "section " << section << ", block " << block);
    if (section > 0 && block == AnalysisSections[section].startBlock) ++laterStarts;
    EXPECT_EQ(sets, reference.at(block));
  }
  EXPECT_EQ(laterStarts, 2);
}

// An inharmonic tone with vibrato held across the section borders: every
// block settles the same inharmonicity for it as where one section runs.
// Settled once where the set began, a later section's blocks kept what its
// warm-up measured over other frames.
TEST_F(MainPassRunTest, TheInharmonicityOfEveryBlockDoesNotDependOnTheSections) {
  testsignal::Signal signal = testsignal::MakeSignal(44100, 4.0);
  testsignal::Tone tone = HarmonicTone(330.0, 0.2, 3.6);
  tone.inharmonicity = 3e-4;
  tone.vibratoRate = 5.0;
  tone.vibratoDepth = 0.3;
  testsignal::AddTone(signal, tone);
  Run(signal, 1);
  std::map<int32_t, std::map<long, float>> reference;
  for (const auto& [key, settled] : InharmonicityByBlock()) reference[key.second] = settled;
  Run(signal, 4, 3);
  ASSERT_EQ(AnalysisSectionCount, 3);
  int32_t inharmonic = 0;
  for (const auto& [key, settled] : InharmonicityByBlock()) {
    SCOPED_TRACE(testing::Message() << "section " << key.first << ", block " << key.second);
    const std::map<long, float>& expected = reference.at(key.second);
    ASSERT_EQ(settled.size(), expected.size());
    for (const auto& [frequency, c] : settled) {
      ASSERT_TRUE(expected.contains(frequency)) << frequency;
      EXPECT_NEAR(c, expected.at(frequency), 1e-3f * expected.at(frequency));
      inharmonic += c > 0.0f;
    }
  }
  EXPECT_GT(inharmonic, 0);
}

TEST_F(MainPassRunTest, TheSetsDoNotDependOnTheWorkerCount) {
  testsignal::Signal signal = testsignal::MakeSignal(44100, 1.5);
  testsignal::Tone tone = HarmonicTone(440.0, 0.25, 1.0);
  tone.steps.push_back({0.5, 494.0});
  testsignal::AddTone(signal, tone);
  testsignal::AddNoiseBurst(signal, 0.6, 0.2, 1000.0, 5);
  std::vector<std::multiset<decltype(RecordedSet{}.Key())>> runs;
  for (const int32_t processors : {1, 4}) {
    SCOPED_TRACE(processors);
    std::multiset<decltype(RecordedSet{}.Key())> keys;
    for (const RecordedSet& set : Run(signal, processors)) keys.insert(set.Key());
    runs.push_back(keys);
  }
  EXPECT_EQ(runs[0], runs[1]);
}

}  // namespace
}  // namespace enginetest
