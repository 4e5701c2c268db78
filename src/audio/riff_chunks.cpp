/*
 * Walks and builds RIFF chunks by reading and writing 8-byte headers at the file's current
 * position. MmDescend steps from header to header until one matches and leaves its place in the
 * descriptor. When writing, MmCreateChunk puts down a header with the size the caller supplied,
 * the caller writes the data, and MmAscend measures that data from the file position. Nested
 * chunks must therefore be ascended innermost first, with the file standing at the end of their
 * data.
 */
#include "audio/riff_chunks.h"

#include <limits>

#include "audio/little_endian.h"

namespace {

constexpr uint32_t kRiffId = MmFourCC("RIFF");
constexpr uint32_t kListId = MmFourCC("LIST");
constexpr int64_t kMaxChunkOffset = std::numeric_limits<uint32_t>::max();

bool ReadField(CMmFile* file, uint32_t& value) {
    uint8_t bytes[4];
    if (MmRead(file, bytes, 4) != 4) return false;
    value = LoadLE32(bytes);
    return true;
}

bool WriteField(CMmFile* file, uint32_t value) {
    uint8_t bytes[4];
    StoreLE32(bytes, value);
    return MmWrite(file, bytes, 4) == 4;
}

bool IsForm(uint32_t id) { return id == kRiffId || id == kListId; }

// The sum is 64-bit, so a large size cannot wrap it round. Data at 20 with size 5 ends at 26, pad
// byte included.
int64_t PaddedEnd(int64_t dataOffset, uint32_t size) { return dataOffset + size + (size & 1); }

}  // namespace

int MmDescend(CMmFile* file, MmChunkInfo* chunk, const MmChunkInfo*, uint32_t flags) {
    int64_t offset = MmSeek(file, 0, SEEK_CUR);
    if (offset < 0) return kMmErrorChunkNotFound;

    bool matchId = false;
    bool matchForm = false;
    uint32_t wantedId = 0;
    // Taken before the loop, which overwrites the descriptor with every header it passes, even
    // when the search fails.
    const uint32_t wantedForm = chunk->formType;
    if (flags & (kMmFindRiff | kMmFindList)) {
        wantedId = (flags & kMmFindRiff) ? kRiffId : kListId;
        matchId = true;
        matchForm = true;
    }
    if (flags & kMmFindChunk) {
        wantedId = chunk->id;
        matchId = true;
    }

    uint32_t id = 0;
    if (!ReadField(file, id)) return kMmErrorChunkNotFound;
    for (;;) {
        uint32_t size = 0;
        if (!ReadField(file, size)) return kMmErrorChunkNotFound;
        // Read for every chunk; a chunk too short to have one keeps zeros.
        uint8_t form[4] = {};
        MmRead(file, form, 4);
        offset += 8;
        // A later offset would be cut short in the 32-bit dataOffset.
        if (offset > kMaxChunkOffset) return kMmErrorChunkNotFound;
        chunk->id = id;
        chunk->size = size;
        chunk->formType = LoadLE32(form);
        chunk->dataOffset = static_cast<uint32_t>(offset);
        if ((!matchId || id == wantedId) && (!matchForm || chunk->formType == wantedForm)) break;
        offset = PaddedEnd(offset, size);
        // The seek is absolute because reading the form bytes has already moved the file by up to
        // four bytes.
        if (MmSeek(file, offset, SEEK_SET) < 0 || !ReadField(file, id)) {
            return kMmErrorChunkNotFound;
        }
    }
    chunk->flags = 0;
    if (IsForm(id)) offset += 4;
    if (MmSeek(file, offset, SEEK_SET) < 0) return kMmErrorChunkNotFound;
    return 0;
}

int MmCreateChunk(CMmFile* file, MmChunkInfo* chunk, uint32_t flags) {
    const int64_t offset = MmSeek(file, 0, SEEK_CUR);
    if (offset < 0 || offset + 8 > kMaxChunkOffset) return kMmErrorCannotSeek;
    const bool form = (flags & (kMmCreateRiff | kMmCreateList)) != 0;
    if (form) chunk->id = (flags & kMmCreateRiff) ? kRiffId : kListId;
    // Points before the form type, so a form's size counts those four bytes too.
    chunk->dataOffset = static_cast<uint32_t>(offset + 8);
    if (!WriteField(file, chunk->id) || !WriteField(file, chunk->size)) return kMmErrorCannotWrite;
    if (form && chunk->formType != 0 && !WriteField(file, chunk->formType)) {
        return kMmErrorCannotWrite;
    }
    chunk->flags = kMmChunkCreated;
    return 0;
}

int MmAscend(CMmFile* file, MmChunkInfo* chunk, uint32_t) {
    if (chunk->flags & kMmChunkCreated) {
        const int64_t offset = MmSeek(file, 0, SEEK_CUR);
        if (offset < 0) return kMmErrorCannotSeek;
        if (offset != static_cast<int64_t>(chunk->dataOffset) + chunk->size) {
            // The distance from the data start to the current position is the size: data at 8 and
            // the file at 44 give 36.
            const int64_t written = offset - chunk->dataOffset;
            if (written < 0 || written > kMaxChunkOffset) return kMmErrorCannotWrite;
            chunk->size = static_cast<uint32_t>(written);
            const uint8_t pad = 0;
            if ((chunk->size & 1) && MmWrite(file, &pad, 1) != 1) return kMmErrorCannotWrite;
            // The size field is the last four bytes of the header, directly before the data.
            const int64_t sizeField = static_cast<int64_t>(chunk->dataOffset) - 4;
            if (MmSeek(file, sizeField, SEEK_SET) < 0) return kMmErrorCannotSeek;
            if (!WriteField(file, chunk->size)) return kMmErrorCannotWrite;
            chunk->flags = 0;
        }
    }
    if (MmSeek(file, PaddedEnd(chunk->dataOffset, chunk->size), SEEK_SET) < 0) {
        return kMmErrorCannotSeek;
    }
    return 0;
}
