/*
 * Binds an EGL surface and context to the X window of a Tk frame and turns that window's events
 * into redraws and input records. Tk calls a C callback with the State pointer; the event then
 * goes through DispatchTkHandler to Dispatch, which redraws, tears down or passes the event on to
 * the input handler. A redraw makes the context current, decides whether the old pixels are still
 * there, runs the draw handler and swaps only if it drew. The damaged flag links the two paths:
 * window events set it and a successful swap clears it. Once the frame is destroyed, the null
 * tkWindow turns drawing and event handling into no-ops.
 */
#include "os/gl_window_surface.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <tcl.h>
#include <tk.h>

#include <cstdlib>
#include <map>
#include <sstream>

#include "os/egl_setup.h"
#include "os/egl_window_config.h"
#include "os/shell_hooks.h"
#include "os/tk_key_text.h"

namespace {

// Two presses of one button count as a double click when they come this close
// in time and place.
constexpr Time kMultiClickMs = 500;
// The distance is in pixels and is tested on each axis separately, so a press 4 to the right and 4
// down still counts.
constexpr int kMultiClickDistance = 4;

// The events the surface redraws on and the input it hands on.
constexpr long kSurfaceEventMask = ExposureMask | StructureNotifyMask | ButtonPressMask |
                                   ButtonReleaseMask | PointerMotionMask | KeyPressMask |
                                   KeyReleaseMask | EnterWindowMask | LeaveWindowMask |
                                   FocusChangeMask;

void SetError(std::string* error, std::string text) {
    if (error != nullptr) *error = std::move(text);
}

// Compares whole words of the space-separated list, so that a longer extension name containing
// this one does not match. A null list reads as empty.
bool HasExtension(EGLDisplay display, const std::string& name) {
    const char* list = eglQueryString(display, EGL_EXTENSIONS);
    std::istringstream words(list != nullptr ? list : "");
    for (std::string word; words >> word;) {
        if (word == name) return true;
    }
    return false;
}

// How the back buffer's pixels outlive a swap.
enum class BackBufferKeeping { Never, Preserved, ByAge };

// Asks EGL to keep the surface's back buffer over swaps where its config
// can, and otherwise looks for buffer ages.
BackBufferKeeping KeepBackBuffer(EGLDisplay display, EGLSurface surface, const GlBufferConfig& config) {
    EGLint behaviour = EGL_BUFFER_DESTROYED;
    // Preservation may only be requested of a config that has the capability bit. The behaviour is
    // then read back, and buffer ages are the fallback if any of the three steps fails.
    if (config.preservesBackBuffer && eglSurfaceAttrib(display, surface, EGL_SWAP_BEHAVIOR, EGL_BUFFER_PRESERVED) &&
        eglQuerySurface(display, surface, EGL_SWAP_BEHAVIOR, &behaviour) && behaviour == EGL_BUFFER_PRESERVED) {
        return BackBufferKeeping::Preserved;
    }
    return HasExtension(display, "EGL_EXT_buffer_age") ? BackBufferKeeping::ByAge : BackBufferKeeping::Never;
}

}  // namespace

// Tk holds the raw address of this object as its callback data, so it must stay in place while the
// event handler is registered; moving the unique_ptr that owns it does not move it. It has no
// destructor that frees the EGL handles, so every path that drops it after creating one must call
// ReleaseEgl first.
struct GlWindowSurface::State {
    // Set by the GlWindowSurface constructor, and needed by Dispatch for its redraws.
    GlWindowSurface* owner = nullptr;
    Tk_Window tkWindow = nullptr;
    Display* xDisplay = nullptr;
    Window xWindow = 0;
    EGLDisplay eglDisplay = EGL_NO_DISPLAY;
    EGLSurface eglSurface = EGL_NO_SURFACE;
    EGLContext eglContext = EGL_NO_CONTEXT;
    int width = 0;
    int height = 0;
    GlBufferConfig config;
    BackBufferKeeping keeping = BackBufferKeeping::Never;
    // Set until a frame is shown, and again whenever X may have made the
    // window lose it or a swap failed.
    bool damaged = true;
    // Whether the frame being drawn began on the pixels of the frames before.
    bool keptPixels = false;
    // The text of each key held down, for its release.
    std::map<unsigned, std::string> pressedKeyText;
    DrawHandler drawHandler;
    InputHandler inputHandler;
    // The last press, for click counting.
    unsigned lastButton = 0;
    Time lastPressTime = 0;
    int lastPressX = 0;
    int lastPressY = 0;
    int clickCount = 0;

