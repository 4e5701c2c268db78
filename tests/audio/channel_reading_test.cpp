// The channel buffers and the section reader: the mix of a frame's
// channels, the samples of every block over the Rip options' range with
// silence outside the file and the range, and reads that fail or find the
// file cut short.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "audio/wave_riff_reader.h"
#include "codec_test_support.h"
#include "reading_fixture.h"

namespace {

// Sample i of the test files: i + 1, so that no sample is silence.
std::string RampBytes(int frames, int channels, int rightFactor = 3) {
    std::vector<int32_t> samples;
    for (int i = 0; i < frames; ++i) {
        samples.push_back(i + 1);
        // With the default factor the right channel is three times the left, which makes the mix
        // exactly twice the left: each slot has its own slope and cannot be mistaken for another.
        // 10000 frames reach 30000, still within 16 bits.
        if (channels == 2) samples.push_back(rightFactor * (i + 1));
    }
    return PcmBytes(samples, 16);
}

// The samples a block holds: `lead` silent samples, `count` samples of the
// ramp from `first`, then silence to the end of the buffer.
std::vector<int32_t> ExpectedBlock(int lead, int32_t first, int count, int length, int32_t scale = 1) {
    // lead + count must not exceed length. Since the ramp starts at 1, `first` is the frame's
    // position in the file plus one.
    std::vector<int32_t> block(length, 0);
    for (int i = 0; i < count; ++i) block[lead + i] = scale * (first + i);
    return block;
}

class ChannelReadingTest : public ReadingTest {
protected:
    std::filesystem::path WriteWave(const std::string& name, const FormatFields& format, const std::string& data) {
        const auto path = shared_ / name;
        WriteFileBytes(path, Wave44(format, data));
        return path;
    }

    // Reads `samples` samples of each slot from the start of the file's data.
    std::vector<std::vector<int32_t>> ReadSlots(const std::filesystem::path& path, const FormatFields& format,
                                                uint32_t samples, std::vector<int> slots) {
        ReadFrom(path, format, 3);
        WaveRiffReader reader;
        EXPECT_EQ(OpenWaveRiff(&reader, TestPath(path), 0), 0);
        // One seek serves all the slots. They are expected to hold the same frames, so each read
        // has to begin at the same place without another seek.
        MmSeek(reader.file.get(), reader.dataOffset, 0);
        std::vector<std::vector<int32_t>> out;
        for (const int slot : slots) {
            // The filler is neither silence nor a sample used by the tests, so bytes that a read
            // leaves alone stay recognisable: 0xEEEE reads back as -4370.
            std::vector<uint8_t> bytes(samples * 2, 0xEE);
            EXPECT_TRUE(ReadChannelSamples(reader.file.get(), bytes.data(), samples * format.bits / 8, slot));
            std::vector<int32_t> values;
            for (uint32_t i = 0; i < samples; ++i) {
                // 8-bit samples stay unsigned as stored; 16-bit ones are put together low byte
                // first, and the cast restores the sign, so FB FF becomes -5.
                values.push_back(format.bits == 8 ? bytes[i]
                                                  : static_cast<int16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8));
            }
            out.push_back(values);
        }
        return out;
    }
};

