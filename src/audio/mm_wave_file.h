// A wave file written through the multimedia file layer. The recording uses
// it to create the raw audio files of a track: Open writes the RIFF "WAVE"
// form with a 20-byte "fmt " chunk, a "fact" chunk and an empty "data"
// chunk; Close fixes the chunk sizes and sets the "fact" value to 0. With no
// samples in between the file is exactly 60 bytes:
//
//   0 "RIFF"  4 52  8 "WAVE"  12 "fmt "  16 20  20 format record (20 bytes)
//   40 "fact" 44 4  48 0      52 "data"  56 0
//
// The recording then appends samples and patches the sizes itself.
#pragma once

#include <cstdint>
#include <vector>

#include "audio/mm_file.h"
#include "audio/riff_chunks.h"
#include "audio/wave_format.h"
#include "platform/text16.h"

// Statuses: 0 success, every failure negative.
using MmWaveStatus = int32_t;
inline constexpr MmWaveStatus kMmWaveOk = 0;
inline constexpr MmWaveStatus kMmWaveInvalidArgument = static_cast<MmWaveStatus>(0x80070057);
inline constexpr MmWaveStatus kMmWaveNoFile = static_cast<MmWaveStatus>(0x800401F0);
inline constexpr MmWaveStatus kMmWaveNotSupported = static_cast<MmWaveStatus>(0x80004001);
// A step of the file layer failed (the file is closed all the same).
inline constexpr MmWaveStatus kMmWaveFailed = static_cast<MmWaveStatus>(0x80004005);

// Modes of Open. Only writing is built: nothing reads through this class.
inline constexpr int32_t kMmWaveRead = 1;
inline constexpr int32_t kMmWaveWrite = 2;

class MmWaveFile {
public:
    MmWaveFile() = default;
    ~MmWaveFile();
    MmWaveFile(const MmWaveFile&) = delete;
    MmWaveFile& operator=(const MmWaveFile&) = delete;

    // Creates path (truncating it) and writes the header up to the "data"
    // chunk. kMmWaveInvalidArgument for a null path or format or an unknown
    // mode, kMmWaveNotSupported for the read mode, kMmWaveNoFile when the
    // file cannot be created, kMmWaveFailed when the header cannot be written.
    MmWaveStatus Open(const Text16* path, const PcmWaveFormat* format, int32_t mode);

    // Fixes the sizes, sets "fact" to 0 and closes the file, which is closed
    // even when a step fails (kMmWaveFailed). kMmWaveNoFile when none is open.
    MmWaveStatus Close();

private:
    MmWaveStatus WriteHeader();
    MmWaveStatus FinishHeader();

    std::vector<uint8_t> formatBlock_;
    MmFilePtr file_;
    MmChunkInfo chunk_;
    MmChunkInfo riffChunk_;
    MmBufferInfo bufferInfo_;
    int32_t mode_ = 0;
};
