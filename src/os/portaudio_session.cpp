/*
 * Keeps the one mutex and started flag that PortAudio's users in this process share, and replaces
 * the ALSA and JACK message printers with functions that do nothing.
 */
#include "os/portaudio_session.h"

#include <alsa/asoundlib.h>
#include <jack/jack.h>
#include <portaudio.h>

namespace {

std::mutex portAudioMutex;
bool portAudioStarted = false;  // guarded by portAudioMutex

void IgnoreAlsaError(const char*, int, const char*, int, const char*, ...) {}
void IgnoreJackText(const char*) {}

}  // namespace

std::unique_lock<std::mutex> LockPortAudio() { return std::unique_lock(portAudioMutex); }

bool StartPortAudio(std::string* error) {
    if (portAudioStarted) return true;
    QuietSoundLibraries quiet;
    const PaError status = Pa_Initialize();
    if (status != paNoError) {
        *error = Pa_GetErrorText(status);
        return false;
    }
    // Set only on success, so a later call tries again after a failed start.
    portAudioStarted = true;
    return true;
}

QuietSoundLibraries::QuietSoundLibraries() {
    snd_lib_error_set_handler(IgnoreAlsaError);
    jack_set_error_function(IgnoreJackText);
    jack_set_info_function(IgnoreJackText);
}

// Null puts ALSA's default handler back.
QuietSoundLibraries::~QuietSoundLibraries() { snd_lib_error_set_handler(nullptr); }
