#pragma once
// The main window: a toplevel of the hidden Tk root holding the menu bar
// and the frame of the OpenGL view. Its controller binds the menu items to
// their actions, validates a menu as it opens, records the window's
// rectangle for the view and the RipScripts' windows as it moves and
// resizes, watches presses and pointer moves in the program's other windows
// (letting every event pass), and quits the program when the window closes.
//
// One controller exists while the program runs. Main thread only.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rects.h"
#include "platform/text16.h"
#include "shell/tk_window_rect.h"

inline constexpr int kMainWindowMinWidth = 960;
inline constexpr int kMainWindowMinHeight = 685;

// The main window's frame {top, left, bottom, right} in screen coordinates,
// origin at the top left of the first screen, y growing downwards; the
// convention of TkWindowRect. Written by SBWindowController::setWindowRect.
extern LongRect MainWindowRect;

// A window frame in bottom-up screen coordinates (origin at the bottom left
// of the first screen, y growing upwards).
struct BottomUpFrame {
    double x = 0.0;
    double y = 0.0;
    double width = 0.0;
    double height = 0.0;
};

// The first screen's origin y and height, bottom-up.
struct ScreenExtent {
    double y = 0.0;
    double height = 0.0;
};

// MainWindowRect's arithmetic: the frame turned top-down against the first
// screen's top (0 without a screen), each value truncated toward zero.
LongRect WindowRectOfFrame(const BottomUpFrame& frame, std::optional<ScreenExtent> firstScreen);

// The bottom-up frame of a Tk window's outer rectangle on a screen of the
// height; WindowRectOfFrame gives the rectangle back on that screen.
BottomUpFrame FrameOfTkWindowRect(const TkWindowRect& rect, int32_t screenHeight);

class SBWindowController {
public:
    // Makes the main window (withdrawn, 960 x 685) with its view frame and
    // menu bar, and runs windowDidLoad. The window becomes the parent of the
    // shell's dialogs.
    SBWindowController();
    // Removes the monitors and the Tcl commands, takes the view off its
    // frame and destroys the window.
    ~SBWindowController();
    SBWindowController(const SBWindowController&) = delete;
    SBWindowController& operator=(const SBWindowController&) = delete;

    const std::string& window() const { return window_; }
    const std::string& viewFrame() const { return viewFrame_; }
    const std::string& menuBar() const { return menuBar_; }

    // Puts the main view on the view frame; false with the reason in *error.
    bool attachView(std::string* error = nullptr);
    // Shows the window.
    void showWindow();
    // What closing the main window does after windowWillClose: quits the
    // program. Until set, Tk's main loop is told to return.
    void setQuitAction(std::function<void()> quit) { quit_ = std::move(quit); }

    void windowDidLoad();
    // Binds the items of the menu and of its submenus to this controller:
    // their actions and the menus' validation as they open.
    void setTargetsOfItemsInMenu(const std::string& menu);
    // The command identifier of a menu item's action; 0 for none.
    int32_t getSBMenuAction(const std::string& menu, int index) const;
    void setWindowRect(const BottomUpFrame& frame);

    void windowDidBecomeKey();
    void windowDidResignKey() {}
    void windowWillMiniaturize();
    void windowDidDeminiaturize();
    void windowDidResize();
    void windowDidMove();
    void windowWillClose();

    // Closes the window as its close box does: windowWillClose, then quit.
    void performClose();

private:
    void CreateCommands();
    void AddMonitors();
    void RemoveMonitors();
    void WindowEvent(const std::string& kind, const std::string& widget);
    void WindowConfigured();
    void RecordWindowRects();
    void StoreViewContentRect();
    void MonitorPress(const std::string& toplevel, const std::string& toplevelClass);
    void MonitorMotion(const std::string& toplevel, int rootX, int rootY);

    std::string window_ = ".main";
    std::string viewFrame_ = ".main.view";
    std::string menuBar_ = ".main.menubar";
    std::vector<std::string> commands_;
    std::vector<std::pair<std::string, std::string>> monitors_;  // event, script
    std::function<void()> quit_;
    TkWindowRect lastGeometry_{};  // the last size and position seen
    bool miniaturized_ = false;
    bool closed_ = false;
    bool viewAttached_ = false;
};

// The controller of the main window, null while none exists.
SBWindowController* MainWindowController();

// Makes the program's icon (resources/desktop/icons, as the launcher shows
// it) the icon of every window from now on; without the files, Tk's own.
void SetProgramIcon();

// Shows the main window (also when iconified), raises it and gives it the
// keyboard focus: what a second start of the program asks for.
void BringMainWindowToFront();

// Sets the main window's title (zero-terminated); from another thread than
// the main one, at the main thread's next turn.
void SetMainWindowTitle(const Text16* title);

// The main window's frame is kept in the preference "SBWindow" as Tk's
// geometry text "WxH+X+Y": written when the window closes, applied at the
// launch.
void SaveMainWindowFrame(const std::string& window);
void ApplySavedMainWindowFrame(const std::string& window);
// A saved geometry moved (and shrunk when needed) so that the window lies
// on a screen of that size; none for a text that is not a geometry.
std::optional<std::string> FrameOnScreen(std::string_view geometry, int screenWidth, int screenHeight);
