// Calls from the audio layer up into the main view's interaction and commands
// (src/interaction/) that the document's table (document/interaction_hooks.h)
// does not already hold: the view's resets after a load, the status hints
// and texts, and what playback asks of the view (the span of a note set, the
// visible time range, the scroll to the selection). The progress message,
// the busy cursor, the drag, the cursor, the time axis, the scroll bar and
// the window title are the document's entries.
// The interaction layer installs its functions when the program starts;
// until then, in the Ripper and in tests, the defaults do nothing. Main
// thread only: callers on other threads post these calls to it.
#pragma once

#include <cstdint>

#include "platform/text16.h"

struct NoteList;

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
    // The earliest start and the latest end in seconds of a note set (null:
    // the selection), with the echo tails when asked; a start below 0 means
    // the set has no notes.
    void (*NoteSetTimeSpan)(float& start, float& end, bool includeEchoTails, const NoteList* list) =
        [](float& start, float& end, bool, const NoteList*) {
            start = -1.0f;
            end = -1.0f;
        };
    // Scrolls the view smoothly so that the selection's start, when it is 0
    // or more, comes into view.
    void (*ScrollViewToSelectionStart)() = [] {};
    // The start and end in seconds of the view's visible time range.
    void (*VisibleTimeRange)(float& start, float& end) = [](float& start, float& end) {
        start = 0.0f;
        end = 0.0f;
    };
    // Where a recording into the current Rip goes, in seconds (the play
    // position, else the stored marker, else the end of the last bar).
    float (*RecordPosition)() = []() -> float { return 0.0f; };
    // The index of the first bar line of the current Rip after a time (0.001
    // s tolerance), with the start and end times of the bar around it; the
    // bar count, both times -1, when no line follows; -1 without a Rip.
    int32_t (*FindBarAtTime)(float time, float& barStart, float& barEnd) = [](float, float& barStart, float& barEnd) {
        barStart = barEnd = 0.0f;
        return int32_t{-1};
    };
    // Empties the time-range selection.
    void (*ClearTimeSelection)() = [] {};
    // Refreshes the pointer information display from the scroll origin.
    void (*RefreshPointerStatus)() = [] {};
    // The recording's progress message: a title and two texts.
    void (*ShowCaptureProgress)(const Text16* title, const Text16* first, const Text16* second) =
        [](const Text16*, const Text16*, const Text16*) {};
};

inline InteractionHooks& interactionHooks() {
    static InteractionHooks hooks;
    return hooks;
}

}  // namespace audio
