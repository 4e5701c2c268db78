/*
 * Checks what presses, drags and releases in the note view do to the selection, the time span, the
 * bar lines and the Rip rows. The first tests call NoteViewMouseDown and the selection functions
 * directly; the later ones send mouse events through SBOpenGLView, so hover, script bindings and
 * the drag threshold take part. A press mostly picks the target, a drag start then sets a drag
 * mode or a rubber band, and the release finishes it. The state is global, so the tests and table
 * loops reset it between gestures.
 */
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "document/interaction_hooks.h"
#include "document/note_list.h"
#include "document/track_store.h"
#include "document/undo_ring.h"
#include "interaction/note_drag.h"
#include "interaction/note_snapshot.h"
#include "interaction/note_view_press.h"
#include "interaction/pointer_follow.h"
#include "interaction/pointer_hit.h"
#include "interaction/rows_area.h"
#include "interaction/selection_backup.h"
#include "interaction/view_layout.h"
#include "notes/bar_finding.h"
#include "platform/key_state.h"
#include "platform/settings.h"
#include "placed_notes_fixture.h"
#include "view/interaction_hooks.h"
#include "view/main_view.h"

namespace {

class NoteViewPressTest : public InteractionTest {
protected:
    void SetUp() override
    {
        InteractionTest::SetUp();
        AddInstrument(0, 1, 0);
        // Notes 0..3: [0, 1], [1, 2], [1.5, 3], [3, 4].
        for (const auto& [start, end] : std::vector<std::pair<float, float>>{{0, 1}, {1, 2}, {1.5f, 3}, {3, 4}})
            AddNote(0, start, end, 1);
    }

    void TearDown() override
    {
        ResetTransientEditState();
        ClearSelection(true);
        InteractionTest::TearDown();
    }

