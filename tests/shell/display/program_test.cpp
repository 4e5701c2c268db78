// The whole program: `sonabelle` run as a child on the test's X server with
// a Rip on its command line, quit as a window manager and as a session end
// do it, and what it leaves behind for the next start.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "../../support/note_track_fixture.h"
#include "document/rip_file.h"
#include "platform/folders.h"

// Last: Xlib's macros clash with names above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

extern char** environ;

namespace {

namespace fs = std::filesystem;

// Generous: a sanitizer build starts slowly on a busy machine.
constexpr auto kGuard = std::chrono::seconds(120);

// Polls the condition until it holds or the guard runs out.
bool WaitFor(const std::function<bool()>& condition)
{
    const auto deadline = std::chrono::steady_clock::now() + kGuard;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

std::string WindowName(Display* display, Window window)
{
    XTextProperty property{};
    if (XGetWMName(display, window, &property) == 0 || property.value == nullptr) return "";
    std::string name(reinterpret_cast<const char*>(property.value), property.nitems);
    XFree(property.value);
    return name;
}

// The first viewable toplevel (a child of the root) whose title starts with
// the text.
std::optional<Window> FindWindow(Display* display, const std::string& title)
{
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) == 0) return std::nullopt;
    std::optional<Window> found;
    for (unsigned i = 0; i < count && !found; ++i) {
        XWindowAttributes attributes{};
        if (XGetWindowAttributes(display, children[i], &attributes) != 0 && attributes.map_state == IsViewable &&
            WindowName(display, children[i]).rfind(title, 0) == 0)
            found = children[i];
    }
    if (children != nullptr) XFree(children);
    return found;
}

class Program : public NoteTrackTest {
protected:
    void SetUp() override
    {
        NoteTrackTest::SetUp();
        display_ = XOpenDisplay(nullptr);
        ASSERT_NE(display_, nullptr);
    }
    void TearDown() override
    {
        if (child_ > 0) {
            kill(child_, SIGKILL);
            waitpid(child_, nullptr, 0);
        }
        if (display_ != nullptr) XCloseDisplay(display_);
        NoteTrackTest::TearDown();
    }

    // A small Rip written by the document's Rip writer.
    fs::path WriteRip()
    {
        const fs::path path = SharedFile("Take.rip").parent_path().parent_path() / "Take.rip";
        SetRegularBars(0, 4, 2.0f);
        TrackAt(0)->secondsPerFrame = 0.01;
        AddNote(0, 0.5f, 1.5f);
        Text16 units[kPathCapacity];
        EXPECT_TRUE(SaveRipFile(Text16FromUtf8(units, kPathCapacity, path.string()), true, false, false, 0, false));
        return path;
    }

    void Start(const std::vector<std::string>& arguments)
    {
        std::vector<std::string> argv = {SONABELLE_PROGRAM};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        std::vector<char*> args;
        for (std::string& arg : argv) args.push_back(arg.data());
        args.push_back(nullptr);
        ASSERT_EQ(posix_spawn(&child_, args[0], nullptr, nullptr, args.data(), environ), 0);
    }

    // Waits for the program to end; its exit status, or -1 when it did not
    // end by itself within the guard or was killed.
    int WaitForExit()
    {
        int status = 0;
        const bool ended = WaitFor([&] { return waitpid(child_, &status, WNOHANG) == child_; });
        if (!ended) return -1;
        child_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    Window WaitForMainWindow()
    {
        std::optional<Window> window;
        EXPECT_TRUE(WaitFor([&] { return (window = FindWindow(display_, "Sonabelle")).has_value(); }));
        return window.value_or(0);
    }

    // What a window manager sends when the close box is pressed.
    void SendDeleteWindow(Window window)
    {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(display_, window, False, NoEventMask, &event);
        XFlush(display_);
    }

    fs::path CrashMarker() const { return SharedFile("crash_check.log"); }

    Display* display_ = nullptr;
    pid_t child_ = -1;
};

TEST_F(Program, OpensItsWindowAndQuitsCleanlyFromTheCloseBoxAndFromSigterm)
{
    const fs::path rip = WriteRip();

    Start({rip.string()});
    Window window = WaitForMainWindow();
    ASSERT_NE(window, 0u);
    EXPECT_TRUE(fs::exists(CrashMarker()));
    SendDeleteWindow(window);
    EXPECT_EQ(WaitForExit(), 0);
    EXPECT_FALSE(fs::exists(CrashMarker()));
    EXPECT_TRUE(fs::exists(SharedFile("Sonabelle.status")));

    Start({});
    window = WaitForMainWindow();
    ASSERT_NE(window, 0u);
    kill(child_, SIGTERM);
    EXPECT_EQ(WaitForExit(), 0);
    EXPECT_FALSE(fs::exists(CrashMarker()));
}

}  // namespace
