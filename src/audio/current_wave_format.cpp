/*
 * Keeps one current-format pointer that refers either to DefaultWaveFormat or to a held heap copy,
 * and writes a 16-bit version of that format into the current track.
 */
#include "audio/current_wave_format.h"

#include <memory>

#include "document/track_store.h"

namespace {

PcmWaveFormat PlainPcmFormat() {
    PcmWaveFormat format;
    format.formatTag = kWaveFormatPcm;
    return format;
}

std::unique_ptr<PcmWaveFormat> heldCopy;
PcmWaveFormat* current = &DefaultWaveFormat;

}  // namespace

PcmWaveFormat DefaultWaveFormat = PlainPcmFormat();

PcmWaveFormat* CurrentWaveFormat() { return current; }

void ResetCurrentWaveFormat() {
    DefaultWaveFormat = PlainPcmFormat();
    current = &DefaultWaveFormat;
    heldCopy.reset();
}

void HoldCurrentWaveFormatCopy(const PcmWaveFormat& format) {
    // The new copy is made before the old one is freed, so format may refer to the held copy
    // itself.
    auto copy = std::make_unique<PcmWaveFormat>(format);
    current = copy.get();
    heldCopy = std::move(copy);
}

bool StoreTrackWaveFormat() {
    TrackRecord* track = TrackAt(-1);
    if (track == nullptr) return false;
    PcmWaveFormat& stored = track->waveFormat;
    stored = *current;
    stored.blockAlign = 2;
    stored.bitsPerSample = 16;
    // At 44100 Hz this gives 88200, whatever the channel count.
    stored.byteRate = 2 * stored.sampleRate;
    return true;
}
