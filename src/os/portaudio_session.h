#pragma once
// PortAudio, started once for the process, and the lock that every call into
// it takes: PortAudio keeps its list of open streams without a lock of its
// own, and streams are opened and closed from different threads. Never taken
// on a real-time thread.

#include <mutex>
#include <string>

std::unique_lock<std::mutex> LockPortAudio();

// Starts PortAudio the first time, with the sound libraries quiet (their
// probing of absent sound cards would print into every log). The caller
// holds LockPortAudio. False, with PortAudio's reason in *error, when it
// cannot start.
bool StartPortAudio(std::string* error);

// While one lives, ALSA's error handler is silenced. JACK's error and
// information printers stay silenced from the first one on: PortAudio reports
// JACK's failures through its own results.
class QuietSoundLibraries {
public:
    QuietSoundLibraries();
    ~QuietSoundLibraries();
    QuietSoundLibraries(const QuietSoundLibraries&) = delete;
    QuietSoundLibraries& operator=(const QuietSoundLibraries&) = delete;
};
