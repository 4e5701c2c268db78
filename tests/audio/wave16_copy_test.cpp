/*
 * Checks the conversion of wave files to 16-bit PCM at three levels: single samples, whole files,
 * and the choice between reading a file directly and reading a converted copy. Input bytes are
 * built in memory and written to a temporary home. For WriteWave16 a reader must first be opened
 * on them with OpenWaveRiff, whereas OpenWaveForAnalysis opens the reader itself. Results are
 * compared byte for byte with independently built headers and samples.
 */
#include "audio/wave16_copy.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "../platform/temp_home.h"
#include "platform/folders.h"
#include "riff_builder.h"
#include "rip_waves_folder.h"

namespace {

class Wave16CopyTest : public ::testing::Test {
protected:
    // home_ is already constructed when this body runs. The folder has to exist because
    // OpenWaveForAnalysis puts its copies there.
    Wave16CopyTest() { MakeRipWavesFolder(); }

    std::filesystem::path Write(const std::string& name, const std::string& bytes) {
        const auto path = home_.Root() / name;
        WriteFileBytes(path, bytes);
        return path;
    }

    std::filesystem::path RipWaves(const std::string& name) const {
        Text16 path[kPathCapacity];
        const std::u16string leaf = Utf8ToU16(name);
        RipWavesFolderPath(path, leaf.c_str());
        return Text16ToUtf8(path);
    }

    // Converts a wave through WriteWave16 and answers the output's bytes.
    std::string Convert(const std::string& wave) {
        WaveRiffReader reader;
        // ASSERT macros cannot be used in a function that returns a value, so a failure here does
        // not stop the conversion. Callers therefore check the size of the result before taking
        // parts of it with substr, which throws when the start lies past the end.
        EXPECT_EQ(OpenWaveRiff(&reader, TestPath(Write("in.wav", wave)), 0), 0);
        const auto out = home_.Root() / "out.wav";
        EXPECT_EQ(WriteWave16(&reader, TestPath(out)), kWave16Done);
        return ReadFileBytes(out);
    }

    TempHome home_;
};

// Spelled out field by field instead of using Wave44, so the expected header does not depend on
// the builder of the input. The 36 is "WAVE" (4), the format chunk (24) and the data chunk's
// header (8): 2000 data bytes give a RIFF size of 2036.
std::string Header44(uint16_t channels, uint32_t rate, uint32_t dataSize) {
    return "RIFF" + LE32(dataSize + 36) + "WAVEfmt " + LE32(16) + LE16(1) + LE16(channels) + LE32(rate) +
           LE32(rate * channels * 2) + LE16(static_cast<uint16_t>(channels * 2)) + LE16(16) + "data" +
           LE32(dataSize);
}

std::string Samples16(const std::vector<int16_t>& samples) {
    std::string bytes;
    for (const int16_t s : samples) bytes += LE16(static_cast<uint16_t>(s));
    return bytes;
}

// The bit pattern is written low byte first, so 0.5f becomes 00 00 00 3F.
std::string Floats(const std::vector<float>& samples) {
    std::string bytes;
    for (const float s : samples) bytes += LE32(std::bit_cast<uint32_t>(s));
    return bytes;
}

TEST(Wave16Samples, Conversions) {
    // Eight-bit samples are unsigned around 0x80, so the result is (value - 0x80) * 256. The
    // highest, 0xFF, gives 127 * 256 = 0x7F00 and not 32767.
    EXPECT_EQ(Sample8To16(0x00), -32768);
    EXPECT_EQ(Sample8To16(0x80), 0);
    EXPECT_EQ(Sample8To16(0xFF), 0x7F00);
    // Samples are little-endian, so the upper two bytes are the last two. The rest is dropped
    // without rounding: 0x123456 becomes 0x1234.
    const uint8_t sample24[] = {0x56, 0x34, 0x12};
    EXPECT_EQ(UpperTwoBytesTo16(sample24, 3), 0x1234);
    const uint8_t sample32[] = {0x78, 0x56, 0x34, 0x92};
    EXPECT_EQ(UpperTwoBytesTo16(sample32, 4), static_cast<int16_t>(0x9234));
    // The scale is 32767 on both sides of zero, so -1.0 gives -32767 and -32768 is reached only by
    // clipping.
    EXPECT_EQ(FloatTo16(0.5), 16384);  // 16383.5 rounds away from zero
    EXPECT_EQ(FloatTo16(-0.5), -16384);
    EXPECT_EQ(FloatTo16(1.0), 32767);
    EXPECT_EQ(FloatTo16(2.5), 32767);  // clipped, not wrapped
    EXPECT_EQ(FloatTo16(-3.0), -32768);
    // NaN fails every ordered comparison and its cast to an integer is undefined, so it needs a
    // result of its own.
    EXPECT_EQ(FloatTo16(std::numeric_limits<double>::quiet_NaN()), 0);
    EXPECT_EQ(FloatTo16(std::numeric_limits<double>::infinity()), 32767);
}

TEST_F(Wave16CopyTest, EightBitMonoThousandFrames) {
    std::string data(1000, '\0');
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i);
    const std::string out = Convert(Wave44(Fmt().Bits(8), data));
    // 1000 one-byte frames become 2000 bytes behind a 44-byte header.
    ASSERT_EQ(out.size(), 2044u);
    EXPECT_EQ(out.substr(0, 44), Header44(1, 44100, 2000));
    EXPECT_EQ(out.substr(44, 6), Samples16({-32768, -32512, -32256}));
}

