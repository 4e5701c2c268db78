/*
 * Checks the copies that SnapshotSelectedNotes makes of the selected notes, read back through
 * noteSnapshot, SnapshotNoteCount and SnapshotNote. A snapshot keeps two lists: the notes as they
 * were, and a second list whose analysis records can be moved to another pitch. The boolean
 * argument asks for a harmonic transfer snapshot, which copies notes only while a transfer mode is
 * set.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "document/note_list.h"
#include "editing/harmonic_transfer.h"
#include "note_frame_fixture.h"

namespace {

using Events = std::vector<std::string>;

class NoteSnapshotTest : public NoteFrameTest {
protected:
    void SetUp() override
    {
        NoteFrameTest::SetUp();
        // The notes start at frames 0, 64 and 160 and last 32, 48 and 16 frames, so a mix-up of
        // starts, lengths or indices shows.
        AddFramedNote(0, 32, 1);
        AddFramedNote(64, 48, 2);
        AddFramedNote(160, 16, 3);
        Select({0, 1, 2});
    }
    void TearDown() override
    {
        // The transfer mode is global and the base fixture leaves it alone, so it is reset here
        // before the next test.
        harmonicTransferState() = {};
        NoteFrameTest::TearDown();
    }
};

TEST_F(NoteSnapshotTest, CopiesTheSelectedNotesWithAbsoluteFrames)
{
    ASSERT_TRUE(SnapshotSelectedNotes(false));
    EXPECT_EQ(events(), (Events{"lock NoteImage", "unlock NoteImage", "StoreUndoStep", "lock Document",
                                "unlock Document"}));
    EXPECT_EQ(undoSets(), (std::vector<std::vector<int32_t>>{{0, 1, 2}}));

    const NoteSnapshot& snapshot = noteSnapshot();
    ASSERT_EQ(SnapshotNoteCount(), 3);
    const int32_t firstFrames[] = {0, 64, 160};
    const int32_t lengths[] = {32, 48, 16};
    for (uint32_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const NoteRecord& note = Note(0, i);
        EXPECT_EQ(snapshot.first[i].start, note.start);
        EXPECT_EQ(snapshot.second[i].end, note.end);
        EXPECT_EQ(snapshot.first[i].analysis, nullptr);
        const view::ViewSnapshotNote shown = SnapshotNote(static_cast<int32_t>(i));
        EXPECT_EQ(shown.note, &snapshot.second[i]);
        ASSERT_NE(shown.record, nullptr);
        EXPECT_NE(shown.record, note.analysis.get());
        // The note's own record starts at frame 0, so the copy must add the start of the note:
        // note 1 starts at 1 s, which gives 64, and ends at 64 + 48 = 112.
        EXPECT_EQ(shown.record->firstFrame, firstFrames[i]);
        EXPECT_EQ(shown.record->endFrame, firstFrames[i] + lengths[i]);
        EXPECT_EQ(shown.record->fundamental, note.analysis->fundamental);
    }
    EXPECT_FLOAT_EQ(snapshot.spanStart, 0.0f);
    // The last note ends at frame 160 + 16 = 176, which is 2.75 s.
    EXPECT_FLOAT_EQ(snapshot.spanEnd, 176.0f / 64);
    EXPECT_EQ(SnapshotNote(3).note, nullptr);

    // The next snapshot replaces the copies (the address sanitizer sees the
    // old ones freed).
    Select({1});
    ASSERT_TRUE(SnapshotSelectedNotes(false));
    ASSERT_EQ(SnapshotNoteCount(), 1);
    EXPECT_EQ(SnapshotNote(0).record->firstFrame, 64);
}

TEST_F(NoteSnapshotTest, RefusedDuringADragKeepingTheOldSnapshot)
{
    ASSERT_TRUE(SnapshotSelectedNotes(false));
    events().clear();
    document::interactionHooks().DragMode = [] { return int32_t{2}; };
    EXPECT_FALSE(SnapshotSelectedNotes(false));
    EXPECT_TRUE(events().empty());
    EXPECT_EQ(SnapshotNoteCount(), 3);
}

TEST_F(NoteSnapshotTest, TransferSnapshotOutsideATransferModeCopiesNothing)
{
    ASSERT_TRUE(SnapshotSelectedNotes(false));
    events().clear();
    ASSERT_TRUE(SnapshotSelectedNotes(true));
    EXPECT_EQ(events(), (Events{"lock NoteImage", "unlock NoteImage"}));
    // The count stays at 3 although nothing was copied, so a reader has to test the record for
    // null and not rely on the count.
    EXPECT_EQ(SnapshotNoteCount(), 3);
    EXPECT_EQ(SnapshotNote(0).record, nullptr);
    EXPECT_TRUE(noteSnapshot().first.empty());
}

TEST_F(NoteSnapshotTest, TransferSnapshotMovesTheCopiesToThePartnerPitch)
{
    harmonicTransferState().mode = kHarmonicTransfer;
    harmonicTransferState().amount = 1.0f;  // an octave up
    ASSERT_TRUE(SnapshotSelectedNotes(true));
    const view::ViewSnapshotNote shown = SnapshotNote(1);
    ASSERT_NE(shown.record, nullptr);
    const HarmonicRecord& own = *Note(0, 1).analysis;
    EXPECT_FLOAT_EQ(shown.record->fundamental[5], 2.0f * own.fundamental[5]);
    EXPECT_FLOAT_EQ(shown.note->frequency, 2.0f * Note(0, 1).frequency);
    // The copy as at the snapshot keeps the note's own pitch.
    EXPECT_FLOAT_EQ(noteSnapshot().first[1].frequency, Note(0, 1).frequency);
}

}  // namespace
