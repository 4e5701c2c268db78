// The whole program: `sonabelle` run as a child on the test's X server with
// a Rip on its command line, checked by its pixels, driven through its menu
// bar from the keyboard, quit as a window manager and as a session end do
// it, and what it leaves behind for the next start.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "../../support/note_track_fixture.h"
#include "../../support/program_harness.h"
#include "document/rip_file.h"
#include "document/status_file.h"

namespace {

namespace fs = std::filesystem;
using program_harness::ProgramHarness;
using program_harness::Screenshot;
using program_harness::WaitFor;

constexpr uint32_t kBackground = 0x101315;  // the view's background colour

// A rectangle of the screenshot, from its top left.
struct Area {
    int left;
    int top;
    int right;
    int bottom;
    int Pixels() const { return (right - left) * (bottom - top); }
};

// The share of the area's pixels that show the view's background.
double BackgroundShare(const Screenshot& shot, const Area& area)
{
    return static_cast<double>(shot.Count(area.left, area.top, area.right, area.bottom, kBackground)) /
           area.Pixels();
}

std::string FileBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string Utf16LeBytes(const std::string& ascii)
{
    std::string bytes;
    for (char c : ascii) bytes += {c, '\0'};
    return bytes;
}

class Program : public NoteTrackTest {
protected:
    void SetUp() override
    {
        NoteTrackTest::SetUp();
        ASSERT_NE(program_.XDisplay(), nullptr);
    }

    // A small Rip written by the document's Rip writer into the user's
    // documents.
    fs::path WriteRip()
    {
        const fs::path path = program_.Home() / "Documents" / "Take.rip";
        SetRegularBars(0, 4, 2.0f);
        TrackAt(0)->secondsPerFrame = 0.01;
        AddNote(0, 0.5f, 1.5f);
        Text16 units[kPathCapacity];
        EXPECT_TRUE(SaveRipFile(Text16FromUtf8(units, kPathCapacity, path.string()), true, false, false, 0, false));
        return path;
    }

    // Waits for the main window and for the view to have drawn in it.
    bool WaitForDrawnView()
    {
        window_ = program_.WaitForWindow("Sonabelle");
        if (window_ == 0) return false;
        return WaitFor([&] {
            FindViewAreas();
            shot_ = program_.Capture(window_);
            return shot_.width > 0 && BackgroundShare(shot_, middle_) > 0.5;
        });
    }

    // The view is the largest window inside the main window; its parts are
    // found from its edges: the keyboard strip down the left (80 pixels
    // wide), the menu bar the view draws along its top, the empty middle.
    void FindViewAreas()
    {
        const ProgramHarness::Frame outer = program_.WindowFrame(window_);
        ProgramHarness::Frame view;
        for (const ProgramHarness::Frame& frame : program_.InnerFrames(window_)) {
            if (frame.width * frame.height > view.width * view.height) view = frame;
        }
        const int left = view.x - outer.x;
        const int top = view.y - outer.y;
        menuBar_ = {0, 0, outer.width, top};
        strip_ = {left + 16, top + view.height / 4, left + 64, top + view.height * 3 / 4};
        viewMenuBar_ = {left + 80, top + 8, left + view.width / 2, top + 40};
        middle_ = {left + view.width / 4, top + view.height / 4, left + view.width / 2, top + view.height / 2};
    }

    bool WaitForStripGone()
    {
        return WaitFor([&] {
            shot_ = program_.Capture(window_);
            return shot_.width > 0 && BackgroundShare(shot_, strip_) > 0.9;
        });
    }

    fs::path Shared(const char* name) const { return program_.SharedFolder() / name; }

    ProgramHarness program_{SONABELLE_PROGRAM};
    unsigned long window_ = 0;
    Screenshot shot_;
    Area menuBar_{};
    Area strip_{};
    Area viewMenuBar_{};
    Area middle_{};
};

TEST_F(Program, ShowsTheViewTogglesItsKeyboardFromTheMenuBarAndKeepsItAcrossARestart)
{
    const fs::path rip = WriteRip();

    // First run: the view with its own chrome.
    ASSERT_TRUE(program_.Start({rip.string()}));
    ASSERT_TRUE(WaitForDrawnView()) << program_.Output();
    EXPECT_TRUE(WaitFor([&] { return fs::exists(Shared("crash_check.log")); }));
    EXPECT_LT(BackgroundShare(shot_, strip_), 0.1) << "the keyboard strip";
    EXPECT_LT(BackgroundShare(shot_, viewMenuBar_), 0.8) << "the view's menu bar";
    EXPECT_EQ(BackgroundShare(shot_, menuBar_), 0.0) << "the window's menu bar";

    // View > Keyboard through the menu bar's keyboard traversal: F10 opens
    // File, two steps right reach View, five down its Keyboard item.
    const ProgramHarness::Frame frame = program_.WindowFrame(window_);
    program_.MovePointer(frame.x + (middle_.left + middle_.right) / 2, frame.y + (middle_.top + middle_.bottom) / 2);
    for (const char* key : {"F10", "Right", "Right", "Down", "Down", "Down", "Down", "Down", "Return"})
        program_.TypeKey(key);
    EXPECT_TRUE(WaitForStripGone()) << BackgroundShare(shot_, strip_);

    // The close box quits and saves.
    program_.SendDeleteWindow(window_);
    EXPECT_EQ(program_.WaitForExit(), 0) << program_.Output();
    EXPECT_FALSE(fs::exists(Shared("crash_check.log")));
    SessionState state;
    uint16_t version = 0;
    Text16 statusPath[kPathCapacity];
    ASSERT_EQ(ReadStatusFile(Text16FromUtf8(statusPath, kPathCapacity, Shared("Sonabelle.status").string()), state,
                             version),
              StatusReadResult::Read);
    EXPECT_FALSE(state.viewToggles.keyboard);
    const std::string ripList = Text16ToUtf8(state.ripListPath);
    ASSERT_FALSE(ripList.empty());
    EXPECT_NE(FileBytes(ripList).find(Utf16LeBytes(rip.string())), std::string::npos) << ripList;
    const fs::path preferences = program_.ConfigHome() / "Sonabelle";
    EXPECT_TRUE(fs::exists(preferences) && !fs::is_empty(preferences));

    // Second run: the strip stays off from the first frame; SIGTERM quits
    // as cleanly.
    ASSERT_TRUE(program_.Start());
    ASSERT_TRUE(WaitForDrawnView()) << program_.Output();
    EXPECT_GT(BackgroundShare(shot_, strip_), 0.9);
    program_.Signal(SIGTERM);
    EXPECT_EQ(program_.WaitForExit(), 0) << program_.Output();
    EXPECT_FALSE(fs::exists(Shared("crash_check.log")));
}

}  // namespace