    static std::vector<uint32_t> Selected()
    {
        // The count, not the size of the item storage, tells how many notes are selected, so just
        // that many are copied.
        const NoteList& selection = NoteSelection();
        return {selection.items.begin(), selection.items.begin() + selection.count};
    }
};

TEST_F(NoteViewPressTest, SelectNotesInSpanSelectsInsideOrOverlappingAndKeepsTheSpan)
{
    struct Case {
        bool overlapping;
        std::vector<uint32_t> expected;
    };
    // The span is [1, 2]. Note 1 alone lies inside it; with overlap, note 2 at [1.5, 3] joins, and
    // so does note 0, whose end merely touches the span at 1.
    for (const Case& c : {Case{false, {1}}, Case{true, {0, 1, 2}}}) {
        ClearSelection(true);
        // Note 3 lies outside the span in both cases, so its absence afterwards shows that the old
        // selection is replaced and not extended.
        SelectNote(3, false, nullptr, nullptr);
        NoteSelection().start = 1.0f;
        NoteSelection().end = 2.0f;
        SetTimeSpanValid(true);
        SelectNotesInSpan(c.overlapping);
        EXPECT_EQ(Selected(), c.expected) << "overlapping " << c.overlapping;
        EXPECT_FLOAT_EQ(NoteSelection().start, 1.0f);
        EXPECT_FLOAT_EQ(NoteSelection().end, 2.0f);
        EXPECT_TRUE(TimeSpanValid());
    }
}

TEST_F(NoteViewPressTest, BackupSelectionKeepsACopyOnlyWhenAsked)
{
    SelectNote(1, false, nullptr, nullptr);
    SelectNote(2, false, nullptr, nullptr);
    BackupSelection(true);
    ClearSelection(false);
    RestoreSelectionBackup();
    EXPECT_EQ(Selected(), (std::vector<uint32_t>{1, 2}));

    // Passing false drops the copy made above, so the restore that follows finds nothing and the
    // selection stays empty.
    BackupSelection(false);
    EXPECT_FALSE(selectionBackup().held);
    EXPECT_FLOAT_EQ(selectionBackup().spanStart, -1.0f);
    ClearSelection(false);
    RestoreSelectionBackup();
    EXPECT_TRUE(Selected().empty());
}

TEST_F(NoteViewPressTest, SelectionBytesAndBarsGoThroughTheInstalledEntries)
{
    document::InteractionHooks& hooks = document::interactionHooks();
    hooks.SetSelectionBytes({1, 1, 0, 1});
    // The third byte was set to 0 just before, yet it has to read back as 1: SelectionBytes takes
    // it from the live flag and not from a stored copy.
    PendingReselectFlag = 1;
    EXPECT_EQ(hooks.SelectionBytes(), (std::array<uint8_t, 4>{1, 1, 1, 1}));
    const int32_t bars[] = {4, 7};
    hooks.SetSelectedBars(bars, 2);
    // Two bars are selected but there is room for one. The call must stop at the given capacity
    // and return the number written, or it would run past the array.
    int32_t out[1] = {};
    EXPECT_EQ(hooks.SelectedBars(out, 1), 1);
    EXPECT_EQ(out[0], 4);
    hooks.ResetTransientEditState();
    EXPECT_EQ(SelectedBarCount, 0);
    EXPECT_EQ(PendingReselectFlag, 0);
}

TEST_F(NoteViewPressTest, IgnoredPressesTouchNeitherTheHitNorTheSelection)
{
    const LongRect main = GetMainViewRect();
    struct Case {
        const char* name;
        int32_t x;
        bool rubberBandRuns;
    };
    for (const Case& c : {Case{"left of the inset", main.left - 1, false},
                          Case{"at the right edge", main.right, false},
                          Case{"during a rubber band", main.left + 100, true}}) {
        SelectNote(1, false, nullptr, nullptr);
        // A marker value: a press that got as far as working out its hit would overwrite it.
        pointerHit().time = 123.0f;
        rubberBand().running = c.rubberBandRuns;
        const ViewClickEvent press{c.x, -200, kSingleClickKind, kMainViewHandle};
        EXPECT_EQ(NoteViewMouseDown(press), 0) << c.name;
        EXPECT_FLOAT_EQ(pointerHit().time, 123.0f) << c.name;
        EXPECT_EQ(Selected(), (std::vector<uint32_t>{1})) << c.name;
        rubberBand().running = false;
    }
}

TEST_F(NoteViewPressTest, DragOnEmptySpaceWithOutputDragModeZeroOnlyFollowsThePointer)
{
    TrackRecord& track = *TrackAt(0);
    track.frameCount = 1000;
    track.secondsPerFrame = 0.01;
    const int32_t saved = OutputDragMode;
    OutputDragMode = 0;
    SelectNote(3, false, nullptr, nullptr);
    const LongRect main = GetMainViewRect();
    // Click events carry y negated, so a point 60 pixels below the top of the view is passed as
    // -(top + 60). The rubber band test below reads it back as a positive top.
    const ViewClickEvent drag{main.right - 20, -(main.top + 60), kDragStartKind, kMainViewHandle};
    EXPECT_EQ(NoteViewMouseDown(drag), 0);
    EXPECT_TRUE(PointerFollowDragActive);
    EXPECT_EQ(Selected(), (std::vector<uint32_t>{3}));
    EXPECT_EQ(document::interactionHooks().DragMode(), 0);
    PointerFollowEnd();
    EXPECT_FALSE(PointerFollowDragActive);
    // The next test makes the same drag and expects a rubber band, which a mode left at 0 would
    // prevent.
    OutputDragMode = saved;
}

TEST_F(NoteViewPressTest, DragOnEmptySpaceStartsARubberBandBackedUpOnlyWithCommand)
{
    TrackRecord& track = *TrackAt(0);
    track.frameCount = 1000;
    track.secondsPerFrame = 0.01;
    SelectNote(3, false, nullptr, nullptr);
    const LongRect main = GetMainViewRect();
    const ViewClickEvent drag{main.right - 20, -(main.top + 60), kDragStartKind, kMainViewHandle};
    // The event is the one from the test before, but OutputDragMode keeps its usual value, so the
    // drag now opens a band whose corner is the pressed point.
    EXPECT_EQ(NoteViewMouseDown(drag), 0);
    LongRect band;
    ASSERT_TRUE(view::interactionHooks().RubberBand(&band));
    EXPECT_EQ(band.left, drag.x);
    EXPECT_EQ(band.top, main.top + 60);
    EXPECT_FALSE(selectionBackup().held);
    EndRubberBand();
    EXPECT_FALSE(view::interactionHooks().RubberBand(nullptr));
}

}  // namespace

