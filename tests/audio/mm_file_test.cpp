/*
 * Exercises buffered and unbuffered file access and the RIFF chunk calls built on it. Many tests
 * run the same steps with and without kMmAllocBuffer, because the buffer must not change what a
 * caller sees. Files are made in a temporary home, opened through an owning pointer, and in
 * several tests compared byte for byte with the expected content. Where that comparison follows an
 * inner block, the block closes the file first, so bytes still waiting in the buffer have been
 * written.
 */
#include "audio/mm_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "../platform/temp_home.h"
#include "audio/riff_chunks.h"
#include "riff_builder.h"

namespace {

class MmFileTest : public ::testing::Test {
protected:
    std::filesystem::path File(const std::string& name, const std::string& bytes) {
        const auto path = home_.Root() / name;
        WriteFileBytes(path, bytes);
        return path;
    }
    std::filesystem::path PathOf(const std::string& name) { return home_.Root() / name; }

    TempHome home_;
};

MmFilePtr Open(const std::filesystem::path& path, uint32_t flags) {
    return MmFilePtr(MmOpen(path.c_str(), nullptr, flags));
}

// Shrinks the string to the count MmRead returned, so its size shows how much was really read. It
// is meant for reads that succeed: a negative count would become a huge size and make resize
// throw.
std::string ReadAll(CMmFile* file, int64_t n) {
    std::string bytes(static_cast<size_t>(n), '\0');
    bytes.resize(static_cast<size_t>(MmRead(file, bytes.data(), n)));
    return bytes;
}

TEST_F(MmFileTest, OpenFlagsChooseTheStreamMode) {
    const auto path = File("a.bin", "abc");
    const struct {
        uint32_t flags;
        const char* mode;
    } cases[] = {{0, "rb"},
                 {kMmAllocBuffer, "rb"},
                 {kMmWrite, "rb+"},
                 {kMmReadWrite, "rb+"},
                 {kMmCreate, "wb"},
                 {kMmCreate | kMmWrite, "wb"},
                 {kMmAllocBuffer | kMmCreate | kMmReadWrite, "wb+"}};
    for (const auto& c : cases) {
        // The "wb" modes empty the file, so each case starts from fresh content.
        WriteFileBytes(path, "abc");
        const MmFilePtr file = Open(path, c.flags);
        ASSERT_TRUE(file) << c.flags;
        EXPECT_STREQ(file->Mode(), c.mode) << c.flags;
        EXPECT_EQ(file->StreamBuffer() != nullptr, (c.flags & kMmAllocBuffer) != 0);
    }
    EXPECT_EQ(MmOpen(nullptr, nullptr, 0), nullptr);
    // Without kMmCreate a missing file is not made, and the open yields null.
    EXPECT_FALSE(Open(PathOf("missing.bin"), kMmAllocBuffer));
    // Deleting yields no file object even when it works, so the null here is no sign of failure;
    // the next check shows that the file is gone.
    EXPECT_FALSE(Open(path, kMmDelete));
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(MmFileTest, SeekAnswersPositionsBufferedOrNot) {
    const auto path = File("seek.bin", std::string(100, 'x'));
    for (const uint32_t flags : {0u, kMmAllocBuffer}) {
        const MmFilePtr file = Open(path, flags);
        ASSERT_TRUE(file);
        EXPECT_EQ(MmSeek(file.get(), 0, SEEK_END), 100) << flags;
        // The sign is the reverse of fseek's: 10 from the end of 100 bytes is 90, not 110.
        EXPECT_EQ(MmSeek(file.get(), 10, SEEK_END), 90) << flags;  // counts back from the end
        EXPECT_EQ(MmSeek(file.get(), 0, SEEK_CUR), 90) << flags;
        EXPECT_EQ(MmSeek(file.get(), 5, SEEK_SET), 5) << flags;
        EXPECT_EQ(ReadAll(file.get(), 3).size(), 3u);
        // 5 + 3 = 8: the position counts the bytes handed to the caller, even if filling the
        // buffer took the underlying stream further.
        EXPECT_EQ(MmSeek(file.get(), 0, SEEK_CUR), 8) << flags;
        // An unknown origin and a position before the start are both answered with -1.
        EXPECT_EQ(MmSeek(file.get(), 0, 7), -1) << flags;
        EXPECT_EQ(MmSeek(file.get(), -1, SEEK_SET), -1) << flags;
    }
}

TEST_F(MmFileTest, ReadStopsAtTheEndOfTheFile) {
    const auto path = File("short.bin", std::string(40, 'y'));
    for (const uint32_t flags : {0u, kMmAllocBuffer}) {
        const MmFilePtr file = Open(path, flags);
        EXPECT_EQ(ReadAll(file.get(), 100).size(), 40u) << flags;
        // A read at the end gives zero bytes, not an error.
        EXPECT_EQ(ReadAll(file.get(), 1).size(), 0u) << flags;
        EXPECT_TRUE(MmAtEnd(file.get()));
    }
}

// Bytes written into the buffer must reach the file whatever follows: a read
// that refills the buffer, a seek inside or outside it, the close.
TEST_F(MmFileTest, DirtyBytesSurviveFillsAndSeeks) {
    const std::string original(20000, '.');
    const auto path = File("dirty.bin", original);
    {
        const MmFilePtr file = Open(path, kMmAllocBuffer | kMmReadWrite);
        ASSERT_EQ(MmSeek(file.get(), 8190, SEEK_SET), 8190);
        ASSERT_EQ(MmWrite(file.get(), "ABCD", 4), 4);  // straddles the first buffer's end
        EXPECT_EQ(ReadAll(file.get(), 2), "..");       // refill behind the written bytes
        ASSERT_EQ(MmSeek(file.get(), 100, SEEK_SET), 100);
        ASSERT_EQ(MmWrite(file.get(), "xyz", 3), 3);
        ASSERT_EQ(MmSeek(file.get(), 50, SEEK_SET), 50);  // back inside the buffer
        EXPECT_EQ(ReadAll(file.get(), 1), ".");
        ASSERT_EQ(MmSeek(file.get(), 100, SEEK_SET), 100);
        EXPECT_EQ(ReadAll(file.get(), 3), "xyz");
        // This offset is outside the 8192-byte buffer that holds "xyz", so those bytes must be
        // written out before the buffer is used again.
        ASSERT_EQ(MmSeek(file.get(), 19999, SEEK_SET), 19999);
        ASSERT_EQ(MmWrite(file.get(), "END", 3), 3);  // grows the file
    }
    std::string expected = original;
    expected.replace(8190, 4, "ABCD");
    expected.replace(100, 3, "xyz");
    // "END" replaces the last byte and adds two, so the file grows from 20000 to 20002 bytes.
    expected.replace(19999, 1, "END");
    EXPECT_EQ(ReadFileBytes(path), expected);
}

TEST_F(MmFileTest, LargeWritesPassThroughTheBufferInOrder) {
    std::string data(3 * 8192 + 17, '\0');
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7);
    const auto path = PathOf("large.bin");
    const MmFilePtr file(MmOpen(path.c_str(), nullptr, kMmAllocBuffer | kMmCreate | kMmReadWrite));
    ASSERT_EQ(MmWrite(file.get(), data.data(), 8192), 8192);  // exactly one buffer
    // The remaining 16401 bytes are two full buffers and 17 bytes, more than the buffer can take
    // at once.
    ASSERT_EQ(MmWrite(file.get(), data.data() + 8192, static_cast<int64_t>(data.size() - 8192)),
              static_cast<int64_t>(data.size() - 8192));
    // The file stays open, so the data must read back whole whether it is already on disk or still
    // in the buffer.
    ASSERT_EQ(MmSeek(file.get(), 0, SEEK_SET), 0);
    EXPECT_EQ(ReadAll(file.get(), static_cast<int64_t>(data.size())), data);
}

TEST_F(MmFileTest, OffsetsBeyondFourGigabytes) {
    const auto path = PathOf("sparse.bin");
    WriteFileBytes(path, "");
    // The size is 4831838214 bytes; cut to 32 bits it would be 536870918, so a narrow offset
    // anywhere on the way gives a wrong answer.
    constexpr int64_t kSize = (int64_t{9} << 29) + 6;  // 4.5 GiB, sparse
    ASSERT_EQ(truncate(path.c_str(), kSize), 0);
    for (const uint32_t flags : {kMmWrite, kMmAllocBuffer | kMmReadWrite}) {
        const MmFilePtr file = Open(path, flags);
        ASSERT_TRUE(file);
        EXPECT_EQ(file->Size(), kSize);
        EXPECT_EQ(MmSeek(file.get(), 0, SEEK_END), kSize);
        ASSERT_EQ(MmSeek(file.get(), 6, SEEK_END), kSize - 6);
        ASSERT_EQ(MmWrite(file.get(), "wide", 4), 4);
        ASSERT_EQ(MmSeek(file.get(), kSize - 6, SEEK_SET), kSize - 6);
        // The four letters start six bytes before the end, so a read of 10 returns six. The
        // explicit length keeps the two zero bytes, at which a plain literal would be cut off.
        EXPECT_EQ(ReadAll(file.get(), 10), std::string("wide\0\0", 6));
    }
}

TEST_F(MmFileTest, BufferStateExchange) {
    const auto path = File("info.bin", "0123456789");
    const MmFilePtr plain = Open(path, 0);
    MmBufferInfo info;
    // Asking for the state of an unbuffered file succeeds and describes an empty buffer; only
    // advancing it fails.
    EXPECT_EQ(MmGetInfo(plain.get(), &info), 0);
    EXPECT_EQ(info.length, 0);
    EXPECT_EQ(info.start, nullptr);
    EXPECT_EQ(info.bufferOffset, -1);
    EXPECT_EQ(MmAdvance(plain.get(), &info, 0), kMmErrorUnbuffered);

    const MmFilePtr file = Open(path, kMmAllocBuffer | kMmReadWrite);
    ASSERT_EQ(MmGetInfo(file.get(), &info), 0);
    EXPECT_EQ(info.length, 8192);
    // The faulty variants are made on copies, so that info stays valid for the exchange below.
    MmBufferInfo outside = info;
    outside.cursor = info.start + info.length + 1;
    EXPECT_EQ(MmSetInfo(file.get(), &outside), kMmErrorBufferPointer);
    EXPECT_EQ(MmAdvance(file.get(), &info, 2), kMmErrorUnbuffered);
    MmBufferInfo noHandle = info;
    noHandle.handle = nullptr;
    EXPECT_EQ(MmAdvance(file.get(), &noHandle, 1), kMmErrorCannotExpand);

    // Bytes placed through the info reach the file when it is handed back.
    info.start[0] = 'A';
    info.start[1] = 'B';
    // The cursor marks how far the caller has got in the buffer, here past two bytes. As they were
    // stored without MmWrite, the caller has to set the dirty flag as well.
    info.cursor = info.start + 2;
    info.flags |= kMmDirty;
    EXPECT_EQ(MmAdvance(file.get(), &info, 1), 0);
    // The two bytes are used up, so the buffer now stands for offset 2 of the file and the cursor
    // is back at its start.
    EXPECT_EQ(info.bufferOffset, 2);
    EXPECT_EQ(info.cursor, info.start);
    // The file is still open, so it was the advance that wrote the bytes, not the close.
    EXPECT_EQ(ReadFileBytes(path), "AB23456789");
}

TEST_F(MmFileTest, CreatedChunksGetTheirSizesAndPadding) {
    const auto path = PathOf("chunks.bin");
    {
        const MmFilePtr file(MmOpen(path.c_str(), nullptr, kMmAllocBuffer | kMmCreate | kMmReadWrite));
        MmChunkInfo form;
        form.formType = MmFourCC("TEST");
        ASSERT_EQ(MmCreateChunk(file.get(), &form, kMmCreateRiff), 0);
        MmChunkInfo sub;
        sub.id = MmFourCC("abc ");
        ASSERT_EQ(MmCreateChunk(file.get(), &sub, 0), 0);
        ASSERT_EQ(MmWrite(file.get(), "xyz", 3), 3);
        // Ascending completes a chunk's size, so the inner chunk comes first. Its size stays 3,
        // without the padding byte.
        ASSERT_EQ(MmAscend(file.get(), &sub, 0), 0);
        EXPECT_EQ(sub.size, 3u);
        ASSERT_EQ(MmAscend(file.get(), &form, 0), 0);
        // The form counts its type (4), the inner header (8), the data (3) and the padding (1),
        // which makes 16.
        EXPECT_EQ(form.size, 4u + 8 + 3 + 1);
    }
    EXPECT_EQ(ReadFileBytes(path),
              "RIFF" + LE32(16) + "TEST" + "abc " + LE32(3) + "xyz" + std::string(1, '\0'));
}

TEST_F(MmFileTest, DescendFindsChunksPastOddOnes) {
    const auto path = File("odd.wav", WaveForm(Chunk("odd ", "123") + Chunk("data", "abcd")));
    const MmFilePtr file = Open(path, kMmAllocBuffer);
    MmChunkInfo form;
    form.formType = MmFourCC("WAVE");
    ASSERT_EQ(MmDescend(file.get(), &form, nullptr, kMmFindRiff), 0);
    EXPECT_EQ(form.size, 4u + 12 + 12);
    // Descending into a form stops behind its 12 bytes of id, size and type, at the first inner
    // chunk.
    EXPECT_EQ(MmSeek(file.get(), 0, SEEK_CUR), 12);
    MmChunkInfo data;
    data.id = MmFourCC("data");
    ASSERT_EQ(MmDescend(file.get(), &data, &form, kMmFindChunk), 0);
    // "odd " takes 8 + 3 + 1 = 12 bytes from offset 12, so "data" begins at 24 and its content at
    // 32. Without the skipped padding byte the search would read a header one byte too early.
    EXPECT_EQ(data.dataOffset, 32u);
    EXPECT_EQ(data.size, 4u);
    EXPECT_EQ(ReadAll(file.get(), 4), "abcd");
    ASSERT_EQ(MmAscend(file.get(), &data, 0), 0);
    MmChunkInfo next;
    // Ascending left the position at 36, where the form ends (8 + 28), so even a search for any
    // chunk finds none.
    EXPECT_EQ(MmDescend(file.get(), &next, &form, 0), kMmErrorChunkNotFound);

    MmChunkInfo missing;
    missing.id = MmFourCC("none");
    // A search runs forward from the current position, so it has to go back to the first inner
    // chunk to pass over both.
    ASSERT_EQ(MmSeek(file.get(), 12, SEEK_SET), 12);
    EXPECT_EQ(MmDescend(file.get(), &missing, &form, kMmFindChunk), kMmErrorChunkNotFound);
}

}  // namespace
