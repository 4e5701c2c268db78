/*
 * Runs a GL surface inside a real Tk frame on a live X display and checks its drawing, resizing,
 * input, focus, kept pixels, buffer choice and end. The fixture gives each test a fresh Tcl
 * interpreter with the frame .t.view; a test creates a surface on that frame, installs handlers
 * and then turns the Tk event loop or calls Redraw, which is when the handlers run. Results are
 * read back from GL inside the draw handler, from the X server's picture of the window, and from
 * EGL's own list of configurations. An X server must be reachable, and the typing test also needs
 * its XTest extension.
 */
#include "os/gl_window_surface.h"

// GoogleTest before X11, whose macros (None, Bool) clash with its names.
#include <gtest/gtest.h>

#include <EGL/egl.h>
#include <GL/gl.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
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
        // Tcl wants this call before the first interpreter is made; it also helps Tcl to find its
        // script library.
        Tcl_FindExecutable(nullptr);
        interp_ = Tcl_CreateInterp();
        ASSERT_EQ(Tcl_Init(interp_), TCL_OK) << Tcl_GetStringResult(interp_);
        ASSERT_EQ(Tk_Init(interp_), TCL_OK) << Tcl_GetStringResult(interp_);
        // The main window "." cannot be left out, so it is hidden, and .t is the only window on
        // the screen.
        Eval("wm withdraw .");
        Eval("toplevel .t; wm geometry .t +40+40");
        // With an empty background Tk does not paint the frame, so it cannot wipe out what GL has
        // drawn. Several tests rely on the size of 80 by 60.
        Eval("frame .t.view -background {} -bd 0 -highlightthickness 0 -width 80 -height 60");
        Eval("pack .t.view -fill both -expand 1");
    }
    void TearDown() override {
        // Takes all windows down while the interpreter still exists. The surfaces are locals of
        // the test bodies, so they are already gone by now.
        Eval("destroy .");
        Tcl_DeleteInterp(interp_);
    }
    // A failing script marks the test as failed but returns only from this helper; the calling
    // test goes on with its next line.
    void Eval(const std::string& script) {
        ASSERT_EQ(Tcl_Eval(interp_, script.c_str()), TCL_OK) << script << ": " << Tcl_GetStringResult(interp_);
    }
    // Tcl_DoOneEvent sleeps until something happens, so the ten-second timer does more than set
    // the flag: it wakes a loop that would otherwise wait forever when no event comes.
    bool RunLoopUntil(const std::function<bool()>& done) {
        bool expired = false;
        Tcl_TimerToken guard = Tcl_CreateTimerHandler(
            10000, [](ClientData flag) { *static_cast<bool*>(flag) = true; }, &expired);
        while (!done() && !expired) Tcl_DoOneEvent(TCL_ALL_EVENTS);
        // The timer points at a local variable, so it must be gone before this function returns.
        // Deleting a timer that has already fired does nothing.
        Tcl_DeleteTimerHandler(guard);
        return done();
    }
    Display* XDisplay() { return Tk_Display(Tk_MainWindow(interp_)); }
    // True once the window and its ancestors up to the toplevel are mapped. If the command fails,
    // for instance because the path no longer exists, the answer is false.
    bool Viewable(const std::string& path) {
        return Tcl_Eval(interp_, ("winfo viewable " + path).c_str()) == TCL_OK &&
               std::string(Tcl_GetStringResult(interp_)) == "1";
    }
    // Presses and releases a key that types the keysym, through the X
    // server; a keysym that no key has is given to a spare keycode first.
    void TypeKeysym(KeySym keysym) {
        Display* display = XDisplay();
        KeyCode code = XKeysymToKeycode(display, keysym);
        // Keycode 0 means that no key has this keysym.
        if (code == 0) {
            code = SpareKeycode(display);
            ASSERT_NE(code, 0);
            // This changes the keyboard map of the whole X server, not just of this client, and it
            // is not put back afterwards. The XSync makes sure that the server has the new map
            // before the key is pressed.
            XChangeKeyboardMapping(display, code, 1, &keysym, 1);
            XSync(display, False);
        }
        XTestFakeKeyEvent(display, code, True, CurrentTime);
        XTestFakeKeyEvent(display, code, False, CurrentTime);
        // Xlib collects requests in a buffer; the flush sends the key events off now.
        XFlush(display);
    }
    // Looks from the highest keycode down for one whose entries are all NoSymbol. Returns 0 if
    // every key is in use, which cannot be mistaken for a key because X keycodes start at 8.
    static KeyCode SpareKeycode(Display* display) {
        int first = 0;
        int last = 0;
        XDisplayKeycodes(display, &first, &last);
        int perCode = 0;
        KeySym* map = XGetKeyboardMapping(display, static_cast<KeyCode>(first), last - first + 1, &perCode);
        KeyCode spare = 0;
        for (int code = last; code >= first && spare == 0; --code) {
            bool empty = true;
            // The map is one flat array with perCode entries for each keycode. With first 8 and
            // perCode 7, entry 1 of keycode 10 is at (10 - 8) * 7 + 1 = 15.
            for (int i = 0; i < perCode; ++i) empty = empty && map[(code - first) * perCode + i] == NoSymbol;
            if (empty) spare = static_cast<KeyCode>(code);
        }
        XFree(map);
        return spare;
    }

    Tcl_Interp* interp_ = nullptr;
};

