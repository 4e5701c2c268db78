#pragma once
// Runs the real `sonabelle` as a child process of a display test, as a user
// would run it on a fresh machine: its own temporary HOME with the XDG
// folders (XDG_RUNTIME_DIR included) inside, the test's X server. It finds
// the program's windows by title, reads their pixels, sends what a window
// manager sends and waits for the program's exit status. Every wait is a
// condition polled until a generous guard runs out, never a fixed sleep.
//
// The header keeps X11 out of its includers (its macros clash with ordinary
// names): windows are X window ids.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct _XDisplay;

namespace program_harness {

// Long enough for a sanitizer build to start on a busy machine.
inline constexpr std::chrono::seconds kGuard{120};

// Polls the condition every 20 ms until it holds (true) or the guard runs
// out (false).
bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds guard = kGuard);

// The pixels of a window as shown, 0xRRGGBB, row by row from the top left.
struct Screenshot {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;

    uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
    // How many pixels of the rectangle have the colour.
    int Count(int left, int top, int right, int bottom, uint32_t colour) const;
};

// What the desktop reads of a top-level X window: the class of its
// WM_CLASS property (empty without one) and the width and height of the
// first picture of its _NET_WM_ICON (0 x 0 without one).
std::string WindowClass(_XDisplay* display, unsigned long window);
std::pair<long, long> FirstIconSize(_XDisplay* display, unsigned long window);

class ProgramHarness {
public:
    // Makes the temporary home (removed again by the destructor, with the
    // child's output beside it) and opens the X display of DISPLAY;
    // `program` is the executable to run.
    explicit ProgramHarness(std::filesystem::path program);
    // Kills a child that still runs.
    ~ProgramHarness();
    ProgramHarness(const ProgramHarness&) = delete;
    ProgramHarness& operator=(const ProgramHarness&) = delete;

    // The test's X connection; null when DISPLAY could not be opened.
    _XDisplay* XDisplay() const { return display_; }

    const std::filesystem::path& Home() const { return home_; }
    std::filesystem::path ConfigHome() const { return home_ / ".config"; }
    std::filesystem::path DataHome() const { return home_ / ".local/share"; }
    std::filesystem::path RuntimeFolder() const { return home_ / "runtime"; }
    // The folder where the program keeps its shared state (RipList, status
    // file, crash marker).
    std::filesystem::path SharedFolder() const { return DataHome() / "Sonabelle" / "Sonabelle Shared"; }

    // The child's environment: the test's own, with HOME, the XDG folders
    // and the variables set here taking their place.
    void SetVariable(const std::string& name, const std::string& value);

    // Starts the program with the arguments; false when it could not be
    // started or the previous one still runs.
    bool Start(const std::vector<std::string>& arguments = {});
    // Runs another instance of the program, with the same environment, while
    // the child runs, and waits for it to end: its exit status, or none when
    // it could not start, died of a signal or outlived the guard (it is then
    // killed).
    std::optional<int> RunAnother(const std::vector<std::string>& arguments,
                                  std::chrono::milliseconds guard = kGuard);
    // The running child's process id; -1 when none runs.
    pid_t Pid() const { return child_; }
    // Whether no child runs any more (it may not have been waited for yet).
    bool Ended() const;

    // The first viewable toplevel whose title starts with the text, waited
    // for; 0 when none appeared within the guard or the program ended first.
    unsigned long WaitForWindow(const std::string& titlePrefix);
    // A viewable toplevel with that title now, or 0.
    unsigned long FindWindow(const std::string& titlePrefix) const;
    // The main window: the viewable toplevel of the launcher's class
    // ("Sonabelle"), whatever its title (the current Rip's name) says;
    // waited for as WaitForWindow does.
    unsigned long WaitForMainWindow();
    // A window's title (its WM_NAME).
    std::string WindowTitle(unsigned long window) const;
    // The first viewable toplevel for which wanted(window, title) holds now,
    // or 0.
    unsigned long FindShownWindow(const std::function<bool(unsigned long, const std::string&)>& wanted) const;

    // The window's pixels as the screen shows them now (an empty shot when
    // the window cannot be read).
    Screenshot Capture(unsigned long window) const;
    // The window's position on the screen (root-window coordinates) and size.
    struct Frame {
        int x = 0;
        int y = 0;
        int width = 0;
        int height = 0;
    };
    Frame WindowFrame(unsigned long window) const;

    // The viewable windows inside the window, at any depth, with their
    // frames on the screen.
    std::vector<Frame> InnerFrames(unsigned long window) const;

    // Input as a user gives it, through the X server (the XTEST extension):
    // the pointer moved to a point of the screen, a key pressed and released
    // (by its keysym name: "F10", "Right", "Return", "a"). Flushed at once.
    void MovePointer(int x, int y) const;
    void TypeKey(const char* keysymName) const;

    // What a window manager sends when the window's close box is pressed.
    void SendDeleteWindow(unsigned long window) const;
    // Sends a signal to the running child.
    void Signal(int signal) const;

    // Waits for the child to end: its exit status, or none when it did not
    // end by itself within the guard (it is then killed) or died of a signal.
    std::optional<int> WaitForExit(std::chrono::milliseconds guard = kGuard);

    // What the children wrote to their standard output and error so far
    // (all go to one file beside the home).
    std::string Output() const;

private:
    // Starts the program with the arguments and the child's environment, its
    // output going to the shared file; its process id, -1 on failure.
    pid_t Spawn(const std::vector<std::string>& arguments) const;

    std::filesystem::path program_;
    std::filesystem::path root_;
    std::filesystem::path home_;
    std::vector<std::pair<std::string, std::string>> variables_;
    _XDisplay* display_ = nullptr;
    pid_t child_ = -1;
};

}  // namespace program_harness
