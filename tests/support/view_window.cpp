/*
 * Runs the main view in a Tk toplevel and turns the Tcl event loop by hand, so that a test can
 * wait for a state instead of sleeping. Open builds the interpreter and frame and attaches the
 * view, MakeReady makes the GL resources and waits for a first frame, and Capture and Resize then
 * work on what is shown. The waits go through RunUntil. ReducedPacingFlag is the signal shared
 * with the view: cleared here, it is set again once a frame has been composed.
 */
#include "view_window.h"

#include <tcl.h>
#include <X11/Xutil.h>
#include <tk.h>

#include "platform/timers.h"
#include "platform/view_state.h"
#include "view/frame_pacing.h"
#include "view/gl_setup.h"
#include "view/main_view.h"
#include "view/view_resources.h"

ViewWindow::~ViewWindow() { Close(); }

bool ViewWindow::Open(const std::vector<void (*)()>& installers, std::string* error)
{
    Tcl_FindExecutable(nullptr);
    interp_ = Tcl_CreateInterp();
    if (Tcl_Init(interp_) != TCL_OK || Tk_Init(interp_) != TCL_OK) {
        *error = Tcl_GetStringResult(interp_);
        return false;
    }
    InstallEventLoopTimers(&timers_);
    const std::string size = std::to_string(kWidth) + "x" + std::to_string(kHeight);
    const std::string place = "+" + std::to_string(kLeft) + "+" + std::to_string(kTop);
    const std::string frame = kFramePath;
    // The main window stays hidden because only .t is to be seen. The empty background keeps Tk
    // from filling the frame, which would paint over what the view draws.
    if (!Eval("wm withdraw .", error) || !Eval("toplevel .t; wm geometry .t " + size + place, error) ||
        !Eval("frame " + frame + " -background {} -bd 0 -highlightthickness 0 -width " + std::to_string(kWidth) +
                  " -height " + std::to_string(kHeight),
              error) ||
        !Eval("pack " + frame + " -fill both -expand 1", error)) {
        return false;
    }
    for (void (*install)() : installers) install();
    // Attached before the window is shown, as the program attaches it: the
    // window then takes its size, which asks the view to lay itself out
    // again once its strips and buttons have places.
    if (!AttachMainView(interp_, kFramePath, error)) return false;
    std::string id;
    if (!Eval("winfo id " + frame, &id)) {
        *error = id;
        return false;
    }
    // Tk answers with a hexadecimal string such as 0x1a00007; base 0 lets the prefix choose the
    // radix.
    frameWindow_ = std::stoul(id, nullptr, 0);
    const bool shown = RunUntil([this] {
        std::string viewable;
        return Eval("winfo viewable " + std::string(kFramePath), &viewable) && viewable == "1";
    });
    if (!shown) *error = "the frame was never shown";
    return shown;
}

bool ViewWindow::MakeReady(std::string* error)
{
    // The first draw makes the view's GL context current; it stays current
    // on this, the one GL thread, as in the program.
    SBOpenGLView::RedrawManually(true);
    if (!InitOpenGL()) {
        *error = "the view's GL resources could not be made";
        return false;
    }
    // Set before the wait below, so that Close releases the graphics even when no frame arrives in
    // time.
    ready_ = true;
    ViewReadyFlag = true;
    // Set again at the end of every composed frame.
    ReducedPacingFlag = false;
    if (!RunUntil([] { return ReducedPacingFlag; })) {
        *error = "no frame was drawn";
        return false;
    }
    return true;
}

void ViewWindow::Close()
{
    // A null interpreter means never opened or already closed, which lets the destructor follow an
    // explicit Close.
    if (interp_ == nullptr) return;
    // The graphics go first, while the view is still attached and its window exists.
    if (ready_) {
        ViewReadyFlag = false;
        ReleaseViewGraphics();
        ready_ = false;
    }
    DetachMainView();
    Eval("destroy .");
    InstallEventLoopTimers(nullptr);
    Tcl_DeleteInterp(interp_);
    interp_ = nullptr;
    frameWindow_ = 0;
}

FramePixels ViewWindow::Capture()
{
    FramePixels shot;
    std::string width;
    std::string height;
    if (!Eval("winfo width " + std::string(kFramePath), &width) ||
        !Eval("winfo height " + std::string(kFramePath), &height)) {
        return shot;
    }
    Display* display = Tk_Display(Tk_MainWindow(interp_));
    const int w = std::stoi(width);
    const int h = std::stoi(height);
    // The server reads the window only while it is viewable and wholly on the screen: at 20 + 1200
    // by 20 + 800, that takes at least 1220 x 820.
    XImage* image = XGetImage(display, frameWindow_, 0, 0, static_cast<unsigned>(w), static_cast<unsigned>(h),
                              AllPlanes, ZPixmap);
    if (image == nullptr) return shot;
    shot.width = w;
    shot.height = h;
    shot.pixels.reserve(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y) {
        // The mask drops bits above the 24 of colour, so no stored pixel can equal the 0xff000000
        // that At answers outside the frame.
        for (int x = 0; x < w; ++x) shot.pixels.push_back(static_cast<uint32_t>(XGetPixel(image, x, y) & 0xffffff));
    }
    XDestroyImage(image);
    return shot;
}

bool ViewWindow::Resize(int width, int height)
{
    if (!Eval("wm geometry .t " + std::to_string(width) + "x" + std::to_string(height))) return false;
    // Waits for the view's own bounds, not Tk's geometry, since the view takes the size only when
    // the event reaches it.
    const bool sized = RunUntil([&] {
        return ViewBoundsRect.right - ViewBoundsRect.left == width && ViewBoundsRect.bottom - ViewBoundsRect.top == height;
    });
    // A frame composed at the new size, after the view laid itself out again.
    ReducedPacingFlag = false;
    return sized && RunUntil([] { return ReducedPacingFlag; });
}

bool ViewWindow::RunUntil(const std::function<bool()>& done, int guardMs)
{
    bool expired = false;
    // The timer also wakes Tcl_DoOneEvent, which otherwise sleeps until an event comes.
    Tcl_TimerToken guard = Tcl_CreateTimerHandler(
        guardMs, [](ClientData flag) { *static_cast<bool*>(flag) = true; }, &expired);
    while (!done() && !expired) Tcl_DoOneEvent(TCL_ALL_EVENTS);
    // The handler points at a local variable, so it must be gone before returning.
    Tcl_DeleteTimerHandler(guard);
    return done();
}

bool ViewWindow::Eval(const std::string& script, std::string* result)
{
    const bool ok = Tcl_Eval(interp_, script.c_str()) == TCL_OK;
    if (result != nullptr) *result = Tcl_GetStringResult(interp_);
    return ok;
}
