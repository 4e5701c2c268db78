// The pointer pass over a small Rip on a 1200 x 800 view with a logarithmic
// pitch axis: 128 pixels per second, the note area's left margin M = 143,
// so content x = 142 + 128 t.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../support/harmonic_record_builder.h"
#include "audio/engine_activity.h"
#include "document/note_selection.h"
#include "document/note_table.h"
#include "document/pitch_conversions.h"
#include "editing/note_edit_scope.h"
#include "interaction/note_view_press.h"
#include "interaction/pointer_hit.h"
#include "interaction/pointer_readout.h"
#include "interaction/rows_area.h"
#include "interaction/selection_span_queries.h"
#include "placed_notes_fixture.h"
#include "notes/interaction_hooks.h"
#include "view/pitch_axis.h"
#include "view/time_axis.h"

namespace {

// The notes of the Rip, by index (ordered by start).
enum TestNote : int32_t {
    kPitched,        // 440 Hz, 0.5 .. 1.5 s
    kAtBarLine,      // in the bar zone at the top of the axis, around the bar line at 2 s
    kShort,          // 880 Hz, 1.28 pixels long
    kLowPercussion,  // 2900 Hz
    kHighPercussion, // 3100 Hz
    kLocked,         // 440 Hz, a locked instrument
    kThousand,       // 1000 Hz
    kJustBelow,      // 999.95 Hz, the last note
};

constexpr float kPixel = 1.0f / 128.0f;

// Builds a string from the zero-terminated characters, so that the comparisons below look at the
// texts and not at their addresses.
std::u16string Utf16Of(const Text16* text) { return text; }

// Puts eight notes on track 0 and runs the pointer pass over them through the view's hooks. The
// pass leaves its result in global state: the hit, and the pointer info that holds the readout
// texts. A test therefore points first and reads afterwards, and TearDown has to clear what the
// pass, the selection and the engine flags leave behind.
class PointerHitTest : public PlacedNotesTest {
protected:
    // The base SetUp must come first: it loads the Rip and fixes the pitch axis, and
    // AxisYToFrequency below reads that axis.
    void SetUp() override
    {
        PlacedNotesTest::SetUp();
        toggles().barlines = true;
        // Four bars of 2 s put the bar lines at 2, 4, 6 and 8 s, and the last of these is the
        // score end.
        SetRegularBars(0, 4, 2.0f);
        // State 0x4 is what locks instrument 1; the note at 5.5 s is given to it further down.
        AddInstrument(0, 1, 0x4);
        bindingRunning() = false;
        // The hook reads the flag through a static function, so the lambda needs no capture and a
        // test can switch the answer at any time.
        interaction::scriptingHooks().IsBindingRunning = [] { return bindingRunning(); };

        // The order of these calls fixes the indices in TestNote. Each note starts later than the
        // one before it, so a new note has to keep the start order and be entered at the same
        // place in the enum.
        AddFlatNote(0.5f, 1.5f, 440.0f);
        // YOf adds 1 to the axis height, so the frequency is taken one pixel higher, at 46, and
        // YOf of this note gives 47 again. The note covers x 382 to 414, on both sides of the bar
        // line at 398, which makes the two compete for the pointer.
        AddFlatNote(1.875f, 2.125f, AxisYToFrequency(ComputePitchAxis(), kBarLineZoneY - 1));
        AddFlatNote(2.5f, 2.51f, 880.0f);
        AddFlatNote(3.0f, 3.5f, 2900.0f, true);
        AddFlatNote(4.5f, 5.0f, 3100.0f, true);
        // A note's instrument is read from the first candidate of its analysis, so the record has
        // to exist before the instrument can be written into it.
        Note(0, AddFlatNote(5.5f, 6.5f, 440.0f)).analysis->candidates[0].instrument = 1;
        AddFlatNote(7.0f, 7.5f, 1000.0f);
        // This pitch lies almost at the height of the 1000 Hz note. The two are kept apart by time
        // alone, with a gap from 7.5 to 7.625 s.
        AddFlatNote(7.625f, 7.875f, 999.95f);
    }

