// The pitch and time axes on the note-track fixture, with the main
// rectangle, the rows area and the panes' edges given by fake hooks.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "../support/harmonic_record_builder.h"
#include "../support/note_track_fixture.h"
#include "document/document_state.h"
#include "document/interaction_hooks.h"
#include "document/pitch_conversions.h"
#include "document/track_timing.h"
#include "document/view_hooks.h"
#include "editing/view_hooks.h"
#include "fake_view_clock.h"
#include "platform/view_hooks.h"
#include "platform/view_state.h"
#include "view/interaction_hooks.h"
#include "view/panes_hooks.h"
#include "view/pitch_axis.h"
#include "view/smooth_scroll_zoom.h"
#include "view/staff_axis.h"
#include "view/time_axis.h"
#include "view/view_hooks_install.h"

namespace {

// Checks how frequencies, notes and times turn into pixels and back, and how scrolling and zooming
// keep the main window's scroll state in step. The fixture puts one static layout behind the view
// hooks, so a case changes a field and the next axis call sees it. A case usually sets a Rip
// length, then the scale mode, then computes an axis and compares it with hand-worked pixel
// values. Mode, zoom, scroll and pitch band are globals shared by the whole process, so set-up and
// tear-down put them back around each test.
struct FakeLayout {
    // Top, left, bottom, right: an area 800 high and 1000 wide.
    LongRect mainRect{0, 0, 800, 1000};
    int32_t rowsArea = 0;
    int32_t instrumentPaneLeft = -1;  // -1: hidden
    int32_t mixesPaneLeft = 1000;
    int16_t windowWidth = 1000;
    // Counts the requests for the main window's content rectangle, which stand in for scroll bar
    // updates.
    int32_t scrollLimitUpdates = 0;
};

// Static storage, because the hooks are captureless lambdas and can reach the layout only through
// a function like this one.
FakeLayout& Layout()
{
    static FakeLayout layout;
    return layout;
}

std::u16string Name(const Text16* text) { return text; }

// Set-up leaves the logarithmic mode, no scroll and zoom 4. One second is zoom x 32 pixels wide,
// so x = 80 + 128 t at that zoom.
class AxesTest : public NoteTrackTest {
protected:
    void SetUp() override
    {
        NoteTrackTest::SetUp();
        // Must precede the hooks' first use, since a previous test in the same process may have
        // changed the layout.
        Layout() = {};
        view::InteractionHooks& interaction = view::interactionHooks();
        interaction.GetMainViewRect = [] { return Layout().mainRect; };
        interaction.RowsAreaHeight = [] { return Layout().rowsArea; };
        view::panesHooks().InstrumentPaneEdge = [](int32_t* left) {
            *left = Layout().instrumentPaneLeft;
            return Layout().instrumentPaneLeft >= 0;
        };
        view::panesHooks().MixesPaneLeft = [] { return Layout().mixesPaneLeft; };
        // The rectangle is top, left, bottom, right, so windowWidth is its right edge. Requests
        // for other windows get the same answer but are not counted.
        platform::viewHooks().WindowContentRect = [](WindowHandle window, ShortRect& rect) {
            if (window == kMainWindowHandle) ++Layout().scrollLimitUpdates;
            rect = {0, 0, 700, Layout().windowWidth};
        };
        document::interactionHooks().GetViewToggles = [] {
            document::ViewToggles toggles;
            // The keyboard strip gives the time axis its 80-pixel left margin, which the expected
            // x values and extents below include.
            toggles.keyboard = true;
            return toggles;
        };
        SetMode(kLogarithmicAxisMode);
        MainWindowScroll = {};
        SetTimeAxisZoom(4.0f);
    }

    // Stops running animations and restores the globals before the base fixture goes. VerticalZoom
    // and ZoomToFitFlag are put back here and not in SetUp, so a case that changes them relies on
    // this.
    void TearDown() override
    {
        ResetSmoothScroll();
        ResetSmoothZoom();
        MainWindowScroll = {};
        ZoomToFitFlag = false;
        VerticalZoom = 3.0f;
        view::interactionHooks() = {};
        view::panesHooks() = {};
        platform::viewHooks() = {};
        NoteTrackTest::TearDown();
    }

