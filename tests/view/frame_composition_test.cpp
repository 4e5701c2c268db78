// Whole frames of the main view composed on the offscreen context, with
// recording fakes of the interaction and panes entries.
#include "view/frame_composition.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../support/note_track_fixture.h"
#include "../support/synthetic_rip.h"
#include "audio/playback_commands.h"
#include "document/interaction_hooks.h"
#include "document/loop_markers.h"
#include "document/note_selection.h"
#include "document/panes_hooks.h"
#include "document/track_timing.h"
#include "editing/harmonic_transfer.h"
#include "platform/locks.h"
#include "view/bar_grid_overlay.h"
#include "view/frame_layout.h"
#include "view/frame_pacing.h"
#include "view/note_image_cache.h"
#include "view/particles.h"
#include "view/pitch_axis.h"
#include "view/interaction_hooks.h"
#include "view/kept_frame.h"
#include "view/panes_hooks.h"
#include "view/quad_batch.h"
#include "view/smooth_scroll_zoom.h"
#include "view/time_axis.h"
#include "view/view_resources.h"
#include "fake_view_clock.h"
#include "frame_scene.h"
#include "view_gl_fixture.h"

namespace {

constexpr FrameSceneLayout kScene = FrameSceneLayoutFor(400, 300);
constexpr LongRect kMainRect = kScene.mainRect;
constexpr LongRect kStatusArea = kScene.rects.statusArea;
constexpr LongRect kScrollBar = kScene.rects.scrollBar;

// A Rip of 10 s current in a 400 x 300 view, the fakes installed and the
// quad batch allocated; frames composed here end at the upload, which
// needs the GL.
class FrameSceneTest : public NoteTrackTest {
protected:
    void SetUp() override
    {
        NoteTrackTest::SetUp();
        ASSERT_TRUE(scene_.SetUp(400, 300));
    }

    void TearDown() override
    {
        scene_.TearDown();
        NoteTrackTest::TearDown();
    }

    FakeViewClock clock_;

private:
    FrameScene scene_;
};

// The same on the offscreen context with the view's resources made.
class FrameCompositionTest : public FrameSceneTest, public OffscreenView {
protected:
    void SetUp() override
    {
        FrameSceneTest::SetUp();
        ASSERT_TRUE(OpenView(400, 300, 1.0f));
        ASSERT_TRUE(CreateViewResources());
        fakes().calls.clear();
        ReducedPacingFlag = false;
    }

    void TearDown() override
    {
        ReleaseViewGraphics();
        CloseView();
        FrameSceneTest::TearDown();
    }

