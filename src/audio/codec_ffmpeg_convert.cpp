/*
 * Converts an audio file to a plain WAVE file in two passes. FfmpegSource opens, decodes and
 * resamples the source and pushes each block through a sink into an intermediate file, whose
 * header is written once as a placeholder and again with the real size. CopyAsPlainWave then
 * checks that file chunk by chunk and copies its data behind a shorter header. Open must succeed
 * before Convert, and Convert can run only once per source because it drains the decoder and the
 * resampler.
 */
#include "audio/codec_ffmpeg_convert.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "audio/codec_wave_writer.h"
#include "platform/buffered_file.h"
#include "platform/file_ops.h"
#include "platform/typed_io.h"

namespace {

constexpr size_t kCopyBlockBytes = 1048576;
constexpr uint16_t kExtensibleTag = 0xFFFE;
constexpr uint16_t kExtensionBytes = 22;
// 16 bytes of common fields, 2 for the extension's size and 22 for the extension.
constexpr uint32_t kExtensibleFormatChunkBytes = 40;
constexpr uint32_t kStereoChannelMask = 0x3;  // front left, front right
// {00000001-0000-0010-8000-00AA00389B71}: integer PCM.
constexpr uint8_t kPcmSubFormat[16] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                       0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
// RIFF, size and "WAVE" (12), the format chunk with its header (8 + 40) and the data chunk's
// header (8): 68 bytes.
constexpr uint32_t kExtensibleHeaderBytes = 12 + 8 + kExtensibleFormatChunkBytes + 8;
// The RIFF size counts all but the file's first 8 bytes, so the data may take 4294967295 - 60 =
// 4294967235 bytes before that field overflows.
constexpr uint64_t kExtensibleMaxDataBytes = 0xFFFFFFFFu - (kExtensibleHeaderBytes - 8);

// Drops the result of CloseFile, which suits files that are only read. Output files are closed by
// hand, as a failed close there means a failed write.
struct FileStreamCloser {
    void operator()(FileStream* stream) const { CloseFile(stream); }
};
using InputFile = std::unique_ptr<FileStream, FileStreamCloser>;

// Receives interleaved 16-bit stereo frames; false stops the conversion.
using FrameSink = std::function<bool(const int16_t* samples, int frames)>;

// The first audio stream of a file, decoded and resampled to the fixed format.
class FfmpegSource {
public:
    // Also runs after an Open that stopped halfway: the FFmpeg free functions accept pointers that
    // are still null.
    ~FfmpegSource() {
        swr_free(&resampler_);
        av_frame_free(&frame_);
        av_packet_free(&packet_);
        avcodec_free_context(&codec_);
        avformat_close_input(&format_);
        av_channel_layout_uninit(&inputLayout_);
    }

