/*
 * Checks the wave file writer by the bytes it leaves on disk, the statuses it returns and the
 * descriptors it holds. The tests open a path with one mono 16-bit format and then close it; a
 * Close that answers kMmWaveNoFile shows that the object holds no file any more. The two failure
 * tests also compare descriptor counts taken before and after, so nothing else in the process may
 * open or close a descriptor in between.
 */
#include "audio/mm_wave_file.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <string>

#include "../platform/temp_home.h"
#include "audio/wave_riff_reader.h"
#include "riff_builder.h"

namespace {

// Index 5 gives the format that the expected header spells out: 1 channel at 44100 Hz with 16
// bits, so 2 bytes a frame and 88200 bytes a second.
PcmWaveFormat Mono16At44100() {
    PcmWaveFormat format;
    FillPcmWaveFormat(5, &format);
    return format;
}

// Listing the folder takes a descriptor of its own, which may be counted too, so only the
// difference between two calls means anything.
size_t OpenDescriptorCount() {
    size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
    return count;
}

TEST(MmWaveFile, WritesTheSixtyByteEmptyWave) {
    TempHome home;
    const auto path = home.Root() / "fw";
    {
        MmWaveFile wave;
        const PcmWaveFormat format = Mono16At44100();
        ASSERT_EQ(wave.Open(TestPath(path), &format, kMmWaveWrite), kMmWaveOk);
        EXPECT_EQ(wave.Close(), kMmWaveOk);
        EXPECT_EQ(wave.Close(), kMmWaveNoFile);
    }
    // The RIFF size is the file size less 8: 60 - 8 = 52. The parts are 12 bytes of RIFF header,
    // 28 of fmt chunk, 12 of fact chunk and 8 of data chunk header.
    const std::string expected = "RIFF" + LE32(52) + "WAVE" + "fmt " + LE32(20) + LE16(1) + LE16(1) +
                                 LE32(44100) + LE32(88200) + LE16(2) + LE16(16) + LE16(0) + LE16(0) + "fact" +
                                 LE32(4) + LE32(0) + "data" + LE32(0);
    ASSERT_EQ(expected.size(), 60u);
    EXPECT_EQ(ReadFileBytes(path), expected);

    WaveRiffReader reader;
    ASSERT_EQ(OpenWaveRiff(&reader, TestPath(path), 0), 0);
    EXPECT_EQ(reader.dataOffset, 60u);
    EXPECT_EQ(reader.dataSize, 0u);
    EXPECT_EQ(reader.frameCount, 0);
    // This is where the fact value itself lies: 12 + 28 bytes, then 8 for the fact chunk's own
    // header.
    EXPECT_EQ(reader.factOffset, 48);
}

TEST(MmWaveFile, StatusesAreNegativeFailures) {
    TempHome home;
    const PcmWaveFormat format = Mono16At44100();
    const TestPath path(home.Root() / "x.wav");
    MmWaveFile wave;
    EXPECT_LT(kMmWaveInvalidArgument, 0);
    EXPECT_LT(kMmWaveNoFile, 0);
    EXPECT_LT(kMmWaveNotSupported, 0);
    EXPECT_EQ(static_cast<uint32_t>(kMmWaveInvalidArgument), 0x80070057u);
    EXPECT_EQ(static_cast<uint32_t>(kMmWaveNoFile), 0x800401F0u);
    EXPECT_EQ(static_cast<uint32_t>(kMmWaveNotSupported), 0x80004001u);
    EXPECT_EQ(wave.Open(nullptr, &format, kMmWaveWrite), kMmWaveInvalidArgument);
    EXPECT_EQ(wave.Open(path, nullptr, kMmWaveWrite), kMmWaveInvalidArgument);
    EXPECT_EQ(wave.Open(path, &format, 7), kMmWaveInvalidArgument);
    EXPECT_EQ(wave.Open(path, &format, kMmWaveRead), kMmWaveNotSupported);
    EXPECT_EQ(wave.Open(TestPath(home.Root() / "missing" / "x.wav"), &format, kMmWaveWrite), kMmWaveNoFile);
    // None of the refused opens above may leave the object holding a file.
    EXPECT_EQ(wave.Close(), kMmWaveNoFile);
}

// A device that refuses every write: the header cannot be written, and the
// file is closed all the same.
TEST(MmWaveFile, FailedOpenStillClosesTheFile) {
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    const PcmWaveFormat format = Mono16At44100();
    const size_t before = OpenDescriptorCount();
    {
        MmWaveFile wave;
        EXPECT_EQ(wave.Open(TestPath("/dev/full"), &format, kMmWaveWrite), kMmWaveFailed);
        EXPECT_EQ(wave.Close(), kMmWaveNoFile);
    }
    EXPECT_EQ(OpenDescriptorCount(), before);
}

// A file-size limit that the last header bytes cross: Close fails and still
// closes the file.
TEST(MmWaveFile, FailedCloseStillClosesTheFile) {
    TempHome home;
    const PcmWaveFormat format = Mono16At44100();
    const size_t before = OpenDescriptorCount();
    MmWaveFile wave;
    ASSERT_EQ(wave.Open(TestPath(home.Root() / "fw"), &format, kMmWaveWrite), kMmWaveOk);
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // The default action of SIGXFSZ ends the process; with the signal ignored, the write past the
    // limit fails with an error instead.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = saved;
    // Bytes 56 to 59 of the 60-byte header are the data size, so a write of that field cannot
    // succeed under this limit.
    limited.rlim_cur = 56;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    const MmWaveStatus status = wave.Close();
    // Limit and handler hold for the whole process, so both are put back before an expectation can
    // write anything.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(status, kMmWaveFailed);
    EXPECT_EQ(OpenDescriptorCount(), before);
    EXPECT_EQ(wave.Close(), kMmWaveNoFile);
}

}  // namespace
