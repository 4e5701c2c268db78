#pragma once
// The audio state of a new track, reset when a track is added with its
// audio reset.
#include <cstdint>

// The engine's channel sample buffers go, the shared wave format becomes
// the built-in one (PCM, 48000 Hz, 16 bits, mono) and the track takes its
// tag, channels and rate as a 16-bit format, its analysis timing and, while
// the capture is being set up, a new capture buffer. False while the engine
// reads, records or finishes a recording, and when the capture buffer
// cannot be made.
bool ResetTrackAudio(int32_t track);

// Cuts the samples of frames [startFrame, startFrame + frameCount) out of
// the current Rip's raw audio file. The shortened file is written aside and
// replaces the track's only when complete; on any failure the original
// stays and the answer is false. Nothing (true) for a track that takes no
// wave audio or holds another track's audio.
bool DeleteAudioRange(int32_t startFrame, int32_t frameCount);
