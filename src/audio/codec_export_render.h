// The render that the exports encode: the track's notes rendered into
// "TEMP.fw" in the shared folder, opened for reading under the audio-file
// lock, and read back as frames of left-justified 32-bit samples. The
// format and the length come from the file itself, not from the track.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "audio/wave_format.h"
#include "audio/wave_riff_reader.h"
#include "platform/text16.h"

// The format asked of the render; 0 for each value takes its default
// (48000 Hz, 2 channels, 16 bits).
struct ExportOptions {
    int32_t rate = 0;
    int32_t channels = 0;
    int32_t bitsPerSample = 0;
    bool wholeTrack = false;  // the whole track, whatever the view's time selection
};

// An opened render. The audio-file lock is held from the render's open until
// the object goes.
class ExportRender {
public:
    ExportRender() = default;
    ~ExportRender();
    ExportRender(const ExportRender&) = delete;
    ExportRender& operator=(const ExportRender&) = delete;

    // Opens a rendered wave file for reading from its first frame; false
    // when it is not a wave of linear samples.
    bool Open(const Text16* path);

    const PcmWaveFormat& Format() const { return wave_.format; }
    bool IsFloat() const { return layout_.coding == WaveSampleCoding::Float; }
    // The frames of its data chunk.
    uint32_t Frames() const { return frames_; }

    // Reads up to maxFrames frames into samples (maxFrames x channels
    // values), each sample left-justified in 32 bits (floats scaled to the
    // same range and clipped). Answers the frames read; 0 at the end.
    uint32_t ReadFrames(int32_t* samples, uint32_t maxFrames);

private:
    friend int OpenExportRender(ExportRender* render);
    void Release();

    WaveRiffReader wave_;
    WaveSampleLayout layout_;
    uint32_t frames_ = 0;
    uint32_t framesLeft_ = 0;
    std::vector<uint8_t> bytes_;
    bool locked_ = false;
};

// Renders the track with BounceTrack into "TEMP.fw" in the shared folder and
// opens the render (OpenExportRender). 0, or -1 (nothing held).
int RenderTrackForExport(ExportRender* render, const ExportOptions& options, int32_t track);

// Takes the audio-file lock, makes the header of "TEMP.fw" plain and opens
// it into render. 0, or -1 (nothing held).
int OpenExportRender(ExportRender* render);

// The track an export of `track` (-1: the current track) works on, or -1
// when it is not a track or a recording is filling it.
int32_t ExportTrackIndex(int32_t track);

// "MGS_WVexportingf" formatted with the name of the Rip or RipCut the track
// holds ("Rip" when it has none).
void ExportCaption(int32_t track, Text16* caption, size_t capacity);
