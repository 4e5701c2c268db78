// The harmonic-set search with the engine's own scoring, choice and
// acceptance, run on generated audio through the spectral front end: one
// worker analyses the blocks in order and searches every own frame,
// carrying the frame history from block to block.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <vector>

#include "../support/engine_driver.h"
#include "../support/signal_generator.h"
#include "document/sine_table.h"
#include "engine/analysis_context.h"
#include "engine/analysis_passes.h"
#include "engine/candidate_scoring.h"
#include "engine/engine_params.h"
#include "engine/harmonic_search.h"
#include "platform/system_info.h"

namespace {

using enginetest::EngineInput;
using enginetest::InputFromSignal;

struct RecordedSet {
  float fundamental = 0.0f;
  int32_t age = 0;
  double levels[kSetHarmonics] = {};
};

struct RecordedFrame {
  std::vector<RecordedSet> sets;
  // The strongest peak within 3 Hz of the probed frequency before the search.
  double probedStrength = 0.0;
};

using RecordedRun = std::map<int32_t, RecordedFrame>;  // by absolute frame

class SetChoiceRunTest : public enginetest::EngineTest {
 protected:
  // Searches every own frame of the signal with the maximum-notes option.
  RecordedRun Run(const testsignal::Signal& signal, uint16_t option, float probe = 0.0f) {
    BuildSineTable();
    const EngineInput input = InputFromSignal(signal, 16);
    AddAnalysisTrack(input);
    LogicalProcessorCount = 1;
    MaxNotesRipOption = option;
    RecordedRun run;
    recording_ = &run;
    probe_ = probe;
    history_.clear();
    analysisPasses().MainAnalysisPass = SearchOwnFrames;
    analysisPasses().SecondAnalysisPass = [](AnalysisContext&, int32_t) {};
    enginetest::WithWatchdog(300, [&] { EXPECT_TRUE(enginetest::RunSequential(input)); });
    recording_ = nullptr;
    return run;
  }

  static testsignal::Tone HarmonicTone(double fundamental, double start, double duration, int32_t harmonics = 10) {
    testsignal::Tone tone;
    tone.fundamental = fundamental;
    tone.start = start;
    tone.duration = duration;
    for (int32_t k = 1; k <= harmonics; ++k) tone.harmonics.push_back({3000.0 / k, 0.3 * k});
    return tone;
  }

  // Absolute frames of the seconds.
  static int32_t FrameAt(double seconds) { return static_cast<int32_t>(seconds / SecondsPerFrame); }

 private:
  // The main pass's stand-in, on the only worker: the search of every own
  // frame, in order, with one history for the whole run.
  static void SearchOwnFrames(AnalysisContext& context) {
    if (history_.empty()) history_.resize(static_cast<size_t>(FrameHistoryCapacity()));
    static std::vector<FrameHarmonicSet> sets(kMaxFrameSets);
    for (int32_t frame = context.job.firstFrame; frame < context.job.endFrame; ++frame) {
      const std::span<SpectralPeak> peaks = context.framePeaks.At(frame);
      RecordedFrame& recorded = (*recording_)[context.job.startFrame + frame - context.job.firstFrame];
      for (const SpectralPeak& peak : peaks)
        if (std::fabs(peak.frequency - probe_) < 3.0f)
          recorded.probedStrength = std::max(recorded.probedStrength, peak.strength);
      FrameSearch search{peaks.data(), static_cast<int32_t>(peaks.size()), sets.data(), 0, frame, history_.data(),
                         static_cast<int32_t>(history_.size())};
      RecordFrameHarmonicSets(context, search);
      for (int32_t s = 0; s < search.setCount; ++s) {
        RecordedSet set;
        set.fundamental = sets[s].fundamental;
        set.age = sets[s].age;
        for (int32_t k = 0; k < kSetHarmonics; ++k) set.levels[k] = sets[s].harmonics[k].level;
        recorded.sets.push_back(set);
      }
    }
  }

