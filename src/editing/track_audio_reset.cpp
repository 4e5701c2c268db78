/*
 * Cuts a range of frames out of a track's WAV file, and puts a track back to the built-in
 * recording format. For a cut, frame numbers become sample indices and then byte offsets into the
 * data chunk; what surrounds the cut is copied to a staged file, which is installed only after
 * every write succeeded. For a reset, the shared wave format is rewritten first and the track then
 * copies from it, so those two steps cannot be swapped.
 */
#include "editing/track_audio_reset.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "audio/capture_device.h"
#include "audio/channel_reading.h"
#include "audio/current_wave_format.h"
#include "audio/engine_activity.h"
#include "audio/recording.h"
#include "document/staged_working_file.h"
#include "document/track_files.h"
#include "document/track_store.h"
#include "document/track_timing.h"
#include "platform/buffered_file.h"
#include "platform/folders.h"

namespace {

constexpr uint32_t kBuiltInSampleRate = 48000;
constexpr uint16_t kBuiltInChannels = 1;  // recordings are captured in mono
constexpr uint16_t kSampleBytes = 2;

void SetBuiltInWaveFormat()
{
  ResetCurrentWaveFormat();
  PcmWaveFormat& format = DefaultWaveFormat;
  format.formatTag = 1;
  format.sampleRate = kBuiltInSampleRate;
  format.bitsPerSample = 16;
  format.channels = kBuiltInChannels;
  // Block align must be set before the byte rate derived from it: 2 * 1 = 2 bytes per sample, then
  // 48000 * 2 = 96000 bytes per second.
  format.blockAlign = static_cast<uint16_t>(kSampleBytes * format.channels);
  format.byteRate = format.sampleRate * format.blockAlign;
}

// Each channel of a track is kept as a 16-bit mono file.
void TakeWaveFormat(PcmWaveFormat& track, const PcmWaveFormat& shared)
{
  track.formatTag = shared.formatTag;
  track.channels = shared.channels;
  track.sampleRate = shared.sampleRate;
  // Block align and byte rate describe one channel whatever channel count was copied above, so
  // 48000 Hz gives 96000 bytes per second.
  track.blockAlign = kSampleBytes;
  track.bitsPerSample = 16;
  track.byteRate = kSampleBytes * shared.sampleRate;
}

constexpr size_t kCopyBlock = 65536;
constexpr int64_t kRiffSizeOffset = 4;

uint32_t ReadLittle32(const uint8_t* bytes)
{
  return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
         static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

bool WriteLittle32(FileStream* stream, int64_t offset, uint32_t value)
{
  const uint8_t bytes[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                            static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
  return FileSeek(stream, offset) == nullptr && FileWrite(stream, bytes, sizeof bytes) == nullptr;
}

// Copies n bytes from one stream to the other; false on a short read or a
// failed write.
bool CopyBytes(FileStream* from, FileStream* to, int64_t n)
{
  std::vector<uint8_t> block(kCopyBlock);
  while (n > 0) {
    // The last block may be shorter: 150000 bytes go as 65536, 65536 and 18928. A count of 0 or
    // less copies nothing and succeeds.
    const auto step = static_cast<size_t>(std::min<int64_t>(n, kCopyBlock));
    if (FileRead(from, block.data(), step) != 0 || FileWrite(to, block.data(), step) != nullptr) return false;
    n -= static_cast<int64_t>(step);
  }
  return true;
}

// Finds the "data" chunk of a RIFF WAVE stream: the offset of its size
// field and that size; false when the stream has none.
bool FindDataChunk(FileStream* stream, int64_t& sizeOffset, uint32_t& size)
{
  uint8_t header[12];
  if (FileRead(stream, header, sizeof header) != 0) return false;
  if (std::memcmp(header, "RIFF", 4) != 0 || std::memcmp(header + 8, "WAVE", 4) != 0) return false;
  uint8_t chunk[8];
  while (FileRead(stream, chunk, sizeof chunk) == 0) {
    const uint32_t chunkSize = ReadLittle32(chunk + 4);
    if (std::memcmp(chunk, "data", 4) == 0) {
      // The stream now stands just past the 8-byte chunk header, whose last 4 bytes are the size.
      // With the chunk at offset 36 the position is 44 and the size field is at 40.
      sizeOffset = FileTell(stream) - 4;
      size = chunkSize;
      return true;
    }
    // RIFF pads chunks to an even length without counting the pad byte, so a chunk of size 5 is
    // skipped by 6.
    if (FileSkipBytes(stream, chunkSize + (chunkSize & 1u)) != 0) return false;
  }
  return false;
}

// Writes the file without bytes [cutStart, cutStart + cutLength) of its
// data chunk into the staged file, with the chunk sizes made smaller.
bool WriteShortenedWave(FileStream* source, FileStream* target, int64_t cutStart, int64_t cutLength)
{
  int64_t sizeOffset = 0;
  uint32_t dataSize = 0;
  if (!FindDataChunk(source, sizeOffset, dataSize)) return false;
  const int64_t dataStart = sizeOffset + 4;
  // A cut reaching past the data is shortened to what is there, so it can never eat into the
  // chunks behind it.
  cutStart = std::clamp<int64_t>(cutStart, 0, dataSize);
  cutLength = std::clamp<int64_t>(cutLength, 0, dataSize - cutStart);
  // The RIFF size counts everything after its own 8-byte header; it is taken from the real file
  // length, not from the old size field.
  const int64_t riffSize = FileSize(source) - 8;
  if (FileSeek(source, 0) != nullptr || !CopyBytes(source, target, dataStart + cutStart)) return false;
  if (FileSeek(source, dataStart + cutStart + cutLength) != nullptr) return false;
  if (!CopyBytes(source, target, FileSize(source) - (dataStart + cutStart + cutLength))) return false;
  // Both size fields lie before the cut, so their offsets are the same in the target. Cutting 200
  // bytes from 1000 writes a data size of 800.
  return WriteLittle32(target, kRiffSizeOffset, static_cast<uint32_t>(riffSize - cutLength)) &&
         WriteLittle32(target, sizeOffset, static_cast<uint32_t>(dataSize - cutLength));
}

}  // namespace

bool DeleteAudioRange(int32_t startFrame, int32_t frameCount)
{
  const int32_t track = ResolveTrack(-1);
  if (track < 0 || startFrame < 0 || frameCount <= 0) return false;
  const TrackRecord& record = *TrackAt(track);
  if ((record.flags & kTrackWaveDisabled) != 0 || record.ripTrack != track) return true;
  const int64_t first = FrameToSampleIndex(static_cast<uint32_t>(startFrame), track);
  // Both ends are converted separately and then subtracted, so two cuts that share a boundary
  // frame also share its sample. Samples 1000 to 1500 at 2 bytes each mean a cut of 1000 bytes at
  // offset 2000.
  const int64_t end = FrameToSampleIndex(static_cast<uint32_t>(startFrame + frameCount), track);
  const int64_t bytesPerSample = record.waveFormat.blockAlign != 0 ? record.waveFormat.blockAlign : 2;
  Text16 path[kPathCapacity];
  SharedFilePath(path, WVTrackTempFileName(static_cast<uint32_t>(track), u"fw", 0).text);
  FileStream* source = OpenFileByMode(path, kFileModeRead, false, 0);
  if (source == nullptr) return false;
  StagedWorkingFile staged(u"fw", 0);
  const bool written = staged.Stream() != nullptr &&
                       WriteShortenedWave(source, staged.Stream(), first * bytesPerSample,
                                          (end - first) * bytesPerSample);
  // The source is closed before Install replaces the track's file, so this function no longer
  // holds the old one open.
  CloseFile(source);
  return written && staged.Install(track);
}

bool ResetTrackAudio(int32_t track)
{
  // Both refusals come before the first change, so a busy engine or a missing track leaves the
  // buffers and formats as they were.
  if (IsWaveWorkActive()) return false;
  TrackRecord* record = TrackAt(track);
  if (record == nullptr) return false;
  ReleaseChannelSampleBuffers();
  SetBuiltInWaveFormat();
  TakeWaveFormat(record->waveFormat, *CurrentWaveFormat());
  SetAnalysisFrameTiming(track);
  // The format and timing are already set here; a failed capture buffer changes only the answer.
  return CaptureSetUpMark == 0 || CreateCaptureBuffer(*CurrentWaveFormat()) == 0;
}
