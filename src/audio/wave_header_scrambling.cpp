/*
 * Switches a file's first bytes between plain and scrambled. Exclusive-or with the same key undoes
 * itself, so one loop serves both directions, and the "RIFF" mark alone tells which state the file
 * is in.
 */
#include "audio/wave_header_scrambling.h"

#include <cstdint>
#include <cstring>

#include "platform/buffered_file.h"

namespace {

constexpr char kHeaderKey[] = "Sonabelle working audio: the notes live in the Rip file.";
static_assert(sizeof(kHeaderKey) - 1 == kScrambledHeaderBytes);

bool IsPlainHeader(const uint8_t* bytes, size_t count) {
    return count >= 4 && std::memcmp(bytes, "RIFF", 4) == 0;
}

}  // namespace

bool IsWaveHeaderScrambled(const Text16* path) {
    FileStream* stream = OpenFileByMode(path, kFileModeRead, false, 0);
    if (stream == nullptr) return false;
    uint8_t bytes[4];
    // FileRead answers the bytes it could not read, so the difference is what arrived.
    const size_t count = sizeof bytes - FileRead(stream, bytes, sizeof bytes);
    CloseFile(stream);
    return !IsPlainHeader(bytes, count);
}

bool UnscrambleWaveHeader(const Text16* path, bool wantScrambled) {
    FileStream* stream = OpenFileByMode(path, kFileModeUpdate, false, 0);
    if (stream == nullptr) return false;
    uint8_t header[kScrambledHeaderBytes];
    const size_t count = sizeof header - FileRead(stream, header, sizeof header);
    // Unequal means the header is already as wanted; applying the key again would reverse it.
    if (IsPlainHeader(header, count) != wantScrambled) {
        CloseFile(stream);
        return true;
    }
    for (size_t i = 0; i < count; ++i) header[i] ^= static_cast<uint8_t>(kHeaderKey[i]);
    // Writes back only the bytes read, so a short file does not grow.
    const bool written = !FileSeek(stream, 0) && !FileWrite(stream, header, count);
    const bool closed = !CloseFile(stream);
    return written && closed;
}