    Rgba At(int32_t x, int32_t y) const { return PixelAt(x, y); }
};

TEST_F(FrameCompositionTest, AFrameWithARipDrawsItsLayersInOrderWithOneBatch)
{
    ComposeFrame(kMainWindowHandle, ViewBoundsRect);

    const std::vector<std::string> expected = {
        "IsAnyMenuOpen",
        "ProgressState",  // then the notes
        "ClampPointerHit",
        "DrawHarmonicEditOverlay",
        "DrawRipListDropArea 0",  // after the notes
        "RefreshMenus",
        "RectOverlapsOpenMenu",
        "DrawInstrumentRow 0",
        "DrawHelpBubble 0",
        "DrawMixesPanePanels 0",
        "DrawMenuBar 0",
        "DrawRipListDropArea 1",
        "DrawHelpBubble 1",
        "DrawMixesPanePanels 1",
        "DrawInstrumentRow 1",
        "DrawMenuBar 1",
        "WindowFrame",
        "DrawRipListDropText",
        "DrawHelpBubbleText",
        "DrawMixesPane",
        "DrawOpenMenus",
        "DrawPopupMenu",
        "PointerTexts",
        "DrawInstrumentPane",
    };
    EXPECT_EQ(fakes().calls, expected);

    // Every layer-0 quad went into the one batch and was drawn with it.
    EXPECT_EQ(At(305, 45), (Rgba{255, 0, 0, 255}));
    EXPECT_EQ(At(325, 45), (Rgba{0, 255, 0, 255}));
    EXPECT_EQ(At(345, 45), (Rgba{0, 0, 255, 255}));
    EXPECT_EQ(At(10, 10), (Rgba{64, 64, 64, 255}));
    EXPECT_TRUE(ReducedPacingFlag);
}

TEST_F(FrameCompositionTest, AProgressMessageWithoutSeeThroughRemovesTheNotesAndDimsTheView)
{
    FakeViewClock::Centiseconds() = 1040;
    fakes().progress.percent = 30;
    fakes().progress.startCs = 1000;
    ComposeFrame(kMainWindowHandle, ViewBoundsRect);
    EXPECT_FALSE(Called("ClampPointerHit"));
    EXPECT_FALSE(Called("DrawRipListDropArea 0"));
    EXPECT_FALSE(Called("DrawRipListDropText"));
    // The background under black at about the floor of 0.5.
    const Rgba dimmed = At(100, 200);
    const Rgba background{16, 19, 21, 255};
    for (size_t channel = 0; channel < 3; ++channel) {
        EXPECT_GE(dimmed[channel], background[channel] * 0.4) << channel;
        EXPECT_LE(dimmed[channel], background[channel] * 0.65) << channel;
    }

    fakes().calls.clear();
    fakes().progress.seeThrough = true;
    ComposeFrame(kMainWindowHandle, ViewBoundsRect);
    EXPECT_TRUE(Called("ClampPointerHit"));
}

TEST_F(FrameCompositionTest, NoStatusLineWithoutARipWithFrames)
{
    struct Case {
        const char* name;
        int32_t current;
        int32_t frames;
        bool drawn;
    };
    for (const Case& c : {Case{"a Rip with frames", 0, 1000, true}, Case{"no frames", 0, 0, false},
                          Case{"no Rip", -1, 1000, false}}) {
        SCOPED_TRACE(c.name);
        fakes().calls.clear();
        trackStore().current = c.current;
        TrackAt(0)->frameCount = c.frames;
        ComposeFrame(kMainWindowHandle, ViewBoundsRect);
        EXPECT_EQ(Called("PointerTexts"), c.drawn);
    }
}

TEST_F(FrameCompositionTest, VisibleRangeIsZeroForARipWithoutDuration)
{
    TrackAt(0)->frameCount = 0;
    VisibleTimeStart = VisibleTimeEnd = 5.0f;
    ComposeFrame(kMainWindowHandle, ViewBoundsRect);
    EXPECT_EQ(VisibleTimeStart, 0.0f);
    EXPECT_EQ(VisibleTimeEnd, 0.0f);
}

TEST_F(FrameCompositionTest, PressedKeysOfSelectedAndHoveredPitchedNotes)
{
    const int32_t selected = AddSyntheticNote(0, SyntheticNote{}.Times(1.0f, 2.0f));
    const int32_t hovered = AddSyntheticNote(0, SyntheticNote{}.Times(2.0f, 3.0f));
    const int32_t drum = AddSyntheticNote(0, SyntheticNote{}.Times(3.0f, 4.0f).Percussion());
    Note(0, static_cast<uint32_t>(selected)).pitch = 59.6f;
    Note(0, static_cast<uint32_t>(hovered)).pitch = 64.2f;
    Note(0, static_cast<uint32_t>(drum)).pitch = 36.0f;
    ASSERT_TRUE(SelectNote(static_cast<uint32_t>(selected), false, nullptr, nullptr));
    ASSERT_TRUE(SelectNote(static_cast<uint32_t>(drum), false, nullptr, nullptr));
    fakes().pointer.note = hovered;

    ComposeFrame(kMainWindowHandle, ViewBoundsRect);
    std::vector<int32_t> pressed;
    for (int32_t key = 0; key < 128; ++key) {
        if (PressedKeys[key] != 0) pressed.push_back(key);
    }
    EXPECT_EQ(pressed, (std::vector<int32_t>{60, 64}));

    TempPlaybackPosition = 0.0f;  // something plays
    ComposeFrame(kMainWindowHandle, ViewBoundsRect);
    EXPECT_TRUE(std::none_of(std::begin(PressedKeys), std::end(PressedKeys), [](uint8_t key) { return key != 0; }));

    // The transfer's copies show while playing too.
    harmonicTransferState().mode = kHarmonicTransfer;
    harmonicTransferState().notes.emplace_back().pitch = 71.7f;
    ComposeFrame(kMainWindowHandle, ViewBoundsRect);
    harmonicTransferState() = {};
    EXPECT_EQ(PressedKeys[72], 1);
    EXPECT_EQ(std::count(std::begin(PressedKeys), std::end(PressedKeys), uint8_t{1}), 1);
}

TEST_F(FrameCompositionTest, ThePlayPositionIsFollowed)
{
    TrackAt(0)->frameCount = 6000;
    FakeViewClock::Centiseconds() = 5000;
    TempPlaybackPosition = 0.0f;
    PlaybackPosition.playingStartMark = 0;
    PlaybackPosition.start = 1000;
    PlaybackPosition.startClock = 4999;
    PlaybackPosition.end = 5000;
    // Shown at 10.01 s; centred: (int)(10.02 s x 128 + the margin of 12 + 0.5) - 200.
    constexpr float kCentred = 1095.0f;

    fakes().timeline = true;
    document::panesHooks().GetTimelineDurationFrames = [](int32_t) { return int32_t{6000}; };
    document::panesHooks().GetTimelineDuration = [] { return 60.0f; };
    ComposeFrame(kMainWindowHandle, ViewBoundsRect);
    EXPECT_EQ(DisplayedPlayPositionCs, 1001);
    EXPECT_EQ(SmoothScroll.target, kCentred) << "a whole-track playback of a timeline stays centred";

    ResetSmoothScroll();
    SelectionOnlyPlayback = true;
    ComposeFrame(kMainWindowHandle, ViewBoundsRect);
    EXPECT_NE(SmoothScroll.start, -1) << "the selection's playback is kept in view";
    EXPECT_NE(SmoothScroll.target, kCentred);
}

using FrameDocumentLockTest = FrameSceneTest;

TEST_F(FrameDocumentLockTest, ADocumentHeldElsewhereLeavesOutTheNotesAndPaintsTheStatusStrip)
{
    std::mutex mutex;
    std::condition_variable changed;
    bool held = false;
    bool done = false;
    std::thread holder([&] {
        LockMutexTimed(&DocumentLock, kWaitForever);
        std::unique_lock<std::mutex> lock(mutex);
        held = true;
        changed.notify_all();
        changed.wait(lock, [&] { return done; });
        UnlockMutex(&DocumentLock);
    });
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return held; });
    }
    ComposeFrame(kMainWindowHandle, ViewBoundsRect);
    {
        std::lock_guard<std::mutex> lock(mutex);
        done = true;
    }
    changed.notify_all();
    holder.join();

    EXPECT_FALSE(Called("ClampPointerHit"));
    EXPECT_TRUE(Called("DrawRipListDropArea 0"));
    // The strip is the batch's first quad.
    EXPECT_EQ(QuadBatch[0].x, static_cast<float>(kStatusArea.left));
    EXPECT_EQ(QuadBatch[0].y, static_cast<float>(kScrollBar.top - 13));
}

