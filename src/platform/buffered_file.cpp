#include "platform/buffered_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "platform/file_ops.h"
#include "platform/alerts.h"
#include "platform/messages.h"

// What the buffer holds right now; for an unbuffered stream, which way the
// last access went (stdio needs a flush or a seek between the two).
enum class BufferUse { kNone, kReading, kWriting };

struct FileStream {
    FILE* file = nullptr;
    bool writable = false;
    bool appending = false;    // every write goes to the end of the file
    bool writeFailed = false;  // sticky: set by the first failed write
    bool sawEnd = false;       // a read needed more bytes and the file had none left

    std::unique_ptr<uint8_t[]> buffer;  // null for an unbuffered stream
    size_t capacity = 0;
    BufferUse use = BufferUse::kNone;
    size_t length = 0;    // valid bytes while reading
    size_t position = 0;  // next byte to read, or bytes waiting to be written
};

namespace {

std::atomic<int> buffersInUse{0};

const char* StdioModeOf(FileOpenMode mode)
{
    switch (mode) {
    case kFileModeRead: return "rb";
    case kFileModeWrite: return "wb";
    case kFileModeAppend: return "ab+";
    case kFileModeUpdate: return "rb+";
    default: return nullptr;
    }
}

bool ModeWrites(std::string_view mode)
{
    return mode.find_first_of("wa+") != std::string_view::npos;
}

// The mode with 'e' added: no program this one starts inherits the file.
std::string CloseOnExecMode(std::string_view mode)
{
    std::string withFlag(mode);
    if (withFlag.find('e') == std::string::npos) withFlag += 'e';
    return withFlag;
}

// Starts writing after reading or seeking. In append mode the system writes
// at the end whatever the position, so the position is moved there first
// and FileTell answers where the bytes really go.
void BeginWriting(FileStream* stream)
{
    if (stream->appending) fseeko(stream->file, 0, SEEK_END);
    stream->sawEnd = false;
}

bool ReserveBufferSlot()
{
    int used = buffersInUse.load();
    while (used < kMaxFileBuffers) {
        if (buffersInUse.compare_exchange_weak(used, used + 1)) return true;
    }
    return false;
}

// Gives the stream a buffer of its own, unless kMaxFileBuffers are in use or
// the memory is not there; the stream then simply stays unbuffered.
void AttachFileBuffer(FileStream* stream, size_t size)
{
    if (!ReserveBufferSlot()) return;
    stream->buffer.reset(new (std::nothrow) uint8_t[size]);
    if (!stream->buffer) {
        buffersInUse.fetch_sub(1);
        return;
    }
    stream->capacity = size;
    // The buffer does stdio's work; without a second buffer underneath, a
    // failed write shows when the buffer is written out, not at some later
    // stdio flush.
    setvbuf(stream->file, nullptr, _IONBF, 0);
}

void DetachFileBuffer(FileStream* stream)
{
    if (!stream->buffer) return;
    stream->buffer.reset();
    buffersInUse.fetch_sub(1);
}

// Writes out the bytes waiting in the buffer. On failure the stream is
// marked and the bytes are dropped: the file is bad whatever comes next.
bool FlushFileBuffer(FileStream* stream)
{
    if (!stream->buffer || stream->use != BufferUse::kWriting) return true;
    const size_t waiting = stream->position;
    const bool stored = fwrite(stream->buffer.get(), 1, waiting, stream->file) == waiting;
    if (!stored) stream->writeFailed = true;
    stream->use = BufferUse::kNone;
    stream->position = 0;
    return stored;
}

// Leaves reading: moves the stream back to the next unread byte, so that
// writing continues where reading stopped (stdio wants a seek there anyway).
void EndBufferedReading(FileStream* stream)
{
    if (stream->use != BufferUse::kReading) return;
    const off_t unread = static_cast<off_t>(stream->length - stream->position);
    fseeko(stream->file, -unread, SEEK_CUR);
    stream->use = BufferUse::kNone;
    stream->length = stream->position = 0;
}

// Refills the buffer from the stream after writing out waiting bytes.
size_t FileRefillBuffer(FileStream* stream)
{
    if (stream->use == BufferUse::kWriting) {
        FlushFileBuffer(stream);
        fflush(stream->file);
    }
    stream->length = fread(stream->buffer.get(), 1, stream->capacity, stream->file);
    stream->position = 0;
    stream->use = BufferUse::kReading;
    stream->sawEnd = stream->length == 0 && feof(stream->file);  // a failed read is no end
    return stream->length;
}

size_t FileBufferedRead(FileStream* stream, uint8_t* destination, size_t n)
{
    size_t done = 0;
    while (done < n) {
        const bool empty = stream->use != BufferUse::kReading || stream->position == stream->length;
        if (empty && FileRefillBuffer(stream) == 0) break;
        const size_t count = std::min(n - done, stream->length - stream->position);
        std::memcpy(destination + done, stream->buffer.get() + stream->position, count);
        stream->position += count;
        done += count;
    }
    return n - done;
}

FileErrorPtr FileBufferedWrite(FileStream* stream, const uint8_t* source, size_t n)
{
    if (stream->use != BufferUse::kWriting) {
        EndBufferedReading(stream);
        BeginWriting(stream);
    }
    stream->use = BufferUse::kWriting;
    while (n > 0) {
        if (stream->position > 0 && stream->capacity - stream->position < n) {
            if (!FlushFileBuffer(stream)) return MakeFileError("ER_nobytesstored");
            stream->use = BufferUse::kWriting;
        }
        const size_t count = std::min(stream->capacity - stream->position, n);
        std::memcpy(stream->buffer.get() + stream->position, source, count);
        stream->position += count;
        source += count;
        n -= count;
    }
    return nullptr;
}

// Hands everything written so far to the system (our buffer and stdio's);
// false when any write of the stream has failed.
bool PushWrittenData(FileStream* stream)
{
    FlushFileBuffer(stream);
    // stdio keeps the error of a write-out it did on its own (in a seek).
    if (stream->writable && (fflush(stream->file) != 0 || ferror(stream->file))) stream->writeFailed = true;
    return !stream->writeFailed;
}

// As PushWrittenData, then waits until the data is on the disk.
bool SyncWrittenData(FileStream* stream)
{
    if (!PushWrittenData(stream)) return false;
    if (!stream->writable) return true;
    // Devices and pipes cannot be synced; that is no failure of ours.
    const bool synced = fsync(fileno(stream->file)) == 0 || errno == EINVAL || errno == EROFS;
    if (!synced) stream->writeFailed = true;
    return synced;
}

}  // namespace

