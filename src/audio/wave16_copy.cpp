/*
 * Gives the analysis one sample format to read, whatever linear coding the source wave has.
 * OpenWaveForAnalysis opens and checks the wave, and hands a 16-bit PCM one straight back.
 * Otherwise it reserves a new file, has WriteWave16 stream the converted frames into it block by
 * block, and reopens the same reader on the result. Failures from the reservation onwards leave
 * through RefuseCopy, which closes the reader and removes the copy. An empty copyPath means that
 * there is no copy to delete.
 */
#include "audio/wave16_copy.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <string>
#include <vector>

#include "audio/little_endian.h"
#include "audio/wave_header.h"
#include "platform/buffered_file.h"
#include "platform/file_ops.h"
#include "platform/folders.h"
#include "platform/text_format.h"

namespace {

constexpr int64_t kCopyBlockBytes = 64 * 1024;
constexpr uint16_t kMaxAnalysisChannels = 16;
// A 16-bit frame of more channels does not fit the format's 16-bit block
// alignment.
constexpr uint16_t kMaxWave16Channels = 0xFFFF / 2;
constexpr int kCopyNameCount = 256;

const char* const kWaveUnsupported = "ER_WVwaveunsupported";
const char* const kChannelError = "ER_WVchannelerror";
const char* const kFormatError = "ER_WVformaterror";

int16_t ConvertSample(const uint8_t* sample, WaveSampleLayout layout) {
    if (layout.coding == WaveSampleCoding::Float) {
        return layout.bytesPerSample == 4 ? FloatTo16(std::bit_cast<float>(LoadLE32(sample)))
                                          : FloatTo16(std::bit_cast<double>(LoadLE64(sample)));
    }
    switch (layout.bytesPerSample) {
        case 1: return Sample8To16(sample[0]);
        case 2: return static_cast<int16_t>(LoadLE16(sample));
        // Three or four bytes here, as DescribeWaveSamples gives integer samples only 1 to 4.
        default: return UpperTwoBytesTo16(sample, layout.bytesPerSample);
    }
}

void ConvertSamples(const uint8_t* in, size_t samples, WaveSampleLayout layout, uint8_t* out) {
    for (size_t i = 0; i < samples; ++i) {
        StoreLE16(out + 2 * i, static_cast<uint16_t>(ConvertSample(in + i * layout.bytesPerSample, layout)));
    }
}

PcmWaveFormat Pcm16FormatLike(const PcmWaveFormat& source) {
    PcmWaveFormat format;
    format.formatTag = kWaveFormatPcm;
    format.channels = source.channels;
    format.sampleRate = source.sampleRate;
    // WriteWave16 has already refused more than 32767 channels, so the product is at most 65534
    // and fits 16 bits.
    format.blockAlign = static_cast<uint16_t>(source.channels * 2);
    format.byteRate = source.sampleRate * format.blockAlign;
    format.bitsPerSample = 16;
    return format;
}

// The frames to copy: the "fact" count never reaches past the data, and the
// copy must fit a 32-bit RIFF size.
uint32_t FramesToCopy(const WaveRiffReader& wave, uint32_t outputFrameBytes) {
    // The copy can be larger than its source (8-bit samples double), hence the limit on output
    // bytes. The division rounds down, so frames times outputFrameBytes cannot overflow: at 4
    // bytes a frame the limit is 1073741814 frames.
    return std::min(WaveFramesHeld(wave), kWave44MaxDataBytes / outputFrameBytes);
}

// Streams the frames from the wave's data into out; answers the frames written.
uint32_t CopyConvertedFrames(WaveRiffReader& wave, FileStream* out, WaveSampleLayout layout,
                             uint32_t frames) {
    const uint32_t blockAlign = wave.format.blockAlign;
    const uint32_t channels = wave.format.channels;
    // Whole frames only, so no frame is split between two blocks: stereo 24-bit has 6-byte frames,
    // giving 10922 frames, 65532 bytes read and 43688 written per full block.
    const auto framesPerBlock = static_cast<uint32_t>(std::max<int64_t>(1, kCopyBlockBytes / blockAlign));
    std::vector<uint8_t> source(static_cast<size_t>(framesPerBlock) * blockAlign);
    std::vector<uint8_t> converted(static_cast<size_t>(framesPerBlock) * channels * 2);
    uint32_t copied = 0;
    while (copied < frames) {
        const uint32_t wanted = std::min(framesPerBlock, frames - copied);
        const int64_t bytes =
            MmRead(wave.file.get(), source.data(), static_cast<int64_t>(wanted) * blockAlign);
        // The division drops an incomplete frame at the end of the data.
        const auto got = static_cast<uint32_t>(bytes / blockAlign);
        if (got == 0) break;
        ConvertSamples(source.data(), static_cast<size_t>(got) * channels, layout, converted.data());
        FileWrite(out, converted.data(), static_cast<size_t>(got) * channels * 2);
        copied += got;
        // A short read counts as the end of the data; reading on could start in the middle of a
        // frame.
        if (got < wanted) break;
    }
    return copied;
}

// Creates the first "<name>.<n>.wav" in RipWaves that does not exist yet
// (exclusively, so no other copy is overwritten), making the folder when it
// is missing (a new home: only the main application makes it at start).
// False when all are taken or the file cannot be made.
bool ReserveCopyPath(const Text16* sourcePath, Text16* copyPath) {
    Text16 name[kPathNameCapacity];
    SplitPath(sourcePath, nullptr, nullptr, name, nullptr);
    Text16 folder[kPathCapacity];
    MakeFolder(RipWavesFolderPath(folder, nullptr));
    for (int n = 0; n < kCopyNameCount; ++n) {
        Text16 leaf[kPathCapacity];
        fb_swprintf(leaf, kPathCapacity, u"%s.%d.wav", name, n);
        RipWavesFolderPath(copyPath, leaf);
        // O_EXCL makes the test and the creation one step. The empty file stays behind to hold the
        // name until WriteWave16 opens it for writing.
        const int fd = open(ToPosixPath(copyPath).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0) {
            close(fd);
            return true;
        }
        // Only a taken name is worth another number; other errors end the search.
        if (errno != EEXIST) break;
    }
    // copyPath still holds the last name tried, which may be another copy's file. Emptying it
    // keeps RefuseCopy from deleting that file.
    copyPath[0] = 0;
    return false;
}

// The delete is also needed when WriteWave16 gives up before opening its output, since the empty
// reserved file exists by then.
const char* RefuseCopy(WaveRiffReader* reader, Text16* copyPath) {
    CloseWaveRiff(reader);
    if (copyPath[0] != 0) DeleteFile(copyPath);
    copyPath[0] = 0;
    return kWaveUnsupported;
}

}  // namespace

