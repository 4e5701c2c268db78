// The Ripper's two questions, both "Close Sonabelle Ripper?" with Yes and
// No: quitting (or closing the window), and finishing the current track
// early. Asked on the main thread through the installed alert backend.
#pragma once

#include "ripper/ripper_poll_loop.h"

// Asks whether to quit. "No" changes nothing and answers false. "Yes" asks
// the polling to stop, waits until it has, and answers true: the caller
// then ends the process without saving the track being ripped.
bool AllowQuit(QuitManager& quit);

// Asks whether to finish early. "No" changes nothing and answers false;
// "Yes" tells the driver to finish the rip with what was read so far and
// answers true (the caller disables its Finish button).
bool ConfirmFinishEarly();
