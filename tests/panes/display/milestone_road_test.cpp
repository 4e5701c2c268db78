// The road of a Rip through the real programs: `sonabelle` started with a
// Rip on its command line lists it in the mixes pane and shows its notes; a
// WAVE dropped on its window is queued, ripped by `sonabelle-ripper` with
// its progress growing along its row, and shown once a press selects it;
// closing the window leaves both Rips ripped in the RipList file and no
// Ripper running. A start over a stored RipList shows its rows, and the
// window's title names the current Rip as a user opens, edits, saves,
// selects, makes and removes Rips. Every rectangle comes from the pane's
// layout for the program's view size; every wait is a condition with a
// generous guard.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "../../support/note_track_fixture.h"
#include "../../support/program_harness.h"
#include "../../support/signal_generator.h"
#include "../../support/synthetic_rip.h"
#include "../../support/xdnd_source.h"
#include "pane_pixels.h"
#include "document/rip_file.h"
#include "document/rip_list_file.h"
#include "document/ripper_queue_file.h"
#include "interaction/popup_menu_commands.h"
#include "interaction/popup_menus.h"
#include "interaction/view_layout.h"
#include "interaction/view_menu_layout.h"
#include "notes/install_notes_hooks.h"
#include "notes/instrument_catalogue.h"
#include "panes/mixes_pane_drawing.h"
#include "panes/mixes_pane_layout.h"
#include "platform/text16.h"
#include "platform/view_state.h"
#include "view/frame_layout.h"

// Last: Xlib's macros clash with names above.
#include <X11/Xlib.h>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using program_harness::ProgramHarness;
using program_harness::Screenshot;
using program_harness::WaitFor;

// The dropped WAVE's length, and the guards of a Ripper started and
// reporting its first percent, and ripping it, in a sanitizer build on a
// busy machine.
constexpr double kWaveSeconds = 15.0;
constexpr auto kFirstProgressGuard = std::chrono::minutes(5);
constexpr auto kRipGuard = std::chrono::minutes(20);

int CountIn(const Screenshot& shot, const LongRect& r, const std::function<bool(uint32_t)>& wanted)
{
    int count = 0;
    for (int y = std::max(0, r.top); y < std::min(shot.height, r.bottom); ++y) {
        for (int x = std::max(0, r.left); x < std::min(shot.width, r.right); ++x) count += wanted(shot.At(x, y));
    }
    return count;
}

// Runs a program to its end, within a guard; whether it exited with 0.
bool RunToEnd(std::vector<std::string> argv)
{
    std::vector<char*> args;
    for (std::string& argument : argv) args.push_back(argument.data());
    args.push_back(nullptr);
    pid_t child = -1;
    if (posix_spawnp(&child, args[0], nullptr, nullptr, args.data(), environ) != 0) return false;
    int status = 0;
    if (!WaitFor([&] { return waitpid(child, &status, WNOHANG) == child; }, std::chrono::seconds(30))) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        return false;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The processes whose executable is the program.
int CountProcessesOf(const fs::path& program)
{
    int count = 0;
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator("/proc", error)) {
        std::error_code ignored;
        if (fs::read_symlink(entry.path() / "exe", ignored) == program) ++count;
    }
    return count;
}

// Both programs under paths of this test's own (hard links, else copies):
// the program counts, starts and ends Rippers by their executable's path,
// so another test's Ripper of the build's path neither stands in for this
// program's nor is counted as left behind.
struct OwnPrograms {
    fs::path folder;
    fs::path program;
    fs::path ripper;

