/*
 * Exercises the file layer on real files, mostly in a temporary home folder. The parameterised
 * tests run once per buffer size: they write through a stream, close it so that waiting bytes
 * reach the disk, and compare the raw bytes or read them back. The plain tests compare buffered
 * with unbuffered streams, use many files and threads at once, and cover loading, copying,
 * renaming and listing. A null FileErrorPtr means success, and several failures are also checked
 * by their localized message.
 */
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/alerts.h"
#include "platform/buffered_file.h"
#include "platform/file_ops.h"
#include "platform/messages.h"
#include "platform/typed_io.h"
#include "temp_home.h"

namespace fs = std::filesystem;
using namespace std::string_literals;

namespace {

// Expected messages are loaded from the string table at run time, so rewording a text does not
// break the tests.
std::u16string Localized(const char* identifier)
{
    Text16 text[kFileErrorMessageUnits];
    LoadLocalizedString(nullptr, identifier, text, kFileErrorMessageUnits);
    return std::u16string(Text16View(text));
}

// Buffer sizes of the table tests: unbuffered, buffers so small that values
// and text units straddle refills and write-outs, and a roomy one.
const uint32_t kBufferSizes[] = {0, 1, 3, 7, 1 << 20};

// Each TEST_P of this class runs five times, with the buffer size as its parameter. A result that
// depends on the size is therefore a failure.
class BufferedAndUnbuffered : public testing::TestWithParam<uint32_t> {
protected:
    // The false leaves out the alert that a missing file can raise when the flag is true. The
    // caller has to close the stream.
    FileStream* Open(const fs::path& path, FileOpenMode mode) const
    {
        return OpenFileByMode(TestPath(path), mode, false, GetParam());
    }

    // A file holding bytes, opened for reading.
    FileStream* Reading(const std::string& bytes)
    {
        WriteFileBytes(file_, bytes);
        return Open(file_, kFileModeRead);
    }

