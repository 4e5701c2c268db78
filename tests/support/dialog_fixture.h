#pragma once
// What the dialog tests share: a fresh hidden Tk root (made by the Tk host,
// with the handler gate), a record of the script-window hook, steps that run
// while a modal dialog waits, and a person's clicks and keys through the X
// server (XTest).

#include "tk_test_interpreter.h"

// GoogleTest and Python before X11, whose macros clash with their names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <tk.h>

#include <chrono>
#include <functional>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "os/main_thread_posts.h"
#include "platform/scripting_hooks.h"
#include "shell/modal_window.h"
#include "shell/tk_host.h"

namespace dialog_test {

using namespace tk_test;

// The numbers of a Tk answer such as a widget's bounding box.
inline int Number(const std::string& text) { return std::stoi(text); }
inline std::vector<int> Integers(const std::string& text) {
    std::vector<int> values;
    std::istringstream words(text);
    for (std::string word; words >> word;) values.push_back(std::stoi(word));
    return values;
}

// The calls of SetScriptWindowsShown: true to show, false to hide.
inline std::vector<bool>& ScriptWindowCalls() {
    static std::vector<bool> calls;
    return calls;
}

// The Tk side of a dialog test, for fixtures to set up and tear down.
class DialogTk {
public:
    void SetUp() {
        EnsureInterpreter();
        Recorded() = {};
        ScriptWindowCalls().clear();
        platform::scriptingHooks().SetScriptWindowsShown = [](bool show, bool) {
            ScriptWindowCalls().push_back(show);
        };
        ASSERT_TRUE(ImportTkinter());
        ASSERT_TRUE(InitTkRoot());
    }
    void TearDown() {
        platform::scriptingHooks() = {};
        if (TkRoot() != nullptr) RunPython("root.destroy()", TkRoot());
        ReleaseTkinter();
    }
};

// Runs the steps at the next turn of the loop, that is inside the modal
// wait that the caller starts next. While it lives, a guard destroys the
// window after 10 s, so that a test whose steps leave it open ends.
class WhileModal {
public:
    WhileModal(const std::string& window, std::function<void()> steps)
        : guard_(TkCall({"after", "10000", "destroy", window}).value_or("")) {
        PostToMainThread(std::move(steps));
    }
    ~WhileModal() { TkCall({"after", "cancel", guard_}); }
    WhileModal(const WhileModal&) = delete;
    WhileModal& operator=(const WhileModal&) = delete;

private:
    std::string guard_;
};

inline std::string Tk(std::initializer_list<std::string_view> words) { return TkCall(words).value_or("<error>"); }

// Lets Tk handle what arrived until the condition holds (at most 5 s).
inline bool UpdateUntil(const std::function<bool()>& condition) {
    for (int i = 0; i < 500; ++i) {
        TkCall({"update"});
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// Lets Tk map and lay out the widget.
inline void WaitShown(const std::string& widget) {
    ASSERT_TRUE(UpdateUntil([&] { return Tk({"winfo", "ismapped", widget}) == "1"; })) << widget;
}

inline Display* XDisplay() { return Tk_Display(Tk_MainWindow(TkRootInterpreter())); }

struct Pixel {
    int red, green, blue;
    bool operator==(const Pixel&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Pixel& p) {
    return out << "(" << p.red << ", " << p.green << ", " << p.blue << ")";
}

// A pixel of the screen as shown.
inline Pixel ScreenPixel(int x, int y) {
    Display* display = XDisplay();
    XImage* image = XGetImage(display, DefaultRootWindow(display), x, y, 1, 1, AllPlanes, ZPixmap);
    if (image == nullptr) return {-1, -1, -1};
    const unsigned long value = XGetPixel(image, 0, 0);
    const Pixel pixel{static_cast<int>((value & image->red_mask) >> 16),
                      static_cast<int>((value & image->green_mask) >> 8), static_cast<int>(value & image->blue_mask)};
    XDestroyImage(image);
    return pixel;
}

// Clicks (clicks times, as fast as a double click) at a point of a widget.
inline void ClickAt(const std::string& widget, int x, int y, int clicks = 1) {
    WaitShown(widget);
    Display* display = XDisplay();
    const int left = std::stoi(Tk({"winfo", "rootx", widget}));
    const int top = std::stoi(Tk({"winfo", "rooty", widget}));
    XTestFakeMotionEvent(display, -1, left + x, top + y, CurrentTime);
    for (int i = 0; i < clicks; ++i) {
        XTestFakeButtonEvent(display, 1, True, CurrentTime);
        XTestFakeButtonEvent(display, 1, False, CurrentTime);
    }
    XSync(display, False);
}

// Presses and releases the key of the keysym with the focus where it is.
inline void TypeKey(KeySym keysym) {
    Display* display = XDisplay();
    const KeyCode code = XKeysymToKeycode(display, keysym);
    ASSERT_NE(code, 0);
    XTestFakeKeyEvent(display, code, True, CurrentTime);
    XTestFakeKeyEvent(display, code, False, CurrentTime);
    XSync(display, False);
}

// Gives the window the keyboard focus, as the window manager does with a
// newly shown dialog.
inline void FocusWindow(const std::string& window) {
    WaitShown(window);
    TkCall({"focus", "-force", Tk({"focus", "-lastfor", window})});
    TkCall({"update"});
}

}  // namespace dialog_test
