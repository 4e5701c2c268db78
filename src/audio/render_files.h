// Rendered audio in files: a render of notes written into a track's raw
// audio file "fw", into the render file "TEMP.fw" or into another wave file,
// in the file's own sample format, and the empty raw audio files that
// recordings and renders start from.
//
// A write never damages the file it changes: the result is built whole in a
// new file beside it, every write checked, and renamed over the old file
// only when complete. The AudioFileLock is held throughout, so the
// wave-data task, the capture thread and playback never see a half-written
// file.
#pragma once

#include <cstdint>
#include <memory>

#include "audio/mm_wave_file.h"
#include "audio/resynthesis.h"
#include "platform/text16.h"

struct NoteList;

// The most channels a render or a raw audio file created here may have.
inline constexpr int32_t kMaxRenderChannels = 32;

// Stores one rendered sample (16-bit scale, full scale 32767) at out as a
// little-endian sample of `bits` bits:
//    8: clamp(value / 256 + 128.5, 0, 255) truncated (unsigned);
//   16: clamp(value, -32768, 32767) truncated towards zero;
//   24: the top 24 bits of clamp(value / 32767, -1, 1) x 2147483647, rounded
//       half away from zero;
//   32: value / 32767 as a float, not clamped.
// A value that is not a number is stored as silence in the integer sizes.
void StoreRenderedSample(float value, uint16_t bits, uint8_t* out);

// Writes the render buffer of [startSample, endSample) (planar, in the
// context's format) into a wave file:
// - toTemp: into the render file ("TEMP.fw" in the shared folder, or path),
//   which becomes exactly the render: its data and "fact" hold endSample -
//   startSample frames from the data start;
// - otherwise into the track's raw audio file "fw" (or path): the samples
//   replace replacedLength samples at startSample and the rest of the audio
//   moves with the change of length. The audio's end is the file's own data
//   chunk; a start beyond it is reached with silence. For the track's own
//   file RecordedBytes takes the new data size.
// The file must hold linear samples of 8, 16 or 24 bits, or floats of 32
// bits, at the context's rate and channel count. False, with the file as it
// was, for an invalid track (-1: the current one), a file that is no such
// wave, or any failed read or write.
bool WriteRenderedAudio(const RenderContext& context, const float* buffer, int32_t startSample, int32_t endSample,
                        int32_t replacedLength, bool toTemp, const Text16* path, int32_t track);

// Renders [startSample, endSample) with the renderer (the flags as given)
// and writes it as WriteRenderedAudio does, in place of as many samples at
// startSample: in pieces of a few seconds, each written as it is rendered,
// so that no render is held in memory whole. The track is the note list's when one is given, else
// track (-1: the current one). A user abort writes nothing and shows the
// aborted status text; the end status text is shown otherwise.
bool RenderTrackToFile(const RenderContext& context, int32_t startSample, int32_t endSample, bool toTemp,
                       const NoteList* noteList, bool fast, bool singleTrack, int32_t track);

// The wave-file object the raw audio files are created with; every
// CreateRecordingFiles replaces it.
extern std::unique_ptr<MmWaveFile> RecordingFile;

// Creates empty raw audio wave files in the shared folder: with path that
// one file, else with temp "TEMP.fw", else the track's three files "fw",
// "fw1" and "fw2" (track -1: the current one). Their format: with temp the
// PlaybackFormat with the given channel count; while recording the capture
// format; otherwise CurrentWaveFormat with the given channel count. Without
// temp, RecordedBytes = 0. 0, or 1 when a file could not be created.
int CreateRecordingFiles(int32_t track, bool temp, int32_t channels, const Text16* path);

// Creates "TEMP.fw" empty in the format, as the target of a render. False
// when it cannot be created.
bool CreateRenderFile(const PcmWaveFormat& format);
