#include "audio/render_files.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <new>
#include <vector>

#include "audio/capture_device.h"
#include "audio/current_wave_format.h"
#include "audio/engine_activity.h"
#include "audio/interaction_hooks.h"
#include "audio/little_endian.h"
#include "audio/playback_format.h"
#include "audio/raw_audio_files.h"
#include "audio/reading_state.h"
#include "audio/wave_riff_reader.h"
#include "document/note_list.h"
#include "document/track_store.h"
#include "platform/engine_locks.h"
#include "platform/file_ops.h"
#include "platform/file_replacement.h"
#include "platform/messages.h"

std::unique_ptr<MmWaveFile> RecordingFile;

namespace {

constexpr double kFullScale = 32767.0;
// A render reaches its file in pieces of this many seconds, so that a long
// bounce never holds the whole render in memory.
constexpr int32_t kRenderPieceSeconds = 4;
constexpr double kTopOf32Bits = 2147483647.0;

// The wave's samples can take a render in the context's format: linear
// samples of 8, 16 or 24 bits or floats of 32, at its rate and channels.
bool TakesRender(const WaveRiffReader& wave, const RenderContext& context) {
    const PcmWaveFormat& format = wave.format;
    const WaveSampleLayout layout = DescribeWaveSamples(wave.sampleTag, format);
    const uint16_t bits = format.bitsPerSample;
    const bool integer = layout.coding == WaveSampleCoding::Integer && (bits == 8 || bits == 16 || bits == 24);
    const bool floats = layout.coding == WaveSampleCoding::Float && bits == 32;
    return (integer || floats) && layout.bytesPerSample * 8 == bits && format.sampleRate == context.SampleRate() &&
           format.channels == context.Channels() && format.blockAlign == format.channels * (bits / 8);
}

// Frames [from, from + count) of the planar buffer of `length` frames, as
// interleaved sample bytes.
void InterleaveFrames(const float* buffer, int32_t length, int32_t channels, int32_t from, int32_t count,
                      uint16_t bits, std::vector<uint8_t>& bytes) {
    const size_t sampleBytes = bits / 8;
    bytes.resize(static_cast<size_t>(count) * channels * sampleBytes);
    uint8_t* out = bytes.data();
    for (int32_t frame = from; frame < from + count; ++frame) {
        for (int32_t c = 0; c < channels; ++c) {
            StoreRenderedSample(buffer[static_cast<size_t>(c) * length + frame], bits, out);
            out += sampleBytes;
        }
    }
}

// The new wave file, built beside the old one: the old header with new
// sizes, then the sample bytes in order.
class WaveRewrite {
public:
    WaveRewrite(const Text16* target, WaveRiffReader& old) : replacement_(target, false), old_(old) {
        blockBytes_ = static_cast<size_t>(old.format.sampleRate) * old.format.blockAlign;
    }

    bool WriteHeader(uint64_t dataBytes) {
        const WaveRiffReader& old = old_;
        if (replacement_.Stream() == nullptr || dataBytes > std::numeric_limits<uint32_t>::max() - old.dataOffset)
            return false;
        std::vector<uint8_t> header(old.dataOffset);
        if (MmSeek(old.file.get(), 0, SEEK_SET) != 0 ||
            MmRead(old.file.get(), header.data(), static_cast<int64_t>(header.size())) !=
                static_cast<int64_t>(header.size()))
            return false;
        const auto dataSize = static_cast<uint32_t>(dataBytes);
        StoreLE32(header.data() + 4, old.dataOffset + dataSize - 8);
        StoreLE32(header.data() + old.dataSizeFieldOffset, dataSize);
        if (old.factOffset >= 0 && static_cast<uint32_t>(old.factOffset) + 4 <= old.dataOffset)
            StoreLE32(header.data() + old.factOffset, dataSize / old.format.blockAlign);
        return Write(header.data(), header.size());
    }

