// The chunked multimedia file layer: one open file (CMmFile) over a stdio
// stream, optionally buffered by a CMMIOStream, with open flags, read, write,
// seek and flush, and the buffer-state exchange. Offsets are 64-bit. The
// RIFF chunk walking over it is in riff_chunks.h.
//
// One task at a time per file; callers serialize shared files with their own
// locks (the audio-file lock for raw track audio).
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>

#include "audio/mmio_stream.h"
#include "platform/text16.h"

// Open flags.
inline constexpr uint32_t kMmWrite = 0x1;            // "rb+" (patch an existing file)
inline constexpr uint32_t kMmReadWrite = 0x2;        // "rb+"; with kMmCreate "wb+"
inline constexpr uint32_t kMmDelete = 0x200;         // remove the file, open nothing
inline constexpr uint32_t kMmCreate = 0x1000;        // "wb"
inline constexpr uint32_t kMmAllocBuffer = 0x10000;  // attach a CMMIOStream

// Failure codes.
inline constexpr int kMmErrorBufferPointer = 11;  // MmSetInfo: pointer outside the buffer
inline constexpr int kMmErrorCannotWrite = 262;
inline constexpr int kMmErrorCannotSeek = 263;
inline constexpr int kMmErrorCannotExpand = 264;  // MmAdvance: no handle
inline constexpr int kMmErrorChunkNotFound = 265;
inline constexpr int kMmErrorUnbuffered = 266;  // MmAdvance: unbuffered or flags above 1

class CMmFile {
public:
    CMmFile() = default;
    virtual ~CMmFile();
    CMmFile(const CMmFile&) = delete;
    CMmFile& operator=(const CMmFile&) = delete;

    // False when nothing was opened (a failed open, or kMmDelete).
    bool Open(const char* path, const MmBufferInfo* info, uint32_t flags);
    // Writes out the buffer and closes the stream, whatever the write-out did.
    // True when every byte reached the file.
    bool Close();

    int64_t Read(void* destination, int64_t n);
    int64_t Write(const void* source, int64_t n);
    int64_t Seek(int64_t offset, int origin);
    int Flush(uint32_t flags);

    const char* Mode() const { return mode_; }
    uint32_t Flags() const { return flags_; }
    int64_t Size() const { return size_; }
    void RaiseSize(int64_t size);
    CMMIOStream* StreamBuffer() { return streamBuffer_.get(); }

private:
    // Stdio needs a flush or a seek between a write and a read on one stream.
    void PrepareDirection(bool writing);

    const char* mode_ = "rb";
    uint32_t flags_ = 0;
    int64_t position_ = 0;
    int64_t size_ = 0;
    std::unique_ptr<CMMIOStream> streamBuffer_;
    std::FILE* stream_ = nullptr;
    bool lastWasWrite_ = false;
};

// Opens a Text16 path (converted for the file system) or an 8-bit path.
// Null when nothing was opened.
CMmFile* MmOpenPath(const Text16* path, const MmBufferInfo* info, uint32_t flags);
CMmFile* MmOpen(const char* path, const MmBufferInfo* info, uint32_t flags);
// Closes and destroys the file. 0, or kMmErrorCannotWrite when buffered bytes
// could not be written out (the stream is closed all the same).
int MmClose(CMmFile* file, uint32_t flags);

// Deletes a file with MmClose when it goes out of scope.
struct MmFileCloser {
    void operator()(CMmFile* file) const { MmClose(file, 0); }
};
using MmFilePtr = std::unique_ptr<CMmFile, MmFileCloser>;

int64_t MmRead(CMmFile* file, void* destination, int64_t n);
int64_t MmWrite(CMmFile* file, const void* source, int64_t n);
// Origin 0 start, 1 current, 2 end (the new offset is size - offset). -1 on failure.
int64_t MmSeek(CMmFile* file, int64_t offset, int origin);
int64_t MmSkip(CMmFile* file, int64_t n);
bool MmAtEnd(CMmFile* file);
// Buffered: writes dirty bytes out (kMmEmptyBuffer also drops the buffer), 0.
// Unbuffered: flushes the stream, -1 when it reports an error, else 0.
int MmFlush(CMmFile* file, uint32_t flags);

int MmGetInfo(CMmFile* file, MmBufferInfo* info);
int MmSetInfo(CMmFile* file, const MmBufferInfo* info);
int MmAdvance(CMmFile* file, MmBufferInfo* info, uint32_t flags);
