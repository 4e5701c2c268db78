/*
 * Checks the conversion of audio files through FFmpeg into plain 44100 Hz stereo 16-bit WAVE
 * files. The inputs are built here: AIFF files byte by byte, AAC files with FFmpeg's encoder, and
 * playlists as text. They go through the import or straight into the conversion, and the tests
 * look at the result code, the message, the samples and the files left on disk. The conversion
 * passes through a ".extensible" file which a second step rewrites as a plain wave; the last test
 * drives that step alone with good and bad headers.
 */
#include "audio/codec_ffmpeg_convert.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <numbers>

#include "audio/codec_import.h"
#include "codec_test_support.h"

namespace {

// AIFF stores its numbers with the high byte first, unlike WAVE.
std::string BE16(uint16_t value) { return {static_cast<char>(value >> 8), static_cast<char>(value & 0xFF)}; }

std::string BE32(uint32_t value) {
    return BE16(static_cast<uint16_t>(value >> 16)) + BE16(static_cast<uint16_t>(value));
}

// An integer rate as an 80-bit extended float, big-endian.
std::string Extended80(uint32_t rate) {
    // The exponent is the position of the highest set bit, so the rate must not be 0. For 44100 it
    // is 15, giving the biased value 16398; shifting the rate left by 48 puts its top bit at bit
    // 63, where this format keeps the leading 1 explicitly.
    const int exponent = static_cast<int>(std::floor(std::log2(rate)));
    const uint64_t mantissa = static_cast<uint64_t>(rate) << (63 - exponent);
    return BE16(static_cast<uint16_t>(16383 + exponent)) + BE32(static_cast<uint32_t>(mantissa >> 32)) +
           BE32(static_cast<uint32_t>(mantissa));
}

// An AIFF file of 16-bit samples.
std::string Aiff(const std::vector<int32_t>& samples, uint16_t channels, uint32_t rate) {
    std::string data;
    for (const int32_t s : samples) data += BE16(static_cast<uint16_t>(s));
    // The 18 bytes are channels (2), frame count (4), sample size (2) and the rate (10).
    const std::string comm = "COMM" + BE32(18) + BE16(channels) +
                             BE32(static_cast<uint32_t>(samples.size() / channels)) + BE16(16) +
                             Extended80(rate);
    // The extra 8 bytes are the offset and block size fields, both zero. Samples of two bytes keep
    // the chunk length even, so no pad byte is needed.
    const std::string ssnd = "SSND" + BE32(static_cast<uint32_t>(8 + data.size())) + BE32(0) + BE32(0) + data;
    // The size counts the four letters "AIFF" and both chunks, but not the 8 bytes of the FORM
    // header itself.
    return "FORM" + BE32(static_cast<uint32_t>(4 + comm.size() + ssnd.size())) + "AIFF" + comm + ssnd;
}

// Encodes a mono tone as AAC with FFmpeg's own encoder, in an M4A file
// ("ipod") or a bare ADTS stream ("adts").
void WriteAac(const std::filesystem::path& path, const char* container, uint32_t rate, double seconds,
              double frequency) {
    // The assertions leave just this function when they fail; the calling test goes on and then
    // fails for want of a usable file.
    AVFormatContext* output = nullptr;
    ASSERT_GE(avformat_alloc_output_context2(&output, nullptr, container, path.c_str()), 0);
    const AVCodec* aac = avcodec_find_encoder(AV_CODEC_ID_AAC);
    ASSERT_NE(aac, nullptr);
    AVCodecContext* encoder = avcodec_alloc_context3(aac);
    encoder->sample_fmt = AV_SAMPLE_FMT_FLTP;
    encoder->sample_rate = static_cast<int>(rate);
    av_channel_layout_default(&encoder->ch_layout, 1);
    encoder->bit_rate = 128000;
    // One tick is one sample, so a frame's timestamp is simply the index of its first sample.
    encoder->time_base = {1, static_cast<int>(rate)};
    // Some containers, M4A among them, keep the codec setup in their own header. The encoder must
    // be told before it is opened.
    if (output->oformat->flags & AVFMT_GLOBALHEADER) encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    ASSERT_GE(avcodec_open2(encoder, aac, nullptr), 0);
    AVStream* stream = avformat_new_stream(output, nullptr);
    // Copied after the encoder is opened, because only then does it hold the setup data that the
    // container header needs.
    avcodec_parameters_from_context(stream->codecpar, encoder);
    stream->time_base = encoder->time_base;
    ASSERT_GE(avio_open(&output->pb, path.c_str(), AVIO_FLAG_WRITE), 0);
    ASSERT_GE(avformat_write_header(output, nullptr), 0);

    AVPacket* packet = av_packet_alloc();
    // Takes packets until the encoder has none ready. Writing the header may have changed the
    // stream's time base, so the timestamps are rescaled.
    const auto drain = [&] {
        while (avcodec_receive_packet(encoder, packet) == 0) {
            av_packet_rescale_ts(packet, encoder->time_base, stream->time_base);
            packet->stream_index = stream->index;
            av_interleaved_write_frame(output, packet);
        }
    };
    AVFrame* frame = av_frame_alloc();
    const auto total = static_cast<int64_t>(rate * seconds);
    // The encoder takes frames of a fixed size, 1024 samples for AAC. Half a second at 48000 Hz is
    // 24000 samples, so 24 frames are sent and the last 576 samples are silence.
    for (int64_t start = 0; start < total; start += encoder->frame_size) {
        frame->nb_samples = encoder->frame_size;
        frame->format = encoder->sample_fmt;
        frame->sample_rate = encoder->sample_rate;
        av_channel_layout_copy(&frame->ch_layout, &encoder->ch_layout);
        ASSERT_GE(av_frame_get_buffer(frame, 0), 0);
        // The format is planar, and with one channel the first plane holds all the samples.
        auto* samples = reinterpret_cast<float*>(frame->data[0]);
        for (int i = 0; i < frame->nb_samples; ++i) {
            samples[i] = start + i < total
                             ? static_cast<float>(
                                   0.5 * std::sin(2 * std::numbers::pi * frequency * (start + i) / rate))
                             : 0.0f;
        }
        frame->pts = start;
        ASSERT_GE(avcodec_send_frame(encoder, frame), 0);
        // Gives up the buffer and clears the fields, which is why each pass sets them again.
        av_frame_unref(frame);
        drain();
    }
    // A null frame tells the encoder that the input has ended; the packets it held back must be
    // drained before the trailer is written.
    avcodec_send_frame(encoder, nullptr);
    drain();
    av_write_trailer(output);
    // Freeing the format context does not close the file, so that comes first.
    avio_closep(&output->pb);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&encoder);
    avformat_free_context(output);
}

