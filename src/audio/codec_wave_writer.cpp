/*
 * Writes a WAVE file in three steps: Create reserves zeroed header space, Append adds samples and
 * counts them, and Finish seeks back to write the real header. An open stream_ marks the file as
 * unfinished, and Discard deletes such a file.
 */
#include "audio/codec_wave_writer.h"

#include "platform/file_ops.h"
#include "platform/typed_io.h"

PcmWaveFormat MakePcmFormat(uint16_t channels, uint32_t rate, uint16_t bitsPerSample) {
    PcmWaveFormat format;
    format.formatTag = kWaveFormatPcm;
    format.channels = channels;
    format.sampleRate = rate;
    format.bitsPerSample = bitsPerSample;
    // Bits round up to whole bytes: 12 bits take 2 bytes, so a stereo frame takes 4.
    format.blockAlign = static_cast<uint16_t>(channels * ((bitsPerSample + 7) / 8));
    format.byteRate = rate * format.blockAlign;
    return format;
}

DecodedWaveFile::~DecodedWaveFile() { Discard(); }

bool DecodedWaveFile::Create(const Text16* path) {
    Discard();
    Text16Copy(path_, kPathCapacity, path);
    stream_ = OpenFileByMode(path, kFileModeWrite, false, 0);
    if (!stream_) return false;
    const uint8_t zeros[kWave46HeaderBytes] = {};
    dataBytes_ = 0;
    return !FileWrite(stream_, zeros, sizeof zeros);
}

bool DecodedWaveFile::Append(const void* bytes, size_t count) {
    // Subtracting from the limit, which dataBytes_ never exceeds, cannot wrap as adding a huge
    // count could.
    if (!stream_ || count > maxDataBytes_ - dataBytes_) return false;
    if (FileWrite(stream_, bytes, count)) return false;
    dataBytes_ += count;
    return true;
}

bool DecodedWaveFile::Finish(uint16_t channels, uint32_t rate, uint16_t bitsPerSample) {
    if (!stream_) return false;
    bool written = !FileSeek(stream_, 0);
    if (written)
        WriteWave46Header(stream_, MakePcmFormat(channels, rate, bitsPerSample),
                          static_cast<uint32_t>(dataBytes_));
    written = !CloseFile(stream_) && written;
    // Clearing the stream keeps the destructor's Discard from deleting a finished file.
    stream_ = nullptr;
    if (!written) DeleteFile(path_);
    return written;
}

void DecodedWaveFile::Discard() {
    if (!stream_) return;
    CloseFile(stream_);
    stream_ = nullptr;
    DeleteFile(path_);
}
