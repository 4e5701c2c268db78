/*
 * Turns Tk's events into calls on one window controller and turns the controller's decisions back
 * into Tcl commands. The constructor builds the window, registers Tcl commands whose bodies
 * capture the controller, then binds menus, window events and program-wide monitors to those
 * command names. An event therefore runs from a Tk binding through a command to a private handler,
 * and from there to the hooks of the view and script layers. Geometry passes from Tk's text
 * through a bottom-up frame into MainWindowRect. Closing runs once, whichever way it is asked for,
 * and saves the frame while the window still exists.
 */
#include "shell/main_window.h"

#include <tcl.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>

#include "interaction/scripting_hooks.h"
#include "os/gl_window_surface.h"
#include "os/main_thread_posts.h"
#include "platform/prefs_store.h"
#include "platform/resource_folder.h"
#include "platform/scripting_hooks.h"
#include "platform/text16.h"
#include "shell/menu_bar.h"
#include "shell/modal_window.h"
#include "shell/scripteditor_hooks.h"
#include "shell/tk_commands.h"
#include "shell/tk_host.h"
#include "view/frame_composition.h"
#include "view/frame_pacing.h"
#include "view/main_view.h"
#include "view/view_window.h"

// All zero until the first resize or move is recorded.
LongRect MainWindowRect{};

