#include "os/gl_window_surface.h"

// GoogleTest before X11, whose macros (None, Bool) clash with its names.
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <tcl.h>
#include <tk.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

namespace {

// A Tk application made directly in C (no Python) with one toplevel that
// holds the GL frame, the way tkinter makes it: no background, no border.
class GlWindowSurfaceTest : public ::testing::Test {
protected:
    void SetUp() override {
        Tcl_FindExecutable(nullptr);
        interp_ = Tcl_CreateInterp();
        ASSERT_EQ(Tcl_Init(interp_), TCL_OK) << Tcl_GetStringResult(interp_);
        ASSERT_EQ(Tk_Init(interp_), TCL_OK) << Tcl_GetStringResult(interp_);
        Eval("wm withdraw .");
        Eval("toplevel .t; wm geometry .t +40+40");
        Eval("frame .t.view -background {} -bd 0 -highlightthickness 0 -width 80 -height 60");
        Eval("pack .t.view -fill both -expand 1");
    }
    void TearDown() override {
        Eval("destroy .");
        Tcl_DeleteInterp(interp_);
    }
    void Eval(const std::string& script) {
        ASSERT_EQ(Tcl_Eval(interp_, script.c_str()), TCL_OK) << script << ": " << Tcl_GetStringResult(interp_);
    }
    bool RunLoopUntil(const std::function<bool()>& done) {
        bool expired = false;
        Tcl_TimerToken guard = Tcl_CreateTimerHandler(
            10000, [](ClientData flag) { *static_cast<bool*>(flag) = true; }, &expired);
        while (!done() && !expired) Tcl_DoOneEvent(TCL_ALL_EVENTS);
        Tcl_DeleteTimerHandler(guard);
        return done();
    }
    Display* XDisplay() { return Tk_Display(Tk_MainWindow(interp_)); }

    Tcl_Interp* interp_ = nullptr;
};

using Rgba = std::array<unsigned char, 4>;

void ClearTo(float red, float green, float blue) {
    glClearColor(red, green, blue, 1);
    glClear(GL_COLOR_BUFFER_BIT);
}

Rgba BackBufferPixel(int x, int y) {
    Rgba pixel{};
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel.data());
    return pixel;
}

TEST_F(GlWindowSurfaceTest, DefaultVisualOfTheVirtualScreenSuitsEgl) {
    const unsigned long visual = GlWindowSurface::GlCapableVisual(interp_);
    ASSERT_NE(visual, 0u);
    Display* display = XDisplay();
    EXPECT_EQ(visual, XVisualIDFromVisual(DefaultVisual(display, DefaultScreen(display))));
}

TEST_F(GlWindowSurfaceTest, ShownFrameIsRedrawnAndTheWindowHoldsTheClearedColour) {
    std::string error;
    auto surface = GlWindowSurface::Create(interp_, ".t.view", &error);
    ASSERT_NE(surface, nullptr) << error;
    int frames = 0;
    Rgba drawn{};
    std::array<GLint, 4> viewport{};
    surface->SetDrawHandler([&](GlWindowSurface&) {
        ClearTo(1, 0, 1);
        glFinish();
        glGetIntegerv(GL_VIEWPORT, viewport.data());
        drawn = BackBufferPixel(5, 5);
        ++frames;
    });
    ASSERT_TRUE(RunLoopUntil([&] { return frames > 0 && Tcl_Eval(interp_, "winfo viewable .t.view") == TCL_OK &&
                                          std::string(Tcl_GetStringResult(interp_)) == "1"; }));
    Eval("update");
    EXPECT_EQ(drawn, (Rgba{255, 0, 255, 255}));
    EXPECT_EQ(viewport, (std::array<GLint, 4>{0, 0, 80, 60}));
    EXPECT_EQ(surface->Width(), 80);
    EXPECT_EQ(surface->Height(), 60);

    // What the X server shows in the window after the swap.
    surface->Redraw();
    XSync(XDisplay(), False);
    XImage* image = XGetImage(XDisplay(), surface->XWindowId(), 0, 0, 80, 60, AllPlanes, ZPixmap);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(XGetPixel(image, 10, 10) & 0xffffff, 0xff00ffu);
    EXPECT_EQ(XGetPixel(image, 79, 59) & 0xffffff, 0xff00ffu);
    XDestroyImage(image);
}

