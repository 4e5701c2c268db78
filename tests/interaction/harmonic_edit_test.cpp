// Harmonic edit mode on a Rip of two notes of 40 frames (1/64 s each), six
// harmonics in two layers (layer 0 at level 1000, layer 1 at 500): the
// first, at 1 s, is selected and shown in the panel. Presses and drags go
// through the hover pass, the press dispatch and the landed drag tracker;
// undo steps are really stored.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <set>
#include <vector>

#include "document/note_harmonics.h"
#include "document/track_store.h"
#include "document/undo_restore.h"
#include "document/undo_ring.h"
#include "document/undo_store.h"
#include "interaction/harmonic_edit_drawing.h"
#include "interaction/harmonic_edit_mode.h"
#include "interaction/harmonic_level_drag.h"
#include "interaction/note_drag.h"
#include "interaction/view_keys.h"
#include "interaction/view_menu_layout.h"
#include "note_frame_fixture.h"
#include "platform/file_ops.h"
#include "view/quad_batch.h"
#include "view/time_axis.h"

namespace {

constexpr int32_t kKeyCommand = 55;
constexpr int32_t kKeyShift = 56;
constexpr int32_t kKeyOption = 58;

class HarmonicEditTest : public NoteFrameTest {
protected:
    static constexpr int32_t kFrames = 40;
    static constexpr int32_t kRows = 6;
    static constexpr float kLayer0Level = 1000.0f;
    static constexpr float kLayer1Level = 500.0f;

    void SetUp() override
    {
        NoteFrameTest::SetUp();
        noteOperationSteps() = {StoreEditUndoStep, LockMutexTimed, UnlockMutex};
        UndoFreeSpaceProbe() = [](const Text16*) -> std::optional<uint64_t> { return uint64_t{1} << 40; };
        editing::interactionHooks().SetDragState = SetDragState;
        savedClock_ = DragStepClock;
        DragStepClock = [] { return now() += 100000; };
        LayoutMenuBar();
        note_ = AddEditNote(1.0f, kRows, 1);
        other_ = AddEditNote(3.0f, kRows, 2);
        Select({note_});
        EnterHarmonicEditMode();
    }

    void TearDown() override
    {
        HandleMouseUp(kMainWindowHandle);
        LeaveHarmonicEditMode();
        ResetHarmonicEditState();
        noteDrag() = {};
        DragStepClock = savedClock_;
        keys_.ReleaseAllKeys();
        CloseAllUndoFiles(-1);
        UndoFreeSpaceProbe() = FreeDiskSpace;
        NoteFrameTest::TearDown();
    }

    static int64_t& now()
    {
        static int64_t micros = 0;
        return micros;
    }

    // A note of 40 frames from start with rows harmonics of two layers.
    static uint32_t AddEditNote(float start, int32_t rows, int32_t seed)
    {
        const uint32_t index = AddNote(0, start, start + static_cast<float>(kFrames * kFrame));
        NoteRecord& note = Note(0, index);
        note.unstretchedStart = note.start;
        note.unstretchedEnd = note.end;
        note.analysis = MakeUndoRecord(kFrames, rows, seed);
        HarmonicRecord& record = *note.analysis;
        record.endFrame -= record.firstFrame;
        record.firstFrame = 0;
        record.adjustmentCount = 0;
        record.candidates[0].instrument = 0;
        for (int32_t row = 0; row < rows; ++row) {
            for (int32_t frame = 0; frame < kFrames; ++frame) {
                WVSetNoteAmplitude(&record, row, frame, 0, kLayer0Level);
                WVSetNoteAmplitude(&record, row, frame, 1, kLayer1Level);
            }
        }
        note.analysisCount = 1;
        return index;
    }

    static float Level(uint32_t note, int32_t row, int32_t frame, int32_t layer)
    {
        return WVGetHarmonicLevel(Note(0, note).analysis.get(), static_cast<uint32_t>(row), frame, layer);
    }
    static float RowHeight() { return HarmonicRowHeight(harmonicEdit()); }
    // The y of a level in a row's band, and the middle of the band.
    static int32_t YOfLevel(int32_t row, float level)
    {
        const HarmonicEditState& state = harmonicEdit();
        const float bandBottom = static_cast<float>(state.panel.bottom) - std::trunc(row * RowHeight() + 0.5f);
        return static_cast<int32_t>(std::lround(bandBottom - level / state.rowScale * RowHeight()));
    }
    static int32_t RowY(int32_t row)
    {
        return harmonicEdit().panel.bottom - static_cast<int32_t>((static_cast<float>(row) + 0.5f) * RowHeight());
    }
    // The middle of a frame of the edit note (two points a frame).
    int32_t FrameX(int32_t frame) const
    {
        return static_cast<int32_t>(ViewXOfTime(Note(0, note_).start + static_cast<float>(frame * kFrame))) + 1;
    }