    OwnPrograms()
    {
        std::string pattern = (fs::temp_directory_path() / "sonabelle-programs-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) return;
        folder = pattern;
        program = Place(SONABELLE_PROGRAM);
        ripper = Place(SONABELLE_RIPPER);
    }
    ~OwnPrograms()
    {
        std::error_code ignored;
        if (!folder.empty()) fs::remove_all(folder, ignored);
    }
    OwnPrograms(const OwnPrograms&) = delete;
    OwnPrograms& operator=(const OwnPrograms&) = delete;

    fs::path Place(const fs::path& built) const
    {
        const fs::path placed = folder / built.filename();
        std::error_code error;
        fs::create_hard_link(built, placed, error);
        if (error) fs::copy_file(built, placed, error);
        return placed;
    }
};

// The deepest, largest window inside the toplevel: the view's frame.
Window ViewFrameOf(Display* display, Window window)
{
    Window best = window;
    long bestArea = -1;
    std::function<void(Window)> walk = [&](Window parent) {
        Window root = 0;
        Window up = 0;
        Window* children = nullptr;
        unsigned count = 0;
        if (XQueryTree(display, parent, &root, &up, &children, &count) == 0) return;
        for (unsigned i = 0; i < count; ++i) {
            XWindowAttributes attributes{};
            if (XGetWindowAttributes(display, children[i], &attributes) != 0 && attributes.map_state == IsViewable) {
                const long area = static_cast<long>(attributes.width) * attributes.height;
                if (area >= bestArea) {
                    bestArea = area;
                    best = children[i];
                }
                walk(children[i]);
            }
        }
        if (children != nullptr) XFree(children);
    };
    walk(window);
    return best;
}

class MilestoneRoadTest : public NoteTrackTest {
protected:
    void SetUp() override
    {
        NoteTrackTest::SetUp();
        ASSERT_TRUE(fs::exists(programs_.program) && fs::exists(programs_.ripper)) << programs_.folder;
        ASSERT_NE(program_.XDisplay(), nullptr);
        // The instrument tables, through which the Rip writer keeps the
        // Rip's instrument list with its colour.
        InstallNotesHooks();
    }
    void TearDown() override
    {
        if (HasFailure()) {
            for (const auto& [name, shot] : lastShots_) SaveShot(shot, name);
            std::cerr << program_.Output();
        }
        NoteTrackTest::TearDown();
    }

    // A Rip of one note at 880 Hz from 0.1 s to 0.7 s, where the view looks
    // at its starting zoom and scroll (its first ~0.4 s, about 380 Hz to
    // 4.4 kHz at the program's first window size), written by the Rip writer
    // into the user's documents.
    fs::path WriteRip(const std::string& name = "Take")
    {
        if (TrackAt(0)->noteArrays[0].count == 0) {
            const uint16_t voice = FindOrAddCatalogueInstrument(u"Test Voice", kNoteColour, 6, 0);
            TrackAt(0)->instruments[0] = {voice, 0, 0, kNoteColour, 6, 0};
            SetSyntheticTiming(0, 44100, 441);
            TrackAt(0)->frameCount = 800;
            SetRegularBars(0, 4, 2.0f);
            EXPECT_GE(AddSyntheticNote(0, SyntheticNote{}.Times(0.1f, 0.7f).Instrument(voice).Pitch(
                                              std::vector<float>(60, 880.0f))),
                      0);
        }
        const fs::path path = program_.Home() / "Documents" / (name + ".rip");
        fs::create_directories(path.parent_path());
        Text16 units[kPathCapacity];
        EXPECT_TRUE(SaveRipFile(Text16FromUtf8(units, kPathCapacity, path.string()), true, false, false, 0, false));
        return path;
    }

    // The RipList the program reads at its start, written by the RipList
    // writer: the Rips, ripped, in order, the one at current current.
    void WriteRipList(const std::vector<fs::path>& rips, int32_t current)
    {
        std::vector<RipListEntrySpec> specs;
        for (size_t i = 0; i < rips.size(); ++i) {
            specs.push_back({static_cast<uint32_t>(i + 1), -1, Utf8ToU16(rips[i].string()), {}});
        }
        SetRipList(specs, current);
        for (size_t i = 0; i < rips.size(); ++i) {
            Text16FromUtf8(ripList().entries[i].name, kRipNameCapacity, rips[i].stem().string());
        }
        const fs::path file = program_.Home() / "Documents" / "Sonabelle" / "RipLists" / "RipList.riplist";
        fs::create_directories(file.parent_path());
        Text16 units[kPathCapacity];
        EXPECT_TRUE(SaveRipList(Text16FromUtf8(units, kPathCapacity, file.string())));
    }

