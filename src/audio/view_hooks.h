// Calls from the audio layer up into the drawing layer and the OpenGL view
// (src/view/): the zoom that follows a load or a playback, and the note
// images drawn again once a load has finished. The view installs its
// functions when the program starts; until then, in the Ripper (which has no
// view) and in tests, the defaults do nothing. Main thread only: callers on
// other threads post these calls to it.
#pragma once

#include <cstdint>

namespace audio {

struct ViewHooks {
    // Starts an animated zoom of the main view towards the factor, about the
    // anchor (0: the view's centre).
    void (*StartSmoothZoom)(int32_t anchor, float factor) = [](int32_t, float) {};
    // Draws again the cached image of every note of the current Rip that has
    // one (under the NoteImageLock when takeLock).
    void (*RenderNoteImages)(bool takeLock) = [](bool) {};
    // Scrolls the main view smoothly to a horizontal offset in pixels.
    void (*StartSmoothScroll)(float offset) = [](float) {};
    // The main view's width in pixels, and whether its flag that keeps it
    // still while the zoom is not the smallest is set.
    int32_t (*MainViewWidth)() = []() -> int32_t { return 0; };
    bool (*KeepsViewStill)() = []() -> bool { return false; };
};

inline ViewHooks& viewHooks() {
    static ViewHooks hooks;
    return hooks;
}

}  // namespace audio
