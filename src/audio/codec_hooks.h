// What the codecs need from the units above them that are not built yet:
// the import check of recording. Its owner installs it when the program
// starts; until then, and in tests, the default lets every import go on.
#pragma once

#include <cstdint>

#include "platform/text16.h"

struct CodecHooks {
    // The check before an audio file is imported into a new Rip (recording's
    // PrepareRipForImport); false refuses, having said why.
    bool (*PrepareRipForImport)(const Text16* path) = [](const Text16*) { return true; };
};

inline CodecHooks& codecHooks() {
    static CodecHooks hooks;
    return hooks;
}
