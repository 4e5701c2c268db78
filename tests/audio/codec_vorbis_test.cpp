#include <gtest/gtest.h>
#include <sys/stat.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "audio/codec_export.h"
#include "audio/codec_import.h"
#include "audio/codec_vorbis_decode.h"
#include "codec_test_support.h"

namespace {

class VorbisTest : public CodecTest {
protected:
    VorbisTest() {
        codecHooks().BounceTrack = [](const Text16*, int32_t, int32_t, int32_t, int32_t) { return true; };
    }

    void WriteRender(const std::vector<int32_t>& samples, uint16_t channels, uint32_t rate, uint16_t bits) {
        WriteFileBytes(Shared("TEMP.fw"),
                       Wave60(Fmt().Channels(channels).Rate(rate).Bits(bits),
                              static_cast<uint32_t>(samples.size() / channels), PcmBytes(samples, bits)));
    }

    // The stream serial number of an Ogg file's first page.
    uint32_t SerialOf(const std::filesystem::path& path) const {
        const std::string bytes = ReadFileBytes(path);
        EXPECT_EQ(bytes.substr(0, 4), "OggS");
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
        ASSERT_EQ(WVExportOggVorbis(TestPath(Path("out.ogg")), 0, 0, 0, -1), 0);
        ASSERT_EQ(DecodeToTempWave(TestPath(Path("out.ogg")), kAudioTypeVorbis, -1, -1), 0);
        const DecodedWave wave = ReadDecodedWave(Shared("TDir/out.wav"));
        EXPECT_EQ(wave.channels, c.channels);
        EXPECT_EQ(wave.rate, c.rate);
        EXPECT_EQ(wave.bits, 16);
        EXPECT_EQ(wave.Frames(), c.rate / 2);
        const std::vector<int16_t> decoded = Samples16(wave.data);
        EXPECT_NEAR(PeakFrequency(decoded, c.channels, 0, c.rate), 1000.0, 10.0);
        if (c.channels == 2) {
            EXPECT_NEAR(PeakFrequency(decoded, 2, 1, c.rate), 1500.0, 10.0);
        }
    }
    EXPECT_TRUE(alerts_.Requests().empty());
}

TEST_F(VorbisTest, TwoExportsHaveDifferentStreamSerials) {
    WriteRender(Tone(44100, 1, 4410, 1000.0, 16), 1, 44100, 16);
    ASSERT_EQ(WVExportOggVorbis(TestPath(Path("a.ogg")), 0, 0, 0, -1), 0);
    ASSERT_EQ(WVExportOggVorbis(TestPath(Path("b.ogg")), 0, 0, 0, -1), 0);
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
    ASSERT_EQ(WVExportOggVorbis(TestPath(Path("out.ogg")), 0, 0, 0, -1), 0);
    const std::string stream = ReadFileBytes(Path("out.ogg"));
    ASSERT_EQ(mkfifo(Path("pipe.ogg").c_str(), 0600), 0);
    const auto oldHandler = std::signal(SIGPIPE, SIG_IGN);
    std::thread writer([&] { std::ofstream(Path("pipe.ogg"), std::ios::binary) << stream; });
    const int result = VorbisDecodeToWave(TestPath(Path("pipe.ogg")), TestPath(Path("pipe.wav")));
    writer.join();
    std::signal(SIGPIPE, oldHandler);

    ASSERT_EQ(result, 0);
    const DecodedWave wave = ReadDecodedWave(Path("pipe.wav"));
    EXPECT_EQ(wave.Frames(), 11025u);
}

}  // namespace
