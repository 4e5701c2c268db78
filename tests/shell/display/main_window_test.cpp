// The main window on a virtual X server: its menu items reach their
// dispatchers, its menus show the states of the moment they open, its moves
// and resizes reach the view and the RipScripts' windows, its monitors see
// presses and pointer moves elsewhere without taking them, closing it ends
// the loop, and the colour panel and dialogs it launches.
#include "../../support/dialog_fixture.h"

#include "../../support/program_harness.h"

#include <X11/Xutil.h>

#include <algorithm>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "document/ripper_queue.h"
#include "document/shell_hooks.h"
#include "engine/engine_params.h"
#include "interaction/menu_item_state.h"
#include "interaction/scripteditor_hooks.h"
#include "interaction/scripting_hooks.h"
#include "interaction/shell_hooks.h"
#include "notes/shell_hooks.h"
#include "os/tcl_event_loop_timers.h"
#include "platform/alerts.h"
#include "platform/settings.h"
#include "platform/system_info.h"
#include "platform/window_handle.h"
#include "shell/colour_panel.h"
#include "shell/dialog_launchers.h"
#include "shell/install_shell_hooks.h"
#include "shell/main_window.h"
#include "shell/menu_bar.h"
#include "shell/scripteditor_hooks.h"
#include "shell/update_check.h"
#include "view/frame_composition.h"
#include "view/frame_pacing.h"
#include "view/view_window.h"

