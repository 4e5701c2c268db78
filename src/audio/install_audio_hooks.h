// The audio layer's answers to the document's questions (document/
// audio_hooks.h): whether a wave is being read or recorded and whether the
// engine is busy, the sample size of the wave being read, the channel-buffer
// count, the reader state and wave format that Rip files keep, and the
// opening and conversion of audio files (the wave open, the decoders and the
// conversion), the rate notes are rendered at (the playback format's), and
// wave playback. Each program installs them at start-up.
#pragma once

void InstallAudioHooks();
