#pragma once
// The audio state of a track slot, reset when a track is added.
#include <cstdint>

// Clears the track's frame count and frame-table fields and, unless
// keepTempFiles, deletes its working files. With releaseBuffers the
// engine's channel sample buffers go, the shared wave format becomes the
// built-in one (PCM, 48000 Hz, 16 bits, mono) and the track takes its tag,
// channels and rate as a 16-bit format, its analysis timing and, while the
// capture is being set up, a new capture buffer. False while the engine
// reads, records or finishes a recording, and when the capture buffer
// cannot be made.
bool ResetTrackAudioState(int32_t track, bool releaseBuffers, bool keepTempFiles);

// Cuts the samples of frames [startFrame, startFrame + frameCount) out of
// the current Rip's raw audio file. The shortened file is written aside and
// replaces the track's only when complete; on any failure the original
// stays and the answer is false. Nothing (true) for a track that takes no
// wave audio or holds another track's audio.
bool DeleteAudioRange(int32_t startFrame, int32_t frameCount);