namespace {

using namespace dialog_test;

// What the recorders saw.
struct Calls {
    std::vector<std::pair<std::string, int32_t>> dispatched;  // dispatcher, identifier
    int objectTreePdf = 0;
    // Keyed by command identifier. As the menu tests show, 3 disables an item, 1 sets its mark, 2
    // clears it, and other answers leave the mark alone.
    std::map<int32_t, int32_t> states;  // MenuItemState's answers, 0 for others
    std::u16string repeatTitle = u"Repeat Last Effect/RipScript";
    std::vector<std::pair<bool, bool>> runningRipScripts;  // SetScriptWindowsShown (show, apply)
    int placements = 0;
    int editorClosed = 0;
    std::string editorWindow;
    std::vector<std::tuple<std::string, int, int>> editorMoves;
    // Taken from the front, one for each opening of the chooser. An empty text, or an empty queue,
    // stands for a cancelled chooser.
    std::deque<std::string> chooserAnswers;
    std::vector<std::pair<std::string, std::string>> chooserOpenings;  // initial colour, parent
    std::vector<std::tuple<uint16_t, RGBColor, bool>> colours;
};

Calls& calls() {
    static Calls recorded;
    return recorded;
}

void Record(const char* dispatcher, int32_t command) { calls().dispatched.emplace_back(dispatcher, command); }

// Empties the record, then replaces the calls that lead out of the menus, the monitors and the
// colour panel. The fixture must copy the menu and colour calls before this runs, or TearDown
// would put the recorders back in place of the real ones.
void InstallRecorders() {
    calls() = {};
    MenuBarCalls& menu = menuBarCalls();
    menu.FileMenuCommand = [](int32_t command) { Record("File", command); };
    menu.RunMenuCommand = [](int32_t command) { Record("Run", command); };
    menu.ViewMenuCommand = [](int32_t command) { Record("View", command); };
    menu.HelpMenuCommand = [](int32_t command) { Record("Help", command); };
    menu.MenuItemState = [](int32_t command) {
        const auto found = calls().states.find(command);
        return found == calls().states.end() ? 0 : found->second;
    };
    menu.RepeatMenuTitle = [](Text16* title) { Text16CopyView(title, 128, calls().repeatTitle); };
    // Only Copy gets a key text, which is enough to see that the text reaches the menu.
    menu.MenuKeyEquivalentText = [](int32_t command) { return std::string(command == 250 ? "Ctrl+C" : ""); };
    interaction::scripteditorHooks().OpenRipScriptObjectTreePdf = [] { ++calls().objectTreePdf; };
    platform::scriptingHooks().SetScriptWindowsShown = [](bool show, bool apply) {
        calls().runningRipScripts.emplace_back(show, apply);
    };
    interaction::scriptingHooks().PlaceAllScriptWindows = [] { ++calls().placements; };
    ShellScriptEditorHooks& editor = shellScriptEditorHooks();
    editor.CloseRipScriptEditor = [] { ++calls().editorClosed; };
    // The name is empty until a test sets it. No Tk path is empty, so at first no window counts as
    // the editor's.
    editor.IsEditorWindow = [](const char* window) { return calls().editorWindow == window; };
    editor.EditorMouseMoved = [](const char* window, int x, int y) { calls().editorMoves.emplace_back(window, x, y); };
    ColourPanelCalls& colour = colourPanelCalls();
    colour.RunChooser = [](const std::string& initial, const std::string& parent) {
        calls().chooserOpenings.emplace_back(initial, parent);
        // The text is copied out before the queue drops its front element.
        std::string answer = calls().chooserAnswers.empty() ? "" : calls().chooserAnswers.front();
        if (!calls().chooserAnswers.empty()) calls().chooserAnswers.pop_front();
        return answer;
    };
    colour.SetInstrumentColour = [](uint16_t instrument, RGBColor colour, bool withUndo) {
        calls().colours.emplace_back(instrument, colour, withUndo);
    };
}

const std::string kWindow = ".main";
const std::string kView = ".main.view";
const std::string kFileMenu = ".main.menubar.file";
const std::string kEditMenu = ".main.menubar.edit";
const std::string kViewMenu = ".main.menubar.view";
const std::string kHelpMenu = ".main.menubar.help";
const std::string kTransferMenu = ".main.menubar.edit.transfer";

// A reply that does not begin with a number makes stoi throw, so a failed Tk query fails the test
// here and does not pass as 0.
int TkInt(std::initializer_list<std::string_view> words) { return std::stoi(Tk(words)); }

// The index of the item with the label in the menu.
std::string ItemIndex(const std::string& menu, const std::string& label) {
    for (int index = 0, count = MenuItemCount(menu); index < count; ++index) {
        // The type is asked first because a Tk separator has no -label option to read.
        const std::string type = Tk({menu, "type", std::to_string(index)});
        if (type != "separator" && Tk({menu, "entrycget", std::to_string(index), "-label"}) == label) {
            return std::to_string(index);
        }
    }
    // A missing label is reported as a failure, yet an index is still returned, so the test runs
    // on and its later messages may concern item 0.
    ADD_FAILURE() << "no item " << label << " in " << menu;
    return "0";
}

// Uses the program's own reading of a geometry text, so the expected rectangle includes the same
// window border as the stored one.
LongRect RectOfGeometry(const std::string& geometry) {
    const TkWindowRect tk = TkWindowRectFromGeometry(geometry);
    LongRect rect;
    rect.top = tk.top;
    rect.left = tk.left;
    rect.bottom = tk.bottom;
    rect.right = tk.right;
    return rect;
}

// Asks Tk for the view's place on the screen, as an independent measure to hold against the
// rectangle the program stored. Right and bottom are left plus width and top plus height, so they
// lie one pixel past the view.
LongRect ViewFrameOnScreen() {
    LongRect rect;
    rect.left = TkInt({"winfo", "rootx", kView});
    rect.top = TkInt({"winfo", "rooty", kView});
    rect.right = rect.left + TkInt({"winfo", "width", kView});
    rect.bottom = rect.top + TkInt({"winfo", "height", kView});
    return rect;
}

// Reads back what the program keeps for the main window's handle, which must follow the view after
// each move or resize.
LongRect StoredContentRect() {
    LongRect rect;
    WindowContentRect(kMainWindowHandle, rect);
    return rect;
}

// Each test gets a new Tk and a shown window whose outward calls end in the recorders. The window
// is built after the recorders are in place, so calls made while it is being set up are caught as
// well.
class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        tk_.SetUp();
        savedMenuCalls_ = menuBarCalls();
        savedColourCalls_ = colourPanelCalls();
        InstallRecorders();
        controller_ = std::make_unique<SBWindowController>();
        controller_->showWindow();
        WaitShown(kWindow);
    }
    void TearDown() override {
        // The window goes first, while the recorders and Tk are still there. Calls it makes while
        // closing then cannot reach the real dispatchers or a Tk that is already gone.
        controller_.reset();
        menuBarCalls() = savedMenuCalls_;
        colourPanelCalls() = savedColourCalls_;
        interaction::scripteditorHooks() = {};
        interaction::scriptingHooks() = {};
        shellScriptEditorHooks() = {};
        tk_.TearDown();
    }

    DialogTk tk_;
    MenuBarCalls savedMenuCalls_{};
    ColourPanelCalls savedColourCalls_{};
    std::unique_ptr<SBWindowController> controller_;
};

