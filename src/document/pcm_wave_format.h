#pragma once
// The format record of a PCM wave: the first fields of a WAVE file's format
// chunk. Tracks keep the format of their audio in one; Rip files and the
// audio layer read and write it field by field.

#include <cstdint>

struct PcmWaveFormat {
  uint16_t formatTag = 0;      // 1 for PCM
  uint16_t channels = 0;
  uint32_t sampleRate = 0;     // Hz
  uint32_t byteRate = 0;       // sampleRate x blockAlign
  uint16_t blockAlign = 0;     // channels x bitsPerSample / 8
  uint16_t bitsPerSample = 0;
  uint16_t extraSize = 0;
  uint16_t reserved = 0;       // the record's two further bytes, normally 0
};
