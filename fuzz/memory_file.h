#pragma once
// A file that lives in memory (memfd), named through /proc, so that a fuzzer
// hands its input to a reader that opens paths without touching the disk.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/text16.h"

struct MemoryFile {
    explicit MemoryFile(const char* name) : fd(memfd_create(name, 0)) {
        if (fd < 0) std::abort();
        Text16FromUtf8(path, kPathCapacity, "/proc/self/fd/" + std::to_string(fd));
    }
    void Fill(const uint8_t* data, size_t size) const {
        if (ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) std::abort();
    }
    int fd;
    Text16 path[kPathCapacity];
};
