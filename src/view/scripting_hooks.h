// Calls from the view up into the script runtime (src/scripting/).
// Installed when the runtime starts; until then, and in programs or tests
// without it, the defaults answer as a runtime with no scripts.
#pragma once

#include <cstdint>

namespace view {

// DocumentAccessOwner's answer while nobody holds the document access.
inline constexpr int32_t kNoAccessOwner = -1;

struct ScriptingHooks {
    // The frame of every interface handler: the first hands the document to
    // waiting scripts, the second takes it back for the interface.
    void (*BeginUiCommand)() = [] {};
    void (*EndUiCommand)() = [] {};
    // Runs the scripts' timer bindings whose interval has passed.
    void (*DispatchTimerBindings)() = [] {};
    // Who holds the document access: kNoAccessOwner, -2 the interface, else
    // a RipScript's id.
    int32_t (*DocumentAccessOwner)() = []() -> int32_t { return kNoAccessOwner; };
    // The RipScript that controls the view (its spotlight applies), -1 none.
    int32_t (*ViewControlScript)() = []() -> int32_t { return -1; };
    // The scripts' bindings of the main view's events, each answering
    // whether a binding handled it: a button press or release (button 1 the
    // left one; clickIndex the click count - 1), a key press or release.
    bool (*DispatchMouseBinding)(bool press, int32_t button, int32_t clickIndex, int32_t modifiers) =
        [](bool, int32_t, int32_t, int32_t) { return false; };
    bool (*DispatchKeyBinding)(bool press, int32_t charCode, int32_t modifiers, int32_t character) =
        [](bool, int32_t, int32_t, int32_t) { return false; };
    // Runs the scripts' Motion bindings after a pointer movement.
    void (*DispatchMotionBindings)() = [] {};
};

inline ScriptingHooks& scriptingHooks()
{
    static ScriptingHooks hooks;
    return hooks;
}

}  // namespace view