// The walk follows the menus and not the table: an item without a row fails the lookup, and a row
// without an item fails the count at the end.
TEST_F(MainWindowTest, EveryMenuItemReachesItsDispatcherOnceInsideOneFrame) {
    struct Row {
        const char* label;
        const char* dispatcher;  // null: the RipScript reference, opened directly
        int32_t command;
    };
    const std::vector<Row> rows{
        {"New Rip", "File", 400}, {"Add Rip...", "File", 401}, {"Export Rip...", "File", 402},
        {"Save", "File", 404}, {"Stop Rippers", "File", 403},
        {"Undo", "Run", 252}, {"Redo", "Run", 253}, {"Cut", "Run", 500}, {"Copy", "Run", 250},
        {"Paste", "Run", 501}, {"Delete", "Run", 251}, {"Delete to Percussion", "Run", 511},
        {"Select All", "Run", 502}, {"Select All Notes", "Run", 510}, {"Select All Percussion", "Run", 512},
        {"Join Notes", "Run", 503}, {"Group Notes", "Run", 504}, {"Ungroup Notes", "Run", 505},
        {"Assign Last Instrument", "Run", 508}, {"Unset Instrument", "Run", 509},
        {"Repeat Last Effect/RipScript", "Run", 507}, {"Create RipCut", "Run", 254},
        {"Choose Higher Pitch", "Run", 600}, {"Choose Lower Pitch", "Run", 601},
        {"Choose Same Pitch", "Run", 602}, {"Choose Percussion", "Run", 603},
        {"Transfer Higher", "Run", 604}, {"Transfer Lower", "Run", 605},
        {"Transfer All Higher", "Run", 606}, {"Transfer All Lower", "Run", 607},
        {"Transfer Left", "Run", 608}, {"Transfer Right", "Run", 609},
        {"Transfer All Left", "Run", 610}, {"Transfer All Right", "Run", 611},
        {"Finish Transfer", "Run", 613},
        {"Bar Lines", "View", 300}, {"Beat Markers", "View", 301}, {"Semitone Guides", "View", 302},
        {"Octave Guides", "View", 303}, {"Play Button", "View", 304}, {"Keyboard", "View", 305},
        {"Interactive Help", "Help", 151}, {"Reference Guide", "Help", 152},
        {"RipScript Reference", nullptr, 0}, {"Online FAQs", "Help", 153},
        {"Video Channel", "Help", 204}, {"Facebook Page", "Help", 202}, {"Twitter Page", "Help", 203},
        {"Check for Updates...", "Help", 155}, {"Credits", "Help", 156},
    };
    ASSERT_EQ(rows.size(), 50u);
    // Every item of the bar but Quit, in menu order, each invoked by Tk.
    std::vector<std::string> invoked;
    for (const std::string& menu : {kFileMenu, kEditMenu, kTransferMenu, kViewMenu, kHelpMenu}) {
        for (int index = 0, count = MenuItemCount(menu); index < count; ++index) {
            const std::string item = std::to_string(index);
            const std::string type = Tk({menu, "type", item});
            // Separators and the entries that open submenus have no command to invoke. The
            // Transfer submenu is walked as a menu of its own.
            if (type != "command" && type != "checkbutton") continue;
            const std::string label = Tk({menu, "entrycget", item, "-label"});
            // Invoking Quit would close the window in the middle of the walk. It has its own test
            // below.
            if (label == "Quit") continue;
            invoked.push_back(label);
            const auto row = std::find_if(rows.begin(), rows.end(), [&](const Row& r) { return label == r.label; });
            ASSERT_NE(row, rows.end()) << label;
            // The records are emptied before each item, so the comparisons show what this one item
            // did, and that it did it once.
            calls().dispatched.clear();
            calls().objectTreePdf = 0;
            Recorded().uiFrames.clear();
            Tk({menu, "invoke", item});
            if (row->dispatcher == nullptr) {
                EXPECT_EQ(calls().objectTreePdf, 1) << label;
                EXPECT_TRUE(calls().dispatched.empty()) << label;
                EXPECT_TRUE(Recorded().uiFrames.empty()) << label;
                // An item that is opened directly has no command identifier, which the controller
                // reports as 0.
                EXPECT_EQ(controller_->getSBMenuAction(menu, index), 0) << label;
            } else {
                const std::vector<std::pair<std::string, int32_t>> once{{row->dispatcher, row->command}};
                EXPECT_EQ(calls().dispatched, once) << label;
                // One "begin" and one "end" mean the dispatcher ran inside a single interface
                // frame, neither outside one nor in several.
                EXPECT_EQ(Recorded().uiFrames, (std::vector<std::string>{"begin", "end"})) << label;
                EXPECT_EQ(controller_->getSBMenuAction(menu, index), row->command) << label;
            }
        }
    }
    EXPECT_EQ(invoked.size(), rows.size());
    // The key equivalents are shown only.
    EXPECT_EQ(Tk({kEditMenu, "entrycget", ItemIndex(kEditMenu, "Copy"), "-accelerator"}), "Ctrl+C");
}