class ConvertTest : public CodecTest {
protected:
    // The conversion's fixed format, with length and pitch as given.
    void ExpectConverted(const DecodedWave& wave, double seconds, double frequency, long toleranceFrames) {
        EXPECT_EQ(wave.rate, 44100u);
        EXPECT_EQ(wave.channels, 2);
        EXPECT_EQ(wave.bits, 16);
        // Half a second should give 22050 frames, give or take the tolerance.
        EXPECT_LE(std::labs(static_cast<long>(wave.Frames()) - std::lround(44100 * seconds)),
                  toleranceFrames);
        const std::vector<int16_t> samples = Samples16(wave.data);
        EXPECT_NEAR(PeakFrequency(samples, 2, 0, 44100), frequency, 10.0);
        EXPECT_NEAR(PeakFrequency(samples, 2, 1, 44100), frequency, 10.0);
    }
};

TEST_F(ConvertTest, AnAiffFileIsImportedAsAPlainWave) {
    const std::vector<int32_t> samples = Tone(44100, 2, 22050, 1000.0, 16);
    WriteFileBytes(Path("song.aiff"), Aiff(samples, 2, 44100));
    // An older file already lies at the target, so the test also shows that it is replaced.
    std::filesystem::create_directories(Shared("AIFFTemp"));
    WriteFileBytes(Shared("AIFFTemp/song.wav"), "an older conversion");

    EXPECT_EQ(ImportAiff(TestPath(Path("song.aiff"))), kConvertDone);
    // The wave is opened by a task, so the test waits for it before looking at the path and the
    // samples.
    EXPECT_TRUE(WaitForWaveDataTask());
    EXPECT_EQ(Text16ToUtf8(LastOpenedWavePath), Shared("AIFFTemp/song.wav").string());
    const DecodedWave wave = ReadDecodedWave(Shared("AIFFTemp/song.wav"));
    // 16-bit stereo at 44,100 Hz passes through unchanged.
    EXPECT_TRUE(wave.data == PcmBytes(samples, 16));
    EXPECT_FALSE(std::filesystem::exists(Shared("AIFFTemp/song.wav.extensible")));
    EXPECT_TRUE(alerts_.Requests().empty());
}

TEST_F(ConvertTest, MonoAiffAtAnotherRateIsResampledToBothSides) {
    WriteFileBytes(Path("mono.aif"), Aiff(Tone(22050, 1, 11025, 700.0, 16), 1, 22050));
    ASSERT_EQ(ConvertWithFfmpeg(TestPath(Path("mono.aif")), TestPath(Path("mono.wav"))), kConvertDone);
    const DecodedWave wave = ReadDecodedWave(Path("mono.wav"));
    // The 11025 frames at 22050 Hz last half a second; the 64 frames leave room for the
    // resampler's edges.
    ExpectConverted(wave, 0.5, 700.0, 64);
    const std::vector<int16_t> samples = Samples16(wave.data);
    // Samples alternate left and right, so each pair must be equal. Writing the bound as i + 1
    // keeps it from wrapping around when there are no samples.
    for (size_t i = 0; i + 1 < samples.size(); i += 2) ASSERT_EQ(samples[i], samples[i + 1]) << i;
}