TEST_F(FrameCompositionTest, ARecreateRequestLaysTheViewOutAgainFirst)
{
    ViewRecreateRequest = true;
    ComposeFrame(kMainWindowHandle, ViewBoundsRect);
    ASSERT_FALSE(fakes().calls.empty());
    EXPECT_EQ(fakes().calls.front(), "ResetViewLayout");
    EXPECT_FALSE(ViewRecreateRequest);
}

TEST_F(FrameCompositionTest, AFailedUploadEndsTheFrameWithoutDrawing)
{
    DeleteVertexBuffers();
    ComposeFrame(kMainWindowHandle, ViewBoundsRect);
    EXPECT_EQ(LitBounds(), (LongRect{Height(), Width(), 0, 0})) << "nothing drawn";
    EXPECT_FALSE(Called("DrawOpenMenus"));
    EXPECT_FALSE(ReducedPacingFlag);
}

TEST_F(FrameCompositionTest, RedrawViewComposesUnlessQuittingAndAllowsAForcedFrameInside)
{
    ViewReadyFlag = true;
    view::panesHooks().QuitFlag = [] { return true; };
    EXPECT_FALSE(RedrawView(true));
    EXPECT_FALSE(Called("DrawOpenMenus"));

    view::panesHooks().QuitFlag = [] { return false; };
    fakes().nestedRedraws = 1;
    EXPECT_TRUE(RedrawView(false));
    EXPECT_EQ(std::count(fakes().calls.begin(), fakes().calls.end(), "DrawOpenMenus"), 2);
    ViewReadyFlag = false;
}

TEST_F(FrameCompositionTest, PixelsOfAWholeFrame)
{
    // Four octaves about 440 Hz, fitted to the note area's height.
    AnalysisTiming.pitchAxisLow = 110;
    AnalysisTiming.pitchAxisHigh = 1760;
    VerticalZoom = 1.0f;
    // 2 s of 440 Hz in frames of 0.01 s.
    AddSyntheticNote(0, SyntheticNote{}.Times(1.0f, 3.0f).Pitch(std::vector<float>(200, 440.0f)));
    fakes().dropArea = false;
    ComposeFrame(kMainWindowHandle, ViewBoundsRect);
    const Rgba background{16, 19, 21, 255};
    EXPECT_EQ(At(100, 150), background);
    auto litIn = [&](const LongRect& rect) {
        for (int32_t y = rect.top; y < rect.bottom; ++y) {
            for (int32_t x = rect.left; x < rect.right; ++x) {
                if (At(x, y) != background) return true;
            }
        }
        return false;
    };
    // The note's band at 2 s (x = 12 + 2 x 128), and nothing before it starts.
    EXPECT_TRUE(litIn({kMainRect.top, 268, kMainRect.bottom - 32, 269}));
    EXPECT_FALSE(litIn({kMainRect.top + 30, 130, kMainRect.bottom - 32, 131}));
    // The scroll bar's track and thumb, and the play button at its place.
    EXPECT_TRUE(litIn(kScrollBar));
    EXPECT_TRUE(litIn(PlayButtonRect));
}

