// Calls from the audio layer up into the main view's interaction and commands
// (src/interaction/) that the document's table (document/interaction_hooks.h)
// does not already hold: the view's resets after a load and the status
// hints and texts. The progress message, the busy cursor, the drag, the
// cursor, the time axis, the scroll bar and the window title are the
// document's entries.
// The interaction layer installs its functions when the program starts;
// until then, in the Ripper and in tests, the defaults do nothing. Main
// thread only: callers on other threads post these calls to it.
#pragma once

#include "platform/text16.h"

namespace audio {

struct InteractionHooks {
    // The view's resets once a wave has been read: its Rip view state, and
    // the flag that marks its drawing as stale.
    void (*RipViewResetHook)() = [] {};
    void (*ClearStaleViewFlag)() = [] {};
    // Shows the identifier's text as the status hint.
    void (*ShowStatusHint)(const char* identifier) = [](const char*) {};
    // Shows a text as the status text (an empty text clears it).
    void (*ShowStatusText)(const Text16* text) = [](const Text16*) {};
};

inline InteractionHooks& interactionHooks() {
    static InteractionHooks hooks;
    return hooks;
}

}  // namespace audio
