#include "audio/codec_flac_decode.h"

#include <FLAC/stream_decoder.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "audio/codec_feedback.h"
#include "audio/codec_hooks.h"
#include "audio/codec_wave_writer.h"
#include "platform/file_ops.h"

namespace {

struct DecoderDeleter {
    void operator()(FLAC__StreamDecoder* decoder) const { FLAC__stream_decoder_delete(decoder); }
};
using FlacDecoder = std::unique_ptr<FLAC__StreamDecoder, DecoderDeleter>;

// The decode in progress: the stream's shape from STREAMINFO and the WAVE
// being written.
struct FlacDecodeState {
    DecodedWaveFile output;
    uint64_t totalSamples = 0;
    uint32_t sampleRate = 0;
    uint32_t channels = 0;
    uint32_t bitsPerSample = 0;
    std::vector<uint8_t> frameBytes;
};

uint32_t WholeBytes(uint32_t bits) { return (bits + 7) / 8; }

// A sample of `bits` bits as `bytes` little-endian bytes, left-justified;
// single bytes are unsigned, as WAVE files store 8-bit samples.
void StoreSample(uint8_t* out, int32_t sample, uint32_t bits, uint32_t bytes) {
    auto value = static_cast<uint32_t>(sample) << (8 * bytes - bits);
    if (bytes == 1) value ^= 0x80;
    for (uint32_t i = 0; i < bytes; ++i) out[i] = static_cast<uint8_t>(value >> (8 * i));
}

bool FrameFitsStream(const FlacDecodeState& state, const FLAC__Frame* frame,
                     const FLAC__int32* const buffer[]) {
    if (state.totalSamples == 0 || (state.channels != 1 && state.channels != 2)) return false;
    if (frame->header.channels != state.channels || frame->header.bits_per_sample != state.bitsPerSample)
        return false;
    for (uint32_t c = 0; c < state.channels; ++c) {
        if (!buffer[c]) return false;
    }
    return true;
}

FLAC__StreamDecoderWriteStatus WriteFrame(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                          const FLAC__int32* const buffer[], void* client) {
    auto& state = *static_cast<FlacDecodeState*>(client);
    if (!FrameFitsStream(state, frame, buffer)) return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    const uint32_t bytes = WholeBytes(state.bitsPerSample);
    const uint32_t frames = frame->header.blocksize;
    state.frameBytes.resize(static_cast<size_t>(frames) * state.channels * bytes);
    uint8_t* out = state.frameBytes.data();
    for (uint32_t i = 0; i < frames; ++i) {
        for (uint32_t c = 0; c < state.channels; ++c, out += bytes) {
            StoreSample(out, buffer[c][i], state.bitsPerSample, bytes);
        }
    }
    if (!state.output.Append(state.frameBytes.data(), state.frameBytes.size())) {
        return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    }
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

void KeepStreamInfo(const FLAC__StreamDecoder*, const FLAC__StreamMetadata* metadata, void* client) {
    if (metadata->type != FLAC__METADATA_TYPE_STREAMINFO) return;
    auto& state = *static_cast<FlacDecodeState*>(client);
    const FLAC__StreamMetadata_StreamInfo& info = metadata->data.stream_info;
    state.totalSamples = info.total_samples;
    state.sampleRate = info.sample_rate;
    state.channels = info.channels;
    state.bitsPerSample = info.bits_per_sample;
}

// Errors in the stream (lost sync, bad frames) are judged by the outcome:
// a damaged frame fails the MD5 check at the end.
void IgnoreStreamError(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*) {}

bool Decode(FlacDecodeState& state, const Text16* path, bool ogg, const Text16* wave) {
    if (!state.output.Create(wave)) return false;
    FlacDecoder decoder(FLAC__stream_decoder_new());
    if (!decoder || !FLAC__stream_decoder_set_md5_checking(decoder.get(), true)) return false;
    const std::string file = ToPosixPath(path);
    const auto init = ogg ? FLAC__stream_decoder_init_ogg_file : FLAC__stream_decoder_init_file;
    if (init(decoder.get(), file.c_str(), WriteFrame, KeepStreamInfo, IgnoreStreamError, &state) !=
        FLAC__STREAM_DECODER_INIT_STATUS_OK) {
        return false;
    }
    const bool processed = FLAC__stream_decoder_process_until_end_of_stream(decoder.get());
    const bool md5Matched = FLAC__stream_decoder_finish(decoder.get());
    if (!processed || !md5Matched || state.output.DataBytes() == 0) return false;
    const uint32_t bytes = WholeBytes(state.bitsPerSample);
    return state.output.Finish(static_cast<uint16_t>(state.channels), state.sampleRate,
                               static_cast<uint16_t>(8 * bytes));
}

}  // namespace

int FlacDecodeToWave(const Text16* path, bool ogg, const Text16* wave) {
    bool decoded = false;
    {
        ScopedBusy busy;
        ScopedProgress progress("MGS_SBFLACopen");
        FlacDecodeState state;
        decoded = Decode(state, path, ogg, wave);
    }
    if (decoded) return 0;
    ShowCodecMessage("ER_WVOpeningErrOnMac");
    return -1;
}
