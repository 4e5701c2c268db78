// The mixes pane in a real window of a virtual X server: what it draws for a
// RipList with ripped, queued and half-ripped entries, and what presses,
// the wheel and a resting pointer made with xdotool do to it and to the
// document. Every rectangle the tests look at comes from the pane's own
// layout for the window's view size.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "../../support/note_track_fixture.h"
#include "../../support/synthetic_rip.h"
#include "document/rip_file.h"
#include "document/rip_list.h"
#include "document/ripper_queue_file.h"
#include "document/track_store.h"
#include "interaction/install_interaction_hooks.h"
#include "interaction/view_layout.h"
#include "interaction/view_start.h"
#include "notes/install_notes_hooks.h"
#include "notes/instrument_catalogue.h"
#include "panes/help_bubble.h"
#include "panes/install_panes_hooks.h"
#include "panes/interactive_help.h"
#include "panes/mixes_pane_drawing.h"
#include "panes/mixes_pane_layout.h"
#include "panes/mixes_pane_pointer.h"
#include "panes/pane_settings.h"
#include "panes/riplist_selection.h"
#include "platform/clocks.h"
#include "platform/folders.h"
#include "platform/locks.h"
#include "platform/text16.h"
#include "platform/view_state.h"
#include "view/frame_composition.h"
#include "view/frame_pacing.h"
#include "view/main_view.h"
#include "view/pitch_axis.h"
#include "view/png_texture.h"
#include "view/time_axis.h"
#include "view/view_hooks_install.h"
#include "view/view_clock.h"
#include "view/view_resources.h"
#include "interaction/view_menus.h"

#include "../../support/view_window.h"
#include "../../support/xdotool_runner.h"
#include "pane_pixels.h"

// Last: Xlib's macros clash with names above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <tcl.h>
#include <tk.h>

namespace {

namespace fs = std::filesystem;

// A note of a test Rip: its times and its steady pitch.
struct KnownNote {
    float start;
    float end;
    float hz;
};
// Apart in pitch, clear of the bar lines (every 2 s), and early enough to
// be in view at any zoom: loading a Rip into a new track resets the zoom.
constexpr KnownNote kFirstRipNote{0.1f, 0.5f, 220.0f};
constexpr KnownNote kSecondRipNote{0.1f, 0.5f, 880.0f};

constexpr int32_t kFirstRip = 0;
constexpr int32_t kSecondRip = 1;
constexpr int32_t kQueuedEntry = 2;
constexpr int32_t kHalfRippedEntry = 3;

LongRect Inset(const LongRect& r, int32_t by) { return {r.top + by, r.left + by, r.bottom - by, r.right - by}; }

int32_t CentreX(const LongRect& r) { return (r.left + r.right) / 2; }
int32_t CentreY(const LongRect& r) { return (r.top + r.bottom) / 2; }

// The frame's pixels, counted and saved as the checks need them.
struct WindowShot : FramePixels {
    int32_t CountIn(const LongRect& r, const std::function<bool(uint32_t)>& wanted) const
    {
        int32_t count = 0;
        for (int32_t y = r.top; y < r.bottom; ++y) {
            for (int32_t x = r.left; x < r.right; ++x) count += wanted(At(x, y)) ? 1 : 0;
        }
        return count;
    }
    // As a PPM file, for a failing test's folder.
    void Save(const fs::path& path) const { SavePpm(path, width, height, pixels); }
};

bool SameIn(const WindowShot& a, const WindowShot& b, const LongRect& r)
{
    for (int32_t y = r.top; y < r.bottom; ++y) {
        for (int32_t x = r.left; x < r.right; ++x) {
            if (a.At(x, y) != b.At(x, y)) return false;
        }
    }
    return true;
}

// The window with the view, the interaction layer and the panes installed,
// over a RipList of two ripped Rips (the first loaded and current, the
// second only on file), one queued entry and one at 50 %.
class PanesWindowTest : public NoteTrackTest {
protected:
    static constexpr int32_t kWidth = ViewWindow::kWidth;
    static constexpr int32_t kHeight = ViewWindow::kHeight;

