/*
 * Decodes an MP3 into a 16-bit WAVE file with mpg123 functions bound at run time. Mp3DecodeToWave
 * loads the library and owns the handle; DecodeWithHandle then uses that one handle twice, first
 * to probe the file by path for its rate, channels and duration, then reopened in feed mode for
 * the decode itself. The duration turns the wanted seconds into a byte range, which FeedAndDecode
 * pushes through the decoder into the output. The time range is also left in the shared
 * decodeTimeRange, which outlives the call.
 */
#include "audio/codec_mp3_decode.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "audio/codec_feedback.h"
#include "audio/codec_wave_writer.h"
#include "audio/recording.h"
#include "platform/buffered_file.h"
#include "platform/file_ops.h"

namespace {

constexpr size_t kMp3InputBlockBytes = 16384;
constexpr size_t kMp3DecodeBufferBytes = 32768;

const char* const kLibraryMissingMessage = "ER_WVOpeningMP3Inst";
const char* const kDecodeFailedMessage = "ER_WVOpeningMP3";
const char* const kCannotOpenMessage = "ER_WVOpeningErrOnMac";

// The mpg123 handle, deleted with the object.
struct Mpg123Handle {
    Mpg123Handle(const Mpg123Library& library, mpg123_handle* h) : mpg(library), handle(h) {}
    ~Mpg123Handle() {
        mpg.close(handle);
        mpg.deleteHandle(handle);
    }
    Mpg123Handle(const Mpg123Handle&) = delete;
    Mpg123Handle& operator=(const Mpg123Handle&) = delete;