TEST_F(ChannelReadingTest, MixOfAFrameFollowsTheRoundingRule) {
    struct Case {
        const char* name;
        int channels;
        int bits;
        std::vector<int32_t> frame;  // 8-bit samples as stored (unsigned)
        int32_t mix;
    };
    const Case cases[] = {
        {"two 16-bit halves round away from zero", 2, 16, {1, 2}, 2},
        {"negative halves too", 2, 16, {-1, -2}, -2},
        {"an even sum is exact", 2, 16, {2, 4}, 3},
        {"one and minus one", 2, 16, {1, -1}, 0},
        {"full scale stays in range", 2, 16, {32767, 32767}, 32767},
        {"negative full scale", 2, 16, {-32768, -32768}, -32768},
        {"three channels truncate towards zero", 3, 16, {1, 2, 4}, 2},
        {"negative three channels", 3, 16, {-1, -2, -4}, -2},
        {"one channel unchanged", 1, 16, {-1234}, -1234},
        {"8-bit sums divide with truncation", 2, 8, {1, 2}, 1},
        {"8-bit full scale", 2, 8, {255, 255}, 255},
        {"8-bit extremes", 2, 8, {0, 255}, 127},
    };
    // Two 16-bit channels round halves outwards: 3 / 2 gives 2 and -3 / 2 gives -2. The other
    // cases drop the fraction, as with 7 / 3 = 2 or 255 / 2 = 127. The full-scale rows need a sum
    // wider than one sample, since 32767 + 32767 does not fit in 16 bits.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string data;
        for (const int32_t sample : c.frame) {
            // The cast to unsigned keeps the bit pattern of negative samples, so -1 is written as
            // FF FF.
            data += c.bits == 8 ? std::string(1, static_cast<char>(sample)) : LE16(static_cast<uint16_t>(sample));
        }
        const FormatFields format = Fmt().Channels(static_cast<uint16_t>(c.channels)).Bits(static_cast<uint16_t>(c.bits));
        const auto slots = ReadSlots(WriteWave("mix.wav", format, data), format, 1, {0});
        EXPECT_EQ(slots[0][0], c.mix);
    }
}

TEST_F(ChannelReadingTest, ChannelSlotsTakeTheirChannelAndFramesBeyondTheFileAreSilence) {
    // Two frames of three channels, read as four samples per slot.
    const FormatFields three = Fmt().Channels(3);
    const auto slots = ReadSlots(WriteWave("three.wav", three, PcmBytes({10, 20, 30, -5, 7, 9}, 16)), three, 4,
                                 {0, 1, 2, 3});
    // The mix takes in all three channels: 60 / 3 = 20, then 11 / 3 cut to 3. The two frames after
    // the end of the data are silent.
    EXPECT_EQ(slots[0], (std::vector<int32_t>{20, 3, 0, 0}));
    EXPECT_EQ(slots[1], (std::vector<int32_t>{10, -5, 0, 0}));
    // Slot 2 is the second channel; the third channel has no slot of its own and is heard only in
    // the mix.
    EXPECT_EQ(slots[2], (std::vector<int32_t>{20, 7, 0, 0}));
    EXPECT_EQ(slots[3], (std::vector<int32_t>{-4370, -4370, -4370, -4370}));  // a slot above 2 is left alone

    // One 8-bit channel: every slot holds it, and its silence is 128.
    const FormatFields mono8 = Fmt().Bits(8);
    const auto mono = ReadSlots(WriteWave("mono8.wav", mono8, std::string("\x05\xFA", 2)), mono8, 3, {0, 1, 2});
    for (const auto& slot : mono) EXPECT_EQ(slot, (std::vector<int32_t>{5, 250, 128}));
}

