// Rendered audio in files: the sample conversions, a render spliced into a
// track's raw audio file (the rest of the file moved, nothing lost by a
// failure), and the empty raw audio files of recordings and renders.
#include "audio/render_files.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "../platform/temp_home.h"
#include "audio/current_wave_format.h"
#include "audio/playback_format.h"
#include "audio/reading_state.h"
#include "audio/wave_riff_reader.h"
#include "document/panes_hooks.h"
#include "document/track_files.h"
#include "render_fixture.h"
#include "riff_builder.h"

namespace {

// Assembles four bytes from the low end up. The cast through uint8_t comes first because a plain
// char of 0x80 or more may be negative and would set the higher bits as well.
uint32_t LE32At(const std::string& bytes, size_t at) {
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + i])) << (8 * i);
    return value;
}

TEST(RenderedSampleTest, EachSizeConvertsAsItsFilesExpect) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float value;
        uint16_t bits;
        uint32_t stored;  // the little-endian bytes as a number
    };
    // The 24-bit rows for 1 and -1 are not mirror images. 1 / 32767 of full scale is 65538, and
    // 65538 >> 8 is 256 (0x000100), while -65538 >> 8 rounds down to -257 (0xfffeff).
    const Case cases[] = {
        // 8 bits: value / 256 + 128.5, clamped and truncated.
        {-40000.0f, 8, 0}, {-32768.0f, 8, 0}, {-1.5f, 8, 128}, {0.0f, 8, 128}, {127.9f, 8, 128},
        {128.0f, 8, 129}, {32767.0f, 8, 255}, {40000.0f, 8, 255}, {nan, 8, 128},
        // 16 bits: clamped, truncated towards zero.
        {-40000.0f, 16, 0x8000}, {-1.5f, 16, 0xffff}, {-0.5f, 16, 0}, {0.5f, 16, 0}, {1.5f, 16, 1},
        {12345.9f, 16, 12345}, {32767.0f, 16, 0x7fff}, {40000.0f, 16, 0x7fff}, {nan, 16, 0},
        // 24 bits: the top 24 bits of the 32-bit value, rounded half away
        // from zero before the shift (0.5 x 2147483647 = 1073741823.5).
        {32767.0f, 24, 0x7fffff}, {40000.0f, 24, 0x7fffff}, {-32767.0f, 24, 0x800000}, {-40000.0f, 24, 0x800000},
        {16383.5f, 24, 0x400000}, {1.0f, 24, 0x000100}, {-1.0f, 24, 0xfffeff}, {0.0f, 24, 0}, {nan, 24, 0},
        // 32 bits: floats of value / 32767, not clamped.
        {32767.0f, 32, std::bit_cast<uint32_t>(1.0f)}, {-65534.0f, 32, std::bit_cast<uint32_t>(-2.0f)},
        {16383.5f, 32, std::bit_cast<uint32_t>(0.5f)}, {0.0f, 32, 0},
    };
    for (const Case& c : cases) {
        // The 0xaa filling marks the bytes beyond the sample's own size, so a store that writes
        // too many is noticed below.
        uint8_t bytes[4] = {0xaa, 0xaa, 0xaa, 0xaa};
        StoreRenderedSample(c.value, c.bits, bytes);
        const int size = c.bits / 8;
        uint32_t stored = 0;
        for (int i = 0; i < size; ++i) stored |= static_cast<uint32_t>(bytes[i]) << (8 * i);
        EXPECT_EQ(stored, c.stored) << c.value << " as " << c.bits << " bits";
        for (int i = size; i < 4; ++i) EXPECT_EQ(bytes[i], 0xaa) << "wrote past the sample";
    }
}

// With 16-bit mono audio one second is 16,000 bytes, the factor behind the byte counts in these
// tests.
constexpr uint32_t kRate = 8000;

class RenderFilesTest : public RenderTest {
protected:
    // These three are global and would carry over into the next test, so they are cleared before
    // the base fixture is torn down.
    void TearDown() override {
        RecordedBytes = 0;
        ResetCurrentWaveFormat();
        SetPlaybackFormat(0, 0, 0);
        RenderTest::TearDown();
    }

    static std::string TrackFile(int32_t track, uint8_t number = 0) {
        return Text16ToUtf8(WVTrackTempFileName(static_cast<uint32_t>(track), u"fw", number).text);
    }