// Presses through the view host on a Rip of placed notes.
namespace {

// The notes of the Rip, by index: four pitched ones at 440 Hz and a low
// percussion note.
enum PressNote : uint32_t { kA, kB, kC, kPercussion, kD };

constexpr float kPitchedHz = 440.0f;
constexpr float kPercussionHz = 2900.0f;

class PressTest : public PlacedNotesTest {
protected:
    void SetUp() override
    {
        PlacedNotesTest::SetUp();
        toggles().barlines = true;
        SetRegularBars(0, 5, 2.0f);  // bar lines at 2, 4, 6, 8 and 10 s
        // The notes have to be added in the order of PressNote, whose values are used as their
        // indices.
        AddFlatNote(0.5f, 1.5f, kPitchedHz);
        AddFlatNote(2.0f, 3.0f, kPitchedHz);
        AddFlatNote(3.5f, 4.5f, kPitchedHz);
        AddFlatNote(5.0f, 5.5f, kPercussionHz, true);
        AddFlatNote(6.0f, 7.0f, kPitchedHz);
        bindingTakes() = {};
        // Stands in for the script bindings: it records the call and takes the press if its click
        // index is in bindingTakes. The set is empty by default, so presses go on to the view.
        view::scriptingHooks().DispatchMouseBinding = [](bool press, int32_t button, int32_t clickIndex, int32_t) {
            Record("binding " + std::to_string(press) + " " + std::to_string(button) + " " +
                   std::to_string(clickIndex));
            return bindingTakes().contains(clickIndex);
        };
    }

    void TearDown() override
    {
        playOnButtonUp = false;
        ResetTransientEditState();
        ClearSelection(true);
        trackStore().marks[0] = trackStore().marks[1] = 0;
        PlacedNotesTest::TearDown();
    }

    // The click indices the script bindings take.
    static std::set<int32_t>& bindingTakes()
    {
        static std::set<int32_t> taken;
        return taken;
    }

    void HoldKeys(bool shift, bool command)
    {
        keys_.SetVirtualKeyDown(kKeyShift, shift);
        keys_.SetVirtualKeyDown(kKeyCommand, command);
    }

    // The view host's pointer movement (with its hover and pointer passes),
    // press and release at view (x, y).
    void MoveTo(int32_t x, int32_t y) { view_.MouseMoved(Event(x, y, 0)); }
    void Press(int32_t x, int32_t y, int32_t clicks = 1)
    {
        // The pointer is moved there first, as with a real mouse, so the view's hover and pointer
        // passes have seen the position before the button goes down.
        MoveTo(x, y);
        view_.MouseDown(Event(x, y, clicks));
    }
    // Past the drag threshold: the tracking hands the press over as a drag
    // start.
    void DragBy(int32_t x, int32_t y, int32_t dx) { view_.MouseDragged(Event(x + dx, y, 1)); }
    void Release(int32_t x, int32_t y)
    {
        playOnButtonUp = false;  // nothing to play in these tests
        view_.MouseUp(Event(x, y, 1));
    }
    void Click(int32_t x, int32_t y)
    {
        Press(x, y);
        Release(x, y);
    }
    static ViewEvent Event(int32_t x, int32_t y, int32_t clicks)
    {
        ViewEvent event;
        // Both coordinates are one higher in the event than in the view position a test names, so
        // the tests can use layout positions as they are.
        event.x = static_cast<float>(x + 1);
        event.y = static_cast<float>(y + 1);
        event.clickCount = clicks;
        return event;
    }

    static int32_t NoteY() { return YOf(kPitchedHz); }
    static int32_t XIn(float time) { return ContentX(time); }

    static std::vector<uint32_t> Selected()
    {
        const NoteList& selection = NoteSelection();
        return {selection.items.begin(), selection.items.begin() + selection.count};
    }
    static void Select(const std::vector<uint32_t>& notes, float start, float end)
    {
        ClearSelection(true);
        for (const uint32_t note : notes) SelectNote(note, false, nullptr, nullptr);
        NoteSelection().start = start;
        NoteSelection().end = end;
    }
    static void ExpectSpan(float start, float end)
    {
        EXPECT_FLOAT_EQ(NoteSelection().start, start);
        EXPECT_FLOAT_EQ(NoteSelection().end, end);
    }

    SBOpenGLView view_;
};

}  // namespace

