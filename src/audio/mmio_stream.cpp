/*
 * Moves bytes between callers and a stdio stream through one window of memory. Read copies out of
 * the window and calls Fill when it is used up; Write copies in, sets the dirty bit and lets
 * WriteOut pass on a full window. Position() is derived from bufferOffset_ and the cursor, so each
 * step that resets the cursor must set bufferOffset_ with it. valid_ is true only after a fill,
 * which tells a window holding file data from one that was merely written to.
 */
#include "audio/mmio_stream.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <sys/types.h>

// The length must be above 0, as Write could make no progress in an empty buffer. start_ is taken
// from ownedBuffer_, which therefore has to stay declared before it.
CMMIOStream::CMMIOStream(std::FILE* stream, uint8_t* callerBuffer, int64_t length, uint32_t flags,
                         int64_t fileSize)
    : ownedBuffer_(callerBuffer == nullptr ? std::make_unique<uint8_t[]>(length) : nullptr),
      start_(callerBuffer != nullptr ? callerBuffer : ownedBuffer_.get()),
      cursor_(start_),
      readEnd_(start_),
      bufferEnd_(start_ + length),
      length_(length),
      fileSize_(fileSize),
      flags_(flags & ~kMmDirty),
      stream_(stream) {}

CMMIOStream::~CMMIOStream() = default;

void CMMIOStream::Empty() {
    cursor_ = start_;
    readEnd_ = start_;
    bufferEnd_ = start_ + length_;
    valid_ = false;
}

void CMMIOStream::RestartAt(int64_t offset) {
    bufferOffset_ = offset;
    diskOffset_ = offset;
    Empty();
}

int CMMIOStream::WriteOut(uint32_t flags) {
    if (IsDirty()) {
        if (fseeko(stream_, static_cast<off_t>(bufferOffset_), SEEK_SET) != 0) return -1;
        // The cursor marks the end of what goes out, including bytes that were read before it:
        // with bufferOffset_ 8192 and the cursor 100 bytes in, 100 bytes land at 8192 and
        // diskOffset_ becomes 8292.
        const size_t wanted = static_cast<size_t>(cursor_ - start_);
        const size_t written = std::fwrite(start_, 1, wanted, stream_);
        diskOffset_ = bufferOffset_ + static_cast<int64_t>(written);
        // On failure the dirty bit stays set, so a later call tries the same bytes again.
        if (std::fflush(stream_) != 0 || written != wanted) return -1;
        flags_ &= ~kMmDirty;
    }
    if (flags & kMmEmptyBuffer) {
        // Must precede Empty, which resets the cursor that Position() uses.
        bufferOffset_ = Position();
        Empty();
    }
    return 0;
}

int CMMIOStream::StartOver() {
    if (WriteOut(0) != 0) return -1;
    const int64_t position = Position();
    if (fseeko(stream_, static_cast<off_t>(position), SEEK_SET) != 0) return -1;
    RestartAt(position);
    return 0;
}

bool CMMIOStream::Fill() {
    if (WriteOut(0) != 0) return false;
    const int64_t position = Position();
    // Sequential reads skip the seek, because the last fill left the stream exactly at the next
    // window.
    if (position != diskOffset_) {
        if (fseeko(stream_, static_cast<off_t>(position), SEEK_SET) != 0) return false;
        diskOffset_ = position;
    }
    RestartAt(position);
    const size_t got = std::fread(start_, 1, static_cast<size_t>(length_), stream_);
    if (got == 0) return false;
    diskOffset_ += static_cast<int64_t>(got);
    readEnd_ = start_ + got;
    valid_ = true;
    return true;
}

int64_t CMMIOStream::Read(void* destination, int64_t n) {
    auto* out = static_cast<uint8_t*>(destination);
    int64_t delivered = 0;
    // Reading 10000 bytes through a fresh 8192-byte buffer takes two fills, delivering 8192 and
    // then 1808.
    while (delivered < n) {
        if (valid_ && cursor_ < readEnd_) {
            const int64_t count = std::min<int64_t>(n - delivered, readEnd_ - cursor_);
            std::memcpy(out + delivered, cursor_, static_cast<size_t>(count));
            cursor_ += count;
            delivered += count;
        } else if (!Fill()) {
            break;
        }
    }
    return delivered;
}

int64_t CMMIOStream::Write(const void* source, int64_t n) {
    const auto* in = static_cast<const uint8_t*>(source);
    int64_t placed = 0;
    while (placed < n) {
        const int64_t count = std::min<int64_t>(n - placed, bufferEnd_ - cursor_);
        if (count > 0) {
            std::memcpy(cursor_, in + placed, static_cast<size_t>(count));
            cursor_ += count;
            placed += count;
            flags_ |= kMmDirty;
        }
        // Room left over means that all n bytes were placed. Writing 10000 bytes into an empty
        // 8192-byte buffer sends out 8192 and keeps 1808 dirty.
        if (cursor_ < bufferEnd_) break;
        // A full buffer goes out whole and the window moves on behind it.
        if (WriteOut(kMmEmptyBuffer) != 0) break;
    }
    return placed;
}

int64_t CMMIOStream::Seek(int64_t offset, int origin) {
    int64_t target = 0;
    switch (origin) {
        case SEEK_SET: target = offset; break;
        case SEEK_CUR: target = Position() + offset; break;
        case SEEK_END: target = fileSize_ - offset; break;
        default: return -1;
    }
    if (target < 0) return -1;
    // Has to happen before the cursor moves, since WriteOut would otherwise send the wrong number
    // of bytes.
    if (WriteOut(0) != 0) return -1;
    // Inside the filled window only the cursor moves: with bufferOffset_ 8192, target 9000 puts it
    // 808 bytes in.
    if (valid_ && target >= bufferOffset_ && target < bufferOffset_ + (readEnd_ - start_)) {
        cursor_ = start_ + (target - bufferOffset_);
        return target;
    }
    const bool hadReadData = valid_;
    if (fseeko(stream_, static_cast<off_t>(target), SEEK_SET) != 0) return -1;
    RestartAt(target);
    // Refills only if the old window came from a fill, so a stream used just for writing is not
    // read.
    if (hadReadData && !Fill()) {
        // Nothing lies at or beyond the target: stay empty, positioned there.
        if (fseeko(stream_, static_cast<off_t>(target), SEEK_SET) != 0) return -1;
        RestartAt(target);
    }
    return target;
}

// Leaves info.handle alone; the buffer does not know its file, so the callers set it.
void CMMIOStream::FillInfo(MmBufferInfo& info) const {
    info.flags = flags_;
    info.length = length_;
    info.start = start_;
    info.cursor = cursor_;
    info.readEnd = readEnd_;
    info.bufferEnd = bufferEnd_;
    info.bufferOffset = bufferOffset_;
    info.diskOffset = diskOffset_;
}

// The end itself is allowed, as a full buffer has its cursor there. All three pointers are checked
// before any is stored, and of the flags only the dirty bit is taken.
bool CMMIOStream::TakeInfo(const MmBufferInfo& info) {
    const uint8_t* end = start_ + length_;
    // The info may hold any pointers: compare them in the total order.
    const std::less_equal<const uint8_t*> notAfter;
    const auto inside = [&](const uint8_t* p) { return notAfter(start_, p) && notAfter(p, end); };
    if (!inside(info.cursor) || !inside(info.readEnd) || !inside(info.bufferEnd)) return false;
    cursor_ = info.cursor;
    readEnd_ = info.readEnd;
    bufferEnd_ = info.bufferEnd;
    flags_ = (flags_ & ~kMmDirty) | (info.flags & kMmDirty);
    return true;
}