    // The abort hook answers false throughout, so a render refused in these tests was refused for
    // its file or track and not because it was cancelled.
    static RenderContext Context() {
        RenderContext context = MakeRenderContext(MakePlaybackFormat(kRate, 1, 16));
        context.abortRequested = [] { return false; };
        return context;
    }

    // 16-bit mono samples that tell every frame of `seconds` apart.
    static std::string NumberedAudio(uint32_t seconds) {
        std::string data;
        // 32749 is prime and shares no factor with the 8000 frames of a second. The pattern
        // therefore does not line up with itself after a shift by a few whole seconds, and audio
        // moved to the wrong second compares unequal.
        for (uint32_t i = 0; i < seconds * kRate; ++i) data += LE16(static_cast<uint16_t>(i % 32749));
        return data;
    }

    // Cuts [from, to) in whole seconds: 15 to 30 starts at byte 240,000 and takes 240,000 bytes.
    static std::string Seconds(const std::string& data, uint32_t from, uint32_t to) {
        return data.substr(from * kRate * 2, (to - from) * kRate * 2);
    }

    static std::string Constant(int16_t value, uint32_t seconds) {
        std::string data;
        for (uint32_t i = 0; i < seconds * kRate; ++i) data += LE16(static_cast<uint16_t>(value));
        return data;
    }

    // Replaces 10 s at 5 s of the current track's file by 12 s of 1000.
    static bool ReplaceTenSecondsByTwelve() {
        const std::vector<float> twelve(12 * kRate, 1000.0f);
        // The positions count frames: 96,000 rendered frames for [40,000, 136,000) replace 80,000
        // old ones, so what began at 15 s must begin at 17 s afterwards.
        return WriteRenderedAudio(Context(), twelve.data(), 5 * kRate, 17 * kRate, 10 * kRate, false, nullptr, -1);
    }
};

TEST_F(RenderFilesTest, ALongerRenderMovesTheRestOfTheTrackAudioLater) {
    // The Rip measures 3 s by a mix timeline and 60 s by its frames: the
    // file's own 30 s are what is moved.
    document::panesHooks().IsTimelineActive = [] { return true; };
    document::panesHooks().GetTimelineDuration = [] { return 3.0f; };
    TrackAt(0)->frameCount = 6000;
    const std::string old = NumberedAudio(30);
    WriteSharedFile(TrackFile(0), Wave60(Fmt().Rate(kRate), 30 * kRate, old));

    ASSERT_TRUE(ReplaceTenSecondsByTwelve());

    const std::string file = *ReadSharedFile(TrackFile(0));
    // The old audio from 5 s to 15 s is gone, which leaves 5 + 12 + 15 = 32 s.
    const std::string expected = Seconds(old, 0, 5) + Constant(1000, 12) + Seconds(old, 15, 30);
    ASSERT_EQ(file.size(), 60 + expected.size());
    // A RIFF size does not count the eight bytes of the chunk id and the size field itself.
    EXPECT_EQ(LE32At(file, 4), file.size() - 8);
    EXPECT_EQ(LE32At(file, 48), 32 * kRate) << "fact: the frames";
    EXPECT_EQ(LE32At(file, 56), 32 * kRate * 2) << "the data grew by 2 s of bytes";
    EXPECT_TRUE(file.substr(60) == expected);
    EXPECT_EQ(RecordedBytes, 32 * kRate * 2);
    EXPECT_FALSE(std::filesystem::exists(SharedFile(TrackFile(0) + ".tmp")));
}

TEST_F(RenderFilesTest, AWriteThatFailsHalfWayLeavesTheFileAsItWas) {
    const std::string before = Wave60(Fmt().Rate(kRate), 30 * kRate, NumberedAudio(30));
    WriteSharedFile(TrackFile(0), before);
    RecordedBytes = 123;
    // Starts as true so that only an answer from the call itself can satisfy the check for false.
    bool replaced = true;
    {
        // The file has 480,060 bytes and would grow by 32,000. Half of the sum is 256,030 bytes,
        // more than the header and the first 5 s but less than the finished file, so the write
        // starts and cannot complete. The block ends before the file is read back.
        const FileSizeLimit limit((before.size() + 2 * kRate * 2) / 2);
        replaced = ReplaceTenSecondsByTwelve();
    }
    EXPECT_FALSE(replaced);
    EXPECT_TRUE(*ReadSharedFile(TrackFile(0)) == before);
    EXPECT_EQ(RecordedBytes, 123u);
    EXPECT_FALSE(std::filesystem::exists(SharedFile(TrackFile(0) + ".tmp")));
}

