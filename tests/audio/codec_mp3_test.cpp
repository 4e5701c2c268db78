/*
 * Checks MP3 export and import by sending tones through both. Samples are written as a render to
 * "TEMP.fw", encoded with LAME, decoded into a WAVE file and then compared by rate, channel count,
 * length and pitch, since a lossy codec does not give the same samples back. Other tests cover the
 * tag at the start of the file, the encoding path for a library without its optional functions,
 * the editor's import with its cancellable check, and the messages shown on failure.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "audio/codec_export.h"
#include "audio/codec_export_render.h"
#include "audio/codec_import.h"
#include "audio/codec_mp3_decode.h"
#include "audio/codec_mp3_encoder.h"
#include "codec_test_support.h"

namespace {

// MP3 frames add the encoder's delay and padding around the audio; a
// decode may differ from the source by up to this many frames.
constexpr long kCodecPaddingFrames = 2 * 1152 + 576;

class Mp3Test : public CodecTest {
protected:
    // Encodes a render of the samples as MP3 and decodes it again.
    DecodedWave ExportAndDecode(const std::vector<int32_t>& samples, uint16_t channels, uint32_t rate) {
        WriteFileBytes(Shared("TEMP.fw"),
                       Wave60(Fmt().Channels(channels).Rate(rate).Bits(16),
                              static_cast<uint32_t>(samples.size() / channels), PcmBytes(samples, 16)));
        LameLibrary lame;
        EXPECT_EQ(LoadLame(&lame), 0);
        // The lambda binds the loaded library, leaving the render and output path that the helper
        // passes in.
        EXPECT_TRUE(EncodeWrittenRender(
            [&lame](ExportRender& render, const Text16* out) { return EncodeRenderAsMp3(lame, render, out); },
            Path("out.mp3")));
        // The two -1 values leave the start and end time unset, so the whole file is decoded.
        EXPECT_EQ(Mp3DecodeToWave(TestPath(Path("out.mp3")), TestPath(Path("back.wav")), true, -1, -1), 0);
        return ReadDecodedWave(Path("back.wav"));
    }
};

TEST_F(Mp3Test, ARoundTripKeepsRateChannelsLengthAndPitch) {
    for (const uint16_t channels : {uint16_t{2}, uint16_t{1}}) {
        const std::vector<int32_t> samples = Tone(44100, channels, 22050, 1000.0, 16);
        const DecodedWave wave = ExportAndDecode(samples, channels, 44100);
        EXPECT_EQ(wave.rate, 44100u);
        EXPECT_EQ(wave.channels, channels);
        EXPECT_EQ(wave.bits, 16);
        // The allowance is 2 * 1152 + 576 = 2880 frames, about 65 ms at 44100 Hz.
        EXPECT_LE(std::labs(static_cast<long>(wave.Frames()) - 22050), kCodecPaddingFrames);
        const std::vector<int16_t> decoded = Samples16(wave.data);
        EXPECT_NEAR(PeakFrequency(decoded, channels, 0, 44100), 1000.0, 10.0);
        if (channels == 2) {
            // The second channel of the tone plays at one and a half times the pitch, so swapped
            // or mixed channels would be noticed.
            EXPECT_NEAR(PeakFrequency(decoded, 2, 1, 44100), 1500.0, 10.0);
        }
    }
    EXPECT_TRUE(alerts_.Requests().empty());
}

TEST_F(Mp3Test, TheOutputRateIs44100UpTo44100And48000Above) {
    struct Case {
        uint32_t input;
        uint32_t output;
    };
    for (const Case c : {Case{22050, 44100}, Case{44100, 44100}, Case{48000, 48000}, Case{96000, 48000}}) {
        // A quarter of a second of input: 24000 frames at 96000 Hz should come back as about 12000
        // at 48000 Hz.
        const std::vector<int32_t> samples = Tone(c.input, 1, c.input / 4, 1000.0, 16);
        const DecodedWave wave = ExportAndDecode(samples, 1, c.input);
        EXPECT_EQ(wave.rate, c.output) << c.input;
        const long expectedFrames = static_cast<long>(c.output / 4);
        EXPECT_LE(std::labs(static_cast<long>(wave.Frames()) - expectedFrames), kCodecPaddingFrames)
            << c.input;
        // Measured at the output rate, so a file that was only relabelled and not resampled would
        // fail: 96000 Hz samples played at 48000 Hz would give 500 Hz.
        EXPECT_NEAR(PeakFrequency(Samples16(wave.data), 1, 0, c.output), 1000.0, 10.0) << c.input;
    }
}

TEST_F(Mp3Test, TheFileBeginsWithAnId3v2Tag) {
    ExportAndDecode(Tone(44100, 2, 4410, 1000.0, 16), 2, 44100);
    EXPECT_EQ(ReadFileBytes(Path("out.mp3")).substr(0, 3), "ID3");
}

TEST_F(Mp3Test, The16BitPathEncodesWithoutTheOptionalFunctions) {
    LameLibrary lame;
    ASSERT_EQ(LoadLame(&lame), 0);
    EXPECT_TRUE(lame.HasIntegerPath());
    // Without this function the encoder has to use its 16-bit path. That path writes no ID3 tag at
    // the start of the file, which the check below uses to tell the two apart.
    lame.encodeBufferInt = nullptr;
    const std::vector<int32_t> samples = Tone(44100, 1, 11025, 1000.0, 16);
    WriteFileBytes(Shared("TEMP.fw"),
                   Wave60(Fmt().Channels(1).Rate(44100).Bits(16), 11025, PcmBytes(samples, 16)));
    ExportRender render;
    ASSERT_EQ(OpenExportRender(&render), 0);
    ASSERT_TRUE(EncodeRenderAsMp3(lame, render, TestPath(Path("out.mp3"))));
    EXPECT_NE(ReadFileBytes(Path("out.mp3")).substr(0, 3), "ID3");

    ASSERT_EQ(Mp3DecodeToWave(TestPath(Path("out.mp3")), TestPath(Path("back.wav")), true, -1, -1), 0);
    const DecodedWave wave = ReadDecodedWave(Path("back.wav"));
    EXPECT_EQ(wave.channels, 1);
    EXPECT_NEAR(PeakFrequency(Samples16(wave.data), 1, 0, 44100), 1000.0, 10.0);
}

TEST_F(Mp3Test, TheEditorImportRunsTheImportCheckAndOpensTheWave) {
    ExportAndDecode(Tone(44100, 2, 4410, 1000.0, 16), 2, 44100);
    static int checks;
    // The counter is static and keeps its value when the test is run again in one process, so it
    // starts from zero here.
    checks = 0;
    // The first call counts to 1 and answers false, as a cancelled dialog does; the second counts
    // to 2 and answers true.
    document::shellHooks().RunRipOptionsDialog = [](document::RipOptions&) { return ++checks > 1; };

    // The first import is cancelled in the Rip options.
    EXPECT_EQ(DecodeToTempWave(TestPath(Path("out.mp3")), kAudioTypeMp3, -1, -1), kMp3CannotOpen);
    EXPECT_FALSE(std::filesystem::exists(Shared("TDir/out.wav")));
    EXPECT_EQ(LastOpenedWavePath[0], 0) << "a refused import opens nothing";
    EXPECT_EQ(DecodeToTempWave(TestPath(Path("out.mp3")), kAudioTypeMp3, 0.05f, -1), kMp3Decoded);
    EXPECT_TRUE(WaitForWaveDataTask());
    EXPECT_EQ(ReadDecodedWave(Shared("TDir/out.wav")).rate, 44100u);
    // The check ran exactly once for each of the two imports.
    EXPECT_EQ(checks, 2);
    EXPECT_EQ(Text16ToUtf8(LastOpenedWavePath), Shared("TDir/out.wav").string());
    // The requested range stays readable after the import, with -1 for an end that was not given,
    // until it is reset.
    EXPECT_FLOAT_EQ(decodeTimeRange().start, 0.05f);
    EXPECT_FLOAT_EQ(decodeTimeRange().end, -1.0f);
    ResetDecodeTimeRange();
    EXPECT_FLOAT_EQ(decodeTimeRange().start, -1.0f);
    EXPECT_TRUE(alerts_.Requests().empty());
}

TEST_F(Mp3Test, FailuresShowTheirMessages) {
    const auto decode = [this] {
        return Mp3DecodeToWave(TestPath(Path("in.mp3")), TestPath(Path("back.wav")), true, -1, -1);
    };
    // Not an MP3 stream.
    WriteFileBytes(Path("in.mp3"), std::string(5000, 'x'));
    EXPECT_EQ(decode(), kMp3DecodeFailed);
    // The message has a placeholder that the program fills in, so only the text before the first
    // percent sign is compared.
    EXPECT_EQ(Messages().back().substr(0, MessageOf("ER_WVOpeningMP3").find(u'%')),
              MessageOf("ER_WVOpeningMP3").substr(0, MessageOf("ER_WVOpeningMP3").find(u'%')));

    // A render of three channels.
    EXPECT_EQ(WVExportMp3(TestPath(Path("out.mp3")), 0, 3, 0, -1), -1);
    EXPECT_FALSE(std::filesystem::exists(Path("out.mp3")));
    EXPECT_EQ(Messages().back(), MessageOf("ER_WVKWSSaveError"));

    // The libraries are missing.
    runtimeLibraryNames().mpg123 = "libsonabelle-no-such-decoder.so.0";
    runtimeLibraryNames().lame = "libsonabelle-no-such-encoder.so.0";
    // The input is still the junk file, yet the result differs from the first one: the library is
    // looked for before the stream is judged.
    EXPECT_EQ(decode(), kMp3LibraryMissing);
    EXPECT_EQ(Messages().back(), MessageOf("ER_WVOpeningMP3Inst"));
    EXPECT_EQ(WVExportMp3(TestPath(Path("out.mp3")), 0, 0, 0, -1), -1);
    EXPECT_EQ(Messages().back(), MessageOf("ER_WVKWSSaveError"));
    EXPECT_FALSE(std::filesystem::exists(Path("out.mp3")));
    // One message for each of the four failing calls, with no second alert from a deeper layer.
    EXPECT_EQ(Messages().size(), 4u);
}

}  // namespace