    // The modes are bit flags: staff and logarithmic may be set together, which blends the two
    // axes.
    static void SetMode(int32_t mode) { documentState().view.scaleMode = mode; }

    // Makes track 0 a Rip of the length (64-sample frames at 8000 Hz).
    static void SetRipSeconds(double seconds)
    {
        TrackRecord& record = *TrackAt(0);
        record.waveFormat.sampleRate = 8000;
        // 8000 / 64 = 125 frames per second, so 2 s gives 250 frames and 60 s gives 7500. A
        // fraction of a frame is cut off.
        record.frameCount = static_cast<int32_t>(seconds * 125.0);
        SetAnalysisFrameTiming(0);
        // A fixed band from 30 to 4434 Hz, a little over seven octaves, so that the axis does not
        // depend on the notes a case adds.
        AnalysisTiming.pitchAxisLow = 30;
        AnalysisTiming.pitchAxisHigh = 4434;
    }

    // Adds a note to track 0 whose frequency and pitch come from the first frame of its curve: a
    // curve starting at 440 Hz gives pitch 69. The curve must therefore start with a voiced frame.
    // Returns the note's index.
    static uint32_t AddPitchedNote(float start, float end, std::vector<float> pitchCurve)
    {
        const uint32_t index = AddNote(0, start, end);
        NoteRecord& note = Note(0, index);
        note.analysis = BuildHarmonicRecord(RecordCurves(std::move(pitchCurve)));
        note.analysisCount = 1;
        note.frequency = note.analysis->fundamental[0];
        note.pitch = FrequencyToMidi(note.frequency, kReferencePitch);
        return index;
    }