TEST_F(MainWindowTest, OpeningAMenuShowsTheStatesAndTheRepeatTitleOfThatMoment) {
    // One item for each kind of answer: 300 is disabled, 301 marked, 302 unmarked, and 303 gets a
    // number without a meaning here. 302 and 303 are marked beforehand, since otherwise clearing a
    // mark and leaving it alone would look the same.
    calls().states = {{300, 3}, {301, 1}, {302, 2}, {303, 7}};
    Tk({"set", "::sonabelle_menu_check(302)", "1"});
    Tk({"set", "::sonabelle_menu_check(303)", "1"});
    Recorded().uiFrames.clear();
    // Posting a menu runs the command Tk calls before showing it, which is where the states are
    // asked for. Unposting takes the menu down again, so it does not stay open over the next
    // steps.
    Tk({kViewMenu, "post", "0", "0"});
    Tk({kViewMenu, "unpost"});
    EXPECT_EQ(Recorded().uiFrames, (std::vector<std::string>{"begin", "end"}));
    EXPECT_EQ(Tk({kViewMenu, "entrycget", "0", "-state"}), "disabled");
    EXPECT_EQ(Tk({kViewMenu, "entrycget", "1", "-state"}), "normal");
    EXPECT_EQ(Tk({"set", "::sonabelle_menu_check(301)"}), "1");
    EXPECT_EQ(Tk({"set", "::sonabelle_menu_check(302)"}), "0");
    EXPECT_EQ(Tk({"set", "::sonabelle_menu_check(303)"}), "1");  // any other answer leaves the mark
    EXPECT_EQ(Tk({kViewMenu, "entrycget", "3", "-state"}), "normal");

    // The next opening shows the next answers.
    calls().states = {{301, 2}};
    Tk({kViewMenu, "post", "0", "0"});
    Tk({kViewMenu, "unpost"});
    // 300 has no entry any more and answers 0, so the item disabled by the previous opening must
    // become usable again. States are worked out anew and do not pile up.
    EXPECT_EQ(Tk({kViewMenu, "entrycget", "0", "-state"}), "normal");
    EXPECT_EQ(Tk({"set", "::sonabelle_menu_check(301)"}), "0");

    // The index is looked up while the item still has its first label, because the search goes by
    // label and the loop below changes it.
    const std::string repeat = ItemIndex(kEditMenu, "Repeat Last Effect/RipScript");
    // The note sign in the first title lies outside ASCII, so it also checks the way from UTF-16
    // to Tk's UTF-8. The second title shows that a later opening replaces the first.
    for (const std::u16string title : {u"Repeat 'Vibrato \u266a'", u"Repeat 'Reverb'"}) {
        calls().repeatTitle = title;
        Tk({kEditMenu, "post", "0", "0"});
        Tk({kEditMenu, "unpost"});
        EXPECT_EQ(Tk({kEditMenu, "entrycget", repeat, "-label"}), U16ToUtf8(title));
    }
    // The submenu validates its own items.
    calls().states = {{613, 3}};
    Tk({kTransferMenu, "post", "0", "0"});
    Tk({kTransferMenu, "unpost"});
    EXPECT_EQ(Tk({kTransferMenu, "entrycget", ItemIndex(kTransferMenu, "Finish Transfer"), "-state"}), "disabled");
}

// A check for updates can succeed only with a server to ask: the Help
// menu's item is offered only then.
TEST_F(MainWindowTest, CheckForUpdatesIsOfferedOnlyWithAnUpdateServer) {
    // The fixture's TearDown does not reset these hooks, so the test keeps a copy and puts it back
    // itself.
    const interaction::ShellHooks savedShellHooks = interaction::shellHooks();
    // The program's own state function takes the recorder's place, as its answer is what this test
    // is about.
    menuBarCalls().MenuItemState = ::MenuItemState;
    // As the shell's installer puts it.
    interaction::shellHooks().HasUpdateAddress = HasUpdateAddress;
    const std::string item = ItemIndex(kHelpMenu, "Check for Updates...");
    // The state is settled only when the menu opens, so it has to be opened before each reading.
    const auto stateAfterOpening = [&] {
        Tk({kHelpMenu, "post", "0", "0"});
        Tk({kHelpMenu, "unpost"});
        return Tk({kHelpMenu, "entrycget", item, "-state"});
    };
    EXPECT_EQ(stateAfterOpening(), "disabled") << "a build without an update server";
    HttpEndpoint server;
    // The menu is opened but the item is not invoked, so no check is started. Having an address is
    // enough to enable the item.
    server.url = "https://127.0.0.1:9/update";
    SetUpdateEndpoint(server);
    EXPECT_EQ(stateAfterOpening(), "normal");
    // The endpoint is shared by the whole program, and a later test would otherwise find the item
    // enabled.
    SetUpdateEndpoint(DefaultUpdateEndpoint());
    interaction::shellHooks() = savedShellHooks;
}

TEST_F(MainWindowTest, WindowKeepsItsMinimumSizeAndTakesItsTitle) {
    EXPECT_EQ(TkInt({"winfo", "width", kWindow}), kMainWindowMinWidth);
    EXPECT_EQ(TkInt({"winfo", "height", kWindow}), kMainWindowMinHeight);
    // The resize is only a request. After the update has handled the reply, the size may be
    // anything from the minimum up, hence the comparison with "at least".
    Tk({"wm", "geometry", kWindow, "500x400"});
    Tk({"update"});
    EXPECT_GE(TkInt({"winfo", "width", kWindow}), kMainWindowMinWidth);
    EXPECT_GE(TkInt({"winfo", "height", kWindow}), kMainWindowMinHeight);

    SetMainWindowTitle(u"Cello Take 2 \u2013 Sonabelle");
    // The dash is one UTF-16 unit on the way in and three UTF-8 bytes in Tk's reply, so equal
    // texts show the title was converted and not cut.
    EXPECT_EQ(Tk({"wm", "title", kWindow}), "Cello Take 2 \u2013 Sonabelle");
}