TEST_F(ChannelReadingTest, SectionBlocksHoldTheirSamplesOverTheRipOptionsRange) {
    constexpr int kFrames = 20000;  // 2.5 s
    const auto path = WriteWave("ramp.wav", Fmt().Rate(kRate), RampBytes(kFrames, 1));
    struct Case {
        const char* name;
        float start;
        float end;
        // Section and block handed to the reader. The block number counts from the start of the
        // range, not of the section: block n begins (n - 1) * kBlock frames from that start, so
        // block 0 reaches one kBlock before it.
        std::pair<int32_t, int32_t> pick;
        uint32_t planned;
        int lead;  // silent samples before the data
        int32_t first;
        int count;
    };
    const Case cases[] = {
        {"a block before the file's start begins with silence", -1, -1, {0, 0}, kFrames, kBlock, 1, 2 * kBlock},
        {"a block past the end frame ends in silence", -1, -1, {1, 4}, kFrames, 0, 3 * kBlock + 1, 7712},
        {"a sub-range's own frames start at its first frame", 1.0f, 2.0f, {0, 0}, 8000, 0, 3905, 12096},
        {"an end before the start reads to the end of the file", 2.0f, 1.0f, {0, 0}, 4000, 0, 11905, 8096},
        {"an end at the start reads to the end of the file", 2.0f, 2.0f, {2, 0}, 4000, 0, 11905, 8096},
    };
    // kBlock is 4096 here. Block 4 starts at frame 3 * 4096 = 12288 and finds 20000 - 12288 = 7712
    // frames. A range from 1.0 s starts at frame 8000, so its block 0 begins at 3904, ramp value
    // 3905, and runs to the end frame 16000: 12096 frames. The stretch before the range start
    // holds real samples where the file has them; silence is used only before the file itself.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new fake for each case, so that the recorded plans, posts, joins and waits are those
        // of this case alone.
        InstallFakeEngine();
        ReadFrom(path, Fmt().Rate(kRate), 1);
        RipRangeStartSeconds = c.start;
        RipRangeEndSeconds = c.end;
        Fake().picks = {c.pick};

        EXPECT_TRUE(WVOpenFullWaveFileInConcurrentSections());
        // The plan covers the range only: 8000 frames for 1.0 s to 2.0 s, although the first block
        // also reads what comes before it.
        EXPECT_EQ(Fake().planned, std::vector<uint32_t>{c.planned});
        EXPECT_EQ(Fake().startedSectioned, std::vector<bool>{true});
        ASSERT_EQ(Fake().posted.size(), 1u);
        EXPECT_EQ(Fake().posted[0].section, c.pick.first);
        EXPECT_EQ(Fake().posted[0].block, c.pick.second);
        EXPECT_EQ(Fake().posted[0].slots[0], ExpectedBlock(c.lead, c.first, c.count, kBuffer));
        EXPECT_EQ(Fake().joins, 1);
        EXPECT_EQ(Fake().waits, 1);
    }
    EXPECT_TRUE(Messages().empty());
}

TEST_F(ChannelReadingTest, StereoSectionsFillTheMixAndBothChannels) {
    const FormatFields stereo = Fmt().Rate(kRate).Channels(2);
    ReadFrom(WriteWave("stereo.wav", stereo, RampBytes(10000, 2)), stereo, 3);
    // The first block tests the silent start in all slots, the second the silent end.
    Fake().picks = {{0, 0}, {1, 2}};

    EXPECT_TRUE(WVOpenFullWaveFileInConcurrentSections());
    ASSERT_EQ(Fake().posted.size(), 2u);
    const auto& start = Fake().posted[0].slots;
    ASSERT_EQ(start.size(), 3u);
    EXPECT_EQ(start[0], ExpectedBlock(kBlock, 1, 2 * kBlock, kBuffer, 2));  // (l + 3l + 1) / 2
    EXPECT_EQ(start[1], ExpectedBlock(kBlock, 1, 2 * kBlock, kBuffer, 1));
    EXPECT_EQ(start[2], ExpectedBlock(kBlock, 1, 2 * kBlock, kBuffer, 3));
    const auto& end = Fake().posted[1].slots;
    // Block 2 starts at frame 4096 and finds 10000 - 4096 = 5904 frames; the remainder of the
    // buffer must be silence.
    EXPECT_EQ(end[2], ExpectedBlock(0, kBlock + 1, 10000 - kBlock, kBuffer, 3));
}

TEST_F(ChannelReadingTest, ReadStopsWhenTheTickAsksAndLeavesThePoolToTheEngine) {
    ReadFrom(WriteWave("ramp.wav", Fmt().Rate(kRate), RampBytes(20000, 1)), Fmt().Rate(kRate), 1);
    Fake().picks = {{0, 0}, {0, 1}, {0, 2}};
    // Asks to stop at the first opportunity, so two of the three picks are left unread.
    WVAnalysisTick = [](bool, int32_t) { return false; };

    // Being stopped is not a failure: the result is still true, and the pool gets its usual single
    // join and wait.
    EXPECT_TRUE(WVOpenFullWaveFileInConcurrentSections());
    EXPECT_EQ(Fake().posted.size(), 1u);
    EXPECT_EQ(Fake().joins, 1);
    EXPECT_EQ(Fake().waits, 1);
}

