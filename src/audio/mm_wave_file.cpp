/*
 * Creates an empty wave file in two passes. Open writes the chunks in file order and leaves "data"
 * and the enclosing RIFF form open; Close ends both, rewinds, and walks the chunks again to
 * overwrite the "fact" value. chunk_, riffChunk_ and bufferInfo_ carry the state from the first
 * pass to the second, so FinishHeader may run only after a complete WriteHeader.
 */
#include "audio/mm_wave_file.h"

#include "audio/little_endian.h"

namespace {

// Read access is needed although the class only writes: FinishHeader reads the chunk headers back
// to find "fact".
constexpr uint32_t kCreateReadWriteBuffered = kMmAllocBuffer | kMmCreate | kMmReadWrite;
constexpr uint32_t kFactUnknown = 0xFFFFFFFF;

bool WriteValue(CMmFile* file, uint32_t value) {
    uint8_t bytes[4];
    StoreLE32(bytes, value);
    return MmWrite(file, bytes, 4) == 4;
}

// The format record as the chunk holds it: 20 bytes for PCM, else 20 plus
// the extra bytes it announces (zero here: the record carries none).
std::vector<uint8_t> FormatChunkBytes(const PcmWaveFormat& format) {
    size_t size = kPcmWaveFormatBytes;
    if (format.formatTag != kWaveFormatPcm) size += format.extraSize;
    std::vector<uint8_t> bytes(size, 0);
    EncodePcmWaveFormat(format, bytes.data());
    return bytes;
}

}  // namespace

// The status is lost here; a caller that must know whether the file was finished calls Close
// itself.
MmWaveFile::~MmWaveFile() { Close(); }

MmWaveStatus MmWaveFile::Open(const Text16* path, const PcmWaveFormat* format, int32_t mode) {
    if (path == nullptr || format == nullptr) return kMmWaveInvalidArgument;
    if (mode == kMmWaveRead) return kMmWaveNotSupported;
    if (mode != kMmWaveWrite) return kMmWaveInvalidArgument;
    // Comes after the argument checks, so a refused call leaves a file that is already open
    // untouched.
    Close();
    mode_ = mode;
    formatBlock_ = FormatChunkBytes(*format);
    file_.reset(MmOpenPath(path, nullptr, kCreateReadWriteBuffered));
    if (!file_) return kMmWaveNoFile;
    const MmWaveStatus status = WriteHeader();
    // Closes the file without FinishHeader, which would need the chunk records that were not
    // completed.
    if (status != kMmWaveOk) file_.reset();
    return status;
}

MmWaveStatus MmWaveFile::WriteHeader() {
    CMmFile* file = file_.get();
    riffChunk_ = MmChunkInfo{};
    riffChunk_.formType = MmFourCC("WAVE");
    if (MmCreateChunk(file, &riffChunk_, kMmCreateRiff) != 0) return kMmWaveFailed;

    chunk_ = MmChunkInfo{};
    chunk_.id = MmFourCC("fmt ");
    chunk_.size = kPcmWaveFormatBytes;
    if (MmCreateChunk(file, &chunk_, 0) != 0) return kMmWaveFailed;
    const auto formatSize = static_cast<int64_t>(formatBlock_.size());
    if (MmWrite(file, formatBlock_.data(), formatSize) != formatSize) return kMmWaveFailed;
    if (MmAscend(file, &chunk_, 0) != 0) return kMmWaveFailed;

    chunk_ = MmChunkInfo{};
    chunk_.id = MmFourCC("fact");
    if (MmCreateChunk(file, &chunk_, 0) != 0 || !WriteValue(file, kFactUnknown) ||
        MmAscend(file, &chunk_, 0) != 0) {
        return kMmWaveFailed;
    }

    chunk_ = MmChunkInfo{};
    chunk_.id = MmFourCC("data");
    if (MmCreateChunk(file, &chunk_, 0) != 0) return kMmWaveFailed;
    // Snapshot of the buffer that FinishHeader hands back; its cursor is valid only while the
    // buffer has not moved in between.
    MmGetInfo(file, &bufferInfo_);
    return kMmWaveOk;
}

MmWaveStatus MmWaveFile::FinishHeader() {
    CMmFile* file = file_.get();
    // Forces the flush in MmSetInfo to write everything from the buffer's start to the cursor.
    bufferInfo_.flags |= kMmDirty;
    if (MmSetInfo(file, &bufferInfo_) != 0) return kMmWaveFailed;
    // The inner chunk ends before the form around it, whose size covers it.
    if (MmAscend(file, &chunk_, 0) != 0) return kMmWaveFailed;
    if (MmAscend(file, &riffChunk_, 0) != 0) return kMmWaveFailed;
    // Dropping the window makes the walk below read the header from the file.
    MmFlush(file, kMmEmptyBuffer);
    if (MmSeek(file, 0, SEEK_SET) != 0) return kMmWaveFailed;

    // Now that the size of the data is known the frame count is 0: nothing
    // was written through this object.
    MmChunkInfo form;
    form.formType = MmFourCC("WAVE");
    MmChunkInfo fact;
    fact.id = MmFourCC("fact");
    if (MmDescend(file, &form, nullptr, kMmFindRiff) != 0 ||
        MmDescend(file, &fact, &form, kMmFindChunk) != 0 || !WriteValue(file, 0) ||
        MmAscend(file, &fact, 0) != 0 || MmAscend(file, &form, 0) != 0) {
        return kMmWaveFailed;
    }
    return kMmWaveOk;
}

MmWaveStatus MmWaveFile::Close() {
    if (!file_) return kMmWaveNoFile;
    MmWaveStatus status = kMmWaveOk;
    if (mode_ == kMmWaveWrite) status = FinishHeader();
    // release() gives up ownership first, so MmFileCloser cannot close the file a second time.
    if (MmClose(file_.release(), 0) != 0) status = kMmWaveFailed;
    return status;
}
