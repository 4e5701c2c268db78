/*
 * Writes the fields of a RIFF header in file order through one shared routine, the two public
 * forms differing in format chunk length and in where the tag comes from. The length does not
 * depend on dataSize, so a caller can write a header first and overwrite it once the size is
 * known.
 */
#include "audio/wave_header.h"

#include "platform/typed_io.h"

namespace {

void WriteWaveHeader(FileStream* stream, uint16_t formatTag, const PcmWaveFormat& format,
                     uint32_t dataSize, uint32_t formatChunkBytes) {
    FileWrite(stream, "RIFF", 4);
    // Counts what follows this field: "WAVE" (4), two chunk heads (8 each), the format chunk and
    // the data.
    FileWriteInt32(stream, static_cast<int32_t>(dataSize + formatChunkBytes + 20));
    FileWrite(stream, "WAVEfmt ", 8);
    FileWriteInt32(stream, static_cast<int32_t>(formatChunkBytes));
    FileWriteUInt16(stream, formatTag);
    FileWriteUInt16(stream, format.channels);
    FileWriteInt32(stream, static_cast<int32_t>(format.sampleRate));
    FileWriteInt32(stream, static_cast<int32_t>(format.byteRate));
    FileWriteUInt16(stream, format.blockAlign);
    FileWriteUInt16(stream, format.bitsPerSample);
    if (formatChunkBytes == 18) FileWriteUInt16(stream, 0);
    FileWrite(stream, "data", 4);
    FileWriteInt32(stream, static_cast<int32_t>(dataSize));
}

}  // namespace

void WriteWave44Header(FileStream* stream, const PcmWaveFormat& format, uint32_t dataSize) {
    WriteWaveHeader(stream, format.formatTag, format, dataSize, 16);
}

void WriteWave46Header(FileStream* stream, const PcmWaveFormat& format, uint32_t dataSize) {
    WriteWaveHeader(stream, kWaveFormatPcm, format, dataSize, 18);
}
