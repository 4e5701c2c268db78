// The whole program: `sonabelle` run as a child on the test's X server with
// a Rip on its command line, checked by its pixels, driven through its menu
// bar from the keyboard, quit as a window manager and as a session end do
// it, and what it leaves behind for the next start.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "../../support/note_track_fixture.h"
#include "../../support/program_harness.h"
#include "../../support/xdnd_source.h"
#include "document/rip_file.h"
#include "document/rip_list_file.h"
#include "document/status_file.h"
#include "interaction/view_layout.h"
#include "interaction/view_menu_layout.h"
#include "interaction/view_menus.h"
#include "platform/view_state.h"
#include "view/frame_layout.h"
#include "view/keyboard_strip.h"
#include "view/time_axis.h"

extern char** environ;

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

// Runs a command (an argument vector, no shell) to its end, its output
// dropped: its exit status, -1 when it did not run or end normally.
int RunQuietly(std::vector<std::string> words)
{
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t child = -1;
    const int started = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    if (started != 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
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
    fs::path WriteRip(const std::string& name = "Take.rip")
    {
        const fs::path path = program_.Home() / "Documents" / name;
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
        window_ = program_.WaitForMainWindow();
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
        view_ = view;
        const int left = view.x - outer.x;
        const int top = view.y - outer.y;
        menuBar_ = {0, 0, outer.width, top};
        strip_ = {left + 16, top + view.height / 4, left + 64, top + view.height * 3 / 4};
        viewMenuBar_ = {left + 80, top + 8, left + view.width / 2, top + 40};
        middle_ = {left + view.width / 4, top + view.height / 4, left + view.width / 2, top + view.height / 2};
    }

    // The semitone guides run on where the strip was, one row in nine.
    bool WaitForStripGone()
    {
        return WaitFor([&] {
            shot_ = program_.Capture(window_);
            return shot_.width > 0 && BackgroundShare(shot_, strip_) > 0.8;
        });
    }

    // Starts the program without documents: its main window, 0 when none came.
    unsigned long StartAndWaitForMainWindow()
    {
        EXPECT_TRUE(program_.Start());
        const unsigned long window = program_.WaitForMainWindow();
        EXPECT_NE(window, 0u) << program_.Output();
        return window;
    }

    fs::path Shared(const char* name) const { return program_.SharedFolder() / name; }

    // Clicks an item of the view's RipScripts menu: its button's arrow part
    // opens the panel under it, then, once the fresh panel takes the
    // pointer, the item (1 the first below the title entry) is clicked. The
    // places come from the view's own layout for the view's size, with the
    // keyboard strip shown.
    void ClickRipScriptsMenuItem(int32_t item)
    {
        FindViewAreas();
        ViewBoundsRect = {0, 0, view_.height, view_.width};
        KeyboardStripRect.right = kLeftMarginWithKeyboard;
        LayoutPlayButton();
        ResetViewLayout();
        LayoutMenuBar();
        ViewMenu& menu = ViewMenus[kRipScriptsMenu];
        const LongRect button = menu.button;
        menu.panel = {button.bottom, button.left, button.bottom, button.right};
        const LongRect itemRect = MenuItemRect(menu, item);
        const auto clickAt = [&](int32_t x, int32_t y) {
            program_.MovePointer(view_.x + x + 1, view_.y + y + 1);
            EXPECT_EQ(RunQuietly({"/usr/bin/xdotool", "click", "1"}), 0);
        };
        // The panel shows over what lay under the item before.
        const LongRect under = {itemRect.top, itemRect.left, itemRect.bottom, itemRect.left + 60};
        const ProgramHarness::Frame outer = program_.WindowFrame(window_);
        const auto underItem = [&] {
            const Screenshot shot = program_.Capture(window_);
            std::vector<uint32_t> pixels;
            for (int y = under.top; y < under.bottom && shot.width > 0; ++y)
                for (int x = under.left; x < under.right; ++x)
                    pixels.push_back(shot.At(view_.x - outer.x + x + 1, view_.y - outer.y + y + 1));
            return pixels;
        };
        const std::vector<uint32_t> closed = underItem();
        clickAt(button.right - kMenuArrowPartWidth / 2, (button.top + button.bottom) / 2);
        EXPECT_TRUE(WaitFor([&] { return underItem() != closed; })) << "the panel does not open";
        // A fresh panel ignores the pointer for a moment.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        clickAt(itemRect.left + 30, (itemRect.top + itemRect.bottom) / 2);
    }

    // The folder of the user's RipScript of that name, found under the
    // documents (empty when none).
    fs::path RipScriptFolder(const std::string& name) const
    {
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(program_.Home() / "Documents")) {
            if (entry.is_directory() && entry.path().filename() == name && fs::exists(entry.path() / "run.py"))
                return entry.path();
        }
        return {};
    }

    // The Rip files of the RipList the program saved, in list order.
    std::vector<std::string> RipListPaths() const
    {
        const fs::path file = program_.Home() / "Documents" / "Sonabelle" / "RipLists" / "RipList.riplist";
        Text16 path[kPathCapacity];
        RipListFileContents contents;
        EXPECT_EQ(ReadRipListFile(Text16FromFileName(path, kPathCapacity, file.string()), contents),
                  RipListReadResult::Read);
        std::vector<std::string> paths;
        for (const RipListEntry& entry : contents.entries) paths.push_back(FileNameFromText16(entry.path));
        return paths;
    }

    // Closes the main window and expects a clean exit.
    void Quit(unsigned long window)
    {
        program_.SendDeleteWindow(window);
        EXPECT_EQ(program_.WaitForExit(), 0) << program_.Output();
    }

    ProgramHarness program_{SONABELLE_PROGRAM};
    unsigned long window_ = 0;
    Screenshot shot_;
    Area menuBar_{};
    Area strip_{};
    Area viewMenuBar_{};
    Area middle_{};
    ProgramHarness::Frame view_;  // the view's frame on the screen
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

// A second start (as a launcher makes it for a double-clicked file) hands
// its documents to the running program, which adds them, and ends at once.
TEST_F(Program, ASecondStartHandsItsRipsToTheFirstAndEnds)
{
    const fs::path first = WriteRip("Morning Take.rip");
    const fs::path second = WriteRip("Evening Take.rip");
    const unsigned long window = StartAndWaitForMainWindow();
    ASSERT_NE(window, 0u);

    // One path as given, one relative to the second start's folder.
    EXPECT_EQ(program_.RunAnother({first.string(), fs::relative(second).string()}), 0) << program_.Output();
    EXPECT_FALSE(program_.Ended()) << "the first program must go on running";
    // Without documents, a second start only brings the window forward.
    EXPECT_EQ(program_.RunAnother({}), 0) << program_.Output();

    Quit(window);
    std::vector<std::string> paths = RipListPaths();
    std::sort(paths.begin(), paths.end());
    EXPECT_EQ(paths, (std::vector<std::string>{second.string(), first.string()}));
}

// Files dragged from a file manager onto the window, one of them named
// with characters outside ASCII, join the RipList by their exact names.
TEST_F(Program, FilesDroppedOnTheWindowJoinTheRipListByTheirExactNames)
{
    const fs::path plain = WriteRip("Take One.rip");
    const fs::path accented = WriteRip("Ch\u0153ur \u00e9t\u00e9.rip");
    const unsigned long window = StartAndWaitForMainWindow();
    ASSERT_NE(window, 0u);

    const auto frame = program_.WindowFrame(window);
    xdnd::Source source;
    ASSERT_TRUE(source.Connected());
    // The window may show a moment before its view takes drops, and the
    // launch may keep the program from answering for a while.
    xdnd::Outcome outcome;
    EXPECT_TRUE(program_harness::WaitFor([&] {
        outcome = xdnd::DropFiles(source, {plain.string(), accented.string()}, frame.x + frame.width / 2,
                                  frame.y + frame.height / 2, {}, program_harness::kGuard);
        return outcome.stage != xdnd::Stage::NoTarget;
    }));
    EXPECT_EQ(outcome.stage, xdnd::Stage::Finished);
    EXPECT_EQ(outcome.action, "XdndActionCopy");

    Quit(window);
    std::vector<std::string> paths = RipListPaths();
    std::sort(paths.begin(), paths.end());
    EXPECT_EQ(paths, (std::vector<std::string>{accented.string(), plain.string()}));
}

// Installed under a prefix, the program starts from bin/, takes its
// resources from share/sonabelle (here told apart by a smaller icon put
// there) and shows a window of the launcher's class with that icon.
TEST_F(Program, TheInstalledProgramRunsFromItsPrefix)
{
    const fs::path prefix = program_.Home() / "prefix";
    ASSERT_EQ(RunQuietly({SONABELLE_CMAKE, "--install", SONABELLE_BUILD_DIR, "--prefix", prefix.string()}), 0);
    const fs::path icons = prefix / "share" / "sonabelle" / "desktop" / "icons";
    fs::copy_file(icons / "sonabelle-128.png", icons / "sonabelle-256.png", fs::copy_options::overwrite_existing);
    ASSERT_TRUE(fs::exists(prefix / "bin" / "sonabelle-ripper"));

    ProgramHarness installed(prefix / "bin" / "sonabelle");
    installed.SetVariable("SONABELLE_RESOURCES", "");  // no resources folder given from outside
    ASSERT_TRUE(installed.Start());
    const unsigned long window = installed.WaitForMainWindow();
    ASSERT_NE(window, 0u) << installed.Output();
    EXPECT_EQ(program_harness::WindowClass(installed.XDisplay(), window), "Sonabelle");
    EXPECT_EQ(program_harness::FirstIconSize(installed.XDisplay(), window), (std::pair<long, long>{128, 128}));
    installed.SendDeleteWindow(window);
    EXPECT_EQ(installed.WaitForExit(), 0) << installed.Output();
}

}  // namespace

