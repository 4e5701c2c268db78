// The edit commands under the undo store: a deletion and a time-signature
// change each come back whole with one Undo.
#include <gtest/gtest.h>

#include <vector>

#include "../document/undo_fixture.h"
#include "document/note_id_set.h"
#include "document/note_list.h"
#include "editing/track_commands.h"

namespace {

using EditUndoTest = UndoTest;

TEST_F(EditUndoTest, DeletedNotesComeBackWithTheirNoteIds)
{
  for (int32_t seed = 6; seed <= 20; ++seed) AddNote(track_, 0.25f * static_cast<float>(seed), seed);
  const std::vector<NoteFileImage> original = TrackImage(track_);
  ASSERT_EQ(original.size(), 20u);

  // The caller's part: the undo step of the selected notes first.
  NoteList& selection = NoteSelection();
  selection.items.resize(std::max<size_t>(selection.items.size(), 20));
  NoteIdSet set = InitNoteIdSet(track_);
  for (int32_t i = 0; i < 20; ++i) {
    selection.items[i] = static_cast<uint32_t>(i);
    NoteIdSetAdd(set, track_, i);
  }
  selection.count = 20;
  ASSERT_TRUE(StoreUndoStep(&set, false, track_, false, false));

  DeleteSelectedNotes(nullptr);
  ASSERT_EQ(Notes(track_).count, 0);

  Undo(false);
  EXPECT_EQ(TrackImage(track_), original);
}

TEST_F(EditUndoTest, ApplyingATimeSignatureIsOneUndoStep)
{
  TrackRecord& track = trackStore().records[track_];
  const std::vector<float> bars(track.barEnds.get(), track.barEnds.get() + track.barCount);
  const uint16_t numerator = track.timeSignatureNumerator;
  const uint8_t option = track.timeSignatureType;
  ASSERT_NE(numerator, 3);
  ASSERT_FALSE(CanUndo());

  ApplyTimeSignature(3, 4, 2);
  ASSERT_EQ(track.timeSignatureNumerator, 3);
  ASSERT_EQ(track.timeSignatureType, 2);

  // A second step (one before the search, say) would leave the signature
  // after this Undo, or another step to undo.
  Undo(false);
  EXPECT_EQ(track.timeSignatureNumerator, numerator);
  EXPECT_EQ(track.timeSignatureType, option);
  EXPECT_EQ(std::vector<float>(track.barEnds.get(), track.barEnds.get() + track.barCount), bars);
  EXPECT_FALSE(CanUndo());
}

}  // namespace