using Rgba = std::array<unsigned char, 4>;

void ClearTo(float red, float green, float blue) {
    glClearColor(red, green, blue, 1);
    glClear(GL_COLOR_BUFFER_BIT);
}

// Needs a current context, so it is called only from draw handlers. In a double-buffered context
// glReadPixels reads the back buffer unless told otherwise, and y counts from the bottom edge.
Rgba BackBufferPixel(int x, int y) {
    Rgba pixel{};
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel.data());
    return pixel;
}

TEST_F(GlWindowSurfaceTest, DefaultVisualOfTheVirtualScreenSuitsEgl) {
    // The three numbers are depth bits, stencil bits and samples, and 0 as the answer is taken to
    // mean that no visual was found.
    const unsigned long visual = GlWindowSurface::GlCapableVisual(interp_, {24, 8, 4});
    ASSERT_NE(visual, 0u);
    Display* display = XDisplay();
    // The frame is created without a visual of its own, so the screen's default visual has to be
    // one that EGL can draw to.
    EXPECT_EQ(visual, XVisualIDFromVisual(DefaultVisual(display, DefaultScreen(display))));
}

TEST_F(GlWindowSurfaceTest, ShownFrameIsRedrawnAndTheWindowHoldsTheClearedColour) {
    std::string error;
    auto surface = GlWindowSurface::Create(interp_, ".t.view", {}, &error);
    ASSERT_NE(surface, nullptr) << error;
    int frames = 0;
    Rgba drawn{};
    std::array<GLint, 4> viewport{};
    surface->SetDrawHandler([&](GlWindowSurface&, GlDrawCause) {
        ClearTo(1, 0, 1);
        glFinish();
        glGetIntegerv(GL_VIEWPORT, viewport.data());
        drawn = BackBufferPixel(5, 5);
        ++frames;
        // True tells the surface that the frame was drawn and is to be shown.
        return true;
    });
    // Waits for the window as well as for a frame, because XGetImage below fails on a window that
    // is not viewable.
    ASSERT_TRUE(RunLoopUntil([&] { return frames > 0 && Viewable(".t.view"); }));
    Eval("update");
    EXPECT_EQ(drawn, (Rgba{255, 0, 255, 255}));
    EXPECT_EQ(viewport, (std::array<GLint, 4>{0, 0, 80, 60}));
    EXPECT_EQ(surface->Width(), 80);
    EXPECT_EQ(surface->Height(), 60);

    // What the X server shows in the window after the swap.
    surface->Redraw();
    // The server has to work through everything sent so far before the picture is taken.
    XSync(XDisplay(), False);
    XImage* image = XGetImage(XDisplay(), surface->XWindowId(), 0, 0, 80, 60, AllPlanes, ZPixmap);
    ASSERT_NE(image, nullptr);
    // The mask drops the byte above the 24 colour bits, whose content is not fixed. Full red and
    // full blue without green make 0xff00ff.
    EXPECT_EQ(XGetPixel(image, 10, 10) & 0xffffff, 0xff00ffu);
    // The last column and row show that the colour reaches the far corner of the window.
    EXPECT_EQ(XGetPixel(image, 79, 59) & 0xffffff, 0xff00ffu);
    XDestroyImage(image);
}

