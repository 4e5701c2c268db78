// The audio of the current track: its stored wave format and its raw audio
// file ("fw"), made plain before use and copied out as a wave.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "../platform/temp_home.h"
#include "audio/current_wave_format.h"
#include "audio/engine_activity.h"
#include "audio/raw_audio_files.h"
#include "audio/track_wave_export.h"
#include "audio/wave_header_scrambling.h"
#include "document/track_store.h"
#include "platform/folders.h"
#include "riff_builder.h"

namespace {

// Members are constructed before the constructor body and destroyed after the destructor body, so
// home_ is in place both when the shared folder is made and when the tracks are removed.
class TrackAudioTest : public ::testing::Test {
protected:
    TrackAudioTest() {
        Text16 shared[kPathCapacity];
        SharedFolderPath(shared, nullptr);
        shared_ = Text16ToUtf8(shared);
        std::filesystem::create_directories(shared_);
    }

    // The track store, the current format and WaveLoadActive outlive a fixture object. They are
    // put back here so that the next test again starts with no current track.
    ~TrackAudioTest() override {
        WVRemoveAllTracks(1, 0);
        trackStore().current = -1;
        ResetCurrentWaveFormat();
        WaveLoadActive = 0;
    }

    // Needs an empty store: index 0 is made current and returned, and WriteScrambledRawAudio
    // writes the matching 0000.fw.
    static TrackRecord& AddCurrentTrack() {
        EXPECT_EQ(WVAddTrack(0, 1, 0, 1, 1, 0), 0);
        trackStore().current = 0;
        return *TrackAt(0);
    }

    // The current track's raw audio: 16-bit mono at 100 Hz, sample i = i,
    // with its header scrambled as it may be found.
    std::filesystem::path WriteScrambledRawAudio(int frames) const {
        std::string samples;
        for (int i = 0; i < frames; ++i) samples += LE16(static_cast<uint16_t>(i));
        const auto path = shared_ / "0000.fw";
        WriteFileBytes(path, Wave44(Fmt().Rate(100), samples));
        // The header just written is plain, and this call on a plain header leaves it scrambled,
        // as WaveFileUseRestoresAPlainHeader asserts before it begins.
        EXPECT_TRUE(UnscrambleWaveHeader(TestPath(path), true));
        return path;
    }

    std::filesystem::path shared_;

private:
    TempHome home_;
};

TEST_F(TrackAudioTest, TrackKeepsTheSixteenBitFormOfTheCurrentFormat) {
    EXPECT_FALSE(StoreTrackWaveFormat());
    TrackRecord& track = AddCurrentTrack();
    PcmWaveFormat eightBit;
    FillPcmWaveFormat(10, &eightBit);  // 22050 Hz stereo 8-bit
    HoldCurrentWaveFormatCopy(eightBit);
    EXPECT_NE(CurrentWaveFormat(), &DefaultWaveFormat);
    ASSERT_TRUE(StoreTrackWaveFormat());
    EXPECT_EQ(track.waveFormat.formatTag, 1);
    EXPECT_EQ(track.waveFormat.channels, 2);
    EXPECT_EQ(track.waveFormat.sampleRate, 22050u);
    EXPECT_EQ(track.waveFormat.blockAlign, 2);
    EXPECT_EQ(track.waveFormat.bitsPerSample, 16);
    EXPECT_EQ(track.waveFormat.byteRate, 44100u);

    // A changed rate shows that the reset also restores the default's fields, and not only the
    // pointer to it.
    DefaultWaveFormat.sampleRate = 8000;
    ResetCurrentWaveFormat();
    EXPECT_EQ(CurrentWaveFormat(), &DefaultWaveFormat);
    EXPECT_EQ(DefaultWaveFormat.formatTag, 1);
    EXPECT_EQ(DefaultWaveFormat.sampleRate, 0u);
}

TEST_F(TrackAudioTest, WaveFileUseRestoresAPlainHeader) {
    EXPECT_FALSE(BeginWaveFileUse(false));  // no current track
    AddCurrentTrack();
    EXPECT_FALSE(BeginWaveFileUse(false));  // no file yet
    const auto path = WriteScrambledRawAudio(4);
    ASSERT_TRUE(IsWaveHeaderScrambled(TestPath(path)));
    EXPECT_TRUE(BeginWaveFileUse(false));
    EXPECT_FALSE(IsWaveHeaderScrambled(TestPath(path)));
    // Ending the use does not scramble the header again; the file stays plain.
    EXPECT_TRUE(EndWaveFileUse(false));
    EXPECT_FALSE(IsWaveHeaderScrambled(TestPath(path)));

    WriteFileBytes(shared_ / "TEMP.fw", Wave44(Fmt(), ""));
    EXPECT_TRUE(BeginWaveFileUse(true));
}

TEST_F(TrackAudioTest, WriteTrackWaveCopiesTheRange) {
    AddCurrentTrack();
    WriteScrambledRawAudio(200);
    const auto out = shared_ / "WV.wav";
    const auto samples = [](int first, int last) {
        std::string bytes;
        for (int i = first; i < last; ++i) bytes += LE16(static_cast<uint16_t>(i));
        return bytes;
    };
    // Times are seconds at 100 Hz, so 0.5 to 1.0 is frames 50 to 99. A start of -1 means the
    // beginning and an end of -1 the end of the audio. Times past the end are cut to frame 200,
    // and an end before the start gives no frames. An empty range still succeeds and writes a wave
    // with a bare header.
    const struct {
        float start;
        float end;
        int first;
        int last;
    } cases[] = {{0.5f, 1.0f, 50, 100},
                 {-1.0f, -1.0f, 0, 200},
                 {1.5f, 9.0f, 150, 200},
                 {3.0f, -1.0f, 200, 200},
                 {1.0f, 0.5f, 100, 100}};
    for (const auto& c : cases) {
        ASSERT_EQ(WriteTrackWave(TestPath(out), c.start, c.end), 1) << c.start;
        // Comparing whole files covers the header too, which must come out plain. The same output
        // is reused, so the third case (144 bytes) also shows that nothing is left of the second
        // (444 bytes).
        EXPECT_EQ(ReadFileBytes(out), Wave44(Fmt().Rate(100), samples(c.first, c.last))) << c.start;
    }
}

// The conditions are added one at a time, so each call is refused for a single reason.
// WaveLoadActive is cleared before ripTrack is changed for that purpose, and no refusal may leave
// an output file behind.
TEST_F(TrackAudioTest, WriteTrackWaveRefusals) {
    const TestPath out(shared_ / "WV.wav");
    EXPECT_EQ(WriteTrackWave(out, -1, -1), 0);  // no track
    TrackRecord& track = AddCurrentTrack();
    EXPECT_EQ(WriteTrackWave(out, -1, -1), 0);  // no raw audio
    WriteScrambledRawAudio(10);
    WaveLoadActive = 1;
    EXPECT_EQ(WriteTrackWave(out, -1, -1), 0);
    WaveLoadActive = 0;
    track.ripTrack = kNoRipTrack;
    EXPECT_EQ(WriteTrackWave(out, -1, -1), 0);
    EXPECT_FALSE(std::filesystem::exists(shared_ / "WV.wav"));
}

}  // namespace
