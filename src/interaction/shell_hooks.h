// Calls from the main view's interaction up into the Tk shell (src/shell/).
// Installed when the shell starts; until then, and in tests, the defaults
// show nothing and the user answers nothing.
#pragma once

#include <cstdint>

#include "platform/text16.h"

namespace interaction {

struct ShellHooks {
    // Sets the main window's title (zero-terminated).
    void (*SetMainWindowTitle)(const Text16* title) = [](const Text16*) {};
    // Asks the user for a text: the prompt, and the text to edit in place
    // (at most capacity units with its terminator). True when confirmed.
    bool (*AskForText)(const Text16* prompt, Text16* text, int32_t capacity) =
        [](const Text16*, Text16*, int32_t) { return false; };
    // Opens the time-signature sheet for the current Rip.
    void (*ShowTimeSigSheet)() = [] {};
    // Starts an update check for the product and version; manual: asked
    // for by the user, who is told the answer either way.
    void (*StartUpdateCheck)(const char* product, const char* version, bool manual, int32_t time) =
        [](const char*, const char*, bool, int32_t) {};
    // Whether the build names an update server: without one a check can
    // never succeed.
    bool (*HasUpdateAddress)() = [] { return false; };
};

inline ShellHooks& shellHooks()
{
    static ShellHooks hooks;
    return hooks;
}

}  // namespace interaction
