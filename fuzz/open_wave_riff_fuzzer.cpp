// Feeds arbitrary bytes to the wave-file reader as a file and reads the
// data it reports; with the sanitizers any read out of bounds, overflow or
// leak is a finding. The file lives in memory (memfd) and is named through
// /proc, so the fuzzer touches no disk.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "audio/wave_riff_reader.h"
#include "platform/text16.h"

namespace {

struct MemoryFile {
    MemoryFile() : fd(memfd_create("wave", 0)) {
        if (fd < 0) std::abort();
        Text16FromUtf8(path, kPathCapacity, "/proc/self/fd/" + std::to_string(fd));
    }
    void Fill(const uint8_t* data, size_t size) const {
        if (ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) std::abort();
    }
    int fd;
    Text16 path[kPathCapacity];
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const MemoryFile file;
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