    // Opens the file itself and nothing else: local files only, and no
    // demuxer that reads other inputs (playlists, concatenation lists), so a
    // file cannot make the conversion read another file by naming it. The
    // demuxer is chosen and judged before it reads anything.
    bool Open(const std::string& path) {
        const AVInputFormat* demuxer = ProbeDemuxer(path);
        if (!demuxer || OpensOtherInputs(demuxer)) return false;
        format_ = avformat_alloc_context();
        if (!format_) return false;
        // The static callback finds this object through opaque. Both the callback and the saved
        // default must be in place before avformat_open_input, which opens the file through
        // io_open.
        format_->opaque = this;
        defaultOpen_ = format_->io_open;
        format_->io_open = OpenOnlyTheSource;
        AVDictionary* options = LocalFilesOnly();
        // On failure this frees the context and sets format_ to null, so the destructor has
        // nothing left to close.
        const int opened = avformat_open_input(&format_, path.c_str(), demuxer, &options);
        av_dict_free(&options);
        if (opened < 0) return false;
        if (avformat_find_stream_info(format_, nullptr) < 0) return false;
        const AVCodec* decoder = nullptr;
        // FFmpeg chooses the stream and its decoder; the answer is negative when there is no audio
        // stream or no decoder for it.
        stream_ = av_find_best_stream(format_, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
        if (stream_ < 0 || !decoder) return false;
        codec_ = avcodec_alloc_context3(decoder);
        packet_ = av_packet_alloc();
        frame_ = av_frame_alloc();
        // The order matters: the decoder needs the stream's parameters before it is opened, and
        // OpenResampler reads the rate, layout and sample format of the opened decoder.
        return codec_ && packet_ && frame_ &&
               avcodec_parameters_to_context(codec_, format_->streams[stream_]->codecpar) >= 0 &&
               avcodec_open2(codec_, decoder, nullptr) >= 0 && OpenResampler();
    }

    // Hands every converted block to the sink, the resampler's tail last.
    bool Convert(const FrameSink& sink) {
        int read = 0;
        while ((read = av_read_frame(format_, packet_)) >= 0) {
            bool fine = true;
            if (packet_->stream_index == stream_) fine = SendPacket(packet_) && ReceiveFrames(sink);
            // Released before the result is looked at, so that a failure does not leave the
            // packet's data held.
            av_packet_unref(packet_);
            if (!fine) return false;
        }
        // Only a real end of file counts as success. The null packet makes the decoder give up the
        // frames it still holds; these pass through the resampler, so its own tail can only be
        // fetched after them.
        return read == AVERROR_EOF && SendPacket(nullptr) && ReceiveFrames(sink) && FlushResampler(sink);
    }

private:
    // The first open is the source; a demuxer that asks for more is refused.
    static int OpenOnlyTheSource(AVFormatContext* context, AVIOContext** io, const char* url, int flags,
                                 AVDictionary** options) {
        auto* self = static_cast<FfmpegSource*>(context->opaque);
        if (self->sourceOpened_) return AVERROR(EPERM);
        self->sourceOpened_ = true;
        return self->defaultOpen_(context, io, url, flags, options);
    }

    // The caller frees the dictionary, also after the open call, which leaves in it the options
    // that were not used.
    static AVDictionary* LocalFilesOnly() {
        AVDictionary* options = nullptr;
        av_dict_set(&options, "protocol_whitelist", "file", 0);
        return options;
    }

    // The demuxer that the file's first bytes (and its name) choose.
    static const AVInputFormat* ProbeDemuxer(const std::string& path) {
        AVDictionary* options = LocalFilesOnly();
        AVIOContext* io = nullptr;
        // Stays null when the file cannot be opened or no demuxer recognises it, which Open takes
        // as a refusal.
        const AVInputFormat* demuxer = nullptr;
        if (avio_open2(&io, path.c_str(), AVIO_FLAG_READ, nullptr, &options) >= 0) {
            av_probe_input_buffer2(io, &demuxer, path.c_str(), nullptr, 0, 0);
            avio_closep(&io);
        }
        av_dict_free(&options);
        return demuxer;
    }

    // Demuxers whose files name other inputs to read; others that open
    // further inputs through the context are stopped by OpenOnlyTheSource.
    static bool OpensOtherInputs(const AVInputFormat* demuxer) {
        static constexpr const char* kRefused[] = {"hls", "concat", "dash", "imf"};
        return std::any_of(std::begin(kRefused), std::end(kRefused),
                           [&](const char* name) { return std::strcmp(demuxer->name, name) == 0; });
    }

    bool OpenResampler() {
        // Some streams give only a channel count. The usual layout for that count is assumed then,
        // such as 5.1 for 6 channels, because the mix to stereo depends on which speaker each
        // channel belongs to.
        if (codec_->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC) {
            av_channel_layout_default(&inputLayout_, codec_->ch_layout.nb_channels);
        } else if (av_channel_layout_copy(&inputLayout_, &codec_->ch_layout) < 0) {
            return false;
        }
        if (inputLayout_.nb_channels <= 0 || codec_->sample_rate <= 0) return false;
        AVChannelLayout stereo{};
        av_channel_layout_default(&stereo, kConvertChannels);
        if (swr_alloc_set_opts2(&resampler_, &stereo, AV_SAMPLE_FMT_S16, kConvertRate, &inputLayout_,
                                codec_->sample_fmt, codec_->sample_rate, 0, nullptr) < 0) {
            return false;
        }
        // Mono goes to both sides at full level, as the same signal.
        const double monoToStereo[2] = {1.0, 1.0};
        // The matrix has to be set between allocating and initialising the resampler. It has one
        // row per output side, so a mono sample of 1000 becomes 1000 on the left and 1000 on the
        // right.
        if (inputLayout_.nb_channels == 1 && swr_set_matrix(resampler_, monoToStereo, 1) < 0) return false;
        return swr_init(resampler_) >= 0;
    }

    // A damaged packet is skipped, as players do; other errors end the decode.
    bool SendPacket(const AVPacket* packet) {
        const int sent = avcodec_send_packet(codec_, packet);
        return sent >= 0 || sent == AVERROR_INVALIDDATA || sent == AVERROR(EAGAIN);
    }

    // One packet may give no frame, one or several, so frames are taken until the decoder wants
    // more input (EAGAIN) or is drained (EOF). Both are normal ends. Emptying it after each send
    // also makes room for the next packet.
    bool ReceiveFrames(const FrameSink& sink) {
        while (true) {
            const int received = avcodec_receive_frame(codec_, frame_);
            if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) return true;
            if (received == AVERROR_INVALIDDATA) continue;
            if (received < 0) return false;
            // extended_data is used because data has only 8 plane pointers, too few for planar
            // audio with more channels.
            const bool fine =
                FrameMatchesResampler() &&
                Resample(const_cast<const uint8_t**>(frame_->extended_data), frame_->nb_samples, sink);
            av_frame_unref(frame_);
            if (!fine) return false;
        }
    }