    // A quarter of a minute of three steady voices (A3, E4, A4) with a few
    // harmonics, 16-bit mono at 44.1 kHz: a rip of some seconds even on a
    // fast machine, over which the Ripper writes its progress (once a
    // second) and the pane polls it (twice a second) often enough to see
    // it grow.
    fs::path WriteWave()
    {
        testsignal::Signal signal = testsignal::MakeSignal(44100.0, kWaveSeconds);
        for (const double fundamental : {220.0, 329.63, 440.0}) {
            testsignal::Tone tone;
            tone.fundamental = fundamental;
            tone.harmonics = testsignal::Harmonics({3000.0, 1500.0, 700.0});
            tone.start = 0.0;
            tone.duration = kWaveSeconds;
            testsignal::AddTone(signal, tone);
        }
        const std::vector<int16_t> pcm = testsignal::ToPcm16(signal);
        const fs::path path = program_.Home() / "Music" / "Three Voices.wav";
        fs::create_directories(path.parent_path());
        std::ofstream out(path, std::ios::binary);
        const auto put = [&out](uint32_t value, int bytes) {
            for (int i = 0; i < bytes; ++i) out.put(static_cast<char>(value >> (8 * i) & 0xff));
        };
        const auto dataBytes = static_cast<uint32_t>(pcm.size() * 2);
        out << "RIFF";
        put(36 + dataBytes, 4);
        out << "WAVEfmt ";
        put(16, 4);
        put(1, 2);           // PCM
        put(1, 2);           // mono
        put(44100, 4);       // frames per second
        put(44100 * 2, 4);   // bytes per second
        put(2, 2);           // bytes per frame
        put(16, 2);          // bits per sample
        out << "data";
        put(dataBytes, 4);
        for (const int16_t sample : pcm) put(static_cast<uint16_t>(sample), 2);
        return path;
    }

    // Finds the main window and its view's frame, and lays the mixes pane
    // out for the frame's size as the program does.
    void FindView()
    {
        const unsigned long window = program_.WaitForMainWindow();
        ASSERT_NE(window, 0u) << program_.Output();
        window_ = window;
        // The frame takes its size once the window is mapped, and may take
        // another as the window settles: a size kept for half a second.
        ProgramHarness::Frame frame;
        ASSERT_TRUE(WaitFor([&] {
            frame_ = ViewFrameOf(program_.XDisplay(), window_);
            frame = program_.WindowFrame(frame_);
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            const ProgramHarness::Frame later = program_.WindowFrame(ViewFrameOf(program_.XDisplay(), window_));
            return frame.width > 400 && later.width == frame.width && later.height == frame.height;
        }));
        ViewBoundsRect = {0, 0, frame.height, frame.width};
        MenuLayout.menuBar.bottom = kMenuBarOffset + kMenuBarHeight;
        // The row rectangles do not depend on text widths.
        PaneTextWidth = [](FTTextureFont*, const Text16*) { return int32_t{0}; };
        ComputeMixesPaneRects();
    }

    Screenshot Shoot(const std::string& name)
    {
        Screenshot shot = program_.Capture(frame_);
        lastShots_[name] = shot;
        return shot;
    }
    void SaveShot(const Screenshot& shot, const std::string& name)
    {
        const fs::path path = fs::path(::testing::TempDir()) / ("sonabelle-milestone-" + name + ".ppm");
        SavePpm(path, shot.width, shot.height, shot.pixels);
        std::cerr << "screenshot " << name << ": " << path << "\n";
    }
    // Screenshots every 100 ms until one of the size the pane was laid out
    // for shows what is wanted.
    bool WaitForScreen(const std::string& name, const std::function<bool(const Screenshot&)>& wanted,
                       std::chrono::milliseconds guard = program_harness::kGuard)
    {
        return WaitFor(
            [&] {
                const Screenshot shot = Shoot(name);
                if (shot.width == ViewBoundsRect.right && shot.height == ViewBoundsRect.bottom && wanted(shot))
                    return true;
                std::this_thread::sleep_for(std::chrono::milliseconds(80));
                return false;
            },
            guard);
    }