    // Lives as long as the test, so smooth scrolls and zooms read a time that moves when a case
    // moves it.
    FakeViewClock clock_;
};

TEST_F(AxesTest, NotesNamesAndStaffTables)
{
    EXPECT_FLOAT_EQ(MidiToFrequency(69.0f, kReferencePitch), 440.0f);
    EXPECT_EQ(NearestNoteNumber(261.63f, kReferencePitch), 60);

    Text16 name[kNoteNameCapacity];
    // The first two arguments add up to the note: 60 + 3 = 63 is E flat below, and 0 - 1 falls
    // under the range and gives an empty name. The flag adds the octave, 61 / 12 - 1 = 4.
    NoteName(61, 0, name, true, nullptr);
    EXPECT_EQ(Name(name), u"C#/Db4");
    NoteName(60, 3, name, false, kStaffSpellingTable);
    EXPECT_EQ(Name(name), u"Eb");
    NoteName(0, -1, name, true, nullptr);
    EXPECT_EQ(Name(name), u"");
    NoteName(1, 0, name, true, nullptr);
    EXPECT_EQ(Name(name), u"C#/Db-1");  // the longest name fits

    // A frequency of 0 has no logarithm, so the result is -1 instead of a position.
    EXPECT_EQ(LogarithmicAxisY(0.0f, 500, 100.0f, std::log(30.0f)), -1);

    float frequency = 0.0f;
    EXPECT_EQ(BuildNoteFrequencyTable(&frequency, 440.0f), 69);
    EXPECT_FLOAT_EQ(frequency, 440.0f);
    // 20000 Hz lies above note 127, which is about 12544 Hz, so the result is one past the last
    // note.
    EXPECT_EQ(BuildNoteFrequencyTable(&frequency, 20000.0f), 128);
    EXPECT_EQ(frequency, 40000.0f);

    // Seven scale steps make an octave of 12 semitones; step 10 is an octave plus three steps, 12
    // + 5 = 17.
    EXPECT_EQ(ScaleStepToNote(7), 12);
    EXPECT_EQ(ScaleStepToNote(10), 17);
    EXPECT_EQ(ScaleStepToNote(256 + 7), 12);  // the low byte

    // Staff steps in C: E flat sits half a step below E; in G (key 7) the F
    // is sharpened.
    EXPECT_EQ(StaffStepOfNote(60, 0).step, 35);
    EXPECT_FLOAT_EQ(StaffStepOfNote(63, 0).Line(), 36.5f);
    EXPECT_EQ(StaffStepOfNote(64, 0).step, 37);
    EXPECT_EQ(StaffStepOfNote(72, 0).step, 42);

    struct LineCase {
        uint8_t kind;
        int32_t note;
        bool line;
    };
    for (const LineCase& c : {LineCase{2, 71, true}, LineCase{2, 72, false}, LineCase{12, 60, false},
                              LineCase{12, 53, true}, LineCase{5, 54, true}, LineCase{99, 77, true}}) {
        EXPECT_EQ(IsStaffLineNote(c.kind, c.note, 0), c.line) << int{c.kind} << " " << c.note;
    }

    struct LedgerCase {
        uint8_t kind;
        int32_t note;
        int32_t low;
        int32_t high;
    };
    for (const LedgerCase& c : {LedgerCase{2, 61, 60, 63}, LedgerCase{12, 59, 58, 59}, LedgerCase{2, 81, 78, 81}, LedgerCase{2, 82, 78, 83},
                                LedgerCase{2, 70, -5, -5}}) {
        // The starting values reveal what the call writes. Note 70 needs no ledger lines, so both
        // bounds keep their -5, yet the parity is still set.
        int32_t low = -5;
        int32_t high = -5;
        int32_t parity = -1;
        LedgerLineRange(c.kind, 0, c.note, &low, &high, &parity);
        EXPECT_EQ(low, c.low) << int{c.kind} << " " << c.note;
        EXPECT_EQ(high, c.high) << int{c.kind} << " " << c.note;
        EXPECT_EQ(parity, 1);  // C has an even staff step
    }

    // Each staff line note fills one slot with its y. Notes 64 and 43 are stored one pixel higher,
    // 640 as 639 and 430 as 429, and note 60 changes no slot.
    int32_t lines[6] = {-9, -9, -9, -9, -9, -9};
    for (const int32_t note : {77, 67, 64, 57, 53, 43, 60}) RecordStaffLineY(12, note, 0, note * 10, lines);
    EXPECT_EQ(std::vector<int32_t>(lines, lines + 6), (std::vector<int32_t>{770, 670, 639, 570, 530, 429}));
}

// Converting a pixel to a frequency and back may be off by one pixel through rounding, and a note
// by half a semitone, over the whole span in all three modes.
TEST_F(AxesTest, FrequencyAndYRoundTripInEveryMode)
{
    SetRipSeconds(2.0);
    for (const int32_t mode : {kLogarithmicAxisMode, kStaffAxisMode, kStaffAxisMode | kLogarithmicAxisMode}) {
        SCOPED_TRACE(mode);
        SetMode(mode);
        const PitchAxis axis = ComputePitchAxis();
        for (int32_t y = PitchAxisTopMargin; y <= PitchAxisTopMargin + axis.span; ++y) {
            const float f = AxisYToFrequency(axis, y);
            ASSERT_LE(std::abs(AxisY(axis, f) - y), 1) << "y " << y << " f " << f;
        }
        // The step of 0.37 lands between whole semitones too, where rounding matters more than on
        // the notes themselves.
        for (float note = axis.lowNote; note <= axis.highNote; note += 0.37f) {
            const float f = MidiToFrequency(note, kReferencePitch);
            const float back = AxisYToFrequency(axis, AxisY(axis, f));
            ASSERT_LE(std::abs(FrequencyToMidi(back, kReferencePitch) - note), 0.5f) << "note " << note;
        }
    }

    // The staff axis gives the same y from its cache as without it, also
    // after the span changes, and calls without the cache for another span
    // leave the cached values alone.
    SetMode(kStaffAxisMode);
    const PitchAxis axis = ComputePitchAxis();
    // Wraps the call so that span and cache use are the only things that vary; key and step range
    // stay those of the one axis.
    const auto staffY = [&](int32_t span, bool noCache, float f) {
        return StaffAxisY(axis.key, span, axis.lowStep, axis.highStep, noCache, f);
    };
    staffY(axis.span + 1, false, 440.0f);  // empties the cache the loops above filled
    std::vector<float> frequencies;
    for (float f = 31.0f; f < 3000.0f; f *= 1.013f) frequencies.push_back(f);
    for (const float f : frequencies) staffY(axis.span, false, f);
    // Uncached calls for twice the span, made while the cache holds values for the plain span. The
    // next loop would differ if they had overwritten any of it.
    for (const float f : frequencies) staffY(axis.span * 2, true, f);
    for (const float f : frequencies) ASSERT_EQ(staffY(axis.span, false, f), staffY(axis.span, true, f)) << f;
    // The new span must drop the old entries, or the cached side would return positions for the
    // smaller span.
    for (const float f : frequencies) ASSERT_EQ(staffY(axis.span * 3, false, f), staffY(axis.span * 3, true, f)) << f;
}

// A row reaches from the note above to the note below. y grows downwards, so the higher note gives
// the upper edge.
TEST_F(AxesTest, PitchRowsSitBetweenTheNeighbouringNotes)
{
    SetRipSeconds(2.0);
    const PitchAxis axis = ComputePitchAxis();
    const PitchBand log = PitchRowBounds(axis, 60);
    EXPECT_EQ(log.upper, NoteToPitchAxisY(61, axis.span, axis.pixelsPerLn, axis.lnLow) - 3);
    EXPECT_EQ(log.lower, NoteToPitchAxisY(59, axis.span, axis.pixelsPerLn, axis.lnLow) + 4);

    // On the staff, C sharp's row runs from the B below to the D above.
    SetMode(kStaffAxisMode);
    // The axis is still the one computed in logarithmic mode. The row bounds follow the mode set
    // at the time of the call, so changing the mode is enough to change the result.
    const PitchBand staff = PitchRowBounds(axis, 61);
    EXPECT_EQ(staff.upper, NoteToAxisY(62, axis.key, axis.span, axis.lowStep, axis.highStep, 0, 0));
    EXPECT_EQ(staff.lower, NoteToAxisY(59, axis.key, axis.span, axis.lowStep, axis.highStep, 0, 0));
    EXPECT_LT(staff.upper, staff.lower);

    // With both flags set, each edge is the mean of the staff edge and the logarithmic edge, in
    // whole pixels.
    SetMode(kStaffAxisMode | kLogarithmicAxisMode);
    const PitchBand both = PitchRowBounds(axis, 61);
    // Runs after the blended row is measured, because it switches to the logarithmic mode and
    // leaves it set.
    const PitchBand log61 = [&] {
        SetMode(kLogarithmicAxisMode);
        return PitchRowBounds(axis, 61);
    }();
    EXPECT_EQ(both.upper, (staff.upper + log61.upper) / 2);
    EXPECT_EQ(both.lower, (staff.lower + log61.lower) / 2);

    // At x the row of the note playing there, else of the nearest note.
    SetMode(kLogarithmicAxisMode);
    // The pitch is overwritten after the note is added; 57.2 in the second note shows that the row
    // is that of the nearest whole note, 57.
    Note(0, AddPitchedNote(0.0f, 1.0f, Steady(4, 440.0f))).pitch = 69.0f;
    Note(0, AddPitchedNote(1.0f, 2.0f, Steady(4, 220.0f))).pitch = 57.2f;
    // At 128 pixels per second these x values are 0.5 s, 1.5 s and about 7 s. The last is past
    // both notes, so the second, which ends nearer, gives the row.
    EXPECT_EQ(PitchRowBoundsAtX(80 + 64)->upper, PitchRowBounds(axis, 69).upper);
    EXPECT_EQ(PitchRowBoundsAtX(80 + 128 + 64)->upper, PitchRowBounds(axis, 57).upper);
    EXPECT_EQ(PitchRowBoundsAtX(80 + 900)->upper, PitchRowBounds(axis, 57).upper);
}

TEST_F(AxesTest, PitchAreaStaysWithinItsLimitsAndFinite)
{
    SetRipSeconds(2.0);
    VerticalZoom = 0.1f;  // the semitones ask for less than the view has
    // 50 pixels high and 300 wide: the margins use up the height, so the smallest span takes over.
    Layout().mainRect = {0, 0, 50, 300};  // smaller than the margins
    EXPECT_EQ(ComputePitchAxis().span, kSmallestPitchSpan);

    Layout().mainRect = {0, 0, 800, 1000};
    // 30 x 1024 = 30720 Hz. With the huge vertical zoom the wanted span exceeds the upper limit.
    AnalysisTiming.pitchAxisHigh = 30 * 1024;  // ten octaves
    VerticalZoom = 1000.0f;
    EXPECT_EQ(ComputePitchAxis().span, kLargestPitchSpan);
    VerticalZoom = 0.1f;
    AnalysisTiming.pitchAxisHigh = 4434;

    // The rows area takes its height from the note area, except below the
    // one new track of a fresh store.
    Layout().rowsArea = 100;
    const int32_t available = 800 - PitchAxisTopMargin - kPitchAxisBottomMargin;
    // With so small a zoom the span fills the height that is left, here less the 100 pixels of the
    // rows area.
    EXPECT_EQ(ComputePitchAxis().span, available - 100);
    WVRemoveTrack(1, 1);
    TrackAt(0)->flags |= kTrackNew;
    EXPECT_EQ(ComputePitchAxis().span, available);

    // A band read from a Rip without notes, and from one whose notes share
    // one pitch, still spans at least a semitone above 20.6 Hz.
    AnalysisTiming.pitchAxisLow = -1;
    AnalysisTiming.pitchAxisHigh = -1;
    // Runs through the three modes and ends in the blended one, so later checks must set their own
    // mode.
    const auto expectFinite = [&] {
        for (const int32_t mode : {kLogarithmicAxisMode, kStaffAxisMode, kStaffAxisMode | kLogarithmicAxisMode}) {
            SetMode(mode);
            const PitchAxis axis = ComputePitchAxis();
            EXPECT_LT(axis.lowNote, axis.highNote);
            EXPECT_GE(axis.lowFrequency, 20.0f);
            EXPECT_TRUE(std::isfinite(axis.pixelsPerLn) && axis.pixelsPerLn > 0.0f);
            EXPECT_TRUE(std::isfinite(axis.lnLow));
            // The results are dropped because frequencies such as 0 Hz have no meaningful
            // position; the calls just have to complete.
            for (const float f : {0.0f, 10.0f, 440.0f, 96000.0f}) AxisY(axis, f);  // no division by 0
            if (mode == kLogarithmicAxisMode) {
                EXPECT_EQ(AxisY(axis, axis.highFrequency), PitchAxisTopMargin);
            }
            EXPECT_TRUE(std::isfinite(AxisYToFrequency(axis, 300)));
            const PitchBand band = PitchRowBounds(axis, 60);
            EXPECT_LE(band.upper, band.lower);
        }
    };
    expectFinite();
    AddPitchedNote(0.0f, 1.0f, Steady(4, 440.0f));
    AddPitchedNote(1.0f, 2.0f, Steady(4, 440.0f));
    expectFinite();
    SetMode(kLogarithmicAxisMode);
    // Both notes have pitch 69, so the band is widened upwards by one semitone to keep the pixels
    // per unit finite.
    EXPECT_EQ(ComputePitchAxis().lowNote, 69);
    EXPECT_EQ(ComputePitchAxis().highNote, 70);
}

// The upper edge comes from the highest frequency of the glide and the lower edge from its lowest
// voiced one, 400 and 200 Hz here, then both move by a fixed inset and by the line width.
TEST_F(AxesTest, NoteExtentSpansItsGlideWithInsetsAndLineWidth)
{
    SetRipSeconds(2.0);
    Layout().mainRect = {0, 0, 1400, 1000};  // line width 1:1 with the instrument's
    std::vector<float> glide;
    for (int32_t i = 0; i <= 20; ++i) glide.push_back(200.0f + 10.0f * static_cast<float>(i));
    glide.push_back(0.0f);  // an unvoiced frame counts for nothing
    const uint32_t note = AddPitchedNote(0.0f, 0.5f, glide);

    struct ExtentCase {
        int32_t mode;
        int32_t size;  // the instrument entry's line width
        int32_t top;   // added to the y of 400 Hz
        int32_t bottom;
    };
    // Widened by L' = trunc(max(L + 0.5, 1)): top += L' - 4, bottom -= L' - 7.
    for (const ExtentCase& c : {ExtentCase{kLogarithmicAxisMode, 6, 3 + 2, -6 + 1},
                                ExtentCase{kLogarithmicAxisMode, 0, 3 - 3, -6 + 6},
                                ExtentCase{kLogarithmicAxisMode, 20, 3 + 16, -6 - 13},
                                ExtentCase{kStaffAxisMode, 6, 4 + 2, -7 + 1}}) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " size " << c.size);
        SetMode(c.mode);
        TrackAt(0)->instruments[0].size = c.size;
        const PitchAxis axis = ComputePitchAxis();
        const PitchBand extent = NoteVerticalExtent(axis, note, 0);
        EXPECT_EQ(extent.upper, AxisY(axis, 400.0f) + c.top);
        EXPECT_EQ(extent.lower, AxisY(axis, 200.0f) + c.bottom);
    }
}

