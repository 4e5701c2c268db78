/*
 * Checks the export of a track to compressed audio. Most of the tests put a hand-made render at
 * the shared "TEMP.fw", encode it as FLAC, decode the result and compare samples or header fields,
 * so a fault in either direction shows up. Others call the export functions themselves and look at
 * the return value, the messages shown and the files left behind. The last tests cover the export
 * caption and the WAVE writer that keeps to a size limit. A render has to be in place before an
 * encoding helper runs, as the helpers take their input from that file.
 */
#include "audio/codec_export.h"

#include <gtest/gtest.h>

#include <bit>

#include "audio/codec_export_render.h"
#include "audio/codec_flac_decode.h"
#include "audio/codec_flac_encode.h"
#include "audio/codec_wave_writer.h"
#include "audio/engine_activity.h"
#include "audio/wave_header_scrambling.h"
#include "codec_test_support.h"
#include "document/rip_list.h"
#include "platform/text_format.h"

namespace {

// Goes up at a progress begin and down at its end, so any value but zero after a test means an
// unpaired call.
int progressDepth = 0;

// The encoder tests write the render into "TEMP.fw" themselves; the
// exports' own road renders the track for real.
class ExportTest : public CodecTest {
protected:
    ExportTest() {
        progressDepth = 0;
        document::interactionHooks().ProgressBegin = [](const Text16*) { ++progressDepth; };
        document::interactionHooks().ProgressEnd = [] { --progressDepth; };
    }

    ~ExportTest() override {
        // The flag is global; clearing it here keeps one test's setting from refusing the renders
        // of the next.
        WaveLoadActive = 0;
        EXPECT_EQ(progressDepth, 0);
    }

    // A render as the resynthesis writes it: a 20-byte format chunk, "fact"
    // and the samples.
    void WriteRender(const FormatFields& format, const std::string& data) {
        // Bits are rounded up to whole bytes per sample: 66150 bytes of mono 24-bit data are 66150
        // / (1 * 3) = 22050 frames.
        const uint32_t frames =
            static_cast<uint32_t>(data.size() / (format.channels * ((format.bits + 7) / 8)));
        WriteFileBytes(Shared("TEMP.fw"), Wave60(format, frames, data));
    }

