#pragma once
// Calls from the document layer up into the audio layer (src/audio/).
// Installed when the program starts; until then, and in tests, the defaults
// answer as an idle engine with no wave being read.

#include <cstdint>

namespace document {

struct AudioHooks {
  // Whether a recording is running (the engine's recording flag).
  bool (*IsRecordingActive)() = []() -> bool { return false; };
  // Bits per sample of the wave being read (CurrentWaveFormat); 0 for none.
  int32_t (*CurrentWaveBitsPerSample)() = []() -> int32_t { return 0; };
};

inline AudioHooks& audioHooks()
{
  static AudioHooks hooks;
  return hooks;
}

}  // namespace document
