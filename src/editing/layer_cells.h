#pragma once
// One layer of a harmonic at one frame, and folding one layer's sound into
// another that it continues without a phase break. Joining notes and the
// settling of layers that scripts added share these.

#include <cstdint>

struct HarmonicRecord;

// The two halves of a packed phase pair, in radians.
struct PhaseHalves {
  double a = 0.0;
  double b = 0.0;
};

PhaseHalves UnpackPhaseHalves(uint32_t packed);

// The length of the record's fundamental and frequency series: one value
// in a percussion record, one per frame otherwise.
int32_t ValueFrames(const HarmonicRecord& record);

// One layer of a harmonic at one frame (counted from the record's first
// frame); a pointer is null where the record has no such array.
struct LayerCell {
  uint16_t* amplitude = nullptr;
  uint32_t* phases = nullptr;
  float* frequency = nullptr;

  float Frequency() const { return frequency != nullptr ? *frequency : 0.0f; }
  uint32_t Phases() const { return phases != nullptr ? *phases : 0; }
};

LayerCell CellOf(HarmonicRecord& record, int32_t harmonic, int32_t layer, int32_t frame);

// What another layer brings to one frame.
struct SourceLayer {
  float frequency = 0.0f;
  uint16_t amplitude = 0;
  uint32_t phases = 0;
};

// The layer's phases run on into the source's, in both halves, one frame
// of secondsPerFrame apart (WVPhaseContinues).
bool PhasesContinue(const LayerCell& cell, const SourceLayer& source, double secondsPerFrame);

// Adds the source to a layer it continues: the amplitudes add up (limited
// to the 16-bit range), phases and frequency are weighted by them.
void MergeIntoLayer(HarmonicRecord& record, int32_t harmonic, int32_t layer, int32_t frame, const SourceLayer& source);