    // Must stay declared before file_, whose initialiser calls home_.Root(), because members are
    // initialised in declaration order.
    TempHome home_;
    fs::path file_ = home_.Root() / "data.bin";
};

INSTANTIATE_TEST_SUITE_P(FileLayer, BufferedAndUnbuffered, testing::ValuesIn(kBufferSizes));

// Pieces with zero bytes need an explicit length, since a string built from a bare literal stops
// at the first zero. The lengths add up to 58 bytes.
const std::string kExpectedFields = std::string("\x00\x00\x01\x02", 4)    // Int32BE 258
                                    + "\x34\x12"                           // UInt16 0x1234
                                    + std::string("\x56\x34\x12", 3)       // UInt24 0x123456
                                    + std::string("\xFF\xFF\xFF\x00", 4)   // Color white
                                    + std::string("\x61\x00\x62\x00\x0D\x00\x0A\x00", 8)  // WideLine "ab"
                                    + std::string("\x7A\x00\x00\x00", 4)   // WideString "z"
                                    + "hi\r\n"                             // TextLine "hi"
                                    + "\xFF"                               // Byte 0x1FF
                                    + std::string("\x00\x00\x80\x3F", 4)   // Float 1.0
                                    + std::string("\x00\x00\x00\x00\x00\x00\xF0\x3F", 8)  // Double 1.0
                                    + std::string("\x02\x00\x00\x00\x01\x00\x00\x00"      // Rect: left, top,
                                                  "\x04\x00\x00\x00\x03\x00\x00\x00", 16);  // right, bottom

TEST_P(BufferedAndUnbuffered, TypedWritersGiveTheDocumentedBytes)
{
    FileStream* out = Open(file_, kFileModeWrite);
    ASSERT_NE(out, nullptr);
    FileWriteInt32BE(out, 258);
    FileWriteUInt16(out, 0x1234);
    // Only the low 24 bits are stored, lowest byte first: 0x7F123456 loses its 0x7F and becomes 56
    // 34 12.
    FileWriteUInt24(out, 0x7F123456);
    FileWriteColor(out, MakeRGBColor(255, 255, 255));
    FileWriteWideLine(out, u"ab");
    FileWriteWideString(out, u"z");
    FileWriteTextLine(out, "hi");
    FileWriteByte(out, 0x1FF);
    FileWriteFloat(out, 1.0f);
    FileWriteDouble(out, 1.0);
    // Four different values show the order of the fields: the file holds 2, 1, 4, 3.
    LongRect rect;
    rect.top = 1;
    rect.left = 2;
    rect.bottom = 3;
    rect.right = 4;
    FileWriteRect(out, rect);
    // The position counts bytes that still wait in the buffer, so it is 58 at every buffer size.
    EXPECT_EQ(FileTell(out), static_cast<int64_t>(kExpectedFields.size()));
    // Closing comes before the comparison, because with the largest buffer the bytes need not have
    // reached the file earlier.
    EXPECT_EQ(CloseFile(out), nullptr);
    EXPECT_EQ(ReadFileBytes(file_), kExpectedFields);
}

TEST_P(BufferedAndUnbuffered, TypedReadersReadTheDocumentedBytes)
{
    FileStream* in = Reading(kExpectedFields);
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(FileReadInt32BE(in), 258);
    EXPECT_EQ(FileReadUInt16(in), 0x1234);
    EXPECT_EQ(FileReadUInt24(in), 0x123456u);
    const RGBColor white = FileReadColor(in);
    // A component is one byte in the file and returns in the high half, so 0xFF becomes 0xFF00 and
    // not the 65535 that was written.
    EXPECT_EQ(white, (RGBColor{0xFF00, 0xFF00, 0xFF00}));
    Text16 text[16];
    FileReadWideLine(in, text, 16);
    EXPECT_EQ(Text16View(text), u"ab");
    FileReadWideString(in, text, 16);
    EXPECT_EQ(Text16View(text), u"z");
    char line[16];
    FileReadTextLine(in, line, sizeof line);
    EXPECT_STREQ(line, "hi");
    EXPECT_EQ(FileReadByte(in), 0xFF);
    EXPECT_EQ(FileReadFloat(in), 1.0f);
    EXPECT_EQ(FileReadDouble(in), 1.0);
    const LongRect rect = FileReadRect(in);
    EXPECT_EQ(rect.top, 1);
    EXPECT_EQ(rect.left, 2);
    EXPECT_EQ(rect.bottom, 3);
    EXPECT_EQ(rect.right, 4);
    // Having consumed the last byte does not count as the end. The state changes once a read finds
    // nothing, as the failed byte read below shows.
    EXPECT_FALSE(FileAtEnd(in));
    EXPECT_EQ(FileReadByte(in), -1);
    EXPECT_TRUE(FileAtEnd(in));
    EXPECT_EQ(CloseFile(in), nullptr);
}

TEST_P(BufferedAndUnbuffered, BigEndianValuesRoundTrip)
{
    FileStream* out = Open(file_, kFileModeWrite);
    ASSERT_NE(out, nullptr);
    FileWriteUInt16BE(out, 0xABCD);
    FileWriteUInt24BE(out, 0x123456);
    FileWriteInt32BE(out, -2);
    // -0.5 and 3.25 are exact in binary, so they can be compared for equality after the round
    // trip.
    FileWriteFloatBE(out, -0.5f);
    FileWriteDoubleBE(out, 3.25);
    FileWriteIntPair(out, LongPoint{7, -8});
    ASSERT_EQ(CloseFile(out), nullptr);
    // The first five bytes are the 16-bit and the 24-bit value, highest byte first.
    EXPECT_EQ(ReadFileBytes(file_).substr(0, 5), "\xAB\xCD\x12\x34\x56");

    FileStream* in = Open(file_, kFileModeRead);
    EXPECT_EQ(FileReadUInt16BE(in), 0xABCD);
    EXPECT_EQ(FileReadUInt24BE(in), 0x123456u);
    EXPECT_EQ(FileReadInt32BE(in), -2);
    EXPECT_EQ(FileReadFloatBE(in), -0.5f);
    EXPECT_EQ(FileReadDoubleBE(in), 3.25);
    EXPECT_EQ(FileReadIntPair(in), (LongPoint{7, -8}));
    CloseFile(in);
}

TEST_P(BufferedAndUnbuffered, ArraysAreLittleEndianValuesAndMissingOnesReadAsZero)
{
    const uint16_t words[] = {0x1234, 0xABCD};
    const uint32_t longs[] = {0x01020304};
    const float floats[] = {1.0f, -2.0f};
    FileStream* out = Open(file_, kFileModeWrite);
    ASSERT_NE(out, nullptr);
    FileWriteUInt16s(out, words, 2);
    FileWriteUInt32s(out, longs, 1);
    FileWriteFloats(out, floats, 2);
    // A null array is allowed with count 0 and adds nothing to the file.
    FileWriteFloats(out, nullptr, 0);
    ASSERT_EQ(CloseFile(out), nullptr);
    // Two words, one long and two floats make 4 + 4 + 8 = 16 bytes.
    EXPECT_EQ(ReadFileBytes(file_), std::string("\x34\x12\xCD\xAB\x04\x03\x02\x01\x00\x00\x80\x3F"
                                                "\x00\x00\x00\xC0", 16));

    FileStream* in = Open(file_, kFileModeRead);
    uint16_t readWords[2] = {};
    uint32_t readLongs[1] = {};
    // Filled with 9 beforehand, so the zero in the last place must come from the read and not from
    // the initial value.
    float readFloats[3] = {9.0f, 9.0f, 9.0f};
    FileReadUInt16s(in, readWords, 2);
    FileReadUInt32s(in, readLongs, 1);
    FileReadFloats(in, readFloats, 3);
    EXPECT_EQ(readWords[1], 0xABCD);
    EXPECT_EQ(readLongs[0], 0x01020304u);
    EXPECT_EQ(readFloats[1], -2.0f);
    EXPECT_EQ(readFloats[2], 0.0f);  // past the end
    CloseFile(in);
}

TEST_P(BufferedAndUnbuffered, ShortReadsReportWhatWasMissing)
{
    FileStream* in = Reading("abcdefgh");
    char block[10];
    EXPECT_EQ(FileRead(in, block, 4), 0u);
    // The result is the number of bytes missing, not the number read: 10 asked, 4 delivered, 6
    // missing. Zero therefore means complete.
    EXPECT_EQ(FileRead(in, block, 10), 6u);  // 4 left
    EXPECT_EQ(std::string(block, 4), "efgh");
    EXPECT_EQ(FileReadByte(in), -1);
    CloseFile(in);

    in = Reading("abcdefg");
    EXPECT_EQ(FileSkipBytes(in, 5), 0u);
    // Skipping reports like reading: 5 asked with 2 left gives 3, and the stream then stands at
    // the end.
    EXPECT_EQ(FileSkipBytes(in, 5), 3u);  // 2 left
    EXPECT_EQ(FileReadInt32(in), 0);       // missing bytes read as 0
    CloseFile(in);
}

TEST_P(BufferedAndUnbuffered, StringReadersKeepWhatFitsAndConsumeThroughTheTerminator)
{
    // The s suffix keeps the zero bytes that a plain literal would lose. Each letter with its zero
    // is one little-endian unit.
    const std::string wide = "a\0b\0c\0d\0e\0f\0\0\0"s + "x\0y\0z\0\0\0"s + "!";
    FileStream* in = Reading(wide);
    // Room for three units and the terminator.
    Text16 text[4] = {u'?', u'?', u'?', u'?'};
    // Keeps abc and drops def, but still reads through the zero unit. Stopping at the full buffer
    // would make the next string start at d.
    FileReadWideString(in, text, 4);
    EXPECT_EQ(Text16View(text), u"abc");
    FileReadWideString(in, text, 4);  // exactly three units
    EXPECT_EQ(Text16View(text), u"xyz");
    // The next byte is the mark, so the terminator was consumed and nothing after it.
    EXPECT_EQ(FileReadByte(in), '!');
    CloseFile(in);

    // A zero inside a line ends the kept text, not the line; CR and the
    // unit after it are consumed.
    in = Reading("ab\0cd\r\nlong line\r\ntail"s);
    // Room for four characters and the terminator, so "long line" is cut to "long" while its rest
    // and the line end are still consumed.
    char line[5];
    FileReadTextLine(in, line, sizeof line);
    EXPECT_STREQ(line, "ab");
    FileReadTextLine(in, line, sizeof line);
    EXPECT_STREQ(line, "long");
    FileReadCString(in, line, sizeof line);  // runs into the end of the file
    EXPECT_STREQ(line, "tail");
    EXPECT_TRUE(FileAtEnd(in));
    CloseFile(in);

    in = Reading("h\0i\0\r\0\n\0!"s);
    FileReadWideLine(in, text, 4);
    EXPECT_EQ(Text16View(text), u"hi");
    // Two whole units, CR and LF, were consumed; taking single bytes would leave a zero here.
    EXPECT_EQ(FileReadByte(in), '!');
    CloseFile(in);
}

TEST_P(BufferedAndUnbuffered, SeekAndTellAccountForTheBuffer)
{
    std::string bytes(3000, '\0');
    // The pattern repeats every 251 bytes, which does not line up with power-of-two buffers, so a
    // read from a wrong block is likely to give a wrong value.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i % 251);
    FileStream* in = Reading(bytes);
    char block[10];
    FileRead(in, block, 10);
    EXPECT_EQ(FileTell(in), 10);
    // The offsets jump forwards and backwards, so small buffers have to be discarded. At 2999 the
    // byte is 2999 - 11 * 251 = 238.
    for (const int64_t offset : {100, 5, 2999, 1500, 0}) {
        EXPECT_EQ(FileSeek(in, offset), nullptr);
        EXPECT_EQ(FileReadByte(in), static_cast<int>(offset % 251)) << "offset " << offset;
        EXPECT_EQ(FileTell(in), offset + 1);
    }
    EXPECT_EQ(FileSize(in), 3000);
    // The loop ended with offset 0, so the stream stands at 1, where the pattern holds 1.
    EXPECT_EQ(FileReadByte(in), 1);  // FileSize left the position alone
    EXPECT_NE(FileSeek(in, -1), nullptr);
    CloseFile(in);
}

TEST_P(BufferedAndUnbuffered, SeekWritesOutWaitingBytesFirst)
{
    // Append mode also allows reading and creates the file, which does not exist yet.
    FileStream* file = Open(file_, kFileModeAppend);
    ASSERT_NE(file, nullptr);
    FileWrite(file, "abcdef", 6);
    EXPECT_EQ(FileTell(file), 6);
    // The size includes bytes that are still waiting in the buffer.
    EXPECT_EQ(FileSize(file), 6);
    ASSERT_EQ(FileSeek(file, 2), nullptr);
    // The byte comes from the file, so abcdef must have been written out before the position
    // moved.
    EXPECT_EQ(FileReadByte(file), 'c');
    // The read left the position at 3, yet gh lands at 6 and 7.
    FileWrite(file, "gh", 2);  // append mode: at the end whatever was read
    EXPECT_EQ(FileSeek(file, 5), nullptr);
    char rest[3] = {};
    EXPECT_EQ(FileRead(file, rest, 3), 0u);
    // The array has no room for a terminator, so the length is given.
    EXPECT_EQ(std::string(rest, 3), "fgh");
    EXPECT_EQ(CloseFile(file), nullptr);
    EXPECT_EQ(ReadFileBytes(file_), "abcdefgh");
}

TEST_P(BufferedAndUnbuffered, AFullDiskIsAnErrorAndNotASuccess)
{
    // A few bytes fail only when closing flushes them; many fail on the way.
    for (const int count : {1, 20000}) {
        // On Linux this device opens normally, but writes to it fail as if the disk were full.
        FileStream* out = Open("/dev/full", kFileModeWrite);
        ASSERT_NE(out, nullptr);
        // The results of the writes are ignored here; the stream has to remember a failure and
        // report it when it is closed.
        for (int i = 0; i < count; ++i) FileWriteInt32(out, i);
        const FileErrorPtr error = CloseFile(out);
        ASSERT_NE(error, nullptr) << count;
        EXPECT_EQ(Text16View(error->message), Localized("ER_nobytesstored"));
    }
}

// One step of a random sequence, applied alike to two streams.
struct StreamStep {
    // kKinds comes last and so equals the number of real kinds, 8, which is the modulus RandomStep
    // uses.
    enum Kind { kRead, kReadByte, kWrite, kSeek, kTell, kSize, kAtEnd, kSkip, kKinds } kind;
    size_t count;
    int64_t offset;
    std::string bytes;
};

StreamStep RandomStep(std::mt19937& random)
{
    StreamStep step{};
    step.kind = static_cast<StreamStep::Kind>(random() % StreamStep::kKinds);
    step.count = random() % 20;
    // Offsets reach 119 while the starting files have at most 79 bytes, so some seeks go past the
    // end.
    step.offset = static_cast<int64_t>(random() % 120);
    // The bytes are drawn for every kind of step, though only a write uses them.
    for (size_t i = 0; i < step.count; ++i) step.bytes += static_cast<char>('a' + random() % 26);
    return step;
}

// What the stream answered to the step, as text.
std::string Apply(FileStream* stream, const StreamStep& step)
{
    std::ostringstream answer;
    switch (step.kind) {
    case StreamStep::kRead: {
        std::string got(step.count, '\0');
        const size_t missing = FileRead(stream, got.data(), step.count);
        // Only the delivered part goes into the answer, as the rest of the string is mere filling.
        answer << "read " << got.substr(0, step.count - missing) << " missing " << missing;
        break;
    }
    case StreamStep::kReadByte: answer << "byte " << FileReadByte(stream); break;
    // Only success or failure is compared, because the error objects of two streams are separate.
    case StreamStep::kWrite: answer << "write " << (FileWrite(stream, step.bytes.data(), step.count) == nullptr); break;
    case StreamStep::kSeek: answer << "seek " << (FileSeek(stream, step.offset) == nullptr); break;
    case StreamStep::kTell: answer << "tell " << FileTell(stream); break;
    case StreamStep::kSize: answer << "size " << FileSize(stream); break;
    case StreamStep::kAtEnd: answer << "at end " << FileAtEnd(stream); break;
    case StreamStep::kSkip: answer << "skip " << FileSkipBytes(stream, step.count); break;
    case StreamStep::kKinds: break;
    }
    return answer.str();
}

// Random sequences of reads, writes, seeks and queries in every mode, on a
// buffered stream (buffers so small that steps meet refills and write-outs)
// and an unbuffered one over two copies of a file: every answer, the close
// and the files must agree.
TEST(FileLayer, BufferedStreamsAnswerAsUnbufferedOnes)
{
    TempHome home;
    const fs::path plainFile = home.Root() / "plain";
    const fs::path bufferedFile = home.Root() / "buffered";
    // A fixed seed gives the same sequence on every run, so a reported failure can be repeated.
    std::mt19937 random(20240611);
    for (const FileOpenMode mode : {kFileModeRead, kFileModeWrite, kFileModeAppend, kFileModeUpdate}) {
        for (const uint32_t bufferSize : {1u, 3u, 7u, 64u}) {
            for (int round = 0; round < 10; ++round) {
                std::string initial(random() % 80, '\0');
                for (char& c : initial) c = static_cast<char>('A' + random() % 26);
                // Both files get the same start before either is opened, since opening for writing
                // may already change them.
                WriteFileBytes(plainFile, initial);
                WriteFileBytes(bufferedFile, initial);
                FileStream* plain = OpenFileByMode(TestPath(plainFile), mode, false, 0);
                FileStream* buffered = OpenFileByMode(TestPath(bufferedFile), mode, false, bufferSize);
                ASSERT_NE(plain, nullptr);
                ASSERT_NE(buffered, nullptr);
                std::string steps;
                for (int n = 0; n < 60; ++n) {
                    // One step is drawn and applied to both streams; drawing twice would give them
                    // different work.
                    const StreamStep step = RandomStep(random);
                    const std::string expected = Apply(plain, step);
                    // The log gets the expected answer before the comparison, so a failure message
                    // ends with the step that differed.
                    steps += expected + "; ";
                    const std::string answer = Apply(buffered, step);
                    if (answer != expected) {
                        ADD_FAILURE() << "mode " << mode << ", buffer " << bufferSize << ": buffered " << answer
                                      << " after: " << steps;
                        // After the first difference the streams are out of step and further
                        // answers would add noise. The break leaves only this loop, so both
                        // streams are still closed and compared below.
                        break;
                    }
                }
                EXPECT_EQ(CloseFile(buffered) == nullptr, CloseFile(plain) == nullptr) << steps;
                // Comes after both closes, when the buffered bytes have been written out.
                EXPECT_EQ(ReadFileBytes(bufferedFile), ReadFileBytes(plainFile)) << steps;
            }
        }
    }
}

TEST(FileLayer, AFailedWriteOutIsStickyAndSeenAtOnce)
{
    FileStream* out = OpenFileByMode(u"/dev/full", kFileModeWrite, false, 16);
    ASSERT_NE(out, nullptr);
    const std::string block(64, 'x');
    // 64 bytes do not fit into the 16-byte buffer, so the write meets the full device at once and
    // not at the close.
    EXPECT_NE(FileWrite(out, block.data(), block.size()), nullptr);
    EXPECT_TRUE(FileWriteFailed(out));
    // One byte would fit into the buffer, but the earlier failure is still reported.
    EXPECT_NE(FileWrite(out, "y", 1), nullptr);  // dropped, still failing
    EXPECT_NE(CloseFile(out), nullptr);
}

TEST(FileLayer, OpenModesAndTheMissingFileMessage)
{
    TempHome home;
    ScriptedAlertBackend alerts;
    InstallAlertBackend(&alerts);
    const TestPath missing(home.Root() / "missing.bin");
    EXPECT_EQ(OpenFileByMode(missing, 100, true, 0), nullptr);
    EXPECT_TRUE(alerts.Requests().empty());
    // Update mode does not create a missing file.
    EXPECT_EQ(OpenFileByMode(missing, kFileModeUpdate, false, 0), nullptr);
    EXPECT_TRUE(alerts.Requests().empty());
    EXPECT_EQ(OpenFileByMode(missing, kFileModeRead, true, 0), nullptr);
    ASSERT_EQ(alerts.Requests().size(), 1u);
    const std::u16string shown = alerts.Requests()[0].message;
    // At most 63 units of the localized text are kept, and the path follows directly.
    EXPECT_EQ(shown, Localized("ER_noopen_").substr(0, 63) + std::u16string(Text16View(missing)));
    // The backend is a local object installed by address and must be taken out before the test
    // returns.
    InstallAlertBackend(nullptr);
}

TEST(FileLayer, ManyBufferedFilesAtOnceKeepTheirOwnData)
{
    TempHome home;
    // Two files more than there are buffers, so the open must still succeed when none is free.
    constexpr int kFiles = kMaxFileBuffers + 2;  // the last ones go unbuffered
    std::vector<FileStream*> files;
    for (int i = 0; i < kFiles; ++i) {
        files.push_back(OpenFileByMode(TestPath(home.Root() / std::to_string(i)), kFileModeWrite, false, 64));
        ASSERT_NE(files.back(), nullptr);
    }
    for (int round = 0; round < 100; ++round) {
        // The files take turns, one value each per round. Rounds stay below 100, so a value names
        // its file: 3007 belongs to file 3, round 7. A mix-up of buffers would show.
        for (int i = 0; i < kFiles; ++i) FileWriteInt32(files[i], i * 1000 + round);
    }
    for (FileStream* file : files) EXPECT_EQ(CloseFile(file), nullptr);
    for (int i = 0; i < kFiles; ++i) {
        FileStream* in = OpenFileByMode(TestPath(home.Root() / std::to_string(i)), kFileModeRead, false, 64);
        for (int round = 0; round < 100; ++round) ASSERT_EQ(FileReadInt32(in), i * 1000 + round);
        EXPECT_EQ(FileReadByte(in), -1);
        CloseFile(in);
    }
}

TEST(FileLayer, BufferedFilesOnSeveralThreads)
{
    TempHome home;
    // Each thread works on its own file and its own streams, so what they share is the file layer
    // itself.
    const auto worker = [&home](int index) {
        const TestPath path(home.Root() / ("thread" + std::to_string(index)));
        for (int pass = 0; pass < 20; ++pass) {
            FileStream* out = OpenFileByMode(path, kFileModeWrite, false, 256);
            // 4000 bytes pass through a 256-byte buffer, so it is written out and refilled many
            // times per pass.
            for (int i = 0; i < 1000; ++i) FileWriteInt32(out, index + i);
            ASSERT_EQ(CloseFile(out), nullptr);
            FileStream* in = OpenFileByMode(path, kFileModeRead, false, 256);
            for (int i = 0; i < 1000; ++i) ASSERT_EQ(FileReadInt32(in), index + i);
            CloseFile(in);
        }
    };
    std::vector<std::thread> threads;
    // The bases lie 100000 apart and a thread adds at most 999, so a value from another thread's
    // buffer cannot match.
    for (int t = 0; t < 3; ++t) threads.emplace_back(worker, t * 100000);
    // The threads hold a reference to home and must end before it is destroyed.
    for (std::thread& thread : threads) thread.join();
}

TEST(FileLayer, LoadWholeFileRespectsTheCapacity)
{
    TempHome home;
    const fs::path file = home.Root() / "whole.bin";
    WriteFileBytes(file, std::string(100, 'w'));
    std::string buffer(200, '.');
    size_t length = 7;

    // One byte too little room refuses the whole file: the buffer keeps its dots, with no partial
    // load.
    const FileErrorPtr tooSmall = LoadWholeFile(TestPath(file), buffer.data(), 99, &length);
    ASSERT_NE(tooSmall, nullptr);
    EXPECT_EQ(Text16View(tooSmall->message), Localized("ER_noload"));
    EXPECT_EQ(buffer, std::string(200, '.'));

    EXPECT_EQ(LoadWholeFile(TestPath(file), buffer.data(), 100, &length), nullptr);
    EXPECT_EQ(length, 100u);
    // The byte after the content is still a dot, so no terminator is added and the caller has to
    // use the length.
    EXPECT_EQ(buffer.substr(0, 101), std::string(100, 'w') + ".");

    // The length argument may be left out.
    const FileErrorPtr missing = LoadWholeFile(TestPath(home.Root() / "none"), buffer.data(), 100);
    ASSERT_NE(missing, nullptr);
    EXPECT_EQ(Text16View(missing->message), Localized("ER_noopen"));
}

TEST(FileLayer, CopyFileAndCopyBytes)
{
    TempHome home;
    std::string content(3 << 20, '\0');
    // The multiplier 7 is odd, so the bytes run through 256 different values before they repeat.
    for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7);
    WriteFileBytes(home.Root() / "source", content);
    EXPECT_EQ(CopyFile(TestPath(home.Root() / "source"), TestPath(home.Root() / "target")), nullptr);
    EXPECT_EQ(ReadFileBytes(home.Root() / "target"), content);

