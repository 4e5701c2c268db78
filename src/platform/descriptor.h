// Open file descriptors of the system's own calls, where a stdio stream
// does not fit (opening relative to a folder, exclusive creation, syncing).
#pragma once

#include <string_view>

// An open descriptor, closed with the object; -1 holds none.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(Descriptor&& other) noexcept;
    ~Descriptor();
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    Descriptor& operator=(Descriptor&&) = delete;

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    // Closes now; false when the close reported an error.
    bool Close();

private:
    int fd_;
};

// Writes all the bytes, through interrupted and partial writes; false when
// a write fails.
bool WriteAllBytes(int fd, std::string_view bytes);
