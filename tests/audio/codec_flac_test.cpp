#include <gtest/gtest.h>

#include <algorithm>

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
        EXPECT_TRUE(alerts_.Requests().empty()) << "a whole file is not damaged";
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
    const std::vector<int32_t> samples = Tone(44100, 2, 8000, 700.0, 16);
    WriteFlac(Path("song.oga"), samples, 2, 44100, 16, true);

    EXPECT_EQ(DecodeToTempWave(TestPath(Path("song.oga")), kAudioTypeOggFlac, -1, -1), 0);
    EXPECT_TRUE(WaitForWaveDataTask());
    EXPECT_EQ(Text16ToUtf8(LastOpenedWavePath), Shared("TDir/song.wav").string());
    const DecodedWave wave = ReadDecodedWave(Shared("TDir/song.wav"));
    EXPECT_TRUE(wave.data == PcmBytes(samples, 16));
    EXPECT_TRUE(alerts_.Requests().empty());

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

// A damaged file keeps the whole frames that decode and says it is damaged;
// the frames before the damage come back bit-exact.
TEST_F(FlacDecodeTest, ADamagedFileKeepsWhatDecodesAndWarns) {
    constexpr uint32_t kFrames = 22050;
    constexpr size_t kMd5 = 26;  // STREAMINFO's MD5 signature, 16 bytes
    const std::vector<int32_t> samples = Tone(44100, 2, kFrames, 500.0, 16);
    const std::string pcm = PcmBytes(samples, 16);
    WriteFlac(Path("good.flac"), samples, 2, 44100, 16);
    const std::string good = ReadFileBytes(Path("good.flac"));
    std::string unsignedFile = good;
    std::fill_n(unsignedFile.begin() + kMd5, 16, '\0');
    std::string flipped = good;
    flipped[good.size() / 2] = static_cast<char>(flipped[good.size() / 2] ^ 0x5A);
    std::string wrongSignature = good;
    wrongSignature[kMd5] = static_cast<char>(wrongSignature[kMd5] ^ 1);
    // libFLAC's frames hold 4096 samples; a frame that fails its check is
    // given as silence, one that is cut short is dropped.
    const struct {
        const char* name;
        std::string bytes;
        uint32_t exactFrames;  // the frames before the damage
        bool wholeLength;      // else whole frames short of the end
    } cases[] = {
        {"cut short", good.substr(0, good.size() * 6 / 10), 0, false},
        {"cut short without a signature", unsignedFile.substr(0, good.size() * 6 / 10), 0, false},
        {"a byte changed in the middle", flipped, 2 * 4096, true},
        {"a signature that does not match", wrongSignature, kFrames, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        alerts_ = ScriptedAlertBackend{};
        WriteFileBytes(Path("in.flac"), c.bytes);
        ASSERT_EQ(FlacDecodeToWave(TestPath(Path("in.flac")), false, TestPath(Path("out.wav"))), 0);
        ASSERT_EQ(Messages().size(), 1u);
        EXPECT_EQ(Messages()[0], MessageOf("ER_WVFLACdamaged"));
        const DecodedWave wave = ReadDecodedWave(Path("out.wav"));
        if (c.wholeLength) {
            EXPECT_EQ(wave.Frames(), kFrames);
        } else {
            EXPECT_GT(wave.Frames(), 0u);
            EXPECT_LT(wave.Frames(), kFrames);
            EXPECT_EQ(wave.Frames() % 4096, 0u);
        }
        const size_t exactBytes = 4 * (c.exactFrames > 0 ? c.exactFrames : wave.Frames());
        EXPECT_TRUE(wave.data.substr(0, exactBytes) == pcm.substr(0, exactBytes));
    }
}

TEST_F(FlacDecodeTest, AFileFromWhichNoFrameDecodesIsRefused) {
    WriteFlac(Path("in.flac"), Tone(44100, 2, 22050, 500.0, 16), 2, 44100, 16);
    // STREAMINFO and a few bytes of the first frame.
    WriteFileBytes(Path("in.flac"), ReadFileBytes(Path("in.flac")).substr(0, 42 + 40));
    ExpectRefused(Path("in.flac"));
}

TEST_F(FlacDecodeTest, NotAFlacFileIsRefused) {
    WriteFileBytes(Path("junk.flac"), std::string(4000, 'x'));
    ExpectRefused(Path("junk.flac"));
    alerts_ = ScriptedAlertBackend{};
    ExpectRefused(Path("missing.flac"));
}

}  // namespace
