// The wave-file reader that every user of a WAVE file opens it with: it walks
// the RIFF "WAVE" form, keeps the "fmt " chunk, the "fact" frame count and
// the place and size of the "data" chunk, and leaves the file open (buffered)
// for the caller to read samples from.
//
// It accepts the three header shapes the program meets: a format chunk of 16
// bytes (44-byte header), of 18 bytes (the decoders' 46-byte header) and of
// 20 bytes followed by "fact" (the empty wave of MmWaveFile), and any other
// well-formed chunk order. Every size is checked in 64 bits against the RIFF
// form and the real length of the file before it is used. A RIFF or data
// size of 0 or 0xFFFFFFFF (a wave streamed to a pipe, or a recording whose
// header was never patched) means "unknown": the data then runs to the end
// of the file, in whole frames.
#pragma once

#include <cstdint>
#include <vector>

#include "audio/mm_file.h"
#include "audio/wave_format.h"
#include "platform/text16.h"

// Answers of OpenWaveRiff.
inline constexpr int kWaveRiffNoFormat = 1;  // no "fmt " chunk
inline constexpr int kWaveRiffNoReader = 4;
inline constexpr int kWaveRiffCannotOpen = 6;  // no file, no RIFF "WAVE" form, bad format chunk
inline constexpr int kWaveRiffNoMemory = 7;
inline constexpr int kWaveRiffChunkBeyondEnd = 8;  // a chunk reaches past the form or the file
inline constexpr int kWaveRiffNotPcm = 12;         // frames unknown: not linear samples, no "fact"

struct WaveRiffReader {
    WaveRiffReader() = default;
    ~WaveRiffReader();
    WaveRiffReader(const WaveRiffReader&) = delete;
    WaveRiffReader& operator=(const WaveRiffReader&) = delete;

    bool HasFormat() const { return !formatBlock.empty(); }

    int32_t mode = 0;                  // the caller's value
    MmFilePtr file;                    // open, buffered, while the reader is open
    uint32_t dataOffset = 0;           // first sample byte
    uint32_t dataSize = 0;             // never more than the file holds
    bool dataSizeUnknown = false;      // the header said 0 or 0xFFFFFFFF: the rest of the file
    int32_t frameCount = -1;           // "fact" value, else data size / block align
    uint32_t dataSizeFieldOffset = 0;  // dataOffset - 4
    int32_t factOffset = -1;           // data offset of "fact", -1 without one
    std::vector<uint8_t> formatBlock;  // the whole "fmt " chunk, at least 20 bytes
    PcmWaveFormat format;              // its first 20 bytes
    uint16_t sampleTag = 0;            // the tag, extensible formats resolved
};

// Opens a WAVE file into the reader (closing what it held). 0, or one of the
// answers above; every failure leaves the reader closed.
int OpenWaveRiff(WaveRiffReader* reader, const Text16* path, int32_t mode);

// Closes the reader's file and drops its format. 0, or kWaveRiffNoReader.
int CloseWaveRiff(WaveRiffReader* reader);

// The frames an open reader can deliver: its frame count, never more than
// the whole blocks of its data.
uint32_t WaveFramesHeld(const WaveRiffReader& reader);

// OpenWaveRiff, tried again every 10 ms until it succeeds or `seconds` have
// passed. At least one attempt; a failed attempt is always followed by a 10 ms
// pause before the deadline is tested. Answers the last result.
int OpenWaveRiffRetrying(WaveRiffReader* reader, const Text16* path, int32_t mode, float seconds);
