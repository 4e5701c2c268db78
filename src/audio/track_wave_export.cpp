/*
 * Copies a time range of the current track's raw audio into a new wave file. WriteTrackWave checks
 * that the work may run, takes the lock and opens the raw file; CopyRange turns the times into a
 * byte range and writes the header, and CopyBytes moves the data in blocks. A failed copy leaves
 * no partial output behind.
 */
#include "audio/track_wave_export.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "audio/engine_activity.h"
#include "audio/raw_audio_files.h"
#include "audio/wave_header.h"
#include "audio/wave_riff_reader.h"
#include "document/track_store.h"
#include "platform/buffered_file.h"
#include "platform/file_ops.h"
#include "platform/tasks.h"

namespace {

constexpr uint32_t kCopyBlockBytes = 4096;

// The frame at a time in seconds, limited to the frames held; -1 means `none`.
uint32_t FrameAtTime(float seconds, uint32_t rate, uint32_t frames, uint32_t none) {
    // Any negative time counts as not given, not just -1.
    if (seconds < 0.0f) return none;
    const double frame = static_cast<double>(rate) * seconds;
    // Compared as a double first, so a time far past the end never reaches the integer cast. At
    // 44100 Hz, 1.5 s is frame 66150.
    return frame >= frames ? frames : static_cast<uint32_t>(frame);
}

bool CopyBytes(CMmFile* source, FileStream* target, uint64_t count) {
    std::vector<uint8_t> block(kCopyBlockBytes);
    while (count > 0) {
        const auto blockBytes = static_cast<uint32_t>(std::min<uint64_t>(count, kCopyBlockBytes));
        if (MmRead(source, block.data(), blockBytes) != blockBytes) return false;
        if (FileWrite(target, block.data(), blockBytes)) return false;
        count -= blockBytes;
    }
    return true;
}

bool CopyRange(WaveRiffReader& raw, const Text16* path, float start, float end) {
    const uint32_t frames = WaveFramesHeld(raw);
    const uint32_t rate = raw.format.sampleRate;
    const uint32_t first = FrameAtTime(start, rate, frames, 0);
    // An end before the start gives an empty range; otherwise the unsigned difference below would
    // wrap.
    const uint32_t last = std::max(first, FrameAtTime(end, rate, frames, frames));
    const int64_t offset = raw.dataOffset + static_cast<int64_t>(first) * raw.format.blockAlign;
    const uint64_t bytes = static_cast<uint64_t>(last - first) * raw.format.blockAlign;
    // Done before the output is opened, so a failed seek leaves whatever is at the path untouched.
    if (MmSeek(raw.file.get(), offset, SEEK_SET) != offset) return false;

    FileStream* out = OpenFileByMode(path, kFileModeWrite, true, 0);
    if (out == nullptr) return false;
    WriteWave44Header(out, raw.format, static_cast<uint32_t>(bytes));
    const bool copied = CopyBytes(raw.file.get(), out, bytes);
    // The close comes first in the condition so that it runs even after a failed copy, and before
    // the file is deleted.
    if (CloseFile(out) || !copied) {
        DeleteFile(path);
        return false;
    }
    return true;
}

}  // namespace

int WriteTrackWave(const Text16* path, float start, float end) {
    if (IsWaveWorkActive()) return 0;
    const TrackRecord* track = TrackAt(-1);
    if (track == nullptr || track->ripTrack == kNoRipTrack) return 0;

    MutexHold hold(&AudioFileLock);
    if (!BeginWaveFileUse(false)) return 0;
    Text16 rawPath[kPathCapacity];
    WaveRiffReader raw;
    const bool done =
        OpenWaveRiff(&raw, RawAudioFilePath(rawPath, false), 0) == 0 && CopyRange(raw, path, start, end);
    CloseWaveRiff(&raw);
    EndWaveFileUse(false);
    return done ? 1 : 0;
}
