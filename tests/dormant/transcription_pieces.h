// Generated pieces for the transcription tests: lines of notes with known
// voices, built on track 0 of the dormant fixture.
#pragma once

#include <cstdint>
#include <vector>

#include "dormant_fixture.h"

struct TwoLinePiece {
  std::vector<uint32_t> melody;
  std::vector<uint32_t> bass;
};

// A melody of eighth notes between MIDI 72 and 79 over a bass of half notes
// between 40 and 48, at 120 BPM in 4/4 from time 0; each bass note is added
// before the melody note that starts with it.
inline TwoLinePiece AddTwoLinePiece(int32_t bars)
{
  static constexpr float kMelody[] = {72, 74, 76, 77, 79, 77, 76, 74};
  static constexpr float kBass[] = {40, 43, 45, 48};
  TwoLinePiece piece;
  for (int32_t eighth = 0; eighth < bars * 8; ++eighth) {
    const float start = 0.25f * static_cast<float>(eighth);
    if (eighth % 4 == 0) piece.bass.push_back(DormantTest::AddPitched(start, start + 1.0f, kBass[(eighth / 4) % 4]));
    piece.melody.push_back(DormantTest::AddPitched(start, start + 0.25f, kMelody[eighth % 8]));
  }
  return piece;
}