// A still frame copies the base it kept; after any change the view makes
// (a scroll either way, by a few pixels or past the view, also while
// playing; an edit, the selection, a note hovered, playback, the play
// position moving) the frame shows exactly the pixels of a frame composed
// afresh: on the first frame after the change (drawn whole, or, for a
// change in a small part, the kept base, moved by a scroll, drawn again
// there), on the second and on the third (a copy).
void PlayFrom(int32_t playedCs);

class KeptFrameTest : public FrameCompositionTest {
protected:
    void SetUp() override
    {
        FrameCompositionTest::SetUp();
        AnalysisTiming.pitchAxisLow = 110;
        AnalysisTiming.pitchAxisHigh = 1760;
        VerticalZoom = 1.0f;
        fakes().dropArea = false;
        for (int32_t i = 0; i < 12; ++i) {
            const float start = 0.3f + 0.25f * static_cast<float>(i);
            notes_.push_back(AddSyntheticNote(
                0, SyntheticNote{}.Times(start, start + 0.6f).Pitch(std::vector<float>(60, 220.0f + 30.0f * i))));
        }
    }

    void TearDown() override
    {
        KeepFrameBases = true;
        TempFilePlaybackFlag = false;
        FrameCompositionTest::TearDown();
    }

    std::vector<Rgba> Compose(bool keep)
    {
        KeepFrameBases = keep;
        ComposeFrame(kMainWindowHandle, ViewBoundsRect);
        glFinish();
        return Pixels();
    }

    // White sparks thrown from each x at y (see SpawnParticle) after two
    // frames, the particles and the view's random numbers set up anew, the
    // clock from 0 on in steps of 40 ms, playback begun at the start when
    // asked: the frames after the throw.
    struct Sparks {
        std::vector<float> xs;
        float y = 0.0f;
        float speed = 0.0f;
        float size = 0.0f;
    };
    std::vector<std::vector<Rgba>> SparkFrames(bool keep, bool playing, const Sparks& sparks, int32_t count)
    {
        CreateParticleTable();
        SeedViewRandom(7);
        const auto at = [](int32_t frame) {
            FakeViewClock::Centiseconds() = 4 * frame;
            FakeViewClock::Milliseconds() = 40 * frame;
        };
        at(0);
        if (playing) PlayFrom(120);
        Compose(keep);
        Compose(keep);
        for (const float x : sparks.xs) {
            EXPECT_TRUE(SpawnParticle(0xFFFFFFFF, 0, 40, x, sparks.y, sparks.speed, sparks.size, 1.0f));
        }
        std::vector<std::vector<Rgba>> drawn;
        for (int32_t frame = 1; frame <= count; ++frame) {
            at(frame);
            drawn.push_back(Compose(keep));
        }
        return drawn;
    }

    std::vector<int32_t> notes_;
};

struct ViewChange {
    const char* name;
    void (*apply)(const std::vector<int32_t>& notes);
    bool inPart;                       // the first frame after it draws the kept base again in part
    void (*before)() = [] {};          // the view's state from the start
    bool moved = false;                // that frame copies the kept base moved sideways
};

void PlayFrom(int32_t playedCs)
{
    TempFilePlaybackFlag = true;
    PlaybackPosition.playingStartMark = 0;
    PlaybackPosition.start = 0;
    PlaybackPosition.startClock = ClockBefore(FakeViewClock::Centiseconds(), playedCs);
    PlaybackPosition.end = 1000;
}

class KeptFrameChangeTest : public KeptFrameTest, public ::testing::WithParamInterface<ViewChange> {};