    // Encodes the render as FLAC and decodes the result again.
    DecodedWave FlacOfRender() {
        EXPECT_TRUE(EncodeWrittenRender(EncodeRenderAsFlac, Path("out.flac")));
        EXPECT_EQ(FlacDecodeToWave(TestPath(Path("out.flac")), false, TestPath(Path("back.wav"))), 0);
        return ReadDecodedWave(Path("back.wav"));
    }
};

TEST_F(ExportTest, FlacExportHoldsExactlyTheRenderedSamples) {
    struct Case {
        uint16_t channels;
        uint32_t rate;
        uint16_t bits;
    };
    for (const Case c : {Case{2, 48000, 16}, Case{1, 44100, 24}, Case{2, 96000, 24}}) {
        // Half a second of sound: 24000 frames in the 48000 Hz case.
        const std::vector<int32_t> samples = Tone(c.rate, c.channels, c.rate / 2, 1000.0, c.bits);
        WriteRender(Fmt().Channels(c.channels).Rate(c.rate).Bits(c.bits), PcmBytes(samples, c.bits));
        const DecodedWave wave = FlacOfRender();
        EXPECT_EQ(wave.channels, c.channels);
        EXPECT_EQ(wave.rate, c.rate);
        EXPECT_EQ(wave.bits, c.bits);
        EXPECT_TRUE(wave.data == PcmBytes(samples, c.bits)) << c.bits << "-bit at " << c.rate;
    }
}

TEST_F(ExportTest, TheFormatAndLengthComeFromTheRenderNotTheTrack) {
    // The track says 44100 Hz mono 24-bit; the render (a 0.3 s selection in
    // the options' format) is what gets encoded, all of it and nothing more.
    trackStore().records[0].waveFormat = {1, 1, 44100, 132300, 3, 24, 0, 0};
    const std::vector<int32_t> samples = Tone(48000, 2, 14400, 800.0, 16);
    WriteRender(Fmt().Channels(2).Rate(48000).Bits(16), PcmBytes(samples, 16));
    const DecodedWave wave = FlacOfRender();
    EXPECT_EQ(wave.rate, 48000u);
    EXPECT_EQ(wave.channels, 2);
    EXPECT_EQ(wave.Frames(), 14400u);
}

TEST_F(ExportTest, AFloatRenderIsExportedAs24Bit) {
    std::vector<int32_t> expected;
    std::string floats;
    for (int i = 0; i < 3000; ++i) {
        // Steps through widely spread values from -8000000 up to below 8000000, which stay inside
        // the signed 24-bit range, so no sample clips.
        const int32_t value = (i * 7919) % 16000000 - 8000000;
        expected.push_back(value);
        // Dividing by 2^23 changes only the exponent, and a float's significand holds 24 bits, so
        // the value is stored exactly and the comparison can be bit for bit.
        floats += LE32(std::bit_cast<uint32_t>(static_cast<float>(value / 8388608.0)));
    }
    // Tag 3 marks IEEE float samples, four bytes each.
    WriteRender(Fmt().Tag(3).Channels(1).Rate(44100).Bits(32), floats);
    const DecodedWave wave = FlacOfRender();
    EXPECT_EQ(wave.bits, 24);
    EXPECT_TRUE(wave.data == PcmBytes(expected, 24));
}

TEST_F(ExportTest, AScrambledRenderHeaderIsMadePlainFirst) {
    const std::vector<int32_t> samples = Tone(44100, 2, 4410, 1000.0, 16);
    WriteRender(Fmt().Channels(2).Rate(44100).Bits(16), PcmBytes(samples, 16));
    // The header has just been written plain, so this call is what puts it into the scrambled
    // form; the export must then still find the format and the same samples.
    ASSERT_TRUE(UnscrambleWaveHeader(TestPath(Shared("TEMP.fw")), true));
    EXPECT_TRUE(FlacOfRender().data == PcmBytes(samples, 16));
}

TEST_F(ExportTest, FailuresKeepTheOldFileAndLeaveNoPartialOutput) {
    using Export = int (*)(const Text16*, int32_t, int32_t, int32_t, int32_t, bool);
    for (const Export exporter : {&WVExportMp3, &WVExportFlac, &WVExportOggVorbis}) {
        // A fresh backend for each exporter, so that the count of one message below belongs to
        // this pass alone.
        alerts_ = ScriptedAlertBackend{};
        // A failed export keeps the file that was at the path and leaves no
        // partial output: the render is refused while a file is being read.
        WriteFileBytes(Path("out.audio"), "old");
        WaveLoadActive = 1;
        EXPECT_EQ(exporter(TestPath(Path("out.audio")), 0, 0, 0, -1, false), -1);
        WaveLoadActive = 0;
        EXPECT_EQ(ReadFileBytes(Path("out.audio")), "old");
        EXPECT_FALSE(std::filesystem::exists(Path("out.audio.part")));
        ASSERT_EQ(Messages().size(), 1u);
        EXPECT_EQ(Messages()[0], MessageOf("ER_WVKWSSaveError"));
    }
    // A render that is no wave of linear samples does not open.
    WriteFileBytes(Shared("TEMP.fw"), Wave60(Fmt().Tag(6).Channels(1).Bits(8), 10, std::string(10, '\0')));
    // Format tag 6 is A-law, so the header is well formed but its 8-bit samples are not linear.
    ExportRender render;
    EXPECT_EQ(OpenExportRender(&render), -1);
}

TEST_F(ExportTest, OnlyAnExportableTrackIsExported) {
    WriteRender(Fmt().Channels(2).Rate(44100).Bits(16), PcmBytes(Tone(44100, 2, 441, 1000.0, 16), 16));
    // No such track; a track that a recording is filling.
    EXPECT_EQ(WVExportFlac(TestPath(Path("out.flac")), 0, 0, 0, 5), -1);
    // Track 0 is now being recorded into, and the exports must refuse it both when it is given as
    // 0 and when -1 is passed.
    trackStore().records[0].flags |= kTrackRecording;
    EXPECT_EQ(WVExportFlac(TestPath(Path("out.flac")), 0, 0, 0, -1), -1);
    EXPECT_EQ(WVExportMp3(TestPath(Path("out.mp3")), 0, 0, 0, 0), -1);
    // Unlike a failed render, these refusals show no message.
    EXPECT_TRUE(alerts_.Requests().empty());
    // Nothing was rendered over the render that was there.
    EXPECT_EQ(ReadFileBytes(Shared("TEMP.fw")).size(), 60u + 441 * 4);
}

TEST_F(ExportTest, TheCaptionNamesTheRipOfTheTrack) {
    // Builds the expected text from the same message format as the program, so the test holds
    // whatever the wording is.
    const auto captionOf = [](const char16_t* name) {
        Text16 format[kText16Medium];
        LoadMessageText("MGS_WVexportingf", format, kText16Medium);
        Text16 caption[kText16Medium];
        fb_swprintf(caption, kText16Medium, format, name);
        return std::u16string(caption);
    };
    Text16 caption[kText16Medium];
    // No rip belongs to the track yet, so the caption falls back to "Rip".
    ExportCaption(0, caption, kText16Medium);
    EXPECT_EQ(std::u16string(caption), captionOf(u"Rip"));

    ripList().entries.resize(1);
    InitRipListEntry(0);
    ripList().entries[0].track = 0;
    Text16Copy(ripList().entries[0].name, kRipNameCapacity, u"Night Song");
    ExportCaption(0, caption, kText16Medium);
    // The list outlives this test, so the entry is removed again.
    ripList().entries.clear();
    EXPECT_EQ(std::u16string(caption), captionOf(u"Night Song"));
}

TEST(DecodedWaveFileTest, TheHeaderTellsTheBytesWrittenAndTheLimitHolds) {
    TempHome home;
    const auto path = home.Root() / "out.wav";
    {
        // With a limit of 10 bytes the first 8 fit; 4 more would make 12, so that append is
        // refused whole, and the file can still be finished with the 8 it has.
        DecodedWaveFile wave(10);
        ASSERT_TRUE(wave.Create(TestPath(path)));
        EXPECT_TRUE(wave.Append("abcdefgh", 8));
        EXPECT_FALSE(wave.Append("ijkl", 4));
        EXPECT_TRUE(wave.Finish(1, 8000, 16));
    }
    const DecodedWave wave = ReadDecodedWave(path);
    EXPECT_EQ(wave.data, "abcdefgh");
    EXPECT_EQ(wave.rate, 8000u);
    {
        // Going out of scope without Finish deletes the file, which here also replaced the
        // finished one at the same path.
        DecodedWaveFile unfinished;
        ASSERT_TRUE(unfinished.Create(TestPath(path)));
        EXPECT_TRUE(unfinished.Append("abcd", 4));
    }
    EXPECT_FALSE(std::filesystem::exists(path));
}

}  // namespace
