// The read/write buffer in front of a buffered multimedia file (CMmFile).
//
// The buffer mirrors one window of the file: `bufferOffset` is the file
// offset of its first byte, the cursor is the logical position, the bytes up
// to `readEnd` came from the last fill. Bytes written into the window set the
// dirty bit; they reach the stream at the next write-out, which every fill
// and every seek performs first, so nothing written is ever dropped.
//
// One task at a time; the layer has no lock.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>

class CMmFile;

// Flags of the buffer state and of MmFlush.
inline constexpr uint32_t kMmDirty = 0x10000000;
inline constexpr uint32_t kMmEmptyBuffer = 0x10;

inline constexpr int64_t kMmDefaultBufferLength = 8192;

// The state of a buffered file handed out (MmGetInfo) and taken back
// (MmSetInfo, MmAdvance). An info that describes a caller-owned buffer
// (start and length) may also be given to MmOpen.
struct MmBufferInfo {
    uint32_t flags = 0;
    int64_t length = 0;
    uint8_t* start = nullptr;
    uint8_t* cursor = nullptr;
    uint8_t* readEnd = nullptr;
    uint8_t* bufferEnd = nullptr;
    int64_t bufferOffset = 0;
    int64_t diskOffset = 0;
    CMmFile* handle = nullptr;
};

class CMMIOStream {
public:
    // Uses callerBuffer when it is not null, else a buffer of its own.
    CMMIOStream(std::FILE* stream, uint8_t* callerBuffer, int64_t length, uint32_t flags, int64_t fileSize);
    virtual ~CMMIOStream();
    CMMIOStream(const CMMIOStream&) = delete;
    CMMIOStream& operator=(const CMMIOStream&) = delete;

    // Bytes delivered; fewer than n (possibly 0) at the end of the file.
    int64_t Read(void* destination, int64_t n);
    // Bytes placed in the buffer (or written out through it).
    int64_t Write(const void* source, int64_t n);
    // The new offset, or -1. Origin 0 start, 1 current, 2 end (size - offset).
    int64_t Seek(int64_t offset, int origin);
    // Writes dirty bytes out; with kMmEmptyBuffer then drops the buffered data
    // (keeping the position). 0, or -1 when the stream refused a seek or write.
    int WriteOut(uint32_t flags);

    int64_t Position() const { return bufferOffset_ + (cursor_ - start_); }
    bool IsDirty() const { return (flags_ & kMmDirty) != 0; }

    void FillInfo(MmBufferInfo& info) const;
    // Takes over the cursor, read end, buffer end and dirty bit of an info that
    // describes this buffer; false (nothing taken) when a pointer lies outside.
    bool TakeInfo(const MmBufferInfo& info);
    // Writes dirty bytes out and starts an empty buffer at the current
    // position. 0, or -1 when the stream refused a seek or write.
    int StartOver();

private:
    // Restarts the buffer, empty, at an offset where the stream now stands.
    void RestartAt(int64_t offset);
    // Writes out dirty bytes, then reads the window at the logical position.
    // False when nothing came (end of file) or the stream failed.
    bool Fill();
    void Empty();

    std::unique_ptr<uint8_t[]> ownedBuffer_;  // null when the caller gave the buffer
    uint8_t* start_;
    uint8_t* cursor_;
    uint8_t* readEnd_;
    uint8_t* bufferEnd_;
    int64_t length_;
    int64_t bufferOffset_ = 0;
    int64_t diskOffset_ = 0;
    int64_t fileSize_;
    bool valid_ = false;
    uint32_t flags_;
    std::FILE* stream_;
};
