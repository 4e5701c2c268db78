// Calls from the main view's interaction up into the Tk shell (src/shell/).
// Installed when the shell starts; until then, and in tests, the defaults
// show nothing.
#pragma once

#include "platform/text16.h"

namespace interaction {

struct ShellHooks {
    // Sets the main window's title (zero-terminated).
    void (*SetMainWindowTitle)(const Text16* title) = [](const Text16*) {};
};

inline ShellHooks& shellHooks()
{
    static ShellHooks hooks;
    return hooks;
}

}  // namespace interaction
