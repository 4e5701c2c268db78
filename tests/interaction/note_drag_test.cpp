// The drags of the note view on a 10 s Rip with a logarithmic pitch axis:
// 128 pixels per second and the note area's left margin M = 143, so
// content x = 142 + 128 t. Drags start as the view starts them (a press
// tracked by the landed mouse tracker, a first movement past the
// threshold), every further movement runs one step under the tracker's
// lock, and the step clock is stepped by the test.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "../support/harmonic_record_builder.h"
#include "audio/playback_format.h"
#include "document/note_harmonics.h"
#include "document/note_table.h"
#include "notes/note_rows.h"
#include "theory/bar_grid_rebuild.h"
#include "document/note_selection.h"
#include "document/panes_hooks.h"
#include "document/pitch_conversions.h"
#include "document/undo_ring.h"
#include "interaction/drag_note_pitch.h"
#include "interaction/neighbour_glide.h"
#include "interaction/note_drag.h"
#include "interaction/note_operation.h"
#include "interaction/note_snapshot.h"
#include "interaction/note_view_press.h"
#include "interaction/pointer_hit.h"
#include "interaction/rubber_band.h"
#include "interaction/selection_backup.h"
#include "placed_notes_fixture.h"
#include "platform/engine_locks.h"
#include "platform/settings.h"
#include "view/pitch_axis.h"
#include "view/time_axis.h"

namespace {

// Fixture that swaps the step clock, the bar rebuild and the note operation's lock functions for
// test versions writing to shared logs. The tests set up notes or bars, drive the pointer through
// StartDragAt, MoveTo and Release, and then read the note table, noteDrag() and the logs.
class NoteDragTest : public PlacedNotesTest {
protected:
    void SetUp() override
    {
        PlacedNotesTest::SetUp();
        savedOutputDragMode_ = OutputDragMode;
        OutputDragMode = 1;
        // The clock's value is static and outlives a test, so it is set again here before the hook
        // that reads it goes in.
        now() = 1000;
        savedClock_ = DragStepClock;
        DragStepClock = [] { return now(); };
        savedPlayback_ = PlaybackFormat;
        rebuilds().clear();
        // Notes at the moment of the call whether the document lock is held, because afterwards it
        // may be released. The result 7 is a marker that the bar line test finds again in
        // noteDrag().barRebuilt.
        RebuildBarsFrom = [](int32_t bar, uint32_t flags, const void*, int32_t) {
            rebuilds().push_back({bar, flags, DocumentHeld()});
            return int32_t{7};
        };
        // The steps are saved before the two replacements below. Each replacement logs first and
        // then calls the real function, so the locking still happens and the log shows requests,
        // including one that might time out.
        savedSteps_ = noteOperationSteps();
        noteOperationSteps().Lock = [](MutexHandle* handle, int32_t timeout) {
            Record(std::string("lock ") + LockName(handle));
            return LockMutexTimed(handle, timeout);
        };
        noteOperationSteps().Unlock = [](MutexHandle* handle) {
            Record(std::string("unlock ") + LockName(handle));
            return UnlockMutex(handle);
        };
    }

    void TearDown() override
    {
        // Some tests end with the button still down, such as the one that leaves the pitch axis.
        // Their drag has to end while the test's hooks are still installed, so the mouse-up comes
        // before anything is put back.
        HandleMouseUp(kMainWindowHandle);
        ResetTransientEditState();
        ClearSelection(true);
        noteOperationSteps() = savedSteps_;
        DragStepClock = savedClock_;
        PlaybackFormat = savedPlayback_;
        SetTimeAxisScroll(0.0f);
        // Unlike the other hooks, this one goes back to a fixed function and not to a value saved
        // in SetUp.
        RebuildBarsFrom = WVRebuildBarsFrom;
        OutputDragMode = savedOutputDragMode_;
        keys_.ReleaseAllKeys();
        PlacedNotesTest::TearDown();
    }

    // One call of the bar rebuild hook: its first two arguments, and whether the document lock was
    // held during it.
    struct Rebuild {
        int32_t bar;
        uint32_t flags;
        bool documentHeld;
    };
    // Lives in a function so that the hook, a lambda without captures, can reach it. SetUp empties
    // it for each test.
    static std::vector<Rebuild>& rebuilds()
    {
        static std::vector<Rebuild> recorded;
        return recorded;
    }
    // Handed out by reference because the tests both set and advance it, while the clock hook
    // reads the current value at each call.
    static int64_t& now()
    {
        static int64_t micros = 0;
        return micros;
    }
    // Tells locks apart by address. DocumentHeld matches these exact names, so a change of
    // spelling here has to be made there too.
    static const char* LockName(const MutexHandle* handle)
    {
        return handle == &DocumentLock ? "DocumentLock" : handle == &NoteImageLock ? "NoteImageLock" : "other";
    }
    // Replays the log in calls(), adding one for a lock and taking one off for an unlock: lock,
    // lock, unlock leaves 1, so held. Clearing the log while the lock is held would make the later
    // unlock count as -1, so tests clear it between steps.
    static bool DocumentHeld()
    {
        int32_t depth = 0;
        for (const std::string& call : calls()) {
            if (call == "lock DocumentLock") ++depth;
            if (call == "unlock DocumentLock") --depth;
        }
        return depth > 0;
    }