namespace {

// Marks a table case whose span is not compared. It differs from -1, the value of a cleared span.
// The loop looks at the start alone, so a case that gives a start must give an end too.
constexpr float kUnchecked = -99.0f;

TEST_F(PressTest, ClicksAndDragStartsOnNotes)
{
    struct Case {
        const char* name;
        std::function<void()> run;
        std::vector<uint32_t> selected;
        float spanStart = kUnchecked;
        float spanEnd = kUnchecked;
        int32_t dragMode = kDragNone;
        bool rubberBand = false;
        std::function<void()> check = [] {};
    };
    const int32_t y = NoteY();
    int32_t stepsBefore = 0;  // the undo steps before the split
    // The Split case has to stay last. It turns five notes into six and moves the index of each
    // note after kA up by one, and the cleanup in the loop does not undo that.
    const std::vector<Case> cases = {
        {.name = "a Control-click on a selected note keeps the selection",
         .run =
             [this, y] {
                 Select({kA, kB}, 0.5f, 3.0f);
                 MoveTo(XIn(1.0f), y);
                 // The Control-click goes straight to the handler, with y negated, because the
                 // Press helper has no way to send this click kind.
                 NoteViewMouseDown({XIn(1.0f), -y, kControlClickKind, kMainWindowHandle});
             },
         .selected = {kA, kB}, .spanStart = 0.5f, .spanEnd = 3.0f},
        {.name = "a Shift-click on a note after a time span moves its end to the note's end",
         .run =
             [this, y] {
                 // The span lies in the gap between kA, which ends at 1.5, and kB, which starts at
                 // 2. Its start of 1.6 is the fixed point, so the click on kB gives 1.6 to 3.
                 Select({}, 1.6f, 1.9f);
                 SetTimeSpanValid(true);
                 HoldKeys(true, false);
                 Click(XIn(2.5f), y);
             },
         .selected = {kB}, .spanStart = 1.6f, .spanEnd = 3.0f},
        {.name = "a Shift-click on a note before a time span moves its start to the note's start",
         .run =
             [this, y] {
                 // The start of 1.6 is the fixed point here as well: the span becomes 0.5 to 1.6,
                 // and the old end of 1.9 is dropped.
                 Select({}, 1.6f, 1.9f);
                 SetTimeSpanValid(true);
                 HoldKeys(true, false);
                 Click(XIn(1.0f), y);
             },
         .selected = {kA}, .spanStart = 0.5f, .spanEnd = 1.6f},
        {.name = "Shift-clicking the only selected note changes nothing",
         .run =
             [this, y] {
                 Select({kB}, 2.0f, 3.0f);
                 HoldKeys(true, false);
                 Click(XIn(2.5f), y);
             },
         .selected = {kB}, .spanStart = 2.0f, .spanEnd = 3.0f},
        {.name = "Shift-clicking a note with notes selected selects the index range",
         .run =
             [this, y] {
                 Select({kB}, 2.0f, 3.0f);
                 HoldKeys(true, false);
                 // The range goes by index from kB (1) to kD (4), so it takes in the percussion
                 // note although that lies at another pitch.
                 Click(XIn(6.5f), y);
             },
         .selected = {kB, kC, kPercussion, kD}},
        {.name = "a Command-click toggles a note's selection",
         .run =
             [this, y] {
                 Select({kA, kB}, 0.5f, 3.0f);
                 HoldKeys(false, true);
                 Click(XIn(1.0f), y);
             },
         .selected = {kB}},
        {.name = "a drag from an unselected percussion note starts a rubber band",
         .run =
             [this] {
                 Press(XIn(5.25f), YOf(kPercussionHz));
                 DragBy(XIn(5.25f), YOf(kPercussionHz), 10);
             },
         .selected = {}, .rubberBand = true},
        {.name = "a drag from a pitched note's start zone stretches by the start",
         .run =
             [this, y] {
                 // Three pixels inside the note's start is still the start zone. The body case
                 // below presses at 1.0 s, the middle of the note, to keep clear of both zones.
                 Press(XIn(0.5f) + 3, y);
                 DragBy(XIn(0.5f) + 3, y, 10);
             },
         .selected = {kA}, .dragMode = kDragStretchStart},
        {.name = "a drag from a pitched note's end zone stretches by the end",
         .run =
             [this, y] {
                 Press(XIn(1.5f) - 3, y);
                 DragBy(XIn(1.5f) - 3, y, 10);
             },
         .selected = {kA}, .dragMode = kDragStretchEnd},
        {.name = "a drag from a pitched note's body moves the selection",
         .run =
             [this, y] {
                 Press(XIn(1.0f), y);
                 DragBy(XIn(1.0f), y, 10);
             },
         .selected = {kA}, .dragMode = kDragMoveNotes},
        {.name = "a double click after a press a binding took is taken too",
         .run =
             [this] {
                 // Only click index 0, the first press, is in the set. The double click is not
                 // taken by the binding itself but must still be swallowed, because the press
                 // before it was.
                 bindingTakes() = {0};
                 Click(XIn(1.8f), 200);
                 SetTimeSpanValid(true);
                 Press(XIn(1.8f), 200, 2);
             },
         .selected = {},
         .check =
             [] {
                 EXPECT_TRUE(TimeSpanValid()) << "the double click went no further";
                 EXPECT_EQ(PressConsumedFlag, 1);
             }},
        {.name = "a click in Split mode splits the note into two halves",
         .run =
             [this, y, &stepsBefore] {
                 ViewMode = kViewModeSplit;
                 DocumentSavedFlag = true;
                 // The track may have no undo ring before its first edit, which counts as 0 steps.
                 stepsBefore = FindTrackUndoRing(0) != nullptr ? FindTrackUndoRing(0)->stepCount : 0;
                 Click(XIn(1.0f), y);
             },
         .selected = {kA},
         .check =
             [&stepsBefore] {
                 ASSERT_EQ(TrackAt(0)->noteArrays[0].count, 6);
                 // The split time comes from a pixel position, so it is compared with a tolerance:
                 // [0.5, 1.5] becomes about [0.5, 1] and [1, 1.5].
                 EXPECT_NEAR(Note(0, kA).end, 1.0f, 0.01f);
                 EXPECT_NEAR(Note(0, kA + 1).start, 1.0f, 0.01f);
                 EXPECT_NEAR(Note(0, kA + 1).end, 1.5f, 0.01f);
                 // An edit like any other: undoable, and the Rip needs saving.
                 ASSERT_NE(FindTrackUndoRing(0), nullptr);
                 EXPECT_EQ(FindTrackUndoRing(0)->stepCount, stepsBefore + 1);
                 EXPECT_FALSE(DocumentSavedFlag);
             }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.run();
        EXPECT_EQ(Selected(), c.selected);
        if (c.spanStart != kUnchecked) ExpectSpan(c.spanStart, c.spanEnd);
        EXPECT_EQ(document::interactionHooks().DragMode(), c.dragMode);
        EXPECT_EQ(view::interactionHooks().RubberBand(nullptr), c.rubberBand);
        c.check();

        HoldKeys(false, false);
        // The drag cases do not release the button, so the tracking has to be cancelled here or
        // the next case would start in the middle of a gesture.
        CancelMouseTracking();
        ResetTransientEditState();
        ClearSelection(true);
        ViewMode = kViewModeMoveResize;
        bindingTakes() = {};
    }
}

}  // namespace

namespace {

TEST_F(PressTest, APlainClickOnOneOfThreeSelectedNotesNarrowsTheSelectionOnlyAtAReleaseWithoutADrag)
{
    const int32_t y = NoteY();
    for (const bool drag : {false, true}) {
        SCOPED_TRACE(drag ? "with a drag" : "without a drag");
        Select({kA, kB, kC}, 0.5f, 4.5f);
        // A press on a note that is already selected cannot narrow the selection at once, as it
        // may be the start of a drag of all three. It sets PendingReselectFlag instead, and the
        // release narrows to kB if no drag came between.
        Press(XIn(2.5f), y);
        EXPECT_EQ(Selected(), (std::vector<uint32_t>{kA, kB, kC}));
        EXPECT_EQ(PendingReselectFlag, 1);
        if (drag) {
            DragBy(XIn(2.5f), y, 10);
            EXPECT_EQ(document::interactionHooks().DragMode(), kDragMoveNotes);
        }
        Release(XIn(2.5f) + (drag ? 10 : 0), y);
        EXPECT_EQ(Selected(), drag ? (std::vector<uint32_t>{kA, kB, kC}) : (std::vector<uint32_t>{kB}));
        EXPECT_EQ(document::interactionHooks().DragMode(), kDragNone);
        ResetTransientEditState();
    }
}

TEST_F(PressTest, ABarLineDragStoresOneUndoStepAndTakesTheSpacingFromTheRipOrCommand)
{
    struct Case {
        const char* name;
        uint8_t flags;
        bool command;
        uint8_t regular;
    };
    const int32_t x = XIn(4.0f);
    // Flag 0x1 alone gives regular spacing. 0x9 adds bit 0x8, which makes the drag free in spite
    // of it, and Command gives regular spacing whatever the flags say.
    for (const Case& c : {Case{"regular Rip", 0x1, false, 1}, Case{"regular but free", 0x9, false, 0},
                          Case{"free Rip", 0x0, false, 0}, Case{"free Rip with Command", 0x0, true, 1},
                          Case{"regular but free, with Command", 0x9, true, 1}}) {
        SCOPED_TRACE(c.name);
        TrackAt(0)->flags = c.flags;
        Select({}, 1.0f, 3.0f);
        SetTimeSpanValid(true);
        const int32_t stepsBefore = FindTrackUndoRing(0) != nullptr ? FindTrackUndoRing(0)->stepCount : 0;
        // The cache is emptied first, so a length above 0 after the drag start proves that the
        // drag filled it.
        FreeOnsetEnvelopeCache();
        HoldKeys(false, c.command);
        Press(x, kBarLineZoneY);
        DragBy(x, kBarLineZoneY, 10);

        EXPECT_EQ(document::interactionHooks().DragMode(), kDragBarLine);
        EXPECT_FLOAT_EQ(noteDrag().barStartTime, 4.0f);
        EXPECT_EQ(noteDrag().regularSpacing, c.regular);
        // The span of 1 to 3 s set above has to be gone: a bar line drag clears it to -1 and marks
        // it invalid.
        ExpectSpan(-1.0f, -1.0f);
        EXPECT_FALSE(TimeSpanValid());
        ASSERT_NE(FindTrackUndoRing(0), nullptr);
        EXPECT_EQ(FindTrackUndoRing(0)->stepCount, stepsBefore + 1);
        EXPECT_GT(OnsetEnvelopeCacheLength(), 0u);

        HoldKeys(false, false);
        Release(x + 10, kBarLineZoneY);
        ResetTransientEditState();
    }
    FreeOnsetEnvelopeCache();
}

TEST_F(PressTest, ADrawPitchDragSnapshotsTheNoteAndDrawsItsPitch)
{
    ViewMode = kViewModeDrawPitch;
    const int32_t y = NoteY();
    // The start zone makes no stretch in this mode.
    Press(XIn(0.5f) + 3, y);
    DragBy(XIn(0.5f) + 3, y, 10);
    EXPECT_EQ(document::interactionHooks().DragMode(), kDragDrawPitch);
    EXPECT_EQ(noteDrag().lastDrawnFrame, -1);
    // The press selected kA alone, so the snapshot that the drag start takes holds one note.
    EXPECT_EQ(SnapshotNoteCount(), 1);
    EXPECT_EQ(Selected(), (std::vector<uint32_t>{kA}));
    // The release is at 3 + 10 = 13 pixels from the note's start, where DragBy left the pointer.
    Release(XIn(0.5f) + 13, y);
    ViewMode = kViewModeMoveResize;
}

}  // namespace

namespace {

// Five compact Rip rows of 120 pixels under a short note area: the rows
// area's top lies at 108, row r from 108 + 120 r, and below the last row
// (708 to 768) lies no row.
class RowsPressTest : public PressTest {
protected:
    static constexpr int32_t kRowCount = 5;

