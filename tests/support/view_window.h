// The main view in a real Tk window for the display tests: a Tk application
// made in C (no Python) whose toplevel of 1200 x 800 sits at a fixed place
// on the screen and holds the view's frame, with the view attached to it
// and its timers on the Tk loop. The caller chooses the hook installers,
// which run before the view is attached. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "os/tcl_event_loop_timers.h"

struct Tcl_Interp;

// The frame's pixels as the screen shows them, 0xRRGGBB, rows from the top.
struct FramePixels {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;

    // Outside the frame a value no pixel has (the panes' black is drawn).
    uint32_t At(int x, int y) const
    {
        if (x < 0 || y < 0 || x >= width || y >= height) return 0xff000000;
        return pixels[static_cast<size_t>(y) * width + x];
    }
};

class ViewWindow {
public:
    static constexpr int kWidth = 1200;
    static constexpr int kHeight = 800;
    // The toplevel's place on the root window.
    static constexpr int kLeft = 20;
    static constexpr int kTop = 20;
    static constexpr const char* kFramePath = ".t.view";

    ViewWindow() = default;
    ~ViewWindow();
    ViewWindow(const ViewWindow&) = delete;
    ViewWindow& operator=(const ViewWindow&) = delete;

    // Makes the interpreter, the toplevel and the frame, runs the
    // installers and attaches the main view; false, with the reason in
    // *error, when any step fails.
    bool Open(const std::vector<void (*)()>& installers, std::string* error);
    // Makes the view's GL resources in its own context and marks the view
    // ready, then runs the loop until a whole frame has reached the window;
    // false, with the reason, when either fails.
    bool MakeReady(std::string* error);
    // Detaches the view, releases its graphics and ends the interpreter;
    // the destructor does it too.
    void Close();

    // Runs the Tk loop until done() answers true, or until the guard of
    // guardMs has passed; whether done() holds. The guard is a bound that
    // keeps a missing event from hanging the test, not a measurement.
    bool RunUntil(const std::function<bool()>& done, int guardMs = 10000);

    // Evaluates a Tcl script; whether it succeeded (*result holds its
    // result or error).
    bool Eval(const std::string& script, std::string* result = nullptr);

    // The frame's pixels at its present size; empty when they cannot be
    // read.
    FramePixels Capture();
    // Resizes the toplevel (the frame fills it) and runs the loop until the
    // frame has the size and a frame of that size was composed.
    bool Resize(int width, int height);

    Tcl_Interp* Interp() const { return interp_; }
    // The frame's X window, which xdotool addresses.
    unsigned long FrameWindowId() const { return frameWindow_; }
    // The X pixel of the frame at which the view sees the pointer at view
    // point (x, y): the view counts from one pixel left of and above it.
    static int FramePixelX(int viewX) { return viewX + 1; }
    static int FramePixelY(int viewY) { return viewY + 1; }

private:
    Tcl_Interp* interp_ = nullptr;
    unsigned long frameWindow_ = 0;
    bool ready_ = false;
    TclEventLoopTimers timers_;
};