// The desktop matches the window to the launcher by its class and shows
// the program's icon for it.
TEST_F(MainWindowTest, WindowCarriesTheLaunchersClassAndTheProgramIcon) {
    EXPECT_EQ(Tk({"winfo", "class", kWindow}), "Sonabelle");
    Tk({"update"});
    Display* display = XDisplay();
    // Tk keeps the window manager's properties on the toplevel's wrapper,
    // its X parent.
    const Window inner = std::stoul(Tk({"winfo", "id", kWindow}), nullptr, 16);
    Window root = 0;
    Window wrapper = 0;
    Window* children = nullptr;
    unsigned int childCount = 0;
    ASSERT_NE(XQueryTree(display, inner, &root, &wrapper, &children, &childCount), 0);
    // Only the parent is wanted, but Xlib hands over the list of children as well, and the caller
    // has to free it.
    if (children != nullptr) XFree(children);
    EXPECT_EQ(program_harness::WindowClass(display, wrapper), "Sonabelle");
    // The largest picture comes first.
    EXPECT_EQ(program_harness::FirstIconSize(display, wrapper), (std::pair<long, long>{256, 256}));
}

TEST_F(MainWindowTest, MovesAndResizesReachTheViewAndTheScriptWindows) {
    Tk({"update"});
    ViewRecreateRequest = false;
    calls().placements = 0;
    // A time that no real activity would store, so any write to it shows. A move must leave it
    // alone and a resize must change it.
    LastUserActivityMs = -1000000;
    Recorded().uiFrames.clear();

    // Only a position is given, so the size stays. A move has to update the stored rectangles and
    // place the script windows, but must not ask for a new view.
    Tk({"wm", "geometry", kWindow, "+200+150"});
    ASSERT_TRUE(UpdateUntil([] { return calls().placements > 0; }));
    EXPECT_EQ(MainWindowRect, RectOfGeometry(Tk({"wm", "geometry", kWindow})));
    // The stored rectangle includes the border, so a window asked to stand at 200 has its left
    // edge at 200 less the border's width.
    EXPECT_EQ(MainWindowRect.left, 200 - kTkWindowBorder);
    EXPECT_FALSE(ViewRecreateRequest);
    EXPECT_EQ(LastUserActivityMs, -1000000);
    EXPECT_EQ(StoredContentRect(), ViewFrameOnScreen());
    ASSERT_FALSE(Recorded().uiFrames.empty());
    // One move may arrive as several events, each with a frame of its own. Only the ends of the
    // record are therefore checked, not its length.
    EXPECT_EQ(Recorded().uiFrames.front(), "begin");
    EXPECT_EQ(Recorded().uiFrames.back(), "end");

    // The count so far is kept, so placements caused by the move cannot pass for those of the
    // resize.
    const int placed = calls().placements;
    Tk({"wm", "geometry", kWindow, "1100x760"});
    ASSERT_TRUE(UpdateUntil([] { return ViewRecreateRequest; }));
    EXPECT_GT(calls().placements, placed);
    EXPECT_NE(LastUserActivityMs, -1000000);
    EXPECT_EQ(MainWindowRect, RectOfGeometry(Tk({"wm", "geometry", kWindow})));
    // The border counts on both sides, so a content width of 1100 gives 1100 plus twice the
    // border.
    EXPECT_EQ(MainWindowRect.right - MainWindowRect.left, 1100 + 2 * kTkWindowBorder);
    // The view's frame follows the window once Tk has laid it out.
    ASSERT_TRUE(UpdateUntil([] { return TkInt({"winfo", "width", kView}) == 1100; }));
    EXPECT_EQ(StoredContentRect(), ViewFrameOnScreen());
}