  static inline RecordedRun* recording_ = nullptr;
  static inline float probe_ = 0.0f;
  static inline std::vector<FrameHistoryRecord> history_;
};

// The set within the tolerance of the frequency, or null.
const RecordedSet* SetNear(const RecordedFrame& frame, float frequency, float tolerance) {
  for (const RecordedSet& set : frame.sets)
    if (std::fabs(set.fundamental - frequency) <= tolerance) return &set;
  return nullptr;
}

double LevelSum(const RecordedSet& set) {
  double sum = 0.0;
  for (const double level : set.levels) sum += level;
  return sum;
}

// Every set of the frame but the ones named holds less than 1 % of the
// energy of the weakest of those (what is left of their partials).
void ExpectOthersFarWeaker(const RecordedFrame& frame, std::initializer_list<const RecordedSet*> notes,
                           int32_t at) {
  double weakest = 0.0;
  for (const RecordedSet* note : notes) weakest = weakest == 0.0 ? LevelSum(*note) : std::min(weakest, LevelSum(*note));
  for (const RecordedSet& set : frame.sets) {
    if (std::find(notes.begin(), notes.end(), &set) != notes.end()) continue;
    EXPECT_LT(LevelSum(set), 1e-2 * weakest) << "frame " << at << ": a set at " << set.fundamental << " Hz";
  }
}

TEST_F(SetChoiceRunTest, ASteadyToneIsOneSetWhoseAgeGrowsFrameByFrame) {
  testsignal::Signal signal = testsignal::MakeSignal(44100.0, 1.0);
  testsignal::AddTone(signal, HarmonicTone(220.0, 0.1, 0.8));
  for (const uint16_t option : {uint16_t{1}, uint16_t{8}}) {
    SCOPED_TRACE(option);
    const RecordedRun run = Run(signal, option);
    const int32_t capacity = FrameHistoryCapacity();
    int32_t previousAge = -1;
    for (int32_t frame = FrameAt(0.25); frame < FrameAt(0.75); ++frame) {
      const RecordedFrame& recorded = run.at(frame);
      const RecordedSet* tone = SetNear(recorded, 220.0f, 0.2f);
      ASSERT_NE(tone, nullptr) << "frame " << frame;
      if (option == 1) {
        EXPECT_EQ(recorded.sets.size(), 1u) << "frame " << frame;
      }
      ExpectOthersFarWeaker(recorded, {tone}, frame);
      if (previousAge >= 0) {
        EXPECT_EQ(tone->age, std::min(previousAge + 1, capacity)) << "frame " << frame;
      }
      previousAge = tone->age;
    }
    EXPECT_EQ(previousAge, capacity);
  }
}

TEST_F(SetChoiceRunTest, AFifthIsTwoSetsThatShareTheirCommonPartial) {
  testsignal::Signal signal = testsignal::MakeSignal(44100.0, 0.9);
  testsignal::AddTone(signal, HarmonicTone(220.0, 0.1, 0.7));
  testsignal::AddTone(signal, HarmonicTone(330.0, 0.1, 0.7));
  const RecordedRun chords = Run(signal, 8, 660.0f);
  for (int32_t frame = FrameAt(0.3); frame < FrameAt(0.7); ++frame) {
    const RecordedFrame& recorded = chords.at(frame);
    const RecordedSet* low = SetNear(recorded, 220.0f, 0.5f);
    const RecordedSet* high = SetNear(recorded, 330.0f, 0.5f);
    ASSERT_TRUE(low != nullptr && high != nullptr) << "frame " << frame;
    ExpectOthersFarWeaker(recorded, {low, high}, frame);
    EXPECT_GT(recorded.probedStrength, 0.0);
    EXPECT_LE(low->levels[2] + high->levels[1], recorded.probedStrength * (1.0 + 1e-9)) << "frame " << frame;
  }
  const RecordedRun voice = Run(signal, 1);
  for (int32_t frame = FrameAt(0.3); frame < FrameAt(0.7); ++frame)
    EXPECT_EQ(voice.at(frame).sets.size(), 1u) << "frame " << frame;
}

// The shared-peak resolution compares the candidates' peaks as the scoring
// copied them while it mapped them: after every whole scoring (the
// continued sets rematched, harmonics measured, levels resolved) the copies
// must still be the candidates' own.
TEST_F(SetChoiceRunTest, TheScoringsCopiesOfTheCandidatesPeaksStayTheirs) {
  static int64_t compared = 0;
  static int64_t stale = 0;
  compared = stale = 0;
  setChoiceSteps().ScoreCandidates = [](AnalysisContext& context, FrameSearch& search) {
    ScoreHarmonicCandidates(context, search);
    const HarmonicSearchState& state = context.search;
    for (int32_t p = 0; p < state.orderedCandidates; ++p) {
      const HarmonicCandidate& candidate = state.candidates[state.candidateOrder[p]];
      for (int32_t k = 0; k < kSetHarmonics; ++k) {
        ++compared;
        stale += context.scoring.orderedPeaks[p][k] != candidate.harmonics[k].peak;
      }
    }
  };
  testsignal::Signal signal = testsignal::MakeSignal(44100.0, 0.6);
  testsignal::AddTone(signal, HarmonicTone(220.0, 0.05, 0.5));
  testsignal::AddTone(signal, HarmonicTone(330.0, 0.2, 0.35));
  Run(signal, 12);
  setChoiceSteps() = {};
  EXPECT_GT(compared, 100 * kSetHarmonics);
  EXPECT_EQ(stale, 0);
}

TEST_F(SetChoiceRunTest, AToneThatStopsLeavesNoSetOnceTheWindowsHavePassed) {
  testsignal::Signal signal = testsignal::MakeSignal(44100.0, 1.0);
  testsignal::AddTone(signal, HarmonicTone(220.0, 0.1, 0.4));
  const RecordedRun run = Run(signal, 8);
  EXPECT_NE(SetNear(run.at(FrameAt(0.4)), 220.0f, 0.2f), nullptr);
  for (int32_t frame = FrameAt(0.6); frame < FrameAt(0.95); ++frame)
    EXPECT_TRUE(run.at(frame).sets.empty()) << "frame " << frame;
}

}  // namespace