TEST_F(GlWindowSurfaceTest, ResizeSetsTheNewViewport) {
    auto surface = GlWindowSurface::Create(interp_, ".t.view", {});
    ASSERT_NE(surface, nullptr);
    std::array<GLint, 4> viewport{};
    surface->SetDrawHandler([&](GlWindowSurface&, GlDrawCause) {
        glGetIntegerv(GL_VIEWPORT, viewport.data());
        return true;
    });
    // Lets the frame settle at its first size, so that the next line is a real change of size.
    Eval("update");
    Eval(".t.view configure -width 120 -height 70");
    ASSERT_TRUE(RunLoopUntil([&] { return surface->Width() == 120 && surface->Height() == 70; }));
    // No event is handled between the end of the loop and this check, so the frame with the new
    // viewport must have been drawn by the time the loop can see the new size.
    EXPECT_EQ(viewport, (std::array<GLint, 4>{0, 0, 120, 70}));
}

TEST_F(GlWindowSurfaceTest, PointerAndWheelEventsReachTheInputHandler) {
    auto surface = GlWindowSurface::Create(interp_, ".t.view", {});
    ASSERT_NE(surface, nullptr);
    std::vector<GlSurfaceEvent> events;
    surface->SetInputHandler([&](const GlSurfaceEvent& event) { events.push_back(event); });
    Eval("update");
    // Without a -when option Tk handles a generated event at once, so its effect is in the list
    // when Eval returns. The second press comes 200 ms after the first and one pixel away, the
    // third 3800 ms later and well off to the side.
    Eval("event generate .t.view <ButtonPress-1> -x 10 -y 12 -time 1000");
    Eval("event generate .t.view <ButtonRelease-1> -x 10 -y 12 -time 1050");
    Eval("event generate .t.view <ButtonPress-1> -x 11 -y 12 -time 1200");
    Eval("event generate .t.view <ButtonPress-1> -x 40 -y 30 -time 5000");
    // State 1 is the bit of the Shift key, which ShiftMask checks below.
    Eval("event generate .t.view <Motion> -x 20 -y 25 -state 1");
    // X reports a wheel turned up as a press of button 4. It has to arrive as a Wheel event, which
    // is why only three presses are expected from four ButtonPress events.
    Eval("event generate .t.view <ButtonPress-4> -x 5 -y 5");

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

    // Returns a copy of the first event of that kind. When there is none the test fails, but an
    // empty event lets the remaining checks run.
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
}

// A person's click and typing through the X server (XTest), with no focus
// forced: the click gives the frame the keyboard focus, and a character
// outside Latin-1 arrives as its text.
TEST_F(GlWindowSurfaceTest, ClickTakesTheFocusAndTypedKeysArriveAsText) {
    auto surface = GlWindowSurface::Create(interp_, ".t.view", {});
    ASSERT_NE(surface, nullptr);
    std::vector<GlSurfaceEvent> events;
    surface->SetInputHandler([&](const GlSurfaceEvent& event) { events.push_back(event); });
    // XTest clicks on whatever lies under the pointer, so the window must be on the screen before
    // the click.
    ASSERT_TRUE(RunLoopUntil([&] { return Viewable(".t.view"); }));
    auto has = [&](GlSurfaceEvent::Kind kind, const std::string& text = "") {
        for (const auto& event : events) {
            if (event.kind == kind && event.text == text) return true;
        }
        return false;
    };
    Display* display = XDisplay();
    int x = 0;
    int y = 0;
    Window child = 0;
    // The faked pointer motion takes positions on the root window, so the point 20, 20 of the
    // frame is converted first.
    XTranslateCoordinates(display, surface->XWindowId(), DefaultRootWindow(display), 20, 20, &x, &y, &child);
    XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
    XFlush(display);
    // Keys go to the window that has the focus, so typing has to wait until the frame has it.
    ASSERT_TRUE(RunLoopUntil([&] { return has(GlSurfaceEvent::Kind::FocusGained); }));

    TypeKeysym(XK_a);
    TypeKeysym(XK_Cyrillic_zhe);
    // The release of the last key comes after all the other key events. Once it is here both
    // presses must have arrived, and they can be checked without waiting.
    ASSERT_TRUE(RunLoopUntil([&] { return has(GlSurfaceEvent::Kind::KeyUp, "\u0436"); }));
    EXPECT_TRUE(has(GlSurfaceEvent::Kind::KeyDown, "a"));
    EXPECT_TRUE(has(GlSurfaceEvent::Kind::KeyDown, "\u0436"));
    for (const auto& event : events) {
        if (event.kind == GlSurfaceEvent::Kind::KeyDown && event.text == "\u0436") {
            EXPECT_EQ(event.keysym, static_cast<unsigned long>(XK_Cyrillic_zhe));
        }
    }

    // Moves the focus to the toplevel around the frame, so the frame loses it although the
    // application keeps it.
    Eval("focus .t");
    EXPECT_TRUE(RunLoopUntil([&] { return has(GlSurfaceEvent::Kind::FocusLost); }));
}

