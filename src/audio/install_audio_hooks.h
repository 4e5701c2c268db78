// The audio layer's answers to the document's questions (document/
// audio_hooks.h): whether a wave is being read or recorded, the sample size
// of the wave being read, the channel-buffer count, and the reader state and
// wave format that Rip files keep. Each program installs them at start-up.
#pragma once

void InstallAudioHooks();