namespace {

// Not an owner: the constructor sets it and the destructor clears it, so the free functions below
// check it for null.
SBWindowController* currentController = nullptr;

// The names are written into Tk bindings and menu entries as text and registered in
// CreateCommands. Both sides must use the same constant, since Tcl looks a command up only when
// the script runs.
constexpr const char* kMenuActionCommand = "sonabelle_menu_action";
constexpr const char* kValidateMenuCommand = "sonabelle_validate_menu";
constexpr const char* kWindowEventCommand = "sonabelle_main_window_event";
constexpr const char* kCloseCommand = "sonabelle_main_window_close";
constexpr const char* kPressMonitorCommand = "sonabelle_press_monitor";
constexpr const char* kMotionMonitorCommand = "sonabelle_motion_monitor";

// Clamps before converting, because casting a double outside the int32_t range is undefined. The
// comparisons are negated so that a NaN fails the first one and gives the minimum instead of
// reaching the cast.
int32_t Truncated(double value) {
    if (!(value > std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
    if (!(value < std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(std::trunc(value));
}

// A failed Tk call, a text that is no number and one too large for an int all give 0, so a caller
// cannot tell a failure from a real zero.
int TkInteger(std::initializer_list<std::string_view> words) {
    const std::string text = TkCall(words).value_or("0");
    try {
        return std::stoi(text);
    } catch (const std::exception&) {
        return 0;
    }
}

// The Tcl word of a command's argument.
std::string Argument(int objc, Tcl_Obj* const objv[], int index) {
    return index < objc ? Tcl_GetString(objv[index]) : std::string();
}

}  // namespace

// Flips y against the top of the first screen. On a screen 1080 high, a frame with y 345 and
// height 685 gets bottom 1080 - 345 = 735 and top 735 - 685 = 50.
LongRect WindowRectOfFrame(const BottomUpFrame& frame, std::optional<ScreenExtent> firstScreen) {
    const int32_t screenTop =
        firstScreen ? std::max(0, Truncated(firstScreen->y) + Truncated(firstScreen->height)) : 0;
    LongRect rect;
    rect.left = Truncated(frame.x);
    rect.bottom = Truncated(screenTop - frame.y);
    rect.right = Truncated(frame.x + frame.width);
    // Top is counted from the bottom that is already truncated. With screen top 1080, y 10.5 and
    // height 100.2, bottom is 1069 and top is 968.8 cut to 968.
    rect.top = Truncated(rect.bottom - frame.height);
    return rect;
}

// The inverse of the flip above: a rectangle with top 50 and bottom 735 on a screen 1080 high
// becomes y 345 and height 685.
BottomUpFrame FrameOfTkWindowRect(const TkWindowRect& rect, int32_t screenHeight) {
    return BottomUpFrame{static_cast<double>(rect.left), static_cast<double>(screenHeight) - rect.bottom,
                         static_cast<double>(rect.right) - rect.left, static_cast<double>(rect.bottom) - rect.top};
}

SBWindowController* MainWindowController() { return currentController; }

void SetProgramIcon() {
    const std::string folder = ResourcesFolderPath() + "/desktop/icons/sonabelle-";
    std::vector<std::string> command{"wm", "iconphoto", ".", "-default"};
    for (const std::string size : {"256", "48"}) {
        const std::string image = "::sonabelle_icon_" + size;
        if (TkCall({"image", "create", "photo", image, "-file", folder + size + ".png"})) command.push_back(image);
    }
    // The first four words are fixed, so a size above 4 means that at least one image loaded. With
    // none, the call is left out and the icon stays as it was.
    if (command.size() > 4) TkCall(command);
}

void BringMainWindowToFront() {
    if (currentController == nullptr) return;
    const std::string& window = currentController->window();
    // The window is mapped first, since an iconified window cannot usefully be raised or focused.
    // The -force option takes the focus even when another application holds it.
    TkCall({"wm", "deiconify", window});
    TkCall({"raise", window});
    TkCall({"focus", "-force", window});
}

void SetMainWindowTitle(const Text16* title) {
    // A save or an edit on another thread changes what the title shows; Tk
    // is the main thread's.
    if (!OnMainThread()) {
        // The text is copied into the closure because the caller's buffer may be gone when the
        // post runs. The controller is looked up then too, so a title arriving without a window is
        // dropped.
        PostToMainThread([text = std::u16string(title)] { SetMainWindowTitle(text.c_str()); });
        return;
    }
    if (currentController != nullptr) TkCall({"wm", "title", currentController->window(), Text16ToUtf8(title)});
}

SBWindowController::SBWindowController() {
    currentController = this;
    // Frees the path name, because Tk refuses to create a widget whose path is already in use.
    TkCall({"destroy", window_});
    // The class names the window as the launcher's StartupWMClass does, so
    // that the desktop files it under the launcher.
    TkCall({"toplevel", window_, "-class", "Sonabelle", "-width", std::to_string(kMainWindowMinWidth), "-height",
            std::to_string(kMainWindowMinHeight)});
    // Withdrawn before the event loop can map it, so the window does not appear until showWindow.
    TkCall({"wm", "withdraw", window_});
    SetProgramIcon();
    TkCall({"wm", "title", window_, "Sonabelle"});
    TkCall({"wm", "geometry", window_,
            std::to_string(kMainWindowMinWidth) + "x" + std::to_string(kMainWindowMinHeight)});
    // The view draws with EGL into the frame: it needs a visual EGL can use,
    // and neither a background of its own nor a border around it.
    std::vector<std::string> frame{"frame", viewFrame_, "-background", "", "-bd", "0", "-highlightthickness", "0"};
    if (Tcl_Interp* interp = TkRootInterpreter()) {
        // A frame's visual can be set only at its creation, so it is chosen here and not in
        // attachView. A visual other than the parent's also needs a colormap of its own, hence
        // "-colormap new". When none is found, the frame keeps the default visual.
        if (const unsigned long visual = GlWindowSurface::GlCapableVisual(interp, GlBufferRequest{})) {
            frame.insert(frame.end(), {"-visual", std::to_string(visual), "-colormap", "new"});
        }
    }
    TkCall(frame);
    TkCall({"pack", viewFrame_, "-fill", "both", "-expand", "1"});
    CreateCommands();
    SetDialogParentWindow(window_);
    windowDidLoad();
}

// The order matters: the view leaves its frame before the frame is destroyed, and the commands go
// after the window, whose destruction can still fire bindings that name them. Their bodies hold
// this object's pointer, so they must not outlive it.
SBWindowController::~SBWindowController() {
    RemoveMonitors();
    if (viewAttached_) DetachMainView();
    TkCall({"destroy", window_});
    if (Tcl_Interp* interp = TkRootInterpreter()) {
        for (const std::string& command : commands_) DeleteTkCommand(interp, command.c_str());
    }
    // Dialogs go back to the root as parent, since the window they were parented to no longer
    // exists.
    SetDialogParentWindow(".");
    if (currentController == this) currentController = nullptr;
}

bool SBWindowController::attachView(std::string* error) {
    Tcl_Interp* interp = TkRootInterpreter();
    if (interp == nullptr) {
        if (error != nullptr) *error = "no Tk root";
        return false;
    }
    // The result is kept so that the destructor detaches only a view that was attached.
    viewAttached_ = AttachMainView(interp, viewFrame_.c_str(), error);
    return viewAttached_;
}

void SBWindowController::showWindow() { TkCall({"wm", "deiconify", window_}); }

void SBWindowController::CreateCommands() {
    Tcl_Interp* interp = TkRootInterpreter();
    if (interp == nullptr) return;
    // Wraps a body as a Tcl command that reports TCL_OK whatever the body decided, and notes its
    // name for the destructor to delete.
    const auto add = [&](const char* name, std::function<void(int, Tcl_Obj* const[])> body) {
        CreateTkCommand(interp, name, [body = std::move(body)](Tcl_Interp*, int objc, Tcl_Obj* const objv[]) {
            body(objc, objv);
            return TCL_OK;
        });
        commands_.push_back(name);
    };
    add(kMenuActionCommand, [this](int objc, Tcl_Obj* const objv[]) {
        const std::string selector = Argument(objc, objv, 1);
        // Quit is taken out of the menu actions so that it follows the same path as the close box,
        // including saving the frame.
        if (selector == kQuitSelector) {
            performClose();
        } else {
            RunMenuAction(selector);
        }
    });
    add(kValidateMenuCommand, [](int objc, Tcl_Obj* const objv[]) { ValidateMenu(Argument(objc, objv, 1)); });
    add(kWindowEventCommand,
        [this](int objc, Tcl_Obj* const objv[]) { WindowEvent(Argument(objc, objv, 1), Argument(objc, objv, 2)); });
    add(kCloseCommand, [this](int, Tcl_Obj* const[]) { performClose(); });
    add(kPressMonitorCommand, [this](int objc, Tcl_Obj* const objv[]) {
        MonitorPress(Argument(objc, objv, 1), Argument(objc, objv, 2));
    });
    add(kMotionMonitorCommand, [this](int objc, Tcl_Obj* const objv[]) {
        int x = 0, y = 0;
        // Word 0 is the command's own name, so three arguments make objc 4. Coordinates that are
        // not integers drop the event; the null interpreter keeps Tcl from leaving an error
        // message.
        if (objc < 4 || Tcl_GetIntFromObj(nullptr, objv[2], &x) != TCL_OK ||
            Tcl_GetIntFromObj(nullptr, objv[3], &y) != TCL_OK) {
            return;
        }
        MonitorMotion(Argument(objc, objv, 1), x, y);
    });
}

void SBWindowController::windowDidLoad() {
    TkCall({"wm", "minsize", window_, std::to_string(kMainWindowMinWidth), std::to_string(kMainWindowMinHeight)});
    BuildMenuBar(menuBar_);
    setTargetsOfItemsInMenu(menuBar_);
    TkCall({window_, "configure", "-menu", menuBar_});
    // The window's own tag also sees its children's events: the handler
    // tells them apart by the widget.
    for (const char* event : {"Configure", "FocusIn", "Map", "Unmap"}) {
        TkCall({"bind", window_, std::string("<") + event + ">",
                std::string(kWindowEventCommand) + " " + event + " %W"});
    }
    TkCall({"wm", "protocol", window_, "WM_DELETE_WINDOW", kCloseCommand});
    AddMonitors();
}

// Walks the menu tree depth first. Each menu gets a postcommand naming itself, so validation runs
// for just the menu being opened. Commands and checkbuttons pass their selector to the menu action
// command; other entries, such as separators, are left alone.
void SBWindowController::setTargetsOfItemsInMenu(const std::string& menu) {
    TkCall({menu, "configure", "-postcommand", std::string(kValidateMenuCommand) + " " + menu});
    for (int index = 0, count = MenuItemCount(menu); index < count; ++index) {
        const std::string item = std::to_string(index);
        const std::string type = TkCall({menu, "type", item}).value_or("");
        if (type == "cascade") {
            setTargetsOfItemsInMenu(TkCall({menu, "entrycget", item, "-menu"}).value_or(""));
        } else if (type == "command" || type == "checkbutton") {
            TkCall({menu, "entryconfigure", item, "-command",
                    std::string(kMenuActionCommand) + " " + MenuItemSelector(menu, index)});
        }
    }
}

int32_t SBWindowController::getSBMenuAction(const std::string& menu, int index) const {
    return MenuCommandOfSelector(MenuItemSelector(menu, index));
}

// A screen height of 0 means that Tk gave none, and the flip then uses 0 as the top.
// RecordWindowRects builds its frame from the same query, so the two flips still cancel: bottom
// 735 becomes y -735 and then 735 again.
void SBWindowController::setWindowRect(const BottomUpFrame& frame) {
    const int screenHeight = TkInteger({"winfo", "screenheight", window_});
    std::optional<ScreenExtent> screen;
    if (screenHeight > 0) screen = ScreenExtent{0.0, static_cast<double>(screenHeight)};
    MainWindowRect = WindowRectOfFrame(frame, screen);
}

// The bracket's construction and destruction are the whole effect.
void SBWindowController::windowDidBecomeKey() { UiCommandBracket bracket; }

void SBWindowController::windowWillMiniaturize() { platform::scriptingHooks().SetScriptWindowsShown(false, true); }

void SBWindowController::windowDidDeminiaturize() { platform::scriptingHooks().SetScriptWindowsShown(true, true); }

void SBWindowController::windowDidResize() {
    UiCommandBracket bracket;
    // The rectangles are stored before the view is asked to recreate itself and the script windows
    // are placed, so that whatever runs afterwards finds the new values.
    RecordWindowRects();
    ViewRecreateRequest = true;
    MarkUserActivity(false);
    interaction::scriptingHooks().PlaceAllScriptWindows();
}

void SBWindowController::windowDidMove() {
    UiCommandBracket bracket;
    RecordWindowRects();
    interaction::scriptingHooks().PlaceAllScriptWindows();
}

void SBWindowController::windowWillClose() {
    // Reads the geometry from Tk, so it has to run while the window exists. The destructor removes
    // the monitors again, which does nothing once the list is empty.
    SaveMainWindowFrame(window_);
    RemoveMonitors();
    platform::scriptingHooks().SetScriptWindowsShown(false, true);
    shellScriptEditorHooks().CloseRipScriptEditor();
}

void SBWindowController::performClose() {
    if (closed_) return;
    // Set before anything else runs, so a second request, even one made during the closing,
    // returns at once. It is not reset: a controller closes once.
    closed_ = true;
    windowWillClose();
    if (quit_) {
        quit_();
        return;
    }
    QuitTkMainLoop();
}

void SBWindowController::WindowEvent(const std::string& kind, const std::string& widget) {
    // The view frame is a child whose own Configure matters, because its rectangle can change
    // separately from the window's. Events of other children stop at the next test.
    if (widget == viewFrame_ && kind == "Configure") {
        StoreViewContentRect();
        return;
    }
    if (widget != window_) return;
    if (kind == "Configure") {
        WindowConfigured();
    } else if (kind == "FocusIn") {
        windowDidBecomeKey();
    } else if (kind == "Unmap") {
        // Withdrawing also unmaps a window; only the iconic state counts as miniaturizing. The
        // flag then pairs the next Map with it, so the first Map at launch is not taken for a
        // restore.
        if (TkCall({"wm", "state", window_}).value_or("") != "iconic") return;
        miniaturized_ = true;
        windowWillMiniaturize();
    } else if (kind == "Map" && miniaturized_) {
        miniaturized_ = false;
        windowDidDeminiaturize();
    }
}

// A new size is a resize (which also moves what it moved); a new position
// alone is a move.
void SBWindowController::WindowConfigured() {
    const TkWindowRect now = TkWindowRectFromGeometry(TkCall({"wm", "geometry", window_}).value_or(""));
    const TkWindowRect before = lastGeometry_;
    // Stored before the handlers run, so a Configure that arrives meanwhile is compared with the
    // newest geometry. The field starts as an empty rectangle, which makes the first real size
    // count as a resize.
    lastGeometry_ = now;
    const bool resized = now.right - now.left != before.right - before.left ||
                         now.bottom - now.top != before.bottom - before.top;
    if (resized) {
        windowDidResize();
    } else if (now.left != before.left || now.top != before.top) {
        windowDidMove();
    }
}

void SBWindowController::RecordWindowRects() {
    const TkWindowRect rect = TkWindowRectFromGeometry(TkCall({"wm", "geometry", window_}).value_or(""));
    setWindowRect(FrameOfTkWindowRect(rect, TkInteger({"winfo", "screenheight", window_})));
    StoreViewContentRect();
}

// The view frame's rectangle on the screen.
void SBWindowController::StoreViewContentRect() {
    LongRect rect;
    rect.left = TkInteger({"winfo", "rootx", viewFrame_});
    rect.top = TkInteger({"winfo", "rooty", viewFrame_});
    rect.right = rect.left + TkInteger({"winfo", "width", viewFrame_});
    rect.bottom = rect.top + TkInteger({"winfo", "height", viewFrame_});
    SetStoredWindowContentRect(rect);
}

// The monitors are additions to the bindings every widget has, after the
// widget's own and its class's: they see the event and let it go on.
void SBWindowController::AddMonitors() {
    // The brackets are evaluated at each event, after Tk has put in %W. The exact script text is
    // kept because RemoveMonitors finds its part of the binding by searching for it.
    monitors_ = {
        {"<ButtonPress>", std::string(kPressMonitorCommand) + " [winfo toplevel %W] [winfo class [winfo toplevel %W]]"},
        {"<Motion>", std::string(kMotionMonitorCommand) + " [winfo toplevel %W] %X %Y"},
    };
    // The leading "+" appends to the binding; without it, other scripts bound to "all" would be
    // replaced.
    for (const auto& [event, script] : monitors_) TkCall({"bind", "all", event, "+" + script});
}

void SBWindowController::RemoveMonitors() {
    for (const auto& [event, script] : monitors_) {
        std::string bound = TkCall({"bind", "all", event}).value_or("");
        if (const size_t at = bound.find(script); at != std::string::npos) {
            // Tk joins appended scripts with a newline, so the one before ours goes too: "a", ours
            // and "b" on three lines become "a" and "b" on two. If nothing is left, binding the
            // empty text removes the binding.
            const bool lineBefore = at > 0 && bound[at - 1] == '\n';
            bound.erase(lineBefore ? at - 1 : at, script.size() + (lineBefore ? 1 : 0));
            TkCall({"bind", "all", event, bound});
        }
    }
    monitors_.clear();
}

// A press in another of the program's windows (not a menu) marks the
// RipScripts' windows as hidden, as showing a dialog over them does.
void SBWindowController::MonitorPress(const std::string& toplevel, const std::string& toplevelClass) {
    if (toplevel == window_ || toplevelClass == "Menu") return;
    platform::scriptingHooks().SetScriptWindowsShown(false, false);
}

void SBWindowController::MonitorMotion(const std::string& toplevel, int rootX, int rootY) {
    const ShellScriptEditorHooks& editor = shellScriptEditorHooks();
    if (!editor.IsEditorWindow(toplevel.c_str())) return;
    // Screen coordinates less the toplevel's origin give a position in the editor window,
    // whichever child the pointer is over: root x 500 with the window at 450 gives 50.
    editor.EditorMouseMoved(toplevel.c_str(), rootX - TkInteger({"winfo", "rootx", toplevel}),
                            rootY - TkInteger({"winfo", "rooty", toplevel}));
}

namespace {

constexpr char16_t kFramePreference[] = u"SBWindow";

}  // namespace

void SaveMainWindowFrame(const std::string& window) {
    const std::optional<std::string> geometry = TkCall({"wm", "geometry", window});
    if (!geometry) return;
    // Geometry text is plain ASCII, so widening it byte by byte is exact.
    const std::u16string text(geometry->begin(), geometry->end());
    PrefsWriteString(kFramePreference, text.c_str());
}

void ApplySavedMainWindowFrame(const std::string& window) {
    const std::string saved = Text16ToUtf8(PrefsReadString(kFramePreference, u""));
    if (saved.empty()) return;
    const int width = std::atoi(TkCall({"winfo", "screenwidth", window}).value_or("0").c_str());
    const int height = std::atoi(TkCall({"winfo", "screenheight", window}).value_or("0").c_str());
    // A failed screen query arrives here as 0, which FrameOnScreen refuses, so the window keeps
    // its present geometry.
    if (const std::optional<std::string> frame = FrameOnScreen(saved, width, height))
        TkCall({"wm", "geometry", window, *frame});
}

std::optional<std::string> FrameOnScreen(std::string_view geometry, int screenWidth, int screenHeight) {
    // Tk writes a negative position as "+-12".
    std::string text(geometry);
    // Drops the plus so that %d can read the sign: "960x685+-12+40" becomes "960x685-12+40", which
    // gives x -12 and y 40.
    for (size_t at = text.find("+-"); at != std::string::npos; at = text.find("+-")) text.erase(at, 1);
    int width = 0;
    int height = 0;
    int x = 0;
    int y = 0;
    char end = 0;
    // Exactly four conversions are wanted: fewer means an incomplete geometry, and a fifth means
    // that text follows it.
    if (std::sscanf(text.c_str(), "%dx%d%d%d%c", &width, &height, &x, &y, &end) != 4) return std::nullopt;
    if (width <= 0 || height <= 0 || screenWidth <= 0 || screenHeight <= 0) return std::nullopt;
    // The size is cut first, so that the upper bounds below are not negative, as std::clamp
    // requires. On a 1280 x 720 screen, "2000x1200+300+100" becomes "1280x720+0+0".
    width = std::min(width, screenWidth);
    height = std::min(height, screenHeight);
    x = std::clamp(x, 0, screenWidth - width);
    y = std::clamp(y, 0, screenHeight - height);
    char frame[64];
    std::snprintf(frame, sizeof frame, "%dx%d+%d+%d", width, height, x, y);
    return frame;
}