// Mesa's software GL keeps the back buffer of the virtual screen's windows
// over swaps: each frame finds the last one's pixels, except where X may
// have made the window lose them.
TEST_F(GlWindowSurfaceTest, FramesFindTheLastFramesPixelsUntilXDamagesTheWindow) {
    auto surface = GlWindowSurface::Create(interp_, ".t.view", {});
    ASSERT_NE(surface, nullptr);
    ASSERT_TRUE(surface->CanKeepPixels());
    struct Frame {
        bool kept;
        Rgba found;  // the back buffer's pixel as the frame began
    };
    std::vector<Frame> frames;
    float red = 0.0f;
    surface->SetDrawHandler([&](GlWindowSurface& drawn, GlDrawCause) {
        // Read before the clear below, while the back buffer still holds what the previous frame
        // left.
        frames.push_back({drawn.KeptPixels(), BackBufferPixel(5, 5)});
        // Each frame gets another red, so the pixel found tells which frame it comes from.
        red += 0.25f;
        ClearTo(red, 0, 0);
        return true;
    });
    ASSERT_TRUE(RunLoopUntil([&] { return Viewable(".t.view"); }));
    Eval("update");
    ASSERT_FALSE(frames.empty());
    EXPECT_FALSE(frames.front().kept) << "a new surface";

    // Draws one frame and returns what it found, along with the red byte that the frame before it
    // should have left. For a red of 0.25 that is 63.75, rounded to 64.
    const auto nextFrame = [&] {
        // Has to be read before Redraw, because the draw handler raises red.
        const float last = red;
        frames.clear();
        surface->Redraw();
        EXPECT_EQ(frames.size(), 1u);
        return std::pair(frames.empty() ? Frame{} : frames.front(), static_cast<unsigned char>(last * 255.0f + 0.5f));
    };
    const auto [kept, lastRed] = nextFrame();
    EXPECT_TRUE(kept.kept);
    EXPECT_EQ(kept.found, (Rgba{lastRed, 0, 0, 255}));
    EXPECT_TRUE(nextFrame().first.kept);

    // Three events after which the window's pixels may be lost. The Configure event repeats the
    // present size, and even so the pixels must not be counted as kept.
    const char* damages[] = {"event generate .t.view <Expose>", "event generate .t.view <Map>",
                             "event generate .t.view <Configure> -width 80 -height 60"};
    for (const char* damage : damages) {
        SCOPED_TRACE(damage);
        // Starts again from zero so that the steps of 0.25 do not add up over the rounds beyond 1,
        // the top of GL's colour range.
        red = 0.0f;
        frames.clear();
        Eval(damage);
        Eval("update");
        ASSERT_FALSE(frames.empty()) << "X's event draws a frame";
        EXPECT_FALSE(frames.front().kept);
        EXPECT_TRUE(nextFrame().first.kept) << "the frame X's event drew was shown";
    }

    // A frame that draws nothing is not shown: the next one still finds
    // the damage.
    surface->SetDrawHandler([&](GlWindowSurface& drawn, GlDrawCause) {
        frames.push_back({drawn.KeptPixels(), {}});
        // False for the first frame, true for the second. The Expose event draws the first, Redraw
        // the second.
        return frames.size() > 1;
    });
    frames.clear();
    Eval("event generate .t.view <Expose>");
    surface->Redraw();
    ASSERT_EQ(frames.size(), 2u);
    // The first frame saw the damage too but was not shown, so the report must stay until a shown
    // frame has repaired the window.
    EXPECT_FALSE(frames[1].kept);
}

TEST_F(GlWindowSurfaceTest, DestroyedFrameLeavesAnInertSurface) {
    auto surface = GlWindowSurface::Create(interp_, ".t.view", {});
    ASSERT_NE(surface, nullptr);
    int frames = 0;
    // Counts the call and returns true in one expression.
    surface->SetDrawHandler([&](GlWindowSurface&, GlDrawCause) { return ++frames > 0; });
    Eval("update");
    // The window goes while the test still holds the surface, which has to notice this and turn
    // later calls down instead of using the dead window.
    Eval("destroy .t.view");
    EXPECT_FALSE(surface->IsAlive());
    EXPECT_FALSE(surface->MakeCurrent());
    const int before = frames;
    surface->Redraw();
    // Redraw on such a surface returns without calling the draw handler.
    EXPECT_EQ(frames, before);
}

