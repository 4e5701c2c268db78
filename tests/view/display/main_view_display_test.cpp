// The main view on a Tk frame of a virtual X server: clicks reach the note
// view with their kinds, the Control wheel zooms, the cursors show without
// X errors, dropped files reach the pending list, frames of a Rip reach the
// screen and the render timer runs on the Tk loop.
#include "view/main_view.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "../../support/note_track_fixture.h"
#include "../../support/xdnd_source.h"
#include "../fake_view_clock.h"
#include "../frame_scene.h"
#include "document/dropped_files.h"
#include "document/scripteditor_hooks.h"
#include "os/tcl_event_loop_timers.h"
#include "platform/input.h"
#include "platform/interaction_hooks.h"
#include "platform/key_state.h"
#include "platform/panel_cursor.h"
#include "platform/text16.h"
#include "platform/timers.h"
#include "view/gl_setup.h"
#include "view/kept_frame.h"
#include "view/particles.h"
#include "view/smooth_scroll_zoom.h"
#include "view/time_axis.h"
#include "view/view_resources.h"

// X11 after the headers above, whose names its macros (None, Bool, Status)
// would clash with.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <tcl.h>
#include <tk.h>

namespace {

std::vector<int32_t> pressKinds;
int xErrors = 0;

class MainViewDisplayTest : public NoteTrackTest {
protected:
    void SetUp() override
    {
        NoteTrackTest::SetUp();
        Tcl_FindExecutable(nullptr);
        interp_ = Tcl_CreateInterp();
        ASSERT_EQ(Tcl_Init(interp_), TCL_OK) << Tcl_GetStringResult(interp_);
        ASSERT_EQ(Tk_Init(interp_), TCL_OK) << Tcl_GetStringResult(interp_);
        InstallEventLoopTimers(&timers_);
        Eval("wm withdraw .");
        Eval("toplevel .t; wm geometry .t +40+40");
        Eval("frame .t.view -background {} -bd 0 -highlightthickness 0 -width 320 -height 200");
        Eval("pack .t.view -fill both -expand 1");
        Eval("update");
        pressKinds.clear();
        platform::interactionHooks().NoteViewMouseDown = [](const ViewClickEvent& event) {
            pressKinds.push_back(event.kind);
            return int32_t{0};
        };
        std::string error;
        ASSERT_TRUE(AttachMainView(interp_, ".t.view", &error)) << error;
    }
    void TearDown() override
    {
        CancelMouseTracking();
        ResetSmoothZoom();
        SetTimeAxisZoom(4.0f);
        DetachMainView();
        platform::interactionHooks() = {};
        cursorHooks() = {};
        Eval("destroy .");
        InstallEventLoopTimers(nullptr);
        Tcl_DeleteInterp(interp_);
        NoteTrackTest::TearDown();
    }
    void Eval(const std::string& script)
    {
        ASSERT_EQ(Tcl_Eval(interp_, script.c_str()), TCL_OK) << script << ": " << Tcl_GetStringResult(interp_);
    }
    bool RunLoopUntil(const std::function<bool()>& done)
    {
        bool expired = false;
        Tcl_TimerToken guard = Tcl_CreateTimerHandler(
            5000, [](ClientData flag) { *static_cast<bool*>(flag) = true; }, &expired);
        while (!done() && !expired) Tcl_DoOneEvent(TCL_ALL_EVENTS);
        Tcl_DeleteTimerHandler(guard);
        return done();
    }
    Display* XDisplay() { return Tk_Display(Tk_MainWindow(interp_)); }
    // Runs the frame's binding of a virtual event with one field replaced by
    // a braced list, as tkdnd runs it; its answer.
    std::string RunBinding(const std::string& event, const std::string& field, const std::string& list)
    {
        const std::string script = "uplevel #0 [string map [list " + field + " {{" + list + "}}] [bind .t.view " +
                                   event + "]]";
        EXPECT_EQ(Tcl_Eval(interp_, script.c_str()), TCL_OK) << Tcl_GetStringResult(interp_);
        return Tcl_GetStringResult(interp_);
    }

