#pragma once
// The wave format record of Rip files, as track sections and the document
// trailer store it: int16 format tag, int16 channels, int32 sample rate,
// int32 byte rate, int16 block alignment, int16 bits per sample, int16
// extra size (the record's two further bytes are not stored).

#include "document/pcm_wave_format.h"
#include "document/rip_input.h"
#include "platform/buffered_file.h"

void WriteWaveFormatRecord(FileStream* file, const PcmWaveFormat& format);
PcmWaveFormat ReadWaveFormatRecord(RipInput& in);
