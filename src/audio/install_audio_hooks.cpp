#include "audio/install_audio_hooks.h"

#include "audio/channel_reading.h"
#include "audio/current_wave_format.h"
#include "audio/engine_activity.h"
#include "audio/reading_state.h"
#include "document/audio_hooks.h"

void InstallAudioHooks() {
    document::AudioHooks& hooks = document::audioHooks();
    hooks.IsWaveLoadActive = [] { return WaveLoadActive != 0; };
    hooks.IsRecordingActive = [] { return RecordingActive != 0; };
    hooks.CurrentWaveBitsPerSample = [] { return static_cast<int32_t>(CurrentWaveFormat()->bitsPerSample); };
    hooks.ChannelBufferCount = [] { return static_cast<int32_t>(ChannelSampleBuffers.channelBufferCount); };
    hooks.CaptureDocumentState = CaptureDocumentState;
    hooks.RestoreDocumentState = RestoreDocumentState;
}
