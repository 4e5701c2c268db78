#include "audio/wave_riff_reader.h"

#include <algorithm>
#include <limits>
#include <new>

#include "audio/little_endian.h"
#include "audio/riff_chunks.h"
#include "platform/tasks.h"

namespace {

constexpr uint32_t kWaveForm = MmFourCC("WAVE");
constexpr uint32_t kFormatId = MmFourCC("fmt ");
constexpr uint32_t kFactId = MmFourCC("fact");
constexpr uint32_t kDataId = MmFourCC("data");
constexpr uint32_t kRetryPauseMs = 10;

int64_t ChunkEnd(const MmChunkInfo& chunk) { return static_cast<int64_t>(chunk.dataOffset) + chunk.size; }

// Reads the whole format chunk into a zero-filled block of at least 20 bytes.
int ReadFormatChunk(WaveRiffReader& reader, const MmChunkInfo& chunk) {
    if (chunk.size < kMinFormatChunkBytes) return kWaveRiffCannotOpen;
    try {
        reader.formatBlock.assign(std::max(chunk.size, kPcmWaveFormatBytes), 0);
    } catch (const std::bad_alloc&) {
        return kWaveRiffNoMemory;
    }
    if (MmRead(reader.file.get(), reader.formatBlock.data(), chunk.size) != chunk.size) {
        return kWaveRiffCannotOpen;
    }
    reader.format = DecodePcmWaveFormat(reader.formatBlock.data());
    reader.sampleTag = ResolveWaveFormatTag(reader.formatBlock.data(), chunk.size);
    if (!IsUsableWaveFormat(reader.format, reader.sampleTag, chunk.size)) return kWaveRiffCannotOpen;
    return 0;
}

void ReadFactChunk(WaveRiffReader& reader, const MmChunkInfo& chunk) {
    uint8_t value[4];
    if (chunk.size < 4 || MmRead(reader.file.get(), value, 4) != 4) return;
    reader.factOffset = static_cast<int32_t>(chunk.dataOffset);
    reader.frameCount = static_cast<int32_t>(LoadLE32(value));
}

// Programs that stream a wave to a pipe, or stop before they patch the
// header, leave 0 or 0xFFFFFFFF in a size field: such a form ends with the
// file, and such a data chunk holds the rest of it.
bool IsUnknownSize(uint32_t size) { return size == 0 || size == 0xFFFFFFFFu; }

int64_t FormEnd(const MmChunkInfo& riff) {
    return IsUnknownSize(riff.size) ? std::numeric_limits<int64_t>::max() : ChunkEnd(riff);
}

// The data chunk: a chunk that claims more than the file holds keeps what is
// there; one of unknown size runs to the end of the file (a RIFF size
// written with it is as stale), in whole frames.
void TakeDataChunk(WaveRiffReader& reader, const MmChunkInfo& chunk, int64_t fileLength) {
    const int64_t end = reader.dataSizeUnknown ? fileLength : std::min(ChunkEnd(chunk), fileLength);
    int64_t size = std::clamp<int64_t>(end - chunk.dataOffset, 0, std::numeric_limits<uint32_t>::max());
    if (reader.dataSizeUnknown && reader.HasFormat()) size -= size % reader.format.blockAlign;
    reader.dataSize = static_cast<uint32_t>(size);
    reader.dataOffset = chunk.dataOffset;
    reader.dataSizeFieldOffset = chunk.dataOffset - 4;
}

// Walks the sub-chunks of the form; MmDescend leaves the file at each chunk's
// data. A chunk that starts inside the form must end inside it and, except
// "data" (which is clamped), inside the file; chunks after the form end the
// walk, and so does a data chunk of unknown size, which takes the rest.
int WalkWaveChunks(WaveRiffReader& reader, const MmChunkInfo& riff, int64_t fileLength) {
    const int64_t formEnd = FormEnd(riff);
    MmChunkInfo chunk;
    while (MmDescend(reader.file.get(), &chunk, &riff, 0) == 0) {
        const int64_t chunkStart = static_cast<int64_t>(chunk.dataOffset) - 8;
        if (chunkStart >= formEnd) break;
        const bool isData = chunk.id == kDataId && reader.dataOffset == 0;
        if (isData && IsUnknownSize(chunk.size)) {
            reader.dataSizeUnknown = true;
            TakeDataChunk(reader, chunk, fileLength);
            break;
        }
        const int64_t end = ChunkEnd(chunk);
        if (end > formEnd || (chunk.id != kDataId && end > fileLength)) {
            return kWaveRiffChunkBeyondEnd;
        }
        if (chunk.id == kFormatId && !reader.HasFormat()) {
            if (const int result = ReadFormatChunk(reader, chunk)) return result;
        } else if (chunk.id == kFactId && reader.factOffset < 0) {
            ReadFactChunk(reader, chunk);
        } else if (isData) {
            TakeDataChunk(reader, chunk, fileLength);
        }
        if (MmAscend(reader.file.get(), &chunk, 0) != 0) break;
    }
    return 0;
}

// The frame count: a "fact" value when there is a usable one, else the whole
// blocks of the data chunk for linear samples. The "fact" of a header whose
// data size was never written is as stale as that size, so linear samples
// are always counted from the data then.
int SettleFrameCount(WaveRiffReader& reader) {
    const bool linear =
        DescribeWaveSamples(reader.sampleTag, reader.format).coding != WaveSampleCoding::Unsupported;
    if (reader.frameCount >= 0 && !(linear && reader.dataSizeUnknown)) return 0;
    if (!linear) return kWaveRiffNotPcm;
    const uint32_t frames = reader.dataSize / reader.format.blockAlign;
    reader.frameCount = static_cast<int32_t>(std::min<uint32_t>(frames, std::numeric_limits<int32_t>::max()));
    return 0;
}

int OpenWaveRiffFile(WaveRiffReader& reader, const Text16* path) {
    reader.file.reset(MmOpenPath(path, nullptr, kMmAllocBuffer));
    if (!reader.file) return kWaveRiffCannotOpen;
    const int64_t fileLength = reader.file->Size();
    MmChunkInfo riff;
    riff.formType = kWaveForm;
    if (MmDescend(reader.file.get(), &riff, nullptr, kMmFindRiff) != 0) return kWaveRiffCannotOpen;
    reader.frameCount = -1;
    reader.factOffset = -1;
    if (const int result = WalkWaveChunks(reader, riff, fileLength)) return result;
    if (!reader.HasFormat()) return kWaveRiffNoFormat;
    return SettleFrameCount(reader);
}

}  // namespace

