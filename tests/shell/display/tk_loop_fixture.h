#pragma once
// A fresh hidden Tk root per test, made by the Tk host with the handler gate
// installed and the Tcl timers as the loop's timer service; Tk's main loop
// runs as the application runs it, through tkinter.

#include "../../support/tk_test_interpreter.h"

#include <string>

#include "os/tcl_event_loop_timers.h"
#include "shell/tk_host.h"

namespace tk_test {

class TkLoopTest : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureInterpreter();
        Recorded() = {};
        ASSERT_TRUE(ImportTkinter());
        ASSERT_TRUE(InitTkRoot());
        InstallEventLoopTimers(&timers_);
    }
    void TearDown() override {
        MacTimer::KillTimer(kNoWindow, 1);
        InstallEventLoopTimers(nullptr);
        if (TkRoot() != nullptr) RunPython("import __main__\n__main__.__dict__.pop('top', None)\nroot.destroy()", TkRoot());
        ReleaseTkinter();
    }
    std::string Python(const std::string& code) { return RunPython(code, TkRoot()); }

    // Runs the main loop until quit, with a guard that ends a loop that
    // nothing quits.
    void RunLoop() {
        Python("root.after(10000, root.quit)");
        RunTkMainLoop();
    }

    // A toplevel holding a frame made as the view's GL frame is made, shown
    // and drawn; answers the frame's Tk path. The toplevel stays reachable
    // as __main__.top.
    std::string MakeGlFrame(int width, int height) {
        const std::string path = Python(
            "import tkinter, __main__\n"
            "top = tkinter.Toplevel(root)\n"
            "top.geometry('+30+30')\n"
            "frame = tkinter.Frame(top, background='', bd=0, highlightthickness=0, width=" +
            std::to_string(width) + ", height=" + std::to_string(height) +
            ")\n"
            "frame.pack()\n"
            "root.update()\n"
            "__main__.top = top\n"
            "result = str(frame)");
        return path.substr(1, path.size() - 2);  // the repr's quotes
    }

    TclEventLoopTimers timers_;
};

}  // namespace tk_test