    // The pointer's pass over (x, y), the press there and the first
    // movement that makes it a drag.
    static void StartDragAt(int32_t x, int32_t y)
    {
        // The point is given with y first and then x. Both are narrowed to 16 bits, so test
        // coordinates have to stay within that range.
        SetScrollOrigin({static_cast<int16_t>(y), static_cast<int16_t>(x)});
        view::interactionHooks().PointerStatusText(kMainWindowHandle, x, y);
        BeginMouseTracking(kMainWindowHandle, x, y, kMainViewPressKind);
        // Four pixels are enough to start the drag but stay within the 12 that leave both
        // direction locks open, so the test's own next movement picks the direction.
        MoveTo(x, y + 4);
    }
    // One pointer movement, a step later on the step clock.
    static void MoveTo(int32_t x, int32_t y)
    {
        // The clock moves on before the event is sent, so the step that the event runs already
        // reads the later time.
        now() += 10;
        // The position is set here as well as passed to the handler, because DragTrackCallback
        // takes no arguments; the stretch test below steers it through this call alone.
        SetScrollOrigin({static_cast<int16_t>(y), static_cast<int16_t>(x)});
        HandleMouseMovedOrDragged(kMainWindowHandle, x, y);
    }
    static void Release() { HandleMouseUp(kMainWindowHandle); }

