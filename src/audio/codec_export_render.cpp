/*
 * Turns a track into samples an encoder can take, in one sample form whatever the wave file holds.
 * RenderTrackForExport bounces the track to a file, and OpenExportRender then takes the audio-file
 * lock and opens that file. ReadFrames walks its data chunk from front to back, and Release closes
 * the file and gives the lock back, either on a failed open or when the object goes.
 */
#include "audio/codec_export_render.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "audio/bounce.h"
#include "audio/little_endian.h"
#include "audio/raw_audio_files.h"
#include "document/rip_list.h"
#include "document/track_store.h"
#include "platform/messages.h"
#include "platform/text_format.h"

namespace {

// Full scale 1.0 scales to 2147483648, one more than int32_t holds, so the clamp comes before the
// cast: 1.0 gives 2147483647, -1.0 gives -2147483648 and 0.5 gives 1073741824. NaN would pass
// through the clamp, so it becomes silence first.
int32_t FloatToLeftJustified(double value) {
    if (std::isnan(value)) return 0;
    return static_cast<int32_t>(std::clamp(std::round(value * 2147483648.0), -2147483648.0, 2147483647.0));
}

// Single bytes are unsigned around 0x80, so flipping the top bit makes 0x80 zero. Wider samples
// are little-endian and end in the top byte: 34 12 is shifted by 16 and 24 and gives 0x12340000.
// bytes must be 1 to 4 for the shifts to stay in range.
int32_t IntegerToLeftJustified(const uint8_t* sample, uint16_t bytes) {
    if (bytes == 1) return static_cast<int32_t>(static_cast<uint32_t>(sample[0] ^ 0x80) << 24);
    uint32_t value = 0;
    for (uint16_t i = 0; i < bytes; ++i) value |= static_cast<uint32_t>(sample[i]) << (8 * (4 - bytes + i));
    return static_cast<int32_t>(value);
}

int32_t LeftJustifiedSample(const uint8_t* sample, WaveSampleLayout layout) {
    if (layout.coding == WaveSampleCoding::Integer)
        return IntegerToLeftJustified(sample, layout.bytesPerSample);
    return layout.bytesPerSample == 4 ? FloatToLeftJustified(std::bit_cast<float>(LoadLE32(sample)))
                                      : FloatToLeftJustified(std::bit_cast<double>(LoadLE64(sample)));
}

}  // namespace

ExportRender::~ExportRender() { Release(); }

bool ExportRender::Open(const Text16* path) {
    if (OpenWaveRiff(&wave_, path, 0) != 0) return false;
    layout_ = DescribeWaveSamples(wave_.sampleTag, wave_.format);
    if (layout_.coding == WaveSampleCoding::Unsupported) return false;
    // Whole frames only: 1003 data bytes at a block of 4 give 250 frames. When a later step fails,
    // wave_ stays open until Release.
    frames_ = wave_.dataSize / wave_.format.blockAlign;
    framesLeft_ = frames_;
    return MmSeek(wave_.file.get(), wave_.dataOffset, 0) == wave_.dataOffset;
}

uint32_t ExportRender::ReadFrames(int32_t* samples, uint32_t maxFrames) {
    const uint32_t blockAlign = wave_.format.blockAlign;
    const uint32_t wanted = std::min(maxFrames, framesLeft_);
    bytes_.resize(static_cast<size_t>(wanted) * blockAlign);
    const int64_t got =
        wanted > 0 ? MmRead(wave_.file.get(), bytes_.data(), static_cast<int64_t>(bytes_.size())) : 0;
    // A failed read counts as no bytes, and a frame cut off at the end is dropped.
    const auto frames = static_cast<uint32_t>(std::max<int64_t>(got, 0) / blockAlign);
    const size_t count = static_cast<size_t>(frames) * wave_.format.channels;
    for (size_t i = 0; i < count; ++i)
        samples[i] = LeftJustifiedSample(bytes_.data() + i * layout_.bytesPerSample, layout_);
    // A short read ends the render: with 1000 frames wanted and 750 read, the next call answers 0
    // instead of trying again.
    framesLeft_ = frames == wanted ? framesLeft_ - frames : 0;
    return frames;
}

// The file is closed while the lock is still held. After a failed open this runs a second time
// from the destructor, and locked_ keeps the mutex from being unlocked twice.
void ExportRender::Release() {
    CloseWaveRiff(&wave_);
    if (!locked_) return;
    EndWaveFileUse(true);
    UnlockMutex(&AudioFileLock);
    locked_ = false;
}

int RenderTrackForExport(ExportRender* render, const ExportOptions& options, int32_t track) {
    if (!BounceTrack(nullptr, options.rate, options.channels, options.bitsPerSample, track, options.wholeTrack)) {
        return -1;
    }
    return OpenExportRender(render);
}

int OpenExportRender(ExportRender* render) {
    if (LockMutexTimed(&AudioFileLock, kWaitForever) != 0) return -1;
    // Set as soon as the lock is taken, so that Release gives it back on each failure below.
    render->locked_ = true;
    Text16 path[kPathCapacity];
    if (BeginWaveFileUse(true) && render->Open(RawAudioFilePath(path, true))) return 0;
    render->Release();
    return -1;
}

int32_t ExportTrackIndex(int32_t track) {
    const int32_t index = ResolveTrack(track);
    if (index < 0 || (trackStore().records[index].flags & kTrackRecording) != 0) return -1;
    return index;
}

void ExportCaption(int32_t track, Text16* caption, size_t capacity) {
    const Text16* name = RipNameOfKey(TrackRipKey(track));
    Text16 format[kText16Medium];
    // The message text serves as the format string, so it has to take exactly one Text16 string.
    LoadMessageText("MGS_WVexportingf", format, kText16Medium);
    fb_swprintf(caption, capacity, format, name[0] != 0 ? name : u"Rip");
}
