// Feeds arbitrary bytes to the wave-file reader as a file and reads the
// data it reports; with the sanitizers any read out of bounds, overflow or
// leak is a finding. The file lives in memory (memfd) and is named through
// /proc, so the fuzzer touches no disk.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "audio/wave_riff_reader.h"
#include "platform/text16.h"
#include "memory_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const MemoryFile file("wave");
    file.Fill(data, size);
    WaveRiffReader reader;
    if (OpenWaveRiff(&reader, file.path, 0) != 0) return 0;
    if (reader.dataSize > size) std::abort();
    std::vector<uint8_t> samples(reader.dataSize);
    if (MmSeek(reader.file.get(), reader.dataOffset, SEEK_SET) == reader.dataOffset &&
        MmRead(reader.file.get(), samples.data(), reader.dataSize) != reader.dataSize) {
        std::abort();
    }
    return 0;
}