    const FileErrorPtr failed = CopyFile(TestPath(home.Root() / "absent"), TestPath(home.Root() / "target2"));
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(Text16View(failed->message), Localized("ER_nocopyprop"));
    // A failed copy leaves no empty target behind.
    EXPECT_FALSE(fs::exists(home.Root() / "target2"));

    // Into a full disk the copy fails and says so.
    EXPECT_NE(CopyFile(TestPath(home.Root() / "source"), u"/dev/full"), nullptr);

    FileStream* from = OpenFileByMode(TestPath(home.Root() / "source"), kFileModeRead, false, 1000);
    FileStream* to = OpenFileByMode(TestPath(home.Root() / "part"), kFileModeWrite, false, 0);
    FileSkipBytes(from, 10);
    // 5000 is no multiple of 333, as 15 * 333 = 4995, so the copy has to stop on an uneven
    // remainder.
    EXPECT_TRUE(FileCopyBytes(to, from, 5000, 333));
    // Asks for the full size although 5010 bytes are already consumed, so the source must run out.
    EXPECT_FALSE(FileCopyBytes(to, from, static_cast<int64_t>(content.size()), 4096));  // runs short
    CloseFile(from);
    CloseFile(to);
    // Only the first copy is compared, because the one that ran short may have added bytes behind
    // it. The content starts at 10 because of the skip.
    EXPECT_EQ(ReadFileBytes(home.Root() / "part").substr(0, 5000), content.substr(10, 5000));
}