// The monitors are bound for the whole program, so the test needs a second window to press and
// point in. It checks two things: that the monitors notice, and that the window's own widgets
// still get the event.
TEST_F(MainWindowTest, MonitorsSeePressesAndMovesElsewhereAndLetThemPass) {
    Tk({"toplevel", ".other"});
    Tk({"wm", "geometry", ".other", "200x100+1000+600"});
    Tk({"button", ".other.b", "-text", "Press", "-command", "set ::pressed 1"});
    Tk({"pack", ".other.b", "-fill", "both", "-expand", "1"});
    // The variable must exist before it is polled, and 0 shows that the button has not run yet.
    Tk({"set", "::pressed", "0"});
    WaitShown(".other.b");

    // A press in the main window is not one of them.
    ClickAt(kView, 20, 20);
    Tk({"update"});
    EXPECT_TRUE(calls().runningRipScripts.empty());

    ClickAt(".other.b", 30, 20);
    // The button's command running is the proof that the monitor let the press through.
    ASSERT_TRUE(UpdateUntil([] { return Tk({"set", "::pressed"}) == "1"; }));
    // Both values are false here, unlike closing the window, which hides the script windows with a
    // true second value.
    EXPECT_EQ(calls().runningRipScripts, (std::vector<std::pair<bool, bool>>{{false, false}}));

    // Pointer moves over the editor's window go to the editor, from the
    // window's corner.
    calls().editorWindow = ".other";
    const int left = TkInt({"winfo", "rootx", ".other"});
    const int top = TkInt({"winfo", "rooty", ".other"});
    // The pointer is moved through the X server, as a user would move it, so Tk gets a true motion
    // event. The -1 stands for the screen the pointer is on.
    XTestFakeMotionEvent(XDisplay(), -1, left + 40, top + 25, CurrentTime);
    XSync(XDisplay(), False);
    ASSERT_TRUE(UpdateUntil([] { return !calls().editorMoves.empty(); }));
    // The pointer was put 40 right of and 25 below the corner in screen coordinates. The editor
    // must get 40 and 25, with the corner already taken off.
    EXPECT_EQ(calls().editorMoves.back(), std::make_tuple(std::string(".other"), 40, 25));
    // From here the pointer moves over the main window's view, which is not the editor's, so the
    // count must stay the same.
    const size_t moves = calls().editorMoves.size();
    XTestFakeMotionEvent(XDisplay(), -1, TkInt({"winfo", "rootx", kView}) + 30, TkInt({"winfo", "rooty", kView}) + 30,
                         CurrentTime);
    XSync(XDisplay(), False);
    Tk({"update"});
    EXPECT_EQ(calls().editorMoves.size(), moves);
    Tk({"destroy", ".other"});
}

// The window manager's close box: the WM_DELETE_WINDOW message to the
// window's frame.
void SendCloseRequest(const std::string& window) {
    Display* display = XDisplay();
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = std::stoul(Tk({"wm", "frame", window}), nullptr, 16);
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    // Format 32 means the data is read as longs, and the l member of the union has to be filled to
    // match.
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the X server sends the message to the client that created the
    // window, which lets the test play the window manager.
    XSendEvent(display, event.xclient.window, False, NoEventMask, &event);
    XSync(display, False);
}

// Looks for the program's prefix in the bindings Tk applies to all widgets. Either binding is
// enough for true, so false means both are gone.
bool MonitorsBound() {
    const std::string bound = Tk({"bind", "all", "<ButtonPress>"}) + Tk({"bind", "all", "<Motion>"});
    return bound.find("sonabelle_") != std::string::npos;
}

TEST_F(MainWindowTest, ClosingTheWindowHidesTheScriptWindowsClosesTheEditorAndEndsTheLoop) {
    EXPECT_TRUE(MonitorsBound());
    // Should the close request not end the loop, this timer does so after 10 seconds, and the
    // checks below fail in place of a hang.
    RunPython("root.after(10000, root.quit)", TkRoot());
    // The request is posted so that it is sent from inside the running loop. Sent earlier, it
    // would not show that closing ends a loop that is already waiting.
    PostToMainThread([] { SendCloseRequest(kWindow); });
    RunTkMainLoop();
    // The script windows are hidden once, with a true second value, where a press in another
    // window passes false for both.
    EXPECT_EQ(calls().runningRipScripts, (std::vector<std::pair<bool, bool>>{{false, true}}));
    EXPECT_EQ(calls().editorClosed, 1);
    EXPECT_FALSE(MonitorsBound());
}

TEST_F(MainWindowTest, QuitItemClosesAsTheCloseBoxDoesOnce) {
    int quits = 0;
    // Counting takes the place of the window's usual way to quit, so no loop has to run and a
    // second call would show.
    controller_->setQuitAction([&] { ++quits; });
    const std::string quit = ItemIndex(kFileMenu, "Quit");
    Tk({kFileMenu, "invoke", quit});
    // Asked without a script, wm protocol returns the one bound to the close box, and evaluating
    // it closes the window a second time. The counts below must still be 1, so closing again has
    // to do nothing.
    Tk({"eval", Tk({"wm", "protocol", kWindow, "WM_DELETE_WINDOW"})});
    EXPECT_EQ(quits, 1);
    EXPECT_EQ(calls().editorClosed, 1);
    EXPECT_EQ(calls().runningRipScripts, (std::vector<std::pair<bool, bool>>{{false, true}}));
    EXPECT_FALSE(MonitorsBound());
}