    // The frame counts from the note's own first frame, not from the start of the track, and has
    // to lie within the note's analysis.
    static float Frequency(uint32_t note, int32_t frame = 0)
    {
        return Note(0, note).analysis->fundamental[static_cast<size_t>(frame)];
    }
    // Takes the first count entries of the list as a copy, so a result stays as it was when the
    // selection changes later.
    static std::vector<uint32_t> Selected()
    {
        const NoteList& selection = NoteSelection();
        return {selection.items.begin(), selection.items.begin() + selection.count};
    }
    // A track without an undo ring counts as zero steps, so a difference of two readings works
    // even before the first edit.
    static int32_t UndoSteps()
    {
        const UndoRing* ring = FindTrackUndoRing(0);
        return ring != nullptr ? ring->stepCount : 0;
    }

private:
    int32_t savedOutputDragMode_ = 0;
    NoteOperationSteps savedSteps_{};
    int64_t (*savedClock_)() = nullptr;
    PcmWaveFormat savedPlayback_{};
};

// A direction locks once the pointer is more than 12 pixels from the press: 13 across locks time,
// 13 down locks pitch, and 12 both ways locks neither. The distance counts from the press, not
// from the first movement of 4 pixels.
TEST_F(NoteDragTest, DirectionLocksFollowTheFirstClearMovement)
{
    const uint32_t note = AddFlatNote(0.5f, 1.5f, 440.0f);
    struct Case {
        int32_t dx;
        int32_t dy;
        bool time;
        bool pitch;
    };
    for (const Case& c : {Case{13, 12, true, false}, Case{12, 13, false, true}, Case{12, 12, false, false}}) {
        // The case before may have moved the note in time or in pitch, so both are put back. One
        // second holds 125 frames.
        Note(0, note).start = 0.5f;
        Note(0, note).end = 1.5f;
        Note(0, note).analysis = BuildHarmonicRecord(RecordCurves(std::vector<float>(125, 440.0f)));
        SelectNote(note, false, nullptr, nullptr);
        const int32_t x = ContentX(1.0f);
        const int32_t y = YOf(440.0f);
        StartDragAt(x, y);
        ASSERT_EQ(noteDrag().mode, kDragMoveNotes);
        MoveTo(x + c.dx, y + c.dy);
        EXPECT_EQ(noteDrag().timeLock != 0, c.time) << c.dx << "," << c.dy;
        EXPECT_EQ(noteDrag().pitchLock != 0, c.pitch) << c.dx << "," << c.dy;
        EXPECT_EQ(view::interactionHooks().DragDirectionLockEngaged(), c.time || c.pitch);
        Release();
        EXPECT_EQ(noteDrag().mode, kDragNone);
        ClearSelection(true);
    }
}

// The pointer goes 2.4 semitones up. Without Option the note moves by the rounded 2 semitones, and
// with it by the ratio of the frequencies under the pointer and under the press.
TEST_F(NoteDragTest, VerticalDragMovesByWholeSemitonesOrWithOptionByTheExactRatio)
{
    const uint32_t note = AddFlatNote(0.5f, 1.5f, 440.0f);
    const PitchAxis axis = ComputePitchAxis();
    for (const bool option : {false, true}) {
        SelectNote(note, false, nullptr, nullptr);
        const int32_t x = ContentX(1.0f);
        const int32_t y = YOf(440.0f);
        StartDragAt(x, y);
        // The key changes after the drag has begun, so the press and the first movement are the
        // same in both passes.
        keys_.SetVirtualKeyDown(kKeyOption, option);
        // 2.4 semitones up.
        const int32_t target = YOf(440.0f * std::exp2(2.4f / 12.0f));
        MoveTo(x, target);
        // The expected ratio is read back from the pixel positions, since a y rounded to whole
        // pixels is not exactly 2.4 semitones away. The scroll origin and the 1 turn a view y into
        // an axis y.
        const float pressed = AxisYToFrequency(axis, y + MainViewScroll.origin.y - 1);
        const float pointed = AxisYToFrequency(axis, target + MainViewScroll.origin.y - 1);
        const float ratio = option ? pointed / pressed : std::exp2(2.0f / 12.0f);
        EXPECT_NEAR(Frequency(note), 440.0f * ratio, 0.01f) << "option " << option;
        EXPECT_NEAR(Note(0, note).pitch, FrequencyToMidi(440.0f * ratio, 440.0f), 0.001f);
        keys_.SetVirtualKeyDown(kKeyOption, false);
        Release();
        // Back to the start for the next drag.
        Note(0, note).analysis = BuildHarmonicRecord(RecordCurves(std::vector<float>(125, 440.0f)));
        ClearSelection(true);
    }
}

// The selected notes move by one common ratio. When a step would push one of them off the axis,
// none of them takes it, so the interval between them is kept.
TEST_F(NoteDragTest, PitchDragLeavingTheAxisStopsEveryNoteAtTheLastValidStep)
{
    const uint32_t low = AddFlatNote(0.5f, 1.5f, 440.0f);
    const uint32_t high = AddFlatNote(2.0f, 3.0f, 3500.0f);
    SelectNote(low, false, nullptr, nullptr);
    SelectNote(high, false, nullptr, nullptr);
    const int32_t x = ContentX(1.0f);
    const int32_t y = YOf(440.0f);
    StartDragAt(x, y);
    const float threeUp = std::exp2(3.0f / 12.0f);
    MoveTo(x, YOf(440.0f * threeUp));
    // Nine semitones would put the high note near 5887 Hz. The low one would still fit at about
    // 740 Hz, yet it too stays three semitones up, at about 523 Hz.
    MoveTo(x, YOf(440.0f * std::exp2(9.0f / 12.0f)));  // 3500 Hz would leave the axis
    EXPECT_NEAR(Frequency(low), 440.0f * threeUp, 0.01f);
    EXPECT_NEAR(Frequency(high), 3500.0f * threeUp, 0.1f);
}

// Offsets are measured from the press, so the path of the pointer does not matter, only where it
// ends. The whole drag leaves one undo step, however many movements it had.
TEST_F(NoteDragTest, TimeDragMovesBySecondsOfItsPixelsWithOneUndoStepAndSortedNotes)
{
    const uint32_t moved = AddFlatNote(0.5f, 1.5f, 440.0f);
    AddFlatNote(0.6f, 0.7f, 880.0f);  // passed by the moved note
    SelectNote(moved, false, nullptr, nullptr);
    const int32_t steps = UndoSteps();
    const int32_t x = ContentX(1.0f);
    const int32_t y = YOf(440.0f);
    StartDragAt(x, y);
    for (const int32_t dx : {5, 17, -3, 26, 13, 40}) MoveTo(x + dx, y);
    Release();

    // 40 / (zoom 4 x 32) s later, now after the note it passed.
    const float dt = 40.0f / 128.0f;
    EXPECT_EQ(UndoSteps(), steps + 1);
    // The note now starts at 0.8125 s, behind the one at 0.6 s, so the sort gives it index 1. The
    // selection and the anchor have to follow it to the new index.
    EXPECT_FLOAT_EQ(Note(0, 1).start, 0.5f + dt);
    EXPECT_FLOAT_EQ(Note(0, 1).end, 1.5f + dt);
    EXPECT_FLOAT_EQ(Note(0, 0).start, 0.6f);
    EXPECT_EQ(Selected(), (std::vector<uint32_t>{1}));
    EXPECT_EQ(documentState().view.anchorNote, 1);

    // One step straight to the same offset ends at exactly the same times.
    const float zigzagStart = Note(0, 1).start;
    // Puts the moved note back by hand. The sort makes it index 0 again, which is why index 0 is
    // selected for the second drag.
    Note(0, 1).start = 0.5f;
    Note(0, 1).end = 1.5f;
    SortTrackNotes(-1, 0, true);
    ClearSelection(true);
    SelectNote(0, false, nullptr, nullptr);
    StartDragAt(x, y);
    MoveTo(x + 40, y);
    Release();
    // Compared exactly on purpose: if each step added to the result of the one before, rounding
    // would make the two paths differ in the last bits.
    EXPECT_EQ(Note(0, 1).start, zigzagStart);
}

// Each edge is dragged while the other stays fixed. A factor that is too small is refused, and the
// note keeps the length from the last step that was accepted.
TEST_F(NoteDragTest, StretchBelowTheSmallestFactorKeepsTheLastAcceptedOne)
{
    const uint32_t note = AddFlatNote(1.0f, 2.0f, 440.0f);
    struct Case {
        int32_t x;     // on the edge
        int32_t mode;
        int32_t half;  // the offset that halves the note
        float start;   // after the half
        float end;
    };
    // The press lies one pixel inside the edge. 64 pixels are half a second, which halves the
    // one-second note; the tolerance of 0.01 s is a little more than one pixel, 1/128 s.
    for (const Case& c : {Case{ContentX(2.0f) - 1, kDragStretchEnd, -64, 1.0f, 1.5f},
                          Case{ContentX(1.0f) + 1, kDragStretchStart, 64, 1.5f, 2.0f}}) {
        Note(0, note).start = 1.0f;
        Note(0, note).end = 2.0f;
        SelectNote(note, false, nullptr, nullptr);
        const int32_t y = YOf(440.0f);
        StartDragAt(c.x, y);
        ASSERT_EQ(noteDrag().mode, c.mode);
        MoveTo(c.x + c.half, y);
        EXPECT_NEAR(Note(0, note).start, c.start, 0.01f) << c.mode;
        EXPECT_NEAR(Note(0, note).end, c.end, 0.01f) << c.mode;
        // Comes to 126 pixels in the same direction, or 0.984 s, which would leave a factor of
        // about 0.016.
        MoveTo(c.x + 126 * c.half / 64, y);  // a factor below 0.05
        EXPECT_NEAR(Note(0, note).start, c.start, 0.01f) << c.mode;
        EXPECT_NEAR(Note(0, note).end, c.end, 0.01f) << c.mode;
        Release();
        ClearSelection(true);
    }
}

TEST_F(NoteDragTest, StretchByTheEndWithoutASelectedHoveredNoteOrWithAZeroLengthEdgeChangesNothing)
{
    // The hovered note is not in the selection (a Command-click took it out).
    const uint32_t hovered = AddFlatNote(1.0f, 2.0f, 440.0f);
    const uint32_t other = AddFlatNote(3.0f, 4.0f, 440.0f);
    SelectNote(other, false, nullptr, nullptr);
    // The drag state is built by hand here without a press, so the snapshot of the selected notes
    // has to be taken before the drag starts.
    ASSERT_TRUE(SnapshotSelectedNotes(false));
    noteDrag().mode = kDragStretchEnd;
    NoteDragStarted();
    // Makes the unselected note the anchor once the drag has started. The stretch then finds no
    // selected note to measure by and leaves the other one alone.
    documentState().view.anchorNote = static_cast<int32_t>(hovered);
    const auto step = [](int32_t dx) {
        now() += 10;
        SetScrollOrigin({static_cast<int16_t>(YOf(440.0f)), static_cast<int16_t>(noteDrag().origin.x + dx)});
        DragTrackCallback();
    };
    step(50);
    EXPECT_FLOAT_EQ(Note(0, other).end, 4.0f);

    // A zero-length note at the selection's start is the hovered one.
    ClearSelection(true);
    // With its end on its start the note has no length to take a factor from, so the step has to
    // leave both times at 1.0.
    Note(0, hovered).end = 1.0f;
    noteDrag().mode = kDragNone;
    SelectNote(hovered, false, nullptr, nullptr);
    ASSERT_TRUE(SnapshotSelectedNotes(false));
    noteDrag().mode = kDragStretchEnd;
    step(60);
    EXPECT_FLOAT_EQ(Note(0, hovered).start, 1.0f);
    EXPECT_FLOAT_EQ(Note(0, hovered).end, 1.0f);
    // No press started this drag, so the mode is cleared by hand too.
    noteDrag().mode = kDragNone;
}

// The bars end at 2, 4, 6 and 8 s. Dragging the line at 4 s left by 384 pixels aims at 1 s, beyond
// its predecessor, so it stops 0.3001 s after the line at 2 s.
TEST_F(NoteDragTest, BarLineDraggedOntoItsPredecessorStopsAfterItUnderTheDocumentLock)
{
    SetRegularBars(0, 4, 2.0f);
    toggles().barlines = true;
    AddFlatNote(0.5f, 1.5f, 440.0f);
    const int32_t x = ContentX(4.0f);
    StartDragAt(x, kBarLineZoneY);
    ASSERT_EQ(noteDrag().mode, kDragBarLine);
    // Drops what the start of the drag logged, so that the first entry afterwards is the first
    // lock of the step itself.
    calls().clear();
    MoveTo(x - 3 * 128, kBarLineZoneY);
    EXPECT_FLOAT_EQ(TrackAt(0)->barEnds[1], 2.0f + 0.3001f);
    // The size is asserted before the entry is read. It also shows that the first movement, which
    // had no sideways part, rebuilt nothing.
    ASSERT_EQ(rebuilds().size(), 1u);
    EXPECT_EQ(rebuilds()[0].bar, 1);
    // The rebuild during the drag carries the bit 0x200000, and the one at the release below comes
    // without it.
    EXPECT_EQ(rebuilds()[0].flags, 0x240000u);
    EXPECT_TRUE(rebuilds()[0].documentHeld);
    EXPECT_EQ(noteDrag().barRebuilt, 7);
    EXPECT_EQ(calls().front(), "lock DocumentLock");

    Release();
    ASSERT_EQ(rebuilds().size(), 2u);
    EXPECT_EQ(rebuilds()[1].bar, 1);
    EXPECT_EQ(rebuilds()[1].flags, 0x40000u);
    EXPECT_EQ(noteDrag().barRebuilt, -1);
}

// A bar end is kept at least 0.3001 s after the one before it, or after the origin for the first
// bar: 1.1 after 1.0 becomes 1.3001. With the origin at -0.5 that would give -0.1999, so a second
// limit of 0.0501 applies.
TEST_F(NoteDragTest, ClampBarTimeKeepsBarsApartFromTheOriginAndTheBarBefore)
{
    SetBars(0, 0.0f, {0.02f, 1.0f, 1.1f});
    EXPECT_FLOAT_EQ(ClampBarTime(0), 0.3001f);
    EXPECT_FLOAT_EQ(ClampBarTime(2), 1.3001f);
    SetBars(0, -0.5f, {-0.3f});
    EXPECT_FLOAT_EQ(ClampBarTime(0), 0.0501f);
}

// The target row names a gap between rows. For row 2 the gap before row 3 is where it already
// stands, so it stays; target 5, behind the last of five tracks, gives slot 4 because taking the
// row out moves the later ones up.
TEST_F(NoteDragTest, RipRowDragMovesTheSlotUnlessTheTargetIsItsOwnPlace)
{
    AppendTracks(4);
    struct Case {
        int32_t target;
        int32_t movedTo;
    };
    // The tracks are told apart by the first letter of their names.
    for (int32_t t = 0; t < trackStore().count; ++t) TrackAt(t)->name[0] = static_cast<Text16>(u'A' + t);
    for (const Case& c : {Case{3, 2}, Case{5, 4}}) {
        // The end action is called directly, without a press or steps, so the fields it reads are
        // all set here. A cancelled mark left over would make it skip the move.
        noteDrag().mode = kDragRipRow;
        noteDrag().cancelled = 0;
        noteDrag().sourceRow = 2;
        noteDrag().targetRow = c.target;
        calls().clear();
        EndNoteDrag();
        EXPECT_EQ(TrackAt(c.movedTo)->name[0], u'C') << "target " << c.target;
        if (c.movedTo != 2) {
            EXPECT_EQ(calls(), (std::vector<std::string>{"lock DocumentLock", "unlock DocumentLock",
                                                         "lock DocumentLock", "unlock DocumentLock"}));
            // Undoes the move so that each case starts with the letters in order and C in slot 2.
            MoveTrackSlot(c.movedTo, 2);
        }
    }
}

// The pointer jumps ten frames in one step. The frames it skipped have to get pitches between the
// two drawn ones, or the curve would keep holes at the old pitch.
TEST_F(NoteDragTest, DrawingAcrossFramesInOneStepFillsTheFramesBetween)
{
    const uint32_t note = AddFlatNote(0.5f, 1.5f, 440.0f);
    ViewMode = kViewModeDrawPitch;
    const int32_t y = YOf(440.0f);
    StartDragAt(ContentX(0.7f), y);
    ASSERT_EQ(noteDrag().mode, kDragDrawPitch);
    // Frames 10 and 20 of the note (62 is its start frame).
    const int32_t low = YOf(400.0f);
    const int32_t high = YOf(600.0f);
    MoveTo(ContentX(0.584f), low);
    MoveTo(ContentX(0.664f), high);
    const PitchAxis axis = ComputePitchAxis();
    // 0.5 s times 125 frames is 62.5, cut to 62. Track frames less this number are the note's own
    // frames, so 72 and 82 become 10 and 20.
    const int32_t start = 62;
    const float first = Frequency(note, 72 - start);
    const float last = Frequency(note, 82 - start);
    EXPECT_FLOAT_EQ(first, AxisYToFrequency(axis, low - 1));
    EXPECT_FLOAT_EQ(last, AxisYToFrequency(axis, high - 1));
    for (int32_t frame = 73; frame < 82; ++frame) {
        const float f = Frequency(note, frame - start);
        EXPECT_GT(f, Frequency(note, frame - start - 1)) << frame;
        EXPECT_LT(f, last) << frame;
    }
    // The frame halfway should lie near the pitch halfway along the axis, about 490 Hz between 400
    // and 600. The wide tolerance allows for whole pixels and for the way of interpolating.
    const int32_t middleY = (AxisY(axis, first) + AxisY(axis, last)) / 2;
    EXPECT_NEAR(Frequency(note, 77 - start), AxisYToFrequency(axis, middleY), 20.0f);
    // Frame 83 lies between the press at 0.7 s and the first drawn point, yet keeps its 440 Hz, so
    // the way from the press to that point was not filled in.
    EXPECT_FLOAT_EQ(Frequency(note, 83 - start), 440.0f);
    EXPECT_EQ(noteDrag().lastDrawnFrame, 82);
    // SetUp of this fixture does not save the view mode, so the test sets it back itself.
    ViewMode = kViewModeMoveResize;
}

// The band's ends lie 0.05 s from the lines at 2 and 4 s and snap to them while no note is
// touched. Once the note is inside, the span follows the note, so its end goes from 4.0 to 3.0.
TEST_F(NoteDragTest, RubberBandOverNoNoteSnapsItsEndsToNearBarLines)
{
    SetRegularBars(0, 4, 2.0f);
    AddFlatNote(2.0f, 3.0f, 440.0f);
    const int32_t y = YOf(2000.0f);
    StartDragAt(ContentX(1.95f), y);
    ASSERT_TRUE(rubberBand().running);
    MoveTo(ContentX(4.05f), y + 20);
    EXPECT_TRUE(Selected().empty());
    EXPECT_FLOAT_EQ(NoteSelection().start, 2.0f);
    EXPECT_FLOAT_EQ(NoteSelection().end, 4.0f);

    // Down over the note: it is selected and the span narrows to it.
    MoveTo(ContentX(4.05f), YOf(400.0f));
    EXPECT_EQ(Selected(), (std::vector<uint32_t>{0}));
    EXPECT_FLOAT_EQ(NoteSelection().start, 2.0f);
    EXPECT_FLOAT_EQ(NoteSelection().end, 3.0f);
    Release();
    EXPECT_FALSE(rubberBand().running);
}

// Runs each mode through the real tracker with the hooks logging what they get. The slider gets
// the pointer's position and the others an offset from the press; mode 14 has to call none of
// them.
TEST_F(NoteDragTest, PaneDragsReachTheirEntryWithTheOffsetOrPosition)
{
    interaction::PanesHooks& panes = interaction::panesHooks();
    panes.DragInstrumentLevelSlider = [](int32_t x, bool) {
        Record("slider " + std::to_string(x));
        return int32_t{0};
    };
    panes.DragDropStrip = [](int32_t dx) { Record("strip " + std::to_string(dx)); };
    panes.DragInstrumentPaneSplitter = [](int32_t dy) { Record("splitter " + std::to_string(dy)); };
    panes.SetSidePaneWidth = [](int32_t dx) { Record("width " + std::to_string(dx)); };
    panes.MoveInstrumentRow = [](int32_t dy, int32_t target, int32_t, bool) {
        Record("row " + std::to_string(dy) + " " + std::to_string(target));
    };
    panes.SetInstrumentPaneHeight = [](int32_t dy) { Record("height " + std::to_string(dy)); };
    document::panesHooks().ScrollMixesPane = [](int32_t dy, bool, bool) { Record("mixes " + std::to_string(dy)); };
    view::panesHooks().ScrollInstrumentPane = [](int32_t dy, bool, bool) {
        Record("instruments " + std::to_string(dy));
    };
    struct Case {
        int32_t mode;
        std::string expected;  // after a move of 30 right and 20 down
    };
    const LongRect main = GetMainViewRect();
    const int32_t x = main.left + 300;
    const int32_t y = main.top + 200;
    for (const Case& c : {Case{13, "slider " + std::to_string(x + 30)}, Case{14, ""}, Case{15, "strip 30"},
                          Case{16, "mixes -20"}, Case{17, "splitter -20"}, Case{18, "width 30"},
                          Case{21, "instruments -20"}, Case{22, "row -20 -1"}, Case{23, "height -20"},
                          Case{24, "width 30"}}) {
        SetScrollOrigin({static_cast<int16_t>(y), static_cast<int16_t>(x)});
        // The y of the start is passed negated, which is why a move of 20 down reaches the hooks
        // as -20.
        SetDragState(c.mode, x, -y, true, true);
        SetMouseTrackCallbacks(DragTrackCallback, EndNoteDrag);
        BeginMouseTracking(kMainWindowHandle, x, y, 0);
        MoveTo(x + 4, y);
        // The movement of 4 pixels only gets the drag past its threshold, so its calls are
        // dropped. The next one still reports 30 and not 26, because offsets count from the press.
        calls().clear();
        MoveTo(x + 30, y + 20);
        const std::vector<std::string> expected =
            c.expected.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.expected};
        EXPECT_EQ(calls(), expected) << "mode " << c.mode;
        Release();
        EXPECT_EQ(noteDrag().mode, kDragNone);
    }