    // swr_convert is given only pointers and a frame count, so it would misread a frame with
    // another channel count than it was set up for. A mismatch ends the whole conversion instead
    // of skipping the frame.
    bool FrameMatchesResampler() const {
        return frame_->sample_rate == codec_->sample_rate && frame_->format == codec_->sample_fmt &&
               frame_->ch_layout.nb_channels == inputLayout_.nb_channels;
    }

    bool Resample(const uint8_t** input, int frames, const FrameSink& sink) {
        // An upper bound that includes samples still buffered from earlier calls; swr_convert then
        // answers the real count. For 1000 frames at 22050 Hz about 2000 come out.
        const int capacity = swr_get_out_samples(resampler_, frames);
        if (capacity < 0) return false;
        if (capacity == 0) return true;
        output_.resize(static_cast<size_t>(capacity) * kConvertChannels);
        auto* out = reinterpret_cast<uint8_t*>(output_.data());
        const int converted = swr_convert(resampler_, &out, capacity, input, frames);
        // No output is not an error: the resampler may be holding the samples for the next call,
        // and the sink is not called for an empty block.
        return converted >= 0 && (converted == 0 || sink(output_.data(), converted));
    }

    // Null input asks the resampler for the samples it still holds.
    bool FlushResampler(const FrameSink& sink) { return Resample(nullptr, 0, sink); }