TEST_P(KeptFrameChangeTest, ShowsThePixelsOfAFreshFrame)
{
    GetParam().before();
    Compose(true);
    Compose(true);  // the view is at rest: its base is kept
    const uint64_t restored = FrameBasesRestored();
    const std::vector<Rgba> still = Compose(true);
    EXPECT_EQ(FrameBasesRestored(), restored + 1) << "nothing changed: the kept base is copied";
    EXPECT_EQ(still, Compose(false));

    Compose(true);
    Compose(true);
    GetParam().apply(notes_);
    const uint64_t patched = FrameBasesPatched();
    const uint64_t moved = FrameBasesMoved();
    const std::vector<Rgba> changed = Compose(true);
    EXPECT_EQ(FrameBasesPatched(), patched + (GetParam().inPart ? 1 : 0));
    EXPECT_EQ(FrameBasesMoved(), moved + (GetParam().moved ? 1 : 0));
    const std::vector<Rgba> again = Compose(true);
    const uint64_t copiedBefore = FrameBasesRestored();
    const std::vector<Rgba> copied = Compose(true);
    EXPECT_EQ(FrameBasesRestored(), copiedBefore + 1);
    const std::vector<Rgba> fresh = Compose(false);
    EXPECT_NE(changed, still) << "the change shows";
    EXPECT_EQ(changed, fresh);
    EXPECT_EQ(again, fresh);
    EXPECT_EQ(copied, fresh);
}

void ScrollTo(float scroll) { SetTimeAxisScroll(scroll); }

const ViewChange kViewChanges[] = {
    {"Scroll", [](const std::vector<int32_t>&) { ScrollTo(37.0f); }, true, [] {}, true},
    {"ScrollAFewPixelsRight", [](const std::vector<int32_t>&) { ScrollTo(43.0f); }, true, [] { ScrollTo(40.0f); }, true},
    {"ScrollAFewPixelsLeft", [](const std::vector<int32_t>&) { ScrollTo(35.0f); }, true, [] { ScrollTo(40.0f); }, true},
    {"ScrollFurtherThanTheView", [](const std::vector<int32_t>&) { ScrollTo(static_cast<float>(ViewBoundsRect.right - ViewBoundsRect.left) + 90.0f); },
     true},
    {"ScrollWhilePlaying", [](const std::vector<int32_t>&) { ScrollTo(44.0f); }, true,
     [] {
         ScrollTo(40.0f);
         PlayFrom(60);
     },
     true},
    {"Edit",
     [](const std::vector<int32_t>& notes) {
         NoteRecord& note = TrackAt(0)->noteArrays[0].notes[notes[3]];
         note.start += 0.5f;
         note.end += 0.5f;
         ClearNoteImageCache(-1);
     },
     true},
    // A note gone from the view leaves the others where they were.
    {"NoteLeavesTheView",
     [](const std::vector<int32_t>& notes) {
         NoteRecord& note = TrackAt(0)->noteArrays[0].notes[notes[7]];
         note.start += 60.0f;
         note.end += 60.0f;
         ClearNoteImageCache(-1);
     },
     true},
    // A note made louder and every picture made again, in the same places
    // of the atlas: the others paler, the same quads showing other texels.
    {"LouderNoteMakesThePicturesAgain",
     [](const std::vector<int32_t>& notes) {
         NoteRecord& note = TrackAt(0)->noteArrays[0].notes[notes[6]];
         note.analysis = BuildSyntheticRecord(SyntheticNote{}
                                                  .Times(note.start, note.end)
                                                  .Pitch(std::vector<float>(60, note.frequency))
                                                  .Levels(std::vector<float>(60, 4000.0f)));
         ClearNoteImageCache(-1);
     },
     true},
    {"Selection",
     [](const std::vector<int32_t>& notes) {
         ASSERT_TRUE(SelectNote(static_cast<uint32_t>(notes[5]), false, nullptr, nullptr));
     },
     true},
    // One note among others that stay as they were, drawn otherwise.
    {"Hover", [](const std::vector<int32_t>& notes) { fakes().pointer.note = notes[5]; }, true},
    {"Playback", [](const std::vector<int32_t>&) { PlayFrom(120); }, true},
    {"PlayPositionMoves",
     [](const std::vector<int32_t>&) {
         FakeViewClock::Centiseconds() += 6;
         FakeViewClock::Milliseconds() += 60;
     },
     true, [] { PlayFrom(120); }},
};
INSTANTIATE_TEST_SUITE_P(Changes, KeptFrameChangeTest, ::testing::ValuesIn(kViewChanges),
                         [](const ::testing::TestParamInfo<ViewChange>& info) { return info.param.name; });