    // Copies frames [from, from + count) of the old data.
    bool CopyOldFrames(uint32_t from, uint32_t count) {
        const uint32_t blockAlign = old_.format.blockAlign;
        if (MmSeek(old_.file.get(), old_.dataOffset + static_cast<int64_t>(from) * blockAlign, SEEK_SET) < 0)
            return false;
        for (uint64_t left = static_cast<uint64_t>(count) * blockAlign; left > 0;) {
            const size_t piece = static_cast<size_t>(std::min<uint64_t>(left, blockBytes_));
            bytes_.resize(piece);
            if (MmRead(old_.file.get(), bytes_.data(), static_cast<int64_t>(piece)) != static_cast<int64_t>(piece) ||
                !Write(bytes_.data(), piece))
                return false;
            left -= piece;
        }
        return true;
    }

    // Writes frames [from, from + count) of a planar buffer of `length` frames.
    bool WriteRendered(const float* buffer, int32_t length, int32_t from, int32_t count) {
        const int32_t perBlock = static_cast<int32_t>(old_.format.sampleRate);
        for (int32_t done = 0; done < count; done += perBlock) {
            InterleaveFrames(buffer, length, old_.format.channels, from + done, std::min(perBlock, count - done),
                             old_.format.bitsPerSample, bytes_);
            if (!Write(bytes_.data(), bytes_.size())) return false;
        }
        return true;
    }

    // Writes count frames of silence.
    bool WriteSilence(uint32_t count) {
        const std::vector<float> zeros(static_cast<size_t>(old_.format.sampleRate) * old_.format.channels, 0.0f);
        const auto perBlock = static_cast<uint32_t>(old_.format.sampleRate);
        for (uint32_t done = 0; done < count; done += perBlock) {
            InterleaveFrames(zeros.data(), static_cast<int32_t>(perBlock), old_.format.channels, 0,
                             static_cast<int32_t>(std::min(perBlock, count - done)), old_.format.bitsPerSample,
                             bytes_);
            if (!Write(bytes_.data(), bytes_.size())) return false;
        }
        return true;
    }

    // Puts the new file in the old one's place; the old file is closed
    // first. False, with the old file as it was, when anything failed.
    bool Commit() {
        CloseWaveRiff(&old_);
        return replacement_.Commit() == nullptr;
    }

private:
    bool Write(const void* bytes, size_t count) {
        return count == 0 || FileWrite(replacement_.Stream(), bytes, count) == nullptr;
    }

    FileReplacement replacement_;
    WaveRiffReader& old_;
    size_t blockBytes_ = 0;
    std::vector<uint8_t> bytes_;
};

Text16* RenderTarget(Text16* target, const Text16* path, bool toTemp, int32_t track) {
    if (path != nullptr) {
        Text16Copy(target, kPathCapacity, path);
        return target;
    }
    return toTemp ? RawAudioFilePath(target, true) : TrackRawAudioFilePath(target, track, 0);
}

// The format with another channel count (block align and byte rate to
// match) and no extra bytes.
PcmWaveFormat WithChannels(PcmWaveFormat format, int32_t channels) {
    format.channels = static_cast<uint16_t>(channels);
    format.blockAlign = static_cast<uint16_t>(format.bitsPerSample / 8 * channels);
    format.byteRate = format.sampleRate * format.blockAlign;
    format.extraSize = 0;
    return format;
}

// Creates the file as an empty wave with the recording's file object.
bool CreateEmptyWave(const Text16* path, const PcmWaveFormat& format) {
    const MmWaveStatus opened = RecordingFile->Open(path, &format, kMmWaveWrite);
    return RecordingFile->Close() == kMmWaveOk && opened == kMmWaveOk;
}

// A write of rendered audio in pieces, in order: Begin, Write for every
// piece, Finish. The AudioFileLock is held from Begin to the end; anything
// short of a finished write leaves the file as it was.
class RenderedAudioWriter {
public:
    RenderedAudioWriter() = default;
    ~RenderedAudioWriter() { End(false); }
    RenderedAudioWriter(const RenderedAudioWriter&) = delete;
    RenderedAudioWriter& operator=(const RenderedAudioWriter&) = delete;