// What the frame's visual offers, read from EGL on the test's own: whether
// some configuration has at least these buffers.
bool VisualOffers(Display* xDisplay, unsigned long visual, const GlBufferRequest& request) {
    // EGL gives the same display object for the same X connection, and initialising it again
    // changes nothing. It is shared with the surface under test, so it is not terminated here.
    EGLDisplay display = eglGetDisplay(static_cast<EGLNativeDisplayType>(xDisplay));
    eglInitialize(display, nullptr, nullptr);
    // EGL takes the depth, stencil and sample values as minimums, so a configuration with more of
    // them also matches.
    const EGLint wanted[] = {EGL_SURFACE_TYPE, EGL_WINDOW_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT,
                             EGL_DEPTH_SIZE, request.depthBits, EGL_STENCIL_SIZE, request.stencilBits,
                             EGL_SAMPLES, request.samples, EGL_NATIVE_VISUAL_ID, static_cast<EGLint>(visual),
                             EGL_NONE};
    EGLint count = 0;
    // With no array to write to, eglChooseConfig only counts the matching configurations.
    eglChooseConfig(display, wanted, nullptr, 0, &count);
    return count > 0;
}

// The chosen configuration has what the view asked for where the visual
// offers it, gives up samples before stencil and stencil before depth, and
// Config() tells what the context really has.
TEST_F(GlWindowSurfaceTest, ConfigurationHasTheBuffersAskedForWhereOffered) {
    const unsigned long visual = XVisualIDFromVisual(Tk_Visual(Tk_NameToWindow(interp_, ".t.view", Tk_MainWindow(interp_))));
    // The 64 samples and the 64 stencil bits are there to force the fall-backs; the last request
    // asks for nothing at all.
    const GlBufferRequest requests[] = {{24, 8, 4}, {24, 8, 0}, {16, 0, 0}, {24, 8, 64}, {24, 64, 0}, {0, 0, 0}};
    for (const GlBufferRequest& request : requests) {
        SCOPED_TRACE(testing::Message() << "depth " << request.depthBits << " stencil " << request.stencilBits
                                        << " samples " << request.samples);
        // The surface is destroyed at the end of each pass, so the next request starts on a free
        // frame.
        auto surface = GlWindowSurface::Create(interp_, ".t.view", request);
        ASSERT_NE(surface, nullptr);
        const GlBufferConfig config = surface->Config();
        // Checks only what the visual can give. For 24, 8, 64 the second branch applies: depth and
        // stencil must be met and the samples are left open. For 24, 64, 0 only the depth is
        // checked.
        if (VisualOffers(XDisplay(), visual, request)) {
            EXPECT_GE(config.depthBits, request.depthBits);
            EXPECT_GE(config.stencilBits, request.stencilBits);
            EXPECT_GE(config.samples, request.samples);
        } else if (VisualOffers(XDisplay(), visual, {request.depthBits, request.stencilBits, 0})) {
            EXPECT_GE(config.depthBits, request.depthBits);
            EXPECT_GE(config.stencilBits, request.stencilBits);
        } else if (VisualOffers(XDisplay(), visual, {request.depthBits, 0, 0})) {
            EXPECT_GE(config.depthBits, request.depthBits);
        }
        EXPECT_GE(config.redBits, 8);
        std::array<GLint, 3> bits{};
        // The values can be asked for only while the context is current, which it is inside the
        // draw handler.
        surface->SetDrawHandler([&](GlWindowSurface&, GlDrawCause) {
            glGetIntegerv(GL_DEPTH_BITS, &bits[0]);
            glGetIntegerv(GL_STENCIL_BITS, &bits[1]);
            glGetIntegerv(GL_SAMPLES, &bits[2]);
            return true;
        });
        // Draws at once, without waiting for the event loop, so bits is filled before the
        // comparison.
        surface->Redraw();
        EXPECT_EQ(bits, (std::array<GLint, 3>{config.depthBits, config.stencilBits, config.samples}));
    }
    // Mesa offers these on the virtual screen: the fall-backs above were
    // really tried with samples and stencil bits that no config has.
    EXPECT_TRUE(VisualOffers(XDisplay(), visual, {24, 8, 4}));
    EXPECT_FALSE(VisualOffers(XDisplay(), visual, {24, 8, 64}));
}

TEST_F(GlWindowSurfaceTest, MissingWindowIsRefusedWithAReason) {
    std::string error;
    EXPECT_EQ(GlWindowSurface::Create(interp_, ".nothing", {}, &error), nullptr);
    // The message has to name the path, so that the reader learns which window was not found.
    EXPECT_NE(error.find(".nothing"), std::string::npos);
}

}  // namespace
