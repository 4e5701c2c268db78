// Calls from the audio layer up into the editing operations (src/editing/):
// the wave-data task finds the bars and beats of a freshly read Rip. The
// editing layer installs its functions when the program starts; until then,
// in the Ripper and in tests, the defaults change nothing.
#pragma once

namespace audio {

struct EditingHooks {
    // Clears the current Rip's bar lines, finds its bars and beats again and
    // reports the new bar lines (with showProgress, under a progress message).
    void (*DetectRhythm)(bool showProgress) = [](bool) {};
};

inline EditingHooks& editingHooks() {
    static EditingHooks hooks;
    return hooks;
}

}  // namespace audio