    void ReleaseEgl();
    bool BackBufferKept() const;
    void Dispatch(const XEvent& event);
    void DeliverInput(const XEvent& event);
    int CountClick(const XButtonEvent& press);
    void TakeFocus();
    void ReadKey(const XEvent& event, GlSurfaceEvent* out);
};

namespace {

struct PendingTkEvent {
    GlWindowSurface::State* state;
    const XEvent* event;
};

void HandleTkEvent(void* data) {
    auto* pending = static_cast<PendingTkEvent*>(data);
    pending->state->Dispatch(*pending->event);
}

void OnTkEvent(ClientData data, XEvent* event) {
    // The record lives on this stack frame and points at Tk's event, so neither pointer may be
    // kept past this call.
    PendingTkEvent pending{static_cast<GlWindowSurface::State*>(data), event};
    DispatchTkHandler(HandleTkEvent, &pending);
}

}  // namespace

unsigned long GlWindowSurface::GlCapableVisual(Tcl_Interp* interp, const GlBufferRequest& request) {
    Tk_Window mainWindow = Tk_MainWindow(interp);
    if (mainWindow == nullptr) return 0;
    Display* xDisplay = Tk_Display(mainWindow);
    EGLDisplay display = X11EglDisplay(xDisplay);
    if (display == EGL_NO_DISPLAY) return 0;
    // The default visual is passed as the preferred one, so another is returned only if its
    // configs reach a better rank.
    const VisualID defaultVisual =
        XVisualIDFromVisual(DefaultVisual(xDisplay, Tk_ScreenNumber(mainWindow)));
    return static_cast<unsigned long>(VisualForRequest(display, static_cast<EGLint>(defaultVisual), request));
}

std::unique_ptr<GlWindowSurface> GlWindowSurface::Create(Tcl_Interp* interp,
                                                         const char* framePath,
                                                         const GlBufferRequest& request,
                                                         std::string* error) {
    Tk_Window mainWindow = Tk_MainWindow(interp);
    if (mainWindow == nullptr) {
        SetError(error, "the interpreter has no Tk main window");
        return nullptr;
    }
    Tk_Window tkWindow = Tk_NameToWindow(interp, framePath, mainWindow);
    if (tkWindow == nullptr) {
        SetError(error, std::string("no Tk window ") + framePath);
        return nullptr;
    }
    // Tk creates X windows lazily; without this call Tk_WindowId could yield no window to build
    // the surface on.
    Tk_MakeWindowExist(tkWindow);
    auto state = std::make_unique<State>();
    state->tkWindow = tkWindow;
    state->xDisplay = Tk_Display(tkWindow);
    state->xWindow = Tk_WindowId(tkWindow);
    state->width = Tk_Width(tkWindow);
    state->height = Tk_Height(tkWindow);
    state->eglDisplay = X11EglDisplay(state->xDisplay);
    if (state->eglDisplay == EGL_NO_DISPLAY) {
        SetError(error, "EGL cannot use the X display");
        return nullptr;
    }
    // An X window's visual is fixed when the window is created, so the config has to be found for
    // this visual and no other.
    const auto visual = static_cast<EGLint>(XVisualIDFromVisual(Tk_Visual(tkWindow)));
    EGLConfig config = ChooseWindowConfig(state->eglDisplay, visual, request, &state->config);
    if (config == nullptr) {
        SetError(error, "no EGL config draws into the frame's visual");
        return nullptr;
    }
    state->eglSurface = eglCreateWindowSurface(
        state->eglDisplay, config, static_cast<EGLNativeWindowType>(state->xWindow), nullptr);
    if (state->eglSurface == EGL_NO_SURFACE) {
        SetError(error, EglErrorText("eglCreateWindowSurface"));
        return nullptr;
    }
    state->eglContext = CreateCompatibilityContext(state->eglDisplay, config);
    if (state->eglContext == EGL_NO_CONTEXT) {
        // The error text is fetched before ReleaseEgl, whose own EGL calls replace the thread's
        // last error. The surface already exists here, so it has to be released.
        SetError(error, EglErrorText("eglCreateContext"));
        state->ReleaseEgl();
        return nullptr;
    }
    if (!MakeEglCurrent(state->eglDisplay, state->eglSurface, state->eglContext)) {
        SetError(error, EglErrorText("eglMakeCurrent"));
        state->ReleaseEgl();
        return nullptr;
    }
    // The swap interval applies to the surface bound to the current context, so this has to follow
    // MakeEglCurrent.
    eglSwapInterval(state->eglDisplay, 0);
    state->keeping = KeepBackBuffer(state->eglDisplay, state->eglSurface, state->config);
    // Registered last, after every step that can fail, so that no early return leaves Tk with a
    // pointer to a freed State.
    Tk_CreateEventHandler(tkWindow, kSurfaceEventMask, OnTkEvent, state.get());
    return std::unique_ptr<GlWindowSurface>(new GlWindowSurface(std::move(state)));
}

