// The format that playback renders and plays: sample rate, channels and bits
// of the audio the note renderer makes for the output queue, with the two
// conversions from seconds and frames to sample positions at its rate.
//
// PlaybackFormat belongs to playback. Bounce and export render in a format
// of their own (a RenderContext made from their options, audio/
// resynthesis.h) and never change it, so a bounce made while playback runs
// leaves the playback's rate alone. Set on the main thread before playback
// starts; read by the playback fill.
#pragma once

#include <cstdint>

#include "document/pcm_wave_format.h"

// A PCM format record for a render: rate 0 means 48000 Hz, channels 0 means
// 2, bits 0 means 16; block align (bits / 8) x channels, byte rate rate x
// block align, format tag 1 up to 31 bits and 3 (float) from 32, no extra
// bytes.
PcmWaveFormat MakePlaybackFormat(int32_t rate, int32_t channels, int32_t bits);

// The playback's format; 48000 Hz, 2 channels, 16 bits until set.
extern PcmWaveFormat PlaybackFormat;

// PlaybackFormat = MakePlaybackFormat(rate, channels, bits).
void SetPlaybackFormat(int32_t rate, int32_t channels, int32_t bits);

// Seconds to a sample position at the rate, rounded to nearest (halves away
// from zero); without a rate, at the playback's.
int32_t SecondsToSamples(double seconds, uint32_t sampleRate);
int32_t SecondsToSamples(double seconds);

// The sample span of the frames from b to a at x seconds a frame:
// trunc(rate x (a - b) x x + 0.5001), or - 0.5001 when a is below b (the two
// compared unsigned); without a rate, at the playback's.
int32_t RoundedSampleSpan(int32_t a, int32_t b, float x, uint32_t sampleRate);
int32_t RoundedSampleSpan(int32_t a, int32_t b, float x);