    static MixesRowRects Row(int32_t entry)
    {
        return MixesRowRectsAt(MixesRects.list.top + entry * kMixesRowHeight);
    }
    static bool RowFilled(const Screenshot& s, int32_t entry)
    {
        const MixesRowRects r = Row(entry);
        return s.At((r.row.left + r.row.right) / 2, r.row.bottom - 2) == kMixesRowFill;
    }
    // Pixels of the notes' orange in the note area, left of the panes.
    static int NotePixels(const Screenshot& s)
    {
        return CountIn(s, {MixesRects.open.top, 80, MixesRects.open.bottom, MixesRects.open.left - 40}, IsNoteOrange);
    }
    // Pixels of the note area's right third, clear of the help bubble (at
    // most its left half), that are brighter by far than in an earlier shot:
    // notes that appeared, in whatever colour their instruments have. The
    // whole height down to the frame's foot: the view keeps the pitches it
    // showed, so a new Rip's notes may lie low in it.
    static int BrightenedPixels(const Screenshot& s, const Screenshot& before)
    {
        const auto brightness = [](uint32_t rgb) { return std::max({Channel(rgb, 16), Channel(rgb, 8), Channel(rgb, 0)}); };
        int count = 0;
        for (int y = MixesRects.open.top; y < std::min(s.height, before.height); ++y) {
            for (int x = MixesRects.open.left * 2 / 3; x < MixesRects.open.left - 10; ++x) {
                count += brightness(s.At(x, y)) >= brightness(before.At(x, y)) + 0x30;
            }
        }
        return count;
    }
    // How far the ripping progress fill reaches along the row, pixels.
    static int ProgressLength(const Screenshot& s, int32_t entry)
    {
        const MixesRowRects r = Row(entry);
        const uint32_t fill = OverBlack(kRippingProgressFill, 255 / 4);
        int length = 0;
        for (int x = MixesRects.open.left + 68; x < MixesRects.open.right - kMixesRowRightGap; ++x) {
            if (Near(s.At(x, r.row.bottom - 2), fill, 2)) length = x - (MixesRects.open.left + 68) + 1;
        }
        return length;
    }

    // Lit pixels of the text in the entry's name area.
    static int NamePixels(const Screenshot& s, int32_t entry)
    {
        return CountIn(s, Row(entry).ripName, [](uint32_t rgb) { return Channel(rgb, 8) > 0x80; });
    }