    void SetUp() override
    {
        PressTest::SetUp();
        // Two tracks exist already, so three more make the five rows.
        AppendTracks(kRowCount - 2);
        for (int32_t track = 0; track < kRowCount; ++track) TrackAt(track)->flags |= kTrackNew;
        // Five rows of 120 pixels take 600 of the 660, which leaves the 60 pixels without a row
        // that the test of a press outside the rows needs.
        viewLayout().rowsAreaHeight = 660;
    }

    void TearDown() override
    {
        // The base class clears the marks of two tracks, so the marks of all five are cleared here
        // first.
        std::fill_n(trackStore().marks, kRowCount, 0);
        PressTest::TearDown();
    }

    // The vertical middle of a row, well away from its borders: row 3 gives 108 + 360 + 60 = 528.
    static int32_t RowY(int32_t row) { return 108 + 120 * row + 60; }

    static std::vector<uint8_t> Marks() { return {trackStore().marks, trackStore().marks + kRowCount}; }
    static void SetMarks(const std::vector<uint8_t>& marks) { std::copy(marks.begin(), marks.end(), trackStore().marks); }
};

TEST_F(RowsPressTest, TheSelectorColumnMarksRows)
{
    // The keyboard strip would cover the selector column.
    toggles().keyboard = false;
    const int32_t x = GetMainViewRect().left + 4;
    struct Case {
        const char* name;
        std::vector<uint8_t> before;
        int32_t row;
        bool shift;
        bool command;
        std::vector<uint8_t> after;
    };
    // With Shift the result depends on where the row lies to the marked block. Outside it, the
    // block grows up to the row. Inside it, the nearer end is cut off and the pressed row stays
    // marked: with rows 0 to 4 marked, row 1 unmarks row 0, and row 3 unmarks row 4.
    const std::vector<Case> cases = {
        {"Command marks a row", {0, 1, 0, 0, 0}, 3, false, true, {0, 1, 0, 1, 0}},
        {"Command unmarks a row", {0, 1, 0, 1, 0}, 1, false, true, {0, 0, 0, 1, 0}},
        {"Shift after the block marks up to the row", {0, 1, 1, 0, 0}, 4, true, false, {0, 1, 1, 1, 1}},
        {"Shift with no row marked marks from row 0", {0, 0, 0, 0, 0}, 2, true, false, {1, 1, 1, 0, 0}},
        {"Shift before the block marks down to the row", {0, 0, 0, 1, 1}, 1, true, false, {0, 1, 1, 1, 1}},
        {"Shift in the block's first half unmarks before it", {1, 1, 1, 1, 1}, 1, true, false, {0, 1, 1, 1, 1}},
        {"Shift in the block's second half unmarks after it", {1, 1, 1, 1, 1}, 3, true, false, {1, 1, 1, 1, 0}},
        {"a plain click moves the mark from another row", {0, 1, 0, 0, 0}, 3, false, false, {0, 0, 0, 1, 0}},
        {"a plain click on the only marked row unmarks it", {0, 0, 1, 0, 0}, 2, false, false, {0, 0, 0, 0, 0}},
        {"a plain click with nothing marked marks the row", {0, 0, 0, 0, 0}, 2, false, false, {0, 0, 1, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetMarks(c.before);
        HoldKeys(c.shift, c.command);
        Click(x, RowY(c.row));
        EXPECT_TRUE(pointerHit().inSelectorColumn);
        // Marking is separate from switching: a press in the selector column leaves row 0 current,
        // whichever row it marks.
        EXPECT_EQ(trackStore().current, 0);
        EXPECT_EQ(Marks(), c.after);
    }
    HoldKeys(false, false);

    SetMarks({1, 1, 0, 0, 0});
    // The y of 740 falls in the empty strip from 708 to 768, and a press there clears all marks.
    Click(XIn(3.0f), 740);
    EXPECT_EQ(Marks(), (std::vector<uint8_t>(kRowCount, 0))) << "a press outside every row";
}

TEST_F(RowsPressTest, APressOnTheCurrentRowStartsATimeSpanAndOnAnotherRowSwitchesToIt)
{
    Select({kA}, 0.5f, 1.5f);
    // A selected bar and a selected note are set up first, so the test sees that the press drops
    // both.
    SelectedBarCount = 1;
    Click(XIn(3.0f), RowY(0));
    EXPECT_TRUE(Selected().empty());
    // A click without movement leaves a span of no length, from 3 to 3 s, which still counts as
    // valid and serves as the anchor.
    ExpectSpan(3.0f, 3.0f);
    EXPECT_TRUE(TimeSpanValid());
    EXPECT_EQ(ClickSpanFlag, 1);
    EXPECT_EQ(SelectedBarCount, 0);
    EXPECT_FLOAT_EQ(SpanAnchorStart, 3.0f);

    Click(XIn(3.0f), RowY(2));
    EXPECT_EQ(trackStore().current, 2);
}

}  // namespace
