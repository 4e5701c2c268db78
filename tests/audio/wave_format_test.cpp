/*
 * Checks that a capture format index becomes a consistent PCM record, that a 20-byte format record
 * survives decoding and encoding again, and that an extensible format body yields its sub-format
 * tag when it is complete and its GUID fits. The bodies are built in memory, so no audio file is
 * needed.
 */
#include "audio/wave_format.h"

#include <gtest/gtest.h>

#include <string>

#include "riff_builder.h"

namespace {

TEST(WaveFormat, FillFromCaptureFormatIndex) {
    const struct {
        int index;
        uint32_t rate;
        uint16_t channels;
        uint16_t bits;
    } cases[] = {
        {0, 48000, 1, 8}, {5, 44100, 1, 16}, {7, 44100, 2, 16}, {10, 22050, 2, 8}, {19, 8000, 2, 16}};
    for (const auto& c : cases) {
        PcmWaveFormat format;
        FillPcmWaveFormat(c.index, &format);
        EXPECT_EQ(format.formatTag, kWaveFormatPcm) << c.index;
        EXPECT_EQ(format.sampleRate, c.rate) << c.index;
        EXPECT_EQ(format.channels, c.channels) << c.index;
        EXPECT_EQ(format.bitsPerSample, c.bits) << c.index;
        // These two fields follow from the others: index 7 gives 2 * 16 / 8 = 4 bytes per frame
        // and 4 * 44100 = 176400 bytes per second.
        EXPECT_EQ(format.blockAlign, c.channels * c.bits / 8) << c.index;
        EXPECT_EQ(format.byteRate, format.blockAlign * c.rate) << c.index;
    }
    PcmWaveFormat kept;
    kept.sampleRate = 12345;
    // Index 23 leaves the rate already in the record alone, but the byte rate must still agree
    // with it: 12345 * 4 = 49380.
    FillPcmWaveFormat(23, &kept);
    EXPECT_EQ(kept.sampleRate, 12345u);
    EXPECT_EQ(kept.channels, 2);
    EXPECT_EQ(kept.byteRate, 12345u * 4);
}

TEST(WaveFormat, RecordRoundTripAndExtensibleTags) {
    const std::string body =
        FormatBody(Fmt().Tag(1).Channels(2).Rate(96000).Bits(24)) + LE16(0) + LE16(0x1234);
    const auto* bytes = reinterpret_cast<const uint8_t*>(body.data());
    const PcmWaveFormat format = DecodePcmWaveFormat(bytes);
    EXPECT_EQ(format.byteRate, 96000u * 6);
    EXPECT_EQ(format.reserved, 0x1234);
    uint8_t encoded[20];
    EncodePcmWaveFormat(format, encoded);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(encoded), 20), body);

    const std::string extensible = ExtensibleFormatBody(Fmt().Bits(32), kWaveFormatIeeeFloat);
    const auto* ext = reinterpret_cast<const uint8_t*>(extensible.data());
    EXPECT_EQ(ResolveWaveFormatTag(ext, extensible.size()), kWaveFormatIeeeFloat);
    EXPECT_EQ(ResolveWaveFormatTag(ext, 39), 0);  // too short for its sub-format
    std::string foreignGuid = extensible;
    // The last byte of the 40-byte body also ends the sub-format GUID, so this one change must
    // make the tag unresolvable although the length is right.
    foreignGuid[39] = 0;
    EXPECT_EQ(ResolveWaveFormatTag(reinterpret_cast<const uint8_t*>(foreignGuid.data()), foreignGuid.size()),
              0);
}

}  // namespace
