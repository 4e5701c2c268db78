#include "audio/codec_flac_decode.h"

#include <FLAC/stream_decoder.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "audio/codec_feedback.h"
#include "audio/codec_wave_writer.h"
#include "platform/file_ops.h"

namespace {

struct DecoderDeleter {
    void operator()(FLAC__StreamDecoder* decoder) const { FLAC__stream_decoder_delete(decoder); }
};
using FlacDecoder = std::unique_ptr<FLAC__StreamDecoder, DecoderDeleter>;

// The decode in progress: the stream's shape from STREAMINFO, the WAVE
// being written, and what went wrong on the way.
struct FlacDecodeState {
    DecodedWaveFile output;
    uint64_t totalSamples = 0;
    uint32_t sampleRate = 0;
    uint32_t channels = 0;
    uint32_t bitsPerSample = 0;
    uint64_t decodedSamples = 0;
    bool refused = false;      // a stream we cannot write, or the output failed
    bool streamError = false;  // lost sync, a bad header or a frame that failed its check
    std::vector<uint8_t> frameBytes;
};

// How a decode ended: a whole file, a damaged one whose decodable frames
// were kept, or nothing usable.
enum class FlacOutcome { Whole, Damaged, Failed };

uint32_t WholeBytes(uint32_t bits) { return (bits + 7) / 8; }

// A sample of `bits` bits as `bytes` little-endian bytes, left-justified;
// single bytes are unsigned, as WAVE files store 8-bit samples.
void StoreSample(uint8_t* out, int32_t sample, uint32_t bits, uint32_t bytes) {
    auto value = static_cast<uint32_t>(sample) << (8 * bytes - bits);
    if (bytes == 1) value ^= 0x80;
    for (uint32_t i = 0; i < bytes; ++i) out[i] = static_cast<uint8_t>(value >> (8 * i));
}

bool StreamIsWritable(const FlacDecodeState& state) {
    return state.totalSamples != 0 && (state.channels == 1 || state.channels == 2);
}

bool FrameFitsStream(const FlacDecodeState& state, const FLAC__Frame* frame,
                     const FLAC__int32* const buffer[]) {
    if (frame->header.channels != state.channels || frame->header.bits_per_sample != state.bitsPerSample)
        return false;
    for (uint32_t c = 0; c < state.channels; ++c) {
        if (!buffer[c]) return false;
    }
    return true;
}

// A frame that does not fit the stream ends the decode as damage; the frames
// before it are kept.
FLAC__StreamDecoderWriteStatus WriteFrame(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                          const FLAC__int32* const buffer[], void* client) {
    auto& state = *static_cast<FlacDecodeState*>(client);
    if (!StreamIsWritable(state)) {
        state.refused = true;
        return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    }
    if (!FrameFitsStream(state, frame, buffer)) {
        state.streamError = true;
        return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    }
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
        state.refused = true;
        return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    }
    state.decodedSamples += frames;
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

// libFLAC reports damage here and goes on: it looks for the next frame, and
// a frame that fails its check is given as silence.
void NoteStreamError(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* client) {
    static_cast<FlacDecodeState*>(client)->streamError = true;
}

FlacOutcome Decode(FlacDecodeState& state, const Text16* path, bool ogg, const Text16* wave) {
    if (!state.output.Create(wave)) return FlacOutcome::Failed;
    FlacDecoder decoder(FLAC__stream_decoder_new());
    if (!decoder || !FLAC__stream_decoder_set_md5_checking(decoder.get(), true)) return FlacOutcome::Failed;
    const std::string file = ToPosixPath(path);
    const auto init = ogg ? FLAC__stream_decoder_init_ogg_file : FLAC__stream_decoder_init_file;
    if (init(decoder.get(), file.c_str(), WriteFrame, KeepStreamInfo, NoteStreamError, &state) !=
        FLAC__STREAM_DECODER_INIT_STATUS_OK) {
        return FlacOutcome::Failed;
    }
    const bool processed = FLAC__stream_decoder_process_until_end_of_stream(decoder.get());
    const bool md5Matched = FLAC__stream_decoder_finish(decoder.get());
    if (state.refused || state.output.DataBytes() == 0) return FlacOutcome::Failed;
    const uint32_t bytes = WholeBytes(state.bitsPerSample);
    if (!state.output.Finish(static_cast<uint16_t>(state.channels), state.sampleRate,
                             static_cast<uint16_t>(8 * bytes))) {
        return FlacOutcome::Failed;
    }
    // An unset signature is not checked, so a file cut short is also told by
    // its missing samples.
    const bool whole =
        processed && md5Matched && !state.streamError && state.decodedSamples >= state.totalSamples;
    return whole ? FlacOutcome::Whole : FlacOutcome::Damaged;
}

}  // namespace

int FlacDecodeToWave(const Text16* path, bool ogg, const Text16* wave) {
    FlacOutcome outcome = FlacOutcome::Failed;
    {
        ScopedBusy busy;
        ScopedProgress progress("MGS_SBFLACopen");
        FlacDecodeState state;
        outcome = Decode(state, path, ogg, wave);
    }
    switch (outcome) {
        case FlacOutcome::Whole: return 0;
        case FlacOutcome::Damaged: ShowCodecMessage("ER_WVFLACdamaged"); return 0;
        case FlacOutcome::Failed: break;
    }
    ShowCodecMessage("ER_WVOpeningErrOnMac");
    return -1;
}
