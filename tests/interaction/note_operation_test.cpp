/*
 * Checks the frame that BeginNoteOperation and EndNoteOperation put round an edit of notes, on a
 * Rip of three notes of one second. The undo, lock and redraw calls run through the fixture's
 * recording fakes, so a test can compare their order and the notes of the stored step. A begin
 * that returns true leaves the document lock held and has to be matched by an end; a refused begin
 * holds nothing, and its tests call no end. The tables cover the progress message, the range of
 * notes stored for undo, and the refusals.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "document/note_list.h"
#include "document/rip_list.h"
#include "note_frame_fixture.h"

namespace {

using Events = std::vector<std::string>;

class NoteOperationTest : public NoteFrameTest {
protected:
    void SetUp() override
    {
        NoteFrameTest::SetUp();
        // At 64 frames a second the notes lie end to end at [0, 1], [1, 2] and [2, 3] s. The seed
        // differs so that their analyses differ too.
        for (int32_t i = 0; i < 3; ++i) AddFramedNote(64.0 * i, 64, i + 1);
    }

    static std::vector<std::pair<float, float>> Times()
    {
        std::vector<std::pair<float, float>> times;
        const NoteArray& notes = TrackAt(0)->noteArrays[0];
        for (int32_t i = 0; i < notes.count; ++i) times.emplace_back(notes.notes[i].start, notes.notes[i].end);
        return times;
    }
};

TEST_F(NoteOperationTest, StoresTheUndoStepBeforeTheLockAndReleasesTheLockBeforeTheImages)
{
    Select({0, 1});
    ASSERT_TRUE(BeginNoteOperation("MGS_changingscale", false, false, true));
    EXPECT_TRUE(DocumentLockHeldHere());
    EXPECT_EQ(events(), (Events{"StoreUndoStep", "lock Document", "progress frame"}));

    events().clear();
    // Clears the modified flag after the begin, so the flag found set at the end of the test can
    // only come from EndNoteOperation.
    ripList().entries[0].flags = 0;
    EndNoteOperation(false);
    // The document lock has to be gone before the image lock is taken; an end that nested the two
    // would give another order here.
    EXPECT_EQ(events(), (Events{"unlock Document", "lock NoteImage", "unlock NoteImage"}));
    EXPECT_FALSE(DocumentLockHeldHere());
    EXPECT_EQ(ProgressState().percent, -1);
    EXPECT_NE(ripList().entries[0].flags & kRipEntryModified, 0);
}

struct ProgressCase {
    const char* name;
    std::vector<uint32_t> selection;
    bool wholeRip;
    const char* nameId;
    int32_t percent;  // after the begin: -1 no message
};

class OperationProgressTable : public NoteOperationTest, public ::testing::WithParamInterface<ProgressCase> {};

TEST_P(OperationProgressTable, ShowsAMessageFromTwoNotes)
{
    Select(GetParam().selection);
    ASSERT_TRUE(BeginNoteOperation(GetParam().nameId, GetParam().wholeRip, false, true));
    // The state is copied between begin and end, because the end sets the percentage back to -1
    // and would hide the message.
    const view::ViewProgressState state = ProgressState();
    EndNoteOperation(GetParam().wholeRip);
    EXPECT_EQ(state.percent, GetParam().percent);
    if (state.percent == 0) {
        EXPECT_EQ(std::u16string(Text16View(state.text.data())), u"Changing Scale\u2026");
    }
}

// The whole-Rip case has one note selected and still shows a message, since the three notes of the
// Rip count there. Without a name id there is none, even for three notes.
INSTANTIATE_TEST_SUITE_P(
    Cases, OperationProgressTable,
    ::testing::Values(ProgressCase{"OneNote", {1}, false, "MGS_changingscale", -1},
                      ProgressCase{"TwoNotes", {0, 2}, false, "MGS_changingscale", 0},
                      ProgressCase{"WholeRipCountsTheRipsNotes", {1}, true, "MGS_changingscale", 0},
                      ProgressCase{"NoName", {0, 1, 2}, false, nullptr, -1}),
    [](const ::testing::TestParamInfo<ProgressCase>& info) { return std::string(info.param.name); });

struct UndoCase {
    const char* name;
    std::vector<uint32_t> selection;
    bool wholeRip;
    bool allTracksNotes;
    std::vector<int32_t> undone;
};

class OperationUndoTable : public NoteOperationTest, public ::testing::WithParamInterface<UndoCase> {};

TEST_P(OperationUndoTable, StoresOneStepOfTheNotesItMayChange)
{
    Select(GetParam().selection);
    ASSERT_TRUE(BeginNoteOperation(nullptr, GetParam().wholeRip, GetParam().allTracksNotes, true));
    EndNoteOperation(GetParam().wholeRip);
    ASSERT_EQ(undoSets().size(), 1u);
    EXPECT_EQ(undoSets()[0], GetParam().undone);
}

// The undo step holds a run of indices and not the bare selection: with notes 0 and 2 selected,
// note 1 between them is stored as well.
INSTANTIATE_TEST_SUITE_P(
    Cases, OperationUndoTable,
    ::testing::Values(UndoCase{"WholeRipWhateverTheSelection", {1}, true, false, {0, 1, 2}},
                      UndoCase{"AllTracksNotes", {2}, false, true, {0, 1, 2}},
                      UndoCase{"TheRunFromTheLowestToTheHighestSelected", {0, 2}, false, false, {0, 1, 2}},
                      UndoCase{"OneSelectedNote", {1}, false, false, {1}}),
    [](const ::testing::TestParamInfo<UndoCase>& info) { return std::string(info.param.name); });

TEST_F(NoteOperationTest, WithoutStoreUndoNoStepIsStored)
{
    Select({0});
    ASSERT_TRUE(BeginNoteOperation(nullptr, false, false, false));
    EndNoteOperation(false);
    EXPECT_TRUE(undoSets().empty());
}

struct RefusalCase {
    const char* name;
    void (*arrange)();
    bool wholeRip;
};

class OperationRefusalTable : public NoteOperationTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(OperationRefusalTable, ChangesNothingAndHoldsNothing)
{
    Select({0});
    NoteSelection().start = 0.5f;  // a span that would cut note 0
    GetParam().arrange();
    // In the cases that keep the selection, the span start of 0.5 lies inside note 0 at [0, 1]. A
    // begin that cut before it refused would leave four notes instead of three.
    const auto before = Times();
    const int32_t selected = NoteSelection().count;

    EXPECT_FALSE(BeginNoteOperation("MGS_changingscale", GetParam().wholeRip, false, true));
    EXPECT_TRUE(events().empty());
    EXPECT_FALSE(DocumentLockHeldHere());
    EXPECT_EQ(Times(), before);
    EXPECT_EQ(NoteSelection().count, selected);
    EXPECT_EQ(ProgressState().percent, -1);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OperationRefusalTable,
    ::testing::Values(
        RefusalCase{"RipWithoutNotesEvenForTheWholeRip", [] {
                        ClearSelection(true);
                        // Track 1 has frames from the fixture but no notes, so the missing notes
                        // alone cause this refusal.
                        trackStore().current = 1;
                    }, true},
        RefusalCase{"RipWithoutFrames", [] { TrackAt(0)->frameCount = 0; }, true},
        RefusalCase{"EmptySelection", [] { ClearSelection(true); }, false},
        RefusalCase{"WhileAFileIsRead", [] { WaveLoadActive = 1; }, true}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

TEST_F(NoteOperationTest, CutsTheSelectionAtItsSpan)
{
    Select({0});
    NoteSelection().start = 0.5f;
    ASSERT_TRUE(BeginNoteOperation(nullptr, false, false, true));
    EndNoteOperation(false);
    // The part before the span stays in the Rip, outside the selection.
    EXPECT_EQ(Times(), (std::vector<std::pair<float, float>>{{0.0f, 0.5f}, {0.5f, 1.0f}, {1.0f, 2.0f}, {2.0f, 3.0f}}));
    ASSERT_EQ(NoteSelection().count, 1);
    // The cut puts the first half at index 0 and moves the later notes up by one, so the selection
    // has to follow its half to index 1.
    EXPECT_EQ(NoteSelection().items[0], 1u);
}

}  // namespace