    void SetUp() override
    {
        NoteTrackTest::SetUp();
        savedSettings_ = GetPaneSettings();
        InteractiveHelpOn = 0;
        // The instrument tables, through which the Rip writer and reader
        // keep a Rip's instrument list, whose colours its notes are drawn in.
        InstallNotesHooks();
        WriteRips();
        std::string error;
        ASSERT_TRUE(window_.Open({InstallViewHooks, InstallInteractionHooks, InstallPanesHooks,
                                  // As the start-up does once the status file is read.
                                  ApplyWindowState},
                                 &error))
            << error;
        ASSERT_TRUE(window_.MakeReady(&error)) << error;
    }
    void TearDown() override
    {
        window_.Close();
        SetPaneSettings(savedSettings_);
        NoteTrackTest::TearDown();
    }

    // xdotool's pointer moved onto the view point, then the further
    // commands.
    ::testing::AssertionResult PointAt(int32_t x, int32_t y, std::vector<std::string> then = {})
    {
        std::vector<std::string> script = {"mousemove",
                                           "--window",
                                           std::to_string(window_.FrameWindowId()),
                                           std::to_string(ViewWindow::FramePixelX(x)),
                                           std::to_string(ViewWindow::FramePixelY(y))};
        script.insert(script.end(), then.begin(), then.end());
        return RunXdotool(window_.Interp(), script);
    }
    ::testing::AssertionResult ClickAt(int32_t x, int32_t y) { return PointAt(x, y, {"click", "1"}); }
    ::testing::AssertionResult ClickAt(const LongRect& r) { return ClickAt(CentreX(r), CentreY(r)); }

