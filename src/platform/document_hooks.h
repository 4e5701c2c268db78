// Calls from the platform layer up into the document layer. The settings
// code reads and writes view modes and the current track's time signature,
// which the document owns. The document layer installs its functions at
// start-up; until then, and in programs without the document, the defaults
// below answer with the start values of those modes.
#pragma once

#include <cstdint>

// A time signature as the current track holds it.
struct TimeSignatureSetting {
    int16_t numerator = 4;
    int16_t denominator = 4;
    uint8_t type = 0;
};

struct DocumentHooks {
    // Sets the playback mode (nothing happens when skip is set) and refreshes
    // playback and the view.
    void (*SetPlaybackMode)(int32_t mode, bool skip) = [](int32_t, bool) {};
    // The playback mode now in force.
    int32_t (*PlaybackMode)() = [] { return int32_t{2}; };

    // Sets the pitch-axis (scale) mode back to 0x20 (nothing when skip is set).
    void (*ResetScaleMode)(bool skip) = [](bool) {};
    // The pitch-axis (scale) mode now in force.
    int32_t (*ScaleMode)() = [] { return int32_t{0x20}; };

    // Stores the time signature into the current track (track 0 when there is
    // no current track).
    void (*SetCurrentTimeSignature)(TimeSignatureSetting signature) = [](TimeSignatureSetting) {};
    // The current track's time signature (track 0 when there is none).
    TimeSignatureSetting (*CurrentTimeSignature)() = [] { return TimeSignatureSetting{}; };
};

inline DocumentHooks& documentHooks()
{
    static DocumentHooks hooks;
    return hooks;
}