    // Held by reference, so the library must outlive this object, whose destructor still calls
    // through it.
    const Mpg123Library& mpg;
    mpg123_handle* handle;
};

struct Mp3FileCloser {
    void operator()(FileStream* stream) const { CloseFile(stream); }
};
using Mp3InputFile = std::unique_ptr<FileStream, Mp3FileCloser>;

void ShowDecodeFailure(const Mpg123Library& mpg, mpg123_handle* handle) {
    ShowCodecMessageWithText(kDecodeFailedMessage, mpg.plainStrerror(mpg.errcode(handle)));
}

// The byte range of the input that holds the time range, proportional to
// the compressed size.
struct ByteRange {
    int64_t begin = 0;
    int64_t end = 0;
};

// Assumes an even bit rate: for 4,000,000 bytes lasting 200 seconds there are 20,000 bytes per
// second, so 50 to 100 seconds becomes bytes 1,000,000 to 2,000,000. With an unknown duration (0)
// the range is ignored and the whole file is taken. A start at or past the duration counts as no
// start, and an end of 0 or less means the end of the file.
ByteRange InputRange(int64_t size, float start, float end, float duration) {
    ByteRange range{0, size};
    if (duration <= 0.0f) return range;
    const double bytesPerSecond = static_cast<double>(size) / duration;
    if (start > 0.0f && start < duration) range.begin = static_cast<int64_t>(start * bytesPerSecond);
    if (end > 0.0f) range.end = std::min(size, static_cast<int64_t>(end * bytesPerSecond));
    // An end before the start gives an empty range instead of a negative length, so the feeding
    // loop simply does not run.
    range.end = std::max(range.end, range.begin);
    return range;
}

// The sign cannot tell a failure here: mpg123's NEED_MORE, NEW_FORMAT and DONE are negative like
// its errors, but only report the decoder's state.
bool IsDecodeFailure(int result) {
    return result != MPG123_OK && result != MPG123_NEED_MORE && result != MPG123_NEW_FORMAT &&
           result != MPG123_DONE;
}

// Feeds the input range to the decoder block by block and appends what it
// gives. False on a decoder failure or when the output would grow too big.
bool FeedAndDecode(const Mpg123Library& mpg, mpg123_handle* handle, FileStream* input, ByteRange range,
                   DecodedWaveFile& output) {
    std::vector<unsigned char> in(kMp3InputBlockBytes);
    std::vector<unsigned char> out(kMp3DecodeBufferBytes);
    const int64_t length = range.end - range.begin;
    int64_t fed = 0;
    while (fed < length) {
        const auto wanted = static_cast<size_t>(std::min<int64_t>(kMp3InputBlockBytes, length - fed));
        // FileRead's answer is taken as the number of bytes it did not read. A read that gives
        // nothing ends the loop without counting as a failure, so what was decoded so far is kept.
        const size_t got = wanted - FileRead(input, in.data(), wanted);
        if (got == 0) break;
        fed += static_cast<int64_t>(got);
        size_t done = 0;
        int result = mpg.decode(handle, in.data(), got, out.data(), out.size(), &done);
        // One input block can hold more audio than the output buffer takes. The decoder is
        // therefore called again with no input until it asks for more, each piece being appended
        // before the next call overwrites the buffer. NEW_FORMAT just goes round the loop again.
        while (true) {
            if (IsDecodeFailure(result) || (done > 0 && !output.Append(out.data(), done))) return false;
            if (result == MPG123_NEED_MORE || result == MPG123_DONE) break;
            result = mpg.decode(handle, nullptr, 0, out.data(), out.size(), &done);
        }
        ScopedProgress::Update(static_cast<uint64_t>(fed), static_cast<uint64_t>(length));
    }
    return true;
}

int DecodeWithHandle(const Mpg123Library& mpg, mpg123_handle* handle, const Text16* path, const Text16* wave,
                     bool forRipper, float start, float end) {
    Mp3Probe probe;
    if (ProbeMp3(mpg, handle, path, &probe) != MPG123_OK) {
        ShowDecodeFailure(mpg, handle);
        return kMp3DecodeFailed;
    }
    // Set for Ripper copies as well, and before the import check, so a refused import has already
    // changed it. A start of -1 is stored as 0, while an end of -1 stays -1.
    DecodeTimeRange& range = decodeTimeRange();
    range.start = std::max(start, 0.0f);
    range.end = end;
    range.mp3Duration = probe.durationSeconds;
    if (!forRipper && !PrepareRipForImport(path)) return kMp3CannotOpen;

    Mp3InputFile input(OpenFileByMode(path, kFileModeRead, false, 0));
    if (!input) {
        ShowCodecMessage(kCannotOpenMessage);
        return kMp3CannotOpen;
    }
    const ByteRange bytes = InputRange(FileSize(input.get()), start, end, probe.durationSeconds);

    ScopedBusy busy;
    ScopedProgress progress("MGS_SBMP3open");
    DecodedWaveFile output(kMp3MaxDecodedBytes);
    if (!output.Create(wave)) {
        ShowCodecMessage(kCannotOpenMessage);
        return kMp3CannotOpen;
    }
    // The accepted formats are cleared and only this one allowed, so that the decoded bytes agree
    // with the rate, channels and 16 bits given to Finish below. This has to happen before the
    // first block is fed. FileSeek answers nonzero on failure; the byte it seeks to need not begin
    // a frame, so the decoder has to find the next frame header itself.
    const int channels = probe.channels == 2 ? MPG123_STEREO : MPG123_MONO;
    if (mpg.openFeed(handle) != MPG123_OK || mpg.formatNone(handle) != MPG123_OK ||
        mpg.format(handle, probe.rate, channels, MPG123_ENC_SIGNED_16) != MPG123_OK ||
        FileSeek(input.get(), bytes.begin) || !FeedAndDecode(mpg, handle, input.get(), bytes, output)) {
        ShowDecodeFailure(mpg, handle);
        return kMp3DecodeFailed;
    }
    if (!output.Finish(probe.channels == 2 ? 2 : 1, static_cast<uint32_t>(probe.rate), 16)) {
        ShowCodecMessage(kCannotOpenMessage);
        return kMp3CannotOpen;
    }
    return kMp3Decoded;
}

}  // namespace

DecodeTimeRange& decodeTimeRange() {
    static DecodeTimeRange range;
    return range;
}

void ResetDecodeTimeRange() {
    decodeTimeRange().start = -1.0f;
    decodeTimeRange().end = -1.0f;
}