WaveRiffReader::~WaveRiffReader() { CloseWaveRiff(this); }

int OpenWaveRiff(WaveRiffReader* reader, const Text16* path, int32_t mode) {
    if (reader == nullptr) return kWaveRiffNoReader;
    CloseWaveRiff(reader);
    reader->mode = mode;
    const int result = OpenWaveRiffFile(*reader, path);
    if (result != 0) CloseWaveRiff(reader);
    return result;
}

int CloseWaveRiff(WaveRiffReader* reader) {
    if (reader == nullptr) return kWaveRiffNoReader;
    reader->file.reset();
    reader->formatBlock.clear();
    reader->formatBlock.shrink_to_fit();
    reader->format = PcmWaveFormat{};
    reader->sampleTag = 0;
    reader->dataOffset = 0;
    reader->dataSize = 0;
    reader->dataSizeFieldOffset = 0;
    reader->dataSizeUnknown = false;
    reader->frameCount = -1;
    reader->factOffset = -1;
    return 0;
}

uint32_t WaveFramesHeld(const WaveRiffReader& reader) {
    if (reader.format.blockAlign == 0) return 0;
    const uint32_t blocks = reader.dataSize / reader.format.blockAlign;
    if (reader.frameCount < 0) return blocks;
    return std::min(blocks, static_cast<uint32_t>(reader.frameCount));
}

int OpenWaveRiffRetrying(WaveRiffReader* reader, const Text16* path, int32_t mode, float seconds) {
    const uint32_t started = ClockMillisecondsInt();
    for (;;) {
        const int result = OpenWaveRiff(reader, path, mode);
        if (result == 0) return 0;
        SleepMilliseconds(kRetryPauseMs);
        if (static_cast<float>(ClockMillisecondsInt() - started) >= seconds * 1000.0f) return result;
    }
}