// The target places the time just inside an edge, or starts a new page, and stays between 0 and
// the largest scroll.
TEST_F(AxesTest, KeepTimeVisibleScrollsOnlyPastTheEdges)
{
    SetRipSeconds(60.0);  // 7680 pixels at zoom 4
    UpdateTimeScrollBar();
    // Extent: margin 80 + 8 + 16 + 7680 + the main rectangle's 1000.
    EXPECT_EQ(MainWindowScroll.extentWidth, 8784);
    // Depends on the extent, so the scroll bar must be updated after a change of zoom or Rip
    // length; that is why the update is repeated when zoom 4 returns.
    EXPECT_EQ(MainWindowScroll.largestHorizontal, 8784 - 1000 + kScrollMargin);
    SetTimeAxisZoom(2.0f);
    UpdateTimeScrollBar();
    EXPECT_EQ(MainWindowScroll.extentWidth, 80 + 24 + 3840 + 1000);
    SetTimeAxisZoom(4.0f);
    UpdateTimeScrollBar();

    struct KeepCase {
        bool page;
        float t;
        float scroll;
        int32_t instrumentPane;
        float target;  // -1: no scroll
    };
    // Note area 80..1000: W = 920, W / 12 = 76; the cap keeps the Rip's end
    // (x 7760) 11 W / 12 from the left: 7680 - 843.
    const KeepCase cases[] = {
        {true, -0.5f, 0.0f, -1, -1.0f},      // before the Rip
        {true, 5.0f, 0.0f, -1, -1.0f},       // x 720 in view
        {false, 7.0f, 0.0f, -1, -1.0f},      // x 976, inside the edge gap of 994
        {true, 7.0f, 0.0f, -1, 976 - 82},    // past the page trigger 918
        {true, 10.0f, 0.0f, -1, 1360 - 82},  // a page: the time W / 12 + 6 from the left
        {false, 10.0f, 0.0f, -1, 1360 + 6 - 920 - 80},
        {true, 59.9f, 0.0f, -1, 7680 - 843},  // capped
        {true, 5.0f, 2000.0f, -1, 720 - 86},  // left of the view: back to it
        {false, 0.0f, 100.0f, -1, 0.0f},
        {false, 6.0f, 0.0f, 700, 848 + 6 - 620 - 80},  // the instrument pane narrows the area
    };
    for (const KeepCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "page " << c.page << " t " << c.t << " scroll " << c.scroll);
        // A scroll still running from the previous case would make a case that expects none fail.
        ResetSmoothScroll();
        Layout().instrumentPaneLeft = c.instrumentPane;
        SetTimeAxisScroll(c.scroll);
        KeepTimeVisible(c.page, c.t, -1.0f);
        if (c.target < 0.0f) {
            EXPECT_FALSE(IsSmoothScrollRunning());
        } else {
            ASSERT_TRUE(IsSmoothScrollRunning());
            EXPECT_EQ(SmoothScroll.target, c.target);
            EXPECT_LE(SmoothScroll.target, static_cast<float>(GetTimeAxis().maximumScroll));
        }
    }
}

