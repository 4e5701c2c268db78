/*
 * Builds a consistent PCM format from requested values and keeps the playback copy, which the
 * overloads without a rate read at each call, so a new format affects later conversions only.
 */
#include "audio/playback_format.h"

#include <cmath>

PcmWaveFormat MakePlaybackFormat(int32_t rate, int32_t channels, int32_t bits) {
    PcmWaveFormat format;
    format.sampleRate = static_cast<uint32_t>(rate != 0 ? rate : 48000);
    format.channels = static_cast<uint16_t>(channels != 0 ? channels : 2);
    format.bitsPerSample = static_cast<uint16_t>(bits != 0 ? bits : 16);
    // Uses the fields already defaulted above: 16 / 8 * 2 gives 4 bytes, then 48000 * 4 gives byte
    // rate 192000.
    format.blockAlign = static_cast<uint16_t>(format.bitsPerSample / 8 * format.channels);
    format.byteRate = format.sampleRate * format.blockAlign;
    format.formatTag = format.bitsPerSample <= 31 ? 1 : 3;
    format.extraSize = 0;
    return format;
}

PcmWaveFormat PlaybackFormat = MakePlaybackFormat(0, 0, 0);

void SetPlaybackFormat(int32_t rate, int32_t channels, int32_t bits) {
    PlaybackFormat = MakePlaybackFormat(rate, channels, bits);
}

int32_t SecondsToSamples(double seconds, uint32_t sampleRate) {
    return static_cast<int32_t>(std::lround(seconds * sampleRate));
}

int32_t SecondsToSamples(double seconds) { return SecondsToSamples(seconds, PlaybackFormat.sampleRate); }

int32_t RoundedSampleSpan(int32_t a, int32_t b, float x, uint32_t sampleRate) {
    const double half = static_cast<uint32_t>(a) < static_cast<uint32_t>(b) ? -0.5001 : 0.5001;
    // Truncation drops toward zero, so the half carries the span's sign: 6 frames of 0.01 s at
    // 48000 Hz give 2880, the reverse -2880.
    return static_cast<int32_t>(std::trunc(sampleRate * (static_cast<double>(a - b) * x) + half));
}

int32_t RoundedSampleSpan(int32_t a, int32_t b, float x) {
    return RoundedSampleSpan(a, b, x, PlaybackFormat.sampleRate);
}