void ReportOpenFailure(const Text16* path)
{
    constexpr size_t kKeyTextUnits = 64;
    constexpr size_t kMessageUnits = 512;
    Text16 keyText[kKeyTextUnits];
    LoadLocalizedString(nullptr, "ER_noopen_", keyText, kKeyTextUnits);
    Text16 message[kMessageUnits];
    Text16Copy(message, kMessageUnits, keyText);
    Text16Append(message, kMessageUnits, path);
    ShowMessage(nullptr, message, 0);
}

namespace {

FileStream* OpenStream(const Text16* path, std::string_view mode)
{
    FILE* file = fopen(ToPosixPath(path).c_str(), CloseOnExecMode(mode).c_str());
    if (!file) return nullptr;
    auto* stream = new FileStream;
    stream->file = file;
    stream->writable = ModeWrites(mode);
    stream->appending = mode.find('a') != std::string_view::npos;
    return stream;
}

}  // namespace

FileStream* OpenFileByMode(const Text16* path, FileOpenMode mode, bool report, uint32_t bufferSize)
{
    const char* stdioMode = StdioModeOf(mode);
    if (!stdioMode) return nullptr;
    FileStream* stream = OpenStream(path, stdioMode);
    if (!stream) {
        if (report) ReportOpenFailure(path);
        return nullptr;
    }
    if (bufferSize > 0) {
        AttachFileBuffer(stream, bufferSize);
        if (stream->buffer && mode == kFileModeRead) {
            FileRefillBuffer(stream);
            stream->sawEnd = false;  // no read of the caller's has run into the end yet
        }
    }
    return stream;
}

FileStream* WideFopen(const Text16* path, const Text16* mode)
{
    return OpenStream(path, Text16ToUtf8(mode));
}

