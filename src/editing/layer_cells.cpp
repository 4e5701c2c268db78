/*
 * Addresses one layer of a harmonic at one frame and folds another layer's sound into it. CellOf
 * turns the indices into pointers straight into the record's arrays, so a write through a cell
 * changes the record. PhasesContinue is the test and MergeIntoLayer the change: the merge does not
 * repeat the test, so its caller has to make it first.
 */
#include "editing/layer_cells.h"

#include <algorithm>

#include "document/harmonic_record.h"
#include "document/note_harmonics.h"
#include "engine/kernels.h"
#include "engine/line_fit.h"

PhaseHalves UnpackPhaseHalves(uint32_t packed)
{
  PhaseHalves halves;
  UnpackPhasePair(packed, halves.a, halves.b);
  return halves;
}

int32_t ValueFrames(const HarmonicRecord& record)
{
  const int32_t frames = HarmonicFrameCount(record);
  // A record without frames gives 0 in both cases; CellOf checks for that before it uses values -
  // 1 as an index.
  return IsPercussionRecord(record) ? std::min(frames, 1) : frames;
}

LayerCell CellOf(HarmonicRecord& record, int32_t harmonic, int32_t layer, int32_t frame)
{
  LayerCell cell;
  HarmonicLayers* layers = record.harmonics[harmonic];
  if (layers == nullptr) return cell;
  const int32_t frames = HarmonicFrameCount(record);
  const int32_t values = ValueFrames(record);
  // Layers lie one after another: with 100 frames, layer 2 at frame 5 is element 205. A percussion
  // record has one frequency per layer, so there the same cell takes frequency element 2.
  if (layers->amplitudes != nullptr) cell.amplitude = layers->amplitudes + layer * frames + frame;
  if (layers->phases != nullptr) cell.phases = layers->phases + layer * frames + frame;
  if (layers->frequencies != nullptr && values > 0) {
    cell.frequency = layers->frequencies + layer * values + std::min(frame, values - 1);
  }
  return cell;
}

bool PhasesContinue(const LayerCell& cell, const SourceLayer& source, double secondsPerFrame)
{
  const PhaseHalves target = UnpackPhaseHalves(cell.Phases());
  const PhaseHalves other = UnpackPhaseHalves(source.phases);
  const double amplitude = cell.amplitude != nullptr ? *cell.amplitude : 0;
  const auto continues = [&](double targetPhase, double sourcePhase) {
    return WVPhaseContinues(cell.Frequency(), source.frequency, static_cast<float>(targetPhase),
                            static_cast<float>(sourcePhase), amplitude, source.amplitude,
                            static_cast<float>(secondsPerFrame));
  };
  return continues(target.a, other.a) && continues(target.b, other.b);
}

void MergeIntoLayer(HarmonicRecord& record, int32_t harmonic, int32_t layer, int32_t frame, const SourceLayer& source)
{
  const LayerCell cell = CellOf(record, harmonic, layer, frame);
  // Read before WVSetNoteAmplitude stores the sum, because the weight needs the old level; the
  // layer must have amplitudes. With 300 here and 100 in the source the weight is 0.75, which
  // turns 440 and 444 Hz into 441.
  const double amplitude = *cell.amplitude;
  const double weight = amplitude / (amplitude + source.amplitude);
  WVSetNoteAmplitude(&record, harmonic, record.firstFrame + frame, layer,
                     static_cast<float>(amplitude + source.amplitude));
  const PhaseHalves target = UnpackPhaseHalves(cell.Phases());
  const PhaseHalves other = UnpackPhaseHalves(source.phases);
  const auto mean = [weight](double a, double b) {
    return InterpolatePhase(static_cast<float>(a), static_cast<float>(b), static_cast<float>(weight));
  };
  if (cell.phases != nullptr) PackPhasePair(*cell.phases, mean(target.a, other.a), mean(target.b, other.b));
  if (cell.frequency != nullptr) {
    *cell.frequency = static_cast<float>((1.0 - weight) * source.frequency + weight * *cell.frequency);
  }
}
