/*
 * Turns a render into a FLAC file through libFLAC's stream encoder. EncodeRenderAsFlac picks the
 * sample size, configures an encoder, opens the output file, then moves the render through it
 * block by block, with the samples shifted down to that size. The settings have to be made before
 * the file is initialised, because libFLAC refuses its setters afterwards. The encoder is owned by
 * a smart pointer, so it is deleted on the early returns too.
 */
#include "audio/codec_flac_encode.h"

#include <FLAC/stream_encoder.h>

#include <memory>
#include <vector>

#include "audio/codec_export_render.h"
#include "platform/alerts.h"
#include "platform/file_ops.h"
#include "platform/text_format.h"

namespace {

constexpr uint32_t kFlacBlockFrames = 1024;
constexpr uint32_t kFlacCompressionLevel = 5;
constexpr uint32_t kFloatRenderBits = 24;

struct EncoderDeleter {
    void operator()(FLAC__StreamEncoder* encoder) const { FLAC__stream_encoder_delete(encoder); }
};
using FlacEncoder = std::unique_ptr<FLAC__StreamEncoder, EncoderDeleter>;

void ShowInitFailure(FLAC__StreamEncoderInitStatus status) {
    Text16 detail[kText16Medium];
    Text16FromUtf8(detail, kText16Medium, FLAC__StreamEncoderInitStatusString[status]);
    Text16 text[kText16Medium];
    fb_swprintf(text, kText16Medium, u"ERROR: initializing encoder: %s\n", detail);
    ShowMessage(nullptr, text, 0);
}

bool Configure(FLAC__StreamEncoder* encoder, const ExportRender& render, uint32_t bits) {
    const PcmWaveFormat& format = render.Format();
    return FLAC__stream_encoder_set_verify(encoder, true) &&
           FLAC__stream_encoder_set_compression_level(encoder, kFlacCompressionLevel) &&
           FLAC__stream_encoder_set_channels(encoder, format.channels) &&
           FLAC__stream_encoder_set_bits_per_sample(encoder, bits) &&
           FLAC__stream_encoder_set_sample_rate(encoder, format.sampleRate) &&
           FLAC__stream_encoder_set_total_samples_estimate(encoder, render.Frames());
}

bool EncodeFrames(FLAC__StreamEncoder* encoder, ExportRender& render, uint32_t bits) {
    const uint32_t channels = render.Format().channels;
    std::vector<FLAC__int32> samples(static_cast<size_t>(kFlacBlockFrames) * channels);
    while (const uint32_t frames = render.ReadFrames(samples.data(), kFlacBlockFrames)) {
        // The shift takes the render's samples as left-justified in 32 bits, while libFLAC wants
        // them right-justified with their sign: at 16 bits 0x12340000 >> 16 gives 0x1234, and at
        // 24 bits the shift is 8.
        for (size_t i = 0; i < static_cast<size_t>(frames) * channels; ++i) samples[i] >>= 32 - bits;
        if (!FLAC__stream_encoder_process_interleaved(encoder, samples.data(), frames)) return false;
    }
    return true;
}

}  // namespace

bool EncodeRenderAsFlac(ExportRender& render, const Text16* path) {
    const uint32_t bits = render.IsFloat() ? kFloatRenderBits : render.Format().bitsPerSample;
    FlacEncoder encoder(FLAC__stream_encoder_new());
    if (!encoder || !Configure(encoder.get(), render, bits)) return false;
    const FLAC__StreamEncoderInitStatus status =
        FLAC__stream_encoder_init_file(encoder.get(), ToPosixPath(path).c_str(), nullptr, nullptr);
    if (status != FLAC__STREAM_ENCODER_INIT_STATUS_OK) {
        ShowInitFailure(status);
        return false;
    }
    const bool encoded = EncodeFrames(encoder.get(), render, bits);
    // Finish stands first in the condition so that it runs even after a failed encode. It writes
    // the last partial block and completes the stream header, and its answer also covers a verify
    // mismatch found that late.
    return FLAC__stream_encoder_finish(encoder.get()) && encoded;
}