TEST_F(MainWindowTest, EachColourPanelOpeningAppliesOneChoiceWithOneUndoStep) {
    // One answer for each of the three openings: a colour, a cancelled chooser, and black.
    calls().chooserAnswers = {"#ff8000", "", "#000000"};
    // The chooser takes 8 bits a channel, the high byte of each 16-bit value: 0x1000, 0x2000 and
    // 0xffff become #1020ff.
    const RGBColor start{0x1000, 0x2000, 0xffff};
    OpenInstrumentColourPanel(7, start);
    // The panel returns at once and opens at the next turn of the loop.
    EXPECT_EQ(ColourPanelInstrument, 7);
    EXPECT_TRUE(ColourPanelFirstChange);
    EXPECT_TRUE(calls().chooserOpenings.empty());
    // Cleared after the opening call, so the frame found below belongs to the turn of the loop
    // that ran the chooser.
    Recorded().uiFrames.clear();
    ASSERT_TRUE(UpdateUntil([] { return !calls().colours.empty(); }));
    EXPECT_EQ(calls().chooserOpenings, (std::vector<std::pair<std::string, std::string>>{{"#1020ff", kWindow}}));
    // An 8-bit channel is widened by 257, which maps 0xff to 65535 exactly and 0x80 to 32896. The
    // true asks for an undo step.
    EXPECT_EQ(calls().colours, (std::vector<std::tuple<uint16_t, RGBColor, bool>>{
                                   {7, RGBColor{65535, 0x80 * 257, 0}, true}}));
    EXPECT_FALSE(ColourPanelFirstChange);
    EXPECT_EQ(Recorded().uiFrames, (std::vector<std::string>{"begin", "end"}));

    // Cancelled: nothing changes.
    OpenInstrumentColourPanel(8, start);
    // A cancelled chooser stores no colour, so the wait has to watch the openings. Waiting for a
    // colour would run out.
    ASSERT_TRUE(UpdateUntil([] { return calls().chooserOpenings.size() == 2; }));
    EXPECT_EQ(calls().colours.size(), 1u);

    // The next opening stores its own undo step.
    OpenInstrumentColourPanel(9, MakeRGBColor(1, 2, 3));
    ASSERT_TRUE(UpdateUntil([] { return calls().colours.size() == 2; }));
    // Black is a real choice and must not be taken for a cancelled chooser. The flag is true once
    // more, because each opening starts with its own first change.
    EXPECT_EQ(calls().colours.back(), std::make_tuple(uint16_t{9}, RGBColor{0, 0, 0}, true));
    EXPECT_FALSE(ColourPanelIsOpen());
}

TEST_F(MainWindowTest, TkChooserOpensOverTheMainWindowWithTheInstrumentColour) {
    colourPanelCalls().RunChooser = TkColourChooser;
    // Tk's dialog is read and cancelled from a timer while it waits.
    Tk({"proc", "::readChooser", "",
        "if {![winfo exists .__tk__color]} { after 20 ::readChooser; return }\n"
        "set ::chooser [list [wm transient .__tk__color] $::tk::dialog::color::__tk__color(selection)]\n"
        ".__tk__color.bot.cancel invoke"});
    // Set to an empty text first: the wait below tests for text that is not empty, and an error
    // reply for a missing variable would end it too soon.
    Tk({"set", "::chooser", ""});
    Tk({"after", "20", "::readChooser"});
    OpenInstrumentColourPanel(3, MakeRGBColor(16, 19, 21));
    // The reading is stored before the dialog is cancelled, so the wait also asks for the panel to
    // have closed. Otherwise the last checks could run while the dialog still stands.
    ASSERT_TRUE(UpdateUntil([] { return !Tk({"set", "::chooser"}).empty() && !ColourPanelIsOpen(); }));
    // 16, 19 and 21 are 10, 13 and 15 in hexadecimal. The colour survives the widening to 16 bits
    // and the way back.
    EXPECT_EQ(Tk({"set", "::chooser"}), kWindow + " #101315");
    EXPECT_TRUE(calls().colours.empty());
    EXPECT_EQ(Tk({"winfo", "exists", ".__tk__color"}), "0");
}

// Adds the program's own hooks and a scripted alert backend to the shown main window, so the
// launchers run real dialogs while alerts go to the script. The settings get known starting
// values, which lets a test see whether a dialog changed them.
class LaunchedDialogTest : public MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        InstallAlertBackend(&alerts_);
        InstallShellHooks();
        LogicalProcessorCount = 4;
        ProcessorFrequencyMHz = 2500;
        SequentialRipping = false;
        RipperMaxNotesChoice = 0;
        RipperDownmixToMono = false;
        RipTimeRangeStart = 10.0f;
        RipTimeRangeEnd = 20.0f;
    }
    void TearDown() override {
        document::shellHooks() = {};
        interaction::shellHooks() = {};
        notes::shellHooks() = {};
        // The backend is a member of the fixture, so the program must let go of its address before
        // the fixture is destroyed.
        InstallAlertBackend(nullptr);
        LogicalProcessorCount = 1;
        MainWindowTest::TearDown();
    }
    ScriptedAlertBackend alerts_;
};

