// A worker context of a 44.1 kHz track whose main pass reads hand-built
// harmonic sets per frame instead of searching the peaks, for the tests of
// the main pass, the band sets and the onset splitting.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "block_context_fixture.h"
#include "engine/band_sets.h"
#include "engine/hand_over.h"
#include "engine/main_pass.h"
#include "engine/partial_estimator.h"

namespace enginetest {

// A pitched set of `harmonics` harmonics at k x fundamental, each of the
// level (harmonics past that have no frequency), old enough to count as
// clean.
inline FrameHarmonicSet PitchedSet(float fundamental, float level, int32_t harmonics = 10, int16_t pan = 0) {
  FrameHarmonicSet set{};
  set.fundamental = fundamental;
  set.mode = kPitchedMode;
  set.pan = pan;
  set.age = 5;
  for (int32_t k = 1; k <= harmonics; ++k) {
    SetHarmonic& harmonic = set.harmonics[k - 1];
    harmonic.frequency = fundamental * static_cast<float>(k);
    harmonic.level = level;
    harmonic.pan = pan;
    harmonic.measurements[0] = {0.5f, harmonic.frequency, 0.0f, level};
    harmonic.measurementCount = 1;
    set.strength += level;
  }
  return set;
}

class MainPassTest : public BlockContextTest {
 protected:
  void SetUp() override {
    BlockContextTest::SetUp();
    MakeContext();
    frameSets_.clear();
    mainPassSteps().RecordFrameSets = InjectedSets;
  }

  void TearDown() override {
    mainPassSteps() = {};
    context_.reset();
    BlockContextTest::TearDown();
  }

  // The first own frame and its end (64 and 128), and the last frame the
  // main pass visits plus one.
  static int32_t F0() { return kBlockFrames; }
  static int32_t F1() { return 2 * kBlockFrames; }
  static int32_t PassEnd() { return F1() + MainPassLookahead; }

  static void ClearSets() { frameSets_.clear(); }
  // The sets the main pass finds at an absolute frame (buffer frame f of
  // block b is b x 64 + f - 64).
  static void SetsAt(int32_t frame, std::vector<FrameHarmonicSet> sets) { frameSets_[frame] = std::move(sets); }
  // The same set at the buffer frames first .. end - 1 of block 0.
  static void SetOver(int32_t first, int32_t end, const FrameHarmonicSet& set) {
    for (int32_t frame = first; frame < end; ++frame) frameSets_[frame - F0()].push_back(set);
  }

  // Starts block b of section 0 in the context, as LoadAnalysisJob does
  // without samples: empty tables, a new hand-over node.
  void StartBlock(int32_t block) { StartBlock(*context_, block); }
  static void StartBlock(AnalysisContext& context, int32_t block) {
    SetJob(context, block, 0, 0, false);
    context.noteTrackCount = 0;
    FreeAllPointBuffers(context);
    ClearFrameSetCounts(context);
    ClearBandEntryCounts(context);
    CreateHandOverNode(context);
  }

  void RunBlock(int32_t block) {
    StartBlock(block);
    WVMainAnalysisPass(*context_);
  }

  // Hands the open tracks on as the track passes leave them: the points
  // the successor analyses again are built.
  void HandOver() {
    for (int32_t i = 0; i < context_->noteTrackCount; ++i) {
      NoteTrack& track = context_->noteTracks[i];
      if ((track.flags & kTrackDone) != 0) continue;
      for (int32_t j = 0; j < track.pointCount; ++j) {
        if (track.firstFrame + j >= F1()) track.points[j].flags |= kPointBuilt;
      }
    }
    PostOpenTracks(*context_);
  }

  // The open pitched tracks, and their distinct set ids.
  std::vector<const NoteTrack*> OpenTracks(uint8_t mode = kPitchedMode) const {
    std::vector<const NoteTrack*> tracks;
    for (int32_t i = 0; i < context_->noteTrackCount; ++i) {
      const NoteTrack& track = context_->noteTracks[i];
      if ((track.flags & kTrackDone) == 0 && track.points != nullptr && track.mode == mode) tracks.push_back(&track);
    }
    return tracks;
  }
  std::set<int32_t> OpenSetIds(uint8_t mode = kPitchedMode) const {
    std::set<int32_t> ids;
    for (const NoteTrack* track : OpenTracks(mode)) ids.insert(track->setId);
    return ids;
  }
  // The open track of a set with the harmonic number, or null.
  const NoteTrack* TrackOf(int32_t setId, int32_t harmonic) const {
    for (const NoteTrack* track : OpenTracks()) {
      if (track->setId == setId && track->harmonicNumber == harmonic) return track;
    }
    return nullptr;
  }

 private:
  static void InjectedSets(AnalysisContext& context, FrameSearch& search) {
    search.setCount = 0;
    const auto found = frameSets_.find(context.job.startFrame + search.frame - context.job.firstFrame);
    if (found == frameSets_.end()) return;
    for (const FrameHarmonicSet& set : found->second) search.sets[search.setCount++] = set;
  }

  static inline std::map<int32_t, std::vector<FrameHarmonicSet>> frameSets_;
};

}  // namespace enginetest
