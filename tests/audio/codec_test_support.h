// What the codec tests share: generated tones as integer samples and PCM
// bytes, the decoders' 46-byte WAVE files taken apart, the strongest
// frequency of a channel, FLAC files made with libFLAC, the encoding of a
// render written by the test, and a fixture with a temporary home, recorded
// message boxes and a track to export.
#pragma once

#include <FLAC/stream_encoder.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <numbers>
#include <string>
#include <vector>

#include "../platform/temp_home.h"
#include "audio/codec_export_render.h"
#include "audio/codec_runtime_library.h"
#include "document/interaction_hooks.h"
#include "document/shell_hooks.h"
#include "document/track_store.h"
#include "document/track_timing.h"
#include "platform/alerts.h"
#include "platform/folders.h"
#include "platform/messages.h"
#include "riff_builder.h"
#include "wave_task_support.h"

// A tone of `frames` frames, channel c at frequency x (1 + c / 2), at
// `amplitude` (a fraction of full scale) of a `bits`-bit sample, interleaved.
inline std::vector<int32_t> Tone(uint32_t rate, int channels, uint32_t frames, double frequency, int bits,
                                 double amplitude = 0.5) {
    const double peak = amplitude * (std::ldexp(1.0, bits - 1) - 1);
    std::vector<int32_t> samples;
    samples.reserve(static_cast<size_t>(frames) * channels);
    for (uint32_t i = 0; i < frames; ++i) {
        for (int c = 0; c < channels; ++c) {
            const double f = frequency * (1.0 + c / 2.0);
            samples.push_back(
                static_cast<int32_t>(std::lround(peak * std::sin(2 * std::numbers::pi * f * i / rate))));
        }
    }
    return samples;
}

// Samples as WAVE bytes: whole little-endian bytes, the value in the upper
// bits; 8-bit samples unsigned.
inline std::string PcmBytes(const std::vector<int32_t>& samples, int bits) {
    const int bytes = (bits + 7) / 8;
    std::string out;
    for (const int32_t sample : samples) {
        uint32_t value = static_cast<uint32_t>(sample) << (8 * bytes - bits);
        if (bytes == 1) value ^= 0x80;
        for (int i = 0; i < bytes; ++i) out += static_cast<char>(value >> (8 * i));
    }
    return out;
}

// The 16-bit samples of PCM bytes.
inline std::vector<int16_t> Samples16(const std::string& data) {
    std::vector<int16_t> samples(data.size() / 2);
    for (size_t i = 0; i < samples.size(); ++i) {
        samples[i] = static_cast<int16_t>(static_cast<uint8_t>(data[2 * i]) |
                                          static_cast<uint8_t>(data[2 * i + 1]) << 8);
    }
    return samples;
}

inline uint32_t ReadLE32(const std::string& bytes, size_t at) {
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i)
        value |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + i])) << (8 * i);
    return value;
}

inline uint16_t ReadLE16(const std::string& bytes, size_t at) {
    return static_cast<uint16_t>(static_cast<uint8_t>(bytes[at]) | static_cast<uint8_t>(bytes[at + 1]) << 8);
}

// A WAVE file with the decoders' 46-byte header, taken apart; every field
// of the header is checked against the others and the file's length.
struct DecodedWave {
    uint16_t channels = 0;
    uint32_t rate = 0;
    uint16_t bits = 0;
    std::string data;
    size_t Frames() const { return data.size() / (channels * (bits / 8)); }
};

