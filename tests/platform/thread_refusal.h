// Makes thread creation fail, the way an exhausted system does, for as long
// as an object of this class lives. Every other creation goes to the
// system's own.
#pragma once

class ScopedThreadRefusal {
public:
    ScopedThreadRefusal();
    ~ScopedThreadRefusal();
    ScopedThreadRefusal(const ScopedThreadRefusal&) = delete;
    ScopedThreadRefusal& operator=(const ScopedThreadRefusal&) = delete;
};