    // Waits for the main window's title (its WM_NAME) to read so.
    ::testing::AssertionResult TitleBecomes(const std::string& wanted)
    {
        std::string title;
        if (WaitFor([&] { return (title = program_.WindowTitle(window_)) == wanted; })) {
            return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure() << "the title stays \"" << title << "\"";
    }

    // A shown window of the program's besides its main window and its
    // menus (a dialog), waited for; 0 when none came.
    unsigned long WaitForDialog()
    {
        unsigned long found = 0;
        WaitFor([&] {
            found = program_.FindShownWindow([&](unsigned long window, const std::string&) {
                return window != window_ && program_harness::WindowClass(program_.XDisplay(), window) != "Menu";
            });
            return found != 0;
        });
        return found;
    }

    // Without a sound card the program says once a run that playback is
    // silent. The note takes the keyboard's focus, so it is answered, and the
    // focus is back in the main window, before the next key; with a sound
    // card there is no note.
    void AnswerTheSilentPlaybackNote()
    {
        const bool silent = WaitFor(
            [&] { return program_.Output().find("playing to the null device") != std::string::npos; },
            std::chrono::seconds(30));
        if (!silent) return;
        const unsigned long note = WaitForDialog();
        ASSERT_NE(note, 0u) << "no note that playback is silent";
        ASSERT_TRUE(WaitFor([&] { return HasFocus(note); })) << "the note has no focus";
        EXPECT_TRUE(Xdotool({"key", "Return"}));
        EXPECT_TRUE(WaitFor([&] {
            return program_.FindShownWindow([&](unsigned long window, const std::string&) { return window == note; }) == 0;
        })) << "the note stays";
        EXPECT_TRUE(WaitFor([&] { return HasFocus(window_); })) << "the main window has no focus";
    }

    // Whether the keyboard's focus lies in the window (it or a window inside).
    bool HasFocus(unsigned long window) const
    {
        Display* display = program_.XDisplay();
        Window focus = 0;
        int revert = 0;
        XGetInputFocus(display, &focus, &revert);
        while (focus != 0 && focus != PointerRoot && focus != DefaultRootWindow(display)) {
            if (focus == window) return true;
            Window root = 0;
            Window parent = 0;
            Window* children = nullptr;
            unsigned count = 0;
            if (XQueryTree(display, focus, &root, &parent, &children, &count) == 0) return false;
            if (children != nullptr) XFree(children);
            focus = parent;
        }
        return false;
    }

    // Where the view shows a note: a pixel of the notes' orange left of the
    // panes, waited for.
    std::optional<LongPoint> ShownNote()
    {
        std::optional<LongPoint> found;
        WaitForScreen("note", [&](const Screenshot& s) {
            for (int32_t y = MixesRects.open.top; y < MixesRects.open.bottom && !found; ++y) {
                for (int32_t x = 80; x < MixesRects.open.left - 40 && !found; ++x) {
                    if (IsNoteOrange(s.At(x, y))) found = LongPoint{x, y};
                }
            }
            return found.has_value();
        });
        return found;
    }

    ::testing::AssertionResult Xdotool(const std::vector<std::string>& arguments)
    {
        std::vector<std::string> argv{"xdotool"};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        if (RunToEnd(argv)) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "xdotool " << arguments.front() << " failed";
    }
    ::testing::AssertionResult PointAt(int32_t x, int32_t y, std::vector<std::string> then = {})
    {
        std::vector<std::string> script{"mousemove", "--window", std::to_string(frame_), std::to_string(x + 1),
                                        std::to_string(y + 1)};
        script.insert(script.end(), then.begin(), then.end());
        return Xdotool(script);
    }

    OwnPrograms programs_;
    ProgramHarness program_{programs_.program};
    unsigned long window_ = 0;
    unsigned long frame_ = 0;
    std::map<std::string, Screenshot> lastShots_;
};

TEST_F(MilestoneRoadTest, ARipFromTheCommandLineAndADroppedWaveReachThePaneAndTheView)
{
    const fs::path rip = WriteRip();
    const fs::path wave = WriteWave();

    // A Rip on the command line: listed as the current row, its notes shown.
    ASSERT_TRUE(program_.Start({rip.string()}));
    ASSERT_NO_FATAL_FAILURE(FindView());
    ASSERT_TRUE(WaitForScreen("listed", [](const Screenshot& s) { return RowFilled(s, 0); }))
        << "the Rip is not the current row";
    ASSERT_TRUE(PointAt(MixesRects.open.left / 2, MixesRects.open.bottom - 30));
    ASSERT_TRUE(WaitForScreen("opened", [](const Screenshot& s) { return NotePixels(s) > 20; }))
        << "the Rip's notes are not shown";

    // A WAVE dropped on the view: the program asks for the Rip Options
    // before it ends the drop, so the source keeps serving the drop while
    // the dialog is answered, and then sees it finished.
    const ProgramHarness::Frame frame = program_.WindowFrame(frame_);
    xdnd::Source source;
    ASSERT_TRUE(source.Connected());
    ASSERT_TRUE(source.Begin({wave.string()}, frame.x + frame.width / 3, frame.y + frame.height / 2));
    unsigned long options = 0;
    ASSERT_TRUE(WaitFor([&] {
        source.Pump();
        options = program_.FindWindow("Rip Options");
        return options != 0 || source.Ended();
    }));
    ASSERT_NE(options, 0u) << "no Rip Options; the drop ended at stage " << static_cast<int>(source.Result().stage);
    ASSERT_TRUE(Xdotool({"windowfocus", "--sync", std::to_string(options), "key", "Return"}));
    ASSERT_TRUE(WaitFor([&] {
        source.Pump();
        return source.Ended() && program_.FindWindow("Rip Options") == 0;
    }));
    EXPECT_EQ(source.Result().stage, xdnd::Stage::Finished);
    // The pointer rests on the new row: once ripped, the row is pointed.
    ASSERT_TRUE(PointAt(Row(1).ripName.left + 20, Row(1).row.top + 11));

    // The new entry's row, after the first: its progress shows and grows
    // along it until it is ripped (the polling task took the Ripper's
    // progress up). Ripped: pointed, the row takes the row colour at half
    // alpha, with no progress and no cancel-rip button in its tick box.
    int longest = 0;
    int grew = 0;
    const auto ripped = [&](const Screenshot& s) {
        const int length = ProgressLength(s, 1);
        if (length > longest) {
            grew += longest > 0 ? 1 : 0;
            longest = length;
        }
        return length == 0 &&
               CountIn(s, Row(1).row, [](uint32_t rgb) { return rgb == OverBlack(kMixesRowFill, 127); }) > 100;
    };
    ASSERT_TRUE(WaitForScreen("ripping", [&](const Screenshot& s) { return ripped(s) || longest > 0; },
                              kFirstProgressGuard))
        << "the entry shows no progress and is not ripped";
    ASSERT_GT(longest, 0) << "the entry was ripped with no progress shown";
    ASSERT_TRUE(WaitForScreen("ripping", ripped, kRipGuard)) << "not ripped; longest progress " << longest;
    EXPECT_GE(grew, 1) << "the progress never grew";

    // A press on the new row loads it; its notes are shown.
    const Screenshot beforePress = lastShots_["ripping"];
    ASSERT_TRUE(Xdotool({"click", "1"}));
    ASSERT_TRUE(WaitForScreen("selected", [&](const Screenshot& s) {
        return RowFilled(s, 1) && BrightenedPixels(s, beforePress) > 200;
    }))
        << "the ripped Rip is not shown";

    // Closing the window ends the program; what it leaves behind.
    program_.SendDeleteWindow(window_);
    EXPECT_EQ(program_.WaitForExit(), 0);
    fs::path ripList;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(program_.Home())) {
        if (entry.path().filename() == "RipList.riplist") ripList = entry.path();
    }
    ASSERT_FALSE(ripList.empty());
    RipListFileContents contents;
    Text16 path[kPathCapacity];
    ASSERT_EQ(ReadRipListFile(Text16FromUtf8(path, kPathCapacity, ripList.string()), contents), RipListReadResult::Read);
    ASSERT_EQ(contents.entries.size(), 2u);
    for (const RipListEntry& entry : contents.entries) {
        EXPECT_TRUE(IsRippedState(entry.state));
        EXPECT_TRUE(fs::exists(Text16ToUtf8(entry.path))) << Text16ToUtf8(entry.path);
    }
    EXPECT_EQ(fs::path(Text16ToUtf8(contents.entries[1].path)).parent_path().filename(), "Rips");
    EXPECT_TRUE(WaitFor([&] { return CountProcessesOf(programs_.ripper) == 0; }));
}

// Started again over a RipList whose current Rip is not its first, the pane
// shows the list's rows with no wheel or pointer event, and still does once
// it is laid out for another window size.
TEST_F(MilestoneRoadTest, ARestartShowsTheRowsOfAListWhoseCurrentRipIsNotTheFirst)
{
    std::vector<fs::path> rips;
    for (const char* name : {"Aubade", "Bourree", "Chaconne", "Dumka", "Estampie"}) rips.push_back(WriteRip(name));
    WriteRipList(rips, 3);
    ASSERT_TRUE(program_.Start());
    const auto rowsShown = [](const Screenshot& s) {
        return RowFilled(s, 3) && NamePixels(s, 0) > 20 && NamePixels(s, 3) > 20;
    };
    ASSERT_NO_FATAL_FAILURE(FindView());
    EXPECT_TRUE(WaitForScreen("restarted", rowsShown)) << "the first and the current rows are not drawn";

    ASSERT_TRUE(Xdotool({"windowsize", std::to_string(window_), "1100", "820"}));
    // The window takes the size some time after the request returns: on a
    // busy machine the old size can stay long enough to look settled.
    EXPECT_TRUE(WaitFor([&] {
        return program_.WindowFrame(ViewFrameOf(program_.XDisplay(), window_)).width == 1100;
    })) << "the window did not take the new size";
    ASSERT_NO_FATAL_FAILURE(FindView());
    ASSERT_EQ(ViewBoundsRect.right, 1100) << "the view did not take the new size";
    EXPECT_TRUE(WaitForScreen("resized", rowsShown)) << "the rows went with the new layout";

    program_.SendDeleteWindow(window_);
    EXPECT_EQ(program_.WaitForExit(), 0);
}

// The title names the current Rip, marked while it has changes not saved,
// through what a user does: a Rip opened from the command line, edited,
// saved, another selected in the pane, a new one made and removed.
TEST_F(MilestoneRoadTest, TheTitleNamesTheCurrentRipAndMarksItWhileUnsaved)
{
    const fs::path opened = WriteRip("Aubade");
    WriteRipList({WriteRip("Bourree")}, -1);
    ASSERT_TRUE(program_.Start({opened.string()}));
    ASSERT_NO_FATAL_FAILURE(FindView());
    // Keys reach the view under the pointer.
    ASSERT_TRUE(Xdotool({"windowfocus", "--sync", std::to_string(window_)}));
    ASSERT_TRUE(PointAt(MixesRects.open.left / 2, MixesRects.open.bottom - 30));
    constexpr int32_t kListed = 0;  // Bourree; the opened Rip follows it
    constexpr int32_t kMade = 2;

    // The row's menu of the Rip made, as the pane opens it under its menu
    // button, laid out by the pop-up menus' own layout.
    const auto removeItem = [] {
        PopupMenuMeasureText = [](const Text16*, int32_t* width, int32_t* height) {
            *width = 120;
            *height = 13;  // the face size of the menus' font
        };
        LayoutPlayButton();
        ResetViewLayout();
        LayoutMenuBar();
        LayoutPopupMenu(kRipPopupMenu);
        const int32_t x = MixesRowRectsAt(0).menuButton.right;
        OpenPopupMenu(kRipPopupMenu, x, Row(kMade).row.top + kMixesRowHeight + 8, -1, -1);
        const LongRect item = PopupItemRect(kRemoveRipItem);
        ClosePopupMenus();
        // The menu opens left of the button, in the view.
        return LongPoint{x - 30, (item.top + item.bottom) / 2};
    };
    struct Step {
        const char* what;
        std::function<void()> act;
        std::string title;
    };
    const std::vector<Step> steps{
        {"opened from the command line", [] {}, "Aubade"},
        {"edited: its note deleted",
         [&] {
             const std::optional<LongPoint> note = ShownNote();
             ASSERT_TRUE(note.has_value()) << "no note shown";
             // The click also plays the note it selects: without a sound
             // card the message that follows would take the Delete.
             EXPECT_TRUE(PointAt(note->x, note->y, {"click", "1"}));
             AnswerTheSilentPlaybackNote();
             EXPECT_TRUE(Xdotool({"key", "Delete"}));
         },
         "Aubade *"},
        {"saved", [&] { EXPECT_TRUE(Xdotool({"key", "ctrl+s"})); }, "Aubade"},
        {"the deletion undone", [&] { EXPECT_TRUE(Xdotool({"key", "ctrl+z"})); }, "Aubade *"},
        {"saved again", [&] { EXPECT_TRUE(Xdotool({"key", "ctrl+s"})); }, "Aubade"},
        {"another Rip selected in the pane",
         [&] {
             const MixesRowRects row = Row(kListed);
             EXPECT_TRUE(PointAt((row.ripName.left + row.ripName.right) / 2, (row.row.top + row.row.bottom) / 2,
                                 {"click", "1"}));
         },
         "Bourree"},
        {"a new Rip made",
         [&] {
             EXPECT_TRUE(Xdotool({"key", "ctrl+n"}));
             const unsigned long prompt = WaitForDialog();
             ASSERT_NE(prompt, 0u) << "no name prompt";
             // The prompt takes the keys once it has put its field in focus.
             ASSERT_TRUE(WaitFor([&] { return HasFocus(prompt); })) << "the prompt has no focus";
             EXPECT_TRUE(Xdotool({"type", "C"}));
             EXPECT_TRUE(Xdotool({"key", "Return"}));
         },
         "C"},
        {"the new Rip removed",
         [&] {
             const MixesRowRects row = Row(kMade);
             EXPECT_TRUE(PointAt((row.menuButton.left + row.menuButton.right) / 2,
                                 (row.menuButton.top + row.menuButton.bottom) / 2, {"click", "1"}));
             const LongPoint item = removeItem();
             EXPECT_TRUE(PointAt(item.x, item.y, {"click", "1"}));
             const unsigned long question = WaitForDialog();
             ASSERT_NE(question, 0u) << "no question before the removal";
             ASSERT_TRUE(WaitFor([&] { return HasFocus(question); })) << "the question has no focus";
             EXPECT_TRUE(Xdotool({"key", "Return"}));
         },
         "Sonabelle"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        EXPECT_TRUE(TitleBecomes(step.title));
    }
    program_.SendDeleteWindow(window_);
    EXPECT_EQ(program_.WaitForExit(), 0);
}

}  // namespace
