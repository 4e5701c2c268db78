/*
 * Encodes a render to MP3 through LAME functions bound at run time. EncodeRenderAsMp3 opens the
 * file and drives one Mp3Encoder in a fixed order: Init, the ID3v2 tag, then the audio, since the
 * tag must lie ahead of the first frame. Whether the optional functions were found is settled in
 * the constructor and decides both the sample width passed to LAME and whether a tag is written
 * here.
 */
#include "audio/codec_mp3_encoder.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "audio/codec_export_render.h"
#include "audio/codec_feedback.h"
#include "platform/file_ops.h"

namespace {

bool WriteAll(std::FILE* file, const unsigned char* bytes, int count) {
    return count == 0 ||
           std::fwrite(bytes, 1, static_cast<size_t>(count), file) == static_cast<size_t>(count);
}

}  // namespace

int LoadLame(LameLibrary* lame) {
    RuntimeLibrary& lib = lame->library;
    if (!lib.Open(runtimeLibraryNames().lame)) return -1;
    lib.Find(lame->encodeBufferInt, "lame_encode_buffer_int");
    lib.Find(lame->setWriteId3tagAutomatic, "lame_set_write_id3tag_automatic");
    lib.Find(lame->id3tagAddV2, "id3tag_add_v2");
    lib.Find(lame->getId3v2Tag, "lame_get_id3v2_tag");
    const bool required[] = {
        lib.Find(lame->init, "lame_init"),
        lib.Find(lame->close, "lame_close"),
        lib.Find(lame->initParams, "lame_init_params"),
        lib.Find(lame->setNumChannels, "lame_set_num_channels"),
        lib.Find(lame->setInSamplerate, "lame_set_in_samplerate"),
        lib.Find(lame->setOutSamplerate, "lame_set_out_samplerate"),
        lib.Find(lame->setNumSamples, "lame_set_num_samples"),
        lib.Find(lame->setBrate, "lame_set_brate"),
        lib.Find(lame->setQuality, "lame_set_quality"),
        lib.Find(lame->getNumChannels, "lame_get_num_channels"),
        lib.Find(lame->encodeFlush, "lame_encode_flush"),
        lib.Find(lame->encodeBufferInterleaved, "lame_encode_buffer_interleaved"),
        lib.Find(lame->mp3TagsFid, "lame_mp3_tags_fid"),
    };
    return std::all_of(std::begin(required), std::end(required), [](bool found) { return found; }) ? 0 : -1;
}

// For example, 22,050 Hz is raised to 44,100 Hz and 96,000 Hz lowered to 48,000 Hz; LAME resamples
// when its input and output rates differ.
int Mp3OutputRate(int inputRate) { return inputRate <= 44100 ? 44100 : 48000; }

Mp3Encoder::Mp3Encoder(const LameLibrary& lame) : integerPath(lame.HasIntegerPath()), lame_(lame) {}

// The library is held by reference and must still be loaded at this point.
Mp3Encoder::~Mp3Encoder() {
    if (handle) lame_.close(handle);
}

int Mp3Encoder::Init(int32_t rate, int32_t channels, uint32_t samples) {
    if (channels != 1 && channels != 2) return -1;
    if (!handle) handle = lame_.init();
    if (!handle) return -1;
    channels_ = channels;
    totalSamples = samples;
    lame_.setNumSamples(handle, samples);
    lame_.setInSamplerate(handle, rate);
    lame_.setNumChannels(handle, channels);
    lame_.setOutSamplerate(handle, Mp3OutputRate(rate));
    // With automatic writing off, LAME does not put the tag into the encoded output itself, so
    // WriteId3v2Tag can place it without a second copy appearing. Like the other settings, this
    // must come before initParams, which fixes them.
    if (integerPath) {
        lame_.setWriteId3tagAutomatic(handle, 0);
        lame_.id3tagAddV2(handle);
    }
    lame_.setBrate(handle, kMp3BitRate);
    lame_.setQuality(handle, kMp3Quality);
    return lame_.initParams(handle) < 0 ? -1 : 0;
}