TEST_F(ChannelReadingTest, FailedOpensSendTheirTextToTheMainThreadAndEndThePool) {
    const auto good = WriteWave("ramp.wav", Fmt().Rate(kRate), RampBytes(20000, 1));
    const auto missing = shared_ / "missing.wav";
    struct Case {
        const char* name;
        std::function<bool()> read;
        std::u16string message;
        // 0 for the failure before planning, since no pool exists yet at that point.
        int waits;  // the pool is ended once it was started
    };
    const auto sections = [] { return WVOpenFullWaveFileInConcurrentSections(); };
    const auto growing = [] { return WVOpenWaveFileDataThread(); };
    const Case cases[] = {
        {"sections, before planning", sections,
         u"Input Wave file could not be opened by WVOpenFullWaveFileInConcurrentSections (1)", 0},
        {"sections, at a block", sections,
         u"Input Wave file could not be opened by WVOpenFullWaveFileInConcurrentSections (2)", 1},
        {"growing file, learning its length", growing,
         u"Input Wave file could not be opened by WVOpenWaveFileDataThread (1)", 1},
        {"growing file, at a pass", growing, u"Input Wave file could not be opened by WVOpenWaveFileDataThread (2)",
         1},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        InstallFakeEngine();
        // Only the second case has a file to open: planning succeeds, then beforePick deletes the
        // file and the open for the block fails. The others start with a path that does not exist.
        ReadFrom(i == 1 ? good : missing, Fmt().Rate(kRate), 1);
        Fake().picks = {{0, 0}};
        // In the other cases this may run with the file already gone; std::filesystem::remove then
        // just returns false.
        Fake().beforePick = [&] { std::filesystem::remove(good); };
        RecordingActive = 1;
        RecordingFinishing = i == 2 ? 1 : -1;  // finishing: the file's length is learnt first
        RecordedBytes = 1 << 20;

        EXPECT_FALSE(c.read());
        EXPECT_EQ(Messages(), std::vector<std::u16string>{c.message});
        EXPECT_TRUE(Fake().posted.empty());
        // After a failed open the pool is ended without the join that a completed or stopped read
        // makes.
        EXPECT_EQ(Fake().joins, 0);
        EXPECT_EQ(Fake().waits, c.waits);
    }
    EXPECT_TRUE(alerts_.Requests().empty());  // no box on the reading task itself
}

TEST_F(ChannelReadingTest, FileCutShortAfterItsLengthWasReadGivesSilenceNotStaleSamples) {
    const auto path = WriteWave("ramp.wav", Fmt().Rate(kRate), RampBytes(20000, 1));
    ReadFrom(path, Fmt().Rate(kRate), 1);
    Fake().picks = {{0, 3}, {0, 1}};
    int picks = 0;
    // Runs before each pick, so its second call falls between the two blocks: the first is read
    // from the whole file, the second from the shortened one. The 44 bytes are the header, whose
    // stated length does not change with the cut.
    Fake().beforePick = [&] {
        // After the first block: cut the data in the middle of sample 10000.
        if (++picks == 2) std::filesystem::resize_file(path, 44 + 2 * 10000 + 1);
    };

    // A file that has become shorter does not make the read fail; the lost part is delivered as
    // silence.
    EXPECT_TRUE(WVOpenFullWaveFileInConcurrentSections());
    ASSERT_EQ(Fake().posted.size(), 2u);
    EXPECT_EQ(Fake().posted[0].slots[0], ExpectedBlock(0, 2 * kBlock + 1, 20000 - 2 * kBlock, kBuffer));
    // The cut leaves 10000 whole samples and one stray byte. That half sample must not show up as
    // a value, and neither may anything from the block read before it.
    EXPECT_EQ(Fake().posted[1].slots[0], ExpectedBlock(0, 1, 10000, kBuffer));
}

}  // namespace
