#pragma once
// The OpenGL surface of the main view: an OpenGL compatibility-profile
// context made with EGL on the X11 window of a Tk frame. The frame is made
// by tkinter as Frame(background='', bd=0, highlightthickness=0), so that X
// never paints it; a Tk event handler redraws it on Expose, ConfigureNotify
// and MapNotify and hands pointer, wheel, key and focus events to the view.
// A press of a pointer button gives the frame Tk's keyboard focus, and key
// presses arrive with the text they typed, as Tk's own key translation (its
// input method) gave it (os/tk_key_text.h).
//
// Main thread only (Tk's thread). The handlers run from the Tk loop through
// DispatchTkHandler (os/shell_hooks.h), without the interpreter lock.
//
// The header keeps X11, Tk and EGL out of its includers (X11's macros such
// as None and Bool clash with ordinary C++ names).

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

struct Tcl_Interp;

// What the view asks of the surface's buffers.
struct GlBufferRequest {
    int depthBits = 0;
    int stencilBits = 0;
    int samples = 0;  // samples per pixel for multisampling; 0 for none
};

// What the chosen EGL configuration holds.
struct GlBufferConfig {
    int redBits = 0;
    int greenBits = 0;
    int blueBits = 0;
    int alphaBits = 0;
    int depthBits = 0;
    int stencilBits = 0;
    int samples = 0;
    // Whether a window surface of it can keep its back buffer over swaps.
    bool preservesBackBuffer = false;
};

// One input event of the surface's window. Positions are window pixels from
// the top-left corner.
struct GlSurfaceEvent {
    enum class Kind { Press, Release, Motion, Wheel, KeyDown, KeyUp, Enter, Leave, FocusGained, FocusLost };
    Kind kind = Kind::Motion;
    int x = 0;
    int y = 0;
    int button = 0;              // presses and releases: 1 left, 2 middle, 3 right
    int clickCount = 0;          // presses: 1, then 2 for a quick second press, ...
    int wheelX = 0;              // wheel: +1 a step to the left, -1 to the right
    int wheelY = 0;              // wheel: +1 a step up, -1 down
    unsigned long keysym = 0;    // keys: the X keysym after the modifiers (0 for text an input method sent)
    std::string text;            // keys: the text typed, UTF-8 (a release repeats its press's text)
    unsigned modifiers = 0;      // X11 state mask before the event (Shift 1, Lock 2, Control 4, Mod1 8, ...)
    uint32_t timeMs = 0;         // the X server's time stamp
};

// Why the surface asks for a frame: the owner asked (Redraw), or X showed,
// mapped or resized the window, whose old pixels X does not keep.
enum class GlDrawCause { Requested, Exposed, Mapped, Resized };

class GlWindowSurface {
public:
    // Answers whether it drew a frame; only then is it shown.
    using DrawHandler = std::function<bool(GlWindowSurface&, GlDrawCause)>;
    using InputHandler = std::function<void(const GlSurfaceEvent&)>;

    // The X visual id to give the frame (its "visual" option, with
    // colormap='new') so that EGL can draw into it with the buffers asked
    // for: the screen's default visual unless another one comes nearer to
    // the request (egl_window_config.h); 0 when EGL draws into no window.
    static unsigned long GlCapableVisual(Tcl_Interp* interp, const GlBufferRequest& request);

    // Binds a surface to the Tk window framePath of the interpreter's
    // application, creating its X window when needed, with the EGL
    // configuration of the window's visual that comes nearest to the
    // request (Config() tells what it holds). Null, with the reason in
    // *error, when the window does not exist, EGL cannot use the display or
    // no EGL config draws into the window's visual.
    static std::unique_ptr<GlWindowSurface> Create(Tcl_Interp* interp, const char* framePath,
                                                   const GlBufferRequest& request, std::string* error = nullptr);
    ~GlWindowSurface();
    GlWindowSurface(const GlWindowSurface&) = delete;
    GlWindowSurface& operator=(const GlWindowSurface&) = delete;

    void SetDrawHandler(DrawHandler handler);
    void SetInputHandler(InputHandler handler);

    // Makes the context current on the calling thread; false once the frame
    // was destroyed.
    bool MakeCurrent();
    // Shows what was drawn since the last swap. Never waits for a vertical
    // blank: the swap interval is 0.
    void SwapBuffers();
    // Draws a frame now: makes the context current, sets the viewport to the
    // whole window, calls the draw handler and swaps when it drew, so that an
    // undrawn back buffer is never shown. Nothing without a draw handler or
    // once the frame was destroyed.
    void Redraw(GlDrawCause cause = GlDrawCause::Requested);

    // The buffers of the configuration chosen.
    const GlBufferConfig& Config() const;

    // Whether frames may find the back buffer as the frames before left it:
    // EGL keeps it over swaps (the swap behaviour set to preserved and read
    // back so, or else a buffer age of 1 read each frame).
    bool CanKeepPixels() const;
    // For the draw handler: whether the back buffer holds, as this frame
    // begins, what the frames before drew into it. False for the first
    // frame of a surface and the first one drawn after X exposed, mapped,
    // moved or resized the window, and whenever EGL does not say so.
    bool KeptPixels() const;

    // Size of the backing store in pixels. X11 windows are sized in device
    // pixels, so the backing scale is always 1.
    int Width() const;
    int Height() const;
    static constexpr float BackingScale() { return 1.0f; }

    // False once Tk destroyed the frame; the surface then does nothing.
    bool IsAlive() const;
    // The frame's X window id.
    unsigned long XWindowId() const;

    struct State;  // the X11, Tk and EGL handles, opaque to includers

private:
    explicit GlWindowSurface(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};
