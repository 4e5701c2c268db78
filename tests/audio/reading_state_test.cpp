// The reading state as the document and the reading loops see it: the
// answers installed into the document's hooks, the reader values and wave
// format that a Rip file keeps, and the analysis tick.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

#include "audio/notes_hooks.h"
#include "document/document_state.h"
#include "document/level_helpers.h"
#include "document/rip_file.h"
#include "platform/clocks.h"
#include "reading_fixture.h"

namespace {

class ReadingStateTest : public ReadingTest {
protected:
    ~ReadingStateTest() override {
        documentState() = DocumentState{};
        audio::notesHooks() = {};
    }
};

TEST_F(ReadingStateTest, DocumentQuestionsAreAnsweredByTheReadingState) {
    const document::AudioHooks& hooks = document::audioHooks();
    EXPECT_FALSE(hooks.IsWaveLoadActive());
    EXPECT_FALSE(hooks.IsRecordingActive());
    WaveLoadActive = 1;
    RecordingActive = 1;
    EXPECT_TRUE(hooks.IsWaveLoadActive());
    EXPECT_TRUE(hooks.IsRecordingActive());

    // The timing's byte sizes follow the sample size of the wave being read.
    ReadFrom(shared_ / "any.wav", Fmt().Bits(16), 1);
    EXPECT_EQ(AnalysisStepBytes(), 2 * kBlock);
    EXPECT_EQ(AnalysisBlockBytes(), 2 * kBlock);
    ReadFrom(shared_ / "any.wav", Fmt().Bits(8), 1);
    EXPECT_EQ(AnalysisStepBytes(), kBlock);

    // Pans exist only in an analysis with a mix, left and right buffer.
    const StereoLevels leftOnly{1.0, 0.0};
    EXPECT_EQ(StereoPanningFromLevels(leftOnly), 0);
    ChannelSampleBuffers.channelBufferCount = 3;
    EXPECT_NE(StereoPanningFromLevels(leftOnly), 0);
}

TEST_F(ReadingStateTest, RipKeepsTheReaderValuesAndTheWaveFormat) {
    // The state as a Rip opened earlier left it, the sixth value included.
    const int32_t reader[kWaveReaderStateValues] = {6400, 20736, 14336, 28672, 3, 77};
    const PcmWaveFormat format{1, 2, 22050, 88200, 4, 16, 0, 0};
    DocumentState opened;
    std::copy(std::begin(reader), std::end(reader), opened.fileValues.waveReaderState);
    opened.fileValues.waveFormat = format;
    RestoreDocumentState(opened);
    Text16FromUtf8(TrackAt(0)->name, std::size(TrackAt(0)->name), "Kept");
    const TestPath path(shared_ / "kept.rip");
    ASSERT_TRUE(SaveRipperRipFile(path, 0));

    WVRemoveAllTracks(1, 0);
    ReadStartPosition = ReadPosition = 0;
    ChannelSampleBuffers = {};
    ResetCurrentWaveFormat();
    documentState() = DocumentState{};
    ASSERT_GE(OpenRipFile(path, false, true, false, true, -1, -1, true), 0);

    EXPECT_EQ(ReadStartPosition, 6400u);
    EXPECT_EQ(ReadPosition, 20736u);
    EXPECT_EQ(ChannelSampleBuffers.samplesPosted, 14336u);
    EXPECT_EQ(ChannelSampleBuffers.bytesPosted, 28672u);
    EXPECT_EQ(ChannelSampleBuffers.blockCounter, 3u);
    ASSERT_NE(CurrentWaveFormat(), &DefaultWaveFormat);
    EXPECT_EQ(CurrentWaveFormat()->sampleRate, 22050u);
    EXPECT_EQ(CurrentWaveFormat()->channels, 2);
    EXPECT_EQ(CurrentWaveFormat()->byteRate, 88200u);
    EXPECT_EQ(CurrentWaveFormat()->blockAlign, 4);

    DocumentState saved;
    CaptureDocumentState(saved);
    EXPECT_TRUE(std::equal(std::begin(reader), std::end(reader), saved.fileValues.waveReaderState));
}

TEST_F(ReadingStateTest, TickMeasuresRecordingPassesAndAnswersTheStopFlag) {
    static int checkpoints = 0;
    audio::notesHooks().CheckpointLiveNoteBuild = [](bool force, bool reset) {
        EXPECT_FALSE(force || reset);
        ++checkpoints;
        return false;
    };
    RecordingActive = 1;
    const int32_t now = ClockCentiseconds();
    ASSERT_GT(now, 2000);
    AnalysisTickTimeMark = AnalysisTickPassStartMark = now - 1000;

    // A pass that took a quarter of the time since the last tick.
    EXPECT_TRUE(WVAnalysisTick(true, now - 250));
    EXPECT_NEAR(AnalysisProgressRatio.load(), 0.25, 0.1);
    EXPECT_EQ(AnalysisTickPassStartMark, now - 250);
    EXPECT_GE(AnalysisTickTimeMark, now);
    EXPECT_EQ(checkpoints, 1);

    // A pass that began before the previous tick counts as all of the time;
    // one that read nothing lets note building be.
    AnalysisTickTimeMark = now - 100;
    EXPECT_TRUE(WVAnalysisTick(false, now - 2000));
    EXPECT_EQ(AnalysisProgressRatio.load(), 1.0f);
    EXPECT_EQ(checkpoints, 1);

    AnalysisStopFlag = 1;
    EXPECT_FALSE(WVAnalysisTick(false, now));
}

}  // namespace
