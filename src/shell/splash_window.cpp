/*
 * Creates a bare Tk toplevel at a fixed path, keeps it hidden until windowDidLoad centres and
 * raises it, and destroys it with the object. Since the path is fixed, a second object would
 * replace the first one's window.
 */
#include "shell/splash_window.h"

#include <string>

#include "shell/modal_window.h"

namespace {

int ScreenSize(const std::string& window, const char* dimension) {
    return std::stoi(TkCall({"winfo", dimension, window}).value_or("0"));
}

}  // namespace

SBSplashScreenWindowController::SBSplashScreenWindowController(int width, int height)
    : width_(width), height_(height) {
    // Tk's destroy ignores a path that does not exist, while creating a toplevel on a taken path
    // fails.
    TkCall({"destroy", path_});
    TkCall({"toplevel", path_, "-width", std::to_string(width_), "-height", std::to_string(height_)});
    TkCall({"wm", "withdraw", path_});
    TkCall({"wm", "overrideredirect", path_, "1"});
}

SBSplashScreenWindowController::~SBSplashScreenWindowController() { TkCall({"destroy", path_}); }

void SBSplashScreenWindowController::windowDidLoad() {
    // A screen 1920 wide and the default width of 480 give 720. A window larger than the screen
    // gives a negative offset, written like "+-10", which Tk accepts.
    const int left = (ScreenSize(path_, "screenwidth") - width_) / 2;
    const int top = (ScreenSize(path_, "screenheight") - height_) / 2;
    TkCall({"wm", "geometry", path_,
            std::to_string(width_) + "x" + std::to_string(height_) + "+" + std::to_string(left) + "+" +
                std::to_string(top)});
    TkCall({"wm", "deiconify", path_});
    // Tk's counterpart of a window level above normal windows.
    TkCall({"wm", "attributes", path_, "-topmost", "1"});
    TkCall({"raise", path_});
}
