/*
 * Writes and reads the wave format as 18 bytes in a fixed field order, which both functions must
 * keep alike.
 */
#include "document/wave_format_record.h"

#include "platform/typed_io.h"

void WriteWaveFormatRecord(FileStream* file, const PcmWaveFormat& format)
{
  FileWriteUInt16(file, format.formatTag);
  FileWriteUInt16(file, format.channels);
  // The rates pass through int32 and are cast back on reading, so values above 2147483647 keep
  // their bits and return unchanged.
  FileWriteInt32(file, static_cast<int32_t>(format.sampleRate));
  FileWriteInt32(file, static_cast<int32_t>(format.byteRate));
  FileWriteUInt16(file, format.blockAlign);
  FileWriteUInt16(file, format.bitsPerSample);
  FileWriteUInt16(file, format.extraSize);
}

PcmWaveFormat ReadWaveFormatRecord(RipInput& in)
{
  PcmWaveFormat format;
  format.formatTag = in.UInt16();
  format.channels = in.UInt16();
  format.sampleRate = static_cast<uint32_t>(in.Int32());
  format.byteRate = static_cast<uint32_t>(in.Int32());
  format.blockAlign = in.UInt16();
  format.bitsPerSample = in.UInt16();
  format.extraSize = in.UInt16();
  return format;
}