int16_t Sample8To16(uint8_t sample) {
    // Moves the unsigned midpoint to zero: 0x80 gives 0, 0xFF gives 0x7F00 (32512) and 0x00 gives
    // -32768.
    return static_cast<int16_t>(static_cast<uint16_t>(sample << 8) ^ 0x8000);
}

int16_t UpperTwoBytesTo16(const uint8_t* sample, int bytesPerSample) {
    // Little-endian samples keep their upper bytes last: the 24-bit bytes 56 34 12 (hex) give
    // 0x1234. The lower bytes are cut off, not rounded.
    return static_cast<int16_t>(LoadLE16(sample + bytesPerSample - 2));
}

int16_t FloatTo16(double sample) {
    // std::clamp would let a NaN through, and converting that to an integer is undefined.
    if (std::isnan(sample)) return 0;
    const double scaled = std::round(sample * 32767.0);
    // Clipping comes before the cast, so infinities are covered too. 0.5 gives 16384, 1.0 gives
    // 32767 and -1.0 gives -32767.
    return static_cast<int16_t>(std::clamp(scaled, -32768.0, 32767.0));
}

int WriteWave16(WaveRiffReader* wave, const Text16* path) {
    if (wave == nullptr || !wave->file || !wave->HasFormat()) return kWave16Unsupported;
    // A supported layout also proves that there is at least one channel and a nonzero block
    // alignment, which the later divisions rely on.
    const WaveSampleLayout layout = DescribeWaveSamples(wave->sampleTag, wave->format);
    if (layout.coding == WaveSampleCoding::Unsupported || wave->format.channels > kMaxWave16Channels)
        return kWave16Unsupported;
    const PcmWaveFormat outputFormat = Pcm16FormatLike(wave->format);
    const uint32_t frames = FramesToCopy(*wave, outputFormat.blockAlign);

    MmFlush(wave->file.get(), 0);
    // Done before the output is opened, so a failed seek leaves whatever is at path untouched.
    if (MmSeek(wave->file.get(), wave->dataOffset, SEEK_SET) != wave->dataOffset) return kWave16CannotWrite;
    FileStream* out = OpenFileByMode(path, kFileModeWrite, false, 0);
    if (out == nullptr) return kWave16CannotWrite;

    // The header goes first as a placeholder and again once the frames are counted.
    WriteWave44Header(out, outputFormat, 0);
    const uint32_t copied = CopyConvertedFrames(*wave, out, layout, frames);
    // Both headers have the same length, so the second replaces the first exactly and the samples
    // stay in place.
    FileSeek(out, 0);
    WriteWave44Header(out, outputFormat, copied * outputFormat.blockAlign);
    if (CloseFile(out)) {
        DeleteFile(path);
        return kWave16CannotWrite;
    }
    return kWave16Done;
}

const char* OpenWaveForAnalysis(WaveRiffReader* reader, const Text16* path, Text16* copyPath) {
    copyPath[0] = 0;
    if (OpenWaveRiffRetrying(reader, path, 0, 0.0f) != 0) return kWaveUnsupported;
    const PcmWaveFormat format = reader->format;
    // Tested before the coding, so a wave with too many channels gets the channel error even when
    // its samples are unsupported too.
    if (format.channels > kMaxAnalysisChannels) {
        CloseWaveRiff(reader);
        return kChannelError;
    }
    // Samples the analysis cannot read, or not one whole frame of them.
    if (DescribeWaveSamples(reader->sampleTag, format).coding == WaveSampleCoding::Unsupported ||
        WaveFramesHeld(*reader) == 0) {
        CloseWaveRiff(reader);
        return kFormatError;
    }
    // This tests the format's own tag, not sampleTag, so a wave with the extensible tag is copied
    // even when its samples are already 16-bit PCM.
    if (format.formatTag == kWaveFormatPcm && format.bitsPerSample == 16) return nullptr;

    if (!ReserveCopyPath(path, copyPath)) return RefuseCopy(reader, copyPath);
    const int written = WriteWave16(reader, copyPath);
    CloseWaveRiff(reader);
    if (written != kWave16Done) return RefuseCopy(reader, copyPath);
    if (OpenWaveRiffRetrying(reader, copyPath, 0, 0.0f) != 0 || reader->format.formatTag != kWaveFormatPcm ||
        reader->format.bitsPerSample != 16) {
        return RefuseCopy(reader, copyPath);
    }
    return nullptr;
}