FileErrorPtr CloseFile(FileStream* stream)
{
    if (!stream) return MakeFileError("ER_noclose");
    const bool stored = SyncWrittenData(stream);
    DetachFileBuffer(stream);
    const bool closed = fclose(stream->file) == 0;
    delete stream;
    if (!stored) return MakeFileError("ER_nobytesstored");
    if (!closed) return MakeFileError("ER_noclose");
    return nullptr;
}

bool FileWriteFailed(const FileStream* stream) { return stream->writeFailed; }

size_t FileRead(FileStream* stream, void* destination, size_t n)
{
    if (stream->buffer) return FileBufferedRead(stream, static_cast<uint8_t*>(destination), n);
    if (stream->use == BufferUse::kWriting) fflush(stream->file);
    stream->use = BufferUse::kReading;
    return n - fread(destination, 1, n, stream->file);
}

FileErrorPtr FileWrite(FileStream* stream, const void* source, size_t n)
{
    if (stream->writeFailed) return MakeFileError("ER_nobytesstored");
    if (!stream->writable) {
        // Refused at once, buffered or not, as the system refuses it.
        stream->writeFailed = true;
        return MakeFileError();
    }
    if (stream->buffer) return FileBufferedWrite(stream, static_cast<const uint8_t*>(source), n);
    if (stream->use != BufferUse::kWriting) {
        // stdio wants a seek between reading and writing.
        if (stream->use == BufferUse::kReading) fseeko(stream->file, 0, SEEK_CUR);
        BeginWriting(stream);
    }
    stream->use = BufferUse::kWriting;
    if (fwrite(source, 1, n, stream->file) == n) return nullptr;
    stream->writeFailed = true;
    return MakeFileError();
}

int FileReadByte(FileStream* stream)
{
    if (stream->use == BufferUse::kReading && stream->position < stream->length)
        return stream->buffer[stream->position++];
    uint8_t byte = 0;
    return FileRead(stream, &byte, 1) == 0 ? byte : -1;
}

size_t FileSkipBytes(FileStream* stream, size_t n)
{
    if (stream->buffer && stream->use == BufferUse::kReading) {
        const size_t buffered = std::min(n, stream->length - stream->position);
        stream->position += buffered;
        n -= buffered;
    }
    uint8_t scratch[4096];
    while (n > 0) {
        const size_t piece = std::min(n, sizeof scratch);
        const size_t missing = FileRead(stream, scratch, piece);
        n -= piece - missing;
        if (missing > 0) break;
    }
    return n;
}

FileErrorPtr FileSeek(FileStream* stream, int64_t offset)
{
    if (!FlushFileBuffer(stream)) return MakeFileError("ER_nobytesstored");
    stream->sawEnd = false;
    if (stream->buffer && stream->use == BufferUse::kReading) {
        const int64_t bufferStart = ftello(stream->file) - static_cast<int64_t>(stream->length);
        if (offset >= bufferStart && offset <= bufferStart + static_cast<int64_t>(stream->length)) {
            stream->position = static_cast<size_t>(offset - bufferStart);
            return nullptr;
        }
        stream->length = stream->position = 0;
    }
    stream->use = BufferUse::kNone;
    stream->sawEnd = false;
    if (offset < 0 || fseeko(stream->file, static_cast<off_t>(offset), SEEK_SET) != 0)
        return MakeFileError("ER_noseek");
    return nullptr;
}

int64_t FileTell(FileStream* stream)
{
    const int64_t streamPosition = ftello(stream->file);
    if (streamPosition < 0) return -1;
    switch (stream->use) {
    case BufferUse::kReading:
        return streamPosition - static_cast<int64_t>(stream->length - stream->position);
    case BufferUse::kWriting: return streamPosition + static_cast<int64_t>(stream->position);
    case BufferUse::kNone: break;
    }
    return streamPosition;
}

int64_t FileSize(FileStream* stream)
{
    PushWrittenData(stream);
    struct stat status {};
    if (fstat(fileno(stream->file), &status) != 0 || !S_ISREG(status.st_mode)) return -1;
    return status.st_size;
}

bool FileAtEnd(FileStream* stream)
{
    if (!stream->buffer) return feof(stream->file) != 0;
    if (stream->use == BufferUse::kReading && stream->position < stream->length) return false;
    return stream->sawEnd;
}