    // These globals outlive the test object. EndNoteEdits closes the edit scope that the binding
    // test leaves open; the binding flag itself is reset by the next SetUp.
    void TearDown() override
    {
        RecordingActive = 0;
        EndNoteEdits(-1, -1);
        ClearPointerHit(false);
        ClearPointerInfo();
        selectionModes() = {};
        ClickSpanFlag = 0;
        PlacedNotesTest::TearDown();
    }

    // A static inside a function, returned by reference, serves both the hook and the tests, which
    // assign to the call's result.
    static bool& bindingRunning()
    {
        static bool running = false;
        return running;
    }

    // The pass as the view runs it.
    static void Point(int32_t x, int32_t y) { view::interactionHooks().PointerStatusText(kMainWindowHandle, x, y); }
    // Goes through the same rounding as the expected positions: 1.0 s gives x = 142 + 128 = 270.
    static void PointAt(float time, float frequency) { Point(ContentX(time), YOf(frequency)); }

    // This and the three readers after it copy the text out of the shared pointer info, so a
    // string kept by a test stays as it was when the pointer moves on.
    static std::u16string Title() { return Utf16Of(pointerInfo().title.data()); }
    static std::u16string First() { return Utf16Of(pointerInfo().firstLine.data()); }
    static std::u16string Second() { return Utf16Of(pointerInfo().secondLine.data()); }
    static std::u16string FrequencyText() { return Utf16Of(pointerInfo().frequencyText.data()); }
};

// Checks the hit fields and the readout together for one pointer position per case. Each case
// starts from a hover over the pitched note, so a case that expects no note also proves that the
// earlier hit was dropped.
TEST_F(PointerHitTest, HitFieldsAndReadoutUnderThePointer)
{
    // The cases name just the fields they need and take the defaults for the rest. Designated
    // initializers must follow the order of declaration, so a new field has to be placed with that
    // in mind.
    struct Case {
        const char* name;
        int32_t x;        // content x
        int32_t y;
        int32_t mode = kViewModeMoveResize;
        float spanStart = -1.0f;  // with a span, the pitched note is selected
        float spanEnd = -1.0f;
        int32_t note = -1;
        int32_t part = kHitNone;
        bool atStart = false;
        bool atEnd = false;
        int32_t barLine = -1;
        std::u16string title = u"*";      // "*": not checked
        std::u16string frequency = u"*";
    };
    // The heights depend on the axis that SetUp configures, so they are computed inside the test
    // and cannot be constants of the file.
    const int32_t y440 = YOf(440.0f);
    const int32_t y880 = YOf(880.0f);
    const std::u16string noteFrom = u"MGS_WVnotefrom";
    // The edge cases sit one pixel to either side of a limit. The pitched note runs from x 206 to
    // 334: 212 is the last pixel of its start zone, 213 is plain body and 327 is in the end zone.
    // The bar line at 398 takes the pointer from 391 to 403, while 390 and 404 give the note
    // underneath. The short note starts at 462, which is its start edge, and 463 is already its
    // end edge.
    const std::vector<Case> cases = {
        {.name = "left of the note area's margin", .x = 100, .y = y440, .title = u"", .frequency = u""},
        {.name = "pitched body", .x = ContentX(1.0f), .y = y440, .note = kPitched, .part = kHitPitchedBody,
         .title = noteFrom, .frequency = u"440.0 Hz"},
        {.name = "percussion below 3000 Hz", .x = ContentX(3.25f), .y = YOf(2900.0f), .note = kLowPercussion,
         .part = kHitLowPercussion, .title = noteFrom, .frequency = u"2900 Hz"},
        {.name = "percussion from 3000 Hz", .x = ContentX(4.75f), .y = YOf(3100.0f), .note = kHighPercussion,
         .part = kHitHighPercussion, .title = noteFrom},
        {.name = "short note: 1-pixel start zone", .x = ContentX(2.5f), .y = y880, .note = kShort,
         .part = kHitPitchedBody, .atStart = true},
        {.name = "short note: past it, the end zone", .x = ContentX(2.5f) + 1, .y = y880, .note = kShort,
         .part = kHitPitchedBody, .atEnd = true},
        {.name = "long note: 7-pixel start zone", .x = ContentX(0.5f) + 6, .y = y440, .note = kPitched,
         .part = kHitPitchedBody, .atStart = true},
        {.name = "long note: past the start zone", .x = ContentX(0.5f) + 7, .y = y440, .note = kPitched,
         .part = kHitPitchedBody},
        {.name = "long note: 7-pixel end zone", .x = ContentX(1.5f) - 7, .y = y440, .note = kPitched,
         .part = kHitPitchedBody, .atEnd = true},
        {.name = "the span's start leads the start zone", .x = ContentX(0.75f), .y = y440, .spanStart = 0.75f,
         .spanEnd = 1.25f, .note = kPitched, .part = kHitPitchedBody, .atStart = true},
        {.name = "a span over the note's start hides its zone", .x = ContentX(0.5f), .y = y440,
         .spanStart = 0.25f, .spanEnd = 1.25f, .note = kPitched, .part = kHitPitchedBody},
        {.name = "draw pitch: no edges", .x = ContentX(0.5f), .y = y440, .mode = kViewModeDrawPitch,
         .note = kPitched, .part = kHitPitchedBody, .frequency = u"440.0 Hz"},
        {.name = "bar line from 7 pixels before", .x = ContentX(2.0f) - 7, .y = kBarLineZoneY, .barLine = 0,
         .title = u"MGS_WVbarlineat", .frequency = u""},
        {.name = "bar line to 6 pixels after", .x = ContentX(2.0f) + 5, .y = kBarLineZoneY, .barLine = 0,
         .title = u"MGS_WVbarlineat"},
        {.name = "6 pixels after: the note again", .x = ContentX(2.0f) + 6, .y = kBarLineZoneY, .note = kAtBarLine,
         .part = kHitPitchedBody, .title = noteFrom},
        {.name = "8 pixels before: the note", .x = ContentX(2.0f) - 8, .y = kBarLineZoneY, .note = kAtBarLine,
         .part = kHitPitchedBody, .title = noteFrom},
        {.name = "1000 Hz without decimals", .x = ContentX(7.25f), .y = YOf(1000.0f), .note = kThousand,
         .part = kHitPitchedBody, .frequency = u"1000 Hz"},
        {.name = "999.95 Hz with one decimal", .x = ContentX(7.75f), .y = YOf(999.95f), .note = kJustBelow,
         .part = kHitPitchedBody, .frequency = u"1000.0 Hz"},
        {.name = "the locked instrument's note", .x = ContentX(6.0f), .y = y440, .title = u"MGS_WVpointerat"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The priming hover needs the default mode and no span, whatever the previous case left;
        // the case's own mode is set after it.
        ViewMode = kViewModeMoveResize;
        ClearSelection(true);
        PointAt(1.0f, 440.0f);
        ASSERT_EQ(HoveredNote(), kPitched);
        ViewMode = c.mode;
        // A span moves the edges of a selected note, so the note is selected first and the span
        // written after it. With a span from 0.75 s, x 238 in the middle of the note becomes a
        // start edge. A span from 0.25 s begins before the note, and then x 206 is no edge.
        if (c.spanStart >= 0.0f) {
            SelectNote(kPitched, false, nullptr, nullptr);
            NoteSelection().start = c.spanStart;
            NoteSelection().end = c.spanEnd;
        }
        Point(c.x, c.y);
        const view::ViewPointerHit hit = view::interactionHooks().PointerHit();
        EXPECT_EQ(hit.note, c.note);
        EXPECT_EQ(hit.part, c.part);
        EXPECT_EQ(hit.atStartEdge, c.atStart);
        EXPECT_EQ(hit.atEndEdge, c.atEnd);
        EXPECT_EQ(hit.barLine, c.barLine);
        // Cases that keep the default title or frequency text pin down the hit fields alone.
        if (c.title != u"*") {
            EXPECT_EQ(Title(), c.title);
        }
        if (c.frequency != u"*") {
            EXPECT_EQ(FrequencyText(), c.frequency);
        }
        // The readout has to name the same note as the hit, and -1 over a bar line, over the
        // margin and over the locked note.
        EXPECT_EQ(pointerInfo().shownNote, c.note);
    }
}

// Over a note the two lines give its start and end, and the name and number give its pitch: 440 Hz
// is A4, number 69. Off the notes the first line turns into the pointer's time and the second is
// emptied.
TEST_F(PointerHitTest, HoveredNoteReadoutAndPointerReadout)
{
    PointAt(1.0f, 440.0f);
    EXPECT_EQ(First(), u"0:00.50");
    EXPECT_EQ(Second(), u"0:01.50");
    EXPECT_EQ(Utf16Of(pointerInfo().noteText.data()), u"A4");
    EXPECT_EQ(pointerInfo().noteNumber, 69);
    EXPECT_EQ(Utf16Of(view::interactionHooks().PointerTexts().noteName.data()), u"A4");

    // Off every note: the pointer's own time and pitch.
    PointAt(1.75f, 440.0f);
    EXPECT_EQ(Title(), u"MGS_WVpointerat");
    EXPECT_EQ(First(), u"0:01.75");
    EXPECT_EQ(Second(), u"");
    EXPECT_EQ(pointerInfo().noteNumber, 69);
    // x = 142 + 224 = 366 converts back to 224 / 128 = 1.75 s without a remainder, so the
    // tolerance can be this small.
    EXPECT_NEAR(view::interactionHooks().PointerHit().time, 1.75f, 1e-6f);
}

TEST_F(PointerHitTest, ANoteThatEndedBeforeThePointerIsNotHovered)
{
    // The 1000 Hz note now lasts to 7.9 s; the note after it at nearly the
    // same pitch ends at 7.2 s, before the pointer.
    Note(0, kThousand).end = 7.9f;
    // The shortened note still starts after the 1000 Hz note, at 7.1 against 7.0 s, so the index
    // order holds. It is also the latest note to start before the pointer, and choosing by start
    // alone would give the wrong one.
    Note(0, kJustBelow).start = 7.1f;
    Note(0, kJustBelow).end = 7.2f;
    PointAt(7.5f, 1000.0f);
    EXPECT_EQ(HoveredNote(), kThousand);
}

TEST_F(PointerHitTest, LockedNoteIsHoveredOnceUnlocked)
{
    // Entry 1 of the track's list is the instrument that SetUp added as locked. With the state
    // cleared, the point that gave no note in the first test now gives one.
    TrackAt(0)->instruments[1].state = 0;
    PointAt(6.0f, 440.0f);
    EXPECT_EQ(HoveredNote(), kLocked);
}

// The ends of the score and of the recording are named in the title and do not count as a bar line
// in the hit. With the bar count at 0 the same x falls back to the pointer's own time: 8 pixels
// after 8 s is 8 + 8 / 128 = 8.0625 s, shown as 0:08.06.
TEST_F(PointerHitTest, ScoreEndRecordingEndAndARipWithoutBars)
{
    struct Case {
        const char* name;
        int32_t bars;
        int32_t x;  // content x, the view scrolled by 400 points
        std::u16string title;
        std::u16string first;
    };
    // The recording's end lies at content x 142 + 1280 = 1422, beyond a view 1200 pixels wide at
    // scroll 0, so the view has to be scrolled to reach it.
    MainWindowScroll.positionX = 400.0f;
    for (const Case& c : {
             Case{"score end: 5 pixels after the last bar", 4, ContentX(8.0f) + 8, u"MGS_WVscoreendat", u"0:08.00"},
             Case{"recording end", 4, ContentX(10.0f) - 3, u"MGS_WVrecordingendat", u"0:10.00"},
             Case{"no bars: no bar line", 0, ContentX(6.0f), u"MGS_WVpointerat", u"0:06.00"},
             Case{"no bars: no score end", 0, ContentX(8.0f) + 8, u"MGS_WVpointerat", u"0:08.06"},
         }) {
        SCOPED_TRACE(c.name);
        TrackAt(0)->barCount = c.bars;
        Note(0, kAtBarLine).end = 1.9f;  // keep the bar zone free of notes
        Point(c.x, kBarLineZoneY);
        EXPECT_EQ(view::interactionHooks().PointerHit().barLine, -1);
        EXPECT_EQ(Title(), c.title);
        EXPECT_EQ(First(), c.first);
    }
    // The scroll is global, and neither this class nor PlacedNotesTest puts it back in TearDown.
    MainWindowScroll = {};
}

// While the whole Rip plays, or while the engine records, the pass leaves both the hit and the
// readout as they were. The test tries to move to another note under each condition in turn.
TEST_F(PointerHitTest, PlaybackOfTheWholeRipAndABusyEngineFreezeTheHit)
{
    PointAt(1.0f, 440.0f);
    const std::u16string first = First();
    StartPlayingCurrentTrack();
    PointAt(3.25f, 2900.0f);
    EXPECT_EQ(HoveredNote(), kPitched);
    EXPECT_EQ(First(), first);
    StopPlayback();

    RecordingActive = 1;
    PointAt(3.25f, 2900.0f);
    EXPECT_EQ(HoveredNote(), kPitched);
    EXPECT_EQ(First(), first);
    RecordingActive = 0;

    // The same point does hover its note once both conditions are gone, which shows that the state
    // and not the position held the hit before.
    PointAt(3.25f, 2900.0f);
    EXPECT_EQ(HoveredNote(), kLowPercussion);
}

TEST_F(PointerHitTest, BindingWithAnOpenEditScopeKeepsTheHoveredNoteOverTheView)
{
    PointAt(1.0f, 440.0f);
    // The scope stays open to the end of the test, so that the second half changes nothing but the
    // binding flag.
    ASSERT_TRUE(StartNoteEdits(kPitched, 0));
    bindingRunning() = true;
    Point(30, 300);  // the keyboard strip takes the pointer
    EXPECT_EQ(HoveredNote(), kPitched);
    EXPECT_EQ(view::interactionHooks().PointerHit().part, kHitPitchedBody);

    // An open edit scope alone does not hold the note: with the binding stopped, the same move
    // over the keyboard strip lets it go.
    bindingRunning() = false;
    Point(30, 300);
    EXPECT_EQ(HoveredNote(), -1);
}

// The hovered note is held by the document, which corrects its index when notes are deleted.
// Removing note 0 moves the hovered note from index 4 to 3, and the start of 4.5 s confirms that
// it is still the same note.
TEST_F(PointerHitTest, HoveredNoteIsTheDocumentsRememberedNote)
{
    PointAt(4.75f, 3100.0f);
    ASSERT_EQ(HoveredNote(), kHighPercussion);
    ASSERT_TRUE(DeleteNote(kPitched, 0, kNoRipKey, false));
    EXPECT_EQ(view::interactionHooks().PointerHit().note, kHighPercussion - 1);
    EXPECT_FLOAT_EQ(Note(0, kHighPercussion - 1).start, 4.5f);

    // The reset on the document's side has to show in the view's hit too, as the two share one
    // remembered note.
    document::interactionHooks().ResetHoverState();
    EXPECT_EQ(view::interactionHooks().PointerHit().note, -1);
    EXPECT_EQ(view::interactionHooks().PointerHit().part, kHitNone);
}

TEST_F(PointerHitTest, RowsAreaRowsSelectorRowBarAndReadouts)
{
    // The first row is 120 high and the second 180, so the rows begin at 0, 120 and 300. Offsets
    // 119 and 299 are the last of their rows, and an offset far below still gives the last row.
    TrackAt(0)->flags |= kTrackNew;  // compact: 120
    TrackAt(1)->flags &= static_cast<uint8_t>(~kTrackNew);
    TrackAt(1)->noteArrayCount = 1;  // 180
    for (const auto& [offset, row] : std::vector<std::pair<int32_t, int32_t>>{
             {0, 0}, {119, 0}, {120, 1}, {299, 1}, {300, 2}, {1000, 2}}) {
        EXPECT_EQ(RowAtOffset(offset), row) << offset;
    }
    EXPECT_EQ(RowsAreaLaneCount(), 2);

    // With the area starting at y 368, the pointer heights below are offsets 10, 130 and 350, one
    // in each row.
    viewLayout().rowsAreaHeight = 400;  // from y 368
    struct Case {
        const char* name;
        int32_t x, y;
        int32_t row;
        bool selector;
        int32_t rowBar;
        std::u16string title, first, second;
    };
    // 3 s lies in the second bar, from 2 to 4 s. The hit counts bars from 0 and gives 1, while the
    // readout text names bar 2.
    const int32_t x3 = ContentX(3.0f);
    for (const Case& c : {
             Case{"selector column", 70, 378, 0, true, -1, u"MGS_RCtrackselector", u"MGS_WVripcut1", u"0:00.00"},
             Case{"compact row: the pointer time", x3, 378, 0, false, 1, u"MGS_RCsequence", u"MGS_WVripcut1",
                  u"0:03.00"},
             Case{"row with lanes: its bar", x3, 498, 1, false, 1, u"MGS_RCsequence", u"MGS_WVripcut2",
                  u"MGS_WVbar2"},
             Case{"below the last row", x3, 718, 2, false, 1, u"MGS_RCsequence", u"MGS_WVripcut3", u"MGS_WVbar2"},
         }) {
        SCOPED_TRACE(c.name);
        Point(c.x, c.y);
        const PointerHit& hit = pointerHit();
        EXPECT_EQ(hit.ripRow, c.row);
        EXPECT_EQ(hit.inSelectorColumn, c.selector);
        EXPECT_EQ(hit.rowBar, c.rowBar);
        EXPECT_EQ(HoveredNote(), -1);
        EXPECT_EQ(Title(), c.title);
        EXPECT_EQ(First(), c.first);
        EXPECT_EQ(Second(), c.second);
    }

    // A time span made in the rows area shows itself while the pointer is in it.
    ClickSpanFlag = 1;
    SetTimeSpanValid(true);
    NoteSelection().start = 2.0f;
    NoteSelection().end = 4.0f;
    Point(x3, 498);
    EXPECT_EQ(Title(), u"MGS_WVtimeselection");
    EXPECT_EQ(First(), u"0:02.00");
    EXPECT_EQ(Second(), u"0:04.00");

    // Back in the note area the row is forgotten.
    Point(ContentX(1.0f), 300);
    EXPECT_EQ(pointerHit().ripRow, -1);

    // With no tracks the row lookup still answers 0, so a caller cannot take its result as proof
    // that a row exists. The count is put back before TearDown runs.
    const int32_t tracks = trackStore().count;
    trackStore().count = 0;
    EXPECT_EQ(RowAtOffset(50), 0);
    EXPECT_EQ(RowsAreaLaneCount(), 0);
    trackStore().count = tracks;
}

// Covers the questions other modules ask about the span. A time selection needs a span that is not
// empty, the time span flag and no selected note. Starting playback from the span ignores the flag
// but needs an idle engine.
TEST_F(PointerHitTest, SpanQueriesAndBarsAroundATime)
{
    struct SpanCase {
        const char* name;
        float start, end;
        bool timeRange;
        bool noteSelected;
        bool busy;
        bool hasTimeSelection;
        bool startsPlayback;
        // With an empty or absent span a selected note covers both times, even 4 s, long after its
        // own end at 1.5 s. A real span limits it: 1 to 3 s covers 1 s but not 4 s.
        bool coversAt1, coversAt4;  // SelectionCoversTime of the pitched note
    };
    for (const SpanCase& c : {
             SpanCase{"no span", -1, -1, false, false, false, false, false, false, false},
             SpanCase{"no span, a note", -1, -1, false, true, false, false, false, true, true},
             SpanCase{"empty span", 1, 1, true, true, false, false, false, true, true},
             SpanCase{"time span", 1, 3, true, false, false, true, true, false, false},
             SpanCase{"span with notes", 1, 3, true, true, false, false, false, true, false},
             SpanCase{"span not made as a time span", 1, 3, false, false, false, false, true, false, false},
             SpanCase{"busy engine", 1, 3, true, false, true, true, false, false, false},
         }) {
        SCOPED_TRACE(c.name);
        ClearSelection(true);
        if (c.noteSelected) SelectNote(kPitched, false, nullptr, nullptr);
        NoteSelection().start = c.start;
        NoteSelection().end = c.end;
        SetTimeSpanValid(c.timeRange);
        RecordingActive = c.busy ? 1 : 0;
        float start = 0.0f;
        EXPECT_EQ(HasTimeSelection(), c.hasTimeSelection);
        EXPECT_EQ(notes::interactionHooks().HasTimeSelection(), c.hasTimeSelection);
        EXPECT_EQ(TimeSelectionStart(start), c.startsPlayback);
        // The start is written even when the answer is false, so a caller must go by the returned
        // value; without a span it receives -1.
        EXPECT_EQ(start, c.start);
        EXPECT_EQ(SelectionCoversTime(kPitched, 1.0f), c.coversAt1);
        EXPECT_EQ(SelectionCoversTime(kPitched, 4.0f), c.coversAt4);
    }
    RecordingActive = 0;

    SetRegularBars(1, 6, 1.5f);  // the Rip with the most bar lines
    // A time past the last line returns the number of bars, with -1 for both neighbours. A time
    // just short of a line counts as on it: 3.9995 s gives bar 2, from 4 to 6 s, and not bar 1.
    struct BarCase {
        float time;
        bool longest;
        int32_t bar;
        float previous, line;
    };
    for (const BarCase& c : {BarCase{1.0f, false, 0, 0.0f, 2.0f}, BarCase{3.0f, false, 1, 2.0f, 4.0f},
                             BarCase{3.9995f, false, 2, 4.0f, 6.0f}, BarCase{9.0f, false, 4, -1.0f, -1.0f},
                             BarCase{1.0f, true, 0, 0.0f, 1.5f}, BarCase{9.5f, true, 6, -1.0f, -1.0f}}) {
        SCOPED_TRACE(testing::Message() << c.time << (c.longest ? " longest" : ""));
        float previous = 0.0f;
        float line = 0.0f;
        EXPECT_EQ(FindBarAtTime(c.time, c.longest, previous, line), c.bar);
        EXPECT_EQ(previous, c.previous);
        EXPECT_EQ(line, c.line);
    }
    float before = 0.0f;
    float after = 0.0f;
    EXPECT_EQ(audio::interactionHooks().FindBarAtTime(3.0f, before, after), 1);
}

// Frames without a pitch hold 0, and the lookup takes the nearest frame that has one. Frame 1191
// is two frames from both 1189 and 1193, and the earlier one wins, with 300 Hz. Frames outside the
// note take the voiced frame nearest to that side.
TEST_F(PointerHitTest, HoveredFrequencyComesFromTheNearestVoicedFrame)
{
    // Frames 1187..1194 of a note at 9.5 s; voiced only at 1189 and 1193.
    const uint32_t index = AddNote(0, 9.5f, 9.564f);
    NoteRecord& note = Note(0, index);
    note.analysis = BuildHarmonicRecord(RecordCurves({0, 0, 300, 0, 0, 0, 500, 0}));
    note.analysisCount = 1;
    note.frequency = 123.0f;
    for (const auto& [frame, expected] : std::vector<std::pair<int32_t, float>>{
             {1189, 300.0f}, {1188, 300.0f}, {1191, 300.0f}, {1192, 500.0f}, {1300, 500.0f}, {1100, 300.0f}}) {
        EXPECT_EQ(NoteFrequencyNearFrame(index, frame), expected) << frame;
    }
    // With no voiced frame left, the note's cached frequency is the fallback.
    std::fill(note.analysis->fundamental.begin(), note.analysis->fundamental.end(), 0.0f);
    EXPECT_EQ(NoteFrequencyNearFrame(index, 1189), 123.0f);
}

TEST_F(PointerHitTest, WidenSpanOverNotesTakesTheEnabledNotesReachingIn)
{
    TrackAt(0)->instruments[1].state = 0x2;  // muted
    // These times lay the muted note across the end of the span, so counting it would push the end
    // to 4.0 s instead of 3.5.
    Note(0, kLocked).firstStart = 3.0f;
    Note(0, kLocked).firstEnd = 4.0f;
    float start = 1.0f;
    float end = 3.2f;
    WidenSpanOverNotes(start, end);
    // The pitched note (0.5 .. 1.5) and the low percussion note (3 .. 3.5)
    // reach in; the muted note does not count.
    EXPECT_FLOAT_EQ(start, 0.5f);
    EXPECT_FLOAT_EQ(end, 3.5f);
}

}  // namespace
