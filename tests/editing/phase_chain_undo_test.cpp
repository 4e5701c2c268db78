// The notes that a re-phasing chain reaches join the open undo step of a
// script edit, so that one Undo brings their phases back.
#include <gtest/gtest.h>

#include <vector>

#include "../document/undo_fixture.h"
#include "../support/harmonic_record_builder.h"
#include "editing/phase_continuity.h"
#include "tone_notes.h"

namespace {

using PhaseChainUndoTest = UndoTest;

TEST_F(PhaseChainUndoTest, ChainedNotesAreRecordedBeforeTheyChange)
{
  WVFreeTrackNotes(trackStore().records[track_], 0);
  for (int32_t i = 0; i < 3; ++i) {
    ASSERT_TRUE(WVAddNote(static_cast<uint32_t>(track_), 0));
    NoteRecord& note = Notes(track_).notes[i];
    note.start = note.firstStart = note.unstretchedStart = 0.1f * static_cast<float>(i);
    note.end = note.firstEnd = note.unstretchedEnd = note.start + 0.1f;
    note.analysis = BuildHarmonicRecord(RecordCurves(Steady(10, 220.0f)).Harmonics(2));
    note.analysisCount = 1;
    AdvancePhases(*note.analysis, kFrameSeconds, 0.9 * (i + 1), 2.0);
  }
  const std::vector<NoteFileImage> original = TrackImage(track_);
  ASSERT_TRUE(StoreUndoStep(nullptr, false, track_, true, false));

  RephaseFromPreviousNote(0, false, nullptr, nullptr, true, track_, false, nullptr, -1);
  ASSERT_NE(TrackImage(track_), original);
  CloseAllUndoFiles(-1);

  Undo(false);
  EXPECT_EQ(TrackImage(track_), original);
}

}  // namespace