    TclEventLoopTimers timers_;
    Tcl_Interp* interp_ = nullptr;
};

TEST_F(MainViewDisplayTest, ClicksReachTheNoteViewWithTheirKinds)
{
    Eval("event generate .t.view <ButtonPress-1> -x 20 -y 30; event generate .t.view <ButtonRelease-1> -x 20 -y 30");
    Eval("event generate .t.view <ButtonPress-1> -x 20 -y 30; event generate .t.view <ButtonRelease-1> -x 20 -y 30");
    Eval("event generate .t.view <ButtonPress-1> -x 200 -y 100 -state 8");
    Eval("event generate .t.view <ButtonRelease-1> -x 200 -y 100 -state 8");
    Eval("event generate .t.view <ButtonPress-3> -x 100 -y 60");
    Eval("update");
    EXPECT_EQ(pressKinds, (std::vector<int32_t>{1024, 4, 256, -1}));
}

TEST_F(MainViewDisplayTest, ControlWheelStartsASmoothZoom)
{
    ResetSmoothZoom();
    Eval("event generate .t.view <ButtonPress-4> -x 100 -y 60 -state 4");
    Eval("update");
    EXPECT_TRUE(IsSmoothZoomRunning());
}

TEST_F(MainViewDisplayTest, KeyEventsAndFocusMoveTheKeyState)
{
    Eval("focus -force .t.view");
    Eval("event generate .t.view <FocusIn> -detail NotifyAncestor");
    Eval("event generate .t.view <KeyPress> -keysym Escape");
    Eval("update");
    EXPECT_TRUE(IsProgramInFront());
    EXPECT_TRUE(IsKeyDown(kKeyEscape));
    Eval("event generate .t.view <FocusOut> -detail NotifyAncestor");
    Eval("update");
    EXPECT_FALSE(IsProgramInFront());
    EXPECT_FALSE(IsKeyDown(kKeyEscape));
}

TEST_F(MainViewDisplayTest, SystemAndImageCursorsShowWithoutXErrors)
{
    xErrors = 0;
    XErrorHandler previous = XSetErrorHandler([](Display*, XErrorEvent*) {
        ++xErrors;
        return 0;
    });
    for (SystemCursor cursor : {SystemCursor::Arrow, SystemCursor::ResizeLeftRight, SystemCursor::ResizeUpDown,
                                SystemCursor::IBeam, SystemCursor::PointingHand})
        cursorHooks().ShowSystemCursor(cursor);
    std::vector<uint32_t> pixels(16 * 16, 0xff336699);
    // A hot spot outside the image is clamped into it.
    const CursorHandle image = CursorFromImage(CursorImage{16, 16, pixels.data()}, 40.0f, -3.0f);
    EXPECT_GE(image, kFirstImageCursor);
    cursorHooks().ShowImageCursor(image);
    ReleaseCursor(image);
    XSync(XDisplay(), False);
    XSetErrorHandler(previous);
    EXPECT_EQ(xErrors, 0);
}

TEST_F(MainViewDisplayTest, TheDropTargetTakesFileDragsOnly)
{
    EXPECT_EQ(RunBinding("<<DropPosition>>", "%t", "text/plain text/uri-list"), "copy");
    EXPECT_EQ(RunBinding("<<DropEnter>>", "%t", "text/plain UTF8_STRING"), "refuse_drop");
    // Entries that are no local files reach nothing, and the drop still
    // answers a copy.
    ClearPendingFiles();
    EXPECT_EQ(RunBinding("<<Drop:DND_Files>>", "%D", "http://example.org/a.wav otherhost/b.wav"), "copy");
    EXPECT_TRUE(PendingFiles.files.empty());
}

std::vector<std::u16string> importedScripts;

// Each byte of a UTF-8 text as one character, as tkdnd decodes the escaped
// bytes of a dropped file's address.
std::string BytesAsCharacters(const std::string& utf8)
{
    std::string out;
    for (const char c : utf8) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            out.push_back(c);
        } else {
            out.push_back(static_cast<char>(0xC0 | byte >> 6));
            out.push_back(static_cast<char>(0x80 | (byte & 0x3F)));
        }
    }
    return out;
}

// Writes RipScript files of those names into a new folder; their paths.
// The imports of the files opened later are recorded in importedScripts.
std::vector<std::string> ScriptFilesToOpen(const std::filesystem::path& folder, const std::vector<std::string>& names)
{
    std::filesystem::create_directories(folder);
    std::vector<std::string> paths;
    for (const std::string& name : names) {
        paths.push_back((folder / name).string());
        std::ofstream(paths.back()) << "script";
    }
    importedScripts.clear();
    document::scriptEditorHooks().ImportRipScript = [](const Text16* path, bool) {
        importedScripts.emplace_back(path);
    };
    ClearPendingFiles();
    return paths;
}

