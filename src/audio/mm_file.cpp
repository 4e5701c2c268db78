/*
 * Opens files through stdio and sends each read, write, seek and flush either to the stream itself
 * or, with kMmAllocBuffer, to the CMMIOStream in front of it. Unbuffered, position_ and
 * lastWasWrite_ follow the stream; buffered, the buffer's cursor is the position and position_
 * stays 0. MmOpen gives the caller ownership of a heap object that MmClose writes out, closes and
 * deletes. The info calls lend out the buffer's own pointers, so a caller can work inside the
 * buffer and hand the changed state back.
 */
#include "audio/mm_file.h"

#include <sys/types.h>

#include <new>
#include <string>

#include "platform/file_ops.h"

namespace {

// The file's length: seek to the end, take the position, back to the start.
int64_t MeasureStreamSize(std::FILE* stream) {
    // A stream that cannot seek gives -1, which makes Open fail.
    if (fseeko(stream, 0, SEEK_END) != 0) return -1;
    const off_t size = ftello(stream);
    if (fseeko(stream, 0, SEEK_SET) != 0) return -1;
    return size;
}

// kMmCreate overrides the patch modes, and with it kMmWrite beats kMmReadWrite: 0x1002 gives
// "wb+", but 0x1003 gives "wb", which cannot be read back.
const char* StreamModeForFlags(uint32_t flags) {
    const char* mode = "rb";
    if (flags & (kMmWrite | kMmReadWrite)) mode = "rb+";
    if (flags & kMmCreate) {
        mode = "wb";
        if (flags & kMmReadWrite) mode = "wb+";
        if (flags & kMmWrite) mode = "wb";
    }
    return mode;
}

}  // namespace

CMmFile::~CMmFile() { Close(); }

bool CMmFile::Open(const char* path, const MmBufferInfo* info, uint32_t flags) {
    flags_ = flags;
    mode_ = "rb";
    if (flags & kMmDelete) {
        std::remove(path);
        return false;
    }
    mode_ = StreamModeForFlags(flags);
    stream_ = std::fopen(path, mode_);
    if (stream_ == nullptr) return false;
    size_ = MeasureStreamSize(stream_);
    if (size_ < 0) {
        Close();
        return false;
    }
    position_ = 0;
    if (flags & kMmAllocBuffer) {
        uint8_t* callerBuffer = nullptr;
        int64_t length = kMmDefaultBufferLength;
        // A positive length with a null start yields an owned buffer of that length. A start
        // without a positive length is ignored and the default length is used.
        if (info != nullptr && info->length > 0) {
            length = info->length;
            callerBuffer = info->start;
        }
        try {
            streamBuffer_ = std::make_unique<CMMIOStream>(stream_, callerBuffer, length, flags, size_);
        } catch (const std::bad_alloc&) {
            Close();
            return false;
        }
    }
    return true;
}

bool CMmFile::Close() {
    // Closing twice is harmless, which the destructor relies on when it runs after MmClose.
    if (stream_ == nullptr) return true;
    bool complete = true;
    if (streamBuffer_) {
        // The buffer writes through stream_, so it has to go out before fclose. Both results
        // count, because fclose may itself fail while flushing.
        complete = streamBuffer_->WriteOut(0) == 0;
        streamBuffer_.reset();
    }
    if (std::fclose(stream_) != 0) complete = false;
    stream_ = nullptr;
    return complete;
}

void CMmFile::PrepareDirection(bool writing) {
    // lastWasWrite_ starts false, so the first write also makes the seek, which moves nothing.
    if (writing == lastWasWrite_) return;
    if (writing) {
        fseeko(stream_, 0, SEEK_CUR);
    } else {
        std::fflush(stream_);
    }
    lastWasWrite_ = writing;
}

int64_t CMmFile::Read(void* destination, int64_t n) {
    if (n <= 0) return 0;
    if (streamBuffer_) return streamBuffer_->Read(destination, n);
    PrepareDirection(false);
    // The end mark set by fread lasts until a seek clears it; until then further reads answer 0.
    if (std::feof(stream_)) return 0;
    const size_t got = std::fread(destination, 1, static_cast<size_t>(n), stream_);
    position_ += static_cast<int64_t>(got);
    return static_cast<int64_t>(got);
}

int64_t CMmFile::Write(const void* source, int64_t n) {
    if (n <= 0) return 0;
    if (streamBuffer_) return streamBuffer_->Write(source, n);
    PrepareDirection(true);
    const size_t put = std::fwrite(source, 1, static_cast<size_t>(n), stream_);
    position_ += static_cast<int64_t>(put);
    return static_cast<int64_t>(put);
}