// Frames that each change from the one before, as playback's glow moves
// on and the view scrolls: each frame pairs its quads with those the frame
// before hashed and kept, and must still show the pixels of a frame
// composed afresh in the same state.
TEST_F(KeptFrameTest, FramesChangingOneAfterAnotherShowThePixelsOfFreshFrames)
{
    constexpr int32_t kFrames = 5;
    PlayFrom(120);
    const auto state = [](int32_t frame) {
        FakeViewClock::Centiseconds() = 6 * frame;
        FakeViewClock::Milliseconds() = 60 * frame;
        ScrollTo(frame < 3 ? 0.0f : 3.0f * static_cast<float>(frame));
    };
    std::vector<std::vector<Rgba>> kept;
    const uint64_t patched = FrameBasesPatched();
    for (int32_t frame = 0; frame < kFrames; ++frame) {
        state(frame);
        kept.push_back(Compose(true));
    }
    EXPECT_GE(FrameBasesPatched(), patched + 3) << "the frames after the first are drawn again in part";
    for (int32_t frame = 0; frame < kFrames; ++frame) {
        state(frame);
        EXPECT_EQ(kept[static_cast<size_t>(frame)], Compose(false)) << "frame " << frame;
    }
}

// Scrolls one after another, right and then back left, and a rest: the
// kept base moves with each, copied ahead of the notes, its columns
// wrapping around its texture's edge either way; then a scroll with a zoom,
// which the copy made ahead cannot serve. Every frame, the copies at rest
// too, shows the pixels of a frame composed afresh.
TEST_F(KeptFrameTest, ScrollsBackAndForthShowThePixelsOfFreshFrames)
{
    struct ViewAt {
        float scroll;
        float zoom;
    };
    constexpr std::array<ViewAt, 12> kFrames = {{{0, 4}, {0, 4}, {5, 4}, {13, 4}, {21, 4}, {16, 4}, {8, 4}, {8, 4},
                                                 {8, 4}, {16, 5}, {16, 5}, {16, 5}}};
    const auto show = [](const ViewAt& view) {
        SetTimeAxisZoom(view.zoom);
        ScrollTo(view.scroll);
    };
    std::vector<std::vector<Rgba>> kept;
    const uint64_t moved = FrameBasesMoved();
    const uint64_t copiedAhead = FrameBasesCopiedAhead();
    const uint64_t restored = FrameBasesRestored();
    for (const ViewAt& view : kFrames) {
        show(view);
        kept.push_back(Compose(true));
    }
    EXPECT_EQ(FrameBasesMoved(), moved + 5);
    EXPECT_EQ(FrameBasesCopiedAhead(), copiedAhead + 5);
    EXPECT_GE(FrameBasesRestored(), restored + 2) << "the view at rest copies the kept base";
    for (size_t frame = 0; frame < kFrames.size(); ++frame) {
        show(kFrames[frame]);
        EXPECT_EQ(kept[frame], Compose(false)) << "frame " << frame;
    }
}

// Notes that began before the view's left edge, their pictures cut there,
// ending near it, and a scroll by a few pixels. The pictures' right ends
// move with the view, and however the window mapping rounds their bounds
// they are not drawn again: only strips at the view's edges (the cut ends
// there, the columns the scroll exposed) and the logo are, well under a
// tenth of the view. The frame shows the pixels of a frame composed
// afresh.
TEST_F(KeptFrameTest, PicturesCutAtTheLeftEdgeAreDrawnAgainOnlyWhereTheirEndsMoved)
{
    for (int32_t semitone = 0; semitone < 46; ++semitone) {
        const float end = 0.45f + 0.015f * static_cast<float>(semitone);
        const float hz = 112.0f * std::exp2(static_cast<float>(semitone) / 12.0f);
        AddSyntheticNote(0, SyntheticNote{}.Times(0.0f, end).Pitch(std::vector<float>(static_cast<size_t>(end * 100.0f), hz)));
    }
    ScrollTo(40.0f);
    Compose(true);
    Compose(true);
    ScrollTo(43.0f);
    const uint64_t patched = FrameBasesPatched();
    const uint64_t pixels = FrameBasePixelsDrawnAgain();
    const std::vector<Rgba> scrolled = Compose(true);
    ASSERT_EQ(FrameBasesPatched(), patched + 1) << "the frame is drawn again in part";
    EXPECT_LT(FrameBasePixelsDrawnAgain() - pixels, static_cast<uint64_t>(Width() * Height() / 10));
    EXPECT_EQ(scrolled, Compose(false));
}