inline DecodedWave ReadDecodedWave(const std::filesystem::path& path) {
    DecodedWave wave;
    const std::string bytes = ReadFileBytes(path);
    EXPECT_GE(bytes.size(), 46u) << path;
    if (bytes.size() < 46) return wave;
    EXPECT_EQ(bytes.substr(0, 4), "RIFF");
    EXPECT_EQ(ReadLE32(bytes, 4), bytes.size() - 8);
    EXPECT_EQ(bytes.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(ReadLE32(bytes, 16), 18u);
    EXPECT_EQ(ReadLE16(bytes, 20), 1);
    wave.channels = ReadLE16(bytes, 22);
    wave.rate = ReadLE32(bytes, 24);
    wave.bits = ReadLE16(bytes, 34);
    const uint16_t blockAlign = ReadLE16(bytes, 32);
    EXPECT_EQ(blockAlign, wave.channels * wave.bits / 8);
    EXPECT_EQ(ReadLE32(bytes, 28), wave.rate * blockAlign);
    EXPECT_EQ(ReadLE16(bytes, 36), 0);
    EXPECT_EQ(bytes.substr(38, 4), "data");
    EXPECT_EQ(ReadLE32(bytes, 42), bytes.size() - 46);
    wave.data = bytes.substr(46);
    return wave;
}

// The frequency (in steps of 5 Hz between 100 and 5000 Hz) where one channel
// of interleaved 16-bit samples has the most energy (Goertzel).
inline double PeakFrequency(const std::vector<int16_t>& samples, int channels, int channel, uint32_t rate) {
    double best = 0.0;
    double bestPower = -1.0;
    for (double f = 100.0; f <= 5000.0; f += 5.0) {
        const double coefficient = 2.0 * std::cos(2.0 * std::numbers::pi * f / rate);
        double s1 = 0.0;
        double s2 = 0.0;
        for (size_t i = static_cast<size_t>(channel); i < samples.size();
             i += static_cast<size_t>(channels)) {
            const double s0 = samples[i] + coefficient * s1 - s2;
            s2 = s1;
            s1 = s0;
        }
        const double power = s1 * s1 + s2 * s2 - coefficient * s1 * s2;
        if (power > bestPower) {
            bestPower = power;
            best = f;
        }
    }
    return best;
}

// A FLAC (or Ogg FLAC) file of the samples, made with libFLAC.
inline void WriteFlac(const std::filesystem::path& path, const std::vector<int32_t>& samples, int channels,
                      uint32_t rate, int bits, bool ogg = false) {
    FLAC__StreamEncoder* encoder = FLAC__stream_encoder_new();
    FLAC__stream_encoder_set_channels(encoder, channels);
    FLAC__stream_encoder_set_bits_per_sample(encoder, bits);
    FLAC__stream_encoder_set_sample_rate(encoder, rate);
    const auto init = ogg ? FLAC__stream_encoder_init_ogg_file : FLAC__stream_encoder_init_file;
    ASSERT_EQ(init(encoder, path.c_str(), nullptr, nullptr), FLAC__STREAM_ENCODER_INIT_STATUS_OK);
    ASSERT_TRUE(FLAC__stream_encoder_process_interleaved(encoder, samples.data(),
                                                         static_cast<uint32_t>(samples.size() / channels)));
    ASSERT_TRUE(FLAC__stream_encoder_finish(encoder));
    FLAC__stream_encoder_delete(encoder);
}

// Encodes the render a test wrote into "TEMP.fw" with an export's encoder,
// as an export encodes its render once rendered; false when the render does
// not open or the encoding fails.
template <typename Encode>
bool EncodeWrittenRender(Encode encode, const std::filesystem::path& out) {
    ExportRender render;
    return OpenExportRender(&render) == 0 && encode(render, TestPath(out));
}

// A temporary home with the shared folders, message boxes recorded, the
// codec and interface hooks at their defaults and the library names restored
// afterwards, and one track (the current one) in the track store. The wave
// opens of the imports are waited for and their reading state reset; no
// power lock is taken.
class CodecTest : public ::testing::Test {
protected:
    CodecTest() {
        CreateSharedFolders(false);
        InstallAlertBackend(&alerts_);
        InstallPowerInhibitor(&inhibitor_);
        document::shellHooks().RunRipOptionsDialog = [](document::RipOptions&) { return true; };
        TrackStore& store = trackStore();
        store.count = 1;
        store.current = 0;
        store.records[0].flags = kTrackInUse;
    }

    ~CodecTest() override {
        ResetWaveReadingState();
        TrackStore& store = trackStore();
        store.records[0] = TrackRecord{};
        store.count = 0;
        store.current = -1;
        AnalysisTiming = {};
        document::shellHooks() = {};
        document::interactionHooks() = {};
        runtimeLibraryNames() = RuntimeLibraryNames{};
        InstallPowerInhibitor(nullptr);
        InstallAlertBackend(nullptr);
    }

    std::filesystem::path Path(const std::string& name) const { return home_.Root() / name; }

    std::filesystem::path Shared(const std::string& name) const {
        Text16 path[kPathCapacity];
        const std::u16string leaf = Utf8ToU16(name);
        SharedFilePath(path, leaf.c_str());
        return Text16ToUtf8(path);
    }

    // The identifiers' texts (as the box shows them: up to the first blank
    // line) of every message shown so far.
    std::vector<std::u16string> Messages() const {
        std::vector<std::u16string> texts;
        for (const AlertRequest& request : alerts_.Requests()) texts.push_back(request.message);
        return texts;
    }

    static std::u16string MessageOf(const char* identifier) {
        Text16 text[kText16Large];
        LoadMessageText(identifier, text, kText16Large);
        const std::u16string whole(text);
        return whole.substr(0, whole.find(u"\n\n"));
    }

    TempHome home_;
    ScriptedAlertBackend alerts_;
    CountingPowerInhibitor inhibitor_;
};
