#pragma once
// The splash window: a window with no content of its own, kept above other
// windows and centred on the screen. The application object can hold one;
// nothing in the program makes one yet.
//
// Main thread only.

#include <string>

class SBSplashScreenWindowController {
public:
    // Makes the window (withdrawn) of the given size in pixels.
    explicit SBSplashScreenWindowController(int width = 480, int height = 300);
    // Destroys the window.
    ~SBSplashScreenWindowController();
    SBSplashScreenWindowController(const SBSplashScreenWindowController&) = delete;
    SBSplashScreenWindowController& operator=(const SBSplashScreenWindowController&) = delete;

    // Shows the window in front, above other windows, centred on the screen.
    void windowDidLoad();

    const std::string& Path() const { return path_; }

private:
    std::string path_ = ".splash";
    int width_;
    int height_;
};