TEST_F(LaunchedDialogTest, RipOptionsAnswerFalseAfterCancelAndHandTheChoiceOnAfterOk) {
    {
        // The inner block ends these steps before the second set is made for the same window path,
        // so that set cannot meet the Cancel steps.
        WhileModal steps(".ripOptions", [] { Tk({".ripOptions.buttons.cancel", "invoke"}); });
        EXPECT_FALSE(RunRipOptionsModal());
    }
    // Cancelling must leave the stored range as it was, not only answer false.
    EXPECT_EQ(RipTimeRangeStart, 10.0f);
    WhileModal steps(".ripOptions", [] {
        EXPECT_EQ(Tk({"wm", "transient", ".ripOptions"}), kWindow);
        // Invoking the box toggles it. The setting began as false, so one call turns it on.
        Tk({".ripOptions.mono", "invoke"});
        const std::vector<std::string> fields{".ripOptions.range.fromM", ".ripOptions.range.fromS",
                                              ".ripOptions.range.toM", ".ripOptions.range.toS"};
        const std::vector<std::string> texts{"0", "30", "1", "15"};
        for (size_t i = 0; i < fields.size(); ++i) {
            // The fields may already show the stored range of 10 to 20 seconds, and inserted text
            // would be joined to it.
            Tk({fields[i], "delete", "0", "end"});
            Tk({fields[i], "insert", "0", texts[i]});
        }
        Tk({".ripOptions.buttons.ok", "invoke"});
    });
    EXPECT_TRUE(ShowRipOptionsOnce());
    EXPECT_TRUE(RipperDownmixToMono);
    EXPECT_EQ(RipTimeRangeStart, 30.0f);
    // 1 minute and 15 seconds make 75, and the start of 0 minutes and 30 seconds makes 30, both in
    // place of the stored 10 and 20.
    EXPECT_EQ(RipTimeRangeEnd, 75.0f);
}

TEST_F(LaunchedDialogTest, CreateRipScriptDialogRunsOnlyWhatTheEditorBuilt) {
    EXPECT_FALSE(RunCreateRipScriptModal());  // nothing built: no window waits
    shellScriptEditorHooks().BuildCreateRipScriptDialog = [](ModalWindow& window) {
        // The buttons run after this builder has returned, so the window is kept in a static
        // pointer. Each build sets it again, and the second round does not reach the window of the
        // first.
        static ModalWindow* built = nullptr;
        built = &window;
        TkCall({"pack", window.AddOkCancelButtons([] { built->End(ModalWindow::kConfirmed); },
                                                  [] { built->End(ModalWindow::kCancelled); })});
        // Answering true tells the launcher that there is something to show, so it goes on to
        // wait.
        return true;
    };
    for (const char* button : {"ok", "cancel"}) {
        WhileModal steps(".createRipScript",
                         [button] { Tk({".createRipScript.buttons." + std::string(button), "invoke"}); });
        EXPECT_EQ(RunCreateRipScriptModal(), std::string(button) == "ok") << button;
    }
}

// The main window with its view attached, on the Tcl timers of the loop.
class MainWindowViewTest : public MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        InstallEventLoopTimers(&timers_);
    }
    // The window and its view go before the timers are uninstalled, so a view still running does
    // not lose its timers. This is the reverse of the order in SetUp.
    void TearDown() override {
        MainWindowTest::TearDown();
        InstallEventLoopTimers(nullptr);
        ViewReadyFlag = false;
    }
    TclEventLoopTimers timers_;
};

TEST_F(MainWindowViewTest, ViewShowsItsBackgroundUnderTheMenuBarUntilTheLaunchEnds) {
    // The flag stands for the end of the launch. While it is false the view shows only its
    // background, which the pixel checks rely on.
    ViewReadyFlag = false;
    std::string error;
    ASSERT_TRUE(controller_->attachView(&error)) << error;
    const Pixel background{16, 19, 21};
    const int left = TkInt({"winfo", "rootx", kView});
    const int top = TkInt({"winfo", "rooty", kView});
    const int width = TkInt({"winfo", "width", kView});
    const int height = TkInt({"winfo", "height", kView});
    // Drawing reaches the screen some time after the view is attached, so the middle pixel is
    // polled before the others are read once.
    ASSERT_TRUE(UpdateUntil([&] { return ScreenPixel(left + width / 2, top + height / 2) == background; }));
    // Points one pixel inside two opposite corners show that the background fills the view out to
    // its edges and not only the middle.
    for (const auto& [x, y] : {std::pair{left + 1, top + 1}, std::pair{left + width - 2, top + height - 2}}) {
        EXPECT_EQ(ScreenPixel(x, y), background) << x << "," << y;
    }
    // The menu bar's strip lies above the view, in the window.
    EXPECT_EQ(TkInt({"winfo", "rooty", kWindow}), top);
    // Tk counts a window's top from below its menu bar, so four pixels above the view lies in the
    // bar. A different colour there shows that the view does not cover it.
    EXPECT_NE(ScreenPixel(left + 200, top - 4), background);
}

}  // namespace
