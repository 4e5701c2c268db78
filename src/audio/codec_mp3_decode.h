// MP3 import: the mpg123 library, loaded at run time by name, decodes an MP3
// file in feed mode into a 16-bit PCM WAVE file. Also the decode time range
// that the MP3 decoder sets and the wave reader consults.
#pragma once

// Plain (not large-file-suffixed) names: the library is bound by dlsym, and
// on this platform the plain functions already take 64-bit offsets.
#define MPG123_NO_LARGENAME
#include <mpg123.h>

#include <cstdint>

#include "audio/codec_runtime_library.h"
#include "platform/text16.h"

// The time range of the file being decoded: start and end in seconds (-1:
// none) and the duration of the last probed MP3 in seconds. Main thread only.
struct DecodeTimeRange {
    float start = -1.0f;
    float end = -1.0f;
    float mp3Duration = 0.0f;
};
DecodeTimeRange& decodeTimeRange();
// The whole file: start and end -1 (a WAVE file opened directly).
void ResetDecodeTimeRange();

// The functions of one loaded mpg123 library. The optional ones (length,
// open_fd, timeframe) may be null.
struct Mpg123Library {
    RuntimeLibrary library;
    decltype(&mpg123_init) init = nullptr;
    decltype(&mpg123_new) newHandle = nullptr;
    decltype(&mpg123_open) open = nullptr;
    decltype(&mpg123_getformat) getformat = nullptr;
    decltype(&mpg123_format_none) formatNone = nullptr;
    decltype(&mpg123_format) format = nullptr;
    decltype(&mpg123_outblock) outblock = nullptr;
    decltype(&mpg123_read) read = nullptr;
    decltype(&mpg123_close) close = nullptr;
    decltype(&mpg123_delete) deleteHandle = nullptr;
    decltype(&mpg123_exit) exit = nullptr;
    decltype(&mpg123_length) length = nullptr;
    decltype(&mpg123_info) info = nullptr;
    decltype(&mpg123_open_feed) openFeed = nullptr;
    decltype(&mpg123_decode) decode = nullptr;
    decltype(&mpg123_open_fd) openFd = nullptr;
    decltype(&mpg123_seek_frame) seekFrame = nullptr;
    decltype(&mpg123_decode_frame) decodeFrame = nullptr;
    decltype(&mpg123_timeframe) timeframe = nullptr;
    decltype(&mpg123_errcode) errcode = nullptr;
    decltype(&mpg123_plain_strerror) plainStrerror = nullptr;
};

// Loads the library (runtimeLibraryNames().mpg123) and looks its functions
// up: 0 when it opened and every required function was found, else -1.
int LoadMpg123(Mpg123Library* mpg);

// What the probe learns from the first frame.
struct Mp3Probe {
    long rate = 0;
    int channels = 0;
    int layer = 0;
    int bitRate = 0;               // kbit/s, Layer III only
    int frameSize = 0;             // bytes, Layer III only
    float durationSeconds = 0.0f;  // whole seconds; 0 when the length is unknown
};

// Opens the file on the handle, decodes its first frame and closes it
// again. MPG123_OK, or mpg123's error code.
int ProbeMp3(const Mpg123Library& mpg, mpg123_handle* handle, const Text16* path, Mp3Probe* probe);

// Answers of Mp3DecodeToWave.
inline constexpr int kMp3Decoded = 0;
inline constexpr int kMp3CannotOpen = -1;      // a file, or the import check refused
inline constexpr int kMp3DecodeFailed = -2;    // "ER_WVOpeningMP3"
inline constexpr int kMp3LibraryMissing = -3;  // "ER_WVOpeningMP3Inst"

// The most decoded bytes one MP3 may give.
inline constexpr uint64_t kMp3MaxDecodedBytes = 0xFFFFFFD0u;

// Decodes the part of the MP3 file between start and end (seconds, -1 for
// the whole file) into a 16-bit WAVE file, after the import check unless the
// decode is for the Ripper. Shows its own messages; answers one of the codes
// above. A failed decode leaves no WAVE file.
int Mp3DecodeToWave(const Text16* path, const Text16* wave, bool forRipper, float start, float end);
