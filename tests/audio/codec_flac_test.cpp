#include <gtest/gtest.h>

#include "audio/codec_flac_decode.h"
#include "audio/codec_import.h"
#include "codec_test_support.h"

namespace {

class FlacDecodeTest : public CodecTest {
protected:
    // Decodes a FLAC file of the samples and answers the WAVE file.
    DecodedWave RoundTrip(const std::vector<int32_t>& samples, int channels, uint32_t rate, int bits) {
        WriteFlac(Path("in.flac"), samples, channels, rate, bits);
        EXPECT_EQ(FlacDecodeToWave(TestPath(Path("in.flac")), false, TestPath(Path("out.wav"))), 0);
        return ReadDecodedWave(Path("out.wav"));
    }

    // Decoding must fail with the opening message and leave no WAVE file.
    void ExpectRefused(const std::filesystem::path& flac) {
        EXPECT_EQ(FlacDecodeToWave(TestPath(flac), false, TestPath(Path("out.wav"))), -1);
        EXPECT_FALSE(std::filesystem::exists(Path("out.wav")));
        ASSERT_EQ(alerts_.Requests().size(), 1u);
        EXPECT_EQ(Messages().back(), MessageOf("ER_WVOpeningErrOnMac"));
    }
};

TEST_F(FlacDecodeTest, WholeByteSamplesComeBackBitExact) {
    struct Case {
        int channels;
        uint32_t rate;
        int bits;
    };
    for (const Case c : {Case{2, 44100, 16}, Case{1, 48000, 24}, Case{2, 96000, 24}, Case{1, 22050, 8}}) {
        const std::vector<int32_t> samples = Tone(c.rate, c.channels, c.rate / 2, 440.0, c.bits);
        const DecodedWave wave = RoundTrip(samples, c.channels, c.rate, c.bits);
        EXPECT_EQ(wave.channels, c.channels);
        EXPECT_EQ(wave.rate, c.rate);
        EXPECT_EQ(wave.bits, c.bits);
        EXPECT_TRUE(wave.data == PcmBytes(samples, c.bits))
            << c.bits << "-bit, " << c.channels << " channels";
    }
}

TEST_F(FlacDecodeTest, OddSampleSizesAreLeftJustifiedInWholeBytes) {
    // 12-bit samples become 16-bit ones and 20-bit samples 24-bit ones, the
    // header stating the container size.
    for (const auto& [bits, stored] : {std::pair{12, 16}, std::pair{20, 24}}) {
        const std::vector<int32_t> samples = Tone(44100, 2, 4410, 1000.0, bits, 0.99);
        const DecodedWave wave = RoundTrip(samples, 2, 44100, bits);
        EXPECT_EQ(wave.bits, stored);
        std::vector<int32_t> widened;
        for (const int32_t s : samples) widened.push_back(s << (stored - bits));
        EXPECT_TRUE(wave.data == PcmBytes(widened, stored)) << bits << "-bit";
    }
}

TEST_F(FlacDecodeTest, OgaFilesDecodeAsOggFlacIntoTheTempFolder) {
    codecHooks().OpenWaveFile = [](const Text16* path) {
        EXPECT_TRUE(std::filesystem::exists(Text16ToUtf8(path)));
        return true;
    };
    const std::vector<int32_t> samples = Tone(44100, 2, 8000, 700.0, 16);
    WriteFlac(Path("song.oga"), samples, 2, 44100, 16, true);

    EXPECT_EQ(DecodeToTempWave(TestPath(Path("song.oga")), kAudioTypeOggFlac, -1, -1), 0);
    const DecodedWave wave = ReadDecodedWave(Shared("TDir/song.wav"));
    EXPECT_TRUE(wave.data == PcmBytes(samples, 16));

    // The same stream is no native FLAC file.
    EXPECT_NE(DecodeToTempWave(TestPath(Path("song.oga")), kAudioTypeFlac, -1, -1), 0);
    EXPECT_FALSE(std::filesystem::exists(Shared("TDir/song.wav")));
    EXPECT_EQ(DecodeToTempWave(TestPath(Path("song.oga")), 1694, -1, -1), -1);
}

TEST_F(FlacDecodeTest, ThreeChannelsAreRefused) {
    WriteFlac(Path("three.flac"), Tone(44100, 3, 4410, 500.0, 16), 3, 44100, 16);
    ExpectRefused(Path("three.flac"));
}

TEST_F(FlacDecodeTest, AStreamWithoutTotalLengthIsRefused) {
    WriteFlac(Path("in.flac"), Tone(44100, 2, 4410, 500.0, 16), 2, 44100, 16);
    // STREAMINFO starts at byte 8; its 36-bit total sample count takes the
    // low nibble of byte 21 and bytes 22-25.
    std::string bytes = ReadFileBytes(Path("in.flac"));
    bytes[21] = static_cast<char>(bytes[21] & 0xF0);
    for (int i = 22; i < 26; ++i) bytes[i] = 0;
    WriteFileBytes(Path("in.flac"), bytes);
    ExpectRefused(Path("in.flac"));
}

TEST_F(FlacDecodeTest, DamagedAudioFailsTheSignatureCheck) {
    WriteFlac(Path("in.flac"), Tone(44100, 2, 22050, 500.0, 16), 2, 44100, 16);
    std::string bytes = ReadFileBytes(Path("in.flac"));
    bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x5A);
    WriteFileBytes(Path("in.flac"), bytes);
    ExpectRefused(Path("in.flac"));
}

TEST_F(FlacDecodeTest, NotAFlacFileIsRefused) {
    WriteFileBytes(Path("junk.flac"), std::string(4000, 'x'));
    ExpectRefused(Path("junk.flac"));
    alerts_ = ScriptedAlertBackend{};
    ExpectRefused(Path("missing.flac"));
}

}  // namespace