TEST_F(GlWindowSurfaceTest, ResizeSetsTheNewViewport) {
    auto surface = GlWindowSurface::Create(interp_, ".t.view");
    ASSERT_NE(surface, nullptr);
    std::array<GLint, 4> viewport{};
    surface->SetDrawHandler([&](GlWindowSurface&) { glGetIntegerv(GL_VIEWPORT, viewport.data()); });
    Eval("update");
    Eval(".t.view configure -width 120 -height 70");
    ASSERT_TRUE(RunLoopUntil([&] { return surface->Width() == 120 && surface->Height() == 70; }));
    EXPECT_EQ(viewport, (std::array<GLint, 4>{0, 0, 120, 70}));
}

TEST_F(GlWindowSurfaceTest, PointerWheelAndKeyEventsReachTheInputHandler) {
    auto surface = GlWindowSurface::Create(interp_, ".t.view");
    ASSERT_NE(surface, nullptr);
    std::vector<GlSurfaceEvent> events;
    surface->SetInputHandler([&](const GlSurfaceEvent& event) { events.push_back(event); });
    Eval("update; focus -force .t.view; update");
    Eval("event generate .t.view <ButtonPress-1> -x 10 -y 12 -time 1000");
    Eval("event generate .t.view <ButtonRelease-1> -x 10 -y 12 -time 1050");
    Eval("event generate .t.view <ButtonPress-1> -x 11 -y 12 -time 1200");
    Eval("event generate .t.view <ButtonPress-1> -x 40 -y 30 -time 5000");
    Eval("event generate .t.view <Motion> -x 20 -y 25 -state 1");
    Eval("event generate .t.view <ButtonPress-4> -x 5 -y 5");
    Eval("event generate .t.view <KeyPress> -keysym a");

    using Kind = GlSurfaceEvent::Kind;
    std::vector<GlSurfaceEvent> presses;
    for (const auto& event : events) {
        if (event.kind == Kind::Press) presses.push_back(event);
    }
    ASSERT_EQ(presses.size(), 3u);
    EXPECT_EQ(presses[0].clickCount, 1);
    EXPECT_EQ(presses[1].clickCount, 2);  // quick, close second press
    EXPECT_EQ(presses[2].clickCount, 1);  // far away and late
    EXPECT_EQ(presses[0].button, 1);
    EXPECT_EQ(presses[0].x, 10);
    EXPECT_EQ(presses[0].y, 12);

    auto find = [&](Kind kind) {
        for (const auto& event : events) {
            if (event.kind == kind) return event;
        }
        ADD_FAILURE() << "no event of kind " << static_cast<int>(kind);
        return GlSurfaceEvent{};
    };
    const GlSurfaceEvent motion = find(Kind::Motion);
    EXPECT_EQ(motion.x, 20);
    EXPECT_EQ(motion.modifiers & ShiftMask, static_cast<unsigned>(ShiftMask));
    EXPECT_EQ(find(Kind::Wheel).wheelY, 1);
    const GlSurfaceEvent key = find(Kind::KeyDown);
    EXPECT_EQ(key.keysym, static_cast<unsigned long>(XK_a));
    EXPECT_EQ(key.character, static_cast<unsigned>('a'));
}

TEST_F(GlWindowSurfaceTest, DestroyedFrameLeavesAnInertSurface) {
    auto surface = GlWindowSurface::Create(interp_, ".t.view");
    ASSERT_NE(surface, nullptr);
    int frames = 0;
    surface->SetDrawHandler([&](GlWindowSurface&) { ++frames; });
    Eval("update");
    Eval("destroy .t.view");
    EXPECT_FALSE(surface->IsAlive());
    EXPECT_FALSE(surface->MakeCurrent());
    const int before = frames;
    surface->Redraw();
    EXPECT_EQ(frames, before);
}

TEST_F(GlWindowSurfaceTest, MissingWindowIsRefusedWithAReason) {
    std::string error;
    EXPECT_EQ(GlWindowSurface::Create(interp_, ".nothing", &error), nullptr);
    EXPECT_NE(error.find(".nothing"), std::string::npos);
}

}  // namespace