TEST_F(MainViewDisplayTest, DroppedFilesReachThePendingListAndAreOpened)
{
    const auto files =
        ScriptFilesToOpen(SharedFile("dropped"), {"My Song.ripscript", "Ch\u0153ur \u00e9t\u00e9.ripscript"});
    const std::string& spaced = files[0];
    const std::string& accented = files[1];

    // One name as a plain path, one as tkdnd hands over a host-qualified
    // address with non-ASCII characters.
    EXPECT_EQ(RunBinding("<<Drop:DND_Files>>", "%D", "{" + spaced + "} {localhost" + BytesAsCharacters(accented) + "}"),
              "copy");
    // Both reached the list (sorted without case) and were opened from it.
    EXPECT_EQ(importedScripts, (std::vector<std::u16string>{Utf8ToU16(accented), Utf8ToU16(spaced)}));
    EXPECT_TRUE(PendingFiles.files.empty());
}

// Pumps a drag source from the Tk loop, nested loops included: tkdnd fetches
// the dropped names with `selection get`, which waits in a loop of its own.
// Each run arms the next, so `timer` holds the one to cancel: Tcl's timers
// outlive the interpreter and would reach the source in the next test.
struct SourcePump {
    xdnd::Source* source;
    Tcl_TimerToken timer = nullptr;
};

void PumpSourceEvery5Ms(ClientData data)
{
    auto* pump = static_cast<SourcePump*>(data);
    pump->source->Pump();
    pump->timer = Tcl_CreateTimerHandler(5, PumpSourceEvery5Ms, pump);
}

TEST_F(MainViewDisplayTest, AFileManagerDropOpensTheFilesByTheirExactNames)
{
    const auto files =
        ScriptFilesToOpen(SharedFile("dragged"), {"Take 1.ripscript", "caf\u00e9 \u00e0 l'\u0153il.ripscript"});
    const std::string& plain = files[0];
    const std::string& accented = files[1];
    Eval("update");
    Eval("list [expr {[winfo rootx .t.view] + 100}] [expr {[winfo rooty .t.view] + 80}]");
    int x = 0;
    int y = 0;
    ASSERT_EQ(sscanf(Tcl_GetStringResult(interp_), "%d %d", &x, &y), 2);

    xdnd::Source source;
    ASSERT_TRUE(source.Connected());
    SourcePump pump{&source};
    pump.timer = Tcl_CreateTimerHandler(5, PumpSourceEvery5Ms, &pump);
    const xdnd::Outcome outcome =
        xdnd::DropFiles(source, {plain, accented}, x, y, [] { Tcl_DoOneEvent(TCL_ALL_EVENTS); });
    Tcl_DeleteTimerHandler(pump.timer);

    ASSERT_EQ(outcome.stage, xdnd::Stage::Finished);
    EXPECT_TRUE(outcome.statusAccepted);
    // tkdnd 2.6 leaves the finish's accepted bit clear; the action it names
    // says the copy was done.
    EXPECT_EQ(outcome.action, "XdndActionCopy");
    EXPECT_GE(outcome.conversions, 1);
    // The list is opened in name order, case aside.
    EXPECT_EQ(importedScripts, (std::vector<std::u16string>{Utf8ToU16(accented), Utf8ToU16(plain)}));
}

// The screen's pixel at the frame's point (x, y), 0xRRGGBB.
unsigned long ScreenPixel(Display* display, int x, int y)
{
    XImage* image = XGetImage(display, DefaultRootWindow(display), x, y, 1, 1, AllPlanes, ZPixmap);
    if (image == nullptr) return ~0ul;
    const unsigned long pixel = XGetPixel(image, 0, 0) & 0xffffff;
    XDestroyImage(image);
    return pixel;
}

TEST_F(MainViewDisplayTest, AnUncoveredFrameIsPaintedAgain)
{
    constexpr unsigned long kBackground = 0x101315;  // the view's background before it is ready
    constexpr unsigned long kRed = 0xff0000;
    Eval("update");
    Eval("list [winfo rootx .t.view] [winfo rooty .t.view]");
    int x = 0;
    int y = 0;
    ASSERT_EQ(sscanf(Tcl_GetStringResult(interp_), "%d %d", &x, &y), 2);
    x += 20;
    y += 20;
    ASSERT_TRUE(RunLoopUntil([&] { return ScreenPixel(XDisplay(), x, y) == kBackground; }));
    Eval("toplevel .cover -background red -width 200 -height 150; wm geometry .cover +40+40; raise .cover");
    ASSERT_TRUE(RunLoopUntil([&] { return ScreenPixel(XDisplay(), x, y) == kRed; }));
    // X keeps no copy of the frame: the exposure itself must paint a new
    // frame, however short the time since the last one.
    Eval("destroy .cover; update");
    XSync(XDisplay(), False);
    EXPECT_EQ(ScreenPixel(XDisplay(), x, y), kBackground);
}

