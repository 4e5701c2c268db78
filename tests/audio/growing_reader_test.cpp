// The growing-file reader against a recording that a writer thread appends
// to in uneven pieces under the AudioFileLock: every block it posts holds
// exactly the recorded samples in order, also when the read continues a Rip
// that already holds frames, and a stop while it waits ends it at once.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "platform/engine_locks.h"
#include "platform/tasks.h"
#include "reading_fixture.h"

namespace {

int16_t RecordedSample(int i) { return static_cast<int16_t>(i % 30000 + 1); }

class GrowingReaderTest : public ReadingTest {
protected:
    GrowingReaderTest() {
        path_ = shared_ / "0000.fw";
        WriteFileBytes(path_, Wave44(Fmt().Rate(kRate), ""));
        ReadFrom(path_, Fmt().Rate(kRate), 1);
        WaveDataSemaphore = std::make_unique<TaskSemaphore>();
        RecordingActive = 1;
        RecordingFinishing = -1;
    }

    // Appends frames [from, to) of the recording as the capture thread
    // does: the data and the header's sizes under the lock, then a signal.
    void Append(int from, int to) {
        std::string data;
        for (int i = from; i < to; ++i) data += LE16(static_cast<uint16_t>(RecordedSample(i)));
        {
            MutexHold hold(&AudioFileLock);
            std::fstream file(path_, std::ios::in | std::ios::out | std::ios::binary);
            file.seekp(0, std::ios::end);
            file << data;
            const uint32_t dataBytes = RecordedBytes + static_cast<uint32_t>(data.size());
            file.seekp(4);
            file << LE32(36 + dataBytes);
            file.seekp(40);
            file << LE32(dataBytes);
            RecordedBytes = dataBytes;
        }
        WaveDataSemaphore->Signal();
    }

    // Records `frames` frames in uneven pieces, then finishes the recording.
    void Record(int frames) {
        const int pieces[] = {37, 1001, 555, 4099, 3, 2500};
        int written = 0;
        for (int k = 0; written < frames; ++k) {
            const int next = std::min(frames, written + pieces[k % std::size(pieces)]);
            Append(written, next);
            written = next;
            std::this_thread::yield();
        }
        RecordingFinishing = 1;
        WaveDataSemaphore->Signal();
    }

    std::filesystem::path path_;
};

TEST_F(GrowingReaderTest, PostedBlocksHoldExactlyTheRecordedSamplesInOrder) {
    constexpr int kFrames = 15000;  // three blocks and a part
    for (const uint32_t start : {0u, 100u * 64u}) {
        SCOPED_TRACE(start);
        InstallFakeEngine();
        ReadStartPosition = ReadPosition = start;
        RecordedBytes = 0;
        RecordingFinishing = -1;
        WriteFileBytes(path_, Wave44(Fmt().Rate(kRate), ""));

        std::thread writer([&] { Record(kFrames); });
        const bool read = WVOpenWaveFileDataThread();
        writer.join();

        EXPECT_TRUE(read);
        EXPECT_EQ(Fake().startedSectioned, std::vector<bool>{false});
        EXPECT_EQ(Fake().waits, 1);
        // The track's samples as the blocks see them: one step of silence
        // before the recording, silence after it.
        std::vector<int32_t> track(kBlock, 0);
        for (int i = 0; i < kFrames; ++i) track.push_back(RecordedSample(i));
        track.resize(track.size() + kBuffer, 0);
        const size_t blocks = (kFrames + kBlock - 1) / kBlock;
        ASSERT_EQ(Fake().posted.size(), blocks);
        for (size_t k = 0; k < blocks; ++k) {
            const PostedBlock& block = Fake().posted[k];
            EXPECT_EQ(block.block, SampleToFrame(start + static_cast<uint32_t>(k * kBlock), -1));
            const std::vector<int32_t> expected(track.begin() + static_cast<ptrdiff_t>(k * kBlock),
                                                track.begin() + static_cast<ptrdiff_t>(k * kBlock + kBuffer));
            EXPECT_EQ(block.slots[0], expected) << "block " << k;
        }
        EXPECT_EQ(ReadPosition, start + blocks * kBlock);
        EXPECT_TRUE(Messages().empty());
    }
}

TEST_F(GrowingReaderTest, StopWhileWaitingForTheRecordingEndsTheRead) {
    Append(0, 1000);  // less than a block: the reader waits
    auto read = std::async(std::launch::async, [] { return WVOpenWaveFileDataThread(); });
    EXPECT_EQ(read.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    AnalysisStopFlag = 1;
    if (read.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        RecordingActive = 0;  // let the reader go before failing
        FAIL() << "the reader did not end";
    }
    EXPECT_TRUE(read.get());
    std::lock_guard lock(Fake().mutex);
    EXPECT_TRUE(Fake().posted.empty());
    EXPECT_EQ(Fake().waits, 1);
}

TEST_F(GrowingReaderTest, StoppedRecordingIsReadToItsLengthInWholeFrames) {
    // Capture ended before the reader began: the length comes from the file.
    Append(0, 9000);
    RecordingActive = 0;
    EXPECT_TRUE(WVOpenWaveFileDataThread());
    ASSERT_EQ(Fake().posted.size(), 3u);
    EXPECT_EQ(FramesToRead, 9000u);
    // The last block: samples 4096 .. 8999 after its history, nothing after.
    const std::vector<int32_t>& last = Fake().posted[2].slots[0];
    EXPECT_EQ(last[0], RecordedSample(4096));
    EXPECT_EQ(last[9000 - 4096 - 1], RecordedSample(8999));
    EXPECT_EQ(last[9000 - 4096], 0);
    EXPECT_EQ(ChannelSampleBuffers.samplesPosted, 9000u / 64u * 64u);  // the recording in whole frames
}

}  // namespace
