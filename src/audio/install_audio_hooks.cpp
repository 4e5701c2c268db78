/*
 * Fills the document layer's hook table with the audio layer's functions, so that document code
 * can call into audio through the table. Some entries are the functions themselves; others are
 * small lambdas that read a global or adapt a signature. Two further installers are called along
 * the way for playback and recording.
 */
#include "audio/install_audio_hooks.h"

#include "audio/capture_device.h"
#include "audio/capture_thread.h"
#include "audio/channel_reading.h"
#include "audio/codec_import.h"
#include "audio/codec_mp3_decode.h"
#include "audio/recording.h"
#include "audio/current_wave_format.h"
#include "audio/engine_activity.h"
#include "audio/playback_format.h"
#include "audio/playback_commands.h"
#include "audio/reading_state.h"
#include "audio/wave_open.h"
#include "document/audio_hooks.h"

void InstallAudioHooks() {
    document::AudioHooks& hooks = document::audioHooks();
    // The flag is read at each call of the hook, not at installation, so the answer follows the
    // engine's state.
    hooks.IsWaveLoadActive = [] { return WaveLoadActive != 0; };
    hooks.IsRecordingActive = [] { return RecordingActive != 0; };
    // Asking CurrentWaveFormat each time matters because the pointer moves when a file's format is
    // held or reset.
    hooks.CurrentWaveBitsPerSample = [] { return static_cast<int32_t>(CurrentWaveFormat()->bitsPerSample); };
    hooks.ChannelBufferCount = [] { return static_cast<int32_t>(ChannelSampleBuffers.channelBufferCount); };
    hooks.CaptureDocumentState = CaptureDocumentState;
    hooks.RestoreDocumentState = RestoreDocumentState;
    hooks.IsEngineBusy = IsEngineBusy;
    hooks.OpenWaveFile = WVOpenWaveFile;
    hooks.ConvertToWave = ConvertToWave;
    hooks.RenderSampleRate = [] { return static_cast<int32_t>(PlaybackFormat.sampleRate); };
    hooks.ResetDecodeTimeRange = ResetDecodeTimeRange;
    // The lambda returns nothing, so a caller of this hook gets no result from the import.
    hooks.ImportAiff = [](const Text16* path) { ImportAiff(path); };
    hooks.DecodeToTempWave = [](const Text16* path, int32_t type, float start, float end) {
        DecodeToTempWave(path, type, start, end);
    };
    InstallWavePlaybackHooks();
    hooks.ClearRecordingState = ClearRecordingState;
    hooks.InputDeviceCount = InputDeviceCount;
    hooks.MidiDeviceCount = [] { return int32_t{0}; };  // no MIDI input is built
    hooks.BuildCaptureFormatTable = [] { BuildCaptureFormatTable(); };
    InstallRecordingHooks();
}
