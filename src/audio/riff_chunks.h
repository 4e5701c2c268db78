// RIFF chunk walking over a CMmFile: descend into a chunk (optionally
// searching for an id or form type), ascend out of it (fixing up the size of
// a chunk that was created here), create a chunk or a RIFF/LIST form.
// Chunk descriptors keep the format's 32-bit fields; sizes are
// little-endian 32-bit values in the file.
#pragma once

#include <cstdint>

#include "audio/mm_file.h"

// Flags of MmDescend and MmCreateChunk.
inline constexpr uint32_t kMmFindChunk = 0x10;
inline constexpr uint32_t kMmFindRiff = 0x20;
inline constexpr uint32_t kMmFindList = 0x40;
inline constexpr uint32_t kMmCreateRiff = 0x20;
inline constexpr uint32_t kMmCreateList = 0x40;

// A four-character code, the first character in the lowest byte.
constexpr uint32_t MmFourCC(const char (&text)[5]) {
    return static_cast<uint32_t>(static_cast<uint8_t>(text[0])) |
           static_cast<uint32_t>(static_cast<uint8_t>(text[1])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(text[2])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(text[3])) << 24;
}

inline constexpr uint32_t kMmChunkCreated = 0x10000000;

// The descriptor of one chunk.
struct MmChunkInfo {
    uint32_t id = 0;
    uint32_t size = 0;        // data bytes after the 8-byte header, pad byte excluded
    uint32_t formType = 0;    // RIFF and LIST: their first four data bytes
    uint32_t dataOffset = 0;  // file offset of the first byte after the size field
    uint32_t flags = 0;       // kMmChunkCreated until MmAscend fixes the size up
};

// Reads chunk headers from the current position: the next chunk, or with
// kMmFindRiff / kMmFindList the first form of that kind with the chunk's form
// type, or with kMmFindChunk the first chunk with the chunk's id. Odd-sized
// chunks are skipped with their pad byte. Leaves the file at the chunk's data
// (past the form type of a form). 0, or kMmErrorChunkNotFound. The search is
// not bounded by the parent: callers check chunk ends against their form.
int MmDescend(CMmFile* file, MmChunkInfo* chunk, const MmChunkInfo* parent, uint32_t flags);

// Leaves the chunk: a created chunk whose size differs from what was written
// gets the written size (and a pad byte when odd) in its header; then the file
// stands after the chunk and its pad byte. 0, kMmErrorCannotWrite or
// kMmErrorCannotSeek.
int MmAscend(CMmFile* file, MmChunkInfo* chunk, uint32_t flags);

// Writes a chunk header at the current position (kMmCreateRiff / kMmCreateList
// make a form and write its form type when not 0) and marks the chunk for
// MmAscend to fix up. 0, kMmErrorCannotWrite or kMmErrorCannotSeek.
int MmCreateChunk(CMmFile* file, MmChunkInfo* chunk, uint32_t flags);