// Whether the X input focus is in the window (xdotool names the client
// window that holds it).
bool FocusIsIn(unsigned long window)
{
    FILE* out = popen("/usr/bin/xdotool getwindowfocus 2>/dev/null", "r");
    if (out == nullptr) return false;
    char line[64] = {};
    const bool read = fgets(line, sizeof line, out) != nullptr;
    pclose(out);
    return read && std::strtoul(line, nullptr, 10) == window;
}

// A new user reaches the script editor from the view's RipScripts menu,
// makes a script from a template and edits its run file; quitting with the
// edit unsaved keeps it.
TEST_F(Program, TheRipScriptsMenuOpensTheEditorCreatesAScriptAndQuittingSavesItsEdit)
{
    ASSERT_TRUE(program_.Start({WriteRip().string()}));
    ASSERT_TRUE(WaitForDrawnView()) << program_.Output();

    constexpr int32_t kCreateItem = 1;
    constexpr int32_t kEditorItem = 2;
    ClickRipScriptsMenuItem(kEditorItem);
    const unsigned long editor = program_.WaitForWindow("Sonabelle RipScript Editor");
    ASSERT_NE(editor, 0u) << program_.Output();
    program_.SendDeleteWindow(editor);
    ASSERT_TRUE(WaitFor([&] { return program_.FindWindow("Sonabelle RipScript Editor") == 0; }));

    ClickRipScriptsMenuItem(kCreateItem);
    ASSERT_NE(program_.WaitForWindow("Create RipScript"), 0u) << program_.Output();
    program_.TypeKey("Return");
    // The run file of the new script opens in the editor, which names it.
    const std::string suffix = "/run.py - Sonabelle RipScript Editor";
    std::string title;
    ASSERT_TRUE(WaitFor([&] {
        return program_.FindShownWindow([&](unsigned long, const std::string& shown) {
            if (!shown.ends_with(suffix)) return false;
            title = shown;
            return true;
        }) != 0;
    })) << program_.Output();
    const fs::path folder = RipScriptFolder(title.substr(0, title.size() - suffix.size()));
    ASSERT_FALSE(folder.empty()) << title;
    const std::string before = FileBytes(folder / "run.py");
    EXPECT_NE(before.find("def ripscript():"), std::string::npos) << "a template's copy";

    // An edit left unsaved: the editor has the keyboard once a click puts
    // the caret in its text (right of the outline); the title marks it.
    const unsigned long editorWindow = program_.WaitForWindow(title);
    const ProgramHarness::Frame editorFrame = program_.WindowFrame(editorWindow);
    // Without a window manager the focus can still move back to the main
    // window as the dialog goes; so it is given again until it stays.
    ASSERT_TRUE(WaitFor([&] {
        RunQuietly({"/usr/bin/xdotool", "windowfocus", "--sync", std::to_string(editorWindow)});
        program_.MovePointer(editorFrame.x + editorFrame.width * 3 / 4, editorFrame.y + 100);
        RunQuietly({"/usr/bin/xdotool", "click", "1"});
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        return FocusIsIn(editorWindow);
    })) << "the editor never kept the keyboard";
    for (const char* key : {"x", "y", "z"}) program_.TypeKey(key);
    const std::string name = title.substr(0, title.size() - suffix.size());
    ASSERT_TRUE(WaitFor([&] { return program_.FindWindow(name + "/run.py*") != 0; })) << "the title marks the edit";
    EXPECT_EQ(FileBytes(folder / "run.py"), before);

    // Quitting keeps the edit.
    Quit(window_);
    std::string after = FileBytes(folder / "run.py");
    const size_t typed = after.find("xyz");
    ASSERT_NE(typed, std::string::npos) << after;
    EXPECT_EQ(after.erase(typed, 3), before);
}