// Files left in the folder under hidden names.
int TemporaryFiles(const fs::path& folder)
{
    int count = 0;
    // The comparison gives a bool, which adds 1 for a name that begins with a dot.
    for (const auto& entry : fs::directory_iterator(folder)) count += entry.path().filename().string().starts_with('.');
    return count;
}

// A copy replaces only a plain file, never the source itself (whatever the
// name it is reached by), and is made whole before it takes the target's
// place.
TEST(FileLayer, CopyFileNeverDestroysWhatItCopiesOnto)
{
    TempHome home;
    const fs::path folder = home.Root() / "copies";
    const std::string kNew = "the new content", kOld = "old";
    struct Case {
        const char* name;
        const char* target;
        bool copies;
    };
    // The flag tells whether the copy must succeed. The refused targets are the source under three
    // names, a folder and a dangling link.
    const Case cases[] = {
        {"a new file", "new", true},
        {"an existing file", "old", true},
        {"a link to another file", "link to old", true},
        {"the source itself", "source", false},
        {"a link to the source", "link to source", false},
        {"a hard link to the source", "hard link to source", false},
        {"a folder", "folder", false},
        {"a link that leads nowhere", "dangling link", false},
    };
    for (const Case& c : cases) {
        // The folder is built anew for every case, since a successful copy changes its files.
        fs::remove_all(folder);
        fs::create_directories(folder / "folder");
        WriteFileBytes(folder / "source", kNew);
        WriteFileBytes(folder / "old", kOld);
        // Read and write for the owner and read for the group: a copy onto this file must keep
        // these permissions although the content is replaced.
        fs::permissions(folder / "old", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
        fs::create_symlink(folder / "source", folder / "link to source");
        fs::create_hard_link(folder / "source", folder / "hard link to source");
        fs::create_symlink(folder / "old", folder / "link to old");
        // The name it points to is never created.
        fs::create_symlink(folder / "nowhere", folder / "dangling link");

        const FileErrorPtr error = CopyFile(TestPath(folder / "source"), TestPath(folder / c.target));
        EXPECT_EQ(error == nullptr, c.copies) << c.name;
        if (error) {
            EXPECT_EQ(Text16View(error->message), Localized("ER_nocopyprop")) << c.name;
        }
        EXPECT_EQ(ReadFileBytes(folder / "source"), kNew) << c.name;
        if (c.copies) {
            EXPECT_EQ(ReadFileBytes(folder / c.target), kNew) << c.name;
        }
        // The old file changes if the target is that file or a link to it, which equivalent()
        // finds by following links. Testing c.copies first matters, as equivalent() would throw
        // for the dangling link.
        EXPECT_EQ(ReadFileBytes(folder / "old"), c.copies && fs::equivalent(folder / c.target, folder / "old") ? kNew : kOld)
            << c.name;
        EXPECT_EQ(fs::status(folder / "old").permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read)
            << c.name;
        // Copying onto the link replaces the file behind it, not the link itself.
        EXPECT_TRUE(fs::is_symlink(folder / "link to old")) << c.name;
        EXPECT_TRUE(fs::is_directory(folder / "folder")) << c.name;
        EXPECT_EQ(TemporaryFiles(folder), 0) << c.name;
    }

    // A source that fails while it is read leaves the target as it was.
    EXPECT_NE(CopyFile(u"/proc/self/mem", TestPath(folder / "old")), nullptr);
    // The source opens, but reading it at address 0 fails. The folder still stands from the last
    // case, which was refused, so the old content is in place.
    EXPECT_EQ(ReadFileBytes(folder / "old"), kOld);
    EXPECT_EQ(TemporaryFiles(folder), 0);
}

// Names the file system holds that are not UTF-8 are listed so that they
// open again, and stay apart from the UTF-8 names they resemble.
TEST(FileLayer, NamesThatAreNotUtf8ListAndOpenAgain)
{
    TempHome home;
    const fs::path folder = home.Root() / "names";
    fs::create_directories(folder);
    // In order: a lone byte E9, the same letter in valid UTF-8, two bytes that UTF-8 does not use,
    // an encoded surrogate, and an overlong zero.
    const std::vector<std::string> names = {"caf\xE9.rip", "caf\xC3\xA9.rip", "\xFF\xFE", "a\xED\xB2\x80z", "\xC0\x80"};
    for (const std::string& name : names) WriteFileBytes(folder / name, "content of " + name);

    std::set<std::u16string> listed;
    DIR* handle = nullptr;
    Text16 name[kPathCapacity];
    bool isFolder = false;
    // The handle starts as null and carries the open folder from one call to the next.
    while (ReadDirectoryEntry(TestPath(folder), &handle, name, &isFolder)) {
        listed.insert(std::u16string(Text16View(name)));
        Text16 path[kPathCapacity];
        // Joining with an empty name leaves a separator at the end, so the listed name can be
        // appended directly.
        Text16Copy(path, kPathCapacity, TestPath(folder / ""));
        Text16Append(path, kPathCapacity, name);
        EXPECT_TRUE(FileExists(path));
        size_t length = 0;
        std::string content(100, '\0');
        ASSERT_EQ(LoadWholeFile(path, content.data(), content.size(), &length), nullptr);
        // The content holds the original bytes of the name, so this shows both that the right file
        // was opened and that the name converts back unchanged.
        EXPECT_EQ(content.substr(0, length), "content of " + FileNameFromText16(name)) << ToPosixPath(path);
    }
    // The set would be smaller if two names had been listed alike.
    EXPECT_EQ(listed.size(), names.size());
    // The byte E9 appears as the single unit DCE9, that is DC00 + E9, and so differs from the real
    // letter on the next line.
    EXPECT_TRUE(listed.count(u"caf\xDCE9.rip"));
    EXPECT_TRUE(listed.count(u"café.rip"));
}

TEST(FileLayer, DeleteRenameAndExists)
{
    TempHome home;
    const TestPath file(home.Root() / "one");
    WriteFileBytes(home.Root() / "one", "1");
    EXPECT_TRUE(FileExists(file));
    // A failed rename must leave the file in place, which the next rename relies on.
    EXPECT_NE(RenameFile(file, TestPath(home.Root() / "no-such-folder/one")), nullptr);
    EXPECT_EQ(RenameFile(file, TestPath(home.Root() / "two")), nullptr);
    EXPECT_FALSE(FileExists(file));
    EXPECT_EQ(DeleteFile(TestPath(home.Root() / "two")), nullptr);
    // Deleting a file that is already gone is an error, not a quiet success.
    const FileErrorPtr again = DeleteFile(TestPath(home.Root() / "two"));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(Text16View(again->message), Localized("ER_nodelete"));
}

TEST(FileLayer, PathsAreUtf8AsTheyStand)
{
    // Without a leading slash the first part is a volume name and goes below /volumes; with one
    // the path is kept.
    EXPECT_EQ(ToPosixPath(u"Disk/folder/file"), "/volumes/Disk/folder/file");
    EXPECT_EQ(ToPosixPath(u"/a/caf\u00E9 b"), "/a/caf\xC3\xA9 b");  // not decomposed
}

TEST(FileLayer, FreeDiskSpaceIsUnknownWhenTheVolumeCannotBeQueried)
{
    TempHome home;
    fs::create_directories(home.Root() / "home/data/Sonabelle/Sonabelle Shared");
    EXPECT_TRUE(FreeDiskSpace(TestPath(home.Root())).has_value());
    EXPECT_TRUE(FreeDiskSpace(nullptr).has_value());
    // An empty optional keeps an unknown amount apart from 0 bytes free.
    EXPECT_FALSE(FreeDiskSpace(TestPath(home.Root() / "no/such/folder")).has_value());
}

TEST(FileLayer, ReadDirectoryEntryListsNamesUnchanged)
{
    TempHome home;
    const fs::path folder = home.Root() / "list";
    fs::create_directories(folder / "sub folder");
    fs::create_directories(folder / ".hidden folder");
    // The percent signs would be mangled if the name were ever used as a format string.
    WriteFileBytes(folder / "100%s %d.txt", "");
    WriteFileBytes(folder / ".hidden", "");
    fs::create_directory_symlink(folder / "sub folder", folder / "link");

    // A set, because the order in which a folder lists its entries is not fixed.
    std::set<std::pair<std::u16string, bool>> seen;
    DIR* handle = nullptr;
    Text16 name[kPathCapacity];
    bool isFolder = false;
    while (ReadDirectoryEntry(TestPath(folder), &handle, name, &isFolder))
        seen.insert({std::u16string(Text16View(name)), isFolder});
    // The end of the listing resets the handle to null, so it can be used for another folder.
    EXPECT_EQ(handle, nullptr);
    // Both hidden entries are left out, and the link counts as a folder because it leads to one.
    const std::set<std::pair<std::u16string, bool>> expected = {
        {u"sub folder", true}, {u"100%s %d.txt", false}, {u"link", true}};
    EXPECT_EQ(seen, expected);
    EXPECT_FALSE(ReadDirectoryEntry(TestPath(folder / "absent"), &handle, name, &isFolder));
}

}  // namespace
