// Feeds arbitrary bytes to the wave-file reader as a file, reads the data it
// reports, and sends an opened wave through both sample conversions: the
// 16-bit copy that the analysis reads, and the render reader of the exports.
// With the sanitizers any read out of bounds, overflow or leak is a finding;
// so is a copy that is no 16-bit wave of the frames the reader promised.
// The files live in memory (memfd) and are named through /proc, so the
// fuzzer touches no disk.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "audio/codec_export_render.h"
#include "audio/wave16_copy.h"
#include "audio/wave_riff_reader.h"
#include "platform/text16.h"
#include "memory_file.h"

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

void ReadReportedData(WaveRiffReader& reader, size_t fileSize) {
    Check(reader.dataSize <= fileSize);
    std::vector<uint8_t> samples(reader.dataSize);
    if (MmSeek(reader.file.get(), reader.dataOffset, SEEK_SET) == reader.dataOffset) {
        Check(MmRead(reader.file.get(), samples.data(), reader.dataSize) == reader.dataSize);
    }
}

// The copy holds 16-bit PCM of the same channels and rate, and every frame
// the reader promised (as many as fit a 32-bit RIFF size).
void CopyTo16Bits(WaveRiffReader& reader, const MemoryFile& copy) {
    const uint32_t frames = WaveFramesHeld(reader);
    const PcmWaveFormat format = reader.format;
    if (WriteWave16(&reader, copy.path) != kWave16Done) return;
    WaveRiffReader copied;
    Check(OpenWaveRiff(&copied, copy.path, 0) == 0);
    Check(copied.format.formatTag == kWaveFormatPcm && copied.format.bitsPerSample == 16);
    Check(copied.format.channels == format.channels && copied.format.sampleRate == format.sampleRate);
    Check(WaveFramesHeld(copied) == frames);
}

// Reads the whole data as the exports do, in blocks of left-justified samples.
void ReadAsRender(const Text16* path) {
    ExportRender render;
    if (!render.Open(path)) return;
    constexpr uint32_t kBlockFrames = 256;
    std::vector<int32_t> samples(static_cast<size_t>(kBlockFrames) * render.Format().channels);
    uint32_t total = 0;
    while (const uint32_t frames = render.ReadFrames(samples.data(), kBlockFrames)) total += frames;
    Check(total <= render.Frames());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const MemoryFile file("wave");
    static const MemoryFile copy("wave16");
    file.Fill(data, size);
    WaveRiffReader reader;
    if (OpenWaveRiff(&reader, file.path, 0) != 0) return 0;
    ReadReportedData(reader, size);
    const WaveSampleLayout layout = DescribeWaveSamples(reader.sampleTag, reader.format);
    if (layout.coding == WaveSampleCoding::Unsupported) return 0;
    CopyTo16Bits(reader, copy);
    ReadAsRender(file.path);
    return 0;
}
