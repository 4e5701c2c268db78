// What the codecs need from the units above them that are not built yet:
// the import check of recording and the render that exports encode. The
// owners install their functions when the program starts; until then, and in
// tests, the defaults answer as a program that lets every import go on and
// has nothing to render.
#pragma once

#include <cstdint>

#include "platform/text16.h"

struct CodecHooks {
    // The check before an audio file is imported into a new Rip (recording's
    // PrepareRipForImport); false refuses, having said why.
    bool (*PrepareRipForImport)(const Text16* path) = [](const Text16*) { return true; };

    // Renders the track's notes into a wave file (a null path: "TEMP.fw" in
    // the shared folder) in the given format (0 for each value: 48000 Hz, 2
    // channels, 16 bits). The data chunk holds exactly the rendered range
    // (the time selection, or the whole track) from its first byte on.
    bool (*BounceTrack)(const Text16* path, int32_t rate, int32_t channels, int32_t bits, int32_t track) =
        [](const Text16*, int32_t, int32_t, int32_t, int32_t) { return false; };
};

inline CodecHooks& codecHooks() {
    static CodecHooks hooks;
    return hooks;
}
