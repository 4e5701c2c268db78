#include "editing/track_audio_reset.h"

#include "audio/capture_device.h"
#include "audio/channel_reading.h"
#include "audio/current_wave_format.h"
#include "audio/engine_activity.h"
#include "audio/recording.h"
#include "document/track_files.h"
#include "document/track_store.h"
#include "document/track_timing.h"

namespace {

constexpr uint32_t kBuiltInSampleRate = 48000;
constexpr uint16_t kBuiltInChannels = 1;  // recordings are captured in mono
constexpr uint16_t kSampleBytes = 2;

void SetBuiltInWaveFormat()
{
  ResetCurrentWaveFormat();
  PcmWaveFormat& format = DefaultWaveFormat;
  format.formatTag = 1;
  format.sampleRate = kBuiltInSampleRate;
  format.bitsPerSample = 16;
  format.channels = kBuiltInChannels;
  format.blockAlign = static_cast<uint16_t>(kSampleBytes * format.channels);
  format.byteRate = format.sampleRate * format.blockAlign;
}

// Each channel of a track is kept as a 16-bit mono file.
void TakeWaveFormat(PcmWaveFormat& track, const PcmWaveFormat& shared)
{
  track.formatTag = shared.formatTag;
  track.channels = shared.channels;
  track.sampleRate = shared.sampleRate;
  track.blockAlign = kSampleBytes;
  track.bitsPerSample = 16;
  track.byteRate = kSampleBytes * shared.sampleRate;
}

}  // namespace

bool ResetTrackAudioState(int32_t track, bool releaseBuffers, bool keepTempFiles)
{
  if (IsWaveWorkActive()) return false;
  TrackRecord* record = TrackAt(track);
  if (record == nullptr) return false;
  record->frameCount = 0;
  record->frameTableBase = 0;
  record->frameTableOffset = 0;
  if (!keepTempFiles) WVDeleteTrackTempFiles(static_cast<uint32_t>(ResolveTrack(track)));
  if (releaseBuffers) {
    ReleaseChannelSampleBuffers();
    SetBuiltInWaveFormat();
    TakeWaveFormat(record->waveFormat, *CurrentWaveFormat());
    SetAnalysisFrameTiming(track);
    if (CaptureSetUpMark != 0 && CreateCaptureBuffer(*CurrentWaveFormat()) != 0) return false;
  }
  return true;
}