    // The scroll-bar thumb scrolls the view.
    SetScrollOrigin({static_cast<int16_t>(y), static_cast<int16_t>(x)});
    SetDragState(12, x, -y, true, false);
    SetMouseTrackCallbacks(DragTrackCallback, EndNoteDrag);
    BeginMouseTracking(kMainWindowHandle, x, y, 0);
    MoveTo(x + 4, y);
    MoveTo(x + 100, y);
    EXPECT_GT(GetTimeAxis().scroll, 0.0f);
    Release();
}

// Cancelling leaves a mark besides clearing the mode. The mode is set again by hand before the end
// action runs, so it is the mark alone that keeps track 0 in place; target 3 would otherwise move
// it.
TEST_F(NoteDragTest, CancelledDragSkipsItsEndActions)
{
    AppendTracks(2);
    TrackRecord* moved = TrackAt(0);
    noteDrag().mode = kDragRipRow;
    noteDrag().sourceRow = 0;
    noteDrag().targetRow = 3;
    document::interactionHooks().CancelDrag();
    EXPECT_EQ(document::interactionHooks().DragMode(), 0);
    noteDrag().mode = kDragRipRow;
    EndNoteDrag();
    EXPECT_EQ(TrackAt(0), moved);
    EXPECT_EQ(noteDrag().mode, kDragNone);
}