    static std::set<int32_t> PickedRows()
    {
        std::set<int32_t> rows;
        for (int32_t r = 0; r < kMaxHarmonics; ++r) {
            if (harmonicEdit().rowPicked[static_cast<size_t>(r)] != 0) rows.insert(r);
        }
        return rows;
    }

    void HoldKeys(const std::vector<int32_t>& keys)
    {
        keys_.ReleaseAllKeys();
        for (const int32_t key : keys) keys_.SetVirtualKeyDown(key, true);
    }

    // The pointer over (x, y) and a press there, as the view makes it.
    static bool PressRowsAt(int32_t x, int32_t y)
    {
        MovePointer(x, y);
        BeginMouseTracking(kMainWindowHandle, x, y, kMainViewPressKind);
        return ViewMouseDown(x, y, false);
    }
    // The first movement past the tracker's threshold makes the press a
    // drag; the movements after it are the drag's steps.
    static void BeginDrag(int32_t x, int32_t y) { DragTo(x, y + 4); }
    static void DragTo(int32_t x, int32_t y)
    {
        SetScrollOrigin({static_cast<int16_t>(y), static_cast<int16_t>(x)});
        HandleMouseMovedOrDragged(kMainWindowHandle, x, y);
    }

    // A rendering (or other) copy of a note as the playback makes it.
    static std::unique_ptr<HarmonicRecord> CopyOf(uint32_t note, int32_t mode)
    {
        std::unique_ptr<HarmonicRecord> copy;
        EXPECT_TRUE(WVPrepareNoteCopy(Note(0, note).analysis.get(), copy, mode, static_cast<float>(kFrame),
                                      static_cast<float>(kFrame), false, false, 0, nullptr, 0));
        return copy;
    }

    static int32_t UndoSteps()
    {
        const UndoRing* ring = FindTrackUndoRing(0);
        return ring != nullptr ? ring->stepCount : 0;
    }

