#include "audio/wave_header.h"

#include "platform/typed_io.h"

void WriteWave44Header(FileStream* stream, const PcmWaveFormat& format, uint32_t dataSize) {
    FileWrite(stream, "RIFF", 4);
    FileWriteInt32(stream, static_cast<int32_t>(dataSize + 36));
    FileWrite(stream, "WAVEfmt ", 8);
    FileWriteInt32(stream, 16);
    FileWriteUInt16(stream, format.formatTag);
    FileWriteUInt16(stream, format.channels);
    FileWriteInt32(stream, static_cast<int32_t>(format.sampleRate));
    FileWriteInt32(stream, static_cast<int32_t>(format.byteRate));
    FileWriteUInt16(stream, format.blockAlign);
    FileWriteUInt16(stream, format.bitsPerSample);
    FileWrite(stream, "data", 4);
    FileWriteInt32(stream, static_cast<int32_t>(dataSize));
}