int LoadMpg123(Mpg123Library* mpg) {
    RuntimeLibrary& lib = mpg->library;
    if (!lib.Open(runtimeLibraryNames().mpg123)) return -1;
    // The answers for these three are dropped, so their pointers may stay null and need a test
    // before use, as ProbeMp3 does for length. The array below looks up every required function
    // even after one is missing.
    lib.Find(mpg->length, "mpg123_length");
    lib.Find(mpg->openFd, "mpg123_open_fd");
    lib.Find(mpg->timeframe, "mpg123_timeframe");
    // mpg123_info is the enum-free mpg123_info2 that the header maps it to.
    const bool required[] = {
        lib.Find(mpg->init, "mpg123_init"),
        lib.Find(mpg->newHandle, "mpg123_new"),
        lib.Find(mpg->open, "mpg123_open"),
        lib.Find(mpg->getformat, "mpg123_getformat"),
        lib.Find(mpg->formatNone, "mpg123_format_none"),
        lib.Find(mpg->format, "mpg123_format"),
        lib.Find(mpg->outblock, "mpg123_outblock"),
        lib.Find(mpg->read, "mpg123_read"),
        lib.Find(mpg->close, "mpg123_close"),
        lib.Find(mpg->deleteHandle, "mpg123_delete"),
        lib.Find(mpg->exit, "mpg123_exit"),
        lib.Find(mpg->info, "mpg123_info2"),
        lib.Find(mpg->openFeed, "mpg123_open_feed"),
        lib.Find(mpg->decode, "mpg123_decode"),
        lib.Find(mpg->seekFrame, "mpg123_seek_frame"),
        lib.Find(mpg->decodeFrame, "mpg123_decode_frame"),
        lib.Find(mpg->errcode, "mpg123_errcode"),
        lib.Find(mpg->plainStrerror, "mpg123_plain_strerror"),
    };
    return std::all_of(std::begin(required), std::end(required), [](bool found) { return found; }) ? 0 : -1;
}

int ProbeMp3(const Mpg123Library& mpg, mpg123_handle* handle, const Text16* path, Mp3Probe* probe) {
    *probe = {};
    int result = mpg.open(handle, ToPosixPath(path).c_str());
    if (result != MPG123_OK) return result;
    mpg.seekFrame(handle, 0, SEEK_SET);
    off_t frame = 0;
    unsigned char* audio = nullptr;
    size_t bytes = 0;
    // The first frame has to be decoded before the format is known; mpg123 normally announces it
    // with NEW_FORMAT, which counts as success here. Other answers, such as DONE for a file
    // without frames, go back to the caller as the result.
    result = mpg.decodeFrame(handle, &frame, &audio, &bytes);
    if (result == MPG123_NEW_FORMAT || result == MPG123_OK) {
        int encoding = 0;
        result = mpg.getformat(handle, &probe->rate, &probe->channels, &encoding);
    }
    mpg123_frameinfo info{};
    if (result == MPG123_OK && mpg.info(handle, &info) == MPG123_OK && info.layer == 3) {
        probe->layer = info.layer;
        probe->bitRate = info.bitrate;
        probe->frameSize = info.framesize;
    }
    if (result == MPG123_OK && mpg.length && probe->rate > 0) {
        const off_t samples = mpg.length(handle);
        // The division is between integers, so the fraction is lost: 1,000,000 samples at 44,100
        // Hz give 22 seconds, not 22.7. Less than one second gives 0, which InputRange treats as
        // an unknown duration.
        if (samples > 0) probe->durationSeconds = static_cast<float>(samples / probe->rate);
    }
    if (result == MPG123_OK && probe->rate <= 0) result = MPG123_ERR;
    // Closing ends the use of the file but keeps the handle, which the caller then reopens in feed
    // mode.
    mpg.close(handle);
    return result;
}

int Mp3DecodeToWave(const Text16* path, const Text16* wave, bool forRipper, float start, float end) {
    Mpg123Library mpg;
    // The order matters: init is called only when the load found it, since the pointer may
    // otherwise be null.
    if (LoadMpg123(&mpg) != 0 || mpg.init() != MPG123_OK) {
        ShowCodecMessage(kLibraryMissingMessage);
        return kMp3LibraryMissing;
    }
    int error = MPG123_OK;
    mpg123_handle* handle = mpg.newHandle(nullptr, &error);
    int result = kMp3DecodeFailed;
    if (!handle) {
        ShowCodecMessageWithText(kDecodeFailedMessage, mpg.plainStrerror(error));
    } else {
        // This inner scope makes the owner close and delete the handle before mpg.exit() runs
        // below.
        Mpg123Handle owner(mpg, handle);
        result = DecodeWithHandle(mpg, handle, path, wave, forRipper, start, end);
    }
    mpg.exit();
    return result;
}