// The extent has to follow the zoom at every step, with one request for the window's rectangle per
// step, and the last step must land exactly on the target.
TEST_F(AxesTest, ZoomStepsUpdateTheScrollBarOncePerStep)
{
    SetRipSeconds(2.0);
    FakeViewClock::Centiseconds() = 1000;
    StartSmoothZoom(false, 8.0f);
    int32_t steps = 0;
    while (IsSmoothZoomRunning()) {
        const int32_t before = Layout().scrollLimitUpdates;
        // A tenth of a second per step, short enough that the zoom takes more than one step to
        // finish.
        FakeViewClock::Centiseconds() += 10;
        StepSmoothZoom(false);
        ++steps;
        ASSERT_EQ(Layout().scrollLimitUpdates, before + 1);
        // The Rip's length in pixels, rounded to the nearest: at the final zoom of 8 it is 2 x 8 x
        // 32 = 512.
        const auto length = static_cast<int32_t>(2.0f * GetTimeAxis().zoom * 32.0f + 0.5f);
        EXPECT_EQ(MainWindowScroll.extentWidth, 80 + 24 + length + 1000);
    }
    EXPECT_GT(steps, 1);
    EXPECT_EQ(GetTimeAxis().zoom, 8.0f);
}

// Lines sit at k / beats of a bar. Weight 0 is the line that closes the bar, 1 a beat, and 2 a
// line inside a group of three, as in 6, 9 and 12. A numerator of 0 leaves just the closing line.
TEST_F(AxesTest, BeatSubdivisionsBySignature)
{
    struct BeatCase {
        uint16_t beats;
        std::vector<BeatSubdivision> lines;
    };
    const BeatCase cases[] = {
        {0, {{1.0f, 0}}},
        {3, {{1.0f / 3, 1}, {2.0f / 3, 1}, {1.0f, 0}}},
        {4, {{0.25f, 1}, {0.5f, 1}, {0.75f, 1}, {1.0f, 0}}},
        {6, {{1.0f / 6, 2}, {2.0f / 6, 2}, {0.5f, 1}, {4.0f / 6, 2}, {5.0f / 6, 2}, {1.0f, 0}}},
    };
    for (const BeatCase& c : cases) {
        TrackAt(0)->timeSignatureNumerator = c.beats;
        EXPECT_EQ(BeatSubdivisions(), c.lines) << c.beats;
    }
    for (const uint16_t beats : {9, 12}) {
        TrackAt(0)->timeSignatureNumerator = beats;
        const std::vector<BeatSubdivision> lines = BeatSubdivisions();
        ASSERT_EQ(lines.size(), beats);
        // Stops before the closing line, whose weight is 0 although its number is a multiple of 3.
        for (int32_t k = 1; k < beats; ++k) EXPECT_EQ(lines[k - 1].weight, k % 3 == 0 ? 1 : 2) << beats << " " << k;
    }
}