// Sparks flying over a view at rest: each frame copies the kept base, and
// where the buffer keeps its pixels only where the frame before drew over
// it; no spark may leave a trace where it was.
TEST_F(KeptFrameTest, SparksMovingOverAViewAtRestLeaveNoTrace)
{
    constexpr int32_t kFrames = 6;
    const Sparks sparks{{120.0f}, 120.0f, 300.0f, 8.0f};
    ASSERT_TRUE(FrameBufferKeepsPixels);
    const uint64_t restored = FrameBasesRestored();
    const uint64_t copiedInPart = FrameBasesCopiedWhereDrawnOver();
    const std::vector<std::vector<Rgba>> kept = SparkFrames(true, false, sparks, kFrames);
    EXPECT_EQ(FrameBasesRestored(), restored + kFrames) << "the base stays: every frame copies the kept one";
    EXPECT_EQ(FrameBasesCopiedWhereDrawnOver(), copiedInPart + kFrames) << "only where the frame before drew over it";
    const std::vector<std::vector<Rgba>> fresh = SparkFrames(false, false, sparks, kFrames);
    EXPECT_NE(fresh.front(), fresh.back()) << "the sparks move";
    for (int32_t frame = 0; frame < kFrames; ++frame) {
        EXPECT_EQ(kept[static_cast<size_t>(frame)], fresh[static_cast<size_t>(frame)]) << "frame " << frame + 1;
    }
}

// Sparks flying over the notes while the track plays: each frame draws the
// glow again in parts over the kept base and copies the kept base where the
// frame before drew sparks, but for those parts; the sparks leave no trace,
// in the parts or around them.
TEST_F(KeptFrameTest, SparksOverPartsDrawnAgainLeaveNoTrace)
{
    constexpr int32_t kFrames = 6;
    // Sparks in the glow and across its edges.
    const Sparks sparks{{40.0f, 160.0f, 320.0f}, 150.0f, 600.0f, 12.0f};
    ASSERT_TRUE(FrameBufferKeepsPixels);
    const uint64_t patched = FrameBasesPatched();
    const uint64_t copiedInPart = FrameBasesCopiedWhereDrawnOver();
    const std::vector<std::vector<Rgba>> kept = SparkFrames(true, true, sparks, kFrames);
    EXPECT_GE(FrameBasesPatched(), patched + kFrames - 1) << "the glow is drawn again in parts";
    EXPECT_GE(FrameBasesCopiedWhereDrawnOver(), copiedInPart + kFrames - 1);
    const std::vector<std::vector<Rgba>> fresh = SparkFrames(false, true, sparks, kFrames);
    for (int32_t frame = 0; frame < kFrames; ++frame) {
        EXPECT_EQ(kept[static_cast<size_t>(frame)], fresh[static_cast<size_t>(frame)]) << "frame " << frame + 1;
    }
}

// Many loud notes glowing around the play position as it moves on: the
// parts drawn again reach thousands of quads, many of them left out under
// the opaque glow drawn after them, and every frame shows the pixels of a
// frame composed afresh.
TEST_F(KeptFrameTest, ManyGlowingNotesShowThePixelsOfFreshFrames)
{
    for (int32_t i = 0; i < 240; ++i) {
        const float start = 3.1f + 0.002f * static_cast<float>(i);
        const float hz = 115.0f * std::exp2(static_cast<float>(i) / 60.0f);
        AddSyntheticNote(0, SyntheticNote{}
                                .Times(start, start + 2.0f)
                                .Pitch(std::vector<float>(200, hz))
                                .Levels(std::vector<float>(200, 3000.0f))
                                .Harmonics(6)
                                .Layers(2));
    }
    constexpr int32_t kFrames = 4;
    PlayFrom(340);
    const auto state = [](int32_t frame) {
        FakeViewClock::Centiseconds() = 5 * frame;
        FakeViewClock::Milliseconds() = 50 * frame;
    };
    state(0);
    for (int32_t i = 0; i < 16; ++i) Compose(false);  // the notes' images and pictures made, a share a frame
    std::vector<std::vector<Rgba>> kept;
    const uint64_t patched = FrameBasesPatched();
    const uint64_t leftOut = FrameBasePicturesLeftOut();
    for (int32_t frame = 0; frame < kFrames; ++frame) {
        state(frame);
        kept.push_back(Compose(true));
    }
    EXPECT_GE(FrameBasesPatched(), patched + 2) << "the glow is drawn again in parts";
    EXPECT_GT(FrameBasePicturesLeftOut(), leftOut);
    for (int32_t frame = 0; frame < kFrames; ++frame) {
        state(frame);
        EXPECT_EQ(kept[static_cast<size_t>(frame)], Compose(false)) << "frame " << frame;
    }
}

