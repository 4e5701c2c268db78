// The interaction road end to end in a real window of a virtual X server: a
// person's clicks, drags, keys and menu choices, sent by xdotool through the
// X server, reach the view's frame, the view host and the interaction
// handlers, and change the document as the handlers' own tests say. A note
// is pointed at where the window shows it: its band is found by its
// colour's pixels.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../../support/note_track_fixture.h"
#include "../../support/synthetic_rip.h"
#include "../../support/view_window.h"
#include "../../support/xdotool_runner.h"
#include "../interaction_fixture.h"
#include "audio/install_audio_hooks.h"
#include "audio/playback_commands.h"
#include "document/document_state.h"
#include "document/harmonic_record.h"
#include "document/note_selection.h"
#include "document/pitch_conversions.h"
#include "document/platform_document_hooks.h"
#include "document/undo_ring.h"
#include "editing/install_editing_hooks.h"
#include "editing/note_adjustments.h"
#include "engine/install_engine_hooks.h"
#include "interaction/install_interaction_hooks.h"
#include "interaction/menu_commands.h"
#include "interaction/note_view_press.h"
#include "interaction/pointer_hit.h"
#include "interaction/pointer_readout.h"
#include "interaction/view_layout.h"
#include "interaction/view_menu_layout.h"
#include "interaction/view_menus.h"
#include "notes/install_notes_hooks.h"
#include "notes/instrument_catalogue.h"
#include "os/audio_output_devices.h"
#include "os/main_thread_posts.h"
#include "os/memory_sink.h"
#include "platform/messages.h"
#include "platform/text16.h"
#include "platform/view_state.h"
#include "theory/hook_installation.h"
#include "view/frame_composition.h"
#include "view/frame_pacing.h"
#include "view/keyboard_strip.h"
#include "view/pitch_axis.h"
#include "view/time_axis.h"
#include "view/view_clock.h"
#include "view/view_hooks_install.h"

namespace {

// The Rip's three notes, by index, and their pitches.
constexpr uint32_t kFirst = 0;   // 0.5 .. 1.5 s, C5
constexpr uint32_t kSecond = 1;  // 2.0 .. 3.0 s, A4
constexpr uint32_t kThird = 2;   // 3.5 .. 4.5 s, E5
constexpr float kFirstHz = 523.25f;
constexpr float kSecondHz = 440.0f;
constexpr float kThirdHz = 659.26f;
constexpr float kFramesPerSecond = 125.0f;  // 8000 Hz in frames of 64 samples

// The notes' colour, which nothing else in the view shows.
constexpr RGBColor kNoteOrange{0xffff, 0x8000, 0x0000};
constexpr uint32_t kBackground = 0x101315;

uint32_t Channel(uint32_t rgb, int shift) { return (rgb >> shift) & 0xff; }
bool IsOrange(uint32_t rgb) { return Channel(rgb, 16) > 0x60 && Channel(rgb, 16) > 2 * Channel(rgb, 0) + 0x20; }
// Drawn over the background: a note's whitened upper edge as well as its
// orange.
bool IsLit(uint32_t rgb) { return std::max({Channel(rgb, 16), Channel(rgb, 8), Channel(rgb, 0)}) > 0x50; }

struct ViewPoint {
    int x;
    int y;
};

// Rows of the frame, both ends included.
struct Rows {
    int top;
    int bottom;
    int Middle() const { return (top + bottom) / 2; }
    bool Holds(int row) const { return row >= top && row <= bottom; }
};

// The band a note is drawn as in the frame's column: the lit rows around
// the first orange one; none without orange in the column.
std::optional<Rows> DrawnBand(const FramePixels& shot, int x)
{
    for (int y = 0; y < shot.height; ++y) {
        if (!IsOrange(shot.At(x, y))) continue;
        Rows band{y, y};
        while (band.top > 0 && IsLit(shot.At(x, band.top - 1))) --band.top;
        while (band.bottom + 1 < shot.height && IsLit(shot.At(x, band.bottom + 1))) ++band.bottom;
        return band;
    }
    return std::nullopt;
}

// The keyboard's columns left of the status line.
constexpr int kKeyColumns = 40;

// The rows in which two shots differ between the columns [left, right).
std::optional<Rows> ChangedRows(const FramePixels& before, const FramePixels& after, int left, int right)
{
    std::optional<Rows> changed;
    for (int y = 0; y < std::min(before.height, after.height); ++y) {
        for (int x = left; x < right; ++x) {
            if (before.At(x, y) == after.At(x, y)) continue;
            changed = changed ? Rows{changed->top, y} : Rows{y, y};
            break;
        }
    }
    return changed;
}

class InteractionWindowTest : public NoteTrackTest {
protected:
    void SetUp() override
    {
        NoteTrackTest::SetUp();
        SetRipList({{1, 0, u"a.rip", {}}}, 0);
        GiveTracksFrames(1250);
        documentState().view.scaleMode = kLogarithmicAxisMode;
        AnalysisTiming.pitchAxisLow = 30;
        AnalysisTiming.pitchAxisHigh = 4434;
        VerticalZoom = 3.0f;
        SetRegularBars(0, 5, 2.0f);
        // The notes' instrument is in the catalogue, as the program's start
        // reads it, so that an undo step's Rip snapshot keeps it.
        ASSERT_EQ(FindOrAddCatalogueInstrument(u"Tone", kNoteOrange, 6, 0), 0);
        TrackAt(0)->instruments[0] = {0, 0, 0, kNoteOrange, 6, 0};
        AddPitchedNote(0.5f, 1.5f, kFirstHz);
        AddPitchedNote(2.0f, 3.0f, kSecondHz);
        AddPitchedNote(3.5f, 4.5f, kThirdHz);
        // A released click on a note plays it: into memory, no sound card.
        SetOutputDeviceFactory([sink = sink_](const AudioStreamFormat&) { return sink->MakeDevice(); });

        // The program's start applies the stored window state: the usual
        // frame.
        ApplyWindowState();
        std::string error;
        // Every folder's hooks from the document up to the interaction
        // layer, lowest first, as the program installs them; the panes and
        // the shell keep their defaults.
        ASSERT_TRUE(window_.Open({InstallPlatformDocumentHooks, InstallAudioHooks, InstallEngineHooks,
                                  InstallNotesHooks, InstallEditingHooks, InstallTheoryHooks, InstallViewHooks,
                                  InstallInteractionHooks},
                                 &error))
            << error;
        ASSERT_TRUE(window_.MakeReady(&error)) << error;
    }

