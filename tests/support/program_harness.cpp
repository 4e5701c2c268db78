/*
 * Runs a program in a throwaway home and drives it from outside over an X connection. The
 * constructor prepares the folders, the environment and the display; Start and RunAnother both
 * create processes through Spawn, but only Start records its process in child_. Window searches go
 * through FindShownWindow, and the waits for windows and exits poll with WaitFor. Looking for an
 * ended child leaves its status in place, so WaitForExit can still collect it, and only after that
 * can Start run again.
 */
#include "program_harness.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <thread>

// Last: Xlib's macros clash with names above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

extern char** environ;

namespace program_harness {

namespace fs = std::filesystem;

namespace {

std::string WindowName(Display* display, Window window)
{
    // The bytes are taken as stored, without converting their encoding, and with their given
    // length rather than up to a terminator.
    XTextProperty property{};
    if (XGetWMName(display, window, &property) == 0 || property.value == nullptr) return "";
    std::string name(reinterpret_cast<const char*>(property.value), property.nitems);
    XFree(property.value);
    return name;
}

// The environment's entries without the names that are set anew.
std::vector<std::string> InheritedEnvironment(const std::vector<std::pair<std::string, std::string>>& replaced)
{
    // Replaced names are dropped here because a name listed twice would leave it to the child
    // which value it sees.
    std::vector<std::string> entries;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        // An entry without '=' counts as a name as a whole, since find then answers npos;
        // "HOME=/root" gives "HOME".
        const std::string name = text.substr(0, text.find('='));
        bool kept = true;
        for (const auto& [replacedName, value] : replaced) kept = kept && replacedName != name;
        if (kept) entries.push_back(text);
    }
    return entries;
}

// An X error (a window that went away while it was read) must not end the
// test process.
int IgnoreXError(Display*, XErrorEvent*) { return 0; }

// Whether the process ended; it stays waitable (WNOWAIT).
bool ProcessEnded(pid_t process)
{
    // With WNOHANG, waitid also returns 0 while the process still runs; the zeroed si_pid then
    // stays 0 and tells the two cases apart.
    siginfo_t info{};
    return waitid(P_PID, static_cast<id_t>(process), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == process;
}

}  // namespace

bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds guard)
{
    const auto deadline = std::chrono::steady_clock::now() + guard;
    // The condition is tested before the clock, so even a guard of zero tests it once. The guard
    // does not interrupt a condition that is itself slow.
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

std::string WindowClass(Display* display, unsigned long window)
{
    XClassHint hint{};
    if (XGetClassHint(display, window, &hint) == 0) return "";
    // Copied before the two strings, which Xlib allocated, are freed.
    std::string name = hint.res_class != nullptr ? hint.res_class : "";
    XFree(hint.res_name);
    XFree(hint.res_class);
    return name;
}

std::pair<long, long> FirstIconSize(Display* display, unsigned long window)
{
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    std::pair<long, long> size{0, 0};
    // Offset 0 and length 2, in 32-bit units, fetch just the width and height that lead the first
    // picture, not its pixels.
    if (XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_ICON", False), 0, 2, False,
                           AnyPropertyType, &type, &format, &count, &after, &data) == Success &&
        data != nullptr) {
        if (format == 32 && count == 2) {
            // Xlib hands over items of format 32 as longs, even where a long has 64 bits, so
            // reading them as 32-bit integers would give wrong values.
            const auto* values = reinterpret_cast<const long*>(data);
            size = {values[0], values[1]};
        }
        XFree(data);
    }
    return size;
}

int Screenshot::Count(int left, int top, int right, int bottom, uint32_t colour) const
{
    int count = 0;
    // The rectangle is clipped to the shot, and right and bottom are exclusive: left -5 and right
    // 3 cover x = 0, 1 and 2. An empty shot counts 0.
    for (int y = std::max(top, 0); y < std::min(bottom, height); ++y)
        for (int x = std::max(left, 0); x < std::min(right, width); ++x) count += At(x, y) == colour ? 1 : 0;
    return count;
}

ProgramHarness::ProgramHarness(fs::path program) : program_(std::move(program))
{
    std::string pattern = (fs::temp_directory_path() / "sonabelle-program-XXXXXX").string();
    // mkdtemp fills in the X's in place, so it needs a writable buffer. When it fails, root_ stays
    // empty, and Start and RunAnother refuse to run.
    if (mkdtemp(pattern.data()) != nullptr) root_ = pattern;
    home_ = root_ / "home";
    for (const fs::path& folder : {ConfigHome(), DataHome(), home_ / ".cache", home_ / ".local/state",
                                   home_ / "Documents", RuntimeFolder()})
        fs::create_directories(folder);
    // The XDG rules want the runtime folder open to its owner alone, whereas create_directories
    // leaves the mode to the umask.
    fs::permissions(RuntimeFolder(), fs::perms::owner_all, fs::perm_options::replace);
    SetVariable("HOME", home_.string());
    SetVariable("XDG_CONFIG_HOME", ConfigHome().string());
    SetVariable("XDG_DATA_HOME", DataHome().string());
    SetVariable("XDG_CACHE_HOME", (home_ / ".cache").string());
    SetVariable("XDG_STATE_HOME", (home_ / ".local/state").string());
    SetVariable("XDG_DOCUMENTS_DIR", (home_ / "Documents").string());
    SetVariable("XDG_RUNTIME_DIR", RuntimeFolder().string());
    // The handler holds for the whole process, so it also covers other X connections the test
    // opens.
    XSetErrorHandler(IgnoreXError);
    display_ = XOpenDisplay(nullptr);
}

