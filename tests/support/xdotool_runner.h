// A person's pointer and keyboard in the display tests: runs xdotool, which
// sends its events through the X server's XTest extension, and keeps the Tk
// loop running meanwhile. Main thread only.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

struct Tcl_Interp;

// Runs `xdotool` with the arguments (an argument vector, never a shell
// command line) while the Tk loop of interp runs, until xdotool has ended
// and every event it caused has been handled. Fails when xdotool cannot
// start, fails, or has not ended within guardMs (it is then killed); the
// guard only keeps a stuck run from hanging the test.
::testing::AssertionResult RunXdotool(Tcl_Interp* interp, const std::vector<std::string>& arguments,
                                      int guardMs = 10000);
