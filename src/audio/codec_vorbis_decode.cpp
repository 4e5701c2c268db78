#include "audio/codec_vorbis_decode.h"

#include <vorbis/vorbisfile.h>

#include "audio/codec_feedback.h"
#include "audio/codec_wave_writer.h"
#include "audio/vorbis_channel_order.h"
#include "platform/file_ops.h"

namespace {

constexpr int kVorbisReadBytes = 4096;

// The open vorbisfile state, cleared with the object.
class VorbisInput {
public:
    ~VorbisInput() {
        if (open_) ov_clear(&file_);
    }

    bool Open(const Text16* path) {
        open_ = ov_fopen(ToPosixPath(path).c_str(), &file_) == 0;
        return open_;
    }

    OggVorbis_File* File() { return &file_; }

private:
    OggVorbis_File file_{};
    bool open_ = false;
};

// Channels and rate of the first stream; a chained stream must keep them.
struct StreamShape {
    int channels = 0;
    long rate = 0;
};

bool HasShape(const vorbis_info* info, StreamShape shape) {
    return info && info->channels == shape.channels && info->rate == shape.rate;
}

// Puts whole frames of 16-bit samples from Vorbis into WAVE channel order.
void ReorderToWave(const char* in, char* out, size_t bytes, int channels) {
    const size_t frameBytes = static_cast<size_t>(channels) * 2;
    for (size_t frame = 0; frame + frameBytes <= bytes; frame += frameBytes) {
        for (int c = 0; c < channels; ++c) {
            const size_t from = frame + static_cast<size_t>(VorbisChannelOfWaveChannel(channels, c)) * 2;
            out[frame + static_cast<size_t>(c) * 2] = in[from];
            out[frame + static_cast<size_t>(c) * 2 + 1] = in[from + 1];
        }
    }
}

// Reads 16-bit little-endian signed PCM until the end; 0, or a negative
// vorbisfile error (or -1 when the output fails or the stream changes shape).
// vorbisfile hands out whole frames.
long DecodeAll(OggVorbis_File* file, StreamShape shape, DecodedWaveFile& output) {
    char buffer[kVorbisReadBytes];
    char waveOrder[kVorbisReadBytes];
    while (true) {
        int section = 0;
        const long got = ov_read(file, buffer, kVorbisReadBytes, 0, 2, 1, &section);
        if (got == 0) return 0;
        if (got == OV_HOLE) continue;
        if (got < 0) return got;
        if (!HasShape(ov_info(file, section), shape)) return -1;
        ReorderToWave(buffer, waveOrder, static_cast<size_t>(got), shape.channels);
        if (!output.Append(waveOrder, static_cast<size_t>(got))) return -1;
    }
}

}  // namespace

int VorbisDecodeToWave(const Text16* path, const Text16* wave) {
    long result = -1;
    {
        ScopedProgress progress("MGS_SBvorbisopen");
        VorbisInput input;
        DecodedWaveFile output;
        if (input.Open(path) && output.Create(wave)) {
            const vorbis_info* info = ov_info(input.File(), -1);
            const StreamShape shape{info ? info->channels : 0, info ? info->rate : 0};
            result = shape.channels > 0 ? DecodeAll(input.File(), shape, output) : -1;
            if (result == 0 && !output.Finish(static_cast<uint16_t>(shape.channels),
                                              static_cast<uint32_t>(shape.rate), 16)) {
                result = -1;
            }
        }
    }
    if (result == 0) return 0;
    ShowCodecMessage("ER_WVOpeningErrOnMac");
    return static_cast<int>(result);
}