TEST_F(AxesTest, BarIndicesAndStaffSegmentsKeepNoteOrder)
{
    SetBars(0, 0.5f, {1.5f, 2.5f, 3.5f});
    struct NoteCase {
        float start;
        float end;
        int32_t bar;
    };
    // Bar 0 runs from 0.5 to 1.5 s. A note before it still counts as bar 0, one after the last
    // line at 3.5 s as bar 3, and one starting 0.05 ms before a line belongs to the bar that
    // begins there.
    const NoteCase notes[] = {{0.0f, 0.2f, 0}, {0.6f, 1.0f, 0}, {1.49995f, 2.0f, 1}, {1.6f, 2.0f, 1},
                              {3.0f, 3.2f, 2}, {3.6f, 4.0f, 3}};
    for (const NoteCase& n : notes) AddNote(0, n.start, n.end);
    for (uint32_t i = 0; i < std::size(notes); ++i) EXPECT_EQ(NoteBarIndex(0, i), notes[i].bar) << i;
    EXPECT_EQ(NoteBarIndex(1, 0), 0);  // a track without bars

    // Segments: note 0 in bars 2 and 1, note 1 in bar 1, note 2 in bars 0
    // and 1; note 3 takes no part, note 4 sits on staff 1.
    const std::vector<std::vector<uint32_t>> segmentBars = {{2, 1}, {1}, {0, 1}, {0}, {0}};
    for (uint32_t i = 0; i < segmentBars.size(); ++i) {
        NoteRecord& note = Note(0, i);
        note.analysis = std::make_unique<HarmonicRecord>();  // instrument 0, enabled
        note.analysisCount = 1;
        NotationSegment* segments = note.notationSegments.Ensure();
        for (uint32_t s = 0; s < segmentBars[i].size(); ++s) segments[s].barIndex = segmentBars[i][s];
        note.notationSegments.count = static_cast<int32_t>(segmentBars[i].size());
    }
    // The negative count is what leaves note 3 out, although it has a segment in bar 0.
    Note(0, 3).extraNotationSegments.count = -1;
    Note(0, 4).staff = 1;
    TrackAt(0)->noteArrayCount = 2;

    const std::unique_ptr<StaffSegmentItem[]> items = AllocateStaffSegmentBuffer();
    // Items are ordered by bar and, within a bar, by note, so segment 1 of note 0 (bar 1) comes
    // before its segment 0 (bar 2). The buffer is filled from the start again on each collection
    // below.
    ASSERT_EQ(CollectStaffSegments(0, 0, items.get()), 5);
    std::vector<std::vector<int32_t>> got;
    for (int32_t i = 0; i < 5; ++i) got.push_back({items[i].note, items[i].segment, items[i].bar});
    EXPECT_EQ(got, (std::vector<std::vector<int32_t>>{{2, 0, 0}, {0, 1, 1}, {1, 0, 1}, {2, 1, 1}, {0, 0, 2}}));
    ASSERT_EQ(CollectStaffSegments(0, 1, items.get()), 1);
    EXPECT_EQ(items[0].note, 4);
    EXPECT_EQ(CollectStaffSegments(1, 0, items.get()), 0);
}

