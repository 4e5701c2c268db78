// The Ripper's window: the driver's status text, a progress bar from 0 to
// 100 and a Finish button on a pale blue background, with the percentage in
// the window's title (where a desktop shows it in the task list). Built in
// code over a Tcl interpreter and Tk of its own; Tk is touched only on the
// main thread, which runs Tk's loop, while a polling thread calls the
// driver and posts what it reports.
#pragma once

#include <string>

// Opens Tk on the display and builds the window; false (nothing left
// behind) when no display can be opened. Main thread only.
bool OpenRipperWindow();

// Initialises the driver, starts the polling thread and runs Tk's loop.
// Never returns: the process ends when the driver reports that it exits
// (status 0) or when the user quits. Only after OpenRipperWindow answered
// true.
[[noreturn]] void RunRipperWindow();

// The window's title for a percentage: "Sonabelle Ripper - 42%".
std::string RipperWindowTitle(int percent);