ProgramHarness::~ProgramHarness()
{
    // The child is killed and reaped before its folders are removed, so it cannot write into them
    // meanwhile.
    if (child_ > 0) {
        kill(child_, SIGKILL);
        waitpid(child_, nullptr, 0);
    }
    if (display_ != nullptr) XCloseDisplay(display_);
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    if (!root_.empty()) fs::remove_all(root_, ignored);
}

void ProgramHarness::SetVariable(const std::string& name, const std::string& value)
{
    // Each name is held once, the latest value winning. The test's own environment stays as it is,
    // and a child already running does not see the change.
    for (auto& [existing, existingValue] : variables_) {
        if (existing == name) {
            existingValue = value;
            return;
        }
    }
    variables_.emplace_back(name, value);
}

bool ProgramHarness::Start(const std::vector<std::string>& arguments)
{
    // child_ stays set after the child has ended by itself, so a new start is refused until
    // WaitForExit has collected the old one.
    if (child_ > 0 || root_.empty()) return false;
    child_ = Spawn(arguments);
    return child_ > 0;
}

std::optional<int> ProgramHarness::RunAnother(const std::vector<std::string>& arguments,
                                              std::chrono::milliseconds guard)
{
    if (root_.empty()) return std::nullopt;
    // Kept in a local, so the main child and its status are untouched.
    const pid_t other = Spawn(arguments);
    if (other <= 0) return std::nullopt;
    int status = 0;
    // waitpid answers 0 while the process runs; the call that succeeds also reaps it, so it must
    // not be waited for again.
    if (!WaitFor([&] { return waitpid(other, &status, WNOHANG) == other; }, guard)) {
        kill(other, SIGKILL);
        waitpid(other, nullptr, 0);
        return std::nullopt;
    }
    if (!WIFEXITED(status)) return std::nullopt;
    return WEXITSTATUS(status);
}

pid_t ProgramHarness::Spawn(const std::vector<std::string>& arguments) const
{
    std::vector<std::string> argv = {program_.string()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<std::string> environment = InheritedEnvironment(variables_);
    for (const auto& [name, value] : variables_) environment.push_back(name + "=" + value);

    std::vector<char*> args;
    // The pointers borrow from the strings in argv and environment, so both lists must be complete
    // by now and outlive the spawn.
    for (std::string& arg : argv) args.push_back(arg.data());
    args.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string output = (root_ / "output.log").string();
    // Children can write to the log at the same time; O_APPEND puts each write at the end, where
    // separate offsets would overwrite one another.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    // The actions run in the order added: duplicated before the open, standard error would go to
    // the test's own output.
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    pid_t child = -1;
    // The program's path is used as given, without a search of PATH. Failure comes back as an
    // error number, not through errno.
    const int status = posix_spawn(&child, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return status == 0 ? child : -1;
}

unsigned long ProgramHarness::FindShownWindow(
    const std::function<bool(unsigned long, const std::string&)>& wanted) const
{
    if (display_ == nullptr) return 0;
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &children, &count) == 0) return 0;
    Window found = 0;
    // XQueryTree lists the root's direct children from the bottom of the stack up, so among
    // several matches the lowest wins. A window that vanishes meanwhile fails the attribute read
    // and is passed over.
    for (unsigned i = 0; i < count && found == 0; ++i) {
        XWindowAttributes attributes{};
        if (XGetWindowAttributes(display_, children[i], &attributes) != 0 && attributes.map_state == IsViewable &&
            wanted(children[i], WindowName(display_, children[i])))
            found = children[i];
    }
    if (children != nullptr) XFree(children);
    return found;
}

std::string ProgramHarness::WindowTitle(unsigned long window) const
{
    return display_ != nullptr ? WindowName(display_, window) : std::string();
}

unsigned long ProgramHarness::FindWindow(const std::string& titlePrefix) const
{
    // Searching backwards from position 0 compares only the start of the title; an empty prefix
    // matches any title.
    return FindShownWindow([&](unsigned long, const std::string& title) { return title.rfind(titlePrefix, 0) == 0; });
}

// Also true before the first Start, so waiting for a window then gives up after one look.
bool ProgramHarness::Ended() const { return child_ <= 0 || ProcessEnded(child_); }

unsigned long ProgramHarness::WaitForWindow(const std::string& titlePrefix)
{
    unsigned long window = 0;
    // The result of WaitFor is not needed: window is still 0 both when the guard runs out and when
    // the program ends first.
    WaitFor([&] {
        window = FindWindow(titlePrefix);
        return window != 0 || Ended();
    });
    return window;
}