// Drives the axis through the installed document hooks and reads the result back from the view, so
// a hook wired to the wrong function would show.
TEST_F(AxesTest, DocumentEntriesReachTheAxis)
{
    InstallViewHooks();
    SetRipSeconds(60.0);
    document::ViewHooks& view = document::viewHooks();
    view.SetHorizontalZoom(8.0f);
    EXPECT_EQ(GetTimeAxis().zoom, 8.0f);
    view.UpdateTimeScrollBar();
    // 60 s at 8 x 32 = 256 pixels per second is 15360 pixels.
    EXPECT_EQ(MainWindowScroll.extentWidth, 80 + 24 + 15360 + 1000);
    view.SetTimeAxis({4.0f, 1e9f, {3, 4}});  // the scroll is limited to the largest
    EXPECT_EQ(GetTimeAxis().zoom, 4.0f);
    EXPECT_EQ(view.GetTimeAxis().horizontalScroll, static_cast<float>(MainWindowScroll.largestHorizontal));
    EXPECT_EQ(view.GetTimeAxis().viewValues[1], 4);
    view.ResetScrollPositions();
    const document::TimeAxisState reset = view.GetTimeAxis();
    EXPECT_EQ(reset.horizontalScroll, 0.0f);
    EXPECT_EQ(reset.viewValues[0] + reset.viewValues[1], 0);

    StartSmoothZoom(false, 10.0f);
    // Must stop the zoom that is under way, or its later steps would overwrite the zoom set by the
    // fit.
    view.ResetZoomHandling();
    EXPECT_FALSE(IsSmoothZoomRunning());

    // The fit acts only with the main view and the flag, within the range.
    view.MainViewCreated = [] { return true; };
    view.ZoomToFitRip();
    // The flag is still off, so the zoom keeps the 4 set above.
    EXPECT_EQ(GetTimeAxis().zoom, 4.0f);
    ZoomToFitFlag = true;
    view.ZoomToFitRip();
    EXPECT_EQ(GetTimeAxis().zoom, kSmallestZoom);  // 60 s do not fit at the smallest zoom
    SetRipSeconds(2.0);
    view.ZoomToFitRip();
    // The width left beside the margins is 1000 - 104 = 896 pixels; over 2 s x 32 that is zoom 14.
    // For 60 s the same sum gives about 0.47, hence the limit above.
    EXPECT_FLOAT_EQ(GetTimeAxis().zoom, (1000.0f - 80 - 24) / (2.0f * 32.0f));
    ClearZoomToFit();
    EXPECT_FALSE(GetTimeAxis().autoFit);

    EXPECT_EQ(editing::viewHooks().DisplayedBarTime(0, 2.5f), 2.5f);
    // The default entry might return the time unchanged as well, so the pointers are compared to
    // prove that the view's own entry is installed.
    EXPECT_NE(editing::viewHooks().DisplayedBarTime, editing::ViewHooks{}.DisplayedBarTime);
}

}  // namespace