    // Takes the AudioFileLock, opens the target and writes what comes
    // before the render. False, with the file as it was, when it cannot.
    bool Begin(const RenderContext& context, int32_t startSample, int32_t endSample, int32_t replacedLength,
               bool toTemp, const Text16* path, int32_t track) {
        const int32_t chosen = ResolveTrack(track);
        if (hold_ || chosen < 0 || startSample < 0 || endSample < startSample || replacedLength < 0) return false;
        LockMutexTimed(&AudioFileLock, kWaitForever);
        hold_ = true;
        toTemp_ = toTemp;
        ownFile_ = !toTemp && path == nullptr && chosen == trackStore().current;
        RenderTarget(target_, path, toTemp, chosen);
        if (target_[0] == 0 || !BeginWaveFileUseAt(target_)) return End(false);
        old_ = std::make_unique<WaveRiffReader>();
        if (OpenWaveRiff(old_.get(), target_, 0) != 0 || !TakesRender(*old_, context)) return End(false);

        const uint32_t oldFrames = toTemp ? 0 : old_->dataSize / old_->format.blockAlign;
        const uint32_t start = toTemp ? 0 : static_cast<uint32_t>(startSample);
        const uint32_t head = std::min(start, oldFrames);
        tailFrom_ = static_cast<uint32_t>(
            std::min<uint64_t>(static_cast<uint64_t>(start) + static_cast<uint32_t>(replacedLength), oldFrames));
        tailFrames_ = oldFrames - tailFrom_;
        framesLeft_ = endSample - startSample;
        const uint64_t frames = static_cast<uint64_t>(start) + static_cast<uint32_t>(framesLeft_) + tailFrames_;
        dataBytes_ = frames * old_->format.blockAlign;
        rewrite_ = std::make_unique<WaveRewrite>(target_, *old_);
        if (!rewrite_->WriteHeader(dataBytes_) || !rewrite_->CopyOldFrames(0, head) ||
            !rewrite_->WriteSilence(start - head))
            return End(false);
        return true;
    }

    // The next frames of the render (planar, frames a plane).
    bool Write(const float* buffer, int32_t frames) {
        if (!rewrite_ || frames < 0 || frames > framesLeft_) return End(false);
        if (!rewrite_->WriteRendered(buffer, frames, 0, frames)) return End(false);
        framesLeft_ -= frames;
        return true;
    }

    // Writes what follows the render and puts the file in place.
    bool Finish() {
        if (!rewrite_ || framesLeft_ != 0 || !rewrite_->CopyOldFrames(tailFrom_, tailFrames_)) return End(false);
        return End(rewrite_->Commit());
    }

private:
    // Drops an unfinished file and releases the lock; answers written.
    bool End(bool written) {
        if (!hold_) return false;
        // The new file is dropped unless it was committed.
        rewrite_.reset();
        old_.reset();
        EndWaveFileUse(toTemp_);
        if (written && ownFile_) RecordedBytes = static_cast<uint32_t>(dataBytes_);
        hold_ = false;
        UnlockMutex(&AudioFileLock);
        return written;
    }

    bool hold_ = false;
    bool toTemp_ = false;
    bool ownFile_ = false;  // the current track's own "fw"
    Text16 target_[kPathCapacity] = {};
    std::unique_ptr<WaveRiffReader> old_;
    std::unique_ptr<WaveRewrite> rewrite_;
    uint32_t tailFrom_ = 0;
    uint32_t tailFrames_ = 0;
    int32_t framesLeft_ = 0;
    uint64_t dataBytes_ = 0;
};

}  // namespace

void StoreRenderedSample(float value, uint16_t bits, uint8_t* out) {
    if (bits == 32) {
        StoreLE32(out, std::bit_cast<uint32_t>(static_cast<float>(value / kFullScale)));
        return;
    }
    const double v = std::isnan(value) ? 0.0 : value;
    switch (bits) {
    case 8:
        out[0] = static_cast<uint8_t>(std::clamp(v / 256.0 + 128.5, 0.0, 255.0));
        break;
    case 16:
        StoreLE16(out, static_cast<uint16_t>(static_cast<int16_t>(std::clamp(v, -32768.0, 32767.0))));
        break;
    case 24: {
        const double scaled = std::round(std::clamp(v / kFullScale, -1.0, 1.0) * kTopOf32Bits);
        const auto top = static_cast<uint32_t>(static_cast<int32_t>(scaled) >> 8);
        out[0] = static_cast<uint8_t>(top);
        out[1] = static_cast<uint8_t>(top >> 8);
        out[2] = static_cast<uint8_t>(top >> 16);
        break;
    }
    default:
        break;
    }
}