// A note of 31 s is refused even when short ones are not asked about, and one of about 0.05 s is
// refused only when they are.
TEST_F(NoteDragTest, NoteLengthAcceptableRefusesLongNotesAndShortOnesWhenAsked)
{
    const uint32_t longNote = AddNote(0, 1.0f, 32.0f);
    const uint32_t shortNote = AddNote(0, -0.01f, 0.04f);
    EXPECT_FALSE(NoteLengthAcceptable(longNote, false));
    EXPECT_FALSE(NoteLengthAcceptable(shortNote, true));
    // The check also changes the note: a start before zero reads 0 afterwards, although the note
    // was refused.
    EXPECT_FLOAT_EQ(Note(0, shortNote).start, 0.0f);
    EXPECT_TRUE(NoteLengthAcceptable(shortNote, false));
}

// An empty selection is reported by a start of -1. Otherwise the span runs from the first start to
// the last end, can be lengthened by echo tails, and is finally cut to the list's own span if that
// is set.
TEST_F(NoteDragTest, NoteSetTimeSpanAddsEchoTailsAndKeepsToTheListsSpan)
{
    const uint32_t first = AddFlatNote(1.0f, 2.0f, 440.0f);
    const uint32_t second = AddFlatNote(3.0f, 4.0f, 440.0f);
    float start = 0.0f;
    float end = 0.0f;
    NoteSetTimeSpan(start, end, false, nullptr);
    EXPECT_FLOAT_EQ(start, -1.0f);
    SelectNote(first, false, nullptr, nullptr);
    SelectNote(second, false, nullptr, nullptr);
    NoteSetTimeSpan(start, end, false, nullptr);
    EXPECT_FLOAT_EQ(start, 1.0f);
    EXPECT_FLOAT_EQ(end, 4.0f);

    // The selection's own span (widened by the selects) would clip the tail.
    NoteSelection().start = NoteSelection().end = -1.0f;
    PlaybackFormat = MakePlaybackFormat(44100, 2, 16);
    // The reverb goes on the last note, where its tail reaches beyond the end of the whole set.
    Note(0, second).analysis->flags = WithNoteReverbLevel(Note(0, second).analysis->flags, 7);
    NoteSetTimeSpan(start, end, true, nullptr);
    EXPECT_GT(end, 4.0f);

    NoteSelection().start = 1.5f;
    NoteSelection().end = 3.5f;
    // The tail is asked for again, but the list's span of 1.5 to 3.5 wins at both ends.
    NoteSetTimeSpan(start, end, true, nullptr);
    EXPECT_FLOAT_EQ(start, 1.5f);
    EXPECT_FLOAT_EQ(end, 3.5f);
}

