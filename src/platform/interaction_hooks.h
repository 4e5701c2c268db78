// Calls from the platform layer up into the interaction layer. The
// interaction layer installs its functions at start-up; until then, and in
// programs without it, the defaults below answer.
#pragma once

#include <cstdint>

#include "platform/input.h"

namespace platform {

struct InteractionHooks {
    // The note view's press handler: 1 when a cue action took the press.
    int32_t (*NoteViewMouseDown)(const ViewClickEvent& event) = [](const ViewClickEvent&) { return int32_t{0}; };
    // Sets the view's drag mode (and its companion byte) to 0: no drag.
    void (*ResetDragMode)() = [] {};
};

inline InteractionHooks& interactionHooks()
{
    static InteractionHooks hooks;
    return hooks;
}

}  // namespace platform
