// Calls from the audio layer up into the editing operations (src/editing/):
// the wave-data task finds the bars and beats of a freshly read Rip,
// playback asks where the selection starts and ends, and a recording adds its
// track and sets aside (then puts back) the notes after the record position.
// The editing layer installs its functions when the program starts; until
// then, in the Ripper and in tests, the defaults change nothing, find no
// selection and add no track.
#pragma once

#include <cstdint>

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

    // Adds an empty track at the index and makes it current (a recording
    // that starts a new Rip); false when refused. Refused until installed.
    bool (*NewTrack)(int32_t index, bool keepSourceLink) = [](int32_t, bool) -> bool { return false; };
    // The place 0..1 of a time between the bar lines around it (of the
    // longest track when asked, else of the current Rip); 0 without bars.
    float (*BarPositionAtTime)(bool useLongest, float time) = [](bool, float) -> float { return 0.0f; };
    // The time operations on the current Rip that an insert recording uses:
    // an empty stretch inserted (or appended) at a position; the notes of a
    // range copied to the note clipboard; the notes of a range deleted and
    // the gap closed; the clipboard pasted at a time under the DocumentLock.
    void (*InsertTime)(float position, float length) = [](float, float) {};
    void (*CopyRangeToClipboard)(float start, float length) = [](float, float) {};
    void (*DeleteNotesInRange)(float start, float length) = [](float, float) {};
    void (*PasteFromClipboard)(float time) = [](float) {};
};

inline EditingHooks& editingHooks() {
    static EditingHooks hooks;
    return hooks;
}

}  // namespace audio