// A frame with a fundamental of 0 is unvoiced. Frame 0 has nothing before it and takes 20 from the
// first voiced frame; frames 2 and 3 take 20 from frame 1. With no voiced frame at all the levels
// become 0.
TEST_F(NoteDragTest, FillUnvoicedFramesTakesTheLevelBeforeOrTheFirstVoicedOne)
{
    const uint32_t note = AddNote(0, 1.0f, 1.04f);
    Note(0, note).analysis =
        BuildHarmonicRecord(RecordCurves({0, 300, 0, 0, 500}).Levels({10, 20, 30, 40, 50}));
    Note(0, note).analysisCount = 1;
    FillUnvoicedFrames(Note(0, note));
    const uint16_t* levels = Note(0, note).analysis->harmonics[0]->amplitudes;
    EXPECT_EQ(std::vector<uint16_t>(levels, levels + 5), (std::vector<uint16_t>{20, 20, 20, 20, 50}));

    Note(0, note).analysis = BuildHarmonicRecord(RecordCurves({0, 0}).Levels({10, 20}));
    FillUnvoicedFrames(Note(0, note));
    // The pointer is fetched again because the note has a new record, and the old one pointed into
    // the record that was replaced.
    levels = Note(0, note).analysis->harmonics[0]->amplitudes;
    EXPECT_EQ(std::vector<uint16_t>(levels, levels + 2), (std::vector<uint16_t>{0, 0}));
}