TEST_F(Wave16CopyTest, EachLinearCodingIsConverted) {
    // Strings with zero bytes need their explicit length, or they would end at the first zero. The
    // 64-bit floats are written low word first: high words 0x3FE00000 and 0xC0000000 are 0.5 and
    // -2.0. For the extensible formats the sub-format decides the coding, 1 for integers and 3 for
    // floats; 0.25 * 32767 = 8191.75 rounds to 8192.
    const struct {
        const char* name;
        std::string wave;
        std::vector<int16_t> expected;
    } cases[] = {
        {"24-bit",
         Wave46(Fmt().Channels(2).Bits(24), std::string("\x56\x34\x12\xFF\xFF\x7F", 6)),
         {0x1234, 0x7FFF}},
        {"32-bit integer", Wave44(Fmt().Bits(32), LE32(0x12345678) + LE32(0x80000000)), {0x1234, -32768}},
        {"32-bit float",
         Wave44(Fmt().Tag(3).Bits(32), Floats({0.5f, -1.0f, 1.5f, -7.0f})),
         {16384, -32767, 32767, -32768}},
        {"64-bit float",
         Wave44(Fmt().Tag(3).Bits(64), LE32(0) + LE32(0x3FE00000) + LE32(0) + LE32(0xC0000000)),
         {16384, -32768}},
        {"extensible 24-bit",
         WaveForm(Chunk("fmt ", ExtensibleFormatBody(Fmt().Bits(24), 1)) +
                  Chunk("data", std::string("\x00\x00\x80", 3))),
         {-32768}},
        {"extensible float",
         WaveForm(Chunk("fmt ", ExtensibleFormatBody(Fmt().Bits(32), 3)) + Chunk("data", Floats({0.25f}))),
         {8192}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string out = Convert(c.wave);
        ASSERT_GE(out.size(), 44u);
        // Samples start at 44 whatever the length of the input's header, and the data size is the
        // field at offset 40.
        EXPECT_EQ(out.substr(44), Samples16(c.expected));
        EXPECT_EQ(out.substr(40, 4), LE32(static_cast<uint32_t>(c.expected.size() * 2)));
    }
}

// The frame count is the smaller of what "fact" declares and what the data holds: 1000000 is cut
// to 10, while 4 and 0 are taken as they are.
TEST_F(Wave16CopyTest, FramesNeverExceedTheData) {
    const std::string data(10, '\x80');  // 10 frames of 8-bit silence
    const struct {
        uint32_t fact;
        uint32_t frames;
    } cases[] = {{1000000, 10}, {4, 4}, {0, 0}};
    for (const auto& c : cases) {
        const std::string out = Convert(Wave60(Fmt().Bits(8), c.fact, data));
        EXPECT_EQ(out, Header44(1, 44100, c.frames * 2) + std::string(c.frames * 2, '\0')) << c.fact;
    }
}

TEST_F(Wave16CopyTest, RefusesWhatItCannotConvert) {
    WaveRiffReader reader;
    const std::string mulaw = WaveForm(Chunk("fmt ", FormatBody(Fmt().Tag(7).Bits(8))) +
                                       Chunk("fact", LE32(4)) + Chunk("data", "abcd"));
    // Opening succeeds for this coding; the refusal comes from WriteWave16, before it creates the
    // output.
    ASSERT_EQ(OpenWaveRiff(&reader, TestPath(Write("mulaw.wav", mulaw)), 0), 0);
    const auto out = home_.Root() / "never.wav";
    EXPECT_EQ(WriteWave16(&reader, TestPath(out)), kWave16Unsupported);
    EXPECT_FALSE(std::filesystem::exists(out));
    EXPECT_EQ(WriteWave16(nullptr, TestPath(out)), kWave16Unsupported);

    // 32,768 channels: a 16-bit frame would not fit the block alignment.
    const std::string wide = Wave44(Fmt().Bits(8).Channels(32768), std::string(32768, '\x80'));
    // As 8-bit the frame is 32768 bytes and the file opens. At 16 bits it would be 65536, one more
    // than the 16-bit field can hold.
    ASSERT_EQ(OpenWaveRiff(&reader, TestPath(Write("wide.wav", wide)), 0), 0);
    EXPECT_EQ(WriteWave16(&reader, TestPath(out)), kWave16Unsupported);
    EXPECT_FALSE(std::filesystem::exists(out));

    // This wave is convertible, so only the absent folder can cause the failure, and it has its
    // own result code.
    const std::string pcm8 = Wave44(Fmt().Bits(8), "abcd");
    ASSERT_EQ(OpenWaveRiff(&reader, TestPath(Write("pcm8.wav", pcm8)), 0), 0);
    EXPECT_EQ(WriteWave16(&reader, TestPath(home_.Root() / "no-folder" / "x.wav")), kWave16CannotWrite);
}

TEST_F(Wave16CopyTest, AnalysisReadsSixteenBitPcmDirectly) {
    WaveRiffReader reader;
    Text16 copyPath[kWaveCopyPathCapacity];
    const auto path = Write("song.wav", Wave44(Fmt(), std::string(8, '\x01')));
    // Null means success. The empty copy path tells the caller that the reader is on the original
    // file and that no copy was made.
    EXPECT_EQ(OpenWaveForAnalysis(&reader, TestPath(path), copyPath), nullptr);
    EXPECT_EQ(copyPath[0], 0);
    EXPECT_TRUE(reader.file);
    EXPECT_EQ(reader.dataOffset, 44u);
}

TEST_F(Wave16CopyTest, CopiesGetTheFirstFreeNameAndNeverOverwrite) {
    const auto path = Write("song.wav", Wave44(Fmt().Bits(24), std::string("\x56\x34\x12", 3)));
    WaveRiffReader reader;
    Text16 copyPath[kWaveCopyPathCapacity];
    ASSERT_EQ(OpenWaveForAnalysis(&reader, TestPath(path), copyPath), nullptr);
    EXPECT_EQ(Text16ToUtf8(copyPath), RipWaves("song.0.wav").string());
    // The reader is now on the copy: one 24-bit frame of 3 bytes has become 2 bytes.
    EXPECT_EQ(reader.format.bitsPerSample, 16);
    EXPECT_EQ(reader.dataSize, 2u);
    CloseWaveRiff(&reader);

    // The first copy is still on disk after the reader is closed, so the same source gets the next
    // number.
    ASSERT_EQ(OpenWaveForAnalysis(&reader, TestPath(path), copyPath), nullptr);
    EXPECT_EQ(Text16ToUtf8(copyPath), RipWaves("song.1.wav").string());
    CloseWaveRiff(&reader);

    // With the two copies already made, this takes all the names from 0 to 255. The next call must
    // then fail with an empty path and a closed reader, neither replacing a file nor going on to
    // 256.
    for (int n = 2; n < 256; ++n) WriteFileBytes(RipWaves("song." + std::to_string(n) + ".wav"), "keep");
    EXPECT_STREQ(OpenWaveForAnalysis(&reader, TestPath(path), copyPath), "ER_WVwaveunsupported");
    EXPECT_EQ(copyPath[0], 0);
    EXPECT_FALSE(reader.file);
    EXPECT_EQ(ReadFileBytes(RipWaves("song.255.wav")), "keep");
    EXPECT_FALSE(std::filesystem::exists(RipWaves("song.256.wav")));
}

}  // namespace
