/*
 * Exercises the arithmetic behind audio capture on plain byte vectors, with no device or file
 * involved. The buffer size cases are independent calls compared with a table. The alignment test
 * passes consecutive chunks through one carry record, which is all that links one call to the
 * next, and then compares the joined output and the remaining carry with the input. The level
 * tests measure generated sines of known amplitude, then push numbers through a history.
 */
#include "audio/capture_alignment.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numeric>
#include <vector>

namespace {

struct FrameSizeCase {
    const char* name;
    uint32_t inForce;
    BufferFrameRange range;
    // std::nullopt means that the size in force stays as it is; a number is the new size in
    // frames.
    std::optional<uint32_t> expected;
};

// Mono 16-bit, analysis frames of 512 samples (1024 bytes).
TEST(MatchedBufferFrameSizeTest, HoldsWholeAnalysisFramesWhereTheRangeAllows) {
    const FrameSizeCase cases[] = {
        {"maximum already whole frames is kept", 8192, {256, 8192}, std::nullopt},
        {"refused maximum: current size cut to whole frames", 1000, {256, 8192}, 512u},
        {"too few frames grow by frame lengths", 1000, {2048, 8192}, 2048u},
        {"beyond the maximum leaves the size", 700, {600, 700}, std::nullopt},
        {"one frame short of two lengths", 1023, {64, 4096}, 512u},
    };
    // For 1000 frames in force, 1000 / 512 leaves one whole length, 512; a minimum of 2048 is then
    // reached by adding lengths. With the range {600, 700}, 512 is too few and the next step,
    // 1024, passes 700, so nothing is changed.
    for (const auto& c : cases) {
        EXPECT_EQ(MatchedBufferFrameSize(2, 16, 512, c.inForce, c.range), c.expected) << c.name;
    }
    EXPECT_EQ(MatchedBufferFrameSize(1, 8, 300, 1000, {256, 8192}), 900u);
    EXPECT_EQ(MatchedBufferFrameSize(2, 16, 0, 1000, {256, 8192}), std::nullopt);  // no frame length yet
}

// Frame length 4 samples of 16 bits: whole analysis frames are 8 bytes.
TEST(AlignCapturedBytesTest, HandsOutWholeFramesAndCarriesTheRestInOrder) {
    const std::vector<std::vector<size_t>> chunkRuns = {
        {8, 16},             // already whole
        {6, 10, 2, 16, 10},  // uneven, the carry crosses several chunks
        {2, 2, 2, 2},        // the carry alone completes a frame
        {3, 0, 7, 15},       // odd byte counts and an empty chunk
    };
    for (const auto& run : chunkRuns) {
        CaptureCarryRecord carry;
        ResetCaptureCarry(carry, 16, 4);
        std::vector<uint8_t> input(std::accumulate(run.begin(), run.end(), size_t{0}));
        // The longest run has 44 bytes, so no value repeats within a run and a lost, doubled or
        // swapped byte shows up in the comparison.
        std::iota(input.begin(), input.end(), uint8_t{1});
        std::vector<uint8_t> written;
        size_t offset = 0;
        for (size_t size : run) {
            std::vector<uint8_t> output;
            AlignCapturedBytes(carry, input.data() + offset, size, output);
            offset += size;
            EXPECT_EQ(output.size() % 8, 0u);
            written.insert(written.end(), output.begin(), output.end());
            EXPECT_LT(carry.bytes.size(), 8u);
        }
        // The run 3, 0, 7, 15 makes 25 bytes: 24 must have been written and the last one must
        // still be in the carry.
        const size_t whole = input.size() / 8 * 8;
        EXPECT_EQ(written, std::vector<uint8_t>(input.begin(), input.begin() + whole));
        EXPECT_EQ(carry.bytes, std::vector<uint8_t>(input.begin() + whole, input.end()));
    }
}

std::vector<uint8_t> Sine16(double amplitude, int samples) {
    std::vector<uint8_t> bytes(2 * static_cast<size_t>(samples));
    for (int i = 0; i < samples; ++i) {
        // Sample 25 of every 100 is the crest, where the sine is 1, so the peak is the rounded
        // amplitude itself.
        const auto value = static_cast<int16_t>(std::lround(amplitude * std::sin(2 * M_PI * i / 100.0)));
        std::memcpy(bytes.data() + 2 * i, &value, 2);
    }
    return bytes;
}

TEST(InputLevelTest, ReadsFullScaleAsTheTopAndTheFloorAsSilence) {
    const auto full = Sine16(32767, 4400);
    EXPECT_EQ(InputLevelOf(full.data(), full.size(), 16), 255);
    const auto silence = Sine16(0, 4400);
    EXPECT_EQ(InputLevelOf(silence.data(), silence.size(), 16), 0);
    const auto atFloor = Sine16(32767.0 / 32 * 0.98, 4400);  // just under the floor
    EXPECT_EQ(InputLevelOf(atFloor.data(), atFloor.size(), 16), 0);
    const auto quiet = Sine16(32767.0 / 8, 4400);
    const int32_t quietLevel = InputLevelOf(quiet.data(), quiet.size(), 16);
    EXPECT_GT(quietLevel, 0);
    EXPECT_LT(quietLevel, 255);

    std::vector<uint8_t> eightBit(400);
    for (size_t i = 0; i < eightBit.size(); ++i)
        eightBit[i] = static_cast<uint8_t>(std::lround(128 + 127 * std::sin(2 * M_PI * i / 100.0)));
    EXPECT_EQ(InputLevelOf(eightBit.data(), eightBit.size(), 8), 255);
    const std::vector<uint8_t> eightBitSilence(400, 128);
    EXPECT_EQ(InputLevelOf(eightBitSilence.data(), eightBitSilence.size(), 8), 0);
}

TEST(InputLevelTest, HistoryKeepsTheNewestLastAndMarksLoudInput) {
    InputLevels history{};
    int32_t lastLoud = 7;
    // The mark moves from level 95 upwards: 94 leaves the 7 in place, 95 stores the 200 passed
    // with it.
    RecordInputLevel(history, lastLoud, 94, 100);
    EXPECT_EQ(lastLoud, 7);
    RecordInputLevel(history, lastLoud, 95, 200);
    EXPECT_EQ(lastLoud, 200);
    // These 32 levels push the 94 and 95 out of the history, and being below 95 they leave the
    // mark at 200.
    for (int level = 1; level <= 32; ++level) RecordInputLevel(history, lastLoud, level, 300);
    EXPECT_EQ(history.front(), 1);
    EXPECT_EQ(history.back(), 32);
    EXPECT_EQ(lastLoud, 200);
}

}  // namespace