// Adds a direct way to move a note's pitch without the pointer, on top of the clock, hooks and
// logs of NoteDragTest.
class DragNotePitchTest : public NoteDragTest {
protected:
    // Moves the note through the installed entry: the whole row, glides at
    // both ends when asked.
    static void Move(uint32_t note, float semitones, bool glide = false, int32_t first = -1, int32_t end = -1)
    {
        // The one glide flag is passed for both ends of the note. The frames count on the track
        // and the end frame is not moved itself; -1 for both takes the whole row.
        document::interactionHooks().DragNotePitch(0, note, glide, glide, false, false, semitones, false, true,
                                                   false, first, end, false, false);
    }
};

TEST_F(DragNotePitchTest, MovesTheRowWithinThePitchAxis)
{
    const uint32_t note = AddFlatNote(1.0f, 2.0f, 440.0f);
    const uint32_t drum = AddFlatNote(3.0f, 4.0f, 440.0f, true);
    const PitchAxis axis = ComputePitchAxis();
    struct Case {
        const char* name;
        uint32_t note;
        float semitones;
        float expected;  // the note number afterwards
        int32_t frame;   // a frame that moves with it (percussion keeps one)
    };
    // Pitch 69 is 440 Hz. A move under 0.01 semitones and any move of percussion leave the note
    // alone, while 200 semitones either way stop at the end of the axis. Frame -1 skips the check
    // of a single frame.
    for (const Case& c : {Case{"below 0.01", note, 0.005f, 69.0f, 60}, Case{"percussion", drum, 2.0f, 69.0f, 0},
                          Case{"two up", note, 2.0f, 71.0f, 60},
                          Case{"past the top", note, 200.0f, static_cast<float>(axis.highNote), -1},
                          Case{"past the bottom", note, -200.0f, static_cast<float>(axis.lowNote), -1}}) {
        // The same note serves several cases, so its curve and its cached pitch are both put back
        // before each move.
        Note(0, note).analysis = BuildHarmonicRecord(RecordCurves(std::vector<float>(125, 440.0f)));
        Note(0, note).pitch = 69.0f;
        Move(c.note, c.semitones);
        EXPECT_NEAR(Note(0, c.note).pitch, c.expected, 0.001f) << c.name;
        EXPECT_NEAR(Note(0, c.note).frequency, MidiToFrequency(c.expected, 440.0f), 0.01f) << c.name;
        if (c.frame >= 0) {
            EXPECT_NEAR(FrequencyToMidi(Frequency(c.note, c.frame), 440.0f), c.expected, 0.01f) << c.name;
        }
    }
}

