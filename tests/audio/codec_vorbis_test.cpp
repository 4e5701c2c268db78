/*
 * Encodes generated tones as Ogg Vorbis, decodes them back to WAVE and judges the result by pitch,
 * since a lossy codec does not return the same samples. A test puts its render in the shared
 * "TEMP.fw", EncodeWrittenRender makes an Ogg file of it in the temporary home, and the decoder's
 * WAVE file is then taken apart and measured channel by channel. Each channel carries its own
 * tone, so one that lands in the wrong place shows. Other tests cover stream serials, refused
 * input and a stream that cannot seek.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <csignal>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <numbers>
#include <thread>

#include "audio/codec_import.h"
#include "audio/codec_vorbis_encode.h"
#include "audio/codec_vorbis_decode.h"
#include "audio/ogg_vorbis_writer.h"
#include "codec_test_support.h"

// libvorbis 1.3.7 loses one residue setup of its 5.1 encoder mode in
// vorbis_encode_setup_init (2,848 bytes per encoder, whatever the caller does).
extern "C" const char* __lsan_default_suppressions() { return "leak:vorbis_encode_setup_init\n"; }

namespace {

class VorbisTest : public CodecTest {
protected:
    // EncodeWrittenRender takes no input path, so the render must have this name, and a second
    // call replaces it for the encodes that follow. The header counts frames, not samples: 44100
    // stereo samples are 22050 frames.
    void WriteRender(const std::vector<int32_t>& samples, uint16_t channels, uint32_t rate, uint16_t bits) {
        WriteFileBytes(Shared("TEMP.fw"),
                       Wave60(Fmt().Channels(channels).Rate(rate).Bits(bits),
                              static_cast<uint32_t>(samples.size() / channels), PcmBytes(samples, bits)));
    }

    // The stream serial number of an Ogg file's first page.
    uint32_t SerialOf(const std::filesystem::path& path) const {
        const std::string bytes = ReadFileBytes(path);
        EXPECT_EQ(bytes.substr(0, 4), "OggS");
        // The serial follows the capture pattern (4 bytes), the version (1), the flags (1) and the
        // granule position (8), so it starts at byte 14.
        return ReadLE32(bytes, 14);
    }
};

TEST_F(VorbisTest, ARoundTripKeepsRateChannelsLengthAndPitch) {
    struct Case {
        uint16_t channels;
        uint32_t rate;
        uint16_t bits;
    };
    for (const Case c : {Case{2, 44100, 16}, Case{1, 48000, 24}}) {
        WriteRender(Tone(c.rate, c.channels, c.rate / 2, 1000.0, c.bits), c.channels, c.rate, c.bits);
        ASSERT_TRUE(EncodeWrittenRender(EncodeRenderAsOggVorbis, Path("out.ogg")));
        ASSERT_EQ(DecodeToTempWave(TestPath(Path("out.ogg")), kAudioTypeVorbis, -1, -1), 0);
        const DecodedWave wave = ReadDecodedWave(Shared("TDir/out.wav"));
        EXPECT_EQ(wave.channels, c.channels);
        EXPECT_EQ(wave.rate, c.rate);
        // The decoder answers 16 bits for the 24-bit render too.
        EXPECT_EQ(wave.bits, 16);
        EXPECT_EQ(wave.Frames(), c.rate / 2);
        const std::vector<int16_t> decoded = Samples16(wave.data);
        // PeakFrequency searches in steps of 5 Hz, so 10 Hz allows two steps of error.
        EXPECT_NEAR(PeakFrequency(decoded, c.channels, 0, c.rate), 1000.0, 10.0);
        if (c.channels == 2) {
            // Tone puts channel 1 at 1000 x (1 + 1/2) = 1500 Hz, so swapped or mixed channels fail
            // here.
            EXPECT_NEAR(PeakFrequency(decoded, 2, 1, c.rate), 1500.0, 10.0);
        }
    }
    EXPECT_TRUE(alerts_.Requests().empty());
}

// A tone per WAVE channel: front left, front right, centre, LFE (low, as
// the encoder keeps only the bass of an LFE channel), then back and side.
constexpr double kWaveChannelTones[] = {400, 600, 800, 120, 1000, 1200, 1400, 1600};

// Interleaved like a render. The tones lie at least 200 Hz apart, far beyond the 10 Hz that
// ExpectChannelTones allows, so no channel can pass for another.
std::vector<int32_t> ChannelTones(uint32_t rate, int channels, int frames) {
    std::vector<int32_t> samples;
    for (int i = 0; i < frames; ++i) {
        for (int c = 0; c < channels; ++c)
            samples.push_back(static_cast<int32_t>(
                12000 * std::sin(2 * std::numbers::pi * kWaveChannelTones[c] * i / rate)));
    }
    return samples;
}

void ExpectChannelTones(const DecodedWave& wave, int channels) {
    // A wrong channel count ends only this helper, not the calling test, and keeps the loop from
    // splitting the samples wrongly.
    ASSERT_EQ(wave.channels, channels);
    const std::vector<int16_t> samples = Samples16(wave.data);
    for (int c = 0; c < channels; ++c)
        EXPECT_NEAR(PeakFrequency(samples, channels, c, wave.rate), kWaveChannelTones[c], 10.0)
            << "WAVE channel " << c;
}

// A 5.1 stream as the Vorbis I mapping orders it: front left, centre, front
// right, rear left, rear right, LFE.
TEST_F(VorbisTest, SixChannelsAreImportedInWaveOrder) {
    constexpr uint32_t kRate = 44100;
    constexpr int kFrames = 22050;
    // The values are WAVE channel positions and so index kWaveChannelTones. Vorbis channel 1 is
    // Centre = 2 and gets 800 Hz, which has to come back as WAVE channel 2.
    enum Speaker { FrontLeft, FrontRight, Centre, Lfe, RearLeft, RearRight };
    const Speaker vorbisOrder[] = {FrontLeft, Centre, FrontRight, RearLeft, RearRight, Lfe};

    FileStream* out = OpenFileByMode(TestPath(Path("surround.ogg")), kFileModeWrite, false, 0);
    ASSERT_NE(out, nullptr);
    {
        // The block ends the writer's life before CloseFile takes away the stream it writes to.
        OggVorbisWriter writer;
        ASSERT_TRUE(writer.Begin(out, 6, kRate));
        // The buffer is planar, one array per channel, unlike the interleaved renders.
        float** buffer = writer.Buffer(kFrames);
        for (int v = 0; v < 6; ++v) {
            const double tone = kWaveChannelTones[vorbisOrder[v]];
            for (int i = 0; i < kFrames; ++i)
                buffer[v][i] = static_cast<float>(0.4 * std::sin(2 * std::numbers::pi * tone * i / kRate));
        }
        ASSERT_TRUE(writer.Wrote(kFrames));
        // As in libvorbis, a count of zero marks the end of the input, so it comes after the last
        // samples.
        ASSERT_TRUE(writer.Wrote(0));
    }
    ASSERT_FALSE(CloseFile(out));

    ASSERT_EQ(VorbisDecodeToWave(TestPath(Path("surround.ogg")), TestPath(Path("surround.wav"))), 0);
    ExpectChannelTones(ReadDecodedWave(Path("surround.wav")), 6);
}

// Every channel comes back in its own place through an export and an
// import, for channel counts whose Vorbis order differs from WAVE's.
TEST_F(VorbisTest, MultichannelRoundTripKeepsEachChannelInPlace) {
    constexpr uint32_t kRate = 44100;
    // With 3 channels Vorbis stores left, centre, right; without reordering, WAVE channel 1 would
    // hold 800 Hz instead of 600.
    for (const uint16_t channels : {3, 6, 8}) {
        SCOPED_TRACE(channels);
        WriteRender(ChannelTones(kRate, channels, kRate / 2), channels, kRate, 16);
        ASSERT_TRUE(EncodeWrittenRender(EncodeRenderAsOggVorbis, Path("out.ogg")));
        ASSERT_EQ(VorbisDecodeToWave(TestPath(Path("out.ogg")), TestPath(Path("out.wav"))), 0);
        ExpectChannelTones(ReadDecodedWave(Path("out.wav")), channels);
    }
}

TEST_F(VorbisTest, TwoExportsHaveDifferentStreamSerials) {
    WriteRender(Tone(44100, 1, 4410, 1000.0, 16), 1, 44100, 16);
    // Both files come from the same render, so a difference in serial cannot stem from the audio.
    ASSERT_TRUE(EncodeWrittenRender(EncodeRenderAsOggVorbis, Path("a.ogg")));
    ASSERT_TRUE(EncodeWrittenRender(EncodeRenderAsOggVorbis, Path("b.ogg")));
    EXPECT_NE(SerialOf(Path("a.ogg")), SerialOf(Path("b.ogg")));
}

TEST_F(VorbisTest, AFileThatIsNoVorbisStreamIsRefused) {
    WriteFileBytes(Path("junk.ogg"), std::string(3000, 'x'));
    EXPECT_LT(VorbisDecodeToWave(TestPath(Path("junk.ogg")), TestPath(Path("out.wav"))), 0);
    EXPECT_FALSE(std::filesystem::exists(Path("out.wav")));

    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_EQ(Messages()[0], MessageOf("ER_WVOpeningErrOnMac"));
}

TEST_F(VorbisTest, AStreamThatCannotSeekGetsTheLengthItReallyHas) {
    // Read through a pipe, the stream's length is unknown in advance.
    WriteRender(Tone(44100, 2, 11025, 1000.0, 16), 2, 44100, 16);
    ASSERT_TRUE(EncodeWrittenRender(EncodeRenderAsOggVorbis, Path("out.ogg")));
    const std::string stream = ReadFileBytes(Path("out.ogg"));
    ASSERT_EQ(mkfifo(Path("pipe.ogg").c_str(), 0600), 0);
    const auto oldHandler = std::signal(SIGPIPE, SIG_IGN);
    // Opening a FIFO for writing blocks until a reader opens it, so the writer needs its own
    // thread. SIGPIPE is ignored meanwhile, as a decoder that closes early would otherwise end the
    // whole test process.
    std::thread writer([&] { std::ofstream(Path("pipe.ogg"), std::ios::binary) << stream; });
    const int result = VorbisDecodeToWave(TestPath(Path("pipe.ogg")), TestPath(Path("pipe.wav")));
    writer.join();
    std::signal(SIGPIPE, oldHandler);

    // Checked only after the join: a failed assertion returns at once, and destroying a thread
    // that is still joinable terminates the program.
    ASSERT_EQ(result, 0);
    const DecodedWave wave = ReadDecodedWave(Path("pipe.wav"));
    EXPECT_EQ(wave.Frames(), 11025u);
}

}  // namespace
