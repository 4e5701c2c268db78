#pragma once
// A bare Tcl interpreter on the test's thread, whose event loop the tests
// turn by hand until a condition holds (with a generous guard so that a
// fault fails the test instead of hanging it).

#include <gtest/gtest.h>
#include <tcl.h>

#include <functional>

class TclLoopTest : public ::testing::Test {
protected:
    void SetUp() override {
        Tcl_FindExecutable(nullptr);
        interp_ = Tcl_CreateInterp();
    }
    void TearDown() override { Tcl_DeleteInterp(interp_); }

    // Turns the loop until done() holds; false when the guard ran out first.
    bool RunLoopUntil(const std::function<bool()>& done) {
        bool expired = false;
        Tcl_TimerToken guard = Tcl_CreateTimerHandler(
            10000, [](ClientData flag) { *static_cast<bool*>(flag) = true; }, &expired);
        while (!done() && !expired) Tcl_DoOneEvent(TCL_ALL_EVENTS);
        Tcl_DeleteTimerHandler(guard);
        return done();
    }

    Tcl_Interp* interp_ = nullptr;
};