// Moves the first 60 of 125 frames up an octave. The cached pitch cannot simply be shifted by 12
// then; it is measured from the mixed curve and falls between 69.5 and 81.
TEST_F(DragNotePitchTest, PartialMoveMeasuresTheCachedPitchAgain)
{
    const uint32_t note = AddFlatNote(1.0f, 2.0f, 440.0f);
    const int32_t startFrame = SecondsToFrame(-1, 1.0);
    Move(note, 12.0f, false, startFrame, startFrame + 60);
    EXPECT_FLOAT_EQ(Frequency(note, 59), 880.0f);
    EXPECT_FLOAT_EQ(Frequency(note, 60), 440.0f);
    EXPECT_NEAR(Note(0, note).frequency, NotePitch(Note(0, note), -1, -1), 0.001f);
    EXPECT_GT(Note(0, note).pitch, 69.5f);
    EXPECT_LT(Note(0, note).pitch, 81.0f);
}

TEST_F(DragNotePitchTest, GlidesBendIntoNearNeighboursOnly)
{
    struct Case {
        const char* name;
        float neighbourOffset;  // semitones off the moved note before the move
        float semitones;
        bool bends;
    };
    // The third case shows that the pitches before the move decide: the neighbours at 69.7 end up
    // only 0.3 from the moved note at 70, but they were not joined to it at 69, so nothing bends.
    for (const Case& c : {Case{"one semitone", 0.0f, 1.0f, true}, Case{"three semitones", 0.0f, 3.0f, false},
                          Case{"joined 0.7 off", 0.7f, 1.0f, false}}) {
        ClearSelection(true);
        // Empties the row so that the three notes of each case are the only ones the glide can
        // find.
        ASSERT_TRUE(WVSetNumNotes(0, 0, 0));
        const float joined = MidiToFrequency(69.0f + c.neighbourOffset, 440.0f);
        const uint32_t before = AddFlatNote(0.0f, 1.0f, joined);
        const uint32_t moved = AddFlatNote(1.0f, 2.0f, 440.0f);
        const uint32_t after = AddFlatNote(2.0f, 3.0f, joined);
        Move(moved, c.semitones, true);
        const float firstMoved = FrequencyToMidi(Frequency(moved, 0), 440.0f);
        const float lastMoved = FrequencyToMidi(Frequency(moved, 124), 440.0f);
        // Frame 60 lies far beyond the 13 glide frames at either end, so it shows the plain move.
        const float middle = FrequencyToMidi(Frequency(moved, 60), 440.0f);
        EXPECT_NEAR(middle, 69.0f + c.semitones, 0.01f) << c.name;
        if (c.bends) {
            // One glide step (of 13 frames) away from the neighbours' pitch.
            EXPECT_NEAR(firstMoved, 69.0f + c.semitones / 14.0f, 0.01f) << c.name;
            EXPECT_NEAR(lastMoved, 69.0f + c.semitones / 14.0f, 0.01f) << c.name;
        } else {
            EXPECT_NEAR(firstMoved, middle, 0.01f) << c.name;
            EXPECT_NEAR(lastMoved, middle, 0.01f) << c.name;
        }
        // The bend is written into the moved note alone; the frames of the neighbours that touch
        // it keep their pitch.
        EXPECT_FLOAT_EQ(Frequency(before, 124), joined) << c.name;
        EXPECT_FLOAT_EQ(Frequency(after, 0), joined) << c.name;
    }
}

// Calls the glide step directly on a note raised by a semitone by hand, and goes through its
// conditions in turn: no bend flag, forced but without frame timing, and forced with timing.
TEST_F(DragNotePitchTest, GlideNeedsTheBendFlagUnlessForcedAndFrameTiming)
{
    // Neither note names an instrument model, so neither has the bend flag.
    const uint32_t before = AddFlatNote(0.0f, 1.0f, 440.0f);
    const uint32_t moved = AddFlatNote(1.0f, 2.0f, 440.0f);
    Note(0, before).analysis->candidates[0].instrument = kNoInstrument;
    Note(0, moved).analysis->candidates[0].instrument = kNoInstrument;
    NoteRecord copy;
    // The fields and the frames are copied before the curve is raised, because the glide is given
    // the note as it was before the move.
    CopyNoteFields(Note(0, moved), copy);
    const std::unique_ptr<HarmonicRecord> frames = DuplicateNote(Note(0, moved).analysis.get(), false, false);
    for (int32_t frame = 0; frame < 125; ++frame) WVSetNotePitchAtFrame(Note(0, moved).analysis.get(), frame, true, 466.16f);
    GlideOptions glide;
    glide.atStart = true;
    GlideNeighbourJoins(0, moved, copy, *frames, glide);
    EXPECT_FLOAT_EQ(Frequency(moved, 0), 466.16f);

    glide.force = true;
    const double timing = TrackAt(0)->secondsPerFrame;
    // Force stands in for the bend flag but not for the timing: with zero seconds per frame the
    // curve still stays as it is.
    TrackAt(0)->secondsPerFrame = 0.0;
    GlideNeighbourJoins(0, moved, copy, *frames, glide);
    EXPECT_FLOAT_EQ(Frequency(moved, 0), 466.16f);
    TrackAt(0)->secondsPerFrame = timing;
    GlideNeighbourJoins(0, moved, copy, *frames, glide);
    // With the timing back, the first frame is bent from 466.16 Hz down towards the neighbour's
    // 440.
    EXPECT_LT(Frequency(moved, 0), 466.0f);
}

}  // namespace
