// The RipWaves folder of the test's temporary home, created with its parents.
#pragma once

#include <filesystem>

#include "platform/folders.h"
#include "platform/text16.h"

inline void MakeRipWavesFolder() {
    Text16 folder[kPathCapacity];
    RipWavesFolderPath(folder, nullptr);
    std::filesystem::create_directories(Text16ToUtf8(folder));
}
