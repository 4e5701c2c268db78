// Calls from the audio layer up into the editing operations (src/editing/):
// the wave-data task finds the bars and beats of a freshly read Rip, and
// playback asks where the selection starts and ends. The editing layer
// installs its functions when the program starts; until then, in the Ripper
// and in tests, the defaults change nothing and find no selection.
#pragma once

namespace audio {

struct EditingHooks {
    // Clears the current Rip's bar lines, finds its bars and beats again and
    // reports the new bar lines (with showProgress, under a progress message).
    void (*DetectRhythm)(bool showProgress) = [](bool) {};
    // The start and end in seconds of what the next edit acts on (the time
    // selection, else the selected notes). Without one the editing layer
    // answers a start of 0 (the Rip's duration with toEndWhenNone) and an
    // end of the Rip's duration; the defaults answer -1.
    float (*EditStartTime)(bool toEndWhenNone) = [](bool) -> float { return -1.0f; };
    float (*EditEndTime)() = []() -> float { return -1.0f; };
};

inline EditingHooks& editingHooks() {
    static EditingHooks hooks;
    return hooks;
}

}  // namespace audio
