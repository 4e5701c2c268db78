// The harmonic transfer's commands on a Rip with undo: previews that Escape
// takes back whole, and the transfer the delete command runs.
#include <gtest/gtest.h>

#include <vector>

#include "document/note_id_set.h"
#include "document/undo_restore.h"
#include "editing/harmonic_transfer.h"
#include "transfer_notes.h"


namespace {

class TransferUndoTest : public TransferRipTest {
 protected:
  void SetUp() override
  {
    TransferRipTest::SetUp();
    note_ = AddToneNote(0.0f, 30, 200.0f, {1000, 800, 600, 400, 300, 200});
    AddToneNote(1.0f, 30, 300.0f, {900, 500});  // unselected, elsewhere
    Select({note_});
    EnterTransferMode(1);
    StepHarmonicTransfer(1);
    StepHarmonicTransfer(1);  // amount 1: the partner an octave up
  }

  int32_t NextSlot() { return Ring(track_).current; }

  uint32_t note_ = 0;
};

TEST_F(TransferUndoTest, EscapeAfterPreviewsRestoresTheRip)
{
  const std::vector<NoteFileImage> before = TrackImage(track_);
  const int32_t slot = NextSlot();

  PreviewHarmonicTransfer(TransferLevelStep);
  // One step for the whole Rip, and the partner pasted an octave up.
  EXPECT_EQ(NextSlot(), NextUndoSlot(slot));
  ASSERT_EQ(NoteCount(), 3);
  EXPECT_NE(TrackImage(track_), before);
  PreviewHarmonicTransfer(TransferLevelStep);
  PreviewHarmonicTransfer(-1.0f - TransferLevelStep);
  EXPECT_EQ(NextSlot(), NextUndoSlot(slot));

  LeaveTransferMode(true);

  EXPECT_EQ(TrackImage(track_), before);
  EXPECT_FALSE(IsHarmonicTransferMode());
}

TEST_F(TransferUndoTest, EscapeAfterAStepBetweenPreviewsRestoresTheRip)
{
  const std::vector<NoteFileImage> before = TrackImage(track_);

  PreviewHarmonicTransfer(TransferLevelStep);
  // The step's new copies store an undo step of the selected notes; the
  // next preview pastes partners a twelfth up as well.
  ASSERT_TRUE(StepHarmonicTransfer(1).ok);
  PreviewHarmonicTransfer(1.0f + TransferLevelStep);
  ASSERT_EQ(NoteCount(), 4);

  LeaveTransferMode(true);
  EXPECT_EQ(TrackImage(track_), before);
}

TEST_F(TransferUndoTest, TheDeletesTransferMovesEverythingAndUndoesAtOnce)
{
  const std::vector<NoteFileImage> before = TrackImage(track_);
  const NoteIdSet set = NoteIdSetFromList(true, nullptr);

  EXPECT_TRUE(TransferHarmonics(2, true, &set));

  EXPECT_FALSE(IsHarmonicTransferMode());
  ASSERT_EQ(NoteCount(), 3);
  EXPECT_EQ(HarmonicLevels(Record(note_), 15), (std::vector<float>{1000, 0, 600, 0, 300}));
  const int32_t selected = IndexOf(note_);
  const NoteRecord* partner = nullptr;
  for (int32_t i = 0; i < NoteCount(); ++i) {
    if (i != selected && At(i).start < 0.5f) partner = &At(i);
  }
  ASSERT_NE(partner, nullptr);
  EXPECT_EQ(HarmonicLevels(*partner->analysis, 15), (std::vector<float>{800, 400, 200}));
  EXPECT_FLOAT_EQ(NoteFrequencyAtFrame(partner->analysis.get(), 15), 400.0f);

  Undo(false);
  EXPECT_EQ(TrackImage(track_), before);
}

// A note whose coinciding harmonics are silent gives its octave partner
// nothing: the raising preview pastes the partner and leaves it without
// sound. Kept with Return, or carried out by a delete, the transfer takes
// it away again, so that the Rip holds no note its file would leave out.
TEST_F(TransferRipTest, AKeptTransferLeavesNoPartnerWithoutSound)
{
  for (const bool byDelete : {false, true}) {
    SCOPED_TRACE(byDelete ? "the delete's transfer" : "Return");
    WVFreeTrackNotes(trackStore().records[track_], 0);
    const uint32_t note = AddToneNote(0.0f, 30, 200.0f, {1000, 0, 600, 0, 300});
    AddToneNote(1.0f, 30, 300.0f, {900, 500});
    Select({note});
    EnterHarmonicTransfer(1.0f);

    PreviewHarmonicTransfer(TransferLevelStep);
    ASSERT_EQ(NoteCount(), 3) << "the partner pasted an octave up";
    if (byDelete) {
      const NoteIdSet set = NoteIdSetFromList(true, nullptr);
      TransferHarmonics(2, true, &set);
    } else {
      LeaveTransferMode(false);
    }

    EXPECT_FALSE(IsHarmonicTransferMode());
    EXPECT_EQ(NoteCount(), 2);
    for (int32_t i = 0; i < NoteCount(); ++i) {
      ASSERT_NE(At(i).analysis, nullptr) << i;
      EXPECT_GT(At(i).analysis->harmonicCount, 0) << i;
      EXPECT_GT(HarmonicFrameCount(*At(i).analysis), 0) << i;
    }
  }
}

TEST_F(TransferUndoTest, ATrackWithoutRoomForThePartnersIsLeftAlone)
{
  // Fill the track to its note limit with notes far later.
  NoteArray& notes = Notes(track_);
  auto full = std::make_unique<NoteRecord[]>(kMaxNotesPerArray);
  for (int32_t i = 0; i < notes.count; ++i) full[i] = std::move(notes.notes[i]);
  for (int32_t i = notes.count; i < kMaxNotesPerArray; ++i) {
    full[i].start = full[i].firstStart = 100.0f + 0.001f * static_cast<float>(i);
    full[i].end = full[i].firstEnd = full[i].start + 0.5f;
  }
  notes.notes = std::move(full);
  notes.count = notes.capacity = kMaxNotesPerArray;
  const std::vector<float> levels = HarmonicLevels(Record(note_), 15);

  EXPECT_FALSE(TransferHarmonics(0, false, nullptr));

  EXPECT_EQ(Messages(), std::vector<std::u16string>{u"There was a problem placing the note."});
  EXPECT_EQ(NoteCount(), kMaxNotesPerArray);
  EXPECT_EQ(HarmonicLevels(Record(note_), 15), levels);
  EXPECT_TRUE(IsHarmonicTransferMode());
}

}  // namespace