// Where the view scrolls while the whole track plays, two pairs of notes
// at one pitch each reach into the strip drawn again at the right edge:
// a faint note under a see-through one, and a faint note under an opaque
// one. The opaque one leaves the note under it out of the strip; the
// see-through one shows the note under it, as a fresh frame does.
TEST_F(KeptFrameTest, APictureUnderASeeThroughOneIsDrawnAndUnderAnOpaqueOneLeftOut)
{
    const auto add = [](float start, float end, float hz, float level) {
        const auto frames = static_cast<size_t>((end - start) * 100.0f);
        return AddSyntheticNote(0, SyntheticNote{}
                                       .Times(start, end)
                                       .Pitch(std::vector<float>(frames, hz))
                                       .Levels(std::vector<float>(frames, level)));
    };
    const int32_t underSeeThrough = add(2.6f, 3.6f, 1300.0f, 100.0f);
    add(2.9f, 4.0f, 1300.0f, 300.0f);
    add(2.6f, 3.6f, 1600.0f, 100.0f);
    add(2.9f, 4.0f, 1600.0f, 1000.0f);
    PlayFrom(60);
    ScrollTo(40.0f);
    Compose(true);
    Compose(true);
    ScrollTo(43.0f);
    const uint64_t patched = FrameBasesPatched();
    const uint64_t leftOut = FrameBasePicturesLeftOut();
    const std::vector<Rgba> scrolled = Compose(true);
    EXPECT_EQ(FrameBasesPatched(), patched + 1);
    EXPECT_GT(FrameBasePicturesLeftOut(), leftOut) << "the faint note under the opaque one";
    const std::vector<Rgba> fresh = Compose(false);
    EXPECT_EQ(scrolled, fresh);

    // The faint note shows through in the strip drawn again.
    NoteRecord& note = TrackAt(0)->noteArrays[0].notes[underSeeThrough];
    note.start += 5.0f;
    note.end += 5.0f;
    ClearNoteImageCache(-1);
    const std::vector<Rgba> without = Compose(false);
    const auto strip = [&](const std::vector<Rgba>& pixels) {
        std::vector<Rgba> columns;
        for (int32_t y = 0; y < Height(); ++y) {
            const auto row = pixels.begin() + y * Width();
            columns.insert(columns.end(), row + Width() - 8, row + Width());
        }
        return columns;
    };
    EXPECT_NE(strip(without), strip(fresh));
}

class BarGridOverlayTest : public FrameCompositionTest {
protected:
    void SetUp() override
    {
        FrameCompositionTest::SetUp();
        document::viewHooks().GetViewAxisGeometry = [] {
            document::ViewAxisGeometry axis;
            axis.pixelsPerSecond = 40.0f;
            axis.leftMargin = 0;
            axis.noteAreaTop = 30;
            return axis;
        };
        InstallViewMode(1024);
        InstallTimeline();
        InitLoopMarkerRows();
        SetRegularBars(0, 4, 2.0f);
        TrackRecord& track = *TrackAt(0);
        track.loopMarkers[track.markerCount++] = {1, 1.0f, 0, 0};
        track.loopMarkers[track.markerCount++] = {2, 2.0f, 1, 1};
    }
};

TEST_F(BarGridOverlayTest, RowsAndBoxesGoIntoTheBatchAndHandlesAndLabelsOnTop)
{
    int32_t count = 0;
    DrawBarGridOverlay(count, 0);
    std::vector<uint32_t> colours;
    for (int32_t i = 0; i < count; i += 4) {
        const BatchVertex& v = QuadBatch[i];
        colours.push_back(static_cast<uint32_t>(v.alpha) << 24 | static_cast<uint32_t>(v.red) << 16 |
                          static_cast<uint32_t>(v.green) << 8 | v.blue);
    }
    // Four row bands in white, the boxes yellow for A and cyan for B.
    EXPECT_EQ(colours, (std::vector<uint32_t>{0x40FFFFFF, 0x40FFFFFF, 0x40FFFFFF, 0x40FFFFFF, 0x66FFFF00, 0x6600FFFF}));

    glClear(GL_COLOR_BUFFER_BIT);
    DrawBarGridOverlay(count, 1);
    DrawBarGridOverlayText();
    LoopMarkerBoxes boxes;
    ASSERT_TRUE(MarkerBoxes(0, boxes));
    for (const LongRect& box : {boxes.remove, boxes.reference, boxes.tag}) {
        bool lit = false;
        for (int32_t y = box.top; y < box.bottom && !lit; ++y) {
            for (int32_t x = box.left; x < box.right && !lit; ++x) lit = At(x, y) != (Rgba{0, 0, 0, 255});
        }
        EXPECT_TRUE(lit) << box.left << ", " << box.top;
    }

    ForgetBarGridOverlay();
    glClear(GL_COLOR_BUFFER_BIT);
    DrawBarGridOverlay(count, 1);
    DrawBarGridOverlayText();
    EXPECT_EQ(LitBounds(), (LongRect{Height(), Width(), 0, 0}));
}

}  // namespace