int Mp3Encoder::InitForRender(const ExportRender& render) {
    return Init(static_cast<int32_t>(render.Format().sampleRate), render.Format().channels, render.Frames());
}

bool Mp3Encoder::WriteId3v2Tag(std::FILE* file) {
    if (!integerPath) return true;
    std::vector<unsigned char> tag(kMp3OutputBufferBytes);
    const size_t size = lame_.getId3v2Tag(handle, tag.data(), tag.size());
    // LAME answers the size the tag needs, even when the buffer is too small and nothing was
    // copied, so a larger size counts as a failure. A size of 0 writes nothing and succeeds.
    return size <= tag.size() && WriteAll(file, tag.data(), static_cast<int>(size));
}

int Mp3Encoder::EncodeFrames(const int32_t* samples, int frames, unsigned char* mp3) {
    if (integerPath) {
        // The arrays hold one MP3 frame, so frames must not exceed kMp3FrameSamples; Encode reads
        // at most that many. Samples pass unshifted because LAME's int input spans the full 32-bit
        // range.
        int left[kMp3FrameSamples];
        int right[kMp3FrameSamples] = {};
        for (int i = 0; i < frames; ++i) {
            left[i] = samples[i * channels_];
            if (channels_ == 2) right[i] = samples[2 * i + 1];
        }
        return lame_.encodeBufferInt(handle, left, right, frames, mp3, kMp3OutputBufferBytes);
    }
    // 16-bit interleaved pairs; a mono frame carries a zero second sample.
    short pairs[2 * kMp3FrameSamples] = {};
    for (int i = 0; i < frames; ++i) {
        // Keeps the upper 16 bits and drops the rest: 0x12345678 becomes 0x1234.
        pairs[2 * i] = static_cast<short>(samples[i * channels_] >> 16);
        if (channels_ == 2) pairs[2 * i + 1] = static_cast<short>(samples[2 * i + 1] >> 16);
    }
    return lame_.encodeBufferInterleaved(handle, pairs, frames, mp3, kMp3OutputBufferBytes);
}

int Mp3Encoder::Encode(ExportRender& render, std::FILE* file) {
    if (!handle) return -1;
    std::vector<int32_t> samples(static_cast<size_t>(kMp3FrameSamples) * channels_);
    // LAME's stated worst case is 1.25 * samples + 7,200 bytes, here 1,440 + 7,200 = 8,640, well
    // within this buffer.
    std::vector<unsigned char> mp3(kMp3OutputBufferBytes);
    uint64_t done = 0;
    while (const uint32_t frames = render.ReadFrames(samples.data(), kMp3FrameSamples)) {
        // 0 bytes is a normal answer, as LAME holds samples back until it can complete a frame;
        // only a negative one is an error.
        const int bytes = EncodeFrames(samples.data(), static_cast<int>(frames), mp3.data());
        if (bytes < 0 || !WriteAll(file, mp3.data(), bytes)) return -1;
        done += frames;
        ScopedProgress::Update(done, totalSamples);
    }
    const int bytes = lame_.encodeFlush(handle, mp3.data(), kMp3OutputBufferBytes);
    if (bytes < 0 || !WriteAll(file, mp3.data(), bytes) || std::fflush(file) != 0) return -1;
    // LAME goes back in the file to fill in the information frame, so the audio must be flushed
    // first. The call returns nothing, which leaves the second flush to show a failed write.
    lame_.mp3TagsFid(handle, file);
    return std::fflush(file) == 0 ? 0 : -1;
}

bool EncodeRenderAsMp3(const LameLibrary& lame, ExportRender& render, const Text16* path) {
    // The mode allows reading as well as writing because LAME reads the start of the file to step
    // over the ID3v2 tag when it completes the information frame.
    std::FILE* file = std::fopen(ToPosixPath(path).c_str(), "w+b");
    if (!file) return false;
    Mp3Encoder encoder(lame);
    const bool encoded = encoder.InitForRender(render) == 0 && encoder.WriteId3v2Tag(file) &&
                         encoder.Encode(render, file) == 0;
    // fclose comes first so that the file is closed after a failed encode too, and an error while
    // closing also makes the answer false.
    return std::fclose(file) == 0 && encoded;
}
