/*
 * Pulls a render block by block, turns its integer samples into floats in Vorbis channel order and
 * passes them to the Ogg writer until the render has no more frames.
 */
#include "audio/codec_vorbis_encode.h"

#include <vector>

#include "audio/codec_export_render.h"
#include "audio/ogg_vorbis_writer.h"
#include "audio/vorbis_channel_order.h"
#include "platform/buffered_file.h"

namespace {

constexpr int kVorbisBlockFrames = 1024;

// Puts frames of left-justified samples in WAVE channel order into the
// writer's buffer, each channel at its Vorbis place.
void FillBuffer(float** buffer, const int32_t* samples, int frames, int channels) {
    for (int c = 0; c < channels; ++c) {
        float* vorbisChannel = buffer[VorbisChannelOfWaveChannel(channels, c)];
        // Dividing by 2 to the 31st maps the full 32-bit range onto -1 up to just below 1: a
        // sample of -1073741824 becomes -0.5.
        for (int i = 0; i < frames; ++i)
            vorbisChannel[i] = static_cast<float>(samples[i * channels + c] / 2147483648.0);
    }
}

bool EncodeAll(ExportRender& render, OggVorbisWriter& vorbis, FileStream* out) {
    const int channels = render.Format().channels;
    if (!vorbis.Begin(out, channels, static_cast<long>(render.Format().sampleRate))) return false;
    std::vector<int32_t> samples(static_cast<size_t>(kVorbisBlockFrames) * channels);
    while (const uint32_t frames = render.ReadFrames(samples.data(), kVorbisBlockFrames)) {
        const int count = static_cast<int>(frames);
        FillBuffer(vorbis.Buffer(count), samples.data(), count, channels);
        if (!vorbis.Wrote(count)) return false;
    }
    // The loop ends on a read of 0 frames and so never passes 0 itself; this one call does, after
    // the last block.
    return vorbis.Wrote(0);
}

}  // namespace

bool EncodeRenderAsOggVorbis(ExportRender& render, const Text16* path) {
    FileStream* out = OpenFileByMode(path, kFileModeWrite, false, 0);
    if (!out) return false;
    bool encoded = false;
    {
        // The inner scope destroys the writer while the stream it was given is still open.
        OggVorbisWriter vorbis;
        encoded = EncodeAll(render, vorbis, out);
    }
    return !CloseFile(out) && encoded;
}