TEST_F(ConvertTest, AnAacFileOnlyFfmpegReadsIsConverted) {
    WriteAac(Path("tone.m4a"), "ipod", 48000, 0.5, 1000.0);
    ASSERT_EQ(ConvertWithFfmpeg(TestPath(Path("tone.m4a")), TestPath(Path("tone.wav"))), kConvertDone);
    // The tolerance is two AAC frames, as the codec adds priming samples and pads the last frame.
    ExpectConverted(ReadDecodedWave(Path("tone.wav")), 0.5, 1000.0, 2048);
}

TEST_F(ConvertTest, AnUnreadableFileShowsTheOpeningMessage) {
    WriteFileBytes(Path("junk.aiff"), std::string(3000, 'x'));
    EXPECT_EQ(ImportAiff(TestPath(Path("junk.aiff"))), kConvertNoRiff);
    EXPECT_FALSE(std::filesystem::exists(Shared("AIFFTemp/junk.wav")));
    EXPECT_FALSE(std::filesystem::exists(Shared("AIFFTemp/junk.wav.extensible")));
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_EQ(Messages()[0], MessageOf("ER_WVOpeningErrOnMac"));
}

// A playlist or concatenation list, named like an audio file or as what it
// is, must not make the conversion read the local file it names.
TEST_F(ConvertTest, PlaylistsThatNameOtherFilesAreRefused) {
    // A real, decodable file, so a refusal cannot be put down to a missing or broken target.
    WriteAac(Path("private.aac"), "adts", 44100, 0.5, 1000.0);
    const std::string hls = "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:2\n#EXT-X-MEDIA-SEQUENCE:0\n"
                            "#EXTINF:1.0,\nprivate.aac\n#EXT-X-ENDLIST\n";
    const std::string concat = "ffconcat version 1.0\nfile private.aac\n";
    // The lists name the target by a relative path, and once by its full path.
    const struct {
        const char* file;
        std::string text;
    } playlists[] = {
        {"list.aiff", hls},
        {"list.m3u8", hls},
        {"list.aiff", "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:1.0,\n" + Path("private.aac").string() +
                          "\n#EXT-X-ENDLIST\n"},
        {"list.aiff", concat},
        {"list.ffconcat", concat},
    };
    for (const auto& playlist : playlists) {
        SCOPED_TRACE(std::string(playlist.file) + ": " + playlist.text);
        alerts_ = ScriptedAlertBackend{};
        WriteFileBytes(Path(playlist.file), playlist.text);
        EXPECT_EQ(ImportAiff(TestPath(Path(playlist.file))), kConvertNoRiff);
        EXPECT_FALSE(std::filesystem::exists(Shared("AIFFTemp/list.wav")));
        ASSERT_EQ(Messages().size(), 1u);
        EXPECT_EQ(Messages()[0], MessageOf("ER_WVOpeningErrOnMac"));
    }
}

TEST_F(ConvertTest, TheRewriteChecksTheExtensibleFile) {
    const FormatFields stereo = Fmt().Channels(2).Rate(44100).Bits(16);
    const std::string data = PcmBytes(Tone(44100, 2, 100, 1000.0, 16), 16);
    // Sub-format 1 is linear PCM; the float case below uses 3.
    const std::string pcm = Chunk("fmt ", ExtensibleFormatBody(stereo, 1));
    struct Case {
        std::string name;
        std::string file;
        int result;
    };
    // The first case swaps just the four opening letters of a good file. The JUNK body has three
    // bytes, an odd length that RIFF pads to even, so the walk over the chunks must allow for it.
    // The one good case stands last: the earlier ones can then expect no output file, and its
    // result is still there after the loop.
    const Case cases[] = {
        {"no RIFF", "RIFX" + WaveForm(pcm + Chunk("data", data)).substr(4), kConvertNoRiff},
        {"no WAVE", "RIFF" + LE32(8) + "AVI " + pcm, kConvertNoWave},
        {"plain format", WaveForm(Chunk("fmt ", FormatBody(stereo)) + Chunk("data", data)),
         kConvertNotExtensible},
        {"float sub-format", WaveForm(Chunk("fmt ", ExtensibleFormatBody(stereo, 3)) + Chunk("data", data)),
         kConvertNotPcm},
        {"no data", WaveForm(pcm), kConvertNoRiff},
        {"chunks around", WaveForm(Chunk("JUNK", "odd") + pcm + Chunk("LIST", "info") + Chunk("data", data)),
         kConvertDone},
    };
    for (const Case& c : cases) {
        // Written anew for each case, because the rewrite removes its input whether it succeeds or
        // not.
        WriteFileBytes(Path("in.wav.extensible"), c.file);
        EXPECT_EQ(RewriteExtensibleAsPlainWave(TestPath(Path("in.wav.extensible")), TestPath(Path("in.wav"))),
                  c.result)
            << c.name;
        EXPECT_FALSE(std::filesystem::exists(Path("in.wav.extensible"))) << c.name;
        EXPECT_EQ(std::filesystem::exists(Path("in.wav")), c.result == kConvertDone) << c.name;
    }
    const DecodedWave wave = ReadDecodedWave(Path("in.wav"));
    EXPECT_EQ(wave.channels, 2);
    EXPECT_EQ(wave.rate, 44100u);
    EXPECT_EQ(wave.data, data);
}

}  // namespace