GlWindowSurface::GlWindowSurface(std::unique_ptr<State> state) : state_(std::move(state)) {
    state_->owner = this;
}

// The event handler goes first, so that Tk cannot call back into the State while it is being
// freed. After a DestroyNotify tkWindow is null and only the EGL release remains, which by then
// finds nothing to do.
GlWindowSurface::~GlWindowSurface() {
    if (state_->tkWindow != nullptr) {
        Tk_DeleteEventHandler(state_->tkWindow, kSurfaceEventMask, OnTkEvent, state_.get());
    }
    state_->ReleaseEgl();
}

// EGL puts off destroying a context or surface that is still current, so the context is unbound
// first, but only if it is this one; another surface's current context is left alone. Resetting
// the handles makes a second call harmless, as happens when the destructor runs after
// DestroyNotify.
void GlWindowSurface::State::ReleaseEgl() {
    if (eglContext != EGL_NO_CONTEXT && eglGetCurrentContext() == eglContext) {
        eglMakeCurrent(eglDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    }
    if (eglContext != EGL_NO_CONTEXT) eglDestroyContext(eglDisplay, eglContext);
    if (eglSurface != EGL_NO_SURFACE) eglDestroySurface(eglDisplay, eglSurface);
    eglContext = EGL_NO_CONTEXT;
    eglSurface = EGL_NO_SURFACE;
}

void GlWindowSurface::SetDrawHandler(DrawHandler handler) {
    state_->drawHandler = std::move(handler);
}

void GlWindowSurface::SetInputHandler(InputHandler handler) {
    state_->inputHandler = std::move(handler);
}

bool GlWindowSurface::MakeCurrent() {
    return IsAlive() &&
           MakeEglCurrent(state_->eglDisplay, state_->eglSurface, state_->eglContext);
}

void GlWindowSurface::SwapBuffers() {
    // A swap that failed (a lost surface) leaves the back buffer in doubt.
    if (IsAlive()) state_->damaged = eglSwapBuffers(state_->eglDisplay, state_->eglSurface) != EGL_TRUE;
}

void GlWindowSurface::Redraw(GlDrawCause cause) {
    // The context must be current before BackBufferKept runs, because EGL answers a buffer age
    // query only for the current draw surface.
    if (!state_->drawHandler || !MakeCurrent()) return;
    glViewport(0, 0, state_->width, state_->height);
    // Recorded before the handler runs, since the handler reads it through KeptPixels and the swap
    // afterwards changes damaged. If the handler declines to draw, there is no swap and damaged
    // stays as it was, so the next frame still knows that its pixels are lost.
    state_->keptPixels = state_->BackBufferKept();
    if (state_->drawHandler(*this, cause)) SwapBuffers();
}

// The swap behaviour and the age are read again each frame: whatever EGL
// does not confirm counts as lost.
bool GlWindowSurface::State::BackBufferKept() const {
    // Damage overrides whatever EGL reports, because EGL's answer concerns swaps and not what X
    // did to the window.
    if (damaged) return false;
    EGLint value = 0;
    switch (keeping) {
        case BackBufferKeeping::Preserved:
            return eglQuerySurface(eglDisplay, eglSurface, EGL_SWAP_BEHAVIOR, &value) && value == EGL_BUFFER_PRESERVED;
        case BackBufferKeeping::ByAge:
            // An age of 1 means the buffer holds the frame just before this one. An age of 2, as
            // with two alternating buffers, would lack the latest frame's changes, and 0 means
            // undefined contents; both count as lost.
            return eglQuerySurface(eglDisplay, eglSurface, EGL_BUFFER_AGE_EXT, &value) && value == 1;
        case BackBufferKeeping::Never:
            break;
    }
    return false;
}

const GlBufferConfig& GlWindowSurface::Config() const { return state_->config; }
bool GlWindowSurface::CanKeepPixels() const { return state_->keeping != BackBufferKeeping::Never; }
bool GlWindowSurface::KeptPixels() const { return state_->keptPixels; }
int GlWindowSurface::Width() const { return state_->width; }
int GlWindowSurface::Height() const { return state_->height; }
bool GlWindowSurface::IsAlive() const { return state_->tkWindow != nullptr; }
unsigned long GlWindowSurface::XWindowId() const { return state_->xWindow; }

void GlWindowSurface::State::Dispatch(const XEvent& event) {
    // Events that still arrive after the frame's destruction are dropped here, before they reach
    // the released handles.
    if (tkWindow == nullptr) return;
    switch (event.type) {
        case Expose:
            damaged = true;
            // The count is the number of Expose events still to follow. Three uncovered rectangles
            // arrive with counts 2, 1 and 0, and only the last one draws.
            if (event.xexpose.count == 0) owner->Redraw(GlDrawCause::Exposed);
            break;
        case ConfigureNotify:
            // The new size is stored before the redraw, which sets its viewport from it. A plain
            // move of the window also comes this way and redraws too.
            width = event.xconfigure.width;
            height = event.xconfigure.height;
            damaged = true;
            owner->Redraw(GlDrawCause::Resized);
            break;
        case MapNotify:
            damaged = true;
            owner->Redraw(GlDrawCause::Mapped);
            break;
        case DestroyNotify:
            // Tk sends this before it destroys the X window and forgets
            // its handlers: the surface must go first.
            ReleaseEgl();
            tkWindow = nullptr;
            break;
        case FocusIn:
        case FocusOut:
            // Focus moving between windows inside the frame's window, or
            // the pointer's own focus, is not the frame's.
            if (event.xfocus.detail == NotifyInferior || event.xfocus.detail == NotifyPointer) break;
            DeliverInput(event);
            break;
        case ButtonPress:
            // Only buttons 1 to 3 take the focus; wheel steps, which arrive as buttons 4 to 7,
            // scroll without moving it.
            if (event.xbutton.button < Button4) TakeFocus();
            DeliverInput(event);
            break;
        default:
            DeliverInput(event);
            break;
    }
}

// Each press is compared with the one just before it, not with the first of the series. Presses of
// one button on the same spot at 1000, 1400 and 1900 ms count 1, 2 and 3, as 500 ms is still
// within the limit; a fourth at 2401 ms starts again at 1.
int GlWindowSurface::State::CountClick(const XButtonEvent& press) {
    const bool repeated = press.button == lastButton && press.time - lastPressTime <= kMultiClickMs &&
                          std::abs(press.x - lastPressX) <= kMultiClickDistance &&
                          std::abs(press.y - lastPressY) <= kMultiClickDistance;
    clickCount = repeated ? clickCount + 1 : 1;
    lastButton = press.button;
    lastPressTime = press.time;
    lastPressX = press.x;
    lastPressY = press.y;
    return clickCount;
}

void GlWindowSurface::State::DeliverInput(const XEvent& event) {
    // Without a handler the event is dropped before any bookkeeping, so neither click counts nor
    // key texts are recorded.
    if (!inputHandler) return;
    GlSurfaceEvent out;
    using Kind = GlSurfaceEvent::Kind;
    switch (event.type) {
        case ButtonPress:
        case ButtonRelease: {
            const XButtonEvent& button = event.xbutton;
            out.x = button.x;
            out.y = button.y;
            out.modifiers = button.state;
            out.timeMs = static_cast<uint32_t>(button.time);
            // Buttons 4 and 5 become wheelY +1 and -1, buttons 6 and 7 wheelX +1 and -1. They
            // leave before CountClick, so a wheel step between two presses does not break a double
            // click.
            if (button.button >= Button4 && button.button <= Button4 + 3) {
                // Wheel steps arrive as presses (and releases) of buttons 4-7.
                if (event.type == ButtonRelease) return;
                out.kind = Kind::Wheel;
                out.wheelY = button.button == Button4 ? 1 : button.button == Button5 ? -1 : 0;
                out.wheelX = button.button == Button5 + 1 ? 1 : button.button == Button5 + 2 ? -1 : 0;
                break;
            }
            out.kind = event.type == ButtonPress ? Kind::Press : Kind::Release;
            out.button = static_cast<int>(button.button);
            // A release repeats the count of the latest press, so the release that ends a double
            // click also carries 2.
            out.clickCount = event.type == ButtonPress ? CountClick(button) : clickCount;
            break;
        }
        case MotionNotify:
            out.kind = Kind::Motion;
            out.x = event.xmotion.x;
            out.y = event.xmotion.y;
            out.modifiers = event.xmotion.state;
            out.timeMs = static_cast<uint32_t>(event.xmotion.time);
            break;
        case KeyPress:
        case KeyRelease:
            ReadKey(event, &out);
            break;
        case EnterNotify:
        case LeaveNotify:
            out.kind = event.type == EnterNotify ? Kind::Enter : Kind::Leave;
            out.x = event.xcrossing.x;
            out.y = event.xcrossing.y;
            out.modifiers = event.xcrossing.state;
            out.timeMs = static_cast<uint32_t>(event.xcrossing.time);
            break;
        case FocusIn:
        case FocusOut:
            out.kind = event.type == FocusIn ? Kind::FocusGained : Kind::FocusLost;
            break;
        default:
            // The structure mask also brings events such as UnmapNotify, which are not input and
            // go no further.
            return;
    }
    inputHandler(out);
}

// The frame takes Tk's keyboard focus: Tk's `focus` command only records the
// change and queues the focus events, so no other handler runs inside it.
void GlWindowSurface::State::TakeFocus() {
    Tcl_Interp* interp = Tk_Interp(tkWindow);
    Tcl_Obj* words[] = {Tcl_NewStringObj("focus", -1), Tcl_NewStringObj(Tk_PathName(tkWindow), -1)};
    // Held across the evaluation, which may take and drop references of its own; the matching
    // decrement at the end frees the words.
    for (Tcl_Obj* word : words) Tcl_IncrRefCount(word);
    // This can run while a script's result is pending in the interpreter. Saving and restoring the
    // state keeps that result intact and discards whatever the focus command leaves, including an
    // error.
    Tcl_InterpState outerState = Tcl_SaveInterpState(interp, TCL_OK);
    Tcl_EvalObjv(interp, 2, words, TCL_EVAL_GLOBAL);
    Tcl_RestoreInterpState(interp, outerState);
    for (Tcl_Obj* word : words) Tcl_DecrRefCount(word);
}

// A press stores its text under the keycode and the release takes it back out, so both carry the
// same text even if the modifiers changed in between: Shift+a typed as "A" is released as "A"
// although Shift went up first. The keysym, by contrast, is looked up anew at the release.
void GlWindowSurface::State::ReadKey(const XEvent& event, GlSurfaceEvent* out) {
    XKeyEvent key = event.xkey;
    out->kind = event.type == KeyPress ? GlSurfaceEvent::Kind::KeyDown : GlSurfaceEvent::Kind::KeyUp;
    out->x = key.x;
    out->y = key.y;
    out->modifiers = key.state;
    out->timeMs = static_cast<uint32_t>(key.time);
    KeySym keysym = NoSymbol;
    if (event.type == KeyPress) {
        out->text = TkKeyPressText(event, &keysym);
        // Text an input method sends comes without a key (keycode 0).
        if (key.keycode != 0) pressedKeyText[key.keycode] = out->text;
    } else {
        char ignored[8];
        // Called for the keysym alone. It takes a non-const event, which is why the function works
        // on a copy.
        XLookupString(&key, ignored, sizeof ignored, &keysym, nullptr);
        const auto pressed = pressedKeyText.find(key.keycode);
        // A release whose press was not recorded, for instance because no input handler was set
        // then, gets an empty text.
        if (pressed != pressedKeyText.end()) {
            out->text = pressed->second;
            pressedKeyText.erase(pressed);
        }
    }
    out->keysym = keysym;
}