    uint32_t note_ = 0;
    uint32_t other_ = 0;

private:
    int64_t (*savedClock_)() = nullptr;
};

TEST_F(HarmonicEditTest, EnteringLoadsTheOneSelectedNoteWithEveryFlagSet)
{
    ASSERT_TRUE(HarmonicEditHasNote());
    const HarmonicEditState& state = harmonicEdit();
    EXPECT_EQ(ViewMode, kViewModeHarmonicEdit);
    EXPECT_TRUE(state.active);
    EXPECT_EQ(PickedRows().size(), static_cast<size_t>(kMaxHarmonics));
    EXPECT_EQ(state.panel.top, MenuLayout.menuBar.bottom + 16);
    EXPECT_EQ(state.panel.bottom, MenuLayout.statusArea.top - 16);
    // 1.2 x the largest summed level.
    EXPECT_FLOAT_EQ(state.rowScale, 1.2f * (kLayer0Level + kLayer1Level));
    EXPECT_TRUE(HoverHarmonicRow(RowY(2)));
    EXPECT_EQ(HarmonicEditItemUnderPointer(), 2);
}

struct PickCase {
    const char* name;
    int32_t lastClicked;  // -1: no earlier click
    std::vector<int32_t> keys;
    int32_t row;
    std::set<int32_t> picked;
};

TEST_F(HarmonicEditTest, PressesPickRowsByTheirModifiers)
{
    std::set<int32_t> every;
    for (int32_t r = 0; r < kMaxHarmonics; ++r) every.insert(r);
    std::set<int32_t> fromOne;
    for (int32_t r = 1; r < kMaxHarmonics; r += 2) fromOne.insert(r);
    std::set<int32_t> fromFive;
    for (int32_t r = 5; r < kMaxHarmonics; r += 6) fromFive.insert(r);
    const PickCase cases[] = {
        {"plain", 1, {}, 3, {3}},
        {"command adds", 1, {kKeyCommand}, 3, {1, 3}},
        {"shift after the last clicked", 1, {kKeyShift}, 4, {1, 2, 3, 4}},
        {"shift before the last clicked", 4, {kKeyShift}, 1, {1, 2, 3, 4}},
        {"command shift on row 0", 1, {kKeyCommand, kKeyShift}, 0, every},
        {"command shift on row 1", 3, {kKeyCommand, kKeyShift}, 1, fromOne},
        {"command shift on row 5", 3, {kKeyCommand, kKeyShift}, 5, fromFive},
    };
    const int32_t x = FrameX(5);
    for (const PickCase& c : cases) {
        // The earlier click picks the last clicked row alone.
        keys_.ReleaseAllKeys();
        ASSERT_TRUE(PressRowsAt(x, RowY(c.lastClicked))) << c.name;
        HandleMouseUp(kMainWindowHandle);
        HoldKeys(c.keys);
        ASSERT_TRUE(PressRowsAt(x, RowY(c.row))) << c.name;
        HandleMouseUp(kMainWindowHandle);
        EXPECT_EQ(PickedRows(), c.picked) << c.name;
        EXPECT_EQ(harmonicEdit().lastClickedRow, c.row) << c.name;
    }
    EXPECT_EQ(Level(note_, 3, 5, 0), kLayer0Level);  // picking draws nothing
    EXPECT_EQ(UndoSteps(), 0);
}

TEST_F(HarmonicEditTest, LevelDragWritesALineWithOneUndoStepAndReloadsAtItsEnd)
{
    DocumentSavedFlag = true;
    HoldKeys({kKeyOption});
    const int32_t row = 2;
    ASSERT_TRUE(PressRowsAt(FrameX(10), YOfLevel(row, 100.0f)));
    EXPECT_EQ(UndoSteps(), 1);
    EXPECT_FALSE(DocumentSavedFlag);
    EXPECT_EQ(noteDrag().mode, 20);
    EXPECT_NEAR(Level(note_, row, 10, 0), 100.0f, 20.0f);

    // One step from frame 10 to frame 20: the frames between follow the line.
    keys_.ReleaseAllKeys();
    BeginDrag(FrameX(10), YOfLevel(row, 100.0f));
    DragTo(FrameX(20), YOfLevel(row, 1100.0f));
    const float first = Level(note_, row, 10, 0);
    const float last = Level(note_, row, 20, 0);
    EXPECT_NEAR(last, 1100.0f, 20.0f);
    for (int32_t frame = 11; frame < 20; ++frame) {
        EXPECT_NEAR(Level(note_, row, frame, 0), first + (last - first) * static_cast<float>(frame - 10) / 10.0f, 1.0f)
            << frame;
    }
    EXPECT_EQ(Level(note_, row, 21, 0), kLayer0Level);
    EXPECT_EQ(Level(note_, row, 15, 1), kLayer1Level);  // only the selected layer
    EXPECT_EQ(Level(note_, row + 1, 15, 0), kLayer0Level);
    // The edit copy drew the same line.
    EXPECT_EQ(WVGetHarmonicLevel(harmonicEdit().copy.get(), row, 15, 0), Level(note_, row, 15, 0));
    const HarmonicRecord* before = harmonicEdit().copy.get();

    HandleMouseUp(kMainWindowHandle);
    EXPECT_EQ(noteDrag().mode, 0);
    EXPECT_NE(harmonicEdit().copy.get(), before);
    EXPECT_EQ(WVGetHarmonicLevel(harmonicEdit().copy.get(), row, 15, 0), Level(note_, row, 15, 0));
    EXPECT_EQ(UndoSteps(), 1);

    Undo(false);
    for (int32_t frame = 10; frame <= 20; ++frame) EXPECT_EQ(Level(note_, row, frame, 0), kLayer0Level) << frame;
}

TEST_F(HarmonicEditTest, LevelAboveTheBandIsClampedAndOneBelowIsZero)
{
    // A large row scale puts the highest level within a band's reach.
    harmonicEdit().rowScale = 40000.0f;
    const int32_t row = 1;
    const auto h = static_cast<int32_t>(RowHeight());
    HoldKeys({kKeyOption});
    ASSERT_TRUE(PressRowsAt(FrameX(6), RowY(row)));
    keys_.ReleaseAllKeys();
    BeginDrag(FrameX(6), RowY(row));
    DragTo(FrameX(6), RowY(row) - 2 * h);
    EXPECT_EQ(Level(note_, row, 6, 0), 32768.0f);
    DragTo(FrameX(8), RowY(row) + h);
    EXPECT_EQ(Level(note_, row, 8, 0), 0.0f);
    EXPECT_EQ(Level(note_, row + 1, 6, 0), kLayer0Level);
}

TEST_F(HarmonicEditTest, MaskSilencesOnlyTheEditNotesRenderingCopyWhileTheMarkerIsSet)
{
    // Row 3 alone picked, layer 1 switched off.
    ASSERT_TRUE(PressRowsAt(FrameX(5), RowY(3)));
    HandleMouseUp(kMainWindowHandle);
    ToggleHarmonicLayer(1);
    ASSERT_EQ(harmonicEdit().layerOn[1], 0);

    const std::unique_ptr<HarmonicRecord> playback = CopyOf(note_, kCopyForRendering);
    for (int32_t row = 0; row < kRows; ++row) {
        EXPECT_EQ(WVGetHarmonicLevel(playback.get(), row, 7, 0), row == 3 ? kLayer0Level : 0.0f) << row;
        EXPECT_EQ(WVGetHarmonicLevel(playback.get(), row, 7, 1), 0.0f) << row;
    }
    // The other note of the Rip and a drawing copy keep every level.
    const std::unique_ptr<HarmonicRecord> otherNote = CopyOf(other_, kCopyForRendering);
    const std::unique_ptr<HarmonicRecord> drawing = CopyOf(note_, kCopyForNoteImage);
    for (const HarmonicRecord* copy : {otherNote.get(), drawing.get()}) {
        EXPECT_EQ(WVGetHarmonicLevel(copy, 0, 7, 0), kLayer0Level);
        EXPECT_EQ(WVGetHarmonicLevel(copy, 3, 7, 1), kLayer1Level);
    }

    // Loaded only to be shown (the transfer preview), the note is not masked.
    LoadHarmonicEditNote(static_cast<int32_t>(note_), false);
    EXPECT_EQ(WVGetHarmonicLevel(CopyOf(note_, kCopyForRendering).get(), 0, 7, 1), kLayer1Level);
    // Out of the mode nothing is masked either.
    LoadHarmonicEditNote(static_cast<int32_t>(note_), true);
    ToggleHarmonicLayer(1);
    EXPECT_EQ(WVGetHarmonicLevel(CopyOf(note_, kCopyForRendering).get(), 0, 7, 1), 0.0f);
    LeaveHarmonicEditMode();
    EXPECT_EQ(WVGetHarmonicLevel(CopyOf(note_, kCopyForRendering).get(), 0, 7, 1), kLayer1Level);
}

TEST_F(HarmonicEditTest, DigitKeysSwitchLayersAndSelectTheLayerTheySwitchOn)
{
    HandleViewKey(kViewKeyDigit1 + 1, true);
    EXPECT_EQ(harmonicEdit().layerOn[1], 0);
    EXPECT_EQ(harmonicEdit().selectedLayer, 0);
    HandleViewKey(kViewKeyDigit1 + 1, true);
    EXPECT_EQ(harmonicEdit().layerOn[1], 1);
    EXPECT_EQ(harmonicEdit().selectedLayer, 1);

    // With the marker clear the keys do nothing.
    LoadHarmonicEditNote(static_cast<int32_t>(note_), false);
    HandleViewKey(kViewKeyDigit1, true);
    EXPECT_EQ(harmonicEdit().layerOn[0], 1);
}

TEST_F(HarmonicEditTest, TwoSelectedNotesLoadNothingAndLeavingResetsTheMode)
{
    Select({note_, other_});
    LeaveHarmonicEditMode();
    EnterHarmonicEditMode();
    EXPECT_FALSE(HarmonicEditHasNote());
    EXPECT_FALSE(HoverHarmonicRow(RowY(1)));
    ASSERT_TRUE(AllocateQuadBatch());
    int32_t count = 0;
    DrawHarmonicEditOverlay(count);
    EXPECT_EQ(count, 0);

    Select({note_});
    ASSERT_TRUE(HarmonicEditHasNote());
    ASSERT_TRUE(PressRowsAt(FrameX(5), RowY(2)));
    HandleMouseUp(kMainWindowHandle);
    ToggleHarmonicLayer(0);

    LeaveHarmonicEditMode();
    EXPECT_EQ(ViewMode, kViewModeMoveResize);
    EXPECT_FALSE(HarmonicEditHasNote());
    EXPECT_EQ(harmonicEdit().copy, nullptr);
    EXPECT_EQ(PickedRows().size(), static_cast<size_t>(kMaxHarmonics));
    EXPECT_EQ(harmonicEdit().layerOn[0], 1);
    EXPECT_EQ(harmonicEdit().lastClickedRow, -1);
    FreeQuadBatch();
}

TEST_F(HarmonicEditTest, NoteWithoutRowsOrTimeHoversDrawsAndWritesNothing)
{
    const uint32_t empty = AddEditNote(5.0f, kRows, 3);
    Note(0, empty).analysis->harmonicCount = 0;
    Select({empty});
    ASSERT_TRUE(HarmonicEditHasNote());
    EXPECT_FALSE(HoverHarmonicRow(RowY(0)));
    HoldKeys({kKeyOption});
    DragHarmonicLevels(FrameX(3), -harmonicEdit().panel.bottom + 5, false);
    ASSERT_TRUE(AllocateQuadBatch());
    int32_t count = 0;
    DrawHarmonicEditOverlay(count);
    EXPECT_EQ(count, 0);
    FreeQuadBatch();
    EXPECT_EQ(UndoSteps(), 0);

    // A note of no length counts as unstretched: the press writes one frame.
    Note(0, note_).end = Note(0, note_).start;
    Select({note_});
    ASSERT_TRUE(HarmonicEditHasNote());
    EXPECT_EQ(harmonicEdit().stretchRatio, 1.0f);
    ASSERT_TRUE(PressRowsAt(FrameX(3), harmonicEdit().panel.bottom));
    EXPECT_EQ(Level(note_, 0, 3, 0), 0.0f);
    EXPECT_EQ(Level(note_, 0, 4, 0), kLayer0Level);
}

TEST_F(HarmonicEditTest, OverlayDrawsThePanelAndColouredCurvesWithTheirAlphas)
{
    ASSERT_TRUE(AllocateQuadBatch());
    // Row 2 alone picked; the pointer then leaves the rows.
    ASSERT_TRUE(PressRowsAt(FrameX(5), RowY(2)));
    HandleMouseUp(kMainWindowHandle);
    ClearHoveredHarmonicRow();

    int32_t count = 0;
    DrawHarmonicEditOverlay(count);
    // The panel, then per row the sum and two layers over 40 frames.
    ASSERT_EQ(count, 4 * (1 + kRows * 3 * kFrames));
    const auto alphaAt = [](int32_t quad) { return QuadBatch[4 * quad].alpha; };
    const auto rgbAt = [](int32_t quad) {
        const BatchVertex& v = QuadBatch[4 * quad];
        return (uint32_t{v.red} << 16) | (uint32_t{v.green} << 8) | v.blue;
    };
    EXPECT_EQ(alphaAt(0), 0xE0);
    EXPECT_EQ(rgbAt(0), 0u);
    const auto curve = [](int32_t row, int32_t part) { return 1 + (row * 3 + part) * kFrames; };
    struct Expected {
        int32_t row;
        int32_t part;  // 0 the sum, 1 + layer
        uint32_t rgb;
        uint8_t alpha;
    };
    for (const Expected& e : {Expected{2, 0, 0xFFFFFF, 224}, Expected{2, 1, 0xFFFFFF, 112},
                              Expected{2, 2, 0x00FFFF, 112}, Expected{0, 0, 0xFFFFFF, 112},
                              Expected{0, 2, 0x00FFFF, 56}}) {
        EXPECT_EQ(rgbAt(curve(e.row, e.part)), e.rgb) << e.row << "/" << e.part;
        EXPECT_EQ(alphaAt(curve(e.row, e.part)), e.alpha) << e.row << "/" << e.part;
    }
    // A quad of the sum reaches up to its level over the band's bottom.
    const BatchVertex& top = QuadBatch[4 * curve(2, 0)];
    const BatchVertex& bottom = QuadBatch[4 * curve(2, 0) + 1];
    EXPECT_NEAR(bottom.y - top.y, (kLayer0Level + kLayer1Level) / harmonicEdit().rowScale * RowHeight() + 1.0f,
                1.0f);

    // A switched-off layer at a quarter; without the marker the panel is
    // lighter and the alphas start at 96.
    ToggleHarmonicLayer(1);
    count = 0;
    DrawHarmonicEditOverlay(count);
    EXPECT_EQ(alphaAt(curve(2, 2)), 56);
    LoadHarmonicEditNote(static_cast<int32_t>(note_), false);
    count = 0;
    DrawHarmonicEditOverlay(count);
    EXPECT_EQ(alphaAt(0), 0x60);
    EXPECT_EQ(alphaAt(curve(2, 0)), 96);
    EXPECT_EQ(HarmonicLayerColour(6), 0xFF0000u);
    EXPECT_EQ(HarmonicLayerColour(200), 0xFF0000u);
    FreeQuadBatch();
}

}  // namespace