TEST_F(RenderFilesTest, AFileThatCannotTakeTheRenderIsLeftAlone) {
    struct Case {
        const char* name;
        std::string file;
    };
    const std::string data = Constant(5, 1);
    // Each wave holds the same 16,000 bytes of data, with the frame count fitted to its format:
    // 4,000 frames of two 16-bit channels, or 16,000 frames of one byte.
    const Case cases[] = {
        {"another rate", Wave60(Fmt().Rate(44100), kRate, data)},
        {"two channels", Wave60(Fmt().Rate(kRate).Channels(2), kRate / 2, data)},
        {"A-law", Wave60(Fmt().Rate(kRate).Tag(6).Bits(8), 2 * kRate, data)},
        {"no wave", "RIFF...."},
    };
    const std::vector<float> second(kRate, 1000.0f);
    for (const Case& c : cases) {
        WriteSharedFile(TrackFile(0), c.file);
        // The render is as long as the span it replaces, so nothing would have to move and the
        // refusal comes from the file's format alone.
        EXPECT_FALSE(WriteRenderedAudio(Context(), second.data(), 0, kRate, kRate, false, nullptr, -1)) << c.name;
        EXPECT_EQ(*ReadSharedFile(TrackFile(0)), c.file) << c.name;
    }
    std::filesystem::remove(SharedFile(TrackFile(0)));
    EXPECT_FALSE(WriteRenderedAudio(Context(), second.data(), 0, kRate, kRate, false, nullptr, -1)) << "no file";
    EXPECT_FALSE(WriteRenderedAudio(Context(), second.data(), 0, kRate, kRate, false, nullptr, 7)) << "no track";
}

TEST_F(RenderFilesTest, RecordingFilesAreEmptyWavesInTheFormatOfTheirUse) {
    const auto formatOf = [this](const std::string& name) {
        WaveRiffReader wave;
        // An EXPECT and not an ASSERT, because an ASSERT returns without a value and this lambda
        // has to return the format.
        EXPECT_EQ(OpenWaveRiff(&wave, TestPath(SharedFile(name)), 0), 0) << name;
        EXPECT_EQ(wave.dataSize, 0u) << name;
        return wave.format;
    };
    // A render file: the playback's format with the channels asked for.
    SetPlaybackFormat(44100, 2, 24);
    ASSERT_EQ(CreateRecordingFiles(0, true, 1, nullptr), 0);
    PcmWaveFormat format = formatOf("TEMP.fw");
    EXPECT_EQ(format.sampleRate, 44100u);
    EXPECT_EQ(format.channels, 1);
    EXPECT_EQ(format.bitsPerSample, 24);
    EXPECT_EQ(format.blockAlign, 3);

    // A track's three files: the wave format being read.
    HoldCurrentWaveFormatCopy(MakePlaybackFormat(22050, 2, 16));
    // A value other than zero, so that the check after the three files shows that creating them
    // resets the count.
    RecordedBytes = 123;
    ASSERT_EQ(CreateRecordingFiles(1, false, 1, nullptr), 0);
    for (uint8_t number = 0; number < 3; ++number) {
        format = formatOf(TrackFile(1, number));
        EXPECT_EQ(format.sampleRate, 22050u);
        EXPECT_EQ(format.channels, 1);
        // 22050 x 1 channel x 2 bytes. The rate is worked out anew for the channels asked for; the
        // two-channel format being read has 88,200.
        EXPECT_EQ(format.byteRate, 44100u);
    }
    EXPECT_EQ(RecordedBytes, 0u);

    // One file at a path; a path that cannot be created fails.
    ASSERT_EQ(CreateRecordingFiles(0, false, 2, TestPath(SharedFile("one.wav"))), 0);
    EXPECT_EQ(formatOf("one.wav").channels, 2);
    EXPECT_EQ(CreateRecordingFiles(0, false, 2, TestPath(SharedFile("missing/one.wav"))), 1);
    EXPECT_EQ(CreateRecordingFiles(0, true, 0, nullptr), 1) << "no channels";
}

}  // namespace
