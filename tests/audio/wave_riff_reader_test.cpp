/*
 * Feeds wave files built byte by byte to the RIFF reader and checks where it finds the data, how
 * many frames it counts and how it refuses. A test composes the bytes from chunks, writes them to
 * a temporary home and opens the path, first with OpenWaveRiff and in the larger tables then with
 * OpenWaveForAnalysis. The first answers with a code about the file's structure, the second with a
 * message key about whether the wave can be used, so a file can pass one and fail the other.
 */
#include "audio/wave_riff_reader.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "../platform/temp_home.h"
#include "audio/wave16_copy.h"
#include "platform/folders.h"
#include "riff_builder.h"
#include "rip_waves_folder.h"

namespace {

class WaveRiffReaderTest : public ::testing::Test {
protected:
    // The members are constructed before this body runs, so the temporary home is already there
    // when the folder is made.
    WaveRiffReaderTest() { MakeRipWavesFolder(); }

    // The counter gives each file a name of its own within a test, so a file written later never
    // replaces one that a reader still has open.
    TestPath File(const std::string& bytes) {
        const auto path = home_.Root() / ("wave" + std::to_string(++count_) + ".wav");
        WriteFileBytes(path, bytes);
        return TestPath(path);
    }

    TempHome home_;
    int count_ = 0;
};

TEST_F(WaveRiffReaderTest, AcceptsTheThreeHeaderShapes) {
    const FormatFields stereo = Fmt().Tag(1).Channels(2).Rate(22050).Bits(16);
    const std::string data(400, '\x11');
    // The 400 bytes are 100 stereo frames of 4 bytes. Offset 44 is the RIFF header of 12, a format
    // chunk of 8 + 16 and the data header of 8; a format body of 18 gives 46. With a body of 20
    // and a fact chunk of 12 the data starts at 60, and the fact count itself lies at 48. -1 means
    // there is no fact chunk.
    const struct {
        std::string bytes;
        uint32_t dataOffset;
        int32_t frames;
        int32_t factOffset;
    } shapes[] = {{Wave44(stereo, data), 44, 100, -1},
                  {Wave46(stereo, data), 46, 100, -1},
                  {Wave60(stereo, 100, data), 60, 100, 48}};
    for (const auto& shape : shapes) {
        WaveRiffReader reader;
        ASSERT_EQ(OpenWaveRiff(&reader, File(shape.bytes), 3), 0);
        EXPECT_EQ(reader.mode, 3);
        EXPECT_EQ(reader.dataOffset, shape.dataOffset);
        EXPECT_EQ(reader.dataSizeFieldOffset, shape.dataOffset - 4);
        EXPECT_EQ(reader.dataSize, 400u);
        EXPECT_EQ(reader.frameCount, shape.frames);
        EXPECT_EQ(reader.factOffset, shape.factOffset);
        EXPECT_EQ(reader.format.channels, 2);
        EXPECT_EQ(reader.format.sampleRate, 22050u);
        EXPECT_EQ(reader.format.blockAlign, 4);
        // Holds for the 44-byte header too, whose format chunk has only 16 bytes: the block kept
        // in memory is never shorter than 20.
        EXPECT_GE(reader.formatBlock.size(), 20u);
        EXPECT_EQ(CloseWaveRiff(&reader), 0);
        EXPECT_FALSE(reader.file);
        EXPECT_FALSE(reader.HasFormat());
    }
}

// The 100 bytes of 16-bit mono would be 50 frames, yet the 7 from the fact chunk stands. This is
// for a file whose sizes are known; with unknown sizes the data decides, as a later test shows.
TEST_F(WaveRiffReaderTest, FactCountIsKeptEvenWhenItDiffers) {
    WaveRiffReader reader;
    ASSERT_EQ(OpenWaveRiff(&reader, File(Wave60(Fmt(), 7, std::string(100, 'a'))), 0), 0);
    EXPECT_EQ(reader.frameCount, 7);
    EXPECT_EQ(OpenWaveRiff(nullptr, File(""), 0), kWaveRiffNoReader);
    EXPECT_EQ(CloseWaveRiff(nullptr), kWaveRiffNoReader);
}

// Malformed and unusual files: the reader's answer and the message that
// opening the file for analysis gives. None may read out of bounds.
TEST_F(WaveRiffReaderTest, MalformedFilesTable) {
    const FormatFields mono16 = Fmt();
    const std::string fmt = Chunk("fmt ", FormatBody(mono16));
    const std::string data = Chunk("data", std::string(64, '\x01'));
    // Sizes are spelled out where a row depends on them: 4 + 24 + 8 + 32 counts the form type, the
    // format chunk, the data header and only half of the 64 data bytes, so the data runs beyond
    // the RIFF. A size of 0xFFFFFFF8 plus its header of 8 comes to 0 in 32 bits and would pass a
    // check done in that width.
    const struct {
        const char* name;
        std::string bytes;
        // Code and message are independent: 17 channels open with code 0 and are turned down only
        // for analysis, while 16 pass both.
        int code;
        const char* message;  // null: accepted
    } cases[] = {
        {"empty file", "", kWaveRiffCannotOpen, "ER_WVwaveunsupported"},
        {"not a RIFF file", "RIFX" + LE32(4) + "WAVE", kWaveRiffCannotOpen, "ER_WVwaveunsupported"},
        {"RIFF of another form", "RIFF" + LE32(4) + "AVI ", kWaveRiffCannotOpen, "ER_WVwaveunsupported"},
        {"no format chunk", WaveForm(data), kWaveRiffNoFormat, "ER_WVwaveunsupported"},
        {"format chunk of 14 bytes", WaveForm(Chunk("fmt ", FormatBody(mono16).substr(0, 14)) + data),
         kWaveRiffCannotOpen, "ER_WVwaveunsupported"},
        {"zero channels", WaveForm(Chunk("fmt ", FormatBody(Fmt().Channels(0).BlockAlign(2))) + data),
         kWaveRiffCannotOpen, "ER_WVwaveunsupported"},
        {"zero bits", WaveForm(Chunk("fmt ", FormatBody(Fmt().Bits(0).BlockAlign(2))) + data),
         kWaveRiffCannotOpen, "ER_WVwaveunsupported"},
        {"zero block align", WaveForm(Chunk("fmt ", FormatBody(Fmt().BlockAlign(0))) + data),
         kWaveRiffCannotOpen, "ER_WVwaveunsupported"},
        {"block align not channels x bytes",
         WaveForm(Chunk("fmt ", FormatBody(Fmt().Channels(2).Bits(16).BlockAlign(2))) + data),
         kWaveRiffCannotOpen, "ER_WVwaveunsupported"},
        {"data beyond the RIFF size", WaveForm(fmt + data, 4 + 24 + 8 + 32), kWaveRiffChunkBeyondEnd,
         "ER_WVwaveunsupported"},
        {"chunk size that wraps in 32 bits", WaveForm(fmt + Chunk("junk", "", 0xFFFFFFF0u) + data),
         kWaveRiffChunkBeyondEnd, "ER_WVwaveunsupported"},
        {"data size that wraps in 32 bits", WaveForm(fmt + Chunk("data", "abcd", 0xFFFFFFF8u)),
         kWaveRiffChunkBeyondEnd, "ER_WVwaveunsupported"},
        {"data size that wraps, RIFF size unknown: clamped to the file",
         WaveForm(fmt + Chunk("data", "abcd", 0xFFFFFFF8u), 0xFFFFFFFFu), 0, nullptr},
        {"data shorter than one frame", WaveForm(fmt + Chunk("data", "a")), 0, "ER_WVformaterror"},
        {"stereo data of one sample",
         WaveForm(Chunk("fmt ", FormatBody(Fmt().Channels(2))) + Chunk("data", "ab")), 0, "ER_WVformaterror"},
        {"empty data of unknown size", WaveForm(fmt + Chunk("data", "", 0xFFFFFFFFu)), 0, "ER_WVformaterror"},
        {"24-bit data shorter than one frame",
         WaveForm(Chunk("fmt ", FormatBody(Fmt().Bits(24))) + Chunk("data", "ab")), 0, "ER_WVformaterror"},
        {"format chunk past the end of the file",
         WaveForm(Chunk("fmt ", FormatBody(mono16), 4000), 4 + 8 + 4000), kWaveRiffChunkBeyondEnd,
         "ER_WVwaveunsupported"},
        {"data past the end of the file is clamped",
         WaveForm(fmt + Chunk("data", std::string(64, 'd'), 1000), 4 + 24 + 8 + 1000), 0, nullptr},
        {"odd-sized chunks keep their padding",
         WaveForm(Chunk("LIST", "abc") + fmt + Chunk("odd ", "x") + data), 0, nullptr},
        {"fact shorter than 4 bytes is ignored", WaveForm(fmt + Chunk("fact", "ab") + data), 0, nullptr},
        {"chunks after the form are not read", WaveForm(fmt + data) + Chunk("id3 ", "", 0x7FFFFFFF), 0,
         nullptr},
        {"ADPCM without fact",
         WaveForm(Chunk("fmt ", FormatBody(Fmt().Tag(2).Bits(4).BlockAlign(256))) + data), kWaveRiffNotPcm,
         "ER_WVwaveunsupported"},
        {"ADPCM with fact",
         WaveForm(Chunk("fmt ", FormatBody(Fmt().Tag(2).Bits(4).BlockAlign(256))) + Chunk("fact", LE32(100)) +
                  data),
         0, "ER_WVformaterror"},
        {"mu-law with fact",
         WaveForm(Chunk("fmt ", FormatBody(Fmt().Tag(7).Bits(8))) + Chunk("fact", LE32(64)) + data), 0,
         "ER_WVformaterror"},
        {"A-law without fact", WaveForm(Chunk("fmt ", FormatBody(Fmt().Tag(6).Bits(8))) + data),
         kWaveRiffNotPcm, "ER_WVwaveunsupported"},
        {"unknown extensible sub-format",
         WaveForm(Chunk("fmt ", ExtensibleFormatBody(Fmt().Bits(16), 0x55)) + Chunk("fact", LE32(32)) + data),
         0, "ER_WVformaterror"},
        {"17 channels",
         WaveForm(Chunk("fmt ", FormatBody(Fmt().Channels(17))) + Chunk("data", std::string(34, 0))), 0,
         "ER_WVchannelerror"},
        {"16 channels",
         WaveForm(Chunk("fmt ", FormatBody(Fmt().Channels(16))) + Chunk("data", std::string(32, 0))), 0,
         nullptr},
        {"32-bit float without fact", WaveForm(Chunk("fmt ", FormatBody(Fmt().Tag(3).Bits(32))) + data), 0,
         nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TestPath path = File(c.bytes);
        WaveRiffReader reader;
        EXPECT_EQ(OpenWaveRiff(&reader, path, 0), c.code);
        // A failed open must not leave a file behind in the reader.
        EXPECT_EQ(reader.file != nullptr, c.code == 0);
        if (c.code == 0) {
            // Added in 64 bits, so that an offset and size too large for 32 cannot wrap round and
            // look as if they fitted.
            EXPECT_LE(static_cast<uint64_t>(reader.dataOffset) + reader.dataSize, c.bytes.size());
        }
        Text16 copyPath[kWaveCopyPathCapacity];
        // The same reader is passed again, still open if the first call succeeded, so this also
        // covers opening over a reader in use.
        const char* message = OpenWaveForAnalysis(&reader, path, copyPath);
        if (c.message == nullptr) {
            EXPECT_EQ(message, nullptr) << message;
        } else {
            EXPECT_STREQ(message, c.message);
            EXPECT_FALSE(reader.file);
        }
    }
}

// Waves streamed to a pipe or never patched after a recording stopped: a
// RIFF or data size of 0 or 0xFFFFFFFF reads the data to the end of the
// file, whole frames only, and a stale "fact" count does not cut it short.
TEST_F(WaveRiffReaderTest, UnknownSizesReadTheDataToTheEndOfTheFile) {
    // Both formats have frames of 4 bytes, two channels of 16 bits or one of 32, so the 400 sample
    // bytes are 100 frames in each case.
    const FormatFields stereo16 = Fmt().Channels(2).Bits(16);
    const FormatFields float32 = Fmt().Tag(3).Bits(32);
    std::string samples;
    // A pattern, not a constant, so that data read from a wrong offset does not compare equal.
    for (int i = 0; i < 400; ++i) samples += static_cast<char>(i * 7);
    // Three bytes are less than a frame; they belong to the file but must not be counted in the
    // data size.
    const std::string partialFrame = "xyz";
    const struct {
        const char* name;
        FormatFields format;
        std::string factChunk;
        uint32_t dataSize;
        // Without a value the builder writes the real RIFF size. The 36 in one case is what an
        // empty wave has: 4 for the form type, 24 for the format chunk and 8 for the data header.
        std::optional<uint32_t> riffSize;
        uint32_t frames;
    } cases[] = {
        {"both sizes 0xFFFFFFFF", stereo16, "", 0xFFFFFFFFu, 0xFFFFFFFFu, 100},
        {"both sizes 0", stereo16, "", 0, 0, 100},
        {"data size 0, RIFF size written", stereo16, "", 0, std::nullopt, 100},
        {"data size 0xFFFFFFFF, RIFF size 0", stereo16, "", 0xFFFFFFFFu, 0, 100},
        {"data size 0xFFFFFFFF, RIFF size of an empty wave", stereo16, "", 0xFFFFFFFFu, 36, 100},
        {"float with a fact count of 0 never patched", float32, Chunk("fact", LE32(0)), 0xFFFFFFFFu,
         0xFFFFFFFFu, 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The data header is written by hand because Chunk would add a pad byte after the odd 403
        // bytes, and that byte would complete the partial frame.
        const std::string bytes =
            WaveForm(Chunk("fmt ", FormatBody(c.format)) + c.factChunk + "data" + LE32(c.dataSize) + samples +
                         partialFrame,
                     c.riffSize);
        const TestPath path = File(bytes);
        WaveRiffReader reader;
        ASSERT_EQ(OpenWaveRiff(&reader, path, 0), 0);
        EXPECT_TRUE(reader.dataSizeUnknown);
        // The file ends 403 bytes after the data offset, while the size checked next is 400: the
        // reader went to the end and then cut back to whole frames.
        EXPECT_EQ(reader.dataOffset + samples.size() + partialFrame.size(), bytes.size());
        EXPECT_EQ(reader.dataSize, samples.size());
        EXPECT_EQ(reader.frameCount, static_cast<int32_t>(c.frames));
        EXPECT_EQ(WaveFramesHeld(reader), c.frames);
        std::string read(samples.size(), '\0');
        // Reads through the reader's own handle, which proves that offset and size name the very
        // bytes that were written.
        ASSERT_EQ(MmSeek(reader.file.get(), reader.dataOffset, SEEK_SET), reader.dataOffset);
        ASSERT_EQ(MmRead(reader.file.get(), read.data(), reader.dataSize), reader.dataSize);
        EXPECT_EQ(read, samples);

        Text16 copyPath[kWaveCopyPathCapacity];
        EXPECT_EQ(OpenWaveForAnalysis(&reader, path, copyPath), nullptr);
        // Opening for analysis must reach the same count, and not fall back on the sizes or the
        // fact count in the header.
        EXPECT_EQ(WaveFramesHeld(reader), c.frames);
    }
}

TEST_F(WaveRiffReaderTest, DataClampedToTheFile) {
    WaveRiffReader reader;
    const FormatFields mono16 = Fmt();
    // The data chunk claims 1,000 bytes and the RIFF size agrees with it, so only the length of
    // the file shows that fewer are there. The 64 that remain make 32 frames of 2 bytes.
    const std::string bytes = WaveForm(
        Chunk("fmt ", FormatBody(mono16)) + Chunk("data", std::string(63, 'd'), 1000), 4 + 24 + 8 + 1000);
    ASSERT_EQ(OpenWaveRiff(&reader, File(bytes), 0), 0);
    EXPECT_EQ(reader.dataSize, 64u);  // 63 bytes and the pad byte
    EXPECT_EQ(reader.frameCount, 32);
}

}  // namespace