unsigned long ProgramHarness::WaitForMainWindow()
{
    unsigned long window = 0;
    WaitFor([&] {
        window = FindShownWindow(
            [&](unsigned long candidate, const std::string&) { return WindowClass(display_, candidate) == "Sonabelle"; });
        return window != 0 || Ended();
    });
    return window;
}

ProgramHarness::Frame ProgramHarness::WindowFrame(unsigned long window) const
{
    Frame frame;
    XWindowAttributes attributes{};
    if (display_ == nullptr || XGetWindowAttributes(display_, window, &attributes) == 0) return frame;
    Window child = 0;
    // The attributes give a position relative to the parent, so the window's own origin is
    // translated to the root instead.
    XTranslateCoordinates(display_, window, DefaultRootWindow(display_), 0, 0, &frame.x, &frame.y, &child);
    frame.width = attributes.width;
    frame.height = attributes.height;
    return frame;
}

Screenshot ProgramHarness::Capture(unsigned long window) const
{
    Screenshot shot;
    const Frame frame = WindowFrame(window);
    // A frame that could not be read has size 0 and ends here.
    if (frame.width <= 0 || frame.height <= 0) return shot;
    // Read from the root: the screen as shown, whatever visual each child
    // window (the view's GL frame among them) has.
    XImage* image = XGetImage(display_, DefaultRootWindow(display_), frame.x, frame.y,
                              static_cast<unsigned>(frame.width), static_cast<unsigned>(frame.height), AllPlanes,
                              ZPixmap);
    if (image == nullptr) return shot;
    shot.width = frame.width;
    shot.height = frame.height;
    shot.pixels.reserve(static_cast<size_t>(frame.width) * frame.height);
    // XGetPixel hides the image's byte order and row layout; the mask drops what lies above the
    // colour, so 0xFF336699 becomes 0x336699.
    for (int y = 0; y < frame.height; ++y)
        for (int x = 0; x < frame.width; ++x)
            shot.pixels.push_back(static_cast<uint32_t>(XGetPixel(image, x, y) & 0xFFFFFF));
    XDestroyImage(image);
    return shot;
}

std::vector<ProgramHarness::Frame> ProgramHarness::InnerFrames(unsigned long window) const
{
    std::vector<Frame> frames;
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (display_ == nullptr || XQueryTree(display_, window, &root, &parent, &children, &count) == 0) return frames;
    // Each window comes before its own descendants. One that is not viewable is skipped with its
    // whole subtree, as nothing inside it can be viewable either.
    for (unsigned i = 0; i < count; ++i) {
        XWindowAttributes attributes{};
        if (XGetWindowAttributes(display_, children[i], &attributes) == 0 || attributes.map_state != IsViewable)
            continue;
        frames.push_back(WindowFrame(children[i]));
        const std::vector<Frame> inner = InnerFrames(children[i]);
        frames.insert(frames.end(), inner.begin(), inner.end());
    }
    if (children != nullptr) XFree(children);
    return frames;
}

void ProgramHarness::MovePointer(int x, int y) const
{
    if (display_ == nullptr) return;
    XTestFakeMotionEvent(display_, DefaultScreen(display_), x, y, CurrentTime);
    XFlush(display_);
}

void ProgramHarness::TypeKey(const char* keysymName) const
{
    if (display_ == nullptr) return;
    // Only the key itself is pressed, without modifiers, so "A" types the same as "a". A keysym
    // that no key carries gives code 0, and nothing is sent.
    const KeyCode code = XKeysymToKeycode(display_, XStringToKeysym(keysymName));
    if (code == 0) return;
    XTestFakeKeyEvent(display_, code, True, CurrentTime);
    // Without the release the server would hold the key down and could repeat it.
    XTestFakeKeyEvent(display_, code, False, CurrentTime);
    XFlush(display_);
}

void ProgramHarness::SendDeleteWindow(unsigned long window) const
{
    if (display_ == nullptr) return;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the event goes to the client that created the window, whatever
    // events it selected.
    XSendEvent(display_, window, False, NoEventMask, &event);
    XFlush(display_);
}

void ProgramHarness::Signal(int signal) const
{
    // The check matters: kill with -1 would signal every process the test may signal.
    if (child_ > 0) kill(child_, signal);
}

std::optional<int> ProgramHarness::WaitForExit(std::chrono::milliseconds guard)
{
    if (child_ <= 0) return std::nullopt;
    int status = 0;
    if (!WaitFor([&] { return waitpid(child_, &status, WNOHANG) == child_; }, guard)) {
        kill(child_, SIGKILL);
        waitpid(child_, nullptr, 0);
        child_ = -1;
        return std::nullopt;
    }
    // The process is reaped and its id may be reused, so it is forgotten before Signal or the
    // destructor could kill a stranger.
    child_ = -1;
    if (!WIFEXITED(status)) return std::nullopt;
    return WEXITSTATUS(status);
}

std::string ProgramHarness::Output() const
{
    // A log that does not exist yet reads as empty text.
    std::ifstream in(root_ / "output.log", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace program_harness
