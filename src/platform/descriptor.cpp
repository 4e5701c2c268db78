/*
 * Gives a descriptor a single owner that closes it, and writes whole runs of bytes through
 * write().
 */
#include "platform/descriptor.h"

#include <unistd.h>

#include <cerrno>
#include <utility>

Descriptor::Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

Descriptor::~Descriptor() { Close(); }

bool Descriptor::Close()
{
    // fd_ is emptied before the close, so a second Close or the destructor does nothing, even
    // after an error.
    const int fd = std::exchange(fd_, -1);
    return fd < 0 || close(fd) == 0;
}

bool WriteAllBytes(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t written = write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        bytes.remove_prefix(static_cast<size_t>(written));
    }
    return true;
}