int64_t CMmFile::Seek(int64_t offset, int origin) {
    if (streamBuffer_) return streamBuffer_->Seek(offset, origin);
    int64_t target = 0;
    switch (origin) {
        case SEEK_SET: target = offset; break;
        case SEEK_CUR: target = position_ + offset; break;
        // The offset counts back from the end: size 100 and offset 10 give 90.
        case SEEK_END: target = size_ - offset; break;
        default: return -1;
    }
    if (target < 0 || fseeko(stream_, static_cast<off_t>(target), SEEK_SET) != 0 || std::ferror(stream_)) {
        return -1;
    }
    // The seek already separates a write from a following read, so no flush is due.
    lastWasWrite_ = false;
    position_ = target;
    return target;
}

int CMmFile::Flush(uint32_t flags) {
    if (streamBuffer_) {
        streamBuffer_->WriteOut(flags);
        return 0;
    }
    return (std::fflush(stream_) != 0 || std::ferror(stream_)) ? -1 : 0;
}

void CMmFile::RaiseSize(int64_t size) {
    if (size > size_) size_ = size;
}

CMmFile* MmOpenPath(const Text16* path, const MmBufferInfo* info, uint32_t flags) {
    if (path == nullptr) return nullptr;
    const std::string posixPath = ToPosixPath(path);
    return MmOpen(posixPath.c_str(), info, flags);
}

CMmFile* MmOpen(const char* path, const MmBufferInfo* info, uint32_t flags) {
    if (path == nullptr) return nullptr;
    auto file = std::make_unique<CMmFile>();
    if (!file->Open(path, info, flags)) return nullptr;
    return file.release();
}

// Close is called by hand before the delete because the destructor would lose its result.
int MmClose(CMmFile* file, uint32_t) {
    if (file == nullptr) return 0;
    const bool complete = file->Close();
    delete file;
    return complete ? 0 : kMmErrorCannotWrite;
}

int64_t MmRead(CMmFile* file, void* destination, int64_t n) { return file->Read(destination, n); }

int64_t MmWrite(CMmFile* file, const void* source, int64_t n) { return file->Write(source, n); }

int64_t MmSeek(CMmFile* file, int64_t offset, int origin) { return file->Seek(offset, origin); }

int64_t MmSkip(CMmFile* file, int64_t n) { return MmSeek(file, n, SEEK_CUR); }

bool MmAtEnd(CMmFile* file) {
    // Probes by reading one byte and then seeking back, so the position is unchanged when the
    // answer is false. A failed seek counts as the end.
    const int64_t position = MmSeek(file, 0, SEEK_CUR);
    uint8_t byte = 0;
    if (position < 0 || MmRead(file, &byte, 1) != 1) return true;
    MmSeek(file, position, SEEK_SET);
    return false;
}

int MmFlush(CMmFile* file, uint32_t flags) { return file->Flush(flags); }

int MmGetInfo(CMmFile* file, MmBufferInfo* info) {
    *info = MmBufferInfo{};
    info->flags = file->Flags();
    info->handle = file;
    if (CMMIOStream* buffer = file->StreamBuffer()) {
        buffer->FillInfo(*info);
    } else {
        // Marks the info as coming from a file without a buffer; the pointers stay null.
        info->bufferOffset = -1;
    }
    return 0;
}

// The caller's state is adopted before the flush, so bytes it placed directly in the buffer are
// written if it set kMmDirty. kMmEmptyBuffer in the info's flags also drops the buffer.
int MmSetInfo(CMmFile* file, const MmBufferInfo* info) {
    CMMIOStream* buffer = file->StreamBuffer();
    if (buffer == nullptr || !buffer->TakeInfo(*info)) return kMmErrorBufferPointer;
    MmFlush(file, info->flags);
    return 0;
}

int MmAdvance(CMmFile* file, MmBufferInfo* info, uint32_t flags) {
    if (info->handle == nullptr) return kMmErrorCannotExpand;
    CMMIOStream* buffer = file->StreamBuffer();
    if (flags > 1 || buffer == nullptr) return kMmErrorUnbuffered;
    if (!buffer->TakeInfo(*info)) return kMmErrorBufferPointer;
    // Dirty bytes always reach the file before the buffer starts over behind
    // them, whichever way the caller advances.
    const int64_t end = buffer->Position();
    // StartOver keeps the logical position. A caller that filled all 8192 bytes at offset 0 and
    // set kMmDirty gets an empty window at offset 8192, with the cursor back at the start; the
    // info is refilled because its old pointers no longer match.
    if (buffer->StartOver() != 0) return kMmErrorCannotWrite;
    file->RaiseSize(end);
    buffer->FillInfo(*info);
    info->handle = file;
    return 0;
}