bool WriteRenderedAudio(const RenderContext& context, const float* buffer, int32_t startSample, int32_t endSample,
                        int32_t replacedLength, bool toTemp, const Text16* path, int32_t track) {
    RenderedAudioWriter writer;
    return writer.Begin(context, startSample, endSample, replacedLength, toTemp, path, track) &&
           writer.Write(buffer, endSample - startSample) && writer.Finish();
}

bool RenderTrackToFile(const RenderContext& context, int32_t startSample, int32_t endSample, bool toTemp,
                       const NoteList* noteList, bool fast, bool singleTrack, int32_t track) {
    const int32_t chosen = ResolveTrack(noteList != nullptr ? NoteListTrack(*noteList) : track);
    if (chosen < 0 || startSample < 0 || endSample < startSample) return false;
    RenderedAudioWriter writer;
    if (!writer.Begin(context, startSample, endSample, endSample - startSample, toTemp, nullptr, chosen))
        return false;
    bool writeFailed = false;
    const auto write = [&writer, &writeFailed](const float* piece, int32_t, int32_t frames) {
        writeFailed = !writer.Write(piece, frames);
        return !writeFailed;
    };
    const int32_t pieceFrames = std::max<int32_t>(1, static_cast<int32_t>(context.SampleRate()) * kRenderPieceSeconds);
    bool rendered = false;
    if (fast) {
        // The fast path renders each piece on its own, with its own budget.
        rendered = true;
        std::vector<float> piece;
        for (int64_t first = startSample; rendered && first < endSample; first += pieceFrames) {
            const auto frames = static_cast<int32_t>(std::min<int64_t>(pieceFrames, endSample - first));
            piece.assign(static_cast<size_t>(frames) * static_cast<size_t>(context.Channels()), 0.0f);
            rendered = RenderNotesToBuffer(context, piece.data(), static_cast<int32_t>(first),
                                           static_cast<int32_t>(first) + frames, noteList, true, singleTrack, track) &&
                       write(piece.data(), static_cast<int32_t>(first), frames);
        }
    } else {
        rendered =
            RenderNotesInPieces(context, startSample, endSample, noteList, singleTrack, track, pieceFrames, write);
    }
    if (!rendered && !writeFailed) {
        Text16 aborted[kText16Medium];
        LoadMessageText("MGS_WVrenderaborted", aborted, kText16Medium);
        audio::interactionHooks().ShowStatusText(aborted);
        return false;
    }
    const bool written = rendered && writer.Finish();
    audio::interactionHooks().ShowStatusText(u"");
    return written;
}

int CreateRecordingFiles(int32_t track, bool temp, int32_t channels, const Text16* path) {
    RecordingFile = std::make_unique<MmWaveFile>();
    const bool captured = !temp && RecordingActive != 0;
    if (!captured && (channels < 1 || channels > kMaxRenderChannels)) return 1;
    PcmWaveFormat format;
    if (temp) {
        format = WithChannels(PlaybackFormat, channels);
    } else if (captured) {
        if (!GetCurrentCaptureFormat(&format)) return 1;
        format.extraSize = 0;
    } else {
        format = WithChannels(*CurrentWaveFormat(), channels);
    }
    if (format.blockAlign == 0) return 1;

    MutexHold hold(&AudioFileLock);
    Text16 file[kPathCapacity];
    bool created = true;
    if (path != nullptr || temp) {
        created = CreateEmptyWave(path != nullptr ? path : RawAudioFilePath(file, true), format);
    } else {
        const int32_t chosen = ResolveTrack(track);
        for (uint8_t number = 0; number < 3 && created; ++number) {
            created = chosen >= 0 && CreateEmptyWave(TrackRawAudioFilePath(file, chosen, number), format);
        }
    }
    if (!temp) RecordedBytes = 0;
    return created ? 0 : 1;
}

bool CreateRenderFile(const PcmWaveFormat& format) {
    RecordingFile = std::make_unique<MmWaveFile>();
    MutexHold hold(&AudioFileLock);
    Text16 file[kPathCapacity];
    return CreateEmptyWave(RawAudioFilePath(file, true), format);
}