    AVFormatContext* format_ = nullptr;
    AVCodecContext* codec_ = nullptr;
    SwrContext* resampler_ = nullptr;
    AVPacket* packet_ = nullptr;
    AVFrame* frame_ = nullptr;
    AVChannelLayout inputLayout_{};
    int stream_ = -1;
    // Reused for each block, so a sink must use the samples before it returns.
    std::vector<int16_t> output_;
    decltype(AVFormatContext::io_open) defaultOpen_ = nullptr;
    // Is not cleared again, so one object can open one source only.
    bool sourceOpened_ = false;
};

// Written twice at the start of the same file, so its length must not depend on dataSize: the
// second header has to cover the first exactly. A block is 2 x 16 / 8 = 4 bytes, which makes
// 176400 bytes a second.
void WriteExtensibleHeader(FileStream* out, uint32_t dataSize) {
    constexpr uint16_t blockAlign = kConvertChannels * kConvertBits / 8;
    FileWrite(out, "RIFF", 4);
    FileWriteInt32(out, static_cast<int32_t>(kExtensibleHeaderBytes - 8 + dataSize));
    FileWrite(out, "WAVEfmt ", 8);
    FileWriteInt32(out, kExtensibleFormatChunkBytes);
    FileWriteUInt16(out, kExtensibleTag);
    FileWriteUInt16(out, kConvertChannels);
    FileWriteInt32(out, kConvertRate);
    FileWriteInt32(out, kConvertRate * blockAlign);
    FileWriteUInt16(out, blockAlign);
    FileWriteUInt16(out, kConvertBits);
    FileWriteUInt16(out, kExtensionBytes);
    // The extension starts here: the valid bits of each sample, then the speaker mask and the
    // sub-format.
    FileWriteUInt16(out, kConvertBits);
    FileWriteInt32(out, kStereoChannelMask);
    FileWrite(out, kPcmSubFormat, sizeof kPcmSubFormat);
    FileWrite(out, "data", 4);
    FileWriteInt32(out, static_cast<int32_t>(dataSize));
}

// Decodes the source into the extensible file; false when the source cannot
// be read or the file written.
bool WriteExtensibleWave(const Text16* path, const Text16* extensible) {
    FfmpegSource source;
    // Opened before the output, so an unreadable source creates no file.
    if (!source.Open(ToPosixPath(path))) return false;
    FileStream* out = OpenFileByMode(extensible, kFileModeWrite, false, 0);
    if (!out) return false;
    WriteExtensibleHeader(out, 0);
    uint64_t dataBytes = 0;
    const bool converted = source.Convert([&](const int16_t* samples, int frames) {
        const size_t bytes = static_cast<size_t>(frames) * kConvertChannels * sizeof(int16_t);
        // Compared by subtraction, which cannot wrap because dataBytes never passes the maximum.
        if (bytes > kExtensibleMaxDataBytes - dataBytes) return false;
        std::vector<uint8_t> little(bytes);
        for (size_t i = 0; i < bytes / 2; ++i) {
            // Low byte first whatever the machine's own order: 0x1234 is stored as 34 12.
            little[2 * i] = static_cast<uint8_t>(samples[i]);
            little[2 * i + 1] = static_cast<uint8_t>(static_cast<uint16_t>(samples[i]) >> 8);
        }
        dataBytes += bytes;
        return !FileWrite(out, little.data(), bytes);
    });
    const bool patched = converted && !FileSeek(out, 0);
    if (patched) WriteExtensibleHeader(out, static_cast<uint32_t>(dataBytes));
    // CloseFile stands first so that it runs after a failed conversion too; data that cannot be
    // written out at the close also counts as failure.
    return !CloseFile(out) && patched;
}

bool ReadId(FileStream* in, char id[4]) { return FileRead(in, id, 4) == 0; }

// Moves past chunks up to the one named `id`, leaving the stream at its
// data; false at the end of the file.
bool FindChunk(FileStream* in, const char* id, uint32_t* size) {
    char chunk[4];
    while (ReadId(in, chunk)) {
        *size = static_cast<uint32_t>(FileReadInt32(in));
        // A size cut off by the end of the file shows only in the end-of-file state, not in the
        // value read.
        if (FileAtEnd(in)) return false;
        if (std::memcmp(chunk, id, 4) == 0) return true;
        // Chunks are padded to an even length: a size of 5 skips 6 bytes. The search only goes
        // forward, so the format chunk must come before the data chunk.
        if (FileSeek(in, FileTell(in) + *size + (*size & 1))) return false;
    }
    return false;
}

int ReadExtensibleFormat(FileStream* in, PcmWaveFormat* format) {
    uint32_t size = 0;
    if (!FindChunk(in, "fmt ", &size) || size < kExtensibleFormatChunkBytes) return kConvertNotExtensible;
    // The plain tag replaces the one in the file, as the extension is dropped. The file's tag is
    // read past unchecked; the extension's size and the sub-format decide.
    format->formatTag = kWaveFormatPcm;
    FileReadUInt16(in);
    format->channels = FileReadUInt16(in);
    format->sampleRate = static_cast<uint32_t>(FileReadInt32(in));
    format->byteRate = static_cast<uint32_t>(FileReadInt32(in));
    format->blockAlign = FileReadUInt16(in);
    format->bitsPerSample = FileReadUInt16(in);
    if (FileReadUInt16(in) != kExtensionBytes) return kConvertNotExtensible;
    uint8_t extension[kExtensionBytes];
    if (FileRead(in, extension, sizeof extension) != 0) return kConvertNotExtensible;
    // The sub-format follows 2 bytes of valid bits and 4 bytes of speaker mask.
    if (std::memcmp(extension + 6, kPcmSubFormat, sizeof kPcmSubFormat) != 0) return kConvertNotPcm;
    // The 40 bytes read so far are taken off, and the check of size above keeps this from going
    // below zero. A size of 41 leaves 1 byte and 1 of padding.
    const int64_t rest = size - kExtensibleFormatChunkBytes + (size & 1);
    return FileSeek(in, FileTell(in) + rest) ? kConvertNoRiff : kConvertDone;
}

int CopyAsPlainWave(const Text16* extensible, const Text16* wave) {
    InputFile in(OpenFileByMode(extensible, kFileModeRead, false, 0));
    char id[4];
    if (!in || !ReadId(in.get(), id) || std::memcmp(id, "RIFF", 4) != 0) return kConvertNoRiff;
    FileReadInt32(in.get());
    if (!ReadId(in.get(), id) || std::memcmp(id, "WAVE", 4) != 0) return kConvertNoWave;
    PcmWaveFormat format;
    if (const int read = ReadExtensibleFormat(in.get(), &format); read != kConvertDone) return read;
    uint32_t dataSize = 0;
    if (!FindChunk(in.get(), "data", &dataSize)) return kConvertNoRiff;

    // The target is opened only after the input has passed its checks, so a refused input leaves
    // an existing file alone. From here on, a failure deletes the target.
    FileStream* out = OpenFileByMode(wave, kFileModeWrite, false, 0);
    if (!out) return kConvertNoRiff;
    WriteWave46Header(out, format, dataSize);
    // Runs to the end of the file, so chunks after the data are copied too.
    const int64_t rest = FileSize(in.get()) - FileTell(in.get());
    bool copied = rest >= 0 && FileCopyBytes(out, in.get(), rest, kCopyBlockBytes);
    const int64_t fileSize = FileTell(out);
    // The RIFF size field at offset 4 has 32 bits, so a larger file is refused. With a 46-byte
    // header and 1000 bytes copied, the field gets 1046 - 8 = 1038.
    copied = copied && fileSize - 8 <= 0xFFFFFFFF && !FileSeek(out, 4);
    if (copied) FileWriteInt32(out, static_cast<int32_t>(fileSize - 8));
    if (!CloseFile(out) && copied) return kConvertDone;
    DeleteFile(wave);
    return kConvertNoRiff;
}

}  // namespace

int RewriteExtensibleAsPlainWave(const Text16* extensible, const Text16* wave) {
    const int result = CopyAsPlainWave(extensible, wave);
    DeleteFile(extensible);
    return result;
}

// The target is not touched until the intermediate file is complete. For "a.wav" that file is
// "a.wav.extensible"; it is deleted here when decoding fails and by the rewrite otherwise.
int ConvertWithFfmpeg(const Text16* path, const Text16* wave) {
    Text16 extensible[kPathCapacity];
    Text16Copy(extensible, kPathCapacity, wave);
    Text16Append(extensible, kPathCapacity, u".extensible");
    if (!WriteExtensibleWave(path, extensible)) {
        DeleteFile(extensible);
        return kConvertNoRiff;
    }
    return RewriteExtensibleAsPlainWave(extensible, wave);
}