// A Rip of 10 s with the frame's fakes on a 400 x 300 frame whose view has
// made its GL resources and is ready to compose frames.
class MainViewFrameDisplayTest : public MainViewDisplayTest {
protected:
    void SetUp() override
    {
        MainViewDisplayTest::SetUp();
        Eval(".t.view configure -width 400 -height 300; update");
        ASSERT_TRUE(scene_.SetUp(400, 300));
        // The first draw makes the view's GL context current; it stays
        // current on this, the one GL thread, as in the program.
        SBOpenGLView::RedrawManually(true);
        ASSERT_TRUE(InitOpenGL());
        ViewReadyFlag = true;
    }
    void TearDown() override
    {
        ViewReadyFlag = false;
        KeepFrameBases = true;
        ReleaseViewGraphics();
        scene_.TearDown();
        MainViewDisplayTest::TearDown();
    }

    // The frame's pixels as the screen shows them, 0xRRGGBB, rows from the top.
    std::vector<unsigned long> ScreenPixels()
    {
        Eval("list [winfo rootx .t.view] [winfo rooty .t.view]");
        int x = 0;
        int y = 0;
        std::vector<unsigned long> pixels;
        if (sscanf(Tcl_GetStringResult(interp_), "%d %d", &x, &y) != 2) return pixels;
        XImage* image = XGetImage(XDisplay(), DefaultRootWindow(XDisplay()), x, y, kWidth, kHeight, AllPlanes, ZPixmap);
        if (image == nullptr) return pixels;
        for (int row = 0; row < kHeight; ++row) {
            for (int column = 0; column < kWidth; ++column) pixels.push_back(XGetPixel(image, column, row) & 0xffffff);
        }
        XDestroyImage(image);
        return pixels;
    }

    // A forced frame, drawn now whatever the pacing interval (which forced
    // frames still wait for) and shown; the screen's pixels after it.
    std::vector<unsigned long> DrawFrame()
    {
        LastFrameDrawnMs = ClockBefore(ViewClockMilliseconds(), RedrawIntervalMs());
        ReducedPacingFlag = false;
        SBOpenGLView::RedrawManually(true);
        EXPECT_TRUE(ReducedPacingFlag) << "a frame was drawn";
        XSync(XDisplay(), False);
        return ScreenPixels();
    }

    static constexpr int kWidth = 400;
    static constexpr int kHeight = 300;

private:
    FrameScene scene_;
};

TEST_F(MainViewFrameDisplayTest, TheNotesOfAComposedFrameShowWhereTheAxesPutThem)
{
    constexpr unsigned long kBackground = 0x101315;
    // Four octaves about 440 Hz; 1 s of 440 Hz from 1 s in frames of 0.01 s.
    AnalysisTiming.pitchAxisLow = 110;
    AnalysisTiming.pitchAxisHigh = 1760;
    VerticalZoom = 1.0f;
    AddSyntheticNote(0, SyntheticNote{}.Times(1.0f, 2.0f).Pitch(std::vector<float>(100, 440.0f)));
    fakes().dropArea = false;
    const int noteX = static_cast<int>(ViewXOfTime(1.5f));
    const LongRect area = fakes().layout.mainRect;
    // The axis measures from the view's top, as the pointer reads it.
    const int noteY = AxisY(ComputePitchAxis(), 440.0f);
    ASSERT_GT(noteY, area.top + 30);
    ASSERT_LT(noteY, area.bottom - 32);

    // The render timer asks for the frames, which Tk draws when its loop is
    // idle: the screen is read only now and then, so that the loop is.
    std::vector<unsigned long> pixels;
    auto lastRead = std::chrono::steady_clock::now();
    auto litRows = [&](int x) {
        std::vector<int> rows;
        for (int y = area.top + 30; y < area.bottom - 32; ++y) {
            if (pixels[static_cast<size_t>(y) * kWidth + x] != kBackground) rows.push_back(y);
        }
        return rows;
    };
    bool shown = false;
    ASSERT_TRUE(RunLoopUntil([&] {
        if (shown || std::chrono::steady_clock::now() - lastRead < std::chrono::milliseconds(50)) return shown;
        lastRead = std::chrono::steady_clock::now();
        pixels = ScreenPixels();
        shown = !pixels.empty() && !litRows(noteX).empty();
        return shown;
    })) << "no note on the screen";
    for (const int y : litRows(noteX)) EXPECT_NEAR(y, noteY, 4) << "lit away from the note's pitch";
    for (const float seconds : {0.8f, 2.4f}) {
        EXPECT_TRUE(litRows(static_cast<int>(ViewXOfTime(seconds))).empty()) << "lit at " << seconds << " s";
    }
}