    WindowShot Shoot()
    {
        WindowShot shot;
        Display* display = Tk_Display(Tk_MainWindow(window_.Interp()));
        XImage* image = XGetImage(display, window_.FrameWindowId(), 0, 0, kWidth, kHeight, AllPlanes, ZPixmap);
        if (image == nullptr) return shot;
        shot.width = kWidth;
        shot.height = kHeight;
        shot.pixels.resize(static_cast<size_t>(kWidth) * kHeight);
        for (int32_t y = 0; y < kHeight; ++y) {
            uint32_t* row = &shot.pixels[static_cast<size_t>(y) * kWidth];
            if (image->bits_per_pixel == 32 && image->byte_order == LSBFirst) {
                std::memcpy(row, image->data + static_cast<ptrdiff_t>(y) * image->bytes_per_line, kWidth * 4);
                for (int32_t x = 0; x < kWidth; ++x) row[x] &= 0xffffff;
            } else {
                for (int32_t x = 0; x < kWidth; ++x) row[x] = XGetPixel(image, x, y) & 0xffffff;
            }
        }
        XDestroyImage(image);
        return shot;
    }
    // Screenshots taken as the loop turns until one shows what is wanted;
    // when none did within the guard, the last one is saved in the test
    // program's temporary folder.
    bool WaitForScreen(WindowShot& shot, const std::function<bool(const WindowShot&)>& wanted)
    {
        auto lastRead = std::chrono::steady_clock::time_point{};
        bool seen = false;
        // Tk draws the view's frames when its loop is idle: the screen is
        // read only now and then, so that it is.
        window_.RunUntil(
            [&] {
                if (std::chrono::steady_clock::now() - lastRead < std::chrono::milliseconds(100)) return false;
                shot = Shoot();
                seen = !shot.pixels.empty() && wanted(shot);
                lastRead = std::chrono::steady_clock::now();
                return seen;
            },
            20000);
        if (!seen) {
            const fs::path saved = fs::path(::testing::TempDir()) /
                                   ("sonabelle-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + ".ppm");
            shot.Save(saved);
            ADD_FAILURE() << "the screen never showed it; last screenshot: " << saved;
        }
        return seen;
    }

    // Rip files written by the Rip writer: the first in track 0, which stays
    // loaded, the second from track 1, which is then removed.
    void WriteRips()
    {
        voice_ = FindOrAddCatalogueInstrument(u"Test Voice", kNoteColour, 6, 0);
        ASSERT_NE(voice_, kNoInstrument);
        for (const int32_t track : {0, 1}) {
            TrackAt(track)->instruments[0] = {voice_, 0, 0, kNoteColour, 6, 0};
        }
        const std::u16string first = WriteRip(0, kFirstRipNote, "First Take.rip");
        const std::u16string second = WriteRip(1, kSecondRipNote, "Second Take.rip");
        WVRemoveTrack(1, 1);
        SetRipList({{1, 0, first, {}},
                    {2, -1, second, {}},
                    {3, -1, Utf8ToU16(SharedFile("Queued.rip").string()), {}},
                    {4, -1, Utf8ToU16(SharedFile("Halfway.rip").string()), {}}},
                   kFirstRip);
        const char16_t* names[] = {u"First Take", u"Second Take", u"Queued", u"Halfway"};
        for (size_t i = 0; i < ripList().entries.size(); ++i) {
            Text16Copy(ripList().entries[i].name, kRipNameCapacity, names[i]);
        }
        ripList().entries[kQueuedEntry].state = kRipStatePending;
        ripList().entries[kHalfRippedEntry].state = 50;
        Text16FromUtf8(ripList().path, kPathCapacity, SharedFile("Test Mixes.riplist").string());
        trackStore().current = 0;
    }

    std::u16string WriteRip(int32_t track, const KnownNote& note, const std::string& name)
    {
        SetSyntheticTiming(track, 44100, 441);
        TrackAt(track)->frameCount = 800;
        SetRegularBars(track, 4, 2.0f);
        const auto frames = static_cast<size_t>((note.end - note.start) / 0.01f);
        EXPECT_GE(AddSyntheticNote(track, SyntheticNote{}.Times(note.start, note.end).Instrument(voice_).Pitch(
                                              std::vector<float>(frames, note.hz))),
                  0);
        Text16 units[kPathCapacity];
        const std::string path = SharedFile(name).string();
        EXPECT_TRUE(SaveRipFile(Text16FromUtf8(units, kPathCapacity, path), true, false, false, track, false));
        return Utf8ToU16(path);
    }

    // The top of the entry's Rip row as the pane lays it out now; nothing
    // when it is not wholly in the list.
    static std::optional<int32_t> RowTop(int32_t entry)
    {
        TimedRipListHold hold;
        if (!hold.held()) return std::nullopt;
        for (const MixesVisibleRow& row : VisibleMixesRows()) {
            if (row.entry == entry && row.ripCut == -1) return row.top;
        }
        return std::nullopt;
    }
    MixesRowRects Row(int32_t entry)
    {
        const std::optional<int32_t> top = RowTop(entry);
        EXPECT_TRUE(top.has_value()) << "entry " << entry << " has no visible row";
        return MixesRowRectsAt(top.value_or(0));
    }

    // Whether the tab's image shows with its top left corner at the tab
    // image's place for this tab rectangle: nine in ten of its opaque
    // pixels.
    static bool TabShownIn(const WindowShot& shot, const LongRect& tab)
    {
        static const std::optional<DecodedPng> image = [] {
            Text16 path[kPathCapacity];
            return DecodePngFile(ResourcePath(path, u"images/MixesPane.png"), 4096, PngRowOrder::TopDown);
        }();
        if (!image || image->channels != 4) return false;
        const int32_t left = tab.left + MixesRects.tabImage.left - MixesRects.tab.left;
        const int32_t top = tab.top + MixesRects.tabImage.top - MixesRects.tab.top;
        int32_t opaque = 0;
        int32_t matching = 0;
        for (uint32_t y = 0; y < image->height; ++y) {
            for (uint32_t x = 0; x < image->width; ++x) {
                const uint8_t* p = &image->pixels[(y * image->width + x) * 4];
                if (p[3] < 230) continue;
                ++opaque;
                const uint32_t rgb = (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
                matching += Near(shot.At(left + static_cast<int32_t>(x), top + static_cast<int32_t>(y)), rgb, 24);
            }
        }
        return opaque > 500 && matching >= opaque * 9 / 10;
    }

    // Whether the screen shows a note at a time and pitch: pixels of the
    // notes' orange about the place the axes give it in the view's drawing.
    static bool NoteShown(const WindowShot& shot, float seconds, float hz)
    {
        const PitchAxis axis = ComputePitchAxis();
        const auto y = static_cast<int32_t>(static_cast<float>(PitchAreaDrawnBottom(axis)) -
                                            (std::log(hz) - axis.lnLow) * axis.pixelsPerLn);
        const auto x = static_cast<int32_t>(ViewXOfTime(seconds));
        return shot.CountIn({y - 3, x - 3, y + 4, x + 4}, IsNoteOrange) > 0;
    }
    static float Middle(const KnownNote& note) { return (note.start + note.end) / 2; }

    document::PaneSessionState savedSettings_;
    uint16_t voice_ = kNoInstrument;
    ViewWindow window_;
};

TEST_F(PanesWindowTest, ThePaneShowsItsTabTheRipListNameTheProgressAndTheCurrentRow)
{
    const MixesRowRects current = Row(kFirstRip);
    const MixesRowRects queued = Row(kQueuedEntry);
    const MixesRowRects half = Row(kHalfRippedEntry);
    WindowShot shot;
    ASSERT_TRUE(WaitForScreen(shot, [&](const WindowShot& s) { return s.At(CentreX(current.row), CentreY(current.row)) == kMixesRowFill; }))
        << "no row colour on the current Rip's row";

    EXPECT_TRUE(TabShownIn(shot, MixesRects.tab));

    // The RipList's name: lit text pixels in the header's name area.
    EXPECT_GT(shot.CountIn(MixesRects.ripListName, [](uint32_t rgb) { return Channel(rgb, 8) > 0x80; }), 20);

    // The half-ripped row is filled over half of its span, the queued row
    // not at all.
    const uint32_t progress = OverBlack(kRippingProgressFill, 255 / 4);
    const auto isProgress = [&](uint32_t rgb) { return Near(rgb, progress, 2); };
    const int32_t from = MixesRects.open.left + 68;
    const int32_t to = MixesRects.open.right - kMixesRowRightGap;
    const int32_t middle = from + (to - from) / 2;
    // One pixel row through each row's middle, clear of its texts.
    const auto line = [](const MixesRowRects& r, int32_t left, int32_t right) {
        return LongRect{r.row.bottom - 2, left, r.row.bottom - 1, right};
    };
    EXPECT_GE(shot.CountIn(line(half, from, middle - 1), isProgress), (middle - 1 - from) * 9 / 10);
    EXPECT_EQ(shot.CountIn(line(half, middle + 1, to), isProgress), 0);
    EXPECT_EQ(shot.CountIn(line(queued, from, to), isProgress), 0);
}

TEST_F(PanesWindowTest, APressOnARipRowMakesItCurrentLoadsItAndShowsItsNotes)
{
    WindowShot shot;
    ASSERT_TRUE(WaitForScreen(shot, [&](const WindowShot& s) {
        return NoteShown(s, Middle(kFirstRipNote), kFirstRipNote.hz);
    }));
    EXPECT_FALSE(NoteShown(shot, Middle(kSecondRipNote), kSecondRipNote.hz));

    const MixesRowRects first = Row(kFirstRip);
    const MixesRowRects second = Row(kSecondRip);
    ASSERT_TRUE(ClickAt(CentreX(second.ripName), CentreY(second.row)));

    const RipListEntry& entry = ripList().entries[kSecondRip];
    EXPECT_EQ(ripList().current, kSecondRip);
    ASSERT_TRUE(entry.IsLoaded());
    EXPECT_EQ(trackStore().current, entry.track);
    ASSERT_TRUE(WaitForScreen(shot, [&](const WindowShot& s) {
        return s.At(CentreX(second.row), second.row.bottom - 2) == kMixesRowFill &&
               NoteShown(s, Middle(kSecondRipNote), kSecondRipNote.hz);
    }));
    EXPECT_NE(shot.At(CentreX(first.row), first.row.bottom - 2), kMixesRowFill);
    EXPECT_FALSE(NoteShown(shot, Middle(kFirstRipNote), kFirstRipNote.hz));
}

TEST_F(PanesWindowTest, TheWheelScrollsByRowsAndTheTabSlidesThePaneClosedAndOpen)
{
    for (uint32_t key = 5; key <= 40; ++key) {
        RipListEntry& entry = ripList().entries.emplace_back();
        entry.key = key;
        entry.state = kRipStatePending;
        Text16FromUtf8(entry.name, kRipNameCapacity, "Queued " + std::to_string(key));
    }
    const MixesRowRects current = Row(kFirstRip);
    const auto currentRowShown = [&](const WindowShot& s) {
        return s.At(CentreX(current.row), current.row.bottom - 2) == kMixesRowFill;
    };
    WindowShot shot;
    ASSERT_TRUE(WaitForScreen(shot, currentRowShown));

    ASSERT_TRUE(PointAt(CentreX(MixesRects.list), CentreY(MixesRects.list), {"click", "5"}));
    const int32_t offset = MixesScrollOffset;
    EXPECT_GT(offset, 0);
    EXPECT_EQ(offset % kMixesRowHeight, 0);
    EXPECT_EQ(RowTop(offset / kMixesRowHeight), MixesRects.list.top);
    ASSERT_TRUE(WaitForScreen(shot, [&](const WindowShot& s) { return !currentRowShown(s); }));
    ASSERT_TRUE(RunXdotool(window_.Interp(), {"click", "4"}));
    EXPECT_EQ(MixesScrollOffset, 0);
    ASSERT_TRUE(WaitForScreen(shot, currentRowShown));

    // Closed, only the tab strip stays in the view, at the view's edge.
    const LongRect open = MixesRects.open;
    const int32_t shift = MixesRects.closed.left - open.left;
    const LongRect tab = MixesRects.tab;
    ASSERT_TRUE(ClickAt(tab));
    EXPECT_FALSE(MixesPaneOpen);
    const LongRect closedTab{tab.top, tab.left + shift, tab.bottom, tab.right + shift};
    const LongRect formerBody{open.top, open.left + kMixesTabStripWidth, open.bottom, MixesRects.closed.left};
    const auto closed = [&](const WindowShot& s) {
        return !IsMixesPaneSliding() && TabShownIn(s, closedTab) &&
               s.CountIn(formerBody, [](uint32_t rgb) { return rgb == kMixesRowFill; }) == 0;
    };
    ASSERT_TRUE(WaitForScreen(shot, closed));
    EXPECT_EQ(closedTab.right, kWidth);

    ASSERT_TRUE(ClickAt(closedTab));
    EXPECT_TRUE(MixesPaneOpen);
    ASSERT_TRUE(WaitForScreen(shot, [&](const WindowShot& s) {
        return !IsMixesPaneSliding() && TabShownIn(s, tab) && currentRowShown(s);
    }));
}

TEST_F(PanesWindowTest, ThePointerOnARowShowsTheHelpBubbleAndItsCloseButtonHidesIt)
{
    InteractiveHelpOn = 1;
    LoadInteractiveHelp();
    ASSERT_FALSE(InteractiveHelpEntries.empty()) << "no help file in the resources";
    const MixesRowRects second = Row(kSecondRip);
    ASSERT_TRUE(PointAt(CentreX(second.ripName), CentreY(second.row)));
    EXPECT_EQ(MixesPointer.entry, kSecondRip);
    ASSERT_NE(HelpIdUnderPointer(), nullptr);

    const HelpBubblePlace place = PlaceHelpBubble();
    LongRect textRect{};
    ASSERT_NE(HelpBubbleText(textRect), nullptr);
    // The text, and the bubble no longer changing (it fades in).
    WindowShot shown;
    WindowShot previous;
    ASSERT_TRUE(WaitForScreen(shown, [&](const WindowShot& s) {
        const bool settled = !previous.pixels.empty() && SameIn(s, previous, place.bubble);
        previous = s;
        return settled && s.CountIn(textRect, [](uint32_t rgb) { return Channel(rgb, 8) > 0xc0; }) > 50;
    })) << "no help text in the bubble";

    ASSERT_TRUE(ClickAt(place.closeButton));
    EXPECT_EQ(InteractiveHelpOn, 0);
    // Gone, the bubble leaves what it darkened to a quarter: nine in ten
    // pixels of its inside (the text's aside) are now four times as bright.
    const LongRect inside = Inset(place.bubble, 10);
    const int32_t area = (inside.bottom - inside.top) * (inside.right - inside.left);
    WindowShot hidden;
    EXPECT_TRUE(WaitForScreen(hidden, [&](const WindowShot& s) {
        int32_t darkened = 0;
        for (int32_t y = inside.top; y < inside.bottom; ++y) {
            for (int32_t x = inside.left; x < inside.right; ++x) {
                darkened += Near(shown.At(x, y), OverBlack(s.At(x, y), 0x40), 3) ? 1 : 0;
            }
        }
        return darkened >= area * 9 / 10;
    }));
}

// The view as the program starts it: the pointer already rests over the
// note area when the window appears, the RipList's stored selection is taken
// up (the read-out refreshed at the pointer's stored place, where no pointer
// event put it), and nothing is touched afterwards.
class IdleViewTest : public PanesWindowTest {
protected:
    // A point of the note area clear of the notes and the panes.
    static constexpr int32_t kRestX = 300;
    static constexpr int32_t kRestY = 500;
    // The pacing's interval once the view has been idle for 10 s.
    static constexpr int32_t kIdleLongInterval = 100'000'000;

    void SetUp() override
    {
        Display* display = XOpenDisplay(nullptr);
        ASSERT_NE(display, nullptr);
        XWarpPointer(display, None, DefaultRootWindow(display), 0, 0, 0, 0,
                     ViewWindow::kLeft + ViewWindow::FramePixelX(kRestX),
                     ViewWindow::kTop + ViewWindow::FramePixelY(kRestY));
        XCloseDisplay(display);
        PanesWindowTest::SetUp();
        ViewMillisecondClock = [] { return (ClockMilliseconds() + ClockShiftMs()) & 0x7fffffff; };
    }
    void TearDown() override
    {
        ViewMillisecondClock = ClockMilliseconds;
        ClockShiftMs() = 0;
        PanesWindowTest::TearDown();
    }

    // Stands the view's clock so much later than the system's: the wait for
    // the view to fall idle, without waiting.
    static int32_t& ClockShiftMs()
    {
        static int32_t shift = 0;
        return shift;
    }

    // After the view's clock moved on by 11 s, a second at a time with the
    // loop turning in between: whether the view rests, as the pacing answers
    // and as no frame drawn over a while shows.
    ::testing::AssertionResult RestsAfterTenSeconds()
    {
        for (int second = 0; second < 11; ++second) {
            ClockShiftMs() += 1000;
            window_.RunUntil([] { return false; }, 100);
        }
        const int32_t interval = RedrawIntervalMs();
        const int32_t lastFrame = LastFrameDrawnMs;
        window_.RunUntil([] { return false; }, 1500);
        if (interval == kIdleLongInterval && LastFrameDrawnMs == lastFrame) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "interval " << interval << " ms, frames "
                                             << (LastFrameDrawnMs == lastFrame ? "stopped" : "kept coming");
    }
};

TEST_F(IdleViewTest, AnUntouchedViewRestsAfterTheStartAndWakesOnlyForThePointer)
{
    // No pointer event has reached the view: the program has just started.
    ForgetPointerPosition();
    SetMixesPaneSelection(kFirstRip, 0);
    SelectMixesPaneItem(-1, -1);
    EXPECT_TRUE(RestsAfterTenSeconds());

    // The pointer onto a menu title: frames come again.
    const LongRect& title = ViewMenus[kToolsMenu].button;
    ASSERT_TRUE(PointAt(CentreX(title), CentreY(title)));
    EXPECT_TRUE(IsAnyMenuOpen(true));
    const int32_t lastFrame = LastFrameDrawnMs;
    EXPECT_TRUE(window_.RunUntil([&] { return LastFrameDrawnMs != lastFrame; }));

    // Away from the bar they stop once the view is idle again.
    ASSERT_TRUE(PointAt(kRestX, kRestY));
    EXPECT_TRUE(RestsAfterTenSeconds());
}

}  // namespace
