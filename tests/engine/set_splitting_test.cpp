/*
 * Checks when SplitSetsAtOnsets divides a set of tracks at a jump or fall in level, and what it
 * leaves behind. Each test opens set 7 with two tracks whose summed level steps at one frame,
 * lists the tracks by frame, runs the split and counts the set ids then open in the first band.
 * Where a split is due, the tracks' starts and lengths show the cut, and the frame lists must
 * follow it.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <set>

#include "engine/band_table.h"
#include "engine/set_splitting.h"
#include "main_pass_fixture.h"

namespace enginetest {
namespace {

struct SplitCase {
  const char* name;
  float before;        // the set's summed level before the change
  float after;         // and from the change on
  int32_t startsAt;    // the tracks' first frame, from F0
  bool splits;
};

class SetSplittingTest : public MainPassTest {
 protected:
  static constexpr int32_t kChange = 10;  // the change's frame, from F0
  static constexpr int32_t kPoints = 30;

  // A band set of two tracks (harmonics 1 and `second`) whose summed level
  // changes from `before` to `after` at F0 + kChange.
  void AddBandSet(const SplitCase& c, uint8_t second = 2) {
    StartBlock(0);
    for (const uint8_t harmonic : {uint8_t{1}, second}) {
      NoteTrack& track = AddTrack({.firstFrame = F0() + c.startsAt,
                                   .points = kPoints,
                                   .setId = 7,
                                   .harmonic = harmonic,
                                   .mode = AnalysisBands[0].id});
      for (int32_t j = 0; j < kPoints; ++j) {
        const float level = (track.firstFrame + j < F0() + kChange ? c.before : c.after) / 2.0f;
        // Each of the two tracks carries half, so a summed 400 is 200 per track.
        track.points[j].layers[0].amplitude[0] = track.points[j].layers[0].amplitude[1] = level;
      }
    }
  }

  void Split() {
    ListFrameSlots(*context_, true);
    SplitSetsAtOnsets(*context_, F0(), F1());
  }

  std::set<int32_t> BandSetIds() const { return OpenSetIds(AnalysisBands[0].id); }
};

TEST_F(SetSplittingTest, ASetSplitsWhereItsLevelJumpsOrFalls) {
  // 7.5 dB is a factor of about 2.37, so from 200 the level would have to pass 474. The fall from
  // 200 to 100 is 6 dB, yet it starts below 256 and leaves the set whole.
  const SplitCase cases[] = {
      {"100 to 400 rises above 384 and 7.5 dB", 100.0f, 400.0f, 0, true},
      {"200 to 450 stays below 2.37 x 200", 200.0f, 450.0f, 0, false},
      {"300 to 160 falls more than 5 dB from above 256", 300.0f, 160.0f, 0, true},
      {"200 to 100 falls from below 256", 200.0f, 100.0f, 0, false},
      {"100 to 400 in the track's first 0.05 s", 100.0f, 400.0f, kChange - 2, false},
  };
  for (const SplitCase& c : cases) {
    SCOPED_TRACE(c.name);
    AddBandSet(c);
    Split();
    ASSERT_EQ(BandSetIds().size(), c.splits ? 2u : 1u);
    if (!c.splits) continue;
    for (const NoteTrack* track : OpenTracks(AnalysisBands[0].id)) {
      // The old part keeps id 7 and the 10 points before the change; the new part takes the other
      // 20.
      const bool old = track->setId == 7;
      EXPECT_EQ(track->firstFrame, old ? F0() : F0() + kChange);
      EXPECT_EQ(track->pointCount, old ? kChange : kPoints - kChange);
    }
    // Three frames past the change, the slots listed before the split must now point at the new
    // tracks, at their point 3.
    const int32_t frame = F0() + kChange + 3;
    for (int32_t s = 0; s < context_->frameSlots->counts[frame]; ++s) {
      const NoteTrack* track = context_->frameSlots->TracksAt(frame)[s];
      EXPECT_NE(track->setId, 7);
      EXPECT_EQ(context_->frameSlots->PointsAt(frame)[s], &track->points[frame - track->firstFrame]);
    }
  }
}

TEST_F(SetSplittingTest, NothingSplitsWithFewerThan48FreeLongBuffers) {
  // These levels split in the first test, so only the shortage of buffers can hold the set
  // together.
  AddBandSet({"", 100.0f, 400.0f, 0, true});
  while (context_->longPoints.freeCount > 47) TakePointBuffer(*context_, 0);
  Split();
  EXPECT_EQ(BandSetIds().size(), 1u);
}

TEST_F(SetSplittingTest, ATrackNumberedPast48StaysWithItsSet) {
  AddBandSet({"", 100.0f, 400.0f, 0, true}, 49);
  Split();
  ASSERT_EQ(BandSetIds().size(), 2u);
  for (const NoteTrack* track : OpenTracks(AnalysisBands[0].id)) {
    // Track 49 runs on across the cut under id 7, so only harmonic 1 is divided, into 10 and 20
    // points.
    if (track->harmonicNumber == 49) {
      EXPECT_EQ(track->setId, 7);
      EXPECT_EQ(track->pointCount, kPoints);
    } else {
      EXPECT_EQ(track->pointCount, track->setId == 7 ? kChange : kPoints - kChange);
    }
  }
}

}  // namespace
}  // namespace enginetest