// Pixels that differ between two captures of the frame.
size_t DifferentPixels(const std::vector<unsigned long>& a, const std::vector<unsigned long>& b)
{
    if (a.size() != b.size()) return std::max(a.size(), b.size());
    size_t different = 0;
    for (size_t i = 0; i < a.size(); ++i) different += a[i] != b[i] ? 1 : 0;
    return different;
}

// Sparks fly and the whole track plays over notes in the window, whose
// back buffer EGL keeps from frame to frame: frames that copy the kept base
// only where the frame before drew over it must reach the screen with the
// pixels of frames composed afresh, no spark or glow leaving a trace.
TEST_F(MainViewFrameDisplayTest, WindowFramesWithMovingOverlaysShowThePixelsOfFreshFrames)
{
    FakeViewClock clock;
    AnalysisTiming.pitchAxisLow = 110;
    AnalysisTiming.pitchAxisHigh = 1760;
    VerticalZoom = 1.0f;
    fakes().dropArea = false;
    for (int32_t i = 0; i < 12; ++i) {
        const float start = 0.3f + 0.25f * static_cast<float>(i);
        AddSyntheticNote(0, SyntheticNote{}.Times(start, start + 0.6f).Pitch(std::vector<float>(60, 220.0f + 30.0f * i)));
    }
    constexpr int32_t kFrames = 8;
    const auto frames = [&](bool keep) {
        KeepFrameBases = keep;
        CreateParticleTable();
        SeedViewRandom(7);
        TempFilePlaybackFlag = false;
        std::vector<std::vector<unsigned long>> shown;
        for (int32_t frame = 0; frame < kFrames; ++frame) {
            FakeViewClock::Centiseconds() = 4 * frame;
            FakeViewClock::Milliseconds() = 40 * frame;
            if (frame == 2) {
                // Sparks over a view at rest.
                EXPECT_TRUE(SpawnParticle(0xFFFFFFFF, 0, 40, 120.0f, 120.0f, 300.0f, 8.0f, 1.0f));
            } else if (frame == 5) {
                // Then playback from the start: the position moves on and
                // the notes under it glow.
                TempFilePlaybackFlag = true;
                PlaybackPosition.playingStartMark = 0;
                PlaybackPosition.start = 0;
                PlaybackPosition.startClock = ClockBefore(FakeViewClock::Centiseconds(), 100);
                PlaybackPosition.end = 1000;
            }
            shown.push_back(DrawFrame());
        }
        return shown;
    };
    const uint64_t copiedInPart = FrameBasesCopiedWhereDrawnOver();
    const std::vector<std::vector<unsigned long>> kept = frames(true);
    EXPECT_GE(FrameBasesCopiedWhereDrawnOver(), copiedInPart + kFrames - 2)
        << "the frames after the first two copy the kept base only where the last one drew over it";

    // An exposed window may have lost its pixels: the frame it draws copies
    // the kept base whole, and the one after that in part again.
    const uint64_t restored = FrameBasesRestored();
    const uint64_t copiedBefore = FrameBasesCopiedWhereDrawnOver();
    ReducedPacingFlag = false;
    Eval("event generate .t.view <Expose>");
    EXPECT_TRUE(ReducedPacingFlag) << "the exposure drew a frame";
    EXPECT_EQ(FrameBasesRestored(), restored + 1);
    EXPECT_EQ(FrameBasesCopiedWhereDrawnOver(), copiedBefore);
    EXPECT_EQ(DifferentPixels(DrawFrame(), kept.back()), 0u);
    EXPECT_EQ(FrameBasesCopiedWhereDrawnOver(), copiedBefore + 1);
    TempFilePlaybackFlag = false;

    const std::vector<std::vector<unsigned long>> fresh = frames(false);
    TempFilePlaybackFlag = false;
    EXPECT_NE(DifferentPixels(fresh[2], fresh[4]), 0u) << "the sparks move";
    EXPECT_NE(DifferentPixels(fresh[6], fresh[7]), 0u) << "the playback moves";
    for (size_t frame = 0; frame < kept.size(); ++frame) {
        EXPECT_EQ(DifferentPixels(kept[frame], fresh[frame]), 0u) << "frame " << frame;
    }
}

TEST_F(MainViewDisplayTest, TheRenderTimerRunsOnTheTkLoop)
{
    EXPECT_EQ(timers_.TimerCount(), 1u);
    DetachMainView();
    EXPECT_EQ(timers_.TimerCount(), 0u);
}

}  // namespace