    void TearDown() override
    {
        // A test that stopped half-way leaves no button or key held on the
        // X server for the next one.
        if (window_.Interp() != nullptr) {
            EXPECT_TRUE(Xdo({"mouseup", "1", "keyup", "shift", "ctrl"}));
        }
        DestroyWavePlayback();
        RunPostedWork();
        SetOutputDeviceFactory(nullptr);
        CancelMouseTracking();
        window_.Close();
        ResetInteractionHookTables();
        viewLayout() = {};
        ClearSelection(true);
        NoteTrackTest::TearDown();
    }

    static void AddPitchedNote(float start, float end, float hz)
    {
        const auto frames = static_cast<size_t>((end - start) * kFramesPerSecond + 0.5f);
        const int32_t index =
            AddSyntheticNote(0, SyntheticNote{}.Times(start, end).Pitch(std::vector<float>(frames, hz)).Instrument(0));
        ASSERT_GE(index, 0);
        Note(0, static_cast<uint32_t>(index)).pitch = FrequencyToMidi(hz, kReferencePitch);
    }

    // The view point over a time and a frequency, from the axes the view
    // hit-tests with; for places where no note is.
    static ViewPoint At(float seconds, float hz)
    {
        return {static_cast<int>(ViewXOfTime(seconds)), AxisY(ComputePitchAxis(), hz) + 1 - MainViewScroll.origin.y};
    }
    // The view x of the note's middle time.
    static int MiddleX(uint32_t note)
    {
        const NoteRecord& record = Note(0, note);
        return static_cast<int>(ViewXOfTime((record.start + record.end) / 2.0f));
    }
    // Where the pointer lies over the middle of the note's drawn band.
    ViewPoint Middle(uint32_t note)
    {
        const int x = MiddleX(note);
        const std::optional<Rows> band = DrawnBand(Shot(), ViewWindow::FramePixelX(x));
        EXPECT_TRUE(band.has_value()) << "note " << note << " is not drawn";
        return {x, band ? band->Middle() - (ViewWindow::FramePixelY(0)) : 0};
    }
    static ViewPoint Middle(const LongRect& r) { return {(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }

    // The frame's pixels once a frame composed after everything so far has
    // reached the window.
    FramePixels Shot()
    {
        ReducedPacingFlag = false;
        EXPECT_TRUE(window_.RunUntil([] { return ReducedPacingFlag; }));
        return window_.Capture();
    }

    // The xdotool words that move the pointer over a view point.
    std::vector<std::string> MoveTo(ViewPoint p) const
    {
        return {"mousemove", "--window", std::to_string(window_.FrameWindowId()),
                std::to_string(ViewWindow::FramePixelX(p.x)), std::to_string(ViewWindow::FramePixelY(p.y))};
    }
    static std::vector<std::string> Then(std::vector<std::string> words, const std::vector<std::string>& more)
    {
        words.insert(words.end(), more.begin(), more.end());
        return words;
    }
    ::testing::AssertionResult Xdo(const std::vector<std::string>& words) { return RunXdotool(window_.Interp(), words); }
    ::testing::AssertionResult ClickAt(ViewPoint p) { return Xdo(Then(MoveTo(p), {"click", "1"})); }

    // Each movement is a run of its own: Tk folds motions that wait in its
    // queue together, and a drag needs its start and its steps apart.
    ::testing::AssertionResult DragSteps(ViewPoint from, const std::vector<ViewPoint>& offsets)
    {
        for (const ViewPoint& offset : offsets) {
            ::testing::AssertionResult moved = Xdo(MoveTo({from.x + offset.x, from.y + offset.y}));
            if (!moved) return moved;
        }
        return ::testing::AssertionSuccess();
    }

    static std::vector<uint32_t> Selected() { return Items(NoteSelection()); }
    static int32_t UndoSteps()
    {
        const UndoRing* ring = FindTrackUndoRing(0);
        return ring != nullptr ? ring->stepCount : 0;
    }
    static int32_t DragMode() { return document::interactionHooks().DragMode(); }
    static int32_t NoteCount() { return TrackAt(0)->noteArrays[0].count; }
    // One pixel's time on the time axis.
    static float PixelTime() { return 1.0f / PixelsPerSecond(); }

    std::shared_ptr<MemorySink> sink_ = std::make_shared<MemorySink>(2);
    ViewWindow window_;
};

// --- Where notes are -------------------------------------------------------------

// A note drawn at its pitch is found there: the pointer on the middle of its
// drawn band hovers it and reads its name, a click there selects it alone,
// and its lit key and its guide line lie on the band. The smaller window
// gives the pitch area the height of its semitones, the larger one the
// height it has room for.
TEST_F(InteractionWindowTest, TheDrawnBandOfANoteIsWhereThePointerFindsIt)
{
    // A band that fits the larger window's room but not the smaller's.
    AnalysisTiming.pitchAxisLow = 100;
    AnalysisTiming.pitchAxisHigh = 2000;
    struct Size {
        int width;
        int height;
    };
    struct Pitch {
        uint32_t note;
        const char16_t* name;
    };
    const Pitch pitches[] = {{kSecond, u"A4"}, {kFirst, u"C5"}, {kThird, u"E5"}};
    for (const Size size : {Size{960, 700}, Size{1200, 800}}) {
        ASSERT_TRUE(window_.Resize(size.width, size.height));
        for (const Pitch& pitch : pitches) {
            SCOPED_TRACE(std::to_string(size.height) + " high, note " + std::to_string(pitch.note));
            // Nothing selected, hovered or playing (a click on a note plays
            // it): no key lit.
            StopWavePlayback(false);
            ClearSelection(true);
            ASSERT_TRUE(Xdo(MoveTo(At(1.75f, kSecondHz))));
            const FramePixels plain = Shot();
            const int x = ViewWindow::FramePixelX(MiddleX(pitch.note));
            const std::optional<Rows> band = DrawnBand(plain, x);
            ASSERT_TRUE(band.has_value()) << "not drawn";

            ASSERT_TRUE(Xdo(MoveTo({MiddleX(pitch.note), band->Middle() - ViewWindow::FramePixelY(0)})));
            EXPECT_EQ(HoveredNote(), static_cast<int32_t>(pitch.note));
            EXPECT_EQ(std::u16string(pointerInfo().noteText.data()), pitch.name);

            // The hovered note's key is lit.
            const FramePixels hovered = Shot();
            const std::optional<Rows> key = ChangedRows(plain, hovered, 0, kKeyColumns);
            ASSERT_TRUE(key.has_value()) << "no key lit";
            EXPECT_TRUE(key->Holds(band->Middle())) << "key " << key->top << ".." << key->bottom << ", band "
                                                    << band->top << ".." << band->bottom;

            // The guide line, where no note covers it.
            const int guideX = ViewWindow::FramePixelX(static_cast<int>(ViewXOfTime(0.25f)));
            int guide = -1;
            for (int y = 0; y < plain.height; ++y) {
                if (plain.At(guideX, y) != kBackground && (guide < 0 || std::abs(y - band->Middle()) <
                                                                             std::abs(guide - band->Middle()))) {
                    guide = y;
                }
            }
            EXPECT_TRUE(band->Holds(guide)) << "guide " << guide << ", band " << band->top << ".." << band->bottom;

            ASSERT_TRUE(Xdo({"click", "1"}));
            EXPECT_EQ(Selected(), (std::vector<uint32_t>{pitch.note}));
        }
    }
}

// --- Clicks -------------------------------------------------------------------

TEST_F(InteractionWindowTest, ClicksSelectExtendByIndexAndClearToAPlayCursor)
{
    ASSERT_TRUE(ClickAt(Middle(kSecond)));
    EXPECT_EQ(Selected(), (std::vector<uint32_t>{kSecond}));

    ASSERT_TRUE(Xdo(Then(MoveTo(Middle(kThird)), {"keydown", "shift", "click", "1", "keyup", "shift"})));
    EXPECT_EQ(Selected(), (std::vector<uint32_t>{kSecond, kThird}));

    // Empty note area between the first two notes.
    ASSERT_TRUE(ClickAt(At(1.75f, kSecondHz)));
    EXPECT_TRUE(Selected().empty());
    EXPECT_TRUE(TimeSpanValid());
    EXPECT_NEAR(NoteSelection().start, 1.75f, PixelTime());
    EXPECT_EQ(NoteSelection().end, NoteSelection().start);
}

// --- Drags --------------------------------------------------------------------

TEST_F(InteractionWindowTest, DragsOfANoteMoveItInTimeWithOneUndoStep)
{
    struct Case {
        const char* name;
        std::vector<ViewPoint> offsets;  // the first passes the threshold and starts the drag
    };
    const std::vector<Case> cases = {
        {"40 pixels right in steps", {{10, 0}, {20, 0}, {30, 0}, {40, 0}}},
        {"13 right and 12 down locks to time", {{4, 4}, {13, 12}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const NoteRecord& note = Note(0, kSecond);
        const float start = note.start;
        const float end = note.end;
        const int32_t steps = UndoSteps();
        const ViewPoint from = Middle(kSecond);
        ASSERT_TRUE(Xdo(Then(MoveTo(from), {"mousedown", "1"})));
        ASSERT_TRUE(DragSteps(from, c.offsets));
        EXPECT_NE(DragMode(), 0) << "no drag runs";
        ASSERT_TRUE(Xdo({"mouseup", "1"}));

        const float moved = static_cast<float>(c.offsets.back().x) / (GetTimeAxis().zoom * GetTimeAxis().base);
        EXPECT_NEAR(note.start, start + moved, PixelTime());
        EXPECT_NEAR(note.end - note.start, end - start, 1e-4f);
        EXPECT_EQ(note.analysis->fundamental[0], kSecondHz) << "moved in pitch";
        EXPECT_EQ(UndoSteps(), steps + 1);
        EXPECT_EQ(DragMode(), 0);
    }
}

// --- Keys ---------------------------------------------------------------------

TEST_F(InteractionWindowTest, DeleteUndoAndStereoKeysActOnTheSelectedNote)
{
    ASSERT_TRUE(ClickAt(Middle(kSecond)));
    ASSERT_EQ(Selected(), (std::vector<uint32_t>{kSecond}));

    ASSERT_TRUE(Xdo({"key", "Delete"}));
    ASSERT_EQ(NoteCount(), 2);
    EXPECT_FLOAT_EQ(Note(0, kSecond).start, 3.5f);

    ASSERT_TRUE(Xdo({"key", "ctrl+z"}));
    ASSERT_EQ(NoteCount(), 3);
    EXPECT_FLOAT_EQ(Note(0, kSecond).start, 2.0f);

    // Far enough from the first click not to make a double click of it.
    ASSERT_TRUE(ClickAt(At(2.2f, kSecondHz)));
    ASSERT_EQ(Selected(), (std::vector<uint32_t>{kSecond}));
    ASSERT_TRUE(Xdo({"key", "9"}));
    EXPECT_EQ(GetNotePanAtFrame(Note(0, kSecond).analysis.get(), 0), 127 * 256);
    EXPECT_EQ(GetNotePanAtFrame(Note(0, kFirst).analysis.get(), 0), 0);
}

TEST_F(InteractionWindowTest, EscapeDuringADragLeavesTheNoteWhereItWas)
{
    const ViewPoint from = Middle(kSecond);
    ASSERT_TRUE(Xdo(Then(MoveTo(from), {"mousedown", "1"})));
    ASSERT_TRUE(DragSteps(from, {{10, 0}, {30, 0}}));
    ASSERT_NEAR(Note(0, kSecond).start, 2.0f + 30.0f * PixelTime(), PixelTime()) << "the drag did not move the note";

    ASSERT_TRUE(Xdo({"key", "Escape"}));
    ASSERT_TRUE(Xdo({"mouseup", "1"}));
    EXPECT_FLOAT_EQ(Note(0, kSecond).start, 2.0f);
    EXPECT_FLOAT_EQ(Note(0, kSecond).end, 3.0f);
    EXPECT_EQ(DragMode(), 0);
}

// --- The in-view menus ----------------------------------------------------------

TEST_F(InteractionWindowTest, EffectsArrowOpensTheMenuAndAReleaseOnVolumeRunsIt)
{
    ASSERT_TRUE(ClickAt(Middle(kSecond)));
    ASSERT_EQ(Selected(), (std::vector<uint32_t>{kSecond}));
    const ViewMenu& effects = ViewMenus[kEffectsMenu];
    // The frames refresh the buttons: Effects needs a selection.
    ASSERT_TRUE(window_.RunUntil([&] { return effects.buttonEnabled; }));
    int32_t volume = -1;
    for (int32_t item = 0; item < effects.count; ++item) {
        if (effects.items[item].command == kCommandVolume) volume = item;
    }
    ASSERT_GT(volume, 0);
    const int32_t steps = UndoSteps();

    const ViewPoint arrow{effects.button.right - kMenuArrowPartWidth / 2, (effects.button.top + effects.button.bottom) / 2};
    ASSERT_TRUE(Xdo(Then(MoveTo(arrow), {"mousedown", "1"})));
    ASSERT_TRUE(effects.IsOpen());
    // A fresh panel ignores the pointer for a moment.
    const int32_t openedCs = effects.openTimeCs;
    ASSERT_TRUE(window_.RunUntil([&] { return ClockElapsed(ViewClockCentiseconds(), openedCs) > 10; }));
    ASSERT_TRUE(Xdo(MoveTo(Middle(MenuItemRect(effects, volume)))));
    ASSERT_EQ(effects.hovered, volume);
    ASSERT_TRUE(Xdo({"mouseup", "1"}));

    EXPECT_FALSE(effects.IsOpen());
    EXPECT_EQ(UndoSteps(), steps + 1);
    const HarmonicRecord& second = *Note(0, kSecond).analysis;
    const int32_t entry = FindNoteAdjustment(second, kAdjustVolume);
    ASSERT_GE(entry, 0) << "no volume step on the selected note";
    EXPECT_FLOAT_EQ(second.adjustments[entry].amount, 1.5f);
    EXPECT_LT(FindNoteAdjustment(*Note(0, kFirst).analysis, kAdjustVolume), 0);
}

// --- The pointer read-out ---------------------------------------------------------

TEST_F(InteractionWindowTest, PointerRestingOverANoteShowsItsReadout)
{
    ASSERT_TRUE(Xdo(MoveTo(Middle(kSecond))));
    Text16 title[kPointerTitleCapacity] = {};
    LoadMessageText("MGS_WVnotefrom", title, kPointerTitleCapacity);
    EXPECT_EQ(std::u16string(pointerInfo().title.data()), std::u16string(title));
    EXPECT_EQ(std::u16string(pointerInfo().noteText.data()), u"A4");
    EXPECT_EQ(pointerInfo().shownNote, static_cast<int32_t>(kSecond));
}

}  // namespace
